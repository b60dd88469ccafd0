/*
 * Checks the fatal error report, the warning text, the clock conversion and the revision line. The
 * report tests fix the time, source file and line first, since these globals go into the text, and
 * then compare the text exactly. Tests of the fatal path run in a child process, because it ends
 * the program; they set globals such as gFatalErrorSink inside that child, which leaves the parent
 * unchanged.
 */
#include "engine/platform/gtfo.h"

#include "engine/platform/rezuv.h"
#include "engine/file/qmstream.h"
#include "sdk/os/control.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// buildGTFOReport takes a va_list, so this wrapper collects the arguments. The format attribute
// lets the compiler check them, and the returned string is a copy, so the next call may overwrite
// the static buffer.
std::string report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string report(const char* fmt, ...)
{
    static char buffer[kGTFOReportSize];
    va_list args;
    va_start(args, fmt);
    buildGTFOReport(buffer, fmt, args);
    va_end(args);
    return buffer;
}

class FatalReport : public testing::Test {
protected:
    void SetUp() override
    {
        OSControlSetFakeTime(0);  // Saturday 1 January 2000, midnight
        gtfoSourceFile = "zelheap";
        gtfoSourceLine = 321;
    }
};

TEST_F(FatalReport, HoldsMessageFileLineTimeAndRevisionInOrder)
{
    EXPECT_EQ(report("Out of memory allocating %d bytes", 4096),
              "Msg: Out of memory allocating 4096 bytes\n"
              "File: zelheap\n"
              "Line: 321\n"
              "Time: Sat Jan  1 00:00:00 2000\n"
              "Source code revision: 2012/01/12 19:03:19 (6142)\n");
}

TEST_F(FatalReport, MessagesMaySpanLinesAndPlainOnesAreCopied)
{
    EXPECT_EQ(report("first\nsecond"),
              "Msg: first\nsecond\nFile: zelheap\nLine: 321\nTime: Sat Jan  1 00:00:00 2000\n"
              "Source code revision: 2012/01/12 19:03:19 (6142)\n");
    // The text comes in as an argument, so its percent sign must survive. The 15 characters are 5
    // for the prefix, 9 for the text and 1 for the newline.
    EXPECT_EQ(report("%s", "100% sure").substr(0, 15), "Msg: 100% sure\n");
}

TEST_F(FatalReport, ALongMessageIsCutAndTheTailLinesAreLostFirst)
{
    std::string big(20000, 'x');
    std::string r = report("%s", big.c_str());
    EXPECT_EQ(r.size(), size_t(kGTFOReportSize - 1));
    EXPECT_EQ(r.compare(0, 5, "Msg: "), 0);
    EXPECT_EQ(r.find("File:"), std::string::npos);
    // A message that just fits leaves room for only part of the rest.
    std::string nearly(kGTFOReportSize - 40, 'y');
    // The prefix and message take kGTFOReportSize - 35 characters, which leaves 34 before the
    // terminator. The file and line part needs 25 of them, so the report ends after the 9
    // characters "Time: Sat".
    r = report("%s", nearly.c_str());
    EXPECT_EQ(r.size(), size_t(kGTFOReportSize - 1));
    EXPECT_NE(r.find("\nFile: zelheap\nLine: 321\n"), std::string::npos);
    EXPECT_EQ(r.find("Source code revision"), std::string::npos);
}

// A message whose formatted length is near the int limit is cut like any
// long one: the position in the report must not wrap past it.
TEST_F(FatalReport, AMessageNearTheIntLimitIsCutWithoutWrapping)
{
    // The 16 extra bytes keep the fill value 0x55, so a write just past the report's size shows up
    // in the last check.
    static char buffer[kGTFOReportSize + 16];
    memset(buffer, 0x55, sizeof buffer);
    std::string r = [&](const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        buildGTFOReport(buffer, fmt, args);
        va_end(args);
        // The width pads the number to 2147483640 characters, 7 short of the largest int. The
        // prefix and the lines after the message would push a plain int position past that limit.
        return std::string(buffer);
    }("%2147483640d", 7);
    EXPECT_EQ(r.size(), size_t(kGTFOReportSize - 1));
    EXPECT_EQ(r.compare(0, 5, "Msg: "), 0);
    EXPECT_EQ(static_cast<unsigned char>(buffer[kGTFOReportSize]), 0x55);
}

