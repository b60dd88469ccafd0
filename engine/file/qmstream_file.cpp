// Disc file input streams.
#include "engine/file/qmstream_file.h"

#include "engine/core/codec/codec.h"
#include "engine/core/codec/instreampipe.h"
#include "engine/core/heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_seek.h"
#include "engine/platform/discerror.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <cstring>
#include <new>

namespace {

// The window block: 128 KB plus room to align its start to 32 bytes.
constexpr int kWindowAlignment = 32;
// Rounding the start up moves it by at most 31 bytes, so 131072 + 31 = 131103 bytes hold a full
// window wherever the heap puts the block.
constexpr int kWindowMemorySize = kRawFileWindowSize + kWindowAlignment - 1;
// A disc read that keeps failing is given up after this many attempts, so a
// dead drive ends in a read error instead of a hang.
constexpr int kMaxReadAttempts = 8;
// Buffer between a compressed file and its reader.
constexpr int kPipeBufferSize = 2048;

// The pool of disc records of the open raw files.
DVDFileInfo fileStructList[kMaxOpenRawFiles];
// A slot is claimed before the disc file opens and given back on each path that returns false; its
// owner is set only once open has succeeded.
bool fileStructInUse[kMaxOpenRawFiles];
// Kept so that fillBuf can reopen the record without looking the path up again.
s32 fileStructEntryNum[kMaxOpenRawFiles];
// The raw file that holds each record.
CInStreamRawFile* fileStructOwner[kMaxOpenRawFiles];

} // namespace

// ---------------------------------------------------------------------------
// CInStreamRawFile

bool CInStreamRawFile::open(const char* name)
{
    return open(nullptr, name);
}

bool CInStreamRawFile::open(const char* directory, const char* name)
{
    close();
    SFileInfo info;
    info.setName(directory, name);
    if (!getFileInfo(&info))
        return false;
    return open(info);
}

