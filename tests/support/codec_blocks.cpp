/*
 * Wraps data that is already encoded in the header and trailer fields of its block format; nothing
 * is compressed here. The size arguments can override the real lengths, which lets a caller build
 * blocks whose header disagrees with their data.
 */
#include "tests/support/codec_blocks.h"

namespace {

// Shifts give the same bytes on any host, whatever its own byte order.
void appendLE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

void appendBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

} // namespace

std::vector<uint8_t> buildDbcBlock(uint32_t type, const std::vector<uint8_t>& payload, int64_t decodedSize,
                                   int64_t payloadSize)
{
    std::vector<uint8_t> out;
    appendLE32(out, type);
    // Only a negative size means the real length, so 0 can be written as such. The 64-bit
    // parameter leaves room for every 32-bit value beside that marker.
    appendLE32(out, static_cast<uint32_t>(payloadSize < 0 ? static_cast<int64_t>(payload.size()) : payloadSize));
    appendLE32(out, static_cast<uint32_t>(decodedSize < 0 ? static_cast<int64_t>(payload.size()) : decodedSize));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> buildBwtBlock(const std::string& lastColumn, uint32_t beginRow, uint32_t endRow,
                                   int64_t rowCount)
{
    std::vector<uint8_t> out;
    appendBE32(out, static_cast<uint32_t>(rowCount < 0 ? static_cast<int64_t>(lastColumn.size()) : rowCount));
    out.insert(out.end(), lastColumn.begin(), lastColumn.end());
    appendBE32(out, beginRow);
    appendBE32(out, endRow);
    return out;
}
