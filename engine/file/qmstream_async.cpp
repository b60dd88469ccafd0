// Read-ahead file stream.
#include "engine/file/qmstream_async.h"

#include "engine/core/heap.h"
#include "engine/file/asyncio.h"
#include "engine/file/qmstream_seek.h"
#include "engine/platform/gtfo.h"

#include <cstring>

namespace {

// Streams an uncompressed file through a buffer split into two halves, one being refilled while
// the other is consumed. Reading and seeking move mPosition and call poll(), the one place that
// starts a background read or collects a finished one, with at most one in flight. Nothing here
// waits, so data not yet loaded shows up as a short or empty result. mAhead must equal the loaded
// bytes that follow mPosition without a gap, so it is updated whenever the position or a half
// changes.
constexpr int kBufferGranularity = 64;
constexpr int kDiscAlignment = 32;

} // namespace

bool CInStreamFileAsync::open(const SFileInfo& info, int bufferSize, void* buffer, int minimumAhead)
{
    close();
    // A multiple of 64 makes each half a multiple of 32: 192 bytes give halves of 96, so the
    // second half is aligned like the first. A null buffer passes the alignment test and is
    // allocated below.
    if (bufferSize <= 0 || bufferSize % kBufferGranularity != 0 || info.compressionType != 0 ||
        ((uintptr_t)buffer % kDiscAlignment) != 0 || !info.physicalPath[0] || info.length < 0)
        return false;
    if (!buffer) {
        mOwnedBuffer = static_cast<uint8_t*>(ourMemAlign2(kDiscAlignment, bufferSize));
        if (!mOwnedBuffer)
            GTFO("Out of memory");
        buffer = mOwnedBuffer;
    }
    mHalfSize = bufferSize / 2;
    mHalf[0] = {static_cast<uint8_t*>(buffer), 0, 0};
    mHalf[1] = {static_cast<uint8_t*>(buffer) + mHalfSize, 0, 0};
    mMinimumAhead = minimumAhead;
    mFile = info;
    mPosition = 0;
    mAhead = 0;
    return true;
}

int CInStreamFileAsync::close()
{
    // The request goes before the buffer, because it holds a pointer into it.
    if (mReadId)
        asyncLoadClose(mReadId);
    mReadId = 0;
    if (mOwnedBuffer)
        ourFree2(mOwnedBuffer);
    mOwnedBuffer = nullptr;
    mFile = SFileInfo();
    mPosition = 0;
    mHalfSize = 0;
    mMinimumAhead = 0;
    mHalf[0] = mHalf[1] = SHalf();
    mReadHalf = mReadPosition = mReadLength = 0;
    mAhead = 0;
    return 1;
}

int CInStreamFileAsync::halfHolding(int position) const
{
    for (int i = 0; i < 2; ++i)
        if (mHalf[i].count > 0 && position >= mHalf[i].start && position < mHalf[i].start + mHalf[i].count)
            return i;
    return -1;
}

void CInStreamFileAsync::computeLookaheadSize()
{
    int point = mPosition;
    // Crosses from one half into the other when they adjoin: with 0..63 and 64..127 loaded and
    // position 10, point moves to 64, then 128, giving 118.
    for (int half = halfHolding(point); half >= 0; half = halfHolding(point))
        point = mHalf[half].start + mHalf[half].count;
    mAhead = point - mPosition;
}