bool CInStreamRawFile::open(const SFileInfo& info)
{
    // Closing first also returns this stream's own slot, so reopening it never takes a second one
    // from the pool.
    close();
    if (gShouldNotHitTheDisk)
        GTFO("Opening file %s synchronously!", info.name);
    if (info.storedLength < 0 || info.offset < 0)
        return false;

    int slot = -1;
    for (int i = 0; i < kMaxOpenRawFiles; ++i) {
        if (!fileStructInUse[i]) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        GTFO("Too many files open, can't open %s\n", info.physicalPath);
    fileStructInUse[slot] = true;

    DVDFileInfo* file = &fileStructList[slot];
    s32 entry = DVDConvertPathToEntrynum(info.physicalPath);
    if (entry < 0 || !DVDFastOpen(entry, file)) {
        // mFile is still null here, so close() would not return the slot; it has to be released by
        // hand.
        fileStructInUse[slot] = false;
        return false;
    }
    // The bytes must lie inside the physical file.
    if ((int64_t)info.offset + info.storedLength > (int64_t)file->length) {
        // The disc record is open by now, so it is closed as well. The sum above is 64-bit because
        // an offset of 2,000,000,000 plus 1,000,000,000 stored bytes would overflow an int.
        DVDClose(file);
        fileStructInUse[slot] = false;
        return false;
    }
    fileStructEntryNum[slot] = entry;

    mWindowMemory = static_cast<uint8_t*>(ourMalloc2(kWindowMemorySize));
    if (!mWindowMemory)
        GTFO("Out of memory for file buffer");
    // Rounds up to a multiple of 32: an address ending in 0x45 becomes one ending in 0x60. The
    // heap's own pointer stays in mWindowMemory, because that is the one to free.
    mWindow = reinterpret_cast<uint8_t*>(
        ((uintptr_t)mWindowMemory + kWindowAlignment - 1) & ~(uintptr_t)(kWindowAlignment - 1));

    mFile = file;
    mSlot = slot;
    fileStructOwner[slot] = this;
    copyPath(mPath, info.physicalPath);
    mLength = info.storedLength;
    mBase = info.offset;
    mPosition = 0;
    mWindowStart = 0;
    mWindowCount = 0;
    return true;
}

int CInStreamRawFile::close()
{
    if (mFile) {
        if (mSlot < 0 || mSlot >= kMaxOpenRawFiles || mFile != &fileStructList[mSlot] ||
            !fileStructInUse[mSlot])
            GTFO("Tried to close a file we didn't open!");
        DVDClose(mFile);
        fileStructInUse[mSlot] = false;
        fileStructOwner[mSlot] = nullptr;
    }
    if (mWindowMemory)
        ourFree2(mWindowMemory);
    mFile = nullptr;
    mSlot = -1;
    mPath[0] = 0;
    mLength = mBase = mPosition = 0;
    mWindowMemory = mWindow = nullptr;
    mWindowStart = mWindowCount = 0;
    return 1;
}

void closeEveryRawFile()
{
    for (CInStreamRawFile* owner : fileStructOwner)
        if (owner)
            owner->close();
}

// Loads the window that holds a position of the logical file. The start is aligned in the physical
// file, so windowStart can be negative: with mBase 100 and position 0, absoluteStart is 96 and
// windowStart is -4, and byte 0 then lies at mWindow[4].
bool CInStreamRawFile::fillBuf(int position)
{
    int64_t absoluteStart = ((int64_t)position + mBase) & ~(int64_t)(kWindowAlignment - 1);
    int windowStart = (int)(absoluteStart - mBase);
    int64_t count = (int64_t)mLength - windowStart;
    if (count > kRawFileWindowSize)
        count = kRawFileWindowSize;
    // Rounding up to whole 32-byte blocks can bring in bytes past the end of the logical file; the
    // callers check against mLength and do not deliver them. In the example above, a 50-byte file
    // gives 54, then 64.
    count = (count + kWindowAlignment - 1) & ~(int64_t)(kWindowAlignment - 1);
    // Cleared before the buffer is overwritten, so after a failed read no position counts as
    // buffered.
    mWindowCount = 0;
    if (count <= 0)
        return false;

    // A failed reopen leaves the result negative and uses up an attempt. A result of 0 ends the
    // loop but still counts as a failure below.
    s32 result = -1;
    for (int attempt = 0; attempt < kMaxReadAttempts && result < 0; ++attempt) {
        // Reopen by entry number before each read, as the drive may have
        // been reset by a disc error since the last one.
        DVDClose(mFile);
        if (!DVDFastOpen(fileStructEntryNum[mSlot], mFile))
            continue;
        result = errorCheckDVDRead(mFile, mWindow, (s32)count, (s32)absoluteStart);
    }
    if (result <= 0)
        return false;
    mWindowStart = windowStart;
    // A short read gives a smaller window, which is why the callers test the position again after
    // a fill.
    mWindowCount = result < count ? result : (int)count;
    return true;
}

// Returns -1 outside the file and -2 when no file is open or the disc read fails. It may replace
// the window but leaves mPosition alone.
int CInStreamRawFile::getCharAt(int position)
{
    if (!mFile)
        return -2;
    if (position < 0 || position >= mLength)
        return -1;
    if (position < mWindowStart || position >= mWindowStart + mWindowCount) {
        if (!fillBuf(position) || position >= mWindowStart + mWindowCount)
            return -2;
    }
    return mWindow[position - mWindowStart];
}

int CInStreamRawFile::getChar()
{
    int c = getCharAt(mPosition);
    if (c >= 0)
        ++mPosition;
    return c;
}

int CInStreamRawFile::peek()
{
    return getCharAt(mPosition);
}

// Only steps back: c is checked for range but not stored, so the next read delivers the file's own
// byte.
int CInStreamRawFile::ungetChar(int c)
{
    if (!mFile || c < 0 || c > 255 || mPosition <= 0)
        return 0;
    --mPosition;
    return 1;
}

// Copies window by window. With mBase 0, a 200-byte read at 131000 takes the 72 bytes left in the
// first window, refills at 131072 and takes the other 128. Since mPosition moves with each piece,
// a failed refill returns -2 with the position after the pieces already copied.
int CInStreamRawFile::read(void* buffer, int count)
{
    if (!mFile)
        return -2;
    if (mPosition >= mLength)
        return -1;
    if (count > mLength - mPosition)
        count = mLength - mPosition;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int copied = 0;
    while (copied < count) {
        if (mPosition < mWindowStart || mPosition >= mWindowStart + mWindowCount) {
            if (!fillBuf(mPosition) || mPosition >= mWindowStart + mWindowCount)
                return -2;
        }
        int available = mWindowStart + mWindowCount - mPosition;
        int n = count - copied < available ? count - copied : available;
        std::memcpy(out + copied, mWindow + (mPosition - mWindowStart), n);
        copied += n;
        mPosition += n;
    }
    return copied;
}

int CInStreamRawFile::seek(int offset, int origin)
{
    if (!mFile)
        return 0;
    int64_t target;
    // A target equal to mLength is accepted and puts the stream at its end. The window is kept; a
    // later read refills it only if the position lies outside.
    if (!computeSeekTarget(offset, origin, mPosition, mLength, target) || target < 0 || target > mLength)
        return 0;
    mPosition = (int)target;
    return 1;
}

int CInStreamRawFile::tell()
{
    return mFile ? mPosition : -2;
}

int CInStreamRawFile::eof()
{
    if (!mFile)
        return -1;
    return mPosition >= mLength ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CInStreamFile

CInStreamFile::CInStreamFile(const char* name, EFileMode mode)
{
    if (!open(name, mode))
        GTFO("Can't open '%s' for reading", name ? name : "");
}

bool CInStreamFile::open(const char* name, EFileMode mode)
{
    return open(nullptr, name, mode);
}

bool CInStreamFile::open(const char* directory, const char* name, EFileMode mode)
{
    close();
    SFileInfo info;
    info.setName(directory, name);
    if (!getFileInfo(&info))
        return false;
    return open(info, mode);
}

bool CInStreamFile::open(const SFileInfo& info, EFileMode mode)
{
    close();
    mMode = mode;
    // A compression type that no codec reads is refused before any codec
    // is asked for it.
    if (info.compressionType < 0 || info.compressionType >= eCompressionType_Count)
        return false;

    if (info.location == eFileLocation_Embedded) {
        CInStreamMemory* memory = new (std::nothrow) CInStreamMemory;
        if (!memory)
            GTFO("Out of memory");
        if (!getEmbeddedFile(info.name, memory)) {
            delete memory;
            close();
            return false;
        }
        mSource = memory;
    } else {
        CInStreamRawFile* raw = new (std::nothrow) CInStreamRawFile;
        if (!raw)
            GTFO("Out of memory");
        if (!raw->open(info)) {
            delete raw;
            close();
            return false;
        }
        mSource = raw;
    }

    if (info.compressionType != 0) {
        mCodec = getCompressor((ECompressionType)info.compressionType, false);
        if (!mCodec)
            GTFO("Out of memory allocating decompression codec");
        mPipe = new (std::nothrow) CInStreamPipe;
        if (!mPipe)
            GTFO("Out of memory allocation decompression pipe");
        mPipe->open(mCodec, mSource, 0, kPipeBufferSize);
        // The pipe is told info.length, whereas a raw file below it is bounded by
        // info.storedLength.
        mPipe->setLength(info.length);
    }
    return true;
}

int CInStreamFile::close()
{
    // Torn down in reverse order of opening, because the pipe was opened on the codec and the
    // source.
    if (mPipe) {
        mPipe->close();
        delete mPipe;
        mPipe = nullptr;
    }
    if (mCodec) {
        releaseCodec(mCodec);
        mCodec = nullptr;
    }
    int result = 1;
    if (mSource) {
        result = mSource->close();
        delete mSource;
        mSource = nullptr;
    }
    return result;
}

CInStream* CInStreamFile::reader() const
{
    return mPipe ? static_cast<CInStream*>(mPipe) : mSource;
}

bool CInStreamFile::ok()
{
    if (!mSource || !mSource->ok())
        return false;
    return !mPipe || mPipe->ok();
}

int CInStreamFile::getChar()
{
    if (!mSource)
        return -2;
    CInStream* in = reader();
    int c = in->getChar();
    // In text mode the bytes a, CR, LF, b read as a, line feed, b. A carriage return at the very
    // end also becomes a line feed, as peek then finds no line feed to skip.
    if (c == '\r' && mMode == eFileMode_Text) {
        if (in->peek() == '\n')
            in->getChar();
        c = '\n';
    }
    return c;
}

int CInStreamFile::peek()
{
    if (!mSource)
        return -2;
    int c = reader()->peek();
    if (c == '\r' && mMode == eFileMode_Text)
        c = '\n';
    return c;
}

int CInStreamFile::ungetChar(int c)
{
    // Only a byte value is given back, whatever the stream below accepts.
    if (!mSource || c < 0 || c > 255)
        return 0;
    CInStream* in = reader();
    int result = in->ungetChar(c);
    // With the bytes a, CR, LF, b, reading the line end leaves position 3. The first step back
    // gives 2, where the LF follows the CR at 1, so a second step gives 1 and getChar reads the
    // pair again. A lone CR needs one step. Through a pipe only the single step is made.
    if (result && c == '\n' && mMode == eFileMode_Text && !mPipe) {
        // A line feed read from a carriage return and line feed pair goes
        // back over both bytes.
        int position = in->tell();
        if (position > 0 && in->getCharAt(position) == '\n' && in->getCharAt(position - 1) == '\r')
            in->ungetChar('\r');
    }
    return result;
}

int CInStreamFile::getCharAt(int position)
{
    return mSource ? reader()->getCharAt(position) : -2;
}

int CInStreamFile::read(void* buffer, int count)
{
    // The bytes pass unconverted even in text mode, so carriage returns reach the caller here.
    return mSource ? reader()->read(buffer, count) : -2;
}

int CInStreamFile::seek(int offset, int origin)
{
    return mSource ? reader()->seek(offset, origin) : -2;
}

int CInStreamFile::tell()
{
    return mSource ? reader()->tell() : -2;
}

int CInStreamFile::eof()
{
    return mSource ? reader()->eof() : -1;
}

HFile CInStreamFile::getHandle()
{
    return mSource ? mSource->getHandle() : kInvalidFileHandle;
}

int CInStreamFile::getFilePos0()
{
    // Asks the source, not the pipe: for a raw file this is where its stored bytes start in the
    // physical file.
    return mSource ? mSource->getFilePos0() : 0;
}

int CInStreamFile::getLength()
{
    return mSource ? reader()->getLength() : -1;
}
