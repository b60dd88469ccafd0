// The banner file's layout, the banner images read from the disc and the
// text conversions of its title.
#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/platform/savebanner.h"
#include "engine/platform/savefile.h"
#include "engine/platform/saveutf.h"
#include "engine/platform/storagedevice.h"
#include "sdk/nand/control.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/nand_scratch.h"
#include "tests/support/save_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs banner tests on a scratch NAND. The loaded images are globals that createBannerFile copies
// from, so they are dropped before and after each test; otherwise one test's pictures would appear
// in the next one's file.
class SaveBannerTest : public NandScratch {
protected:
    void SetUp() override
    {
        NandScratch::SetUp();
        unloadWiiSaveImages();
        // Cleared so that an error code read later comes from the test's own calls.
        nand.lastError = 0;
    }
    void TearDown() override
    {
        unloadWiiSaveImages();
        NandScratch::TearDown();
    }
};

// The banner file, checked against its layout byte by byte.
TEST_F(SaveBannerTest, BannerFileIsLaidOutAsTheConsoleRecord)
{
    ASSERT_TRUE(createBannerFile(false));
    std::vector<uint8_t> b = readHost(homeFile("banner.bin"));
    // 160 bytes of header and text, the banner picture up to 24736, then a 48 x 48 icon of two
    // bytes a pixel: 24736 + 4608 = 29344.
    ASSERT_EQ(29344u, b.size());
    const uint8_t header[12] = {'W', 'I', 'B', 'N', 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(header, b.data(), sizeof header));
    for (int i = 10; i < 32; ++i)
        EXPECT_EQ(0, b[i]) << i;
    // Title: "Tamblor Vadiv" and the trade-mark sign, UTF-16 big-endian.
    const char* title = "Tamblor Vadiv";
    // The title starts at byte 32 with the high byte first. Its 13 letters end at byte 57, the
    // sign 0x2122 takes 58 and 59, and the terminator 60 and 61.
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(0, b[32 + 2 * i]);
        EXPECT_EQ(uint8_t(title[i]), b[33 + 2 * i]) << i;
    }
    EXPECT_EQ(0x21, b[32 + 26]);
    EXPECT_EQ(0x22, b[33 + 26]);
    EXPECT_EQ(0, b[32 + 28]);
    EXPECT_EQ(0, b[33 + 28]);
    // The second text field starts at 96, 64 bytes after the title. Seven characters and a
    // terminator fill these 16 bytes.
    const uint8_t subtitle[16] = {0, 'X', 0, 'o', 0, ' ', 0, 'P', 0, 'l', 0, 'a', 0, 'y', 0, 0};
    EXPECT_EQ(0, std::memcmp(subtitle, &b[96], sizeof subtitle));
    // No images loaded: both areas are 0xFF.
    for (int i = 160; i < 29344; ++i)
        ASSERT_EQ(0xFF, b[i]) << i;
}

TEST_F(SaveBannerTest, LoadedImagesAreCopiedIntoTheirAreas)
{
    // The test fills the globals itself instead of reading a disc, and leaves the blocks for
    // unloadWiiSaveImages in TearDown.
    gWiiSaveBannerTexture = static_cast<char*>(ourMalloc2(kBannerTextureSize));
    gWiiSaveIconTexture = static_cast<char*>(ourMalloc2(kBannerIconSize));
    ASSERT_NE(nullptr, gWiiSaveBannerTexture);
    ASSERT_NE(nullptr, gWiiSaveIconTexture);
    // The two pictures get different byte patterns, so swapped or shifted areas are noticed.
    for (int i = 0; i < kBannerTextureSize; ++i)
        gWiiSaveBannerTexture[i] = char(i * 3);
    for (int i = 0; i < kBannerIconSize; ++i)
        gWiiSaveIconTexture[i] = char(i * 5 + 1);
    ASSERT_TRUE(createBannerFile(false));
    std::vector<uint8_t> b = readHost(homeFile("banner.bin"));
    ASSERT_EQ(29344u, b.size());
    EXPECT_EQ(0, std::memcmp(gWiiSaveBannerTexture, &b[160], kBannerTextureSize));
    EXPECT_EQ(0, std::memcmp(gWiiSaveIconTexture, &b[24736], kBannerIconSize));
}

