// Fatal reports and warnings.
//
// Every unrecoverable condition ends in reallyGTFO, which builds a report
// naming the message, the source file and line, the time and the source
// revision, hands it to the error sink (the editor tools, when they are
// running) and stops the program on the fatal screen (OSFatal: the report on
// stderr and a non-zero exit). Callers use the GTFO macro, which records the
// file and line first. A second fatal error while one is being reported
// aborts at once. Warnings go through redText, which formats its text and
// drops it, as the shipped console build does.
#pragma once

#include <cstdarg>
#include <ctime>

extern const char* gtfoSourceFile;
extern int gtfoSourceLine;
extern const char* redTextSourceFile;
extern int redTextSourceLine;
extern int gtfoCalled;

extern const char* DEBUG_CHANNEL_SOUND;
extern const char* DEBUG_CHANNEL_GENERAL;
extern const char* DEBUG_CHANNEL_MATERIAL;
extern const char* DEBUG_CHANNEL_TEXTURE;
extern const char* DEBUG_CHANNEL_QUINTARA;
extern const char* DEBUG_CHANNEL_MODEL;
extern const char* DEBUG_CHANNEL_SKELETON;

// Size of the report buffer; a report holds at most kGTFOReportSize - 1
// characters.
const int kGTFOReportSize = 12288;
// Size of redText's buffer; a warning holds at most kRedTextSize - 1
// characters.
const int kRedTextSize = 128;

// The error sink that receives a finished report before the fatal screen:
// called with "FATAL ERROR\n%s\nFile: %s line: %d", the report, the file and
// the line. Null (nothing receives it) until the editor tools install one.
typedef void (*FatalErrorSink)(const char* fmt, ...);
extern FatalErrorSink gFatalErrorSink;

// Receives every warning redText formats (channel, text); null (the
// shipped build's silence) unless a tool or a test installs one.
typedef void (*RedTextSink)(const char* channel, const char* text);
extern RedTextSink gRedTextSink;

[[noreturn]] void reallyGTFO(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void reportError(const char* report);
void redText(const char* channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void getDateTime(std::tm* tm);

// Builds the text of a fatal report (everything reallyGTFO shows) into out,
// which holds kGTFOReportSize bytes. Used by reallyGTFO; shown for tests.
void buildGTFOReport(char* out, const char* fmt, va_list args);
// Formats a warning the way redText does into out (kRedTextSize bytes);
// returns its length.
int formatRedText(char* out, const char* fmt, va_list args);

// Plain name of the calling source file, as the report shows it.
#define GTFO_FILE_NAME (__builtin_strrchr("/" __FILE__, '/') + 1)

#define GTFO(...)                                                              \
    do {                                                                       \
        gtfoSourceFile = GTFO_FILE_NAME;                                       \
        gtfoSourceLine = __LINE__;                                             \
        reallyGTFO(__VA_ARGS__);                                               \
    } while (0)

#define REDTEXT(channel, ...)                                                  \
    do {                                                                       \
        redTextSourceFile = GTFO_FILE_NAME;                                    \
        redTextSourceLine = __LINE__;                                          \
        redText(channel, __VA_ARGS__);                                         \
    } while (0)
