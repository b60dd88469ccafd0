// Text sources of the data tools.
#include "tests/support/source_text.h"

#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

bool readSourceLines(const std::string& path, std::vector<std::string>& lines)
{
    std::vector<uint8_t> bytes;
    if (!readHostFile(path, bytes))
        return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        lines.push_back(line);
    }
    return true;
}

std::vector<std::string> sourceWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool parseSourceFloat(const std::string& text, float* out)
{
    char* end = nullptr;
    *out = std::strtof(text.c_str(), &end);
    return !text.empty() && end && *end == 0;
}

bool parseSourceInt(const std::string& text, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    *out = int(v);
    return !text.empty() && end && *end == 0 && v >= -0x7FFFFFFFL && v <= 0x7FFFFFFFL;
}

int createFromSource(const char* tool, const char* out, const char* source, SourceFileMaker make)
{
    std::vector<std::string> lines;
    if (!readSourceLines(source, lines))
        return toolFailure(tool, std::string("cannot read '") + source + "'");
    std::vector<uint8_t> bytes;
    std::string summary, error;
    if (!make(lines, bytes, summary, error))
        return toolFailure(tool, source + error);
    if (!writeHostFile(out, bytes))
        return toolFailure(tool, std::string("cannot write '") + out + "'");
    std::printf("%s: %s, %zu bytes\n", out, summary.c_str(), bytes.size());
    return 0;
}
