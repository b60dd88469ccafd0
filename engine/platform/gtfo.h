// Fatal reports and warnings.
//
// Every unrecoverable condition ends in reallyGTFO, which builds a report
// naming the message, the source file and line, the time and the source
// revision, and stops the program on the fatal screen. Callers use the GTFO
// macro, which records the file and line first. Warnings go through redText.
#pragma once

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

[[noreturn]] void reallyGTFO(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void reportError(const char* report);
void redText(const char* channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void getDateTime(std::tm* tm);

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
