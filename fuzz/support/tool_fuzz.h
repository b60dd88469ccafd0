// The tools are tried two ways: with the input as their command line, and
// with the input as the text source their fixed command lines read.
//
// Command lines of the project's tools: the input is split at zero bytes
// and line feeds into at most kMaxToolArguments arguments, and the tool's
// own main (compiled in as toolMain) runs with them inside a scratch
// folder that holds a small archive, package, compressed file, text file
// and folder made by the builders. Arguments that could reach outside the
// folder (an absolute path or a "..") are not tried.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxToolArguments = 16;

int toolMain(int argc, char** argv);

// Runs toolMain (named `tool` in argv[0]) on the input; 0.
int fuzzToolCommandLine(const char* tool, const uint8_t* data, size_t size);
// Writes the input as source.txt into the tool's scratch folder and runs
// toolMain once per command (arguments after argv[0], separated by line
// feeds, e.g. "create\nout.skb\nsource.txt"); 0.
int fuzzToolSource(const char* tool, const char* const* commands, int commandCount, const uint8_t* data,
                   size_t size);
