// Builders for the codec block formats, for tests and tools: best-of-eight
// blocks (little-endian header) and Burrows-Wheeler blocks (big-endian
// counts). They write every field byte by byte from the format's layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Type, payload size and decoded size (32-bit little-endian), then payload.
// payloadSize and decodedSize default to the payload's length.
std::vector<uint8_t> buildDbcBlock(uint32_t type, const std::vector<uint8_t>& payload,
                                   int64_t decodedSize = -1, int64_t payloadSize = -1);

// Row count (32-bit big-endian), the last column, begin and end rows
// (32-bit big-endian). rowCount defaults to the column's length.
std::vector<uint8_t> buildBwtBlock(const std::string& lastColumn, uint32_t beginRow, uint32_t endRow,
                                   int64_t rowCount = -1);
