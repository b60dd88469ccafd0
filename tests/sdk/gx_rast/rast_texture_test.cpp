// Texture levels, wrap modes, filters and mip level choice of the
// rasteriser's sampler, on small hand-made textures.
#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Big-endian RGB565 of one colour, repeated over a level's tiles.
void putSolid565(std::vector<u8>& out, u32 width, u32 height, u16 value)
{
    u32 tiles = ((width + 3) / 4) * ((height + 3) / 4);
    for (u32 i = 0; i < tiles * 16; ++i) {
        out.push_back((u8)(value >> 8));
        out.push_back((u8)value);
    }
}

// A 4 x 4 RGB565 texture whose three levels are red, green and blue.
SRastTexture threeLevels()
{
    std::vector<u8> bytes;
    putSolid565(bytes, 4, 4, 0xF800);
    putSolid565(bytes, 2, 2, 0x07E0);
    putSolid565(bytes, 1, 1, 0x001F);
    SRastTexture t;
    EXPECT_TRUE(rastDecodeTexture(t, bytes.data(), (u32)bytes.size(), GX_TF_RGB565, 4, 4, 3, nullptr));
    return t;
}

// An I8 texture from texel values, one tile row of 8 x 4 tiles.
SRastTexture intensityRow(const std::vector<u8>& values)
{
    std::vector<u8> bytes(32 * ((values.size() + 7) / 8), 0);
    for (size_t x = 0; x < values.size(); ++x)
        bytes[(x / 8) * 32 + x % 8] = values[x];
    SRastTexture t;
    EXPECT_TRUE(rastDecodeTexture(t, bytes.data(), (u32)bytes.size(), GX_TF_I8, (u32)values.size(), 1, 1, nullptr));
    return t;
}

u32 grey(u32 v)
{
    return v << 24 | v << 16 | v << 8 | v;
}

// Texel bytes from a seeded generator, without a pattern.
std::vector<u8> seededBytes(size_t size, u32 seed)
{
    std::vector<u8> bytes(size);
    for (u8& b : bytes)
        b = (u8)((seed = seed * 1664525u + 1013904223u) >> 8);
    return bytes;
}

