// Output file stream over the standard library's file functions.
#include "engine/file/qmstream_outfile.h"

#include "engine/file/qmstream_seek.h"
#include "engine/platform/gtfo.h"

#include <cstdint>
#include <cstring>

// Collects bytes for a host file in one slot of a shared buffer pool and hands them to the C
// library in runs. A successful open claims the first free slot and close gives it back. The
// pending run covers mBuffered bytes from file position mBufferStart, while mPosition is where the
// next byte goes. Single bytes pass through putByte, blocks that do not fit go straight to the
// file, and flush writes the pending run before a seek or a close.
char outStreamFileBufferList[kOutStreamFileBufferCount][kOutStreamFileBufferSize];
bool outStreamFileBufferUsed[kOutStreamFileBufferCount];

COutStreamFile::COutStreamFile(const char* name, const char* mode)
{
    if (!open(name, mode))
        GTFO("Can't open '%s' for writing", name ? name : "");
}

bool COutStreamFile::open(const char* name, const char* mode)
{
    close();
    mFlags[0] = mFlags[1] = 0;
    if (!name || !mode)
        return false;
    if (std::strchr(mode, '+'))
        GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
    mText = std::strchr(mode, 't') != nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    // Engine names separate directories with backslashes; the host wants slashes.
    char hostName[kMaxPathLength];
    copyPath(hostName, name);
    for (char* p = hostName; *p; ++p)
        if (*p == '\\')
            *p = '/';
    mFile = std::fopen(hostName, append ? "ab" : "wb");
    if (!mFile) {
        close();
        return false;
    }
    for (int i = 0; i < kOutStreamFileBufferCount; ++i) {
        if (!outStreamFileBufferUsed[i]) {
            outStreamFileBufferUsed[i] = true;
            mBufferIndex = i;
            break;
        }
    }
    // With no slot free, the file just opened has to be closed again; close skips flush because
    // mBufferIndex is still -1.
    if (mBufferIndex < 0) {
        close();
        return false;
    }
    mPosition = 0;
    // Appending starts counting at the existing length, so tell gives 100 right after opening a
    // 100-byte file.
    if (append && std::fseek(mFile, 0, SEEK_END) == 0) {
        long end = std::ftell(mFile);
        mPosition = (end > 0 && end < INT32_MAX) ? (int)end : 0;
    }
    mBufferStart = mPosition;
    mBuffered = 0;
    copyPath(mName, name);
    return true;
}

bool COutStreamFile::open(const char* directory, const char* name, const char* mode)
{
    if (!directory)
        return open(name, mode);
    char path[kMaxPathLength];
    mergeFilename(path, nullptr, directory, name, nullptr);
    return open(path, mode);
}

bool COutStreamFile::flush()
{
    if (!mFile)
        return false;
    if (mBuffered > 0) {
        // seek changes only mPosition and mBufferStart, so the file itself is positioned here,
        // just before the run is written.
        if (std::fseek(mFile, mBufferStart, SEEK_SET) != 0)
            return false;
        size_t n = std::fwrite(outStreamFileBufferList[mBufferIndex], 1, mBuffered, mFile);
        if ((int)n != mBuffered)
            return false;
        // Reached only after a full write: a failed flush keeps the run and its start.
        mBuffered = 0;
    }
    mBufferStart = mPosition;
    return true;
}

int COutStreamFile::close()
{
    if (!mFile) {
        if (mBufferIndex >= 0)
            outStreamFileBufferUsed[mBufferIndex] = false;
        mBufferIndex = -1;
        return 1;
    }
    int result = (mBufferIndex < 0 || flush()) ? 1 : 0;
    // The C library may still hold data of its own, so a write error can first show up here.
    if (std::fclose(mFile) != 0)
        result = 0;
    mFile = nullptr;
    if (mBufferIndex >= 0)
        outStreamFileBufferUsed[mBufferIndex] = false;
    mBufferIndex = -1;
    mText = false;
    mBufferStart = mPosition = mBuffered = 0;
    mName[0] = 0;
    return result;
}

int COutStreamFile::putByte(unsigned char c)
{
    // Positions are 32-bit: nothing is written beyond the last one.
    if (mPosition == INT32_MAX)
        return -2;
    // With start 100 and 512 bytes held, position 612 is contiguous but the buffer is full; the
    // flush moves the start to 612 and this byte lands at index 0.
    if (mBufferStart + mBuffered != mPosition || mBuffered >= kOutStreamFileBufferSize) {
        if (!flush())
            return -2;
    }
    outStreamFileBufferList[mBufferIndex][mBuffered++] = (char)c;
    ++mPosition;
    return 0;
}

int COutStreamFile::putChar(unsigned char c)
{
    if (!mFile || mBufferIndex < 0)
        return -2;
    if (mText && c == '\n' && putByte('\r') != 0)
        return -2;
    return putByte(c);
}

int COutStreamFile::write(const void* data, int count)
{
    if (!mFile || mBufferIndex < 0)
        return -2;
    if (count <= 0)
        return 0;
    // Compared by subtraction because mPosition + count could overflow; a block that is too long
    // is refused whole.
    if (count > INT32_MAX - mPosition)
        return -2;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (mText) {
        for (int i = 0; i < count; ++i) {
            int result = putChar(bytes[i]);
            if (result != 0)
                return result;
        }
        return count;
    }
    // With 500 bytes held, 12 more fit exactly and are copied; 13 would flush the buffer and go
    // straight to the file.
    if (mBufferStart + mBuffered == mPosition && mBuffered + count <= kOutStreamFileBufferSize) {
        std::memcpy(outStreamFileBufferList[mBufferIndex] + mBuffered, bytes, count);
        mBuffered += count;
        mPosition += count;
        return count;
    }
    if (!flush())
        return -2;
    if (std::fseek(mFile, mPosition, SEEK_SET) != 0)
        return -2;
    size_t n = std::fwrite(bytes, 1, count, mFile);
    // A short write still advances the position by what was accepted, although -2 is returned.
    mPosition += (int)n;
    mBufferStart = mPosition;
    return (int)n == count ? count : -2;
}

int COutStreamFile::seek(int offset, int origin)
{
    if (!mFile || !flush())
        return 0;
    // The end of a file being written is not known: origin 2 fails.
    int64_t target;
    if (origin == 2 || !computeSeekTarget(offset, origin, mPosition, 0, target) || target < 0 ||
        target > INT32_MAX)
        return 0;
    mPosition = (int)target;
    // flush left the start at the old position; moving it along lets the next byte begin a fresh
    // run without another flush.
    mBufferStart = mPosition;
    return 1;
}
