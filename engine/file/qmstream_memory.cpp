// Memory streams.
#include "engine/file/qmstream_memory.h"

#include "engine/core/heap.h"
#include "engine/file/qmstream_seek.h"

#include <cstring>

namespace {

// Growth of a growable output buffer: half its capacity, within these bounds.
constexpr int kMinMemoryGrowth = 16 * 1024;
constexpr int kMaxMemoryGrowth = 1024 * 1024;
// Extra room a write that does not fit asks for.
constexpr int kWriteGrowthSlack = 16 * 1024;

} // namespace

// ---------------------------------------------------------------------------
// CInStreamMemory

bool CInStreamMemory::open(const void* data, int length)
{
    // Frees a block attached earlier and clears mOwned, so the caller's block is not freed later.
    // Null data still returns true, but ok() is then false and reads return -2.
    close();
    mData = static_cast<const uint8_t*>(data);
    mLength = (data && length > 0) ? length : 0;
    mPosition = 0;
    return true;
}

bool CInStreamMemory::attach(void* data, int length)
{
    open(data, length);
    // Set after open, whose close() would clear it again. A block of length 0 is owned too and
    // gets freed.
    mOwned = data != nullptr;
    return true;
}

int CInStreamMemory::close()
{
    if (mOwned && mData)
        ourFree(const_cast<uint8_t*>(mData));
    mData = nullptr;
    mLength = 0;
    mPosition = 0;
    mOwned = false;
    return 1;
}

int CInStreamMemory::getCharAt(int position)
{
    if (!mData)
        return -2;
    if (position < 0 || position >= mLength)
        return -1;
    return mData[position];
}

int CInStreamMemory::getChar()
{
    int c = getCharAt(mPosition);
    if (c >= 0)
        ++mPosition;
    return c;
}

int CInStreamMemory::ungetChar(int c)
{
    if (c < 0 || c > 255 || !mData || mPosition <= 0)
        return 0;
    --mPosition;
    return 1;
}

int CInStreamMemory::peek()
{
    return getCharAt(mPosition);
}

// The order of the tests fixes the result: -2 when closed, -1 at the end even for a count of 0,
// then 0 for a count that is not positive.
int CInStreamMemory::read(void* buffer, int count)
{
    if (!mData)
        return -2;
    if (mPosition >= mLength)
        return -1;
    if (count <= 0)
        return 0;
    int n = mLength - mPosition;
    if (n > count)
        n = count;
    std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    return n;
}

int CInStreamMemory::seek(int offset, int origin)
{
    if (!mData)
        return -2;
    int64_t target;
    if (!computeSeekTarget(offset, origin, mPosition, mLength, target) || target < 0 || target > mLength)
        return 0;
    mPosition = (int)target;
    return 1;
}

int CInStreamMemory::tell()
{
    return mData ? mPosition : -2;
}

bool CInStreamMemory::ok()
{
    return mData != nullptr;
}

int CInStreamMemory::eof()
{
    if (!mData)
        return -1;
    return mPosition >= mLength ? 1 : 0;
}

int CInStreamMemory::getLength()
{
    return mData ? mLength : -1;
}

// ---------------------------------------------------------------------------
// COutStreamMemory

bool COutStreamMemory::open(void* buffer, int capacity)
{
    close();
    mBuffer = static_cast<uint8_t*>(buffer);
    mCapacity = (buffer && capacity > 0) ? capacity : 0;
    // Must come after close(), which makes the stream growable again; otherwise the caller's
    // buffer would be reallocated and freed as an owned one.
    mGrowable = false;
    return true;
}

int COutStreamMemory::close()
{
    if (mGrowable && mBuffer)
        ourFree(mBuffer);
    mBuffer = nullptr;
    mCapacity = 0;
    mPosition = 0;
    mLength = 0;
    mGrowable = true;
    return 1;
}

// Both callers ask for more than mCapacity, so the size cleared below is positive. On the first
// growth mBuffer is null. On failure the members stay as they were.
bool COutStreamMemory::grow(int capacity)
{
    void* grown = ourRealloc2(mBuffer, capacity);
    if (!grown)
        return false;
    mBuffer = static_cast<uint8_t*>(grown);
    std::memset(mBuffer + mCapacity, 0, capacity - mCapacity);
    mCapacity = capacity;
    return true;
}

int COutStreamMemory::putChar(unsigned char c)
{
    if (mPosition >= mCapacity) {
        if (!mGrowable)
            return -1;
        int growth = mCapacity + mCapacity / 2;
        // An empty stream has capacity 0, so this lower bound makes its first block 16384 bytes.
        if (growth < kMinMemoryGrowth)
            growth = kMinMemoryGrowth;
        if (growth > kMaxMemoryGrowth)
            growth = kMaxMemoryGrowth;
        // The new size counts from mPosition, since a seek can have left it beyond the capacity.
        if ((int64_t)mPosition + growth > INT32_MAX || !grow(mPosition + growth))
            return -2;
    }
    mBuffer[mPosition++] = c;
    if (mPosition > mLength)
        mLength = mPosition;
    return 0;
}

int COutStreamMemory::write(const void* data, int count)
{
    if (count <= 0)
        return 0;
    // Negative when a seek took a growable stream past its capacity; the new size counts from
    // mPosition and so covers the gap. A fixed stream stores what fits: at 90 of 100, a write of
    // 25 stores 10 and returns 10, and the next returns -1.
    int room = mCapacity - mPosition;
    if (room < count) {
        if (mGrowable) {
            if ((int64_t)mPosition + count + kWriteGrowthSlack > INT32_MAX ||
                !grow(mPosition + count + kWriteGrowthSlack))
                return -2;
        } else {
            if (room <= 0)
                return -1;
            count = room;
        }
    }
    std::memcpy(mBuffer + mPosition, data, count);
    mPosition += count;
    if (mPosition > mLength)
        mLength = mPosition;
    return count;
}

// For a growable stream this holds back the slack that write adds, so a write of exactly this many
// bytes still passes its INT32_MAX check.
int COutStreamMemory::room()
{
    // A growable stream takes what it can grow to; a failed growth is an error.
    if (mGrowable)
        return mPosition < INT32_MAX - kWriteGrowthSlack ? INT32_MAX - kWriteGrowthSlack - mPosition : 0;
    return mPosition < mCapacity ? mCapacity - mPosition : 0;
}

int COutStreamMemory::seek(int offset, int origin)
{
    int64_t target;
    if (!computeSeekTarget(offset, origin, mPosition, mCapacity, target) || target < 0 ||
        target > INT32_MAX - kMaxMemoryGrowth - kWriteGrowthSlack)
        return 0;
    // A growable stream may stand beyond its capacity; the buffer grows at the next write.
    if (!mGrowable && target > mCapacity)
        return 0;
    mPosition = (int)target;
    return 1;
}

bool COutStreamMemory::detachToInStreamMemory(CInStreamMemory& in)
{
    if (!mGrowable)
        return false;
    if (!mBuffer) {
        in.close();
    } else {
        in.attach(mBuffer, mLength);
        // Cleared so that close() below does not free the block the input stream now owns.
        mBuffer = nullptr;
    }
    close();
    return true;
}