// The four channel lanes a chunked sampler writes, and each fragment's
// texel read back from them as rastSample returns it.
struct SSampleLanes {
    alignas(16) s16 lanes[4][64];
    s16* const out[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
    u32 texel(u32 j) const
    {
        return (u32)lanes[0][j] << 24 | (u32)lanes[1][j] << 16 | (u32)lanes[2][j] << 8 | (u32)lanes[3][j];
    }
};

// Runs body(path) on each vector path this machine has, and puts back the
// path chosen before.
template <class F>
void onEveryVectorPath(F&& body)
{
    const ERastVectorPath before = rastVectorPath();
    for (ERastVectorPath path : {eRastVectorSse2, eRastVectorAvx2}) {
        if (!rastVectorPathSupported(path))
            continue;
        rastSetVectorPath(path);
        body(path);
    }
    rastSetVectorPath(before);
}

// A texture's size in texels.
struct STexSide {
    u32 width, height;
};

// Runs body(texture, side) for each side on a one-level RGBA8 texture
// decoded from `bytes` at that size.
template <size_t kSides, class F>
void onEverySide(const std::vector<u8>& bytes, const STexSide (&sides)[kSides], F&& body)
{
    for (const STexSide& side : sides) {
        SRastTexture tex;
        ASSERT_TRUE(rastDecodeTexture(tex, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, side.width, side.height, 1,
                                      nullptr));
        body(tex, side);
    }
}

const u32 kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF;

TEST(RastTextureDecode, LevelsFollowOneAnotherAndShortDataDropsTheLastOnes)
{
    SRastTexture t = threeLevels();
    ASSERT_EQ(3u, t.levelCount);
    EXPECT_EQ(kRed, t.levels[0].texels[15]);
    EXPECT_EQ(2u, t.levels[1].width);
    EXPECT_EQ(kGreen, t.levels[1].texels[3]);
    EXPECT_EQ(1u, t.levels[2].height);
    EXPECT_EQ(kBlue, t.levels[2].texels[0]);

    // Asking for more levels than 1 x 1 allows stops at 1 x 1; bytes for two
    // levels give two.
    std::vector<u8> bytes;
    putSolid565(bytes, 4, 4, 0xF800);
    putSolid565(bytes, 2, 2, 0x07E0);
    putSolid565(bytes, 1, 1, 0x001F);
    putSolid565(bytes, 1, 1, 0x001F);
    EXPECT_TRUE(rastDecodeTexture(t, bytes.data(), (u32)bytes.size(), GX_TF_RGB565, 4, 4, 11, nullptr));
    EXPECT_EQ(3u, t.levelCount);
    EXPECT_TRUE(rastDecodeTexture(t, bytes.data(), 64 + 31, GX_TF_RGB565, 4, 4, 3, nullptr));
    EXPECT_EQ(2u, t.levelCount);
}

TEST(RastTextureDecode, BadRequestsAreRefused)
{
    std::vector<u8> bytes(4096, 0x11);
    SRastTlut tlut;
    struct SBad {
        const char* what;
        u32 format, width, height, levels, size;
        bool withTlut;
    } cases[] = {
        {"unknown format", 7, 8, 8, 1, 4096, false},
        {"copy-only format", GX_CTF_R8, 8, 4, 1, 4096, false},
        {"zero width", GX_TF_I8, 0, 4, 1, 4096, false},
        {"side above 1024", GX_TF_I4, 2048, 8, 1, 4096, false},
        {"no levels", GX_TF_I8, 8, 4, 0, 4096, false},
        {"level 0 short", GX_TF_RGBA8, 8, 8, 1, 255, false},
        {"indexed without TLUT", GX_TF_C8, 8, 4, 1, 4096, false},
    };
    for (const SBad& c : cases) {
        SCOPED_TRACE(c.what);
        SRastTexture t;
        EXPECT_FALSE(rastDecodeTexture(t, bytes.data(), c.size, c.format, c.width, c.height, c.levels,
                                       c.withTlut ? &tlut : nullptr));
        EXPECT_EQ(0u, t.levelCount);
        // An empty texture samples as opaque white.
        EXPECT_EQ(0xFFFFFFFFu, rastSample(t, SRastSampler(), 0.5f, 0.5f, 0.0f));
    }
}

TEST(RastTextureDecode, TlutEntriesPastItsBytesReadTransparentBlack)
{
    // C4 indices 0..3 along the first row; a TLUT claiming 16 entries with
    // the bytes of only two.
    std::vector<u8> bytes(32, 0);
    bytes[0] = 0x01;
    bytes[1] = 0x23;
    const u8 lut[] = {0xFC, 0x00, 0x80, 0x1F};  // RGB5A3 opaque red, opaque blue
    SRastTlut tlut;
    tlut.bytes = lut;
    tlut.size = sizeof lut;
    tlut.format = GX_TL_RGB5A3;
    tlut.entries = 16;
    SRastTexture t;
    ASSERT_TRUE(rastDecodeTexture(t, bytes.data(), 32, GX_TF_C4, 8, 8, 1, &tlut));
    EXPECT_EQ(kRed, t.levels[0].texels[0]);
    EXPECT_EQ(kBlue, t.levels[0].texels[1]);
    EXPECT_EQ(0u, t.levels[0].texels[2]);
    EXPECT_EQ(0u, t.levels[0].texels[3]);
}

TEST(RastSample, WrapModesPlaceCoordinatesOutsideTheTexture)
{
    // Four texels 10, 20, 30, 40; nearest sampling at texel centres.
    SRastTexture t = intensityRow({10, 20, 30, 40});
    struct SWrapCase {
        u32 mode;
        f32 s;
        u32 expected;
    } cases[] = {
        {GX_CLAMP, -0.3f, 10},   {GX_CLAMP, 1.6f, 40},    {GX_CLAMP, 0.375f, 20},
        {GX_REPEAT, 1.125f, 10}, {GX_REPEAT, -0.125f, 40}, {GX_REPEAT, 2.875f, 40},
        {GX_MIRROR, 1.125f, 40}, {GX_MIRROR, 1.875f, 10}, {GX_MIRROR, -0.125f, 10},
        {GX_MIRROR, -0.375f, 20}, {GX_MIRROR, 2.125f, 10},
    };
    SRastSampler sampler;
    sampler.magFilter = GX_NEAR;
    for (const SWrapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " s " << c.s);
        sampler.wrapS = c.mode;
        EXPECT_EQ(grey(c.expected), rastSample(t, sampler, c.s, 0.5f, 0.0f));
    }
}

TEST(RastSample, BilinearWeightsAndEdges)
{
    // 0 and 255 side by side: between the centres the weights are 8-bit.
    SRastTexture t = intensityRow({0, 255});
    SRastSampler sampler;
    struct SFilterCase {
        u32 wrap;
        f32 s;
        u32 expected;
    } cases[] = {
        {GX_CLAMP, 0.25f, 0},     // texel 0's centre
        {GX_CLAMP, 0.5f, 128},    // half way: (255 * 128 * 256 + 32768) >> 16
        {GX_CLAMP, 0.375f, 64},   // a quarter: weight 64
        {GX_CLAMP, 0.0f, 0},      // the left edge clamps onto texel 0
        {GX_CLAMP, 1.0f, 255},    // the right edge onto texel 1
        {GX_REPEAT, 0.0f, 128},   // the left edge blends with the last texel
        {GX_REPEAT, 1.0f, 128},
        {GX_MIRROR, 0.0f, 0},     // mirrored: the edge texel with itself
        {GX_MIRROR, 1.0f, 255},
    };
    for (const SFilterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap << " s " << c.s);
        sampler.wrapS = c.wrap;
        EXPECT_EQ(grey(c.expected), rastSample(t, sampler, c.s, 0.5f, 0.0f));
    }
}

