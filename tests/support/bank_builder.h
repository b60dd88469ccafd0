// Builds sound banks (".bnk", big-endian chunks: a 4-character tag, the body
// size, the body) for tests: a BKHD header and any further chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBankBuilder {
public:
    CBankBuilder(uint32_t bankID, uint32_t version = 56);
    // Appends a chunk with the given tag and body.
    CBankBuilder& chunk(const char tag[4], const std::vector<uint8_t>& body);
    // The bank's bytes; a chunk's size field can be overstated to make a
    // chunk that runs past the end.
    std::vector<uint8_t> build(uint32_t lastChunkSizeExtra = 0) const;

private:
    std::vector<uint8_t> mBytes;
    size_t mLastSizeField = 0;
};
