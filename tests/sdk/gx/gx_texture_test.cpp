// Texture decoders: each format's tile layout from hand-written bytes.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct SDecodeCase {
    const char* name;
    u32 format;
    u16 width, height;
    std::vector<u8> image;
    std::vector<u8> tlut;  // big-endian entries
    u32 tlutFormat;
    // Texels checked: (x, y) and the RGBA expected.
    std::vector<std::vector<u32>> texels;
};

std::vector<u8> filled(size_t n, u8 value)
{
    return std::vector<u8>(n, value);
}

// A compressed 4 x 4 block at offset `at`: colours c0 and c1 (RGB565) and
// the 2-bit indices of one row (leftmost texel in the top bits).
void putCmprBlock(std::vector<u8>& img, size_t at, u16 c0, u16 c1, u32 row, u8 indices)
{
    img[at] = (u8)(c0 >> 8);
    img[at + 1] = (u8)c0;
    img[at + 2] = (u8)(c1 >> 8);
    img[at + 3] = (u8)c1;
    img[at + 4 + row] = indices;
}

std::vector<SDecodeCase> cases()
{
    std::vector<SDecodeCase> out;
    {
        // I4: 8 x 8 tile, high nibble first.
        std::vector<u8> img = filled(32, 0);
        img[0] = 0xF1;  // (0,0) 15, (1,0) 1
        img[4] = 0x80;  // (0,1) 8
        out.push_back({"I4", GX_TF_I4, 8, 8, img, {}, 0,
                       {{0, 0, 0xFFFFFFFF}, {1, 0, 0x11111111}, {0, 1, 0x88888888}}});
    }
    {
        // I8: two 8 x 4 tiles side by side; texel (8, 0) starts the second.
        std::vector<u8> img = filled(64, 0);
        img[0] = 0x40;
        img[8 + 3] = 0x7F;  // (3, 1)
        img[32] = 0xC0;     // (8, 0)
        out.push_back({"I8", GX_TF_I8, 16, 4, img, {}, 0,
                       {{0, 0, 0x40404040}, {3, 1, 0x7F7F7F7F}, {8, 0, 0xC0C0C0C0}}});
    }
    {
        // IA4: alpha high nibble, intensity low.
        std::vector<u8> img = filled(32, 0);
        img[1] = 0x3C;
        out.push_back({"IA4", GX_TF_IA4, 8, 4, img, {}, 0, {{1, 0, 0xCCCCCC33}}});
    }
    {
        // IA8: alpha byte first, 4 x 4 tile.
        std::vector<u8> img = filled(32, 0);
        img[2 * 5] = 0x80;      // (1, 1) alpha
        img[2 * 5 + 1] = 0x20;  // intensity
        out.push_back({"IA8", GX_TF_IA8, 4, 4, img, {}, 0, {{1, 1, 0x20202080}}});
    }
    {
        std::vector<u8> img = filled(32, 0);
        img[0] = 0xF8;  // red 31
        img[2] = 0x07;
        img[3] = 0xE0;  // green 63
        out.push_back({"RGB565", GX_TF_RGB565, 4, 4, img, {}, 0, {{0, 0, 0xFF0000FF}, {1, 0, 0x00FF00FF}}});
    }
    {
        std::vector<u8> img = filled(32, 0);
        img[0] = 0xFC;  // opaque 5-5-5: red 31
        img[1] = 0x00;
        img[2] = 0x3F;  // 3-bit alpha 3, red 15, green 0, blue 0
        img[3] = 0x00;
        out.push_back({"RGB5A3", GX_TF_RGB5A3, 4, 4, img, {}, 0, {{0, 0, 0xFF0000FF}, {1, 0, 0xFF00006D}}});
    }
    {
        // RGBA8: alpha-red pairs, then green-blue pairs.
        std::vector<u8> img = filled(64, 0);
        img[2 * 2] = 0x11;       // (2, 0) alpha
        img[2 * 2 + 1] = 0x22;   // red
        img[32 + 2 * 2] = 0x33;  // green
        img[32 + 2 * 2 + 1] = 0x44;
        out.push_back({"RGBA8", GX_TF_RGBA8, 4, 4, img, {}, 0, {{2, 0, 0x22334411}}});
    }
    {
        // CMPR: the second sub-block (top right) of an 8 x 8 tile.
        std::vector<u8> img = filled(32, 0);
        putCmprBlock(img, 8, 0xF800, 0x001F, 0, 0x1B);  // red, blue; row 0: indices 0, 1, 2, 3
        out.push_back({"CMPR", GX_TF_CMPR, 8, 8, img, {}, 0,
                       {{4, 0, 0xFF0000FF}, {5, 0, 0x0000FFFF}, {6, 0, 0xAA0055FF}, {7, 0, 0x5500AAFF}}});
    }
    {
        std::vector<u8> img = filled(32, 0);
        img[0] = 0x21;  // (0,0) index 2, (1,0) index 1
        std::vector<u8> tlut = {0x00, 0x00, 0x80, 0x1F, 0xFC, 0x00};
        out.push_back({"C4", GX_TF_C4, 8, 8, img, tlut, GX_TL_RGB5A3, {{0, 0, 0xFF0000FF}, {1, 0, 0x0000FFFF}}});
    }
    {
        std::vector<u8> img = filled(32, 0);
        img[9] = 1;    // (1, 1)
        img[10] = 7;   // past the TLUT: 0
        std::vector<u8> tlut = {0xF8, 0x00, 0x07, 0xE0};
        out.push_back({"C8", GX_TF_C8, 8, 4, img, tlut, GX_TL_RGB565, {{1, 1, 0x00FF00FF}, {2, 1, 0}}});
    }
    {
        // C14X2: 14-bit indices (top two bits ignored) into an IA8 TLUT.
        std::vector<u8> img = filled(32, 0);
        img[2] = 0xC0;  // (1, 0): index 1 with the top bits set
        img[3] = 0x01;
        std::vector<u8> tlut = {0x00, 0x00, 0x80, 0x40};
        out.push_back({"C14X2", GX_TF_C14X2, 4, 4, img, tlut, GX_TL_IA8, {{0, 0, 0}, {1, 0, 0x40404080}}});
    }
    {
        // CMPR with colour 0 not above colour 1: the mean and transparent
        // black; the bottom right sub-block is the fourth (the zero bottom
        // left one reads opaque black).
        std::vector<u8> img = filled(32, 0);
        putCmprBlock(img, 24, 0x001F, 0xF800, 3, 0x1B);  // blue, red; row 3: indices 0, 1, 2, 3
        out.push_back({"CMPR3", GX_TF_CMPR, 8, 8, img, {}, 0,
                       {{4, 7, 0x0000FFFF}, {5, 7, 0xFF0000FF}, {6, 7, 0x7F007FFF}, {7, 7, 0}, {0, 4, 0x000000FF}}});
    }
    {
        // CMPR of 16 x 8: the second tile starts at texel 8.
        std::vector<u8> img = filled(64, 0);
        putCmprBlock(img, 32, 0xF800, 0x001F, 0, 0x00);  // red everywhere in row 0
        putCmprBlock(img, 32 + 24, 0x07E0, 0x001F, 3, 0x40);  // (12, 7) index 1: blue
        out.push_back({"CMPR 16x8", GX_TF_CMPR, 16, 8, img, {}, 0,
                       {{8, 0, 0xFF0000FF}, {11, 0, 0xFF0000FF}, {7, 0, 0x000000FF}, {12, 7, 0x0000FFFF},
                        {13, 7, 0x00FF00FF}}});
    }
    {
        // I4 of 10 x 10: two tiles across and two down, the texels past the
        // picture in each tile skipped. (9, 9) is texel (1, 1) of tile 3.
        std::vector<u8> img = filled(128, 0);
        img[32 + 0] = 0x0A;      // (9, 0)
        img[96 + 4] = 0x05;      // (9, 9)
        img[64 + 4 + 0] = 0xE0;  // (0, 9)
        out.push_back({"I4 10x10", GX_TF_I4, 10, 10, img, {}, 0,
                       {{9, 0, 0xAAAAAAAA}, {9, 9, 0x55555555}, {0, 9, 0xEEEEEEEE}, {8, 8, 0}}});
    }
    return out;
}

