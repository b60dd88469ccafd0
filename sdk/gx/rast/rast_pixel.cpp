// The pixel engine: depth quantising and compare, blending, logic ops, the
// update masks and the EFB pixel formats. A draw's plan picks one writer for
// its blend mode (and, when blending, its two factors), so a fragment's
// write does not look at the mode again.
#include "sdk/gx/rast/rast_plan.h"

#include "sdk/gx/rast/rast.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

u32 channel(u32 rgba, u32 i)
{
    return (rgba >> (24 - 8 * i)) & 0xFF;
}

u32 pack(const u32 c[4])
{
    return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
}

u32 expand(u32 v, u32 bits)
{
    v >>= 8 - bits;
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// A blend factor for one channel (i < 3 colour, 3 alpha); Src says whether
// it weights the source (where the colour factors name the destination).
// Factors past INVDSTALPHA read as it.
template <u32 F, bool Src>
u32 factor(const s32 s[4], u32 dst, u32 i)
{
    switch (F) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case GX_BL_SRCCLR: return Src ? channel(dst, i) : (u32)s[i];
    case GX_BL_INVSRCCLR: return 255 - (Src ? channel(dst, i) : (u32)s[i]);
    case GX_BL_SRCALPHA: return (u32)s[3];
    case GX_BL_INVSRCALPHA: return 255 - (u32)s[3];
    case GX_BL_DSTALPHA: return channel(dst, 3);
    default: return 255 - channel(dst, 3);
    }
}

u32 logic(u32 op, u32 s, u32 d)
{
    switch (op & 15) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & ~d;
    case 3: return s;
    case 4: return ~s & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return ~(s | d);
    case 9: return ~(s ^ d);
    case 10: return ~d;
    case 11: return s | ~d;
    case 12: return ~s;
    case 13: return ~s | d;
    case 14: return ~(s & d);
    default: return 0xFF;
    }
}

// Display-copy gamma 1.7 and 2.2 brighten by the inverse power.
struct SGammaTables {
    u8 v[2][256];
};

SGammaTables gammaTables()
{
    SGammaTables t;
    const double power[2] = {1.0 / 1.7, 1.0 / 2.2};
    for (u32 g = 0; g < 2; ++g)
        for (u32 i = 0; i < 256; ++i)
            t.v[g][i] = (u8)(std::pow(i / 255.0, power[g]) * 255.0 + 0.5);
    return t;
}

// Ordered dithering for the formats that keep fewer than 8 bits: a 4 x 4
// threshold, in sixteenths of one step of the kept bits, is added before
// the low bits are dropped, so a flat colour between two steps becomes a
// pattern of both in the right proportion.
void dither(u32 pixelFormat, u32 x, u32 y, u32 c[4])
{
    static const u32 kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    u32 t = kBayer[y & 3][x & 3];
    const u32 rgba6[4] = {6, 6, 6, 6}, rgb565[4] = {5, 6, 5, 8};
    const u32* bits = pixelFormat == GX_PF_RGBA6_Z24 ? rgba6 : rgb565;
    for (u32 i = 0; i < 4; ++i) {
        u32 v = c[i] + ((t << (8 - bits[i])) >> 4);
        c[i] = v > 255 ? 255 : v;
    }
}

}  // namespace

u32 rastQuantizeDepth(const SRastState& s, f32 depth)
{
    if (!(depth > 0.0f))
        depth = 0.0f;
    if (depth > 1.0f)
        depth = 1.0f;
    u32 z = (u32)((double)depth * 16777215.0 + 0.5);
    if (z > 0xFFFFFFu)
        z = 0xFFFFFFu;
    if (s.pixelFormat != GX_PF_RGB565_Z16)
        return z;
    // Linear 16-bit depth keeps the top 16 bits. The compressed formats
    // store an exponent (the count of leading one bits, up to its largest
    // value) and a mantissa of the bits after those ones and their closing
    // zero, so depths towards the far plane keep more bits: near has a 2-bit
    // exponent and 14-bit mantissa, mid 3 and 13, far 4 and 12. What is kept
    // is the depth with the bits below the mantissa cleared, which orders
    // and compares as the stored value does.
    if (s.zFormat == GX_ZC_LINEAR)
        return z & 0xFFFF00u;
    u32 expBits = s.zFormat == GX_ZC_NEAR ? 2 : s.zFormat == GX_ZC_MID ? 3 : 4;
    u32 maxExp = (1u << expBits) - 1;
    u32 ones = 0;
    while (ones < maxExp && ((z >> (23 - ones)) & 1))
        ++ones;
    u32 kept = (ones < maxExp ? ones + 1 : ones) + (16 - expBits);
    if (kept >= 24)
        return z;
    return z >> (24 - kept) << (24 - kept);
}

