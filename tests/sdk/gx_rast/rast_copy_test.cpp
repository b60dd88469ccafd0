// Frame buffer copies: hand-written bytes of the encodings, every copy
// format read back through the texture decoder, halving and refusals.
#include "sdk/gx/gx_texture.h"
#include "sdk/gx/rast/rast_copy.h"
#include "sdk/gx/rast/rast_texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A frame whose colours and depths are given per pixel.
struct SCopyFrame {
    // Both planes are stored row by row, pixel (x, y) at y * width + x. A colour is packed with
    // red in the top byte and alpha in the lowest; a depth uses the low 24 bits.
    u32 width, height;
    std::vector<u32> colour, depth;

    // Calls colourOf and then depthOf for each pixel in turn. The order matters when both draw
    // from one shared generator, as in the halving comparison below.
    SCopyFrame(u32 w, u32 h, const std::function<u32(u32)>& colourOf, const std::function<u32(u32)>& depthOf)
        : width(w), height(h)
    {
        for (u32 i = 0; i < w * h; ++i) {
            colour.push_back(colourOf(i));
            depth.push_back(depthOf(i));
        }
    }
    // The result only borrows the two vectors, so this object must outlive it and its planes must
    // not be resized meanwhile.
    SRastFrame frame() const
    {
        SRastFrame f;
        f.colour = colour.data();
        f.depth = depth.data();
        f.width = width;
        f.height = height;
        return f;
    }
};

// Encodes the whole frame into a buffer of exactly the size the format needs, filled with 0xAB so
// that bytes left unwritten do not pass for zeros. A side of one would halve to 0 here, so such
// frames need a buffer sized by the test. EXPECT is used because ASSERT cannot return from a
// function with a result.
std::vector<u8> copyOf(const SCopyFrame& f, u32 format, bool halve = false)
{
    u32 w = halve ? f.width / 2 : f.width, h = halve ? f.height / 2 : f.height;
    std::vector<u8> out(GXGetTexBufferSize((u16)w, (u16)h, format, GX_FALSE, 0), 0xAB);
    EXPECT_TRUE(rastEncodeCopy(f.frame(), 0, 0, f.width, f.height, format, halve, out.data(), (u32)out.size()));
    return out;
}

// Channels are not masked, so a value above 255 would spill into its neighbour.
u32 rgba(u32 r, u32 g, u32 b, u32 a)
{
    return r << 24 | g << 16 | b << 8 | a;
}