TEST(RastSample, MipLevelChoiceAndTrilinearBlend)
{
    SRastTexture t = threeLevels();
    SRastSampler s;
    s.magFilter = GX_NEAR;
    struct SMipCase {
        u32 minFilter;
        f32 lod, bias, minLod, maxLod;
        u32 expected;
    } cases[] = {
        {GX_NEAR_MIP_NEAR, 0.49f, 0, 0, 10, kRed},
        {GX_NEAR_MIP_NEAR, 0.5f, 0, 0, 10, kGreen},  // rounds half up
        {GX_NEAR_MIP_NEAR, 1.6f, 0, 0, 10, kBlue},
        {GX_NEAR_MIP_NEAR, 7.0f, 0, 0, 10, kBlue},   // past the last level
        {GX_LIN_MIP_NEAR, 1.2f, 0, 0, 10, kGreen},
        {GX_LIN_MIP_LIN, 0.5f, 0, 0, 10, 0x808000FF},  // (255 * 128 + 128) >> 8 each way
        {GX_LIN_MIP_LIN, 1.25f, 0, 0, 10, 0x00BF40FF},
        {GX_NEAR_MIP_LIN, 2.0f, 0, 0, 10, kBlue},
        {GX_NEAR_MIP_NEAR, 0.2f, 1.0f, 0, 10, kGreen},  // bias
        {GX_NEAR_MIP_NEAR, 2.0f, 0, 0, 1.0f, kGreen},   // max LOD
        {GX_NEAR_MIP_NEAR, 0.9f, 0, 2.0f, 10, kBlue},   // min LOD
        {GX_LINEAR, 2.0f, 0, 0, 10, kRed},               // no mip mode: level 0
    };
    for (const SMipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.minFilter << " lod " << c.lod);
        s.minFilter = c.minFilter;
        s.lodBias = c.bias;
        s.minLod = c.minLod;
        s.maxLod = c.maxLod;
        EXPECT_EQ(c.expected, rastSample(t, s, 0.3f, 0.6f, c.lod));
    }
}

TEST(RastSample, MagnificationUsesTheMagFilterAndBiasClampKeepsMinification)
{
    SRastTexture t = intensityRow({0, 255});
    SRastSampler s;
    s.minFilter = GX_NEAR;
    s.magFilter = GX_LINEAR;
    EXPECT_EQ(grey(128), rastSample(t, s, 0.5f, 0.5f, -1.0f));  // magnified: linear
    EXPECT_EQ(grey(255), rastSample(t, s, 0.5f, 0.5f, 0.5f));   // minified: nearest
    // A negative bias takes a minified LOD into magnification unless clamped.
    s.lodBias = -1.0f;
    EXPECT_EQ(grey(128), rastSample(t, s, 0.5f, 0.5f, 0.5f));
    s.biasClamp = true;
    EXPECT_EQ(grey(255), rastSample(t, s, 0.5f, 0.5f, 0.5f));
}

TEST(RastSample, LodFromDerivatives)
{
    SRastTexture t = threeLevels();  // 4 x 4
    SRastSampler s;
    // One texel per pixel: 0; two: 1; three: 1.5 by the piecewise linear log.
    EXPECT_FLOAT_EQ(0.0f, rastComputeLod(t, s, 0.25f, 0, 0, 0.25f));
    EXPECT_FLOAT_EQ(1.0f, rastComputeLod(t, s, 0.5f, 0, 0, 0.5f));
    EXPECT_FLOAT_EQ(1.5f, rastComputeLod(t, s, 0.75f, 0, 0, 0.75f));
    // Unequal axes: the mean of the two, or with edge LOD the larger.
    EXPECT_FLOAT_EQ(1.5f, rastComputeLod(t, s, 1.0f, 0, 0, 0.5f));
    s.edgeLod = true;
    EXPECT_FLOAT_EQ(2.0f, rastComputeLod(t, s, 1.0f, 0, 0, 0.5f));
    // No change across the pixel: deep magnification, never a NaN.
    EXPECT_LT(rastComputeLod(t, s, 0, 0, 0, 0), -8.0f);
    f32 nan = std::numeric_limits<f32>::quiet_NaN();
    EXPECT_LT(rastComputeLod(t, s, nan, 0, 0, 0), -8.0f);
    EXPECT_EQ(kRed, rastSample(t, s, nan, nan, nan));
    // Huge LODs and biases pick the last level, huge negative ones magnify.
    s.minFilter = GX_NEAR_MIP_NEAR;
    s.lodBias = 1e30f;
    EXPECT_EQ(kBlue, rastSample(t, s, 0.5f, 0.5f, 1e30f));
    s.lodBias = -1e30f;
    EXPECT_EQ(kRed, rastSample(t, s, 1e30f, -1e30f, -1e30f));
}

