// Builds ".POD" archives (versions 3, 4 and 5) in memory, for tests and for
// the podtool program.
//
// Layout written: the header (288 bytes, 368 for version 5), the entries'
// bytes in the order they were added, the directory (20-byte records for
// version 3, 28 for 4 and 5), the name table (each name and a zero, in the
// order added) and the trailing 264-byte records (zero-filled). Numbers are
// little-endian. The builder keeps its own copy of the layout so that it
// cannot share a misreading with the engine's reader; it is checked against
// hand-written bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPodBuildEntry {
    std::string name;            // logical name as stored (backslash separators)
    std::vector<uint8_t> stored; // the bytes as stored
    uint32_t uncompressedSize = 0;
    uint32_t compressionType = 0;
};

struct SPodBuildHeader {
    int version = 4;             // 3, 4 or 5
    std::string comment;         // at most 79 characters are kept
    uint32_t priority = 0;
    uint32_t kept92 = 0;
    uint32_t kept96 = 0;
    std::string text1;
    std::string text2;
    std::string nextArchive;     // version 5 only
    uint32_t trailingCount = 0;
};

class CPodBuilder {
public:
    SPodBuildHeader header;

    // Adds bytes stored plainly.
    void addEntry(const std::string& name, const std::vector<uint8_t>& bytes);
    void addEntry(const std::string& name, const std::string& bytes);
    // Compresses the bytes with the engine's codec of the given compression
    // type (1 to 10); false when the codec fails or the type is out of range.
    bool addCompressedEntry(const std::string& name, const std::vector<uint8_t>& bytes, int type);
    // Adds an entry exactly as given.
    void addRawEntry(const SPodBuildEntry& entry) { mEntries.push_back(entry); }

    const std::vector<SPodBuildEntry>& entries() const { return mEntries; }
    std::vector<uint8_t> build() const;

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
    std::vector<SPodBuildEntry> mEntries;
};

// Encodes bytes with the engine's compressor of a compression type; false
// when the type is out of range or the codec fails.
bool compressWithEngineCodec(int type, const std::vector<uint8_t>& plain, std::vector<uint8_t>& packed);

void putLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
