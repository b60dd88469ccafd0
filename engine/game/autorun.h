// The automation mode of the game base (autorun.cpp): a text file of
// commands ("autorun.txt") that loads and unloads levels, waits, calls
// script functions, sets tweakable variables, dumps memory reports and
// exits the game, with a log ("autorun.log") and a recovery file
// ("auto_recovery.log") through which a run that crashed resumes one line
// further on.
//
// The files are developer files (devfiles.h). The automation file is
// reopened on every call of processAutorunFile and the consumed lines are
// skipped; no file stays open between calls. A command line is a name,
// optionally followed by a parenthesised list of tag=value parameters
// separated by commas; a value may be double-quoted (and may then hold
// commas); everything from "//" on is a comment. Main thread only.
#pragma once

class CStrList;

constexpr const char* kAutorunFilename = "autorun.txt";
constexpr const char* kAutorunLogFilename = "autorun.log";
constexpr const char* kAutorunRecoveryLogFilename = "auto_recovery.log";

// Limits of an automation line, in characters.
constexpr int kAutorunMaxLineLength = 1023;
constexpr int kAutorunMaxCommandLength = 63;
constexpr int kAutorunMaxTagLength = 63;
constexpr int kAutorunMaxValueLength = 255;
// Size of a log entry's buffer (an entry holds one character less).
constexpr int kAutorunLogEntrySize = 4096;
// Default name of the "dumpMemoryReport" file, with the level name.
constexpr const char* kAutorunMemoryReportFormat = "automation\\mem_%s.txt";

// What processAutorunFile returns (and executeAutorunCommand for one
// command).
enum EAutorunResult {
    eAutorun_Error = -1,       // the mode stopped after an error
    eAutorun_Continue = 0,     // next command; the file is finished or the mode is off
    eAutorun_Wait = 1,         // waiting: call again next frame
    eAutorun_LoadLevel = 2,    // load the level now named in gLevelToLoad
    eAutorun_UnloadLevel = 3,  // unload the level
    eAutorun_CallStarted = 4,  // a script call runs
    eAutorun_ExitGame = 8,     // exit the game
};

// Splits an automation line into its command name (kAutorunMaxCommandLength
// + 1 bytes) and its parameters' tags and values; false when the line is
// not a command. Tags and values longer than their limits are cut.
bool parseBatchCommandLine(const char* line, char* command, CStrList& tags, CStrList& values);
