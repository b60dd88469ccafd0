// Counting and debug output sinks.
#include "engine/file/qmstream_sinks.h"

#include "engine/file/qmstream_seek.h"

#include <cstdint>

// Accepts output without passing it on: one sink counts bytes, the other gathers text lines and
// discards them. The counting sink keeps a current position and the highest one reached, so
// seeking back and writing over old ground does not grow the length.
COutStreamDebug gOutStreamDebug;

// ---------------------------------------------------------------------------
// COutStreamCount

int COutStreamCount::putChar(unsigned char c)
{
    // A reached limit gives -1 and an exhausted position range -2, so the two can be told apart.
    if (mLimit >= 0 && mPosition >= mLimit)
        return -1;
    if (mPosition == INT32_MAX)
        return -2;
    ++mPosition;
    if (mPosition > mLength)
        mLength = mPosition;
    return 0;
}

int COutStreamCount::write(const void* data, int count)
{
    if (count < 1)
        return 0;
    if (mLimit >= 0) {
        if (mPosition >= mLimit)
            return -1;
        // With limit 10 and position 7, a count of 5 is cut to 3 and 3 is returned; the next write
        // gives -1.
        if (count > mLimit - mPosition)
            count = mLimit - mPosition;
    }
    if (count > INT32_MAX - mPosition)
        count = INT32_MAX - mPosition;
    mPosition += count;
    if (mPosition > mLength)
        mLength = mPosition;
    return count;
}

int COutStreamCount::room()
{
    if (mLimit >= 0)
        return mPosition < mLimit ? mLimit - mPosition : 0;
    return INT32_MAX - mPosition;
}

int COutStreamCount::seek(int offset, int origin)
{
    int64_t target;
    if (!computeSeekTarget(offset, origin, mPosition, mLength, target) || target < 0 || target > INT32_MAX ||
        (mLimit >= 0 && target > mLimit))
        return 0;
    // mLength stays as it is, even for a target beyond it, until something is written there.
    mPosition = (int)target;
    return 1;
}

// ---------------------------------------------------------------------------
// COutStreamDebug

int COutStreamDebug::putChar(unsigned char c)
{
    // The array is one byte longer than kLineSize, so the zero after the 256th character still
    // fits.
    debugBuf[debugBufFilled++] = (char)c;
    if (c == '\n' || debugBufFilled >= kLineSize) {
        // The line is complete; this sink shows nothing, so it is dropped.
        debugBuf[debugBufFilled] = 0;
        debugBufFilled = 0;
    }
    debugBuf[debugBufFilled] = 0;
    return 0;
}

int COutStreamDebug::write(const void* data, int count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i)
        putChar(bytes[i]);
    return count < 0 ? 0 : count;
}