namespace {

// rastQuantizeDepths' 24 bits on AVX2, four doubles at a time: the same
// operations lane for lane, so the same values.
__attribute__((target("avx2"))) void quantizeDepths24Avx2(const f32* depth, u32* z, u32 count)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
    for (u32 j = 0; j < count; j += 4) {
        const __m128 d = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(depth + j), zero), one);
        const __m128i v = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(d), scale), half));
        _mm_storeu_si128((__m128i*)(z + j), v);
    }
}

}  // namespace

void rastQuantizeDepths(const SRastState& s, const f32* depth, u32* z, u32 count)
{
    if (s.pixelFormat == GX_PF_RGB565_Z16) {
        for (u32 j = 0; j < count; ++j)
            z[j] = rastQuantizeDepth(s, depth[j]);
        return;
    }
    if (rastVectorPath() == eRastVectorAvx2) {
        quantizeDepths24Avx2(depth, z, count);
        return;
    }
    // 24 bits: depth in 0..1 (max takes NaN to its 0), times 2^24 - 1 and
    // rounded in double, two at a time.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    for (u32 j = 0; j < count; j += 4) {
        const __m128 d = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(depth + j), zero), one);
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(d), scale), half));
        const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), scale), half));
        _mm_storeu_si128((__m128i*)(z + j), _mm_unpacklo_epi64(lo, hi));
    }
}

u32 rastStoreColour(u32 pixelFormat, u32 rgba)
{
    u32 c[4] = {channel(rgba, 0), channel(rgba, 1), channel(rgba, 2), channel(rgba, 3)};
    switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
        for (u32& v : c)
            v = expand(v, 6);
        break;
    case GX_PF_RGB565_Z16:
        c[0] = expand(c[0], 5);
        c[1] = expand(c[1], 6);
        c[2] = expand(c[2], 5);
        c[3] = 0xFF;
        break;
    default:
        // RGB8 keeps no alpha: it reads back opaque.
        c[3] = 0xFF;
        break;
    }
    return pack(c);
}

namespace {

// One display pixel from its source line and the lines above and below:
// the vertical filter on the colour channels (alpha stays).
u32 filteredPixel(const SRastState& s, u32 above, u32 here, u32 below)
{
    u32 c[4];
    for (u32 i = 0; i < 4; ++i)
        c[i] = channel(here, i);
    if (s.copyVFilter) {
        const u32* f = s.vfilter;
        u32 wAbove = f[0] + f[1], wHere = f[2] + f[3] + f[4], wBelow = f[5] + f[6];
        for (u32 i = 0; i < 3; ++i) {
            u32 v = (wAbove * channel(above, i) + wHere * channel(here, i) + wBelow * channel(below, i)) >> 6;
            c[i] = v > 255 ? 255 : v;
        }
    }
    return pack(c);
}

// A pixel through a gamma table (colour channels).
u32 gammaPixel(const u8* table, u32 word)
{
    u32 c[4];
    for (u32 i = 0; i < 4; ++i)
        c[i] = channel(word, i);
    for (u32 i = 0; i < 3; ++i)
        c[i] = table[c[i]];
    return pack(c);
}

}  // namespace

