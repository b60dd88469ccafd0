// Whole host files to and from host memory, with C stdio (no library
// exceptions, no engine heap).
#include "tests/support/host_file.h"

#include "tests/support/tool_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

bool readHostFile(const char* path, HostBytes& bytes, HostString& error)
{
    bytes.clear();
    struct stat info;
    if (::stat(path, &info) != 0) {
        error = "cannot read " + toolQuoted(path) + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = toolQuoted(path) + " is a directory";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = toolQuoted(path) + " is not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = "cannot read " + toolQuoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // Read in pieces into reserved room: no zero fill of a large buffer,
    // and a file that changed size since stat is read as it is now.
    bytes.reserve((size_t)info.st_size);
    HostBytes piece(1 << 20);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0)
        bytes.insert(bytes.end(), piece.data(), piece.data() + got);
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