TEST_F(SaveBannerTest, ExistingBannerIsKeptUnlessOverwriteIsAsked)
{
    // The old file is 32 bytes longer than a banner. That tail tells an overwrite in place from a
    // new file, which would be exactly 29344 bytes.
    writeHost(homeFile("banner.bin"), std::vector<uint8_t>(29344 + 32, 0x11));
    ASSERT_TRUE(createBannerFile(false));
    EXPECT_EQ(std::vector<uint8_t>(29344 + 32, 0x11), readHost(homeFile("banner.bin")));

    // Rewritten in place, with no space check even when the flash is full.
    NANDControlSetCapacity(0, 0, 1000, 1000);
    ASSERT_TRUE(createBannerFile(true));
    std::vector<uint8_t> b = readHost(homeFile("banner.bin"));
    ASSERT_EQ(29344u + 32, b.size());
    EXPECT_EQ('W', b[0]);
    // The first byte past the banner is still the old filler, so the file was neither truncated
    // nor recreated.
    EXPECT_EQ(0x11, b[29344]);
}

TEST_F(SaveBannerTest, NewBannerNeedsSpace)
{
    NANDControlSetCapacity(1, 32, 1000, 1000);
    // A refused creation must report its reason through the last error code and leave no partial
    // file behind, since an existing banner is later kept as it is.
    EXPECT_FALSE(createBannerFile(false));
    EXPECT_EQ(NAND_RESULT_MAXBLOCKS, nGetLastNANDErrorCode());
    EXPECT_FALSE(hostExists(homeFile("banner.bin")));
}

TEST_F(SaveBannerTest, TitleFollowsTheLanguageTable)
{
    // The language is global and other tests depend on it, so it is put back after the loop.
    const ELanguage before = getCurrentLanguage();
    for (int language = 0; language < kBannerTitleCount; ++language) {
        setCurrentLanguage(ELanguage(language));
        uint16_t title[80];
        // The count covers 13 letters and the sign but not the terminator, which title[14] checks.
        ASSERT_EQ(14, buildBannerTitle(title, 80)) << language;
        EXPECT_EQ(uint16_t('T'), title[0]);
        EXPECT_EQ(0x2122, title[13]);
        EXPECT_EQ(0, title[14]);
    }
    setCurrentLanguage(before);
    uint16_t shortTitle[4];
    // The size is given in 16-bit units and includes the terminator, so four units hold three
    // characters of a title that is cut short.
    EXPECT_EQ(3, buildBannerTitle(shortTitle, 4));
    EXPECT_EQ(0, shortTitle[3]);
}

// One byte sequence with the expected UTF-16 unit and the number of bytes the pointer moves.
struct Utf8Case {
    const char* bytes;
    unsigned short value;
    int advance;  // 0: illegal, pointer unmoved
};

TEST(SaveText, Utf8SequencesDecodeOrGiveA)
{
    const Utf8Case cases[] = {
        {"z", 'z', 1},
        {"\xC2\x99", 0x99, 2},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x84\xA2", 0x2122, 3},
        {"\xF0\x9F\x98\x80", 0xF600, 4},  // cut to 16 bits, no surrogates
        {"\x80", 'A', 0},                 // a lone trail byte
        {"\xC0\xAF", 'A', 0},             // over-long form
        {"\xE0\x80\x80", 'A', 0},
        {"\xED\xA0\x80", 'A', 0},         // a surrogate
        {"\xF5\x80\x80\x80", 'A', 0},
        {"\xC3", 'A', 0},                 // cut short by the terminator
        {"\xE2\x84", 'A', 0},
        {"\xFC\x80\x80\x80\x80\x80", 'A', 0},
    };
    for (const Utf8Case& c : cases) {
        const unsigned char* start = reinterpret_cast<const unsigned char*>(c.bytes);
        const unsigned char* p = start;
        // The pointer is passed by reference and moves only past a legal sequence. An illegal one
        // yields 'A' with the pointer where it was, so the value alone cannot tell it from a real
        // "A"; the advance can.
        EXPECT_EQ(c.value, ConvertUTF8toUTF16(p)) << c.bytes;
        EXPECT_EQ(c.advance, int(p - start)) << c.bytes;
    }
    // F4 8F BF BF is U+10FFFF, the last code point. F4 90 80 80 would be the one after it and is
    // refused, as is a length of 5 even when the first bytes are legal.
    EXPECT_TRUE(IsLegalUTF8(reinterpret_cast<const unsigned char*>("\xF4\x8F\xBF\xBF"), 4));
    EXPECT_FALSE(IsLegalUTF8(reinterpret_cast<const unsigned char*>("\xF4\x90\x80\x80"), 4));
    EXPECT_FALSE(IsLegalUTF8(reinterpret_cast<const unsigned char*>("\xC2\x99"), 5));
}

