// Fatal reports, warnings and the calendar time.
#include "engine/platform/gtfo.h"

#include "engine/platform/rezuv.h"
#include "sdk/os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

const char* gtfoSourceFile = "";
int gtfoSourceLine = 0;
const char* redTextSourceFile = "";
int redTextSourceLine = 0;
int gtfoCalled = 0;
FatalErrorSink gFatalErrorSink = nullptr;
RedTextSink gRedTextSink = nullptr;

const char* DEBUG_CHANNEL_SOUND = "SOUND";
const char* DEBUG_CHANNEL_GENERAL = "GENERAL";
const char* DEBUG_CHANNEL_MATERIAL = "MATERIAL";
const char* DEBUG_CHANNEL_TEXTURE = "TEXTURE";
const char* DEBUG_CHANNEL_QUINTARA = "QUINTARA";
const char* DEBUG_CHANNEL_MODEL = "MODEL";
const char* DEBUG_CHANNEL_SKELETON = "SKELETON";

namespace {

char sReport[kGTFOReportSize];

// The part of a path after its last backslash.
const char* lastBackslashComponent(const char* path)
{
    if (!path)
        return "";
    const char* cut = strrchr(path, '\\');
    return cut ? cut + 1 : path;
}

// Bounded appends: text that does not fit is dropped, the buffer always
// stays terminated and pos never passes its last byte.
void appendV(char* out, int& pos, const char* fmt, va_list args)
{
    if (pos >= kGTFOReportSize - 1)
        return;
    int n = vsnprintf(out + pos, size_t(kGTFOReportSize - pos), fmt, args);
    if (n < 0)
        return;
    // n is what the whole text would take, which may be far past the end
    // (or near INT_MAX): clamp before adding so pos cannot wrap.
    if (n > kGTFOReportSize - 1 - pos)
        pos = kGTFOReportSize - 1;
    else
        pos += n;
}

void append(char* out, int& pos, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void append(char* out, int& pos, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    appendV(out, pos, fmt, args);
    va_end(args);
}

// Straight to stderr with one write, nothing allocated or locked: this runs
// when a fatal report has failed already.
void writeFatalText(const char* text)
{
    size_t n = 0;
    while (n < size_t(kGTFOReportSize) && text[n])
        ++n;
    if (n == 0)
        return;
    ssize_t ignored = write(STDERR_FILENO, text, n);
    if (text[n - 1] != '\n')
        ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
}

}  // namespace

void buildGTFOReport(char* out, const char* fmt, va_list args)
{
    int pos = 0;
    out[0] = 0;
    append(out, pos, "Msg: ");
    appendV(out, pos, fmt ? fmt : "", args);
    append(out, pos, "\nFile: %s\nLine: %d\n", gtfoSourceFile ? gtfoSourceFile : "", gtfoSourceLine);
    std::tm now;
    getDateTime(&now);
    char timeText[64];
    if (!asctime_r(&now, timeText))
        snprintf(timeText, sizeof(timeText), "?\n");
    append(out, pos, "Time: %s", timeText);
    char revision[128];
    formatRevisionInfo(revision, int(sizeof(revision)));
    append(out, pos, "%s", revision);
    out[pos] = 0;
}

void reallyGTFO(const char* fmt, ...)
{
    if (gtfoCalled) {
        // A fatal error while the first is being reported (showing it may
        // need what just failed): the first report, as far as it is built,
        // still goes out before the abort, or nothing would say what went
        // wrong.
        writeFatalText(sReport);
        abort();
    }
    gtfoCalled = 1;
    gtfoSourceFile = lastBackslashComponent(gtfoSourceFile);
    va_list args;
    va_start(args, fmt);
    buildGTFOReport(sReport, fmt, args);
    va_end(args);
    if (gFatalErrorSink)
        gFatalErrorSink("FATAL ERROR\n%s\nFile: %s line: %d", sReport, gtfoSourceFile, gtfoSourceLine);
    reportError(sReport);
}

void reportError(const char* report)
{
    static const GXColor white = {0xFF, 0xFF, 0xFF, 0xFF};
    static const GXColor black = {0, 0, 0, 0xFF};
    OSFatal(white, black, report);
}

int formatRedText(char* out, const char* fmt, va_list args)
{
    vsnprintf(out, size_t(kRedTextSize), fmt ? fmt : "", args);
    out[kRedTextSize - 1] = 0;
    int len = int(strlen(out));
    if (len < kRedTextSize - 1 && (len == 0 || out[len - 1] != '\n')) {
        out[len++] = '\n';
        out[len] = 0;
    }
    return len;
}

void redText(const char* channel, const char* fmt, ...)
{
    (void)channel;
    redTextSourceFile = lastBackslashComponent(redTextSourceFile);
    char text[kRedTextSize];
    va_list args;
    va_start(args, fmt);
    formatRedText(text, fmt, args);
    va_end(args);
    // The console build sends warnings nowhere.
    if (gRedTextSink)
        gRedTextSink(channel, text);
}

void getDateTime(std::tm* tm)
{
    if (!tm)
        return;
    OSCalendarTime ct;
    OSTicksToCalendarTime(OSGetTime(), &ct);
    std::memset(tm, 0, sizeof(*tm));
    tm->tm_sec = ct.sec;
    tm->tm_min = ct.min;
    tm->tm_hour = ct.hour;
    tm->tm_mday = ct.mday;
    tm->tm_mon = ct.mon;
    tm->tm_year = ct.year - 1900;
    tm->tm_wday = ct.wday;
    tm->tm_yday = ct.yday;
    tm->tm_isdst = 0;
}