// The chunked sampler against rastSample fragment by fragment: textures of
// random texels with four levels (sides powers of two, and not), every mip
// mode with wraps, biases and ranges, over chunks whose derivatives keep to
// one level, cross two, spread over many, or move between magnification
// and minification.
TEST(RastSampleLanes, LodLanesMatchSamplingOneByOne)
{
    u32 seed = 2026;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<u8> bytes(8192);
    for (u8& b : bytes)
        b = (u8)next();
    SRastTexture power, other;
    ASSERT_TRUE(rastDecodeTexture(power, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, 16, 8, 4, nullptr));
    ASSERT_TRUE(rastDecodeTexture(other, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, 12, 8, 4, nullptr));
    ASSERT_EQ(4u, power.levelCount);
    const u32 filters[] = {GX_NEAR, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN, GX_LIN_MIP_LIN};
    const u32 wraps[] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
    // Derivative size over the chunk: from a base, growing by a step a
    // fragment (texels per pixel of level 0 = size * 16).
    struct SSpread {
        f32 base, step;
    } spreads[] = {
        {0.1f, 0.0f},       // one LOD
        {0.09f, 0.0004f},   // across two levels
        {0.001f, 0.006f},   // over every level
        {0.04f, 0.0005f},   // from magnification into minification
    };
    const u32 count = 61;  // not a multiple of four or eight
    f32 s[64], t[64], d[4][64];
    alignas(16) s16 lanes[4][64];
    s16* const out[4] = {lanes[0], lanes[1], lanes[2], lanes[3]};
    const f32* const dl[4] = {d[0], d[1], d[2], d[3]};
    for (const SRastTexture* tex : {&power, &other})
        for (u32 filter : filters)
            for (u32 wrap : wraps)
                for (const SSpread& spread : spreads)
                    for (f32 bias : {0.0f, -0.7f, 1.3f}) {
                        SRastSampler sampler;
                        sampler.minFilter = filter;
                        sampler.magFilter = filter == GX_LINEAR ? GX_NEAR : GX_LINEAR;
                        sampler.wrapS = wrap;
                        sampler.wrapT = wraps[(wrap + 1) % 3];
                        sampler.lodBias = bias;
                        sampler.minLod = bias > 1.0f ? 0.5f : 0.0f;
                        sampler.maxLod = bias < 0.0f ? 2.0f : 10.0f;
                        sampler.biasClamp = bias < 0.0f;
                        for (u32 j = 0; j < 64; ++j) {
                            s[j] = -1.5f + 0.07f * (f32)j + (f32)(next() % 100) * 0.001f;
                            t[j] = 2.25f - 0.05f * (f32)j;
                            const f32 size = spread.base + spread.step * (f32)j;
                            d[0][j] = size;
                            d[1][j] = size * 0.25f;
                            d[2][j] = -size * 0.5f;
                            d[3][j] = size;
                        }
                        rastSampleLodLanes(*tex, sampler, s, t, dl, count, out);
                        for (u32 j = 0; j < count; ++j) {
                            const f32 lod = rastComputeLod(*tex, sampler, d[0][j], d[1][j], d[2][j], d[3][j]);
                            const u32 want = rastSample(*tex, sampler, s[j], t[j], lod);
                            const u32 got = (u32)lanes[0][j] << 24 | (u32)lanes[1][j] << 16 |
                                            (u32)lanes[2][j] << 8 | (u32)lanes[3][j];
                            ASSERT_EQ(want, got) << "filter " << filter << " wrap " << wrap << " spread "
                                                 << spread.base << " bias " << bias << " fragment " << j
                                                 << (tex == &power ? " (16 x 8)" : " (12 x 8)");
                        }
                    }
}

