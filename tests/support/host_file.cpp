// Whole host files to and from host memory, with C stdio (no library
// exceptions, no engine heap).
#include "tests/support/host_file.h"

#include "tests/support/tool_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

std::FILE* openHostFile(const char* path, uint64_t& size, HostString& error)
{
    struct stat info;
    if (::stat(path, &info) != 0) {
        error = "cannot read " + toolQuoted(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = toolQuoted(path) + " is a directory";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = toolQuoted(path) + " is not a regular file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = "cannot read " + toolQuoted(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    size = (uint64_t)info.st_size;
    return file;
}

bool hostFileSize(const char* path, uint64_t& size, HostString& error)
{
    std::FILE* file = openHostFile(path, size, error);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool readHostFile(const char* path, HostBytes& bytes, HostString& error)
{
    bytes.clear();
    uint64_t size = 0;
    std::FILE* file = openHostFile(path, size, error);
    if (!file)
        return false;
    // Read in pieces into reserved room (one allocation), so that a file
    // that changed size since it was looked at is read as it is now.
    bytes.reserve((size_t)size);
    HostBytes piece(1 << 20);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        hostAppend(bytes, piece.data(), got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read " + toolQuoted(path) + ": read error";
        return false;
    }
    return true;
}

bool writeHostFile(const char* path, const void* data, size_t size, HostString& error)
{
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        error = "cannot write " + toolQuoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // An empty file has no data to hand over (a null pointer is not
    // fwrite's to take).
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = "cannot write " + toolQuoted(path) + ": write error";
    return ok;
}
