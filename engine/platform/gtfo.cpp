// Fatal reports: the least version; the platform layer completes it.
#include "engine/platform/gtfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

const char* gtfoSourceFile = "";
int gtfoSourceLine = 0;
const char* redTextSourceFile = "";
int redTextSourceLine = 0;
int gtfoCalled = 0;

const char* DEBUG_CHANNEL_SOUND = "SOUND";
const char* DEBUG_CHANNEL_GENERAL = "GENERAL";
const char* DEBUG_CHANNEL_MATERIAL = "MATERIAL";
const char* DEBUG_CHANNEL_TEXTURE = "TEXTURE";
const char* DEBUG_CHANNEL_QUINTARA = "QUINTARA";
const char* DEBUG_CHANNEL_MODEL = "MODEL";
const char* DEBUG_CHANNEL_SKELETON = "SKELETON";

void reallyGTFO(const char* fmt, ...)
{
    if (gtfoCalled)
        abort();
    gtfoCalled = 1;
    static char report[12288];
    va_list args;
    va_start(args, fmt);
    int n = snprintf(report, sizeof(report), "Msg: ");
    vsnprintf(report + n, sizeof(report) - n, fmt, args);
    va_end(args);
    reportError(report);
}

void reportError(const char* report)
{
    fprintf(stderr, "%s\nFile: %s\nLine: %d\n", report, gtfoSourceFile, gtfoSourceLine);
    _Exit(1);
}

void redText(const char*, const char*, ...) {}

void getDateTime(std::tm* tm) { (void)tm; }