TEST(SaveText, Latin1BecomesUtf8WithinTheBuffer)
{
    // Codes from 0x80 up become two bytes: 0x99 turns into C2 99 and 0xE9 into C3 A9.
    EXPECT_STREQ("Vadiv\xC2\x99 \xC3\xA9", convertAsciiStringToUTF8String("Vadiv\x99 \xE9"));
    EXPECT_STREQ("", convertAsciiStringToUTF8String(""));
    // 300 two-byte characters cannot fit 400 bytes: the text is cut whole.
    std::string high(300, '\xE9');
    const char* out = convertAsciiStringToUTF8String(high.c_str());
    // One of the 400 bytes is the terminator. The other 399 hold 199 whole pairs, or 398 bytes,
    // and the odd byte stays unused instead of taking half a character.
    EXPECT_EQ(398u, std::strlen(out));
    EXPECT_EQ('\xA9', out[397]);
}

// Runs image tests against a disc made of files the test adds. Images are unloaded before the disc
// is torn down.
class SaveImageTest : public FileTestDisc {
protected:
    void TearDown() override
    {
        unloadWiiSaveImages();
        FileTestDisc::TearDown();
    }
};

// Blocks are walked by their lengths until the texture block turns up, so a leading block of
// another kind has to be stepped over by its exact size.
TEST_F(SaveImageTest, TgaTextureBlockIsFoundPastOtherBlocks)
{
    std::vector<uint8_t> texture(kBannerIconSize);
    for (size_t i = 0; i < texture.size(); ++i)
        texture[i] = uint8_t(i * 11);
    addFile("icon.tga", buildTgaTexture({{"nw4r_xyz", std::vector<uint8_t>(20, 7)}, {"nw4r_txd", texture}}, 6));
    std::vector<uint8_t> bad = buildTgaTexture({{"nw4r_abc", {}}}, 0);
    // The length field follows the eight-character name, so a block header takes 12 bytes. A
    // length of 4 cannot even cover that, and the walk must give up with -1.
    writeBE32(&bad[38 + 8], 4);  // a block shorter than its own header
    addFile("bad.tga", bad);
    addFile("short.tga", std::vector<uint8_t>(20, 0));
    // This file is well formed but has no texture block, which has to fail just like a damaged
    // one.
    addFile("none.tga", buildTgaTexture({{"nw4r_abc", std::vector<uint8_t>(4, 1)}}, 0));
    mountDisc();

    std::vector<char> out(kBannerIconSize, 0);
    // Success returns the number of bytes copied, unlike getARGBTexData below, which returns 0.
    EXPECT_EQ(kBannerIconSize, getTgaTexData("icon.tga", out.data(), kBannerIconSize));
    EXPECT_EQ(0, std::memcmp(texture.data(), out.data(), kBannerIconSize));
    EXPECT_EQ(-1, getTgaTexData("bad.tga", out.data(), kBannerIconSize));
    EXPECT_EQ(-1, getTgaTexData("short.tga", out.data(), kBannerIconSize));
    EXPECT_EQ(-1, getTgaTexData("none.tga", out.data(), kBannerIconSize));
    EXPECT_EQ(-1, getTgaTexData("missing.tga", out.data(), kBannerIconSize));
}