// The chunked sampler at level 0 against rastSampleBase fragment by
// fragment, on every vector path: runs of fragments a few to a texel (the
// lanes then read a whole run of texels at once), going left and right,
// over every row up to the last (where a run would end past the texels),
// across the right edge, and on levels narrower than a run.
TEST(RastSampleLanes, BaseLanesMatchSamplingOneByOneOverMagnifiedRows)
{
    const std::vector<u8> bytes = seededBytes(64 * 64 * 4, 4242);
    const STexSide sides[] = {{64, 64}, {16, 8}, {4, 4}, {2, 2}, {8, 1}};
    const u32 wraps[] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
    // Texels per fragment along the row, and the row's start in texels.
    struct SRun {
        f32 step, start;
    } runs[] = {{0.4f, 0.3f}, {-0.4f, 50.0f}, {0.13f, 55.5f}, {1.0f, 0.0f}, {0.4f, -3.0f}, {2.5f, 1.0f}};
    const u32 count = 61;
    f32 s[64], t[64];
    SSampleLanes lanes;
    onEveryVectorPath([&](ERastVectorPath path) {
        onEverySide(bytes, sides, [&](const SRastTexture& tex, const STexSide& side) {
            for (u32 wrap : wraps)
                for (const SRun& run : runs)
                    for (u32 row = 0; row < side.height * 4; ++row)
                        for (bool linear : {true, false}) {
                            SRastSampler sampler;
                            sampler.wrapS = wrap;
                            sampler.wrapT = wraps[(wrap + 2) % 3];
                            // Rows a quarter texel apart, from above the top
                            // to the last.
                            const f32 v = ((f32)row * 0.25f + 0.1f) / (f32)side.height;
                            for (u32 j = 0; j < 64; ++j) {
                                s[j] = (run.start + run.step * (f32)j) / (f32)side.width;
                                t[j] = v;
                            }
                            rastSampleBaseLanes(tex, sampler, linear, s, t, count, lanes.out);
                            for (u32 j = 0; j < count; ++j) {
                                const u32 want = rastSampleBase(tex, sampler, linear, s[j], t[j]);
                                const u32 got = lanes.texel(j);
                                ASSERT_EQ(want, got) << "path " << path << " side " << side.width << " x "
                                                     << side.height << " wrap " << wrap << " step " << run.step
                                                     << " row " << row << " linear " << linear << " fragment " << j;
                            }
                        }
        });
    });
}

// The chunked sampler at level 0 against rastSampleBase fragment by
// fragment, on every vector path, where a chunk's fragments walk across
// rows as well as along them (a texture turned on screen) and where they
// read texels on both sides of an edge: the mirrored half of a mirror
// period, the last texel of one, clamped edges, a repeat's seam, and one
// position held by every fragment (at the seam and away from it), at level
// 0 and through the LOD lanes. Levels one texel wide or high take the same
// paths as any other.
TEST(RastSampleLanes, BaseLanesMatchSamplingOneByOneOverTurnedAndEdgeFootprints)
{
    const std::vector<u8> bytes = seededBytes(32 * 32 * 8, 515);
    const STexSide sides[] = {{32, 32}, {16, 8}, {2, 2}, {2, 8}, {8, 1}, {1, 4}};
    const u32 wraps[] = {GX_CLAMP, GX_REPEAT, GX_MIRROR};
    // A walk in texels: its start and its step a fragment along s and t.
    struct SWalk {
        f32 s0, t0, ds, dt;
    } walks[] = {
        {0.3f, 0.2f, 0.35f, 0.2f},     // turned, magnified
        {5.0f, 1.0f, -0.3f, 0.45f},    // turned the other way
        {-6.2f, -3.9f, 0.25f, 0.3f},   // the mirrored period before the texture
        {-2.0f, -2.0f, 0.9f, 0.7f},    // from the mirrored period across the start
        {30.7f, 29.6f, 0.12f, 0.08f},  // across the far edges
        {0.0f, 0.0f, 0.0f, 0.0f},      // one position: at a repeat's seam
        {4.75f, 2.5f, 0.0f, 0.0f},     // one position inside
        {-0.5f, 7.5f, 0.0f, 0.01f},    // nearly one position, at the seam
        {1.3f, 0.4f, 1.7f, -1.1f},     // minified and turned
    };
    const u32 count = 61;
    f32 s[64], t[64];
    SSampleLanes lanes;
    onEveryVectorPath([&](ERastVectorPath path) {
        onEverySide(bytes, sides, [&](const SRastTexture& tex, const STexSide& side) {
            for (u32 wrapS : wraps)
                for (u32 wrapT : wraps)
                    for (const SWalk& walk : walks)
                        for (bool linear : {true, false}) {
                            SRastSampler sampler;
                            sampler.wrapS = wrapS;
                            sampler.wrapT = wrapT;
                            for (u32 j = 0; j < 64; ++j) {
                                s[j] = (walk.s0 + walk.ds * (f32)j) / (f32)side.width;
                                t[j] = (walk.t0 + walk.dt * (f32)j) / (f32)side.height;
                            }
                            rastSampleBaseLanes(tex, sampler, linear, s, t, count, lanes.out);
                            for (u32 j = 0; j < count; ++j) {
                                const u32 want = rastSampleBase(tex, sampler, linear, s[j], t[j]);
                                const u32 got = lanes.texel(j);
                                ASSERT_EQ(want, got) << "path " << path << " side " << side.width << " x "
                                                     << side.height << " wrap " << wrapS << " " << wrapT
                                                     << " walk " << walk.s0 << " " << walk.t0 << " linear "
                                                     << linear << " fragment " << j;
                            }
                        }
        });
        // The same walks through the LOD lanes, on the second level of
        // three (every fragment the same spread).
        SRastTexture mipped;
        ASSERT_TRUE(rastDecodeTexture(mipped, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, 32, 32, 3, nullptr));
        ASSERT_EQ(3u, mipped.levelCount);
        f32 d[4][64];
        for (u32 j = 0; j < 64; ++j) {
            d[0][j] = d[3][j] = 2.2f / 32.0f;
            d[1][j] = d[2][j] = 0.0f;
        }
        const f32* const dl[4] = {d[0], d[1], d[2], d[3]};
        for (u32 wrap : wraps)
            for (const SWalk& walk : walks) {
                SRastSampler sampler;
                sampler.minFilter = GX_LIN_MIP_NEAR;
                sampler.wrapS = sampler.wrapT = wrap;
                for (u32 j = 0; j < 64; ++j) {
                    s[j] = (walk.s0 + walk.ds * (f32)j) / 32.0f;
                    t[j] = (walk.t0 + walk.dt * (f32)j) / 32.0f;
                }
                rastSampleLodLanes(mipped, sampler, s, t, dl, count, lanes.out);
                for (u32 j = 0; j < count; ++j) {
                    const f32 lod = rastComputeLod(mipped, sampler, d[0][j], d[1][j], d[2][j], d[3][j]);
                    ASSERT_EQ(rastSample(mipped, sampler, s[j], t[j], lod), lanes.texel(j))
                        << "path " << path << " wrap " << wrap << " walk " << walk.s0 << " " << walk.t0
                        << " fragment " << j;
                }
            }
    });
}