void CInStreamFileAsync::poll()
{
    if (!ok())
        return;
    if (mReadId) {
        int status = asyncLoadGetStatus(mReadId);
        if (status == eAsyncRead_InProgress)
            return;
        if (status != eAsyncRead_Complete) {
            asyncLoadClose(mReadId);
            mReadId = 0;
            GTFO("Error with async read request from '%s' in '%s'", mFile.name, mFile.physicalPath);
        }
        asyncLoadClose(mReadId);
        mReadId = 0;
        // Filed under the offset requested, not mPosition, which a seek may have moved meanwhile.
        mHalf[mReadHalf].start = mReadPosition;
        mHalf[mReadHalf].count = mReadLength;
        computeLookaheadSize();
    }
    const int length = mFile.length;
    if (mAhead >= mHalfSize || (int64_t)mPosition + mAhead >= length)
        return;

    int chosen;
    if (mHalf[0].count == 0)
        chosen = 0;
    else if (mHalf[1].count == 0)
        chosen = 1;
    else if (mHalf[0].start + mHalf[0].count <= mPosition)
        chosen = 0;
    else if (mHalf[1].start + mHalf[1].count <= mPosition)
        chosen = 1;
    else
        chosen = mHalf[1].start > mHalf[0].start ? 1 : 0;

    // An emptied half matches no position, so its bytes are not served while the read overwrites
    // them. They may have counted in mAhead, hence the recount before the start is derived from
    // it.
    mHalf[chosen].count = 0;
    computeLookaheadSize();
    // Rounding down keeps the wanted byte inside the read: position 100 with nothing ahead starts
    // at 96.
    int start = (mPosition + mAhead) & ~(kDiscAlignment - 1);
    int readLength = length - start < mHalfSize ? length - start : mHalfSize;
    if (readLength <= 0)
        return;
    mReadId = asyncLoadBegin(mFile, start, readLength, mHalf[chosen].data);
    if (!mReadId)
        GTFO("Error issuing async read request from '%s' in '%s'", mFile.name, mFile.physicalPath);
    mReadHalf = chosen;
    mReadPosition = start;
    mReadLength = readLength;
}

int CInStreamFileAsync::peek()
{
    if (!ok())
        return -2;
    if (mPosition >= mFile.length)
        return -1;
    if (mAhead == 0 || (mAhead < mHalfSize && !mReadId && mPosition + mAhead < mFile.length))
        poll();
    int half = halfHolding(mPosition);
    // Inside the file, -1 means the byte is not loaded yet; eof() tells this from the real end.
    if (half < 0)
        return -1;
    return mHalf[half].data[mPosition - mHalf[half].start];
}

int CInStreamFileAsync::getChar()
{
    int c = peek();
    if (c >= 0) {
        ++mPosition;
        --mAhead;
    }
    return c;
}

int CInStreamFileAsync::getCharAt(int position)
{
    GTFO("CInStreamFileAsync does not support getCharAt");
}

int CInStreamFileAsync::read(void* buffer, int count)
{
    if (!ok())
        return -2;
    if (mPosition >= mFile.length)
        return -1;
    if (count > mFile.length - mPosition)
        count = mFile.length - mPosition;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int copied = 0;
    while (copied < count) {
        bool fileGoesOn = mPosition + mAhead < mFile.length;
        // The second test refills early: with halves of 1024 and mMinimumAhead 256, it polls once
        // fewer than 768 bytes are ahead.
        if (mAhead < count - copied || ((int64_t)mAhead + mMinimumAhead < mHalfSize && !mReadId && fileGoesOn))
            poll();
        int half = halfHolding(mPosition);
        if (half < 0)
            break;
        int available = mHalf[half].start + mHalf[half].count - mPosition;
        int n = count - copied < available ? count - copied : available;
        std::memcpy(out + copied, mHalf[half].data + (mPosition - mHalf[half].start), n);
        copied += n;
        mPosition += n;
        computeLookaheadSize();
    }
    return copied;
}

int CInStreamFileAsync::seek(int offset, int origin)
{
    if (!ok())
        return 0;
    int64_t target;
    if (!computeSeekTarget(offset, origin, mPosition, mFile.length, target) || target < 0 ||
        target > mFile.length)
        return 0;
    mPosition = (int)target;
    computeLookaheadSize();
    // Requests the new position at once, unless a read is still in flight or enough is already
    // loaded there.
    poll();
    return 1;
}

int CInStreamFileAsync::eof()
{
    if (!ok())
        return -1;
    return mPosition >= mFile.length ? 1 : 0;
}
