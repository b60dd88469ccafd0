// Builders of the save file's binary forms for tests and tools: the
// 2,560-byte big-endian save header with its CRC, a whole save file, a TGA
// file carrying a console texture block, and the game's save image.
#pragma once

#include "sdk/os/hostmem.h"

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

// ---- The game's save image (644 bytes) as a text listing ----
//
// A listing has one field a line, "NAME VALUE" or "NAME[INDEX] VALUE", with
// the names of the image's layout (m_nVersion, progress.m_anBestStars,
// options.m_bCoachingEnabled, ...); fields not given keep the values of a
// reset slot. The CRC is computed over the options block unless the listing
// gives m_nCrc itself. "damage KIND" spoils the finished image: crc (the
// stored CRC inverted), version (version 8), options (an options byte
// changed after the CRC), progress (song 0 with 4 best stars).
// The image is made by the game's own encoder.

bool parseSaveListing(const HostVector<HostString>& lines, HostBytes& image, HostString& error);
// Every field of an image as a listing that parseSaveListing turns back into
// the same bytes (padding and the options pointer aside), after comment
// lines saying whether the version, the CRC and the progress hold. An image
// of another size gives an error instead.
bool saveListing(const uint8_t* image, size_t size, HostString& listing, HostString& error);
// The damage kinds "damage" accepts; false for another.
bool damageSaveImage(HostBytes& image, const HostString& kind);