void rastDisplayRow(const SRastState& s, const u32* above, const u32* here, const u32* below, u32* out, u32 width)
{
    static const SGammaTables kTables = gammaTables();
    const SGammaTables* gamma =
        s.dispCopyGamma == GX_GM_1_7 || s.dispCopyGamma == GX_GM_2_2 ? &kTables : nullptr;
    u32 x = 0;
    if (s.copyVFilter) {
        // Two pixels a half: pmaddwd weighs each channel's (above, here)
        // pair, and (below, 0); every sum stays below 2^17. The alpha
        // lanes are put back from the source line after.
        const u32* f = s.vfilter;
        const s16 wAbove = (s16)(f[0] + f[1]), wHere = (s16)(f[2] + f[3] + f[4]), wBelow = (s16)(f[5] + f[6]);
        const __m128i pairWeights = _mm_set1_epi32((s32)((u32)(u16)wAbove | (u32)(u16)wHere << 16));
        const __m128i belowWeights = _mm_set1_epi32(wBelow);
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
        const __m128i alphaLanes = _mm_setr_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        for (; x + 4 <= width; x += 4) {
            const __m128i a = _mm_loadu_si128((const __m128i*)(above + x));
            const __m128i h = _mm_loadu_si128((const __m128i*)(here + x));
            const __m128i b = _mm_loadu_si128((const __m128i*)(below + x));
            __m128i halves[2];
            for (u32 k = 0; k < 2; ++k) {
                __m128i wa = k ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
                __m128i wh = k ? _mm_unpackhi_epi8(h, zero) : _mm_unpacklo_epi8(h, zero);
                __m128i wb = k ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
                __m128i p0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(wa, wh), pairWeights),
                                           _mm_madd_epi16(_mm_unpacklo_epi16(wb, zero), belowWeights));
                __m128i p1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(wa, wh), pairWeights),
                                           _mm_madd_epi16(_mm_unpackhi_epi16(wb, zero), belowWeights));
                __m128i v = _mm_min_epi16(_mm_packs_epi32(_mm_srli_epi32(p0, 6), _mm_srli_epi32(p1, 6)), full);
                halves[k] = _mm_or_si128(_mm_andnot_si128(alphaLanes, v), _mm_and_si128(alphaLanes, wh));
            }
            _mm_storeu_si128((__m128i*)(out + x), _mm_packus_epi16(halves[0], halves[1]));
        }
    } else if (!gamma) {
        std::memcpy(out, here, sizeof(u32) * width);
        return;
    }
    for (; x < width; ++x)
        out[x] = filteredPixel(s, above[x], here[x], below[x]);
    if (gamma)
        for (x = 0; x < width; ++x)
            out[x] = gammaPixel(gamma->v[s.dispCopyGamma - 1], out[x]);
}

namespace {

// Dithering, the pixel format and the update masks, after the blend.
inline void finishPixel(const SRastPixelPlan& p, u32 out[4], u32 x, u32 y, u32& dst)
{
    if (p.dither)
        dither(p.pixelFormat, x, y, out);
    u32 word = rastStoreColour(p.pixelFormat, pack(out));
    dst = (dst & p.keep) | (word & ~p.keep);
}

void writeReplace(const SRastPixelPlan& p, const s32 color[4], u32 x, u32 y, u32& dst)
{
    u32 out[4] = {(u32)color[0], (u32)color[1], (u32)color[2], (u32)color[3]};
    finishPixel(p, out, x, y, dst);
}

void writeSubtract(const SRastPixelPlan& p, const s32 color[4], u32 x, u32 y, u32& dst)
{
    u32 out[4];
    for (u32 i = 0; i < 4; ++i) {
        u32 src = (u32)color[i], d = channel(dst, i);
        out[i] = d > src ? d - src : 0;
    }
    finishPixel(p, out, x, y, dst);
}

void writeLogic(const SRastPixelPlan& p, const s32 color[4], u32 x, u32 y, u32& dst)
{
    u32 out[4];
    for (u32 i = 0; i < 4; ++i)
        out[i] = logic(p.logicOp, (u32)color[i], channel(dst, i)) & 0xFF;
    finishPixel(p, out, x, y, dst);
}

template <u32 S, u32 D>
void writeBlend(const SRastPixelPlan& p, const s32 color[4], u32 x, u32 y, u32& dst)
{
    u32 out[4];
    const u32 old = dst;
    for (u32 i = 0; i < 4; ++i) {
        u32 v = ((u32)color[i] * factor<S, true>(color, old, i) + channel(old, i) * factor<D, false>(color, old, i) +
                 127) / 255;
        out[i] = v > 255 ? 255 : v;
    }
    finishPixel(p, out, x, y, dst);
}

template <u32... I>
constexpr std::array<RastPixelWriter, sizeof...(I)> blendWriters(std::integer_sequence<u32, I...>)
{
    return {{&writeBlend<I / 8, I % 8>...}};
}

const std::array<RastPixelWriter, 64> kBlendWriters = blendWriters(std::make_integer_sequence<u32, 64>());

}  // namespace

