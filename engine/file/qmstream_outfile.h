// COutStreamFile: writes a host file through the standard library.
//
// Writes go through one of four module-wide 512-byte buffers, so at most
// four output files are open at once (a fifth open fails quietly). The
// buffer holds a contiguous run that starts at bufferStart; a write that is
// not contiguous, or does not fit, flushes it first. The mode text follows
// fopen's ("w", "a", with "t" for text, where every line feed is written as
// a carriage return and a line feed); "+" is not supported and is fatal.
// Backslashes in names become slashes on the host. Files are opened,
// written and closed on one thread at a time.
#pragma once

#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"

#include <cstdio>

constexpr int kOutStreamFileBufferCount = 4;
constexpr int kOutStreamFileBufferSize = 512;

extern char outStreamFileBufferList[kOutStreamFileBufferCount][kOutStreamFileBufferSize];
extern bool outStreamFileBufferUsed[kOutStreamFileBufferCount];

class COutStreamFile : public COutStream {
public:
    COutStreamFile() {}
    // Opens at once; a failure is fatal ("Can't open '%s' for writing").
    COutStreamFile(const char* name, const char* mode);
    ~COutStreamFile() override { close(); }

    bool open(const char* name, const char* mode);
    // With a null directory the name alone, else directory\name.
    bool open(const char* directory, const char* name, const char* mode);
    bool isOpen() const { return mFile != nullptr; }
    bool ok() const { return mFile != nullptr; }
    // Writes the buffer out; 1 on success (and when nothing is open), else 0.
    int close();
    bool flush();

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    // Origins 0 and 1 only: the end of a file being written is not known.
    int seek(int offset, int origin) override;
    int tell() override { return mFile ? mPosition : -1; }

    const char* getName() const { return mName; }

private:
    int putByte(unsigned char c);

    FILE* mFile = nullptr;
    bool mText = false;
    int mBufferStart = 0;
    int mPosition = 0;
    int mBuffered = 0;
    int mBufferIndex = -1;
    char mName[kMaxPathLength] = {};
    unsigned char mFlags[2] = {};
};
