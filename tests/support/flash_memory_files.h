// Flash movie files served from memory, for the kit stand-in's tests and
// fuzz harnesses: a file over bytes (its own copy, or a caller's block
// that outlives it) and an opener that serves files by the path the
// loader asks for, refusing writing. Header only: the programs that use it
// link the kit.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "sdk/flash/gfx_loader.h"

class CFlashBytesFile : public GFile {
public:
    explicit CFlashBytesFile(const std::string& bytes) : copy(bytes), data(copy.data()), size(int(copy.size())) {}
    CFlashBytesFile(const void* block, std::size_t length)
        : data(static_cast<const char*>(block)), size(int(length))
    {
    }
    int GetLength() override { return size; }
    int Read(unsigned char* buffer, int count) override
    {
        const int n = count < size - at ? count : size - at;
        if (n <= 0)
            return 0;
        std::memcpy(buffer, data + at, std::size_t(n));
        at += n;
        return n;
    }
    int Tell() override { return at; }

private:
    std::string copy;
    const char* data;
    int size;
    int at = 0;
};

class CFlashBytesOpener : public GFxFileOpenerBase {
public:
    GFile* OpenFile(const char* path, int flags, int) override
    {
        if (flags & (Open_Write | Open_Truncate | Open_Create))
            return nullptr;
        auto found = files.find(path ? path : "");
        return found == files.end() ? nullptr : new CFlashBytesFile(found->second);
    }
    std::map<std::string, std::string> files;  // by the path the loader asks for
};
