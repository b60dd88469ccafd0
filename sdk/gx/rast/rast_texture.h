// Textures of the software rasteriser: a GX texture's levels decoded from the
// console's tile layouts into plain RGBA, and the sampler that reads them the
// way the texture unit does (wrap, filters, mip levels, LOD bias and range).
//
// Every rule is integer arithmetic on fixed points, so one stream gives the
// same bytes with any compiler or flags:
// - a coordinate becomes a texel position in 1/256 texel units:
//   floor(s * levelWidth * 256) (the product taken in double, exact for the
//   sizes GX allows); bilinear reads the four texels around that position
//   less half a texel, with 8-bit weights w = position & 255;
// - a bilinear result per channel is (sum of texel * weightS * weightT +
//   32768) >> 16, the weights of each axis summing to 256;
// - a LOD is held in 1/256 steps; between two mip levels the blend is
//   (a * (256 - f) + b * f + 128) >> 8 with f the LOD's fraction;
// - the nearest mip level is the LOD rounded half up;
// - a LOD from derivatives takes log2 as the hardware does, piecewise
//   linear between powers of two (exponent + mantissa - 1), exact in double.
//
// Colours are words 0xRRGGBBAA. Decoding allocates host memory (hostmem.h);
// sampling allocates nothing. One thread at a time per texture.
#pragma once

#include "sdk/gx/gx.h"
#include "sdk/os/hostmem.h"

#include <new>
#include <utility>

// Levels a texture may have: 1024 down to 1.
const u32 kRastMaxLevels = 11;
// Sides GX accepts.
const u32 kRastMaxTextureSide = 1024;

// Host memory whose elements a resize leaves unset: the decoder writes
// every texel of a level, so filling them first would only cost time.
template <class T>
class CRastTexelAllocator : public CHostAllocator<T> {
public:
    template <class U>
    struct rebind {
        using other = CRastTexelAllocator<U>;
    };

    CRastTexelAllocator() noexcept = default;
    template <class U>
    CRastTexelAllocator(const CRastTexelAllocator<U>&) noexcept
    {
    }

    template <class U>
    void construct(U* at) noexcept
    {
        ::new ((void*)at) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        ::new ((void*)at) U(std::forward<Args>(args)...);
    }
};

struct SRastLevel {
    u32 width = 0;
    u32 height = 0;
    std::vector<u32, CRastTexelAllocator<u32>> texels;  // width x height, rows top first
};

struct SRastTexture {
    u32 format = 0;      // GXTexFmt
    u32 levelCount = 0;  // decoded levels, 0 when nothing could be decoded
    SRastLevel levels[kRastMaxLevels];
};

// The TLUT a colour-indexed texture reads: bytes holds entries 16-bit
// big-endian values of format (GXTlutFmt). Entries past entries, or past the
// bytes given, read as transparent black.
struct SRastTlut {
    const u8* bytes = nullptr;
    u32 size = 0;
    u32 format = GX_TL_RGB5A3;
    u32 entries = 0;
};

// Decodes up to levelCount levels (each half the one before, at least 1 x 1)
// of a width x height texture of format from bytes (size bytes available),
// level after level as GX stores them. Levels the bytes cannot hold are left
// out (levelCount smaller than asked). False, with out emptied, when the
// format is unknown, a side is 0 or above 1024, levelCount is 0, level 0 does
// not fit in size, or a colour-indexed format has no TLUT.
bool rastDecodeTexture(SRastTexture& out, const u8* bytes, u32 size, u32 format, u32 width, u32 height,
                       u32 levelCount, const SRastTlut* tlut);

// The texture unit's state for one texture map (GXTexObj with its LOD set-up).
struct SRastSampler {
    u32 wrapS = GX_CLAMP;  // GXTexWrapMode
    u32 wrapT = GX_CLAMP;
    u32 minFilter = GX_LINEAR;  // GXTexFilter, mip modes included
    u32 magFilter = GX_LINEAR;  // GX_NEAR or GX_LINEAR
    f32 minLod = 0.0f;
    f32 maxLod = 10.0f;
    f32 lodBias = 0.0f;
    bool biasClamp = false;  // a negative bias never takes a minified LOD below 0
    bool edgeLod = false;    // LOD from the larger axis instead of the mean of the two
};

// The LOD (log2 of texels per pixel, before bias and range) of level 0 from
// the screen-space derivatives of s and t (normalised coordinates per pixel).
f32 rastComputeLod(const SRastTexture& texture, const SRastSampler& sampler, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy);

// The texel colour at normalised (s, t) with the given LOD (from
// rastComputeLod): the magnification filter on level 0 when the biased LOD
// is below 0, else the minification filter with its mip mode on the LOD
// limited to the sampler's range. An empty texture reads opaque white.
u32 rastSample(const SRastTexture& texture, const SRastSampler& sampler, f32 s, f32 t, f32 lod);

// What rastSample reads at a LOD: a level (the last one at most), bilinear
// when linear, blended with the next level as (a (256 - f) + b f + 128) >> 8
// when the fraction f is not 0.
struct SRastLevelChoice {
    u32 level;
    u32 fraction;
    bool linear;
};
// The sampler's bias and LOD range in the 1/256 steps the choice takes.
struct SRastLodLimits {
    s32 bias, minL, maxL;
};
SRastLodLimits rastLodLimits(const SRastSampler& sampler);
SRastLevelChoice rastChooseLevel(const SRastTexture& texture, const SRastSampler& sampler,
                                 const SRastLodLimits& limits, f32 lod);

// Whether a filter (GXTexFilter, mip modes included) reads bilinearly.
bool rastLinearFilter(u32 filter);
// False when no LOD can change what rastSample reads: one level, and the
// magnification and minification filters both linear or both nearest.
bool rastLodMatters(const SRastTexture& texture, const SRastSampler& sampler);
// What rastSample reads then, at any LOD: level 0, bilinear when linear.
u32 rastSampleBase(const SRastTexture& texture, const SRastSampler& sampler, bool linear, f32 s, f32 t);
// rastSample at count coordinates with the LODs rastComputeLod gives for
// the derivatives d (ds/dx, dt/dx, ds/dy, dt/dy), into channel lanes as
// rastSampleBaseLanes does; count at most 64, d read up to count rounded up
// to a multiple of 8 (s and t as rastSampleBaseLanes reads them).
void rastSampleLodLanes(const SRastTexture& texture, const SRastSampler& sampler, const f32* s, const f32* t,
                        const f32* const d[4], u32 count, s16* const lanes[4]);
// rastSampleBase at count coordinates, each channel (red, green, blue,
// alpha) into its lane of 16-bit values. Four or eight at a time: s and t
// are read and the lanes written up to count rounded up to a multiple of 8.
void rastSampleBaseLanes(const SRastTexture& texture, const SRastSampler& sampler, bool linear, const f32* s,
                         const f32* t, u32 count, s16* const lanes[4]);