namespace {

// Lanes hold two pixels of 16-bit channels in memory order: alpha, blue,
// green, red (the bytes of a word 0xRRGGBBAA).
inline __m128i broadcastAlpha(__m128i v)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
}

template <u32 F, bool Src>
inline __m128i blendFactor(__m128i s, __m128i d)
{
    const __m128i full = _mm_set1_epi16(255);
    switch (F) {
    case GX_BL_ZERO: return _mm_setzero_si128();
    case GX_BL_ONE: return full;
    case GX_BL_SRCCLR: return Src ? d : s;
    case GX_BL_INVSRCCLR: return _mm_sub_epi16(full, Src ? d : s);
    case GX_BL_SRCALPHA: return broadcastAlpha(s);
    case GX_BL_INVSRCALPHA: return _mm_sub_epi16(full, broadcastAlpha(s));
    case GX_BL_DSTALPHA: return broadcastAlpha(d);
    default: return _mm_sub_epi16(full, broadcastAlpha(d));
    }
}

// min(255, (s fs + d fd + 127) / 255) of two pixels: pmaddwd sums each
// channel's pair exactly; (v + 1 + (v >> 8)) >> 8 is v / 255 below 65,535,
// and above 65,280 both are past 255.
template <u32 S, u32 D>
inline __m128i blendPixels(__m128i s, __m128i d)
{
    const __m128i fs = blendFactor<S, true>(s, d), fd = blendFactor<D, false>(s, d);
    // Factors that sum to at most 255 keep every sum in 16 bits.
    constexpr bool narrow = S == GX_BL_ZERO || D == GX_BL_ZERO ||
                            (S == GX_BL_SRCALPHA && D == GX_BL_INVSRCALPHA) ||
                            (S == GX_BL_INVSRCALPHA && D == GX_BL_SRCALPHA) ||
                            (S == GX_BL_DSTALPHA && D == GX_BL_INVDSTALPHA) ||
                            (S == GX_BL_INVDSTALPHA && D == GX_BL_DSTALPHA);
    if (narrow) {
        __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, fs), _mm_mullo_epi16(d, fd)), _mm_set1_epi16(127));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
    }
    const __m128i round = _mm_set1_epi32(127), one = _mm_set1_epi32(1);
    __m128i v0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s, d), _mm_unpacklo_epi16(fs, fd)), round);
    __m128i v1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s, d), _mm_unpackhi_epi16(fs, fd)), round);
    v0 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(v0, one), _mm_srli_epi32(v0, 8)), 8);
    v1 = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(v1, one), _mm_srli_epi32(v1, 8)), 8);
    return _mm_min_epi16(_mm_packs_epi32(v0, v1), _mm_set1_epi16(255));
}

// The pixel format's stored form (rastStoreColour) of two pixels.
template <bool Six>
inline __m128i storeLanes(__m128i v)
{
    if (Six) {
        __m128i kept = _mm_srli_epi16(v, 2);
        return _mm_or_si128(_mm_slli_epi16(kept, 2), _mm_srli_epi16(kept, 4));
    }
    // RGB8 keeps no alpha: it reads back opaque.
    return _mm_or_si128(v, _mm_setr_epi16(255, 0, 0, 0, 255, 0, 0, 0));
}

