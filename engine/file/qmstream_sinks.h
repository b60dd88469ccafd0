// Output sinks that store nothing: COutStreamCount measures, COutStreamDebug
// swallows debug text.
//
// COutStreamCount advances a position and remembers the highest one reached,
// refusing bytes beyond an optional limit (codecs measure skipped output with
// it). COutStreamDebug collects text line by line in a 256-character buffer
// and drops each completed line: the shipped debug sink shows nothing.
#pragma once

#include "engine/file/qmstream.h"

class COutStreamCount : public COutStream {
public:
    // limit: the most bytes accepted, -1 for no limit.
    explicit COutStreamCount(int limit = -1) : mLimit(limit) {}

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int origin) override;
    int tell() override { return mPosition; }
    int room() override;

    int getLength() const { return mLength; }

private:
    int mPosition = 0;
    int mLength = 0;
    int mLimit;
};

class COutStreamDebug : public COutStream {
public:
    static constexpr int kLineSize = 256;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int origin) override { return 0; }
    int tell() override { return -1; }

    // The line being collected (for the debugger's eyes).
    const char* currentLine() const { return debugBuf; }

private:
    char debugBuf[kLineSize + 1] = {};
    int debugBufFilled = 0;
};

extern COutStreamDebug gOutStreamDebug;
