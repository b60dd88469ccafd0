// Line-filtering text stream.
#include "engine/file/qmstream_text.h"

#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"

#include <cstring>
#include <new>

namespace {

// Delivers a source stream one filtered line at a time through a single line buffer. A zero at
// mReadPos means the current line is used up; peek, eof and getLineNumber then load the next one
// through readNextLine, and getChar and read build on peek. Loading overwrites the previous line,
// so a character can be put back only until the next line has been fetched.
bool isLineSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

} // namespace

bool CInStreamText::open(CInStream& source, int flags, int bufferSize)
{
    close();
    if (bufferSize < kMinBufferSize)
        return false;
    mBuffer = new (std::nothrow) char[bufferSize];
    if (!mBuffer)
        GTFO("CInStreamText::open - out of memory for %d-byte line buffer", bufferSize);
    mSource = &source;
    mFlags = flags;
    mSize = bufferSize;
    // An empty line makes the first peek or eof fetch from the source; open itself reads nothing.
    mBuffer[0] = 0;
    mReadPos = 0;
    mLineNumber = 1;
    return true;
}

int CInStreamText::close()
{
    mSource = nullptr;
    delete[] mBuffer;
    mBuffer = nullptr;
    mSize = 0;
    mReadPos = 0;
    mLineNumber = 0;
    mFlags = 0;
    return 1;
}

int CInStreamText::readNextLine()
{
    for (;;) {
        mReadPos = 0;
        int result = mSource->getLine(mBuffer, mSize - 1);
        if (result < 0) {
            mBuffer[0] = 0;
            return result == -1 ? 0 : -1;
        }
        // Comments go first so that blanks before them become trailing ones: "a  // x" turns into
        // "a  " and then "a". A line holding only a comment can then be skipped as empty.
        if (mFlags & kRemoveComments)
            removeCPlusPlusComments(mBuffer);
        int length = (int)std::strlen(mBuffer);
        if (mFlags & kStripTrailing) {
            while (length > 0 && isLineSpace(mBuffer[length - 1]))
                --length;
            mBuffer[length] = 0;
        }
        if (mFlags & kStripLeading) {
            int start = 0;
            while (start < length && isLineSpace(mBuffer[start]))
                ++start;
            // The extra byte moves the terminating zero along with the text.
            std::memmove(mBuffer, mBuffer + start, length - start + 1);
            length -= start;
        }
        if (length == 0 && (mFlags & kSkipEmptyLines)) {
            // getChar counts a line when it delivers the line feed; a skipped line never gets that
            // far, so it is counted here.
            ++mLineNumber;
            continue;
        }
        // getLine stored at most size - 2 characters: room for both.
        mBuffer[length] = '\n';
        mBuffer[length + 1] = 0;
        return 1;
    }
}

int CInStreamText::peek()
{
    if (!ok())
        return -2;
    // The end of the source and an error both give -2 here; eof tells them apart.
    if (mBuffer[mReadPos] == 0 && readNextLine() != 1)
        return -2;
    return (unsigned char)mBuffer[mReadPos];
}

int CInStreamText::getChar()
{
    int c = peek();
    if (c >= 0) {
        ++mReadPos;
        if (c == '\n')
            ++mLineNumber;
    }
    return c;
}

int CInStreamText::ungetChar(int c)
{
    if (!ok() || c < 0 || c > 255)
        return 0;
    if (mReadPos == 0)
        GTFO("CInStreamText::ungetChar- not supported at end of line");
    // The buffered character is delivered again, whatever c was.
    --mReadPos;
    if (mBuffer[mReadPos] == '\n')
        --mLineNumber;
    return 1;
}

int CInStreamText::getCharAt(int position)
{
    GTFO("CInStreamText::getCharAt not supported");
}

int CInStreamText::seek(int offset, int origin)
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::tell()
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::read(void* buffer, int count)
{
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int copied = 0;
    while (copied < count) {
        int c = getChar();
        if (c < 0) {
            // What was copied stays copied; with nothing, tell the end
            // apart from an error.
            if (copied > 0)
                return copied;
            return eof() == 1 ? -1 : -2;
        }
        out[copied++] = (unsigned char)c;
    }
    return copied;
}

bool CInStreamText::ok()
{
    return mSource && mBuffer && mSource->ok();
}

int CInStreamText::eof()
{
    if (!ok())
        return -1;
    if (mBuffer[mReadPos] != 0)
        return 0;
    int result = readNextLine();
    if (result == 1)
        return 0;
    return result == 0 ? 1 : -1;
}

int CInStreamText::getLineNumber()
{
    if (!ok())
        return 0;
    if (mBuffer[mReadPos] == 0)
        readNextLine();
    return mLineNumber;
}