// Coordinates no position holds (NaN, infinite, huge, past +-2^30 once
// scaled) among ordinary ones: the chunked sampler pins them as
// rastSampleBase does, on every vector path.
TEST(RastSampleLanes, BaseLanesPinOddCoordinates)
{
    const std::vector<u8> bytes = seededBytes(16 * 16 * 4, 99);
    SRastTexture tex;
    ASSERT_TRUE(rastDecodeTexture(tex, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, 16, 16, 1, nullptr));
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    // 2^30 / (16 * 256) = 262144: positions at and around the pin.
    const f32 odd[] = {nan, inf, -inf, 1.0e30f, -1.0e30f, 262144.0f, -262144.0f, 262145.0f, -262150.0f,
                       262143.9f, 0.3f, -0.7f, 1.0f, 0.0f, -0.0f};
    const u32 kOdd = sizeof odd / sizeof odd[0];
    const u32 count = 64;
    f32 s[64], t[64];
    SSampleLanes lanes;
    onEveryVectorPath([&](ERastVectorPath path) {
        // One odd lane in a group of ordinary ones, and groups of odd ones.
        for (u32 pattern = 0; pattern < 3; ++pattern)
            for (u32 wrap : {GX_CLAMP, GX_REPEAT, GX_MIRROR})
                for (bool linear : {true, false}) {
                    for (u32 j = 0; j < 64; ++j) {
                        const bool oddLane = pattern == 0 ? j % 8 == 3 : pattern == 1 ? true : j % 2 == 0;
                        s[j] = oddLane ? odd[j % kOdd] : 0.02f * (f32)j;
                        t[j] = oddLane ? odd[(j * 7 + 3) % kOdd] : 0.5f - 0.01f * (f32)j;
                    }
                    SRastSampler sampler;
                    sampler.wrapS = wrap;
                    sampler.wrapT = wrap;
                    rastSampleBaseLanes(tex, sampler, linear, s, t, count, lanes.out);
                    for (u32 j = 0; j < count; ++j) {
                        const u32 want = rastSampleBase(tex, sampler, linear, s[j], t[j]);
                        const u32 got = lanes.texel(j);
                        ASSERT_EQ(want, got) << "path " << path << " pattern " << pattern << " wrap " << wrap
                                             << " linear " << linear << " s " << s[j] << " t " << t[j];
                    }
                }
    });
}