// Writes count fragments four at a time; a last group of fewer reads the
// colour lanes past count as padding, and reads and writes its fragments'
// pixels alone.
template <u32 Mode, u32 S, u32 D, bool Six>
void writeLanes(const SRastPixelPlan& p, const s16* const color[4], const u16* x, u32 count, u32* row)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i keep = _mm_set1_epi32((int)p.keep);
    for (u32 j = 0; j < count; j += 4) {
        __m128i ab = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(color[3] + j)),
                                        _mm_loadl_epi64((const __m128i*)(color[2] + j)));
        __m128i gr = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(color[1] + j)),
                                        _mm_loadl_epi64((const __m128i*)(color[0] + j)));
        __m128i s01 = _mm_min_epi16(_mm_max_epi16(_mm_unpacklo_epi32(ab, gr), zero), full);
        __m128i s23 = _mm_min_epi16(_mm_max_epi16(_mm_unpackhi_epi32(ab, gr), zero), full);
        u32* at = row + x[j];
        const u32 n = count - j < 4 ? count - j : 4;
        const bool together = n == 4 && x[j + 3] == x[j] + 3;
        __m128i old;
        if (together) {
            old = _mm_loadu_si128((const __m128i*)at);
        } else {
            alignas(16) u32 words[4] = {0, 0, 0, 0};
            for (u32 k = 0; k < n; ++k)
                words[k] = row[x[j + k]];
            old = _mm_load_si128((const __m128i*)words);
        }
        __m128i d01 = _mm_unpacklo_epi8(old, zero), d23 = _mm_unpackhi_epi8(old, zero);
        if (Mode == eRastLanesBlend) {
            s01 = blendPixels<S, D>(s01, d01);
            s23 = blendPixels<S, D>(s23, d23);
        } else if (Mode == eRastLanesSubtract) {
            s01 = _mm_subs_epu16(d01, s01);
            s23 = _mm_subs_epu16(d23, s23);
        }
        __m128i word = _mm_packus_epi16(storeLanes<Six>(s01), storeLanes<Six>(s23));
        word = _mm_or_si128(_mm_and_si128(old, keep), _mm_andnot_si128(keep, word));
        if (together) {
            _mm_storeu_si128((__m128i*)at, word);
        } else {
            alignas(16) u32 words[4];
            _mm_store_si128((__m128i*)words, word);
            for (u32 k = 0; k < n; ++k)
                row[x[j + k]] = words[k];
        }
    }
}

// writeLanes sixteen or eight pixels at a time on AVX2, each 128-bit half
// holding four pixels as the four-lane code holds them, so the same bytes.
// A group whose pixels are not side by side, and the last few, go through
// the four-lane code.
#define RAST_AVX2 __attribute__((target("avx2")))
// The pixel loop steps its four lane pointers as four scalars: packed into
// one vector (as GCC otherwise does), each would be taken out again.
#define RAST_SCALAR_POINTERS __attribute__((optimize("no-tree-slp-vectorize")))

RAST_AVX2 inline __m256i broadcastAlpha8(__m256i v)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0), 0);
}

template <u32 F, bool Src>
RAST_AVX2 inline __m256i blendFactor8(__m256i s, __m256i d)
{
    const __m256i full = _mm256_set1_epi16(255);
    switch (F) {
    case GX_BL_ZERO: return _mm256_setzero_si256();
    case GX_BL_ONE: return full;
    case GX_BL_SRCCLR: return Src ? d : s;
    case GX_BL_INVSRCCLR: return _mm256_sub_epi16(full, Src ? d : s);
    case GX_BL_SRCALPHA: return broadcastAlpha8(s);
    case GX_BL_INVSRCALPHA: return _mm256_sub_epi16(full, broadcastAlpha8(s));
    case GX_BL_DSTALPHA: return broadcastAlpha8(d);
    default: return _mm256_sub_epi16(full, broadcastAlpha8(d));
    }
}

