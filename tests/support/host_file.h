// Whole host files to and from host memory, for the tools and tests. Sizes
// are limited only by the host; errors come back as one line of text.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens a regular file for reading, with its size. Null with a reason in
// error (as readHostFile gives it) when it cannot.
std::FILE* openHostFile(const char* path, uint64_t& size, HostString& error);
// The size of a regular file that opens for reading; false with a reason,
// as above.
bool hostFileSize(const char* path, uint64_t& size, HostString& error);
// Reads a whole regular file. False with a reason in error ("cannot read
// 'x': No such file or directory", "'x' is a directory") when it cannot.
bool readHostFile(const char* path, HostBytes& bytes, HostString& error);
// Writes size bytes; false with a reason when the file cannot be written
// completely.
bool writeHostFile(const char* path, const void* data, size_t size, HostString& error);

// Test conveniences over the above: any byte container, errors dropped.
template <class Bytes>
bool readHostFile(const std::string& path, Bytes& bytes)
{
    HostBytes read;
    HostString error;
    if (!readHostFile(path.c_str(), read, error))
        return false;
    bytes.assign(read.begin(), read.end());
    return true;
}
template <class Bytes>
bool writeHostFile(const std::string& path, const Bytes& bytes)
{
    HostString error;
    return writeHostFile(path.c_str(), bytes.data(), bytes.size(), error);
}