TEST(GXTextureDecode, EachFormatReadsItsTileLayout)
{
    for (const SDecodeCase& c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<u8[]> image(new u8[c.image.size()]);
        std::memcpy(image.get(), c.image.data(), c.image.size());
        std::vector<u32> out(c.width * c.height, 0xDEADBEEF);
        ASSERT_TRUE(GXDecodeTexture(image.get(), (u32)c.image.size(), c.width, c.height, c.format,
                                    c.tlut.empty() ? nullptr : c.tlut.data(), c.tlutFormat, (u32)c.tlut.size() / 2,
                                    out.data()));
        for (const std::vector<u32>& t : c.texels)
            EXPECT_EQ(t[2], out[t[1] * c.width + t[0]]) << "texel " << t[0] << "," << t[1];
        for (u32 v : out)
            EXPECT_NE(0xDEADBEEFu, v);
        EXPECT_EQ(c.image.size(), GXGetTexBufferSize(c.width, c.height, c.format, GX_FALSE, 0));
    }
}

TEST(GXTextureDecode, ShortImagesAndUnknownFormatsAreRefused)
{
    std::vector<u8> image(31, 0);
    std::vector<u32> out(64, 7);
    EXPECT_FALSE(GXDecodeTexture(image.data(), 31, 8, 8, GX_TF_I4, nullptr, 0, 0, out.data()));
    EXPECT_FALSE(GXDecodeTexture(image.data(), 31, 4, 4, 7, nullptr, 0, 0, out.data()));
    EXPECT_FALSE(GXDecodeTexture(image.data(), 31, 8, 8, GX_TF_C4, nullptr, 0, 0, out.data()));
    EXPECT_EQ(7u, out[0]);
    // A size that is not a whole number of tiles rounds up; mip levels add up.
    EXPECT_EQ(64u, GXGetTexBufferSize(9, 8, GX_TF_I4, GX_FALSE, 0));
    EXPECT_EQ(64u * 64u * 4u + 32u * 32u * 4u + 16u * 16u * 4u, GXGetTexBufferSize(64, 64, GX_TF_RGBA8, GX_TRUE, 2));
    EXPECT_EQ(0u, GXGetTexBufferSize(4, 4, 7, GX_FALSE, 0));
    // Copy formats have sizes; the decoders do not read them.
    EXPECT_EQ(64u, GXGetTexBufferSize(4, 4, GX_TF_Z24X8, GX_FALSE, 0));
    EXPECT_EQ(32u, GXGetTexBufferSize(8, 4, GX_CTF_R8, GX_FALSE, 0));
    EXPECT_EQ(32u, GXGetTexBufferSize(8, 8, GX_CTF_Z4, GX_FALSE, 0));
    std::vector<u8> z(64, 0);
    EXPECT_FALSE(GXDecodeTexture(z.data(), 64, 4, 4, GX_TF_Z24X8, nullptr, 0, 0, out.data()));
}

