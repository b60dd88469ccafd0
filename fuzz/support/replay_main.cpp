// Replays inputs through a fuzz harness without libFuzzer: every file named
// on the command line, or found below a named folder, is fed to
// LLVMFuzzerTestOneInput once. Inputs below a folder named "pending" are
// kept for a fault whose mend has not landed yet and are not replayed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include "sdk/os/hostmem.h"
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void collect(const HostString& path, HostVector<HostString>& files)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    HostVector<HostString> names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "pending") == 0)
            continue;
        names.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const HostString& name : names)
        collect(path + "/" + name, files);
}

bool readFile(const HostString& path, HostBytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    HostVector<HostString> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    int replayed = 0;
    for (const HostString& file : files) {
        HostBytes bytes;
        if (!readFile(file, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "replaying %s\n", file.c_str());
        static const uint8_t kEmpty = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &kEmpty : bytes.data(), bytes.size());
        ++replayed;
    }
    std::printf("%d inputs replayed\n", replayed);
    return 0;
}