// The packed formats keep the top bits of a channel. Colour 0F 0B 07 in RGB565 gives 1, 2 and 0,
// which is 0x0840. RGB5A3 chooses its layout by the top three bits of alpha: 0xE0 gives 7 and the
// opaque 5-5-5 form 0x83E0, while 0xDF gives 6 and the form with 4-bit colours, 0x6F0F.
TEST(RastCopy, EncodingsAsHandWrittenBytes)
{
    // Texel (1, 0) of each destination holds the value under test; its first
    // byte sits at 2 (16-bit and 32-bit tiles) or 1 (8-bit) or is the low
    // nibble of byte 0 (4-bit).
    struct SBytesCase {
        const char* name;
        u32 format, colour, depth;
        // Offsets count from the start of the tile. The 32-bit formats split a texel over two
        // halves of 32 bytes, hence the pairs at 2 and 34.
        std::vector<std::pair<u32, u8>> bytes;  // offset, value
    } cases[] = {
        {"RGB565 red", GX_TF_RGB565, 0xFF0000FF, 0, {{2, 0xF8}, {3, 0x00}}},
        {"RGB565 truncates", GX_TF_RGB565, 0x0F0B07FF, 0, {{2, 0x08}, {3, 0x40}}},
        {"RGB5A3 opaque", GX_TF_RGB5A3, 0x00FF00E0, 0, {{2, 0x83}, {3, 0xE0}}},
        {"RGB5A3 translucent", GX_TF_RGB5A3, 0xFF00FFDF, 0, {{2, 0x6F}, {3, 0x0F}}},
        {"RGBA8", GX_TF_RGBA8, 0x11223344, 0, {{2, 0x44}, {3, 0x11}, {34, 0x22}, {35, 0x33}}},
        {"I8 white", GX_TF_I8, 0xFFFFFFFF, 0, {{1, 235}}},
        {"I8 black", GX_TF_I8, 0x000000FF, 0, {{1, 16}}},
        {"IA8", GX_TF_IA8, 0xFFFFFF80, 0, {{2, 0x80}, {3, 235}}},
        {"IA4", GX_TF_IA4, 0xFFFFFF80, 0, {{1, 0x8E}}},
        {"I4", GX_TF_I4, 0xFFFFFFFF, 0, {{0, 0x1E}}},  // black beside white: 16 >> 4, 235 >> 4
        {"R4", GX_CTF_R4, 0xA0000000, 0, {{0, 0x0A}}},
        {"RA8", GX_CTF_RA8, 0x12345678, 0, {{2, 0x78}, {3, 0x12}}},
        {"RG8", GX_CTF_RG8, 0x12345678, 0, {{2, 0x12}, {3, 0x34}}},
        {"GB8", GX_CTF_GB8, 0x12345678, 0, {{2, 0x34}, {3, 0x56}}},
        {"A8", GX_CTF_A8, 0x12345678, 0, {{1, 0x78}}},
        {"B8", GX_CTF_B8, 0x12345678, 0, {{1, 0x56}}},
        {"Z24X8", GX_TF_Z24X8, 0, 0x123456, {{2, 0xFF}, {3, 0x12}, {34, 0x34}, {35, 0x56}}},
        {"Z16", GX_TF_Z16, 0, 0x123456, {{2, 0x12}, {3, 0x34}}},
        {"Z16L", GX_CTF_Z16L, 0, 0x123456, {{2, 0x34}, {3, 0x56}}},
        {"Z8", GX_TF_Z8, 0, 0x123456, {{1, 0x12}}},
        {"Z8M", GX_CTF_Z8M, 0, 0x123456, {{1, 0x34}}},
        {"Z8L", GX_CTF_Z8L, 0, 0x123456, {{1, 0x56}}},
        {"Z4", GX_CTF_Z4, 0, 0x123456, {{0, 0x01}}},
    };
    for (const SBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel 0 stays zero in both planes, so a value written one texel too early is noticed.
        SCopyFrame f(2, 1, [&](u32 i) { return i == 1 ? c.colour : 0u; }, [&](u32 i) { return i == 1 ? c.depth : 0u; });
        std::vector<u8> out = copyOf(f, c.format);
        for (const auto& b : c.bytes)
            EXPECT_EQ(b.second, out[b.first]) << "byte " << b.first;
    }
}

// Colours with every channel 0 or 255, so each copy format stores them
// exactly; depths with distinct bytes.
u32 binaryColour(u32 i)
{
    // The low four bits of i switch the four channels. Every third pixel also has red and blue
    // inverted, so the pattern does not simply repeat after 16: i = 3 gives 0xFFFF0000, which
    // becomes 0x00FFFF00.
    return rgba(i & 1 ? 255 : 0, i & 2 ? 255 : 0, i & 4 ? 255 : 0, i & 8 ? 255 : 0) ^ (i % 3 == 0 ? 0xFF00FF00 : 0);
}

u32 depthOf(u32 i)
{
    // Steps each byte by a different amount, so a format that picks the wrong byte of the depth is
    // found out: pixel 0 is 0x0A0B0C and pixel 1 is 0x0D1013. The mask keeps the value within 24
    // bits.
    return (i * 0x030507 + 0x0A0B0C) & 0xFFFFFF;
}

