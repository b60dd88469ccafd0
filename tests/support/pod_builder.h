// Builds ".POD" archives (versions 3, 4 and 5) in memory or straight into a
// host file, for tests and for the podtool program.
//
// Layout written: the header (288 bytes, 368 for version 5), the entries'
// bytes in the order they were added, the directory (20-byte records for
// version 3, 28 for 4 and 5), the name table (each name and a zero, in the
// order added) and the trailing 264-byte records (zero-filled). Numbers are
// little-endian. The builder keeps its own copy of the layout so that it
// cannot share a misreading with the engine's reader; it is checked against
// hand-written bytes.
#pragma once

#include "tests/support/byte_view.h"

#include <cstdint>

class CInStream;

struct SPodBuildEntry {
    HostString name;             // logical name as stored (backslash separators)
    HostBytes stored;            // the bytes as stored
    uint32_t uncompressedSize = 0;
    uint32_t compressionType = 0;
    // An entry of a host file (addFileEntry): the file's first sourceSize
    // bytes are stored, read when the archive is written.
    HostString sourcePath;
    uint64_t sourceSize = 0;

    uint64_t storedSize() const { return sourcePath.empty() ? stored.size() : sourceSize; }
};

struct SPodBuildHeader {
    int version = 4;             // 3, 4 or 5
    HostString comment;          // at most 79 characters are kept
    uint32_t priority = 0;
    uint32_t kept92 = 0;
    uint32_t kept96 = 0;
    HostString text1;
    HostString text2;
    HostString nextArchive;      // version 5 only
    uint32_t trailingCount = 0;
};

class CPodBuilder {
public:
    SPodBuildHeader header;

    // Adds bytes stored plainly (taken over without a copy when moved in).
    void addEntry(SBytesIn name, SBytesIn bytes);
    void addEntry(SBytesIn name, HostBytes&& bytes);
    // Compresses the bytes with the engine's codec of the given compression
    // type (1 to 10); false when the codec fails or the type is out of range.
    bool addCompressedEntry(SBytesIn name, SBytesIn bytes, int type);
    // Adds an entry exactly as given.
    void addRawEntry(const SPodBuildEntry& entry) { mEntries.push_back(entry); }

    // Adds the first size bytes of a host file, stored plainly; writeTo
    // copies them from the file a piece at a time (build does not take
    // such entries).
    void addFileEntry(SBytesIn name, const char* path, uint64_t size);

    const HostVector<SPodBuildEntry>& entries() const { return mEntries; }
    // The archive in memory.
    HostBytes build() const;
    // The archive written to a host file, the same bytes as build gives;
    // false with a reason in error.
    bool writeTo(const char* path, HostString& error) const;
    // The archive's size in bytes.
    uint64_t size() const;

    // Byte offsets in a built archive, for tests that damage it on purpose.
    static constexpr int kHeaderSize = 288;
    static constexpr int kHeaderSizeV5 = 368;
    static constexpr int kEntryCountAt = 88;
    static constexpr int kPriorityAt = 100;
    static constexpr int kDirectoryAt = 264;
    static constexpr int kNameTableSizeAt = 272;
    static constexpr int kTrailingCountAt = 276;
    static constexpr int kNextArchiveAt = 288;
    static int directoryRecordSize(int version) { return version == 3 ? 20 : 28; }

private:
    int headSize() const { return header.version == 5 ? kHeaderSizeV5 : kHeaderSize; }
    // The header (with the directory's place, the name table's size and the
    // trailing count), and what follows the entries' bytes: the directory,
    // the name table and the trailing records.
    HostBytes headBytes() const;
    HostBytes tailBytes() const;

    HostVector<SPodBuildEntry> mEntries;
};

// Encodes bytes with the engine's compressor of a compression type into
// host memory, in pieces (any size up to 2 GB); false when the type is out
// of range, the input too large or the codec fails.
bool compressWithEngineCodec(int type, SBytesIn plain, HostBytes& packed);
// Takes each piece of a codec's output.
typedef void (*CodecPieceSink)(void* user, const uint8_t* data, size_t size);
// The same from a stream, handing the output to sink a piece at a time.
bool compressWithEngineCodec(int type, CInStream& plain, CodecPieceSink sink, void* user);
// The same into any byte container, for tests.
template <class Bytes>
bool compressWithEngineCodec(int type, SBytesIn plain, Bytes& packed)
{
    HostBytes out;
    if (!compressWithEngineCodec(type, plain, out))
        return false;
    packed.assign(out.begin(), out.end());
    return true;
}
