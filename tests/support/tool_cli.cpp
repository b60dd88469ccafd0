// The command line shape the project's tools share.
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "tests/support/host_file.h"

int toolUsageError(const char* tool, const HostString& message)
{
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", tool, message.c_str(), tool);
    return 1;
}

HostString toolQuoted(const char* text)
{
    return HostString("'") + text + "'";
}

int toolFailure(const char* tool, const HostString& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

int runToolCommands(int argc, char** argv, const char* tool, const char* usage, const SToolCommand* commands,
                    int count)
{
    if (argc < 2)
        return toolUsageError(tool, "missing command");
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (int i = 0; i < count; ++i)
        if (std::strcmp(argv[1], commands[i].name) == 0)
            return commands[i].run(argc - 2, argv + 2);
    return toolUsageError(tool, HostString("unknown command ") + argv[1]);
}

int readDumpInput(const char* tool, int argc, char** argv, HostBytes& bytes)
{
    if (argc != 1)
        return toolUsageError(tool, "dump takes one file");
    HostString readError;
    if (!readHostFile(argv[0], bytes, readError))
        return toolFailure(tool, readError);
    if (bytes.size() > 0x7FFFFFFFu)
        return toolFailure(tool, HostString("'") + argv[0] + "' is too large");
    return 0;
}

HostString toolDiscOf(const char* path, const char* folder)
{
    HostString dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == HostString::npos ? HostString(".") : dir.substr(0, slash);
    const size_t up = dir.rfind('/');
    const HostString last = up == HostString::npos ? dir : dir.substr(up + 1);
    if (strcasecmp(last.c_str(), folder) == 0)
        return up == HostString::npos ? HostString(".") : dir.substr(0, up);
    return dir;
}