u32 luma(u32 c)
{
    // Weighted brightness in the range 16 to 235, with 128 added to round before the shift. The
    // weights sum to 220, so white gives (56100 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
    return ((66 * (c >> 24) + 129 * ((c >> 16) & 255) + 25 * ((c >> 8) & 255) + 128) >> 8) + 16;
}

TEST(RastCopy, EveryFormatReadsBackThroughTheDecoder)
{
    // A frame of 10 x 6: partial tiles in both directions for every shape.
    SCopyFrame f(10, 6, binaryColour, depthOf);
    auto r = [](u32 c) { return c >> 24; };
    auto g = [](u32 c) { return (c >> 16) & 255; };
    auto b = [](u32 c) { return (c >> 8) & 255; };
    auto a = [](u32 c) { return c & 255; };
    // The texel an intensity format decodes to: one value in all three colours, with alpha given
    // separately. Formats without alpha of their own repeat the intensity there.
    auto i8 = [](u32 v, u32 al) { return rgba(v, v, v, al); };
    struct SRoundTrip {
        const char* name;
        // The decoder does not read the copy-only formats, so their bytes are read as a texture
        // format of the same tile shape and texel size. RG8 read as IA8 turns its first byte, red,
        // into alpha and its second, green, into intensity.
        u32 copyFormat, readFormat;
        // Works out the decoded texel from the source pixel. A 4-bit value n widens to n * 17, so
        // white's luma of 235 is stored as 14 and comes back as 238.
        std::function<u32(u32 colour, u32 depth)> expected;
    } cases[] = {
        {"RGBA8", GX_TF_RGBA8, GX_TF_RGBA8, [](u32 c, u32) { return c; }},
        {"RGB565", GX_TF_RGB565, GX_TF_RGB565, [](u32 c, u32) { return c | 0xFF; }},
        {"RGB5A3", GX_TF_RGB5A3, GX_TF_RGB5A3, [](u32 c, u32) { return c; }},
        {"I8", GX_TF_I8, GX_TF_I8, [&](u32 c, u32) { return i8(luma(c), luma(c)); }},
        {"I4", GX_TF_I4, GX_TF_I4, [&](u32 c, u32) { return i8((luma(c) >> 4) * 17, (luma(c) >> 4) * 17); }},
        {"IA8", GX_TF_IA8, GX_TF_IA8, [&](u32 c, u32) { return i8(luma(c), a(c)); }},
        {"IA4", GX_TF_IA4, GX_TF_IA4, [&](u32 c, u32) { return i8((luma(c) >> 4) * 17, a(c)); }},
        {"R4", GX_CTF_R4, GX_TF_I4, [&](u32 c, u32) { return i8(r(c), r(c)); }},
        {"RA4", GX_CTF_RA4, GX_TF_IA4, [&](u32 c, u32) { return i8(r(c), a(c)); }},
        {"RA8", GX_CTF_RA8, GX_TF_IA8, [&](u32 c, u32) { return i8(r(c), a(c)); }},
        {"RG8", GX_CTF_RG8, GX_TF_IA8, [&](u32 c, u32) { return i8(g(c), r(c)); }},
        {"GB8", GX_CTF_GB8, GX_TF_IA8, [&](u32 c, u32) { return i8(b(c), g(c)); }},
        {"A8", GX_CTF_A8, GX_TF_I8, [&](u32 c, u32) { return i8(a(c), a(c)); }},
        {"R8", GX_CTF_R8, GX_TF_I8, [&](u32 c, u32) { return i8(r(c), r(c)); }},
        {"G8", GX_CTF_G8, GX_TF_I8, [&](u32 c, u32) { return i8(g(c), g(c)); }},
        {"B8", GX_CTF_B8, GX_TF_I8, [&](u32 c, u32) { return i8(b(c), b(c)); }},
        {"Z24X8", GX_TF_Z24X8, GX_TF_RGBA8, [](u32, u32 z) { return z << 8 | 0xFF; }},
        {"Z16", GX_TF_Z16, GX_TF_IA8, [&](u32, u32 z) { return i8((z >> 8) & 255, z >> 16); }},
        {"Z16L", GX_CTF_Z16L, GX_TF_IA8, [&](u32, u32 z) { return i8(z & 255, (z >> 8) & 255); }},
        {"Z8", GX_TF_Z8, GX_TF_I8, [&](u32, u32 z) { return i8(z >> 16, z >> 16); }},
        {"Z8M", GX_CTF_Z8M, GX_TF_I8, [&](u32, u32 z) { return i8((z >> 8) & 255, (z >> 8) & 255); }},
        {"Z8L", GX_CTF_Z8L, GX_TF_I8, [&](u32, u32 z) { return i8(z & 255, z & 255); }},
        {"Z4", GX_CTF_Z4, GX_TF_I4, [&](u32, u32 z) { return i8((z >> 20) * 17, (z >> 20) * 17); }},
    };
    for (const SRoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading Z of a row's name takes part in the expected answer, so a depth row added
        // here must keep that naming.
        EXPECT_EQ(c.copyFormat >= GX_TF_Z8 && c.name[0] == 'Z', rastCopyReadsDepth(c.copyFormat));
        std::vector<u8> bytes = copyOf(f, c.copyFormat);
        SRastTexture t;
        ASSERT_TRUE(rastDecodeTexture(t, bytes.data(), (u32)bytes.size(), c.readFormat, f.width, f.height, 1, nullptr));
        // Decoded texels lie row by row with no padding, so the frame's own index applies to both
        // sides.
        for (u32 i = 0; i < f.width * f.height; ++i)
            ASSERT_EQ(c.expected(f.colour[i], f.depth[i]), t.levels[0].texels[i]) << "texel " << i;
    }
}