// The chunk's LODs where the spread of a fragment is no ordinary number
// (zero, subnormal, huge, infinite, NaN) beside ordinary ones, by the
// mean and by the larger axis, on every vector path: each fragment reads
// what rastSample reads at rastComputeLod's LOD.
TEST(RastSampleLanes, LodLanesTakeOddDerivativesOnEveryPath)
{
    const std::vector<u8> bytes = seededBytes(8192, 77);
    SRastTexture tex;
    ASSERT_TRUE(rastDecodeTexture(tex, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, 16, 16, 5, nullptr));
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 odd[] = {0.0f, -0.0f, 1.0e-40f, -3.0e-39f, 1.0e-30f, 3.0e38f, inf, -inf, nan, 0.05f, -0.3f, 2.0f};
    const u32 kOdd = sizeof odd / sizeof odd[0];
    const u32 count = 45;
    f32 s[64], t[64], d[4][64];
    SSampleLanes lanes;
    const f32* const dl[4] = {d[0], d[1], d[2], d[3]};
    for (u32 j = 0; j < 64; ++j) {
        s[j] = 0.03f * (f32)j - 0.4f;
        t[j] = 0.7f - 0.02f * (f32)j;
        for (u32 k = 0; k < 4; ++k)
            d[k][j] = odd[(j * (k + 1) + k) % kOdd];
    }
    onEveryVectorPath([&](ERastVectorPath path) {
        for (u32 filter : {GX_LIN_MIP_LIN, GX_NEAR_MIP_NEAR, GX_LINEAR})
            for (bool edge : {false, true}) {
                SRastSampler sampler;
                sampler.minFilter = filter;
                sampler.magFilter = GX_NEAR;
                sampler.wrapS = GX_REPEAT;
                sampler.wrapT = GX_CLAMP;
                sampler.edgeLod = edge;
                sampler.lodBias = 0.4f;
                rastSampleLodLanes(tex, sampler, s, t, dl, count, lanes.out);
                for (u32 j = 0; j < count; ++j) {
                    const f32 lod = rastComputeLod(tex, sampler, d[0][j], d[1][j], d[2][j], d[3][j]);
                    const u32 want = rastSample(tex, sampler, s[j], t[j], lod);
                    const u32 got = lanes.texel(j);
                    ASSERT_EQ(want, got) << "path " << path << " filter " << filter << " edge " << edge
                                         << " fragment " << j;
                }
            }
    });
}


// An RGBA8 texture of levels of one colour each, as tiles of 4 x 4.
SRastTexture solidLevels(u32 side, const std::vector<u32>& colours)
{
    std::vector<u8> bytes;
    for (u32 l = 0, w = side; l < colours.size(); ++l, w = w > 1 ? w / 2 : 1) {
        const u32 c = colours[l];
        const u32 tiles = ((w + 3) / 4) * ((w + 3) / 4);
        for (u32 tile = 0; tile < tiles; ++tile) {
            for (u32 i = 0; i < 16; ++i) {
                bytes.push_back((u8)c);          // alpha
                bytes.push_back((u8)(c >> 24));  // red
            }
            for (u32 i = 0; i < 16; ++i) {
                bytes.push_back((u8)(c >> 16));  // green
                bytes.push_back((u8)(c >> 8));   // blue
            }
        }
    }
    SRastTexture t;
    EXPECT_TRUE(rastDecodeTexture(t, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, side, side,
                                  (u32)colours.size(), nullptr));
    return t;
}

