// CInStreamText: another stream delivered line by line, filtered.
//
// Each source line is read into a line buffer of the given size (longer
// lines are cut to size - 2 characters), optionally stripped of comments and
// of leading and trailing whitespace, and delivered with one line feed at
// its end; empty lines can be skipped. The stream counts source lines, so
// parsers can report where they are. The source is not owned and must
// outlive the stream. Random access (getCharAt, seek, tell) is a fatal
// misuse, as is stepping back over the start of a buffered line.
#pragma once

#include "engine/file/qmstream.h"

class CInStreamText : public CInStream {
public:
    enum {
        kStripLeading = 1,   // strip leading whitespace of each line
        kStripTrailing = 2,  // strip trailing whitespace
        kRemoveComments = 4, // cut each line at "//"
        kSkipEmptyLines = 16,
    };
    // The smallest line buffer: one character, the line feed and the zero.
    static constexpr int kMinBufferSize = 3;

    CInStreamText() {}
    CInStreamText(CInStream& source, int flags, int bufferSize) { open(source, flags, bufferSize); }
    ~CInStreamText() override { close(); }

    // False (and closed) when the buffer size is below kMinBufferSize.
    virtual bool open(CInStream& source, int flags, int bufferSize);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override;
    bool ok() override;
    int eof() override;

    // Source line number of the next character; 0 when not open.
    int getLineNumber();

private:
    // 1 a line is ready, 0 end of source, -1 source error.
    int readNextLine();

    CInStream* mSource = nullptr;
    int mFlags = 0;
    char* mBuffer = nullptr;
    int mSize = 0;
    int mLineNumber = 0;
    int mReadPos = 0;
};