TEST(RastCopy, HalvingAveragesEachTwoByTwoBlock)
{
    // Red channel 1..8 over 4 x 2; the two destination texels average
    // (1, 2, 5, 6) and (3, 4, 7, 8) with rounding half up.
    SCopyFrame f(4, 2, [](u32 i) { return rgba(i + 1, 2 * i, 255, 255 - i); }, [](u32 i) { return i * 0x100001; });
    std::vector<u8> out = copyOf(f, GX_TF_RGBA8, true);
    SRastTexture t;
    ASSERT_TRUE(rastDecodeTexture(t, out.data(), (u32)out.size(), GX_TF_RGBA8, 2, 1, 1, nullptr));
    // The destination texel covers source pixels 0, 1, 4 and 5. Their alphas 255, 254, 251 and 250
    // sum to 1010, and (1010 + 2) / 4 is 253.
    EXPECT_EQ(rgba(4, 5, 255, 253), t.levels[0].texels[0]);  // (14 + 2) / 4, (0 + 2 + 8 + 10 + 2) / 4
    EXPECT_EQ(rgba(6, 9, 255, 251), t.levels[0].texels[1]);  // (22 + 2) / 4, (4 + 6 + 12 + 14 + 2) / 4
    // Depth halves as 24-bit values: (0 + 0x100001 + 0x400004 + 0x500005 + 2) / 4.
    std::vector<u8> z = copyOf(f, GX_TF_Z24X8, true);
    // The sum 0xA0000C divided by 4 is 0x280003. Its top byte follows the 0xFF filler in the first
    // half of the tile, and the other two bytes start the second half at 32.
    EXPECT_EQ(0xFFu, z[0]);
    EXPECT_EQ(0x28u, z[1]);
    EXPECT_EQ(0x00u, z[32]);
    EXPECT_EQ(0x03u, z[33]);
    // An odd side repeats its last row: a 3 x 1 source gives one texel from
    // (0, 0), (1, 0) twice each.
    SCopyFrame odd(3, 1, [](u32 i) { return rgba(i * 10 + 1, 0, 0, 255); }, depthOf);
    // Sized for 1 x 1 by hand, because a height of one still yields one row.
    std::vector<u8> one(GXGetTexBufferSize(1, 1, GX_TF_RGBA8, GX_FALSE, 0));
    ASSERT_TRUE(rastEncodeCopy(odd.frame(), 0, 0, 3, 1, GX_TF_RGBA8, true, one.data(), (u32)one.size()));
    // Byte 0 is alpha and byte 1 is red. The third pixel, red 21, is the odd column and does not
    // enter the mean.
    EXPECT_EQ(6u, one[1]);  // (1 + 11 + 1 + 11 + 2) / 4
}