TEST(FatalReportDeathTest, GoesToTheFatalScreenWithTheLastBackslashComponent)
{
    // Backslashes separate the path's parts, so the report must name zelheap.cpp alone. The
    // assignments sit in the lambda so that they happen in the child process.
    auto fail = [] {
        OSControlSetFakeTime(0);
        gtfoSourceFile = "c:\\work\\engine\\zelheap.cpp";
        gtfoSourceLine = 77;
        reallyGTFO("Bad version %d in %s", 3, "level.lvl");
    };
    EXPECT_EXIT(fail(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "^Msg: Bad version 3 in level.lvl\nFile: zelheap.cpp\nLine: 77\n"
                "Time: Sat Jan  1 00:00:00 2000\nSource code revision: 2012/01/12 19:03:19 \\(6142\\)\n");
}

TEST(FatalReportDeathTest, TheGTFOMacroNamesTheCallingFile)
{
    // The line is matched as any number, so edits to this file do not break the test.
    EXPECT_EXIT(GTFO("Table full (%d)", 768), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "Msg: Table full \\(768\\)\nFile: gtfo_test.cpp\nLine: [0-9]+\n");
}

void sinkThatReports(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Larger than a full report, because the sink's text also has a heading before the report and
    // a file and line after it.
    char text[kGTFOReportSize + 128];
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    fprintf(stderr, "[sink]%s[/sink]\n", text);
}

void sinkThatFailsAgain(const char*, ...)
{
    GTFO("second failure while reporting");
}

TEST(FatalReportDeathTest, TheErrorSinkGetsTheReportFirst)
{
    auto fail = [] {
        gFatalErrorSink = sinkThatReports;
        gtfoSourceFile = "rezuv";
        gtfoSourceLine = 5;
        reallyGTFO("boom");
    };
    // The sink's block must come before the plain report, which is written to stderr as well. The
    // middle group spans newlines to skip the time and revision lines.
    EXPECT_EXIT(fail(), testing::ExitedWithCode(OS_EXIT_CODE_FATAL),
                "\\[sink\\]FATAL ERROR\nMsg: boom\nFile: rezuv\nLine: 5\n(.|\n)*\nFile: rezuv line: 5\\[/sink\\]\n"
                "Msg: boom\n");
}

TEST(FatalReportDeathTest, ASecondFatalErrorWhileReportingAborts)
{
    auto fail = [] {
        gFatalErrorSink = sinkThatFailsAgain;
        GTFO("first failure");
    };
    // The first report is not lost with it.
    EXPECT_EXIT(fail(), testing::KilledBySignal(SIGABRT), "^Msg: first failure\nFile: gtfo_test.cpp\nLine: [0-9]+\n");
}

struct RedTextCase {
    std::string in;
    std::string out;
};

TEST(Warnings, AreCutTo127CharactersAndEndInOneNewline)
{
    const std::string l126(126, 'a');
    const std::string l127(127, 'b');
    // The limit of 127 includes the newline. 126 characters leave room for it, 127 do not and stay
    // without one, and a text that already ends in a newline gets no second.
    const RedTextCase cases[] = {
        {"short", "short\n"},
        {"ends\n", "ends\n"},
        {"", "\n"},
        {l126, l126 + "\n"},
        {l127, l127},
        {std::string(200, 'c'), std::string(127, 'c')},
        {l126 + "\n", l126 + "\n"},
    };
    for (const RedTextCase& c : cases) {
        char out[kRedTextSize];
        auto format = [&out](const char* fmt, ...) {
            va_list args;
            va_start(args, fmt);
            int n = formatRedText(out, fmt, args);
            va_end(args);
            return n;
        };
        int n = format("%s", c.in.c_str());
        EXPECT_EQ(std::string(out), c.out) << c.in.size();
        EXPECT_EQ(n, int(c.out.size()));
    }
}

TEST(Warnings, RedTextFormatsAndReturnsWithTheFileShortened)
{
    redTextSourceFile = "a\\b\\texture.cpp";
    redText(DEBUG_CHANNEL_TEXTURE, "missing %s", "wall.tex");
    // redText cuts the global path after its last backslash; the REDTEXT macro sets the global to
    // the calling file first.
    EXPECT_STREQ(redTextSourceFile, "texture.cpp");
    REDTEXT(DEBUG_CHANNEL_SOUND, "%d", 1);
    EXPECT_STREQ(redTextSourceFile, "gtfo_test.cpp");
    EXPECT_STREQ(DEBUG_CHANNEL_GENERAL, "GENERAL");
    EXPECT_STREQ(DEBUG_CHANNEL_QUINTARA, "QUINTARA");
}

TEST(DateTime, ComesFromTheTimeBase)
{
    OSControlSetFakeTime(0);
    std::tm tm;
    // Fills the struct with a value no field should have, so a field that getDateTime leaves unset
    // is noticed.
    memset(&tm, 0x7F, sizeof(tm));
    getDateTime(&tm);
    EXPECT_EQ(tm.tm_year, 100);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_wday, 6);
    EXPECT_EQ(tm.tm_isdst, 0);
    // 2012-03-01 19:03:19: day 4443 of the time base.
    OSControlSetFakeTime(OSSecondsToTicks(OSTime(4443) * 86400 + 19 * 3600 + 3 * 60 + 19));
    getDateTime(&tm);
    EXPECT_EQ(tm.tm_year, 112);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 19);
    EXPECT_EQ(tm.tm_min, 3);
    EXPECT_EQ(tm.tm_sec, 19);
    EXPECT_EQ(tm.tm_yday, 60);  // leap year
    OSControlSetFakeTime(0);
}

// Collects what is written to the stream in a string. write appends by length, so zero bytes are
// kept.
class StringOut : public COutStream {
public:
    int putChar(unsigned char c) override
    {
        text += char(c);
        return 0;
    }
    int write(const void* data, int count) override
    {
        text.append(static_cast<const char*>(data), size_t(count));
        return count;
    }
    std::string text;
};

TEST(Revision, PrintsTheBuildDateAndRevision)
{
    StringOut out;
    printRevisionInfo(out);
    EXPECT_EQ(out.text, "Source code revision: 2012/01/12 19:03:19 (6142)\n");
    char small[16];
    // The result is the length stored, 15 characters plus the terminator in 16 bytes, and not the
    // length of the full text.
    EXPECT_EQ(formatRevisionInfo(small, sizeof(small)), 15);
    EXPECT_STREQ(small, "Source code rev");
}

}  // namespace
