// Line-oriented text sources of the data tools: items of words separated
// by white space, '#' starting a comment.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>
#include <string>
#include <vector>

// The lines of a host file with their comments removed; false when the
// file cannot be read.
bool readSourceLines(const HostString& path, HostVector<HostString>& lines, HostString& error);
// The white-space separated words of a line.
HostVector<HostString> sourceWords(const HostString& line);
// Whole-word numbers; false when the word is not one.
bool parseSourceFloat(const HostString& text, float* out);
bool parseSourceInt(const HostString& text, int* out);
// Exactly `count` comma-separated numbers.
bool parseSourceFloatList(const HostString& text, float* out, int count);

// The "create OUT SOURCE" command of a data tool: reads the source, lets
// `make` turn its lines into the file's bytes and a summary (or an error
// that follows the source's name: ":LINE: message" or ": message"), writes
// the file and prints "OUT: summary". The tool's exit code.
typedef bool (*SourceFileMaker)(const HostVector<HostString>& lines, HostBytes& bytes,
                                HostString& summary, HostString& error);
int createFromSource(const char* tool, const char* out, const char* source, SourceFileMaker make);