TEST_F(SaveImageTest, RawPixelsBecomeTiledRgb5a3)
{
    // 48 x 48 pixels: red = x * 5, green = y * 5, blue = 0xF8, alpha set on
    // odd columns.
    std::vector<uint8_t> raw(48 * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // The source is stored row by row with four bytes a pixel; the output is stored in 4 x
            // 4 tiles of two-byte texels.
            uint8_t* p = &raw[(y * 48 + x) * 4];
            p[0] = uint8_t(x * 5);
            p[1] = uint8_t(y * 5);
            p[2] = 0xF8;
            p[3] = (x & 1) ? 0x80 : 0;
        }
    addFile("icon.raw", raw);
    mountDisc();
    std::vector<char> out(kBannerIconSize, 0);
    ASSERT_EQ(0, getARGBTexData("icon.raw", out.data(), kBannerIconSize));
    // Pixel (5, 1) lies in tile 1 at row 1, column 1: texel 16 + 5.
    const uint16_t expected = uint16_t(0x8000 | ((25 >> 3) << 10) | ((5 >> 3) << 5) | 0x1F);
    // Red 25 keeps 3 in its top five bits, green 5 keeps 0 and blue is full, so with the alpha bit
    // the texel is 0x8C1F, stored high byte first at byte 42.
    EXPECT_EQ(expected, readBE16(&out[2 * 21]));
    // Pixel (0, 4) opens the second row of tiles: texel 12 * 16.
    EXPECT_EQ(uint16_t(((20 >> 3) << 5) | 0x1F), readBE16(&out[2 * 192]));
    // A buffer too small for the converted picture is refused instead of being partly filled.
    EXPECT_EQ(-1, getARGBTexData("icon.raw", out.data(), 100));
    EXPECT_EQ(-1, getARGBTexData("missing.raw", out.data(), kBannerIconSize));
}

TEST_F(SaveImageTest, ImagesFallBackToRawThenToWhite)
{
    std::vector<uint8_t> texture(kBannerTextureSize, 0x42);
    // Only the French banner exists as TGA and only the raw form of the icon, so one load
    // exercises both sources.
    addFile("banner_fr.tga", buildTgaTexture({{"nw4r_txd", texture}}));
    addFile("icon.raw", std::vector<uint8_t>(48 * 48 * 4, 0));
    mountDisc();
    const ELanguage before = getCurrentLanguage();
    // The language selects the banner's file name, so it has to be set before the load.
    setCurrentLanguage(eLanguage_French);
    loadWiiSaveImages();
    setCurrentLanguage(before);
    ASSERT_NE(nullptr, gWiiSaveBannerTexture);
    ASSERT_NE(nullptr, gWiiSaveIconTexture);
    EXPECT_EQ(0x42, uint8_t(gWiiSaveBannerTexture[0]));
    EXPECT_EQ(0x42, uint8_t(gWiiSaveBannerTexture[kBannerTextureSize - 1]));
    // Transparent black pixels convert to zero, which tells the raw icon apart from the 0xFF
    // filler used when no file is found.
    EXPECT_EQ(0, gWiiSaveIconTexture[0]);
    // A second load keeps what is there.
    char* banner = gWiiSaveBannerTexture;
    // The language has been put back by now, yet the picture stays: a loaded texture is kept
    // whatever the language, and changing it takes an unload first.
    loadWiiSaveImages();
    EXPECT_EQ(banner, gWiiSaveBannerTexture);

    // In English there is no banner.tga and no banner.raw: all 0xFF.
    unloadWiiSaveImages();
    EXPECT_EQ(nullptr, gWiiSaveBannerTexture);
    setCurrentLanguage(eLanguage_English);
    loadWiiSaveImages();
    setCurrentLanguage(before);
    ASSERT_NE(nullptr, gWiiSaveBannerTexture);
    EXPECT_EQ(char(0xFF), gWiiSaveBannerTexture[100]);
}

}  // namespace
