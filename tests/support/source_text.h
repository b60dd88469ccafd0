// Line-oriented text sources of the data tools: items of words separated
// by white space, '#' starting a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The lines of a host file with their comments removed; false when the
// file cannot be read.
bool readSourceLines(const std::string& path, std::vector<std::string>& lines);
// The white-space separated words of a line.
std::vector<std::string> sourceWords(const std::string& line);
// Whole-word numbers; false when the word is not one.
bool parseSourceFloat(const std::string& text, float* out);
bool parseSourceInt(const std::string& text, int* out);

// The "create OUT SOURCE" command of a data tool: reads the source, lets
// `make` turn its lines into the file's bytes and a summary (or an error
// that follows the source's name: ":LINE: message" or ": message"), writes
// the file and prints "OUT: summary". The tool's exit code.
typedef bool (*SourceFileMaker)(const std::vector<std::string>& lines, std::vector<uint8_t>& bytes,
                                std::string& summary, std::string& error);
int createFromSource(const char* tool, const char* out, const char* source, SourceFileMaker make);
