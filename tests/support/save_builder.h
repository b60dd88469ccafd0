// Builders of the save file's binary forms for tests: the 2,560-byte
// big-endian save header with its CRC, a whole save file, and a TGA file
// carrying a console texture block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SSaveHeaderFields {
    std::string title;
    std::string subtitle;
    std::vector<uint8_t> icon;  // at most 2,048 bytes
    uint32_t length = 0;
    uint32_t time = 0;
    std::string description;
};

// The CRC of the save header (CRC-32, polynomial 0x04C11DB7, MSB first,
// start 0, no final inversion), computed bit by bit.
uint32_t saveCrc(const uint8_t* data, size_t length);
std::vector<uint8_t> buildSaveHeader(const SSaveHeaderFields& fields);
// Header and data, zero-padded to a multiple of 32.
std::vector<uint8_t> buildSaveFile(const SSaveHeaderFields& fields, const std::vector<uint8_t>& data);

struct STgaBlock {
    std::string tag;  // 8 characters
    std::vector<uint8_t> data;
};
// An 18-byte TGA header and 20-byte identifier whose last four bytes give the
// position of the first block, `gap` filler bytes, then the blocks (8-byte
// tag, 32-bit big-endian size including the 12-byte block header, data).
std::vector<uint8_t> buildTgaTexture(const std::vector<STgaBlock>& blocks, size_t gap = 0);
