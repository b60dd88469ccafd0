#include "fuzz/support/tool_fuzz.h"

#include "fuzz/support/fuzz_support.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/qmz_builder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void writeFixtures(const HostString& dir)
{
    CPodBuilder pod;
    pod.addEntry("a.txt", "alpha");
    pod.addEntry("dir\\b.txt", "bravo bravo");
    HostBytes bytes = pod.build();
    fuzzWriteFile(dir + "/a.pod", bytes.data(), bytes.size());
    CPkgBuilder package;
    package.addChunk("Test", "one", "chunk data");
    bytes = package.build();
    fuzzWriteFile(dir + "/a.pkg", bytes.data(), bytes.size());
    const HostString text = "some text some text some text\n";
    HostBytes plain(text.begin(), text.end());
    if (buildQmz(1, plain, bytes))
        fuzzWriteFile(dir + "/a.qmz", bytes.data(), bytes.size());
    fuzzWriteFile(dir + "/a.txt", text.data(), text.size());
    fuzzWriteFile(dir + "/d/c.txt", text.data(), text.size());
}

bool staysInside(const HostString& arg)
{
    if (!arg.empty() && arg[0] == '/')
        return false;
    // Option values such as --next NAME are paths too; "x=NAME" names
    // entries, which never leave the folder.
    return arg.find("..") == HostString::npos;
}

}  // namespace

int fuzzToolCommandLine(const char* tool, const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 4096)
        return 0;
    HostVector<HostString> args;
    args.push_back(tool);
    HostString current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0 || data[i] == '\n') {
            if ((int)args.size() >= kMaxToolArguments)
                return 0;
            if (!staysInside(current))
                return 0;
            args.push_back(current);
            current.clear();
        } else {
            current += (char)data[i];
        }
    }
    const HostString dir = fuzzScratchFolder() + "/" + tool;
    fuzzResetFolder(dir);
    writeFixtures(dir);
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0)
        return 0;
    HostVector<char*> argv;
    for (HostString& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    fuzzGuard([&] { toolMain((int)args.size(), argv.data()); });
    std::fflush(stdout);
    if (chdir(previous) != 0)
        return 0;
    return 0;
}
