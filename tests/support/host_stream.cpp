// Host files a piece at a time, with C stdio (no library exceptions, no
// engine heap).
#include "tests/support/host_stream.h"

#include "engine/file/qmstream_seek.h"
#include "tests/support/host_file.h"
#include "tests/support/tool_cli.h"

#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Pieces a file is copied in.
constexpr size_t kCopyPiece = 1u << 20;

} // namespace

// ---------------------------------------------------------------------------
// CInStreamHostFile

bool CInStreamHostFile::open(const char* path, HostString& error)
{
    // Lets go of a file from an earlier open first, so that a failed open leaves the stream closed
    // and not on the old file.
    close();
    uint64_t size = 0;
    std::FILE* file = openHostFile(path, size, error);
    if (!file)
        return false;
    // INT_MAX itself (2147483647 bytes) still opens. One byte more is refused, as mLength and
    // mPosition are ints.
    if (size > (uint64_t)INT_MAX) {
        std::fclose(file);
        error = toolQuoted(path) + " is too large";
        return false;
    }
    mFile = file;
    mLength = (int)size;
    mPosition = 0;
    return true;
}

int CInStreamHostFile::close()
{
    if (mFile)
        std::fclose(mFile);
    mFile = nullptr;
    mLength = 0;
    mPosition = 0;
    return 1;
}

// mPosition is the position that counts, and the host file is made to follow it. Needs an open
// file, which the callers check first.
bool CInStreamHostFile::sync()
{
    return ::fseeko(mFile, (off_t)mPosition, SEEK_SET) == 0;
}

// Gives a byte as 0 to 255, -1 at the end and -2 without a file or on a host error, so a byte of
// 255 is not taken for the end.
int CInStreamHostFile::getChar()
{
    if (!mFile)
        return -2;
    if (mPosition >= mLength)
        return -1;
    const int c = std::fgetc(mFile);
    // The host file can end before mLength when it shrank after open, which counts as the end and
    // not as an error.
    if (c == EOF)
        return std::ferror(mFile) ? -2 : -1;
    ++mPosition;
    return c;
}

int CInStreamHostFile::getCharAt(int position)
{
    if (!mFile)
        return -2;
    if (position < 0 || position >= mLength)
        return -1;
    // getChar reads at mPosition, so the position is lent to it and put back. The second sync
    // returns the host file too; if that fails, even a good byte becomes -2, because later reads
    // would start at the wrong place.
    const int here = mPosition;
    mPosition = position;
    const int c = sync() ? getChar() : -2;
    mPosition = here;
    return sync() ? c : -2;
}

// Only steps back one byte. The value of c is checked for range but not kept, so the next read
// gives the file's own byte.
int CInStreamHostFile::ungetChar(int c)
{
    if (c < 0 || c > 255 || !mFile || mPosition <= 0)
        return 0;
    --mPosition;
    return sync() ? 1 : 0;
}

int CInStreamHostFile::peek()
{
    return getCharAt(mPosition);
}

int CInStreamHostFile::read(void* buffer, int count)
{
    if (!mFile)
        return -2;
    if (mPosition >= mLength)
        return -1;
    if (count <= 0)
        return 0;
    // Cut to what is left: with length 10, position 8 and count 5, two bytes are asked for.
    const size_t want = (size_t)(count < mLength - mPosition ? count : mLength - mPosition);
    const size_t got = std::fread(buffer, 1, want, mFile);
    mPosition += (int)got;
    if (got < want && std::ferror(mFile))
        return -2;
    return (int)got;
}

int CInStreamHostFile::seek(int offset, int origin)
{
    if (!mFile)
        return -2;
    // Held in 64 bits so that a target outside the int range can still be compared. A target equal
    // to mLength is allowed; one outside the file returns 0 and moves nothing.
    int64_t target;
    if (!computeSeekTarget(offset, origin, mPosition, mLength, target) || target < 0 || target > mLength)
        return 0;
    mPosition = (int)target;
    return sync() ? 1 : 0;
}

int CInStreamHostFile::tell()
{
    return mFile ? mPosition : -2;
}

int CInStreamHostFile::eof()
{
    if (!mFile)
        return -1;
    return mPosition >= mLength ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CHostFileOut

CHostFileOut::~CHostFileOut()
{
    if (mFile)
        std::fclose(mFile);
}

bool CHostFileOut::open(const char* path, HostString& error)
{
    if (mFile)
        std::fclose(mFile);
    mPath = path;
    mError.clear();
    mWritten = 0;
    mFile = std::fopen(path, "wb");
    if (!mFile) {
        mError = "cannot write " + toolQuoted(path) + ": " + std::strerror(errno);
        error = mError;
        return false;
    }
    return true;
}

void CHostFileOut::write(const void* data, size_t size)
{
    if (!mFile || !mError.empty() || size == 0)
        return;
    if (std::fwrite(data, 1, size, mFile) != size) {
        mError = "cannot write " + toolQuoted(mPath.c_str()) + ": write error";
        return;
    }
    mWritten += size;
}

void CHostFileOut::copyFrom(const char* path, uint64_t size)
{
    if (!mFile || !mError.empty())
        return;
    uint64_t length = 0;
    // The reason goes straight into mError, so a source that does not open stops all later writes,
    // even when size is 0.
    std::FILE* in = openHostFile(path, length, mError);
    if (!in)
        return;
    HostBytes piece(kCopyPiece);
    uint64_t left = size;
    while (left > 0 && mError.empty()) {
        // A size of 2621440 is copied as two pieces of 1048576 and one of 524288.
        const size_t want = left < kCopyPiece ? (size_t)left : kCopyPiece;
        const size_t got = std::fread(piece.data(), 1, want, in);
        if (got != want) {
            mError = "cannot read " + toolQuoted(path) + ": " +
                     (std::ferror(in) ? HostString("read error") : HostString("the file got shorter"));
            break;
        }
        write(piece.data(), got);
        left -= got;
    }
    std::fclose(in);
}

bool CHostFileOut::finish(HostString& error)
{
    // fclose hands over what stdio still buffers, so a full disk may show only here. An earlier
    // error is kept, and the pointer is cleared so that the destructor does not close twice.
    if (mFile && std::fclose(mFile) != 0 && mError.empty())
        mError = "cannot write " + toolQuoted(mPath.c_str()) + ": write error";
    mFile = nullptr;
    if (!mError.empty()) {
        error = mError;
        return false;
    }
    return true;
}
