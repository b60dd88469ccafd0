// The save banner "banner.bin" and the images it shows.
//
// The banner file is the console's banner record with one icon frame,
// kBannerFileSize bytes, big-endian: header (signature, flags, icon speed),
// title and subtitle of NAND_BANNER_TITLE_MAX UTF-16 units each, the
// 192 x 64 banner image and the 48 x 48 icon, both in the console's 16-bit
// RGB5A3 texture format in 4 x 4 texel tiles. The images are loaded from the
// disc by loadWiiSaveImages into MEM2 buffers that live until
// unloadWiiSaveImages; a missing image reads as 0xFF bytes.
#pragma once

#include <cstdint>

#include "sdk/nand/nand.h"

const char* const kBannerFileName = "banner.bin";
const int kBannerFileSize = NAND_BANNER_SIZE(1);  // 29,344
const int kBannerTextureSize = NAND_BANNER_TEXTURE_SIZE;
const int kBannerIconSize = NAND_BANNER_ICON_SIZE;
const int kBannerTitleCount = 13;     // one per language
const int kBannerTitleLength = 64;    // bytes of a Latin-1 title
// Flag the banner carries, and the icon speed bits cleared for one still icon.
const uint32_t kBannerFlag = 0x10;
const uint16_t kBannerIconSpeedMask = 0x3;

extern char* gWiiSaveBannerTexture;
extern char* gWiiSaveIconTexture;
// Per-language product titles (Latin-1; 0x99 is the trade-mark sign) and the
// subtitle line.
extern const char kBannerTitles[kBannerTitleCount][kBannerTitleLength];
extern const uint16_t kBannerSubtitle[];

void loadWiiSaveImages();
void unloadWiiSaveImages();
// Reads the texture block ("nw4r_txd") of a TGA file carrying a console
// texture; the byte count read, or -1.
int getTgaTexData(const char* name, char* dst, unsigned size);
// Reads raw RGBA pixels (192 x 64 for the banner size, 48 x 48 for the icon
// size) into tiled RGB5A3; 0, or -1.
int getARGBTexData(const char* name, char* dst, unsigned size);

// RGBA pixels (width x height, both multiples of 4) as the banner's 16-bit
// texels in 4 x 4 tiles: alpha 0 gives the bit clear, any other alpha set,
// and five bits of each colour (width * height * 2 bytes).
void encodeBannerTexels(const uint8_t* rgba, int width, int height, uint8_t* out);

// The current language's title as UTF-16 with a terminator, at most max
// units in all; the number of units before the terminator.
int buildBannerTitle(uint16_t* out, int max);
// Fills the working record: titles, images, flag and icon speed.
void fillBanner(NANDBanner* banner);
// Writes the first kBannerFileSize bytes of the record, field by field.
void encodeBannerFile(const NANDBanner& banner, uint8_t* out);