template <u32 S, u32 D>
RAST_AVX2 inline __m256i blendPixels8(__m256i s, __m256i d)
{
    const __m256i fs = blendFactor8<S, true>(s, d), fd = blendFactor8<D, false>(s, d);
    constexpr bool narrow = S == GX_BL_ZERO || D == GX_BL_ZERO ||
                            (S == GX_BL_SRCALPHA && D == GX_BL_INVSRCALPHA) ||
                            (S == GX_BL_INVSRCALPHA && D == GX_BL_SRCALPHA) ||
                            (S == GX_BL_DSTALPHA && D == GX_BL_INVDSTALPHA) ||
                            (S == GX_BL_INVDSTALPHA && D == GX_BL_DSTALPHA);
    if (narrow) {
        __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, fs), _mm256_mullo_epi16(d, fd)),
                                     _mm256_set1_epi16(127));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)),
                                 8);
    }
    const __m256i round = _mm256_set1_epi32(127), one = _mm256_set1_epi32(1);
    __m256i v0 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s, d), _mm256_unpacklo_epi16(fs, fd)), round);
    __m256i v1 = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s, d), _mm256_unpackhi_epi16(fs, fd)), round);
    v0 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(v0, one), _mm256_srli_epi32(v0, 8)), 8);
    v1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(v1, one), _mm256_srli_epi32(v1, 8)), 8);
    return _mm256_min_epi16(_mm256_packs_epi32(v0, v1), _mm256_set1_epi16(255));
}

template <bool Six>
RAST_AVX2 inline __m256i storeLanes8(__m256i v)
{
    if (Six) {
        __m256i kept = _mm256_srli_epi16(v, 2);
        return _mm256_or_si256(_mm256_slli_epi16(kept, 2), _mm256_srli_epi16(kept, 4));
    }
    return _mm256_or_si256(v, _mm256_setr_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0));
}

// Eight 16-bit values, four to each half's low 64 bits.
RAST_AVX2 inline __m256i spreadHalves(const s16* lane)
{
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)lane)),
                                    _MM_SHUFFLE(1, 1, 0, 0));
}

// Four pixels' four channels clamped to 0..255.
RAST_AVX2 inline __m256i clampChannels8(__m256i v)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The old words' bits the update masks keep (Keep: some are kept).
template <bool Keep>
RAST_AVX2 inline __m256i keepBits8(__m256i old, __m256i word, __m256i keep)
{
    return Keep ? _mm256_or_si256(_mm256_and_si256(old, keep), _mm256_andnot_si256(keep, word)) : word;
}

template <u32 Mode, u32 S, u32 D, bool Six>
RAST_AVX2 inline __m256i blendOrSubtract8(__m256i s, __m256i d)
{
    if (Mode == eRastLanesBlend)
        return blendPixels8<S, D>(s, d);
    if (Mode == eRastLanesSubtract)
        return _mm256_subs_epu16(d, s);
    return s;
}

