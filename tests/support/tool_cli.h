// The command line shape the project's tools share: "TOOL COMMAND ARGS...",
// with --help (or -h) printing the usage. Every bad argument or input ends
// with one line on stderr, "TOOL: message", and exit code 1.
//
// Tools are host code: their data lives in host memory (sdk/os/hostmem.h),
// never in standard containers over the engine heap.
#pragma once

#include "sdk/os/hostmem.h"

struct SToolCommand {
    const char* name;
    int (*run)(int argc, char** argv); // the arguments after the command
};

// Runs the command named by argv[1]; the exit code of the program.
int runToolCommands(int argc, char** argv, const char* tool, const char* usage, const SToolCommand* commands,
                    int count);
// Reports a bad command line, pointing at --help; returns 1.
int toolUsageError(const char* tool, const HostString& message);
// A path or name in single quotes, as the tools' messages show them.
HostString toolQuoted(const char* text);
// Reports a failure; returns 1.
int toolFailure(const char* tool, const HostString& message);
// The input of a "dump FILE" command: argc must be 1 and the file readable
// and below 2 GiB. 0 with the bytes, else the exit code after the report.
int readDumpInput(const char* tool, int argc, char** argv, HostBytes& bytes);
// The disc that holds a file of a disc folder (a set in "sets", a model in
// "models"): the folder above `folder` (matched ignoring case), else the
// file's own folder.
HostString toolDiscOf(const char* path, const char* folder);