// The chunked sampler's level and blend against rastSample at
// rastComputeLod's LOD, on every vector path, by the mean and by the
// larger axis, where the LOD lies on a 1/256 step of the level choice or
// within a few float steps of one (where a LOD worked out with less
// precision would take the next step), at and around the LODs where the
// choice is pinned, and over spreads of any size and direction. Levels
// alternate red and green and count up in blue, so every level and every
// blend fraction reads a colour of its own.
TEST(RastSampleLanes, LodLanesChooseAsTheDoubleLodOnAndAroundEveryStep)
{
    std::vector<u32> colours;
    for (u32 l = 0; l < 7; ++l)
        colours.push_back((l % 2 ? 0x00FF0000u : 0xFF000000u) | (l * 40) << 8 | 0xFF);
    const SRastTexture tex = solidLevels(64, colours);
    ASSERT_EQ(7u, tex.levelCount);
    // Derivatives (ds/dx, dt/dx, ds/dy, dt/dy) of the cases.
    std::vector<std::array<f32, 4>> cases;
    for (s32 k = -18 * 256; k <= 66 * 256; ++k) {
        // Spread 2^e (1 + m) for LOD k / 256 exactly (e + m), along s only
        // (its square root exact), then nudged a float step or two.
        if (k > -256 && k < 8 * 256 ? false : k % 64 != 0)
            continue;
        const s32 e = k >= 0 ? k / 256 : -((-k + 255) / 256);
        const double rho = std::ldexp(1.0 + (double)(k - e * 256) / 256.0, e);
        const f32 d = (f32)(rho / 64.0);
        for (s32 nudge = -2; nudge <= 2; ++nudge) {
            f32 v = d;
            for (s32 i = 0; i < (nudge < 0 ? -nudge : nudge); ++i)
                v = std::nextafter(v, nudge < 0 ? 0.0f : 1.0e30f);
            cases.push_back({v, 0.0f, nudge % 2 ? -v : v, 0.0f});
        }
        // The same spread turned: the square roots now round, and the
        // spread falls within a float step or so of the one wanted.
        for (double turn : {0.3, 0.7, 1.1, 2.0, 2.9}) {
            const f32 c = (f32)(rho * std::cos(turn) / 64.0), sn = (f32)(rho * std::sin(turn) / 64.0);
            cases.push_back({c, sn, -sn, c});
            cases.push_back({c, sn, c, sn});
        }
    }
    // Derivatives whose squares leave float's range (or are no numbers)
    // beside ordinary ones: some lanes of a group read odd, others not.
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 odd[] = {inf, -inf, nan, 1.0e30f, -3.0e20f, 1.0e19f, 1.0e-30f, 1.0e-25f, 1.0e-40f, 0.0f, 0.01f};
    for (f32 a : odd)
        for (f32 b : odd) {
            cases.push_back({a, b, 0.02f, 0.0f});
            cases.push_back({a, 0.0f, b, 0.0f});
            cases.push_back({0.0f, a, b, b});
        }
    u32 seed = 31337;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (u32 i = 0; i < 20000; ++i) {
        std::array<f32, 4> d;
        for (f32& v : d) {
            const s32 e = (s32)(next() % 48) - 40;
            v = std::ldexp((f32)(next() % 1000000) / 1000000.0f, e) * (next() % 2 ? 1.0f : -1.0f);
        }
        if (i % 5 == 0)
            d[1] = d[3] = 0.0f;
        cases.push_back(d);
    }
    const u32 count = 61;
    f32 s[64], t[64], d[4][64];
    for (u32 j = 0; j < 64; ++j) {
        s[j] = 0.3f;
        t[j] = 0.6f;
    }
    const f32* const dl[4] = {d[0], d[1], d[2], d[3]};
    SSampleLanes lanes;
    onEveryVectorPath([&](ERastVectorPath path) {
        // A bias of -60 brings the LODs near the pin at 64 into the levels.
        for (f32 bias : {0.0f, -60.0f})
            for (bool edge : {false, true})
                for (size_t first = 0; first < cases.size(); first += count) {
                    for (u32 j = 0; j < 64; ++j)
                        for (u32 k = 0; k < 4; ++k)
                            d[k][j] = cases[(first + j) % cases.size()][k];
                    SRastSampler sampler;
                    sampler.minFilter = GX_LIN_MIP_LIN;
                    sampler.magFilter = GX_NEAR;
                    sampler.edgeLod = edge;
                    sampler.lodBias = bias;
                    rastSampleLodLanes(tex, sampler, s, t, dl, count, lanes.out);
                    for (u32 j = 0; j < count; ++j) {
                        const f32 lod = rastComputeLod(tex, sampler, d[0][j], d[1][j], d[2][j], d[3][j]);
                        ASSERT_EQ(rastSample(tex, sampler, s[j], t[j], lod), lanes.texel(j))
                            << "path " << path << " bias " << bias << " edge " << edge << " LOD " << lod
                            << " derivatives " << d[0][j] << " " << d[1][j] << " " << d[2][j] << " " << d[3][j];
                    }
                }
    });
}

// A texture decoded again over an earlier one (the spares the rasteriser
// keeps) holds the new texels only: larger, smaller and fewer levels than
// before leave nothing of the old ones.
TEST(RastTexture, DecodingOverAnEarlierTextureKeepsNothingOfIt)
{
    struct SCase {
        u32 width, height, levels;
    };
    const SCase cases[] = {{8, 8, 4}, {16, 4, 1}, {4, 4, 3}, {12, 12, 2}};
    SRastTexture reused;
    {
        std::vector<u8> bytes;
        putSolid565(bytes, 32, 32, 0xFFFF);
        putSolid565(bytes, 16, 16, 0xFFFF);
        ASSERT_TRUE(rastDecodeTexture(reused, bytes.data(), (u32)bytes.size(), GX_TF_RGB565, 32, 32, 2, nullptr));
    }
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " levels " << c.levels);
        std::vector<u8> bytes;
        u32 w = c.width, h = c.height;
        for (u32 l = 0; l < c.levels; ++l) {
            putSolid565(bytes, w, h, (u16)(0x1234 + 0x0841 * l));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        SRastTexture fresh;
        ASSERT_TRUE(rastDecodeTexture(fresh, bytes.data(), (u32)bytes.size(), GX_TF_RGB565, c.width, c.height,
                                      c.levels, nullptr));
        ASSERT_TRUE(rastDecodeTexture(reused, bytes.data(), (u32)bytes.size(), GX_TF_RGB565, c.width, c.height,
                                      c.levels, nullptr));
        ASSERT_EQ(fresh.levelCount, reused.levelCount);
        for (u32 l = 0; l < kRastMaxLevels; ++l) {
            EXPECT_EQ(fresh.levels[l].width, reused.levels[l].width) << "level " << l;
            EXPECT_EQ(fresh.levels[l].height, reused.levels[l].height) << "level " << l;
            ASSERT_EQ(fresh.levels[l].texels.size(), reused.levels[l].texels.size()) << "level " << l;
            for (size_t i = 0; i < fresh.levels[l].texels.size(); ++i)
                ASSERT_EQ(fresh.levels[l].texels[i], reused.levels[l].texels[i]) << "level " << l << " texel " << i;
        }
    }
}

}  // namespace
