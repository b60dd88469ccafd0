// Builds packages (files of tagged 32-byte-aligned chunks) in memory, for
// tests and for the pkgtool program, and reads their chunk list back.
//
// Layout written, little-endian: per chunk a 96-byte header (u32 magic
// 0x596F6461, u32 tag with the tag's first character in the most
// significant byte, u32 data size, 84-byte zero-terminated name), the data,
// and zero padding to the next multiple of 32; then the end chunk "NoMo"
// (size 0, empty name). The builder keeps its own copy of the layout so that
// it cannot share a misreading with the engine's loader; it is checked
// against hand-written bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPkgBuildChunk {
    std::string tag;            // exactly four characters
    std::string name;           // at most 83 characters are kept
    std::vector<uint8_t> data;
};

// One chunk as read back by readPackageChunks.
struct SPkgListedChunk {
    uint32_t offset = 0;        // of the chunk's header in the file
    std::string tag;
    std::string name;
    uint32_t size = 0;
};

class CPkgBuilder {
public:
    static constexpr uint32_t kMagic = 0x596F6461;
    static constexpr int kHeaderSize = 96;
    static constexpr int kNameSize = 84;
    static constexpr int kAlignment = 32;

    // False (nothing added) when the tag is not four characters or the name
    // is longer than 83.
    bool addChunk(const std::string& tag, const std::string& name, const std::vector<uint8_t>& data);
    bool addChunk(const std::string& tag, const std::string& name, const std::string& data);
    const std::vector<SPkgBuildChunk>& chunks() const { return mChunks; }

    // The package; withEnd false leaves out the end chunk.
    std::vector<uint8_t> build(bool withEnd = true) const;

    // One chunk header with a raw magic, tag number and size.
    static std::vector<uint8_t> header(uint32_t magic, uint32_t tag, uint32_t size, const std::string& name);
    // The number of a four-character tag.
    static uint32_t tagNumber(const std::string& tag);

private:
    std::vector<SPkgBuildChunk> mChunks;
};

// Walks a package's chunks up to and including the end chunk. False with a
// reason in error when a header is cut short, a magic is wrong or the file
// ends without the end chunk; chunks read so far stay in out.
bool readPackageChunks(const std::vector<uint8_t>& bytes, std::vector<SPkgListedChunk>& out, std::string& error);