template <u32 Mode, u32 S, u32 D, bool Six, bool Keep>
RAST_AVX2 RAST_SCALAR_POINTERS inline void writeRuns8(const SRastPixelPlan& p, const s16* const color[4],
                                                      const u16* x, u32 count, u32* row)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi32((int)p.keep);
    // The lanes as plain pointers (stepped one by one, not as a vector of
    // four).
    const s16* red = color[0];
    const s16* green = color[1];
    const s16* blue = color[2];
    const s16* alpha = color[3];
    u32 j = 0;
    // Sixteen side by side: each channel's lane read whole, its 128-bit
    // halves holding pixels 0-7 and 8-15; the destination's halves are
    // paired to match (pixels 0-3 with 8-11, 4-7 with 12-15) and put back.
    while (j + 16 <= count && x[j + 15] == x[j] + 15) {
        const __m256i a = _mm256_loadu_si256((const __m256i*)(alpha + j));
        const __m256i b = _mm256_loadu_si256((const __m256i*)(blue + j));
        const __m256i g = _mm256_loadu_si256((const __m256i*)(green + j));
        const __m256i r = _mm256_loadu_si256((const __m256i*)(red + j));
        const __m256i abLow = _mm256_unpacklo_epi16(a, b), abHigh = _mm256_unpackhi_epi16(a, b);
        const __m256i grLow = _mm256_unpacklo_epi16(g, r), grHigh = _mm256_unpackhi_epi16(g, r);
        u32* at = row + x[j];
        const __m256i old0 = _mm256_loadu_si256((const __m256i*)at);
        const __m256i old1 = _mm256_loadu_si256((const __m256i*)(at + 8));
        const __m256i first = _mm256_permute2x128_si256(old0, old1, 0x20);
        const __m256i second = _mm256_permute2x128_si256(old0, old1, 0x31);
        // Pixels 0, 1 | 8, 9; 2, 3 | 10, 11; 4, 5 | 12, 13; 6, 7 | 14, 15.
        const __m256i s0 = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpacklo_epi32(abLow, grLow)),
                                                             _mm256_unpacklo_epi8(first, zero));
        const __m256i s1 = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpackhi_epi32(abLow, grLow)),
                                                             _mm256_unpackhi_epi8(first, zero));
        const __m256i s2 = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpacklo_epi32(abHigh, grHigh)),
                                                             _mm256_unpacklo_epi8(second, zero));
        const __m256i s3 = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpackhi_epi32(abHigh, grHigh)),
                                                             _mm256_unpackhi_epi8(second, zero));
        const __m256i w01 = _mm256_packus_epi16(storeLanes8<Six>(s0), storeLanes8<Six>(s1));
        const __m256i w23 = _mm256_packus_epi16(storeLanes8<Six>(s2), storeLanes8<Six>(s3));
        _mm256_storeu_si256((__m256i*)at, keepBits8<Keep>(old0, _mm256_permute2x128_si256(w01, w23, 0x20), keep));
        _mm256_storeu_si256((__m256i*)(at + 8),
                            keepBits8<Keep>(old1, _mm256_permute2x128_si256(w01, w23, 0x31), keep));
        j += 16;
    }
    while (j + 8 <= count) {
        if (x[j + 7] != x[j] + 7) {
            const s16* const part[4] = {red + j, green + j, blue + j, alpha + j};
            writeLanes<Mode, S, D, Six>(p, part, x + j, 8, row);
            j += 8;
            continue;
        }
        // Pixels 0, 1 and 4, 5 in a; 2, 3 and 6, 7 in b: the halves of
        // the destination's unpacking.
        const __m256i ab = _mm256_unpacklo_epi16(spreadHalves(alpha + j), spreadHalves(blue + j));
        const __m256i gr = _mm256_unpacklo_epi16(spreadHalves(green + j), spreadHalves(red + j));
        u32* at = row + x[j];
        const __m256i old = _mm256_loadu_si256((const __m256i*)at);
        const __m256i a = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpacklo_epi32(ab, gr)),
                                                            _mm256_unpacklo_epi8(old, zero));
        const __m256i b = blendOrSubtract8<Mode, S, D, Six>(clampChannels8(_mm256_unpackhi_epi32(ab, gr)),
                                                            _mm256_unpackhi_epi8(old, zero));
        const __m256i word = _mm256_packus_epi16(storeLanes8<Six>(a), storeLanes8<Six>(b));
        _mm256_storeu_si256((__m256i*)at, keepBits8<Keep>(old, word, keep));
        j += 8;
    }
    if (j < count) {
        const s16* const part[4] = {red + j, green + j, blue + j, alpha + j};
        writeLanes<Mode, S, D, Six>(p, part, x + j, count - j, row);
    }
}

template <u32 Mode, u32 S, u32 D, bool Six>
RAST_AVX2 RAST_SCALAR_POINTERS void writeLanes8(const SRastPixelPlan& p, const s16* const color[4], const u16* x,
                                                u32 count, u32* row)
{
    if (p.keep)
        writeRuns8<Mode, S, D, Six, true>(p, color, x, count, row);
    else
        writeRuns8<Mode, S, D, Six, false>(p, color, x, count, row);
}

