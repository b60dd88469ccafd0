// Runs the project's tools from tests.
#include "tests/support/tool_runner.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

std::string toolPath(const char* tool)
{
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, n) : std::string();
    return path.substr(0, path.rfind('/') + 1) + tool;
}

int runCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool mixPhaseSample(const std::string& said, const char* phase, size_t* sample)
{
    const std::string line = std::string("vadiv: mix: ") + phase + " (sample ";
    const size_t at = said.find(line);
    if (at == std::string::npos)
        return false;
    *sample = size_t(std::strtoull(said.c_str() + at + line.size(), nullptr, 10));
    return true;
}
