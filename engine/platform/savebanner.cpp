// The save banner: titles, images and the banner file's byte layout.
#include "engine/platform/savebanner.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/saveutf.h"

#include <climits>
#include <cstring>

// Builds the save banner in two stages, first as a NANDBanner record in memory and then as the
// bytes of the banner file. loadWiiSaveImages fills two global pixel buffers, fillBanner copies
// them into the record beside the title from buildBannerTitle, and encodeBannerFile writes the
// record out in big-endian order. Images should be loaded before fillBanner, which otherwise uses
// plain 0xFF pixels. The buffers belong to this code until unloadWiiSaveImages frees them.
static_assert(sizeof(NANDBanner) == NAND_BANNER_SIZE(NAND_BANNER_ICON_MAX_FRAME),
              "the working record has the console's full banner size");

// Null means not loaded, or that allocation failed; fillBanner handles both cases alike.
char* gWiiSaveBannerTexture = nullptr;
char* gWiiSaveIconTexture = nullptr;

#define VADIV_BANNER_TITLE "Tamblor Vadiv\x99"
// Indexed by the language value, so the order of the entries must follow ELanguage.
const char kBannerTitles[kBannerTitleCount][kBannerTitleLength] = {
    VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE,
    VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE,
    VADIV_BANNER_TITLE, VADIV_BANNER_TITLE, VADIV_BANNER_TITLE,
};
#undef VADIV_BANNER_TITLE

const uint16_t kBannerSubtitle[] = {'X', 'o', ' ', 'P', 'l', 'a', 'y', 0};

namespace {

// Offsets in the banner file.
const int kBannerSignature = 0;
const int kBannerFlags = 4;
const int kBannerIconSpeed = 8;
const int kBannerReserved = 10;
// The 128 bytes from here to the image hold two texts of 32 two-byte units, the title and then the
// subtitle.
const int kBannerTitleText = 32;
const int kBannerImage = 160;
const int kBannerIcon = kBannerImage + kBannerTextureSize;

const int kTgaHeaderSize = 38;     // TGA header and image identifier
const int kTgaBlockPosition = 34;  // big-endian position of the first block
const int kTgaBlockHeaderSize = 12;
const uint16_t kTrademarkSign = 0x2122;

const char* bannerImageName(ELanguage language)
{
    switch (language) {
    case eLanguage_French: return "banner_fr.tga";
    case eLanguage_Italian: return "banner_it.tga";
    case eLanguage_Spanish: return "banner_es.tga";
    default: return "banner.tga";
    }
}

// One image: the TGA, else the raw pixels, else 0xFF; null when it cannot
// be allocated.
char* loadImage(const char* tgaName, const char* rawName, int size)
{
    char* image = static_cast<char*>(ourMalloc2(size));
    if (!image)
        return nullptr;
    // A TGA that yields fewer than size bytes counts as failed, and the raw file is tried next.
    // Filling with 0xFF makes every texel 0xFFFF, which is opaque white.
    if (getTgaTexData(tgaName, image, unsigned(size)) != size && getARGBTexData(rawName, image, unsigned(size)) != 0)
        std::memset(image, 0xFF, size);
    return image;
}

}  // namespace

// Returns the number of bytes read, which may be less than size, or -1 on failure; callers must
// compare it with what they asked for.
int getTgaTexData(const char* name, char* dst, unsigned size)
{
    if (size > unsigned(INT_MAX))
        return -1;
    CInStreamFile file;
    if (!file.open(name, eFileMode_Binary))
        return -1;
    uint8_t header[kTgaHeaderSize];
    if (file.read(header, kTgaHeaderSize) != kTgaHeaderSize)
        return -1;
    // Held in 64 bits so that adding a 32-bit block size cannot wrap; a position beyond INT_MAX
    // then ends the walk with -1.
    int64_t position = readBE32(header + kTgaBlockPosition);
    // Every step moves forward by a whole block, so the walk ends at the
    // file's end.
    for (;;) {
        uint8_t block[kTgaBlockHeaderSize];
        if (position > INT_MAX || file.seek(int(position), 0) != 1 ||
            file.read(block, kTgaBlockHeaderSize) != kTgaBlockHeaderSize)
            return -1;
        if (std::memcmp(block, "nw4r_txd", 8) == 0) {
            int got = file.read(dst, int(size));
            return got < 0 ? -1 : got;
        }
        // The size counts the 12-byte header too: a block at 500 with size 72 is followed by one
        // at 572. Anything below 12 is refused, since a size of 0 would repeat the same block
        // forever.
        const uint32_t blockSize = readBE32(block + 8);
        if (blockSize < uint32_t(kTgaBlockHeaderSize))
            return -1;
        position += blockSize;
    }
}

int getARGBTexData(const char* name, char* dst, unsigned size)
{
    int width, height;
    // The output size alone picks the dimensions, as the raw file is read without any header.
    if (size == unsigned(kBannerTextureSize)) {
        width = 192;
        height = 64;
    } else if (size == unsigned(kBannerIconSize)) {
        width = 48;
        height = 48;
    } else {
        return -1;
    }
    const int bytes = width * height * 4;
    uint8_t* pixels = static_cast<uint8_t*>(ourMalloc2(bytes));
    if (!pixels)
        return -1;
    CInStreamFile file;
    if (!file.open(name, eFileMode_Binary)) {
        ourFree2(pixels);
        return -1;
    }
    // The raw file has four bytes per pixel, twice the encoded size: 49152 bytes for the banner's
    // 24576. Pixels a short file does not supply stay zero and encode as 0x0000.
    std::memset(pixels, 0, bytes);
    file.read(pixels, bytes);
    encodeBannerTexels(pixels, width, height, reinterpret_cast<uint8_t*>(dst));
    ourFree2(pixels);
    return 0;
}