TEST(RastCopy, HalvingMatchesAPlainCopyOfTheAveragedRectangle)
{
    // Every copy format, sources with odd sides, sides of one and an offset
    // rectangle: a halving copy is the plain copy of a frame whose texels
    // are the rounded means of the 2x2 blocks (per channel for colour, of
    // the 24-bit values for depth), a last odd row or column left out and a
    // side of one read twice.
    const u32 formats[] = {GX_TF_I4, GX_CTF_R4, GX_CTF_Z4, GX_TF_I8, GX_TF_IA4, GX_CTF_RA4, GX_CTF_A8, GX_CTF_R8,
                           GX_CTF_G8, GX_CTF_B8, GX_TF_Z8, GX_CTF_Z8M, GX_CTF_Z8L, GX_TF_IA8, GX_TF_RGB565,
                           GX_TF_RGB5A3, GX_CTF_RA8, GX_CTF_RG8, GX_CTF_GB8, GX_TF_Z16, GX_CTF_Z16L, GX_TF_RGBA8,
                           GX_TF_Z24X8};
    struct SRect {
        u32 left, top, width, height;
    } rects[] = {{0, 0, 20, 12}, {1, 2, 17, 9}, {3, 0, 1, 7}, {0, 5, 9, 1}, {2, 1, 1, 1}, {0, 0, 22, 14}};
    // A fixed seed makes the pixels the same on every run, so a failure can be repeated; the
    // unsigned arithmetic wraps by definition.
    u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    SCopyFrame f(22, 14, [&](u32) { return next(); }, [&](u32) { return next() >> 8; });
    for (const SRect& r : rects) {
        // Halves round down but not below one: 17 x 9 gives 8 x 4, and 1 x 7 gives 1 x 3.
        const u32 dw = r.width / 2 ? r.width / 2 : 1, dh = r.height / 2 ? r.height / 2 : 1;
        // Reads a pixel by its place in the rectangle, stepping rows by the width of the frame.
        // The clamp only acts when a side is one; for a width of 17 the highest column asked for
        // is 15.
        auto at = [&](const std::vector<u32>& plane, u32 x, u32 y) {
            x = x < r.width ? x : r.width - 1;
            y = y < r.height ? y : r.height - 1;
            return plane[(r.top + y) * f.width + r.left + x];
        };
        std::vector<u32> colour, depth;
        for (u32 y = 0; y < dh; ++y)
            for (u32 x = 0; x < dw; ++x) {
                u32 c = 0, z = 0;
                for (u32 shift = 0; shift < 32; shift += 8) {
                    // Starting at 2 makes the division by four round half up. Each channel is
                    // summed apart from the others so that no carry crosses between them.
                    u32 sum = 2;
                    for (u32 k = 0; k < 4; ++k)
                        sum += (at(f.colour, 2 * x + (k & 1), 2 * y + k / 2) >> shift) & 255;
                    c |= (sum / 4) << shift;
                }
                for (u32 k = 0; k < 4; ++k)
                    z += at(f.depth, 2 * x + (k & 1), 2 * y + k / 2) & 0xFFFFFF;
                colour.push_back(c);
                depth.push_back((z + 2) / 4);
            }
        SCopyFrame averaged(dw, dh, [&](u32 k) { return colour[k]; }, [&](u32 k) { return depth[k]; });
        for (u32 format : formats) {
            SCOPED_TRACE(testing::Message() << "format " << format << " rect " << r.left << "," << r.top << " "
                                            << r.width << "x" << r.height);
            const u32 size = GXGetTexBufferSize((u16)dw, (u16)dh, format, GX_FALSE, 0);
            // The two buffers start with different bytes, so one that both copies leave alone
            // would still differ. Equality therefore also requires the unused texels of partial
            // tiles to be written.
            std::vector<u8> halved(size, 0xAB), plain(size, 0xCD);
            ASSERT_TRUE(rastEncodeCopy(f.frame(), r.left, r.top, r.width, r.height, format, true, halved.data(), size));
            ASSERT_TRUE(rastEncodeCopy(averaged.frame(), 0, 0, dw, dh, format, false, plain.data(), size));
            EXPECT_EQ(plain, halved);
        }
    }
}

