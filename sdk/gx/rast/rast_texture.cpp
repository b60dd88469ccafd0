// Texture decoding and sampling of the rasteriser. The texel layouts are
// read by the graphics stand-in's decoders, level by level; this file adds
// the level chain, the wrap modes, the filters and the LOD rules.
#include "sdk/gx/rast/rast_texture.h"

#include "sdk/gx/gx_texture.h"

#include <cmath>
#include <cstring>

namespace {

// Positions further out than this (in 1/256 texels) are pinned: they only
// come from degenerate coordinates, and every wrap mode stays defined.
const double kMaxPosition = 1073741824.0;
// LODs, biases and ranges are taken within +-kLodLimit (NaN reads as 0).
const f32 kLodLimit = 64.0f;
// The LOD returned for a derivative of zero: deep magnification.
const f32 kMagnifiedLod = -16.0f;

bool indexedFormat(u32 format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

// Fixed point with 8 fraction bits of v (floor(v * 256), pinned to
// +-kMaxPosition), NaN as 0. v * 256 is exact in double; pinning before the
// floor gives the same as after, the bounds being whole numbers.
inline s32 fixed8(double v)
{
    if (!(v == v))
        return 0;
    double p = v * 256.0;
    if (p > kMaxPosition)
        p = kMaxPosition;
    if (p < -kMaxPosition)
        p = -kMaxPosition;
    s32 i = (s32)p;  // toward zero; one less below a negative fraction
    return i - ((double)i > p ? 1 : 0);
}

inline bool powerOfTwo(s32 n)
{
    return (n & (n - 1)) == 0;
}

inline s32 wrapIndex(s32 i, s32 n, u32 mode)
{
    if (mode == GX_REPEAT) {
        if (powerOfTwo(n))
            return i & (n - 1);
        s32 m = i % n;
        return m < 0 ? m + n : m;
    }
    if (mode == GX_MIRROR) {
        s32 period = 2 * n;
        s32 m = powerOfTwo(n) ? i & (period - 1) : i % period;
        if (m < 0)
            m += period;
        return m < n ? m : period - 1 - m;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline u32 sampleNearest(const SRastLevel& level, const SRastSampler& sampler, f32 s, f32 t)
{
    // Floor division by 256 is the arithmetic shift.
    s32 x = fixed8((double)s * level.width) >> 8;
    s32 y = fixed8((double)t * level.height) >> 8;
    s32 wx = wrapIndex(x, (s32)level.width, sampler.wrapS);
    s32 wy = wrapIndex(y, (s32)level.height, sampler.wrapT);
    return level.texels[(u32)wy * level.width + (u32)wx];
}

// Two channels of a texel in the 32-bit halves of a word, so that one
// multiply weighs both: a weight (at most 65,536) times a channel (at most
// 255), summed over four texels, stays below 2^24.
inline u64 spread(u32 c, u32 shift)
{
    return (u64)((c >> shift) & 0xFF) | (u64)((c >> (shift + 16)) & 0xFF) << 32;
}

inline u32 sampleBilinear(const SRastLevel& level, const SRastSampler& sampler, f32 s, f32 t)
{
    // Texel centres sit at half a texel: move the position back by 128.
    s32 u = fixed8((double)s * level.width) - 128;
    s32 v = fixed8((double)t * level.height) - 128;
    s32 x0 = u >> 8, y0 = v >> 8;
    u32 fs = (u32)(u & 255), ft = (u32)(v & 255);
    const s32 w = (s32)level.width, h = (s32)level.height;
    const u32 xa = (u32)wrapIndex(x0, w, sampler.wrapS), xb = (u32)wrapIndex(x0 + 1, w, sampler.wrapS);
    const u32* rowA = &level.texels[(u32)wrapIndex(y0, h, sampler.wrapT) * level.width];
    const u32* rowB = &level.texels[(u32)wrapIndex(y0 + 1, h, sampler.wrapT) * level.width];
    const u32 c00 = rowA[xa], c10 = rowA[xb], c01 = rowB[xa], c11 = rowB[xb];
    const u64 w00 = (256 - fs) * (256 - ft), w10 = fs * (256 - ft), w01 = (256 - fs) * ft, w11 = fs * ft;
    const u64 round = 32768ull | 32768ull << 32;
    u64 ga = spread(c00, 0) * w00 + spread(c10, 0) * w10 + spread(c01, 0) * w01 + spread(c11, 0) * w11 + round;
    u64 rb = spread(c00, 8) * w00 + spread(c10, 8) * w10 + spread(c01, 8) * w01 + spread(c11, 8) * w11 + round;
    // ga: alpha (shift 0) low, green (shift 16) high; rb: blue (8), red (24).
    return (u32)((ga >> 16) & 0xFF) | (u32)((ga >> 48) & 0xFF) << 16 | (u32)((rb >> 16) & 0xFF) << 8 |
           (u32)((rb >> 48) & 0xFF) << 24;
}

u32 sampleLevel(const SRastTexture& texture, u32 level, const SRastSampler& sampler, bool linear, f32 s, f32 t)
{
    if (level >= texture.levelCount)
        level = texture.levelCount - 1;
    const SRastLevel& l = texture.levels[level];
    return linear ? sampleBilinear(l, sampler, s, t) : sampleNearest(l, sampler, s, t);
}

u32 blend256(u32 a, u32 b, u32 f)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        u32 v = (((a >> shift) & 255) * (256 - f) + ((b >> shift) & 255) * f + 128) >> 8;
        out |= v << shift;
    }
    return out;
}

f32 clampLod(f32 lod)
{
    return lod > kLodLimit ? kLodLimit : (lod < -kLodLimit ? -kLodLimit : lod);
}

// log2 of a positive finite value, linear between powers of two: the
// exponent plus the mantissa's fraction, read from the bits (frexp's
// answer for normal values; the rare subnormal ones go through frexp).
double linearLog2(double v)
{
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = (int)((bits >> 52) & 0x7FF);
    if (biased == 0) {
        int e = 0;
        double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
        return (double)(e - 1) + (2.0 * m - 1.0);
    }
    // The mantissa with the exponent of 1: 1 + fraction, exactly 2 m.
    const u64 oneBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double mantissa;
    std::memcpy(&mantissa, &oneBits, sizeof mantissa);
    return (double)(biased - 1023) + (mantissa - 1.0);
}

}  // namespace

bool rastDecodeTexture(SRastTexture& out, const u8* bytes, u32 size, u32 format, u32 width, u32 height,
                       u32 levelCount, const SRastTlut* tlut)
{
    // Emptied, the levels keeping their memory for the texels decoded now.
    out.format = 0;
    out.levelCount = 0;
    for (SRastLevel& level : out.levels) {
        level.width = level.height = 0;
        level.texels.clear();
    }
    if (!bytes || width == 0 || height == 0 || width > kRastMaxTextureSide || height > kRastMaxTextureSide ||
        levelCount == 0)
        return false;
    bool indexed = indexedFormat(format);
    if (indexed && !tlut)
        return false;
    // Entries past the bytes given read as missing ones.
    static const u8 kNoEntries[2] = {0, 0};
    const u8* lut = kNoEntries;
    u32 lutFormat = GX_TL_RGB5A3, lutEntries = 0;
    if (indexed) {
        lutFormat = tlut->format;
        if (tlut->bytes) {
            lut = tlut->bytes;
            lutEntries = tlut->entries < tlut->size / 2 ? tlut->entries : tlut->size / 2;
        }
    }
    if (levelCount > kRastMaxLevels)
        levelCount = kRastMaxLevels;
    u32 offset = 0, w = width, h = height;
    for (u32 l = 0; l < levelCount; ++l) {
        u32 levelBytes = GXGetTexBufferSize((u16)w, (u16)h, format, GX_FALSE, 0);
        if (levelBytes == 0 || levelBytes > size - offset)
            break;
        SRastLevel& level = out.levels[l];
        level.width = w;
        level.height = h;
        // Left unset: a decode that succeeds writes every texel.
        level.texels.resize((size_t)w * h);
        if (!GXDecodeTexture(bytes + offset, size - offset, (u16)w, (u16)h, format, lut, lutFormat, lutEntries,
                             level.texels.data())) {
            level = SRastLevel();
            break;
        }
        out.levelCount = l + 1;
        offset += levelBytes;
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (out.levelCount == 0) {
        out = SRastTexture();
        return false;
    }
    out.format = format;
    return true;
}

f32 rastComputeLod(const SRastTexture& texture, const SRastSampler& sampler, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy)
{
    if (texture.levelCount == 0)
        return kMagnifiedLod;
    double w = texture.levels[0].width, h = texture.levels[0].height;
    double ux = dsdx * w, vx = dtdx * h, uy = dsdy * w, vy = dtdy * h;
    double lenX = std::sqrt(ux * ux + vx * vx), lenY = std::sqrt(uy * uy + vy * vy);
    double rho = sampler.edgeLod ? (lenX > lenY ? lenX : lenY) : (lenX + lenY) * 0.5;
    if (!(rho > 0.0) || !std::isfinite(rho))
        return rho > 0.0 ? 16.0f : kMagnifiedLod;
    double lod = linearLog2(rho);
    return (f32)(lod < kMagnifiedLod ? kMagnifiedLod : lod);
}

SRastLodLimits rastLodLimits(const SRastSampler& sampler)
{
    // LODs far outside any level's range are pinned so that sums stay in
    // range; every level choice is made well inside them.
    return {fixed8(clampLod(sampler.lodBias)), fixed8(clampLod(sampler.minLod)), fixed8(clampLod(sampler.maxLod))};
}

SRastLevelChoice rastChooseLevel(const SRastTexture& texture, const SRastSampler& sampler,
                                 const SRastLodLimits& limits, f32 lod)
{
    s32 raw = fixed8(clampLod(lod));
    s32 l = raw + limits.bias;
    if (sampler.biasClamp && raw >= 0 && l < 0)
        l = 0;
    // Magnification is decided on the biased LOD; the range only limits the
    // level minification reads.
    if (l < 0)
        return {0, 0, rastLinearFilter(sampler.magFilter)};
    if (l > limits.maxL)
        l = limits.maxL;
    if (l < limits.minL)
        l = limits.minL;
    if (l < 0)
        l = 0;
    const u32 last = texture.levelCount ? texture.levelCount - 1 : 0;
    u32 level = 0, fraction = 0;
    bool linear = true;
    switch (sampler.minFilter) {
    case GX_NEAR: linear = false; break;
    case GX_NEAR_MIP_NEAR:
    case GX_LIN_MIP_NEAR:
        level = (u32)(l + 128) >> 8;
        linear = sampler.minFilter == GX_LIN_MIP_NEAR;
        break;
    case GX_NEAR_MIP_LIN:
    case GX_LIN_MIP_LIN:
        level = (u32)l >> 8;
        // The blend towards a next level that is not there reads this one.
        fraction = level < last ? (u32)l & 255 : 0;
        linear = sampler.minFilter == GX_LIN_MIP_LIN;
        break;
    default: break;
    }
    return {level < last ? level : last, fraction, linear};
}

u32 rastSample(const SRastTexture& texture, const SRastSampler& sampler, f32 s, f32 t, f32 lod)
{
    if (texture.levelCount == 0)
        return 0xFFFFFFFFu;
    const SRastLevelChoice c = rastChooseLevel(texture, sampler, rastLodLimits(sampler), lod);
    u32 a = sampleLevel(texture, c.level, sampler, c.linear, s, t);
    if (c.fraction == 0)
        return a;
    return blend256(a, sampleLevel(texture, c.level + 1, sampler, c.linear, s, t), c.fraction);
}

bool rastLinearFilter(u32 filter)
{
    return filter != GX_NEAR && filter != GX_NEAR_MIP_NEAR && filter != GX_NEAR_MIP_LIN;
}

bool rastLodMatters(const SRastTexture& texture, const SRastSampler& sampler)
{
    // One level: every mip mode reads level 0 (the nearest level, and the
    // blend towards a next level that is not there), so only the filter's
    // linearity is left to choose between magnification and minification.
    return texture.levelCount != 1 || rastLinearFilter(sampler.magFilter) != rastLinearFilter(sampler.minFilter);
}

u32 rastSampleBase(const SRastTexture& texture, const SRastSampler& sampler, bool linear, f32 s, f32 t)
{
    if (texture.levelCount == 0)
        return 0xFFFFFFFFu;
    return sampleLevel(texture, 0, sampler, linear, s, t);
}
