// The command line shape the project's tools share: "TOOL COMMAND ARGS...",
// with --help (or -h) printing the usage, and errors on stderr as
// "TOOL: message" (usage errors also print the usage and exit 2, other
// failures exit 1).
#pragma once

#include <string>

struct SToolCommand {
    const char* name;
    int (*run)(int argc, char** argv); // the arguments after the command
};

// Runs the command named by argv[1]; the exit code of the program.
int runToolCommands(int argc, char** argv, const char* tool, const char* usage, const SToolCommand* commands,
                    int count);
// Reports a usage error; returns 2.
int toolUsageError(const char* tool, const char* usage, const std::string& message);
// Reports a failure; returns 1.
int toolFailure(const char* tool, const std::string& message);
