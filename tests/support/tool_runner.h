// Runs the project's tools from tests: they sit beside the test program in
// the build's bin folder.
#pragma once

#include <string>

// Path of a tool of the build, next to the running program.
std::string toolPath(const char* tool);
// Runs a shell command; returns its exit code (-1 when it did not exit
// normally) and fills output with both of its streams.
int runCommand(const std::string& command, std::string& output);
// The sample where a game run's "vadiv: mix: PHASE (sample N)" line (its
// --wav --progress output) puts a phase; false when the line is missing.
bool mixPhaseSample(const std::string& said, const char* phase, size_t* sample);
