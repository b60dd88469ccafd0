// Host files a piece at a time, for the tools: the engine's readers walk a
// file through CInStreamHostFile, and CHostFileOut writes one from pieces
// and from other files, so that a tool never holds a large input or output
// whole. Errors come back as one line of text, as from host_file.h.
#pragma once

#include "engine/file/qmstream.h"
#include "sdk/os/hostmem.h"

#include <cstdint>
#include <cstdio>

// A readable engine stream over a host file, with the results of the
// engine's streams (qmstream.h). Positions are the engine's int offsets: a
// file of 2 GB or more does not open.
class CInStreamHostFile : public CInStream {
public:
    CInStreamHostFile() {}
    ~CInStreamHostFile() override { close(); }

    // Opens a regular file; false with a reason in error.
    bool open(const char* path, HostString& error);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override;
    bool ok() override { return mFile != nullptr; }
    int eof() override;
    int getLength() override { return mFile ? mLength : -1; }

private:
    // Moves the host file to mPosition; false on a host error.
    bool sync();

    std::FILE* mFile = nullptr;
    int mLength = 0;
    int mPosition = 0;
};

// Writes a host file from pieces. The first failure is kept: later calls do
// nothing, and finish reports it.
class CHostFileOut {
public:
    CHostFileOut() {}
    ~CHostFileOut();

    // Creates (or empties) the file; false with a reason in error.
    bool open(const char* path, HostString& error);
    void write(const void* data, size_t size);
    // Appends the first size bytes of a host file; a file shorter than that
    // (or one that cannot be read) is a failure.
    void copyFrom(const char* path, uint64_t size);
    // The bytes written so far.
    uint64_t written() const { return mWritten; }
    // Closes the file; false with the first failure's reason in error.
    bool finish(HostString& error);

private:
    std::FILE* mFile = nullptr;
    HostString mPath;
    HostString mError;
    uint64_t mWritten = 0;

    CHostFileOut(const CHostFileOut&) = delete;
    CHostFileOut& operator=(const CHostFileOut&) = delete;
};
