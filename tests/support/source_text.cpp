// Text sources of the data tools.
#include "tests/support/source_text.h"

#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>

// Turns a text file into comment-free lines, splits those into words and reads numbers from them.
// createFromSource drives a whole create command: it reads the source, hands the lines to the
// caller's maker and writes the bytes only when that succeeds, so a bad source leaves the output
// file untouched.
bool readSourceLines(const HostString& path, HostVector<HostString>& lines, HostString& error)
{
    HostBytes bytes;
    if (!readHostFile(path.c_str(), bytes, error))
        return false;
    HostString line;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n') {
            line.push_back(char(bytes[i]));
            continue;
        }
        // A final newline adds no extra line: "a\nb" and "a\nb\n" both give two lines.
        if (i == bytes.size() && line.empty())
            break;
        const size_t hash = line.find('#');
        if (hash != HostString::npos)
            line.erase(hash);
        // Lines left empty by comment removal are kept, so index + 1 remains the line number for
        // error messages.
        lines.push_back(line);
        line.clear();
    }
    return true;
}

HostVector<HostString> sourceWords(const HostString& line)
{
    HostVector<HostString> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace((unsigned char)line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace((unsigned char)line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool parseSourceFloat(const HostString& text, float* out)
{
    char* end = nullptr;
    *out = std::strtof(text.c_str(), &end);
    // strtof also stops at the terminator for an empty word, hence the separate test for it. *out
    // is written even on failure.
    return !text.empty() && end && *end == 0;
}

bool parseSourceInt(const HostString& text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    *out = int(v);
    // The range is symmetric, so -2147483648 is refused.
    return !text.empty() && end && *end == 0 && v >= -0x7FFFFFFFL && v <= 0x7FFFFFFFL;
}

bool parseSourceFloatList(const HostString& text, float* out, int count)
{
    size_t start = 0;
    for (int i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == count - 1;
        // Only the last number may lack a following comma. With count 3, "1,2" fails at i = 1 and
        // "1,2,3,4" at i = 2.
        if (last != (comma == HostString::npos))
            return false;
        const size_t end = last ? text.size() : comma;
        if (!parseSourceFloat(text.substr(start, end - start), &out[i]))
            return false;
        start = end + 1;
    }
    return true;
}

int createFromSource(const char* tool, const char* out, const char* source, SourceFileMaker make)
{
    HostVector<HostString> lines;
    HostString readError;
    if (!readSourceLines(source, lines, readError))
        return toolFailure(tool, readError);
    HostBytes bytes;
    HostString summary, error;
    if (!make(lines, bytes, summary, error))
        return toolFailure(tool, source + error);
    HostString writeError;
    if (!writeHostFile(out, bytes.data(), bytes.size(), writeError))
        return toolFailure(tool, writeError);
    std::printf("%s: %s, %zu bytes\n", out, summary.c_str(), bytes.size());
    return 0;
}