// Callers hand the decoder unset memory: every texel of the picture is
// written, at sizes that end inside a tile, and nothing past its last one.
TEST(GXTextureDecode, EveryTexelIsWrittenAndNoneBeyond)
{
    const u32 formats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3,
                           GX_TF_RGBA8, GX_TF_C4,    GX_TF_C8,  GX_TF_C14X2, GX_TF_CMPR};
    const u16 sizes[][2] = {{1, 1}, {3, 5}, {13, 7}, {8, 8}, {17, 9}};
    std::vector<u8> tlut(2 * 16384);
    for (size_t i = 0; i < tlut.size(); ++i)
        tlut[i] = (u8)(i * 37 + 11);
    const u32 kCanary = 0xDEADBEEF, kGuard = 16;
    for (u32 format : formats)
        for (const u16* size : sizes) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << size[0] << "x" << size[1]);
            u32 bytes = GXGetTexBufferSize(size[0], size[1], format, GX_FALSE, 0);
            std::vector<u8> image(bytes);
            for (u32 i = 0; i < bytes; ++i)
                image[i] = (u8)(i * 73 + 5);
            u32 texels = (u32)size[0] * size[1];
            std::vector<u32> out(texels + kGuard, kCanary);
            ASSERT_TRUE(GXDecodeTexture(image.data(), bytes, size[0], size[1], format, tlut.data(), GX_TL_RGB5A3,
                                        16384, out.data()));
            // The image bytes never decode to the canary in these formats, so
            // any left over marks a texel skipped.
            u32 skipped = 0;
            for (u32 i = 0; i < texels; ++i)
                skipped += out[i] == kCanary;
            EXPECT_EQ(0u, skipped);
            for (u32 i = texels; i < texels + kGuard; ++i)
                EXPECT_EQ(kCanary, out[i]) << "word " << i - texels << " past the picture";
        }
}

}  // namespace
