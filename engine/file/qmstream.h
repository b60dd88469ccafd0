// Stream bases: CInStream (a readable byte stream) and COutStream (a writable
// one).
//
// Loaders take a CInStream& and never know where the bytes come from (disc
// file, archive entry, decompressing pipe, memory block, text filter);
// reports and writers take a COutStream&. The concrete streams derive from
// these bases and keep the result conventions below:
//
//  - a character result is the byte 0..255, -1 at the end of the data, -2 on
//    an error (stream not open, read failure);
//  - read() returns the bytes copied (fewer at the end), -1 when already at
//    the end, -2 on an error;
//  - seek(offset, origin): origin 0 start, 1 current, 2 end; the target lies
//    in 0..length; 1 on success, 0 on failure;
//  - eof() is 1 at or past the end, 0 before it, -1 when not open;
//  - putChar() returns 0, -1 when a fixed target is full, -2 on an error;
//    write() the bytes written or a negative code.
//
// The formatted reader and writer (scanf/printf) and the line helpers are
// ordinary members built on the virtual character operations; they use no
// heap memory. A stream object belongs to one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

// Platform file handle behind a stream; kInvalidFileHandle when there is none.
typedef uintptr_t HFile;
constexpr HFile kInvalidFileHandle = 0;

class CInStream {
public:
    CInStream() {}
    virtual ~CInStream() {}

    virtual int close() = 0;
    virtual int getChar() = 0;
    virtual int getCharAt(int position) = 0;
    // Steps back one byte (the byte is re-read from the data); 1 or 0.
    virtual int ungetChar(int c) { return 0; }
    virtual int peek() = 0;
    virtual int read(void* buffer, int count) = 0;
    virtual int seek(int offset, int origin) { return 0; }
    virtual int tell() { return -1; }
    virtual bool ok() = 0;
    virtual int eof() = 0;
    virtual HFile getHandle() { return kInvalidFileHandle; }
    // Offset of the stream's data inside its physical file.
    virtual int getFilePos0() { return 0; }
    virtual int getLength() { return -1; }
    // Whether read() delivers the bytes getChar() would. A text-mode file's
    // getChar turns line ends into line feeds; its read gives them as stored.
    virtual bool readMatchesGetChar() { return true; }

    // Formatted read; returns the number of values stored, or -1 when the
    // input failed or ended before any conversion matched.
    int scanf(const char* format, ...) __attribute__((format(scanf, 2, 3)));
    int vscanf(const char* format, va_list args);

    // Reads one line (line feed ends it, carriage returns are dropped) into
    // a buffer of `size` bytes; returns the characters stored, -1 at the end
    // with nothing read, -2 on a read error.
    int getLine(char* buffer, int size);
    // Consumes up to and including `lines` line feeds; returns `lines`, -1
    // when the end comes first, -2 on a read error.
    int skipLine(int lines);
    // Reads up to one of `delimiters` (or a zero byte); returns the number of
    // characters stored. `found` receives the delimiter consumed, else 0.
    int readToDel(char* buffer, unsigned size, const char* delimiters, char* found, bool consume);

private:
    CInStream(const CInStream&) = delete;
    CInStream& operator=(const CInStream&) = delete;
};

class COutStream {
public:
    COutStream() {}
    virtual ~COutStream() {}

    virtual int putChar(unsigned char c) = 0;
    virtual int write(const void* data, int count) = 0;
    virtual int seek(int offset, int origin) { return 0; }
    virtual int tell() { return -1; }
    // Bytes a write takes whole from here on (or fails on an error); -1 when
    // the stream cannot tell.
    virtual int room() { return -1; }

    // Formatted write; returns the characters written, or the first negative
    // result of putChar/write (what was written before stays written).
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);

private:
    int printWalk(const char* format, va_list* args);

    COutStream(const COutStream&) = delete;
    COutStream& operator=(const COutStream&) = delete;
};

// Engine start-up and shut-down hooks of the stream module.
void initStreams();
void killStreams();