TEST(RastCopy, SourceRectangleIsReadFromTheFrame)
{
    SCopyFrame f(8, 8, [](u32 i) { return rgba(i, 0, 0, 255); }, depthOf);
    std::vector<u8> out(GXGetTexBufferSize(2, 2, GX_CTF_R8, GX_FALSE, 0));
    ASSERT_TRUE(rastEncodeCopy(f.frame(), 5, 6, 2, 2, GX_CTF_R8, false, out.data(), (u32)out.size()));
    // Red holds the pixel index, so source pixel (5, 6) is 6 * 8 + 5 = 53. The next row, 61, lands
    // at byte 8 because a tile of this format is eight texels wide.
    EXPECT_EQ(53u, out[0]);
    EXPECT_EQ(54u, out[1]);
    EXPECT_EQ(61u, out[8]);
    EXPECT_EQ(0u, out[2]);  // the tile past the picture is zero
}

TEST(RastCopy, BadCopiesWriteNothing)
{
    SCopyFrame f(8, 8, binaryColour, depthOf);
    // Shares the colour plane of f and lacks only depth, so the last row can fail for no other
    // reason.
    SRastFrame noDepth = f.frame();
    noDepth.depth = nullptr;
    struct SBad {
        const char* what;
        SRastFrame frame;
        // destSize is what the encoder is told, while the real buffer is always 4096 bytes. An 8 x
        // 8 RGBA8 copy takes four tiles of 64 bytes, 256 in all, so 255 is one short.
        u32 left, top, width, height, format, destSize;
    } cases[] = {
        {"compressed format", f.frame(), 0, 0, 8, 8, GX_TF_CMPR, 4096},
        {"colour-indexed format", f.frame(), 0, 0, 8, 8, GX_TF_C8, 4096},
        {"rectangle past the right", f.frame(), 1, 0, 8, 8, GX_TF_RGBA8, 4096},
        {"rectangle past the bottom", f.frame(), 0, 7, 8, 2, GX_TF_RGBA8, 4096},
        {"left past the frame, wrapping", f.frame(), 0xFFFFFFF0u, 0, 0x20, 1, GX_TF_RGBA8, 4096},
        {"empty rectangle", f.frame(), 0, 0, 0, 8, GX_TF_RGBA8, 4096},
        {"destination one byte short", f.frame(), 0, 0, 8, 8, GX_TF_RGBA8, 255},
        {"depth copy without depth", noDepth, 0, 0, 8, 8, GX_TF_Z16, 4096},
    };
    for (const SBad& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> dest(4096, 0xAB);
        EXPECT_FALSE(rastEncodeCopy(c.frame, c.left, c.top, c.width, c.height, c.format, false, dest.data(), c.destSize));
        // Compares the whole buffer, so a copy refused only after it had written some texels would
        // fail too.
        EXPECT_EQ(std::vector<u8>(4096, 0xAB), dest);
    }
}

}  // namespace