// Writes the texels in 4 x 4 tiles, row by row within each tile, as the console's texture hardware
// reads them. In a 192-wide image, pixel (5, 2) is in tile 1 at index 16 + 2 * 4 + 1 = 25, so at
// byte 50. Columns and rows beyond a multiple of 4 are dropped; out needs two bytes per texel.
void encodeBannerTexels(const uint8_t* rgba, int width, int height, uint8_t* out)
{
    int at = 0;
    for (int ty = 0; ty + 4 <= height; ty += 4)
        for (int tx = 0; tx + 4 <= width; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x) {
                    const uint8_t* p = rgba + (y * width + x) * 4;
                    // Any nonzero alpha sets the top bit, and each colour keeps its upper five
                    // bits: opaque red (255, 0, 0, 255) becomes 0xFC00.
                    uint16_t value = uint16_t((p[3] ? 0x8000 : 0) | ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) |
                                              (p[2] >> 3));
                    writeBE16(out + at, value);
                    at += 2;
                }
}

void loadWiiSaveImages()
{
    // The picture stays as loaded even if the language changes afterwards; call
    // unloadWiiSaveImages first to get the other one.
    if (gWiiSaveBannerTexture) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "loadWiiSaveImages() Banner Textures already loaded.");
        return;
    }
    gWiiSaveBannerTexture = loadImage(bannerImageName(getCurrentLanguage()), "banner.raw", kBannerTextureSize);
    // Tested separately because the icon may already be loaded when an earlier banner allocation
    // failed; loading it again would leak the first buffer.
    if (!gWiiSaveIconTexture)
        gWiiSaveIconTexture = loadImage("icon.tga", "icon.raw", kBannerIconSize);
}

void unloadWiiSaveImages()
{
    ourFree2(gWiiSaveBannerTexture);
    ourFree2(gWiiSaveIconTexture);
    gWiiSaveBannerTexture = nullptr;
    gWiiSaveIconTexture = nullptr;
}

// max counts the terminator, so at most max - 1 units are written before the closing zero, and the
// return value leaves it out.
int buildBannerTitle(uint16_t* out, int max)
{
    if (max <= 0)
        return 0;
    int language = int(getCurrentLanguage());
    if (language < 0 || language >= kBannerTitleCount)
        language = eLanguage_English;
    char latin[kBannerTitleLength + 1];
    // A title that fills its whole array has no terminator of its own, so the copy has one extra
    // byte for it.
    std::memcpy(latin, kBannerTitles[language], kBannerTitleLength);
    latin[kBannerTitleLength] = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(convertAsciiStringToUTF8String(latin));
    int n = 0;
    while (*p && n < max - 1) {
        const unsigned char* before = p;
        uint16_t unit = ConvertUTF8toUTF16(p);
        if (p == before)
            ++p;  // an illegal byte is shown as 'A' and passed over
        // Byte 0x99 is the trademark sign in Windows-1252, but U+0099 is a control code, so it is
        // replaced by U+2122.
        out[n++] = unit == 0x99 ? kTrademarkSign : unit;
    }
    out[n] = 0;
    return n;
}

void fillBanner(NANDBanner* banner)
{
    uint16_t title[kBannerTitleLength + 1];
    buildBannerTitle(title, kBannerTitleLength + 1);
    // Must come first: it initialises the record, and the images, flag and icon speed below are
    // written over its result.
    NANDInitBanner(banner, 0, title, kBannerSubtitle);
    if (!gWiiSaveBannerTexture)
        REDTEXT(DEBUG_CHANNEL_GENERAL,
                "CNAND::createBanner()  loadWiiSaveImages() must be called before calling CNAND::createBanner().");
    if (gWiiSaveBannerTexture)
        std::memcpy(banner->bannerTexture, gWiiSaveBannerTexture, kBannerTextureSize);
    else
        std::memset(banner->bannerTexture, 0xFF, kBannerTextureSize);
    if (gWiiSaveIconTexture)
        std::memcpy(banner->iconTexture[0], gWiiSaveIconTexture, kBannerIconSize);
    else
        std::memset(banner->iconTexture[0], 0xFF, kBannerIconSize);
    banner->flag |= kBannerFlag;
    banner->iconSpeed = uint16_t(banner->iconSpeed & ~kBannerIconSpeedMask);
}

// Writes each number separately, so the file does not depend on the host's byte order or structure
// padding. The images are already stored as file bytes and are copied unchanged. Only the first
// icon frame is written, so out must hold kBannerIcon + kBannerIconSize bytes.
void encodeBannerFile(const NANDBanner& banner, uint8_t* out)
{
    writeBE32(out + kBannerSignature, banner.signature);
    writeBE32(out + kBannerFlags, banner.flag);
    writeBE16(out + kBannerIconSpeed, banner.iconSpeed);
    std::memcpy(out + kBannerReserved, banner.reserved, sizeof banner.reserved);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < NAND_BANNER_TITLE_MAX; ++i)
            writeBE16(out + kBannerTitleText + (t * NAND_BANNER_TITLE_MAX + i) * 2, banner.comment[t][i]);
    std::memcpy(out + kBannerImage, banner.bannerTexture, kBannerTextureSize);
    std::memcpy(out + kBannerIcon, banner.iconTexture[0], kBannerIconSize);
}