template <bool Six, u32... I>
constexpr std::array<RastLaneWriter, sizeof...(I)> blendLaneWriters8(std::integer_sequence<u32, I...>)
{
    return {{&writeLanes8<eRastLanesBlend, I / 8, I % 8, Six>...}};
}

const std::array<RastLaneWriter, 64> kBlendLaneWriters8[2] = {
    blendLaneWriters8<false>(std::make_integer_sequence<u32, 64>()),
    blendLaneWriters8<true>(std::make_integer_sequence<u32, 64>())};

template <bool Six, u32... I>
constexpr std::array<RastLaneWriter, sizeof...(I)> blendLaneWriters(std::integer_sequence<u32, I...>)
{
    return {{&writeLanes<eRastLanesBlend, I / 8, I % 8, Six>...}};
}

const std::array<RastLaneWriter, 64> kBlendLaneWriters[2] = {
    blendLaneWriters<false>(std::make_integer_sequence<u32, 64>()),
    blendLaneWriters<true>(std::make_integer_sequence<u32, 64>())};

}  // namespace

void rastPlanPixel(const SRastState& s, SRastPixelPlan& p)
{
    p.blendSrc = s.blendSrc < 8 ? s.blendSrc : 7;
    p.blendDst = s.blendDst < 8 ? s.blendDst : 7;
    p.logicOp = s.logicOp;
    p.pixelFormat = s.pixelFormat;
    p.dither = s.dither && (s.pixelFormat == GX_PF_RGBA6_Z24 || s.pixelFormat == GX_PF_RGB565_Z16);
    p.keep = (s.colorUpdate ? 0u : 0xFFFFFF00u) | (s.alphaUpdate ? 0u : 0xFFu);
    if (!s.colorUpdate && !s.alphaUpdate) {
        p.write = nullptr;
        return;
    }
    switch (s.blendMode) {
    case GX_BM_BLEND: p.write = kBlendWriters[p.blendSrc * 8 + p.blendDst]; break;
    case GX_BM_SUBTRACT: p.write = writeSubtract; break;
    case GX_BM_LOGIC: p.write = writeLogic; break;
    default: p.write = writeReplace; break;
    }
    // The lanes take the 8-bit formats, and 6-bit ones without dithering.
    p.lanes = eRastLanesNone;
    p.writeLanes = nullptr;
    const bool eightBits = s.pixelFormat == GX_PF_RGB8_Z24 || s.pixelFormat == GX_PF_Z24;
    const bool sixBits = s.pixelFormat == GX_PF_RGBA6_Z24 && !p.dither;
    if (!eightBits && !sixBits)
        return;
    const bool avx2 = rastVectorPath() == eRastVectorAvx2;
    switch (s.blendMode) {
    case GX_BM_BLEND:
        p.lanes = eRastLanesBlend;
        p.writeLanes = (avx2 ? kBlendLaneWriters8 : kBlendLaneWriters)[sixBits][p.blendSrc * 8 + p.blendDst];
        break;
    case GX_BM_SUBTRACT:
        p.lanes = eRastLanesSubtract;
        if (avx2)
            p.writeLanes = sixBits ? writeLanes8<eRastLanesSubtract, 0, 0, true> : writeLanes8<eRastLanesSubtract, 0, 0, false>;
        else
            p.writeLanes = sixBits ? writeLanes<eRastLanesSubtract, 0, 0, true> : writeLanes<eRastLanesSubtract, 0, 0, false>;
        break;
    case GX_BM_LOGIC: break;
    default:
        p.lanes = eRastLanesReplace;
        if (avx2)
            p.writeLanes = sixBits ? writeLanes8<eRastLanesReplace, 0, 0, true> : writeLanes8<eRastLanesReplace, 0, 0, false>;
        else
            p.writeLanes = sixBits ? writeLanes<eRastLanesReplace, 0, 0, true> : writeLanes<eRastLanesReplace, 0, 0, false>;
        break;
    }
}

void rastWriteLanes(const SRastPixelPlan& p, const s16* const color[4], const u16* x, u32 count, u32* row)
{
    p.writeLanes(p, color, x, count, row);
}
