// rastSampleBase over a chunk of fragments, four at a time, for a level 0
// whose sides are powers of two (the common case; other sides go fragment
// by fragment). The rules are rast_texture.h's, in exact integer steps:
// - the texel position floor(s * side * 256) is taken in float, where s *
//   (side * 256) is exact for a side that is a power of two (a product that
//   overflows is pinned like any position past +-2^30, and NaN reads 0);
// - the bilinear sum of texel * weightS * weightT is taken a row at a time:
//   each row's texel * weightS pair fits 16 bits (at most 255 * 256), two
//   channels to a 32-bit lane; the two rows are then weighed by pmaddwd on
//   the row sums less 32768 (so that they fit its signed 16 bits), which
//   takes 32768 * 256 off the sum, added back before the rounding.
#include "sdk/gx/rast/rast_texture.h"

#include "sdk/gx/rast/rast.h"
#include "sdk/gx/rast/rast_plan.h"

#include <immintrin.h>

#include <cstring>

namespace {

const f32 kMaxPositionF = 1073741824.0f;

// floor(s * scale) pinned to +-2^30, NaN as 0, four at a time.
inline __m128i fixedPositions(__m128 s, __m128 scale)
{
    __m128 p = _mm_mul_ps(s, scale);
    p = _mm_andnot_ps(_mm_cmpunord_ps(p, p), p);  // (min and max would keep a NaN)
    p = _mm_min_ps(_mm_max_ps(p, _mm_set1_ps(-kMaxPositionF)), _mm_set1_ps(kMaxPositionF));
    __m128i i = _mm_cvttps_epi32(p);
    // Truncation went up for a negative fraction: take one off there.
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), p)));
}

// Wraps texel indices into 0 .. side - 1 (side a power of two).
template <u32 Mode>
inline __m128i wrapIndices(__m128i i, s32 side)
{
    const u32 mode = Mode;
    if (mode == GX_REPEAT)
        return _mm_and_si128(i, _mm_set1_epi32(side - 1));
    if (mode == GX_MIRROR) {
        // Within a period of two sides, the second side runs backwards:
        // period - 1 - m is m with every bit below the period flipped.
        const __m128i period = _mm_set1_epi32(2 * side - 1);
        __m128i m = _mm_and_si128(i, period);
        __m128i back = _mm_cmpeq_epi32(_mm_and_si128(m, _mm_set1_epi32(side)), _mm_set1_epi32(side));
        return _mm_xor_si128(m, _mm_and_si128(back, period));
    }
    // Clamped: below 0 to 0, past the last texel to it.
    i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);
    const __m128i last = _mm_set1_epi32(side - 1);
    __m128i past = _mm_cmpgt_epi32(i, last);
    return _mm_or_si128(_mm_andnot_si128(past, i), _mm_and_si128(past, last));
}

inline u32 log2Side(u32 side)
{
    u32 n = 0;
    while ((1u << n) < side)
        ++n;
    return n;
}

// The texels at index and index + 1 of each lane, when the two are
// neighbours in their row: one 8-byte load a lane.
inline void gatherPairs(const u32* texels, __m128i index, __m128i& first, __m128i& second)
{
    alignas(16) u32 at[4];
    _mm_store_si128((__m128i*)at, index);
    const __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(texels + at[0])),
                                           _mm_loadl_epi64((const __m128i*)(texels + at[1])));
    const __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(texels + at[2])),
                                           _mm_loadl_epi64((const __m128i*)(texels + at[3])));
    first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
}

// gatherPairs of both rows, the second a row below the first (stride
// texels on): the indices are taken out of the lanes once.
inline void gatherQuads(const u32* texels, __m128i index, u32 stride, __m128i& c00, __m128i& c10, __m128i& c01,
                        __m128i& c11)
{
    alignas(16) u32 at[4];
    _mm_store_si128((__m128i*)at, index);
    const u32* a[4] = {texels + at[0], texels + at[1], texels + at[2], texels + at[3]};
    const __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)a[0]), _mm_loadl_epi64((const __m128i*)a[1]));
    const __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)a[2]), _mm_loadl_epi64((const __m128i*)a[3]));
    const __m128i q01 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(a[0] + stride)),
                                           _mm_loadl_epi64((const __m128i*)(a[1] + stride)));
    const __m128i q23 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(a[2] + stride)),
                                           _mm_loadl_epi64((const __m128i*)(a[3] + stride)));
    c00 = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
    c10 = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
    c01 = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(q01), _mm_castsi128_ps(q23), _MM_SHUFFLE(2, 0, 2, 0)));
    c11 = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(q01), _mm_castsi128_ps(q23), _MM_SHUFFLE(3, 1, 3, 1)));
}

inline __m128i gather(const u32* texels, __m128i index)
{
    alignas(16) u32 at[4];
    _mm_store_si128((__m128i*)at, index);
    return _mm_setr_epi32((int)texels[at[0]], (int)texels[at[1]], (int)texels[at[2]], (int)texels[at[3]]);
}

// Four texel words (0xRRGGBBAA) into the four channel lanes at j.
inline void storeWords(__m128i words, s16* const lanes[4], u32 j)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (u32 ch = 0; ch < 4; ++ch) {
        __m128i v = _mm_and_si128(_mm_srli_epi32(words, 24 - 8 * ch), byte);
        _mm_storel_epi64((__m128i*)(lanes[ch] + j), _mm_packs_epi32(v, v));
    }
}

// The weighed sum of one row's two texels: a, b four texel words,
// weights ws0 / ws1 in both 16-bit halves of each lane; the result has, per
// lane, two channels' row sums less 32768 (alpha and green, or blue and
// red with high set).
inline __m128i rowSums(__m128i a, __m128i b, __m128i ws0, __m128i ws1, bool high)
{
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    if (high) {
        a = _mm_srli_epi32(a, 8);
        b = _mm_srli_epi32(b, 8);
    }
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, mask), ws0), _mm_mullo_epi16(_mm_and_si128(b, mask), ws1));
    return _mm_sub_epi16(sum, _mm_set1_epi16(-32768));
}

// Rows A and B weighed and rounded: per lane (pixel) the channel at the
// low half of the row sums (low) and the one at the high half (high).
inline void columnSums(__m128i rowA, __m128i rowB, __m128i wt, __m128i& low, __m128i& high)
{
    // Pairs (A, B) of one channel in each lane.
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    __m128i lowPairs = _mm_or_si128(_mm_and_si128(rowA, lowHalf), _mm_slli_epi32(rowB, 16));
    __m128i highPairs = _mm_or_si128(_mm_srli_epi32(rowA, 16), _mm_andnot_si128(lowHalf, rowB));
    const __m128i back = _mm_set1_epi32(32768 * 256 + 32768);
    low = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(lowPairs, wt), back), 16);
    high = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(highPairs, wt), back), 16);
}

// Four at a time over a level whose sides are powers of two, with the
// wrap modes (GX_REPEAT, GX_MIRROR, anything else clamps) and the filter
// fixed.
template <u32 WrapS, u32 WrapT, bool Linear>
void sampleLanes(const SRastLevel& level, const f32* s, const f32* t, u32 count, s16* const lanes[4])
{
    const s32 w = (s32)level.width, h = (s32)level.height;
    const __m128i rowShift = _mm_cvtsi32_si128((int)log2Side(level.width));
    const __m128 scaleS = _mm_set1_ps((f32)(w * 256)), scaleT = _mm_set1_ps((f32)(h * 256));
    const u32* texels = level.texels.data();
    const __m128i half = _mm_set1_epi32(128), fraction = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
    const __m128i whole = _mm_set1_epi32(256), width = _mm_set1_epi32(w);
    s16* const red = lanes[0];
    s16* const green = lanes[1];
    s16* const blue = lanes[2];
    s16* const alphaLane = lanes[3];
    for (u32 j = 0; j < count; j += 4) {
        __m128i u = fixedPositions(_mm_loadu_ps(s + j), scaleS);
        __m128i v = fixedPositions(_mm_loadu_ps(t + j), scaleT);
        if (!Linear) {
            __m128i x = wrapIndices<WrapS>(_mm_srai_epi32(u, 8), w);
            __m128i y = wrapIndices<WrapT>(_mm_srai_epi32(v, 8), h);
            storeWords(gather(texels, _mm_add_epi32(_mm_sll_epi32(y, rowShift), x)), lanes, j);
            continue;
        }
        // Texel centres sit at half a texel: move the position back by 128.
        u = _mm_sub_epi32(u, half);
        v = _mm_sub_epi32(v, half);
        __m128i x0 = _mm_srai_epi32(u, 8), y0 = _mm_srai_epi32(v, 8);
        __m128i fs = _mm_and_si128(u, fraction), ft = _mm_and_si128(v, fraction);
        __m128i xa = wrapIndices<WrapS>(x0, w), xb = wrapIndices<WrapS>(_mm_add_epi32(x0, one), w);
        __m128i ya = _mm_sll_epi32(wrapIndices<WrapT>(y0, h), rowShift);
        __m128i yb = _mm_sll_epi32(wrapIndices<WrapT>(_mm_add_epi32(y0, one), h), rowShift);
        __m128i c00, c10, c01, c11;
        const int pairs = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(xb, _mm_add_epi32(xa, one))));
        const int below = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(yb, _mm_add_epi32(ya, width))));
        if ((pairs & below) == 15) {
            gatherQuads(texels, _mm_add_epi32(ya, xa), (u32)w, c00, c10, c01, c11);
        } else if (pairs == 15) {
            gatherPairs(texels, _mm_add_epi32(ya, xa), c00, c10);
            gatherPairs(texels, _mm_add_epi32(yb, xa), c01, c11);
        } else {
            c00 = gather(texels, _mm_add_epi32(ya, xa));
            c10 = gather(texels, _mm_add_epi32(ya, xb));
            c01 = gather(texels, _mm_add_epi32(yb, xa));
            c11 = gather(texels, _mm_add_epi32(yb, xb));
        }
        // Weights: 256 - f and f, in both halves of a lane (S) or as the
        // pair (256 - f, f) (T).
        __m128i ws0 = _mm_sub_epi32(whole, fs), ws1 = fs;
        ws0 = _mm_or_si128(ws0, _mm_slli_epi32(ws0, 16));
        ws1 = _mm_or_si128(ws1, _mm_slli_epi32(ws1, 16));
        __m128i wt = _mm_or_si128(_mm_sub_epi32(whole, ft), _mm_slli_epi32(ft, 16));
        __m128i a, g, b, r;
        columnSums(rowSums(c00, c10, ws0, ws1, false), rowSums(c01, c11, ws0, ws1, false), wt, a, g);
        columnSums(rowSums(c00, c10, ws0, ws1, true), rowSums(c01, c11, ws0, ws1, true), wt, b, r);
        _mm_storel_epi64((__m128i*)(red + j), _mm_packs_epi32(r, r));
        _mm_storel_epi64((__m128i*)(green + j), _mm_packs_epi32(g, g));
        _mm_storel_epi64((__m128i*)(blue + j), _mm_packs_epi32(b, b));
        _mm_storel_epi64((__m128i*)(alphaLane + j), _mm_packs_epi32(a, a));
    }
}

// The same steps eight at a time on AVX2, lane for lane the same integer
// and float operations, so the same bytes; a last group of fewer than eight
// reads and writes the lanes past count as padding.
#define RAST_AVX2 __attribute__((target("avx2")))

RAST_AVX2 inline __m256 pinnedPositions8(__m256 p)
{
    p = _mm256_andnot_ps(_mm256_cmp_ps(p, p, _CMP_UNORD_Q), p);
    return _mm256_min_ps(_mm256_max_ps(p, _mm256_set1_ps(-kMaxPositionF)), _mm256_set1_ps(kMaxPositionF));
}

// fixedPositions eight at a time, for s and t together.
RAST_AVX2 inline void fixedPositions8(__m256 s, __m256 t, __m256 scaleS, __m256 scaleT, __m256i& u, __m256i& v)
{
    __m256 ps = _mm256_mul_ps(s, scaleS), pt = _mm256_mul_ps(t, scaleT);
    // Only a NaN or a position past +-2^30 is changed: when every lane of
    // both is within, the pinning is left out.
    const __m256 sign = _mm256_set1_ps(-0.0f), most = _mm256_set1_ps(kMaxPositionF);
    const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, ps), most, _CMP_NLE_UQ),
                                        _mm256_cmp_ps(_mm256_andnot_ps(sign, pt), most, _CMP_NLE_UQ));
    if (_mm256_movemask_ps(outside)) {
        ps = pinnedPositions8(ps);
        pt = pinnedPositions8(pt);
    }
    // The floor of a float within +-2^30 is a whole float, converted exactly.
    u = _mm256_cvttps_epi32(_mm256_floor_ps(ps));
    v = _mm256_cvttps_epi32(_mm256_floor_ps(pt));
}

template <u32 Mode>
RAST_AVX2 inline __m256i wrapIndices8(__m256i i, s32 side)
{
    const u32 mode = Mode;
    if (mode == GX_REPEAT)
        return _mm256_and_si256(i, _mm256_set1_epi32(side - 1));
    if (mode == GX_MIRROR) {
        const __m256i period = _mm256_set1_epi32(2 * side - 1);
        __m256i m = _mm256_and_si256(i, period);
        __m256i back = _mm256_cmpeq_epi32(_mm256_and_si256(m, _mm256_set1_epi32(side)), _mm256_set1_epi32(side));
        return _mm256_xor_si256(m, _mm256_and_si256(back, period));
    }
    i = _mm256_andnot_si256(_mm256_srai_epi32(i, 31), i);
    const __m256i last = _mm256_set1_epi32(side - 1);
    __m256i past = _mm256_cmpgt_epi32(i, last);
    return _mm256_or_si256(_mm256_andnot_si256(past, i), _mm256_and_si256(past, last));
}

RAST_AVX2 inline __m256i gather8(const u32* texels, __m256i index)
{
    alignas(32) u32 at[8];
    _mm256_store_si256((__m256i*)at, index);
    return _mm256_setr_epi32((int)texels[at[0]], (int)texels[at[1]], (int)texels[at[2]], (int)texels[at[3]],
                             (int)texels[at[4]], (int)texels[at[5]], (int)texels[at[6]], (int)texels[at[7]]);
}

RAST_AVX2 inline __m256i joinHalves(__m128i lo, __m128i hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The texels at index and index + 1 of each lane (neighbours in their row).
RAST_AVX2 inline void gatherPairs8(const u32* texels, __m256i index, __m256i& first, __m256i& second)
{
    alignas(32) u32 at[8];
    _mm256_store_si256((__m256i*)at, index);
    __m128i p[4];
    for (u32 k = 0; k < 4; ++k)
        p[k] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(texels + at[2 * k])),
                                  _mm_loadl_epi64((const __m128i*)(texels + at[2 * k + 1])));
    const __m256 lo = _mm256_castsi256_ps(joinHalves(p[0], p[2])), hi = _mm256_castsi256_ps(joinHalves(p[1], p[3]));
    first = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Two neighbouring texels as one 64-bit word (texel rows are only 4-byte
// aligned, so the load goes through memcpy).
inline long long texelPair(const u32* p)
{
    long long pair;
    std::memcpy(&pair, p, sizeof(pair));
    return pair;
}

// gatherPairs8 of both rows, the second stride texels on.
RAST_AVX2 inline void gatherQuads8(const u32* texels, __m256i index, u32 stride, __m256i& c00, __m256i& c10,
                                   __m256i& c01, __m256i& c11)
{
    // The indices two at a time out of 64-bit halves; every load spelt out
    // so that the pairs stay in registers.
    const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
    const u64 i01 = (u64)_mm_cvtsi128_si64(lo), i23 = (u64)_mm_extract_epi64(lo, 1);
    const u64 i45 = (u64)_mm_cvtsi128_si64(hi), i67 = (u64)_mm_extract_epi64(hi, 1);
    const u32* a0 = texels + (u32)i01;
    const u32* a1 = texels + (u32)(i01 >> 32);
    const u32* a2 = texels + (u32)i23;
    const u32* a3 = texels + (u32)(i23 >> 32);
    const u32* a4 = texels + (u32)i45;
    const u32* a5 = texels + (u32)(i45 >> 32);
    const u32* a6 = texels + (u32)i67;
    const u32* a7 = texels + (u32)(i67 >> 32);
    // Pixels 0, 1 and 4, 5 in pl; 2, 3 and 6, 7 in ph (and the row below
    // in ql, qh): lanes 0-3 in the low halves, 4-7 in the high ones.
    const __m256 pl = _mm256_castsi256_ps(_mm256_set_epi64x(texelPair(a5), texelPair(a4),
                                                            texelPair(a1), texelPair(a0)));
    const __m256 ph = _mm256_castsi256_ps(_mm256_set_epi64x(texelPair(a7), texelPair(a6),
                                                            texelPair(a3), texelPair(a2)));
    const __m256 ql = _mm256_castsi256_ps(_mm256_set_epi64x(texelPair(a5 + stride),
                                                            texelPair(a4 + stride),
                                                            texelPair(a1 + stride),
                                                            texelPair(a0 + stride)));
    const __m256 qh = _mm256_castsi256_ps(_mm256_set_epi64x(texelPair(a7 + stride),
                                                            texelPair(a6 + stride),
                                                            texelPair(a3 + stride),
                                                            texelPair(a2 + stride)));
    c00 = _mm256_castps_si256(_mm256_shuffle_ps(pl, ph, _MM_SHUFFLE(2, 0, 2, 0)));
    c10 = _mm256_castps_si256(_mm256_shuffle_ps(pl, ph, _MM_SHUFFLE(3, 1, 3, 1)));
    c01 = _mm256_castps_si256(_mm256_shuffle_ps(ql, qh, _MM_SHUFFLE(2, 0, 2, 0)));
    c11 = _mm256_castps_si256(_mm256_shuffle_ps(ql, qh, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Two lanes of eight 32-bit values (each within 16 bits) into two channel
// lanes at j.
RAST_AVX2 inline void storeLanePair8(__m256i x, __m256i y, s16* xLane, s16* yLane, u32 j)
{
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi32(x, y), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128((__m128i*)(xLane + j), _mm256_castsi256_si128(both));
    _mm_storeu_si128((__m128i*)(yLane + j), _mm256_extracti128_si256(both, 1));
}

// One row's weighed texel pairs, as rowSums but in exact 16-bit sums
// (a lane's two channels at most 255 * 256 each) with 128 added for the
// rounding, less 32768 (mod 2^16): the column weights add to 256, so the
// 128 of each row adds 32768 to the weighed total.
RAST_AVX2 inline __m256i rowSums8(__m256i a, __m256i b, __m256i ws0, __m256i ws1, bool high)
{
    if (high) {
        // The 16-bit shift moves each half's high byte down and clears it.
        a = _mm256_srli_epi16(a, 8);
        b = _mm256_srli_epi16(b, 8);
    } else {
        const __m256i mask = _mm256_set1_epi32(0x00FF00FF);
        a = _mm256_and_si256(a, mask);
        b = _mm256_and_si256(b, mask);
    }
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, ws0), _mm256_mullo_epi16(b, ws1));
    return _mm256_add_epi16(sum, _mm256_set1_epi16(128 - 32768));
}

// Rows A and B weighed: per lane the channel at the low half of the row
// sums (low) and the one at the high half (high), each as its rounded
// value less 128 (the weighed 32768s, taken off with an arithmetic shift).
RAST_AVX2 inline void columnSums8(__m256i rowA, __m256i rowB, __m256i wt, __m256i& low, __m256i& high)
{
    // Pairs (A, B) of one channel in each lane.
    const __m256i lowPairs = _mm256_blend_epi16(rowA, _mm256_slli_epi32(rowB, 16), 0xAA);
    const __m256i highPairs = _mm256_blend_epi16(_mm256_srli_epi32(rowA, 16), rowB, 0xAA);
    low = _mm256_srai_epi32(_mm256_madd_epi16(lowPairs, wt), 16);
    high = _mm256_srai_epi32(_mm256_madd_epi16(highPairs, wt), 16);
}

// storeLanePair8 of two lanes that columnSums8 left 128 low.
RAST_AVX2 inline void storeSumPair8(__m256i x, __m256i y, s16* xLane, s16* yLane, u32 j)
{
    __m256i both = _mm256_add_epi16(_mm256_packs_epi32(x, y), _mm256_set1_epi16(128));
    both = _mm256_permute4x64_epi64(both, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128((__m128i*)(xLane + j), _mm256_castsi256_si128(both));
    _mm_storeu_si128((__m128i*)(yLane + j), _mm256_extracti128_si256(both, 1));
}

// Texels lane by lane from one run of eight: index within 0 .. 7.
RAST_AVX2 inline __m256i pick8(__m256i run, __m256i index)
{
    return _mm256_permutevar8x32_epi32(run, index);
}

// Texels lane by lane from the sixteen at run: index within 0 .. 15 (the
// permutes read its low three bits).
RAST_AVX2 inline __m256i pick16(const u32* run, __m256i index)
{
    const __m256i first = pick8(_mm256_loadu_si256((const __m256i*)run), index);
    const __m256i second = pick8(_mm256_loadu_si256((const __m256i*)(run + 8)), index);
    const __m256i late = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
    return _mm256_blendv_epi8(first, second, late);
}

// The least (most) of eight lanes, in every lane.
RAST_AVX2 inline __m256i leastOf8(__m256i v)
{
    v = _mm256_min_epi32(v, _mm256_permute4x64_epi64(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

RAST_AVX2 inline __m256i mostOf8(__m256i v)
{
    v = _mm256_max_epi32(v, _mm256_permute4x64_epi64(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_max_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The 2 x 2 blocks at columns xl, rows rl (of a level w texels wide) read
// from runs of eight texels on up to four rows, when every block lies in
// them: fragments close together on a texture turned on screen, whose
// blocks step across rows as well as along them. False, with nothing
// read, when they do not fit.
RAST_AVX2 inline bool runRows8(const u32* texels, s32 w, __m256i xl, __m256i rl, __m256i& c00, __m256i& c10,
                               __m256i& c01, __m256i& c11)
{
    if (w < 8)
        return false;
    const __m256i top = leastOf8(rl);
    const s32 first = _mm256_cvtsi256_si32(top);
    const s32 rows = _mm256_cvtsi256_si32(mostOf8(rl)) - first + 2;
    if (rows > 4)
        return false;
    // The runs start at the leftmost block, or eight from the row's end.
    const s32 leftmost = _mm256_cvtsi256_si32(leastOf8(xl));
    const s32 start = leftmost < w - 8 ? leftmost : w - 8;
    const __m256i column = _mm256_sub_epi32(xl, _mm256_set1_epi32(start));
    // Each block's second column in the run too (none is left of it).
    const __m256i six = _mm256_set1_epi32(6);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(column, six))) != 0)
        return false;
    const __m256i next = _mm256_add_epi32(column, _mm256_set1_epi32(1));
    const __m256i row = _mm256_sub_epi32(rl, top);
    const u32* run = texels + (u32)first * (u32)w + (u32)start;
    __m256i upper = _mm256_loadu_si256((const __m256i*)run);
    __m256i lower = _mm256_loadu_si256((const __m256i*)(run + w));
    c00 = pick8(upper, column);
    c10 = pick8(upper, next);
    c01 = pick8(lower, column);
    c11 = pick8(lower, next);
    // Blocks a row or more down take the pair of rows there.
    for (s32 r = 1; r + 1 < rows; ++r) {
        upper = lower;
        lower = _mm256_loadu_si256((const __m256i*)(run + (r + 1) * w));
        const __m256i here = _mm256_cmpeq_epi32(row, _mm256_set1_epi32(r));
        c00 = _mm256_blendv_epi8(c00, pick8(upper, column), here);
        c10 = _mm256_blendv_epi8(c10, pick8(upper, next), here);
        c01 = _mm256_blendv_epi8(c01, pick8(lower, column), here);
        c11 = _mm256_blendv_epi8(c11, pick8(lower, next), here);
    }
    return true;
}

// Whether every lane holds lane 0's values of a, b, c and d.
RAST_AVX2 inline bool sameInEveryLane8(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i first = _mm256_setzero_si256();
    const __m256i same =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(a, _mm256_permutevar8x32_epi32(a, first)),
                                          _mm256_cmpeq_epi32(b, _mm256_permutevar8x32_epi32(b, first))),
                         _mm256_and_si256(_mm256_cmpeq_epi32(c, _mm256_permutevar8x32_epi32(c, first)),
                                          _mm256_cmpeq_epi32(d, _mm256_permutevar8x32_epi32(d, first))));
    return _mm256_movemask_ps(_mm256_castsi256_ps(same)) == 255;
}

// Lane by lane, the texels at columns xa, xb and rows ra, rb of the 2 x 2
// blocks p00 (first column, first row), p10, p01, p11 held in c00, c10,
// c01, c11: dxa, dxb, dya, dyb (0 or 1) say which column or row of the
// block each is.
RAST_AVX2 inline void pickFromBlocks8(__m256i dxa, __m256i dxb, __m256i dya, __m256i dyb, __m256i& c00, __m256i& c10,
                                      __m256i& c01, __m256i& c11)
{
    // blendv reads the sign bit: the offset moved up to it.
    const __m256 sxa = _mm256_castsi256_ps(_mm256_slli_epi32(dxa, 31));
    const __m256 sxb = _mm256_castsi256_ps(_mm256_slli_epi32(dxb, 31));
    const __m256 sya = _mm256_castsi256_ps(_mm256_slli_epi32(dya, 31));
    const __m256 syb = _mm256_castsi256_ps(_mm256_slli_epi32(dyb, 31));
    const __m256 p00 = _mm256_castsi256_ps(c00), p10 = _mm256_castsi256_ps(c10);
    const __m256 p01 = _mm256_castsi256_ps(c01), p11 = _mm256_castsi256_ps(c11);
    // Column xa (xb) of the block's first and second rows.
    const __m256 topA = _mm256_blendv_ps(p00, p10, sxa), bottomA = _mm256_blendv_ps(p01, p11, sxa);
    const __m256 topB = _mm256_blendv_ps(p00, p10, sxb), bottomB = _mm256_blendv_ps(p01, p11, sxb);
    c00 = _mm256_castps_si256(_mm256_blendv_ps(topA, bottomA, sya));
    c10 = _mm256_castps_si256(_mm256_blendv_ps(topB, bottomB, sya));
    c01 = _mm256_castps_si256(_mm256_blendv_ps(topA, bottomA, syb));
    c11 = _mm256_castps_si256(_mm256_blendv_ps(topB, bottomB, syb));
}

// A level's numbers as the bilinear steps read them.
struct SBilinearLevel {
    const u32* texels;
    s32 w, h;
    u32 rowShift;  // log2 of the width: a row's first index
    // The last start of a run whose row below still holds eight (sixteen)
    // texels, when there is one.
    bool runs, wideRuns;
    u32 runLimit, wideLimit;
    // 2 x 2 blocks need two columns and two rows.
    bool twoByTwo;

    explicit SBilinearLevel(const SRastLevel& level)
    {
        texels = level.texels.data();
        w = (s32)level.width;
        h = (s32)level.height;
        rowShift = log2Side(level.width);
        const u64 texelCount = level.texels.size();
        runs = texelCount >= (u64)w + 8;
        runLimit = runs ? (u32)(texelCount - (u64)w - 8) : 0;
        wideRuns = texelCount >= (u64)w + 16;
        wideLimit = wideRuns ? (u32)(texelCount - (u64)w - 16) : 0;
        twoByTwo = w >= 2 && h >= 2;
    }
};

// A lane's low byte into the low byte of both 16-bit halves.
RAST_AVX2 inline __m256i bothHalves8(__m256i v)
{
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0, -1, 0,
                                                   -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1));
}

// The T weights of each lane as the pair (256 - f, f), f its low byte.
RAST_AVX2 inline __m256i pairWeights8(__m256i v)
{
    const __m256i f = _mm256_and_si256(v, _mm256_set1_epi32(255));
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), f), _mm256_slli_epi32(f, 16));
}

// Each lane's four texels weighed and rounded into the channel lanes at j:
// ws1 holds the lane's S fraction in both 16-bit halves, wt its T weights
// (pairWeights8).
RAST_AVX2 inline void weighTexels8(__m256i c00, __m256i c10, __m256i c01, __m256i c11, __m256i ws1, __m256i wt,
                                   s16* red, s16* green, s16* blue, s16* alpha, u32 j)
{
    const __m256i ws0 = _mm256_sub_epi32(_mm256_set1_epi32(0x01000100), ws1);
    __m256i a, g, b, r;
    columnSums8(rowSums8(c00, c10, ws0, ws1, false), rowSums8(c01, c11, ws0, ws1, false), wt, a, g);
    columnSums8(rowSums8(c00, c10, ws0, ws1, true), rowSums8(c01, c11, ws0, ws1, true), wt, b, r);
    storeSumPair8(r, g, red, green, j);
    storeSumPair8(b, a, blue, alpha, j);
}

// The positions of eight fragments less half a texel (texel centres sit
// at half a texel), in 1/256 texel.
RAST_AVX2 inline void centredPositions8(const SBilinearLevel& level, const f32* s, const f32* t, __m256i& u,
                                        __m256i& v)
{
    fixedPositions8(_mm256_loadu_ps(s), _mm256_loadu_ps(t), _mm256_set1_ps((f32)(level.w * 256)),
                    _mm256_set1_ps((f32)(level.h * 256)), u, v);
    const __m256i half = _mm256_set1_epi32(128);
    u = _mm256_sub_epi32(u, half);
    v = _mm256_sub_epi32(v, half);
}

enum ERunKind { eRunNone = 0, eRunEight, eRunSixteen };

// Whether eight fragments' blocks (at: each block's first texel) are read
// from runs: from one run of eight texels a row, starting at the lowest
// index of the two ends, when every other index is within six of it (a
// lane's texel and its right neighbour both in the run: fragments close
// together, magnified as a rule); or from two runs of eight a row, when
// within fourteen (about a texel a fragment: the level a LOD chooses).
// offset and start are the lanes' places from the run's start, and that.
RAST_AVX2 inline ERunKind findRun8(const SBilinearLevel& level, __m256i at, __m256i& offset, u32& start)
{
    const __m256i ends = _mm256_min_epi32(_mm256_broadcastd_epi32(_mm256_castsi256_si128(at)),
                                          _mm256_permutevar8x32_epi32(at, _mm256_set1_epi32(7)));
    offset = _mm256_sub_epi32(at, ends);
    start = (u32)_mm256_cvtsi256_si32(ends);
    const __m256i near = _mm256_cmpeq_epi32(_mm256_min_epu32(offset, _mm256_set1_epi32(6)), offset);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(near)) == 255 && level.runs && start <= level.runLimit)
        return eRunEight;
    const __m256i within = _mm256_cmpeq_epi32(_mm256_min_epu32(offset, _mm256_set1_epi32(14)), offset);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(within)) == 255 && level.wideRuns && start <= level.wideLimit)
        return eRunSixteen;
    return eRunNone;
}

// Each lane's four texels out of the runs findRun8 found.
RAST_AVX2 inline void readRun8(const SBilinearLevel& level, ERunKind kind, u32 start, __m256i offset, __m256i& c00,
                               __m256i& c10, __m256i& c01, __m256i& c11)
{
    const u32* a = level.texels + start;
    const u32* b = a + (u32)level.w;
    const __m256i next = _mm256_add_epi32(offset, _mm256_set1_epi32(1));
    if (kind == eRunEight) {
        const __m256i above = _mm256_loadu_si256((const __m256i*)a);
        const __m256i under = _mm256_loadu_si256((const __m256i*)b);
        c00 = pick8(above, offset);
        c10 = pick8(above, next);
        c01 = pick8(under, offset);
        c11 = pick8(under, next);
    } else {
        c00 = pick16(a, offset);
        c10 = pick16(a, next);
        c01 = pick16(b, offset);
        c11 = pick16(b, next);
    }
}

// One group of eight fragments bilinear, whatever their blocks: the
// fragments at j.
template <u32 WrapS, u32 WrapT>
RAST_AVX2 void bilinearGroup8(const SBilinearLevel& level, const f32* s, const f32* t, s16* const lanes[4], u32 j)
{
    const u32* texels = level.texels;
    const s32 w = level.w, h = level.h;
    const __m128i rowShift = _mm_cvtsi32_si128((int)level.rowShift);
    const __m256i one = _mm256_set1_epi32(1), zero8 = _mm256_setzero_si256(), notOne = _mm256_set1_epi32(~1);
    const __m256i lastPairS = _mm256_set1_epi32(w - 2), lastPairT = _mm256_set1_epi32(h - 2);
    __m256i u, v;
    centredPositions8(level, s + j, t + j, u, v);
    const __m256i x0 = _mm256_srai_epi32(u, 8), y0 = _mm256_srai_epi32(v, 8);
    __m256i c00, c10, c01, c11;
    // Each lane's four texels as a 2 x 2 block at column xl, row rl: its
    // columns xa, xb and rows ra, rb each the block's first or second.
    // Besides the plain case (xa, ra the first, xb, rb the second) this
    // takes the mirrored half of a mirror period (xb one left of xa, rb one
    // up), the last texel of a mirror period (both the same) and clamped
    // edges (both the same); the block is kept within the level by taking
    // it from the last two columns (rows) when both are the last. Only a
    // repeat's seam, or a level one texel wide or high, goes another way.
    const __m256i xa = wrapIndices8<WrapS>(x0, w), xb = wrapIndices8<WrapS>(_mm256_add_epi32(x0, one), w);
    const __m256i ra = wrapIndices8<WrapT>(y0, h), rb = wrapIndices8<WrapT>(_mm256_add_epi32(y0, one), h);
    const __m256i forward = _mm256_and_si256(_mm256_cmpeq_epi32(xb, _mm256_add_epi32(xa, one)),
                                             _mm256_cmpeq_epi32(rb, _mm256_add_epi32(ra, one)));
    const bool plain = _mm256_movemask_ps(_mm256_castsi256_ps(forward)) == 255;
    __m256i dxa = zero8, dxb = zero8, dya = zero8, dyb = zero8, xl = xa, rl = ra;
    bool blocks = plain;
    if (!plain && level.twoByTwo) {
        xl = _mm256_min_epi32(_mm256_min_epi32(xa, xb), lastPairS);
        rl = _mm256_min_epi32(_mm256_min_epi32(ra, rb), lastPairT);
        dxa = _mm256_sub_epi32(xa, xl);
        dxb = _mm256_sub_epi32(xb, xl);
        dya = _mm256_sub_epi32(ra, rl);
        dyb = _mm256_sub_epi32(rb, rl);
        // Every offset 0 or 1 (none is negative).
        const __m256i offsets = _mm256_or_si256(_mm256_or_si256(dxa, dxb), _mm256_or_si256(dya, dyb));
        blocks = _mm256_testz_si256(offsets, notOne) != 0;
    }
    if (blocks) {
        const __m256i at = _mm256_add_epi32(_mm256_sll_epi32(rl, rowShift), xl);
        __m256i offset;
        u32 start;
        const ERunKind kind = findRun8(level, at, offset, start);
        if (kind != eRunNone) {
            readRun8(level, kind, start, offset, c00, c10, c01, c11);
        } else if (!runRows8(texels, w, xl, rl, c00, c10, c01, c11)) {
            gatherQuads8(texels, at, (u32)w, c00, c10, c01, c11);
        }
        // Each lane's texels out of its block, unless all are the plain
        // case.
        if (!plain)
            pickFromBlocks8(dxa, dxb, dya, dyb, c00, c10, c01, c11);
    } else if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(xb, _mm256_add_epi32(xa, one)))) == 255) {
        const __m256i ya = _mm256_sll_epi32(ra, rowShift), yb = _mm256_sll_epi32(rb, rowShift);
        gatherPairs8(texels, _mm256_add_epi32(ya, xa), c00, c10);
        gatherPairs8(texels, _mm256_add_epi32(yb, xa), c01, c11);
    } else if (sameInEveryLane8(xa, xb, ra, rb)) {
        // One position throughout (a coordinate that does not change over
        // the chunk, at a repeat's seam): four texels read once.
        const u32 ia = (u32)_mm256_cvtsi256_si32(ra) * (u32)w, ib = (u32)_mm256_cvtsi256_si32(rb) * (u32)w;
        const u32 ja = (u32)_mm256_cvtsi256_si32(xa), jb = (u32)_mm256_cvtsi256_si32(xb);
        c00 = _mm256_set1_epi32((int)texels[ia + ja]);
        c10 = _mm256_set1_epi32((int)texels[ia + jb]);
        c01 = _mm256_set1_epi32((int)texels[ib + ja]);
        c11 = _mm256_set1_epi32((int)texels[ib + jb]);
    } else {
        const __m256i ya = _mm256_sll_epi32(ra, rowShift), yb = _mm256_sll_epi32(rb, rowShift);
        c00 = gather8(texels, _mm256_add_epi32(ya, xa));
        c10 = gather8(texels, _mm256_add_epi32(ya, xb));
        c01 = gather8(texels, _mm256_add_epi32(yb, xa));
        c11 = gather8(texels, _mm256_add_epi32(yb, xb));
    }
    weighTexels8(c00, c10, c01, c11, bothHalves8(u), pairWeights8(v), lanes[0], lanes[1], lanes[2], lanes[3], j);
}

// The column (row) a bilinear pair starts at, for the pairs the wrap mode
// leaves as they are: a lane's pair is the texel there and the next one
// exactly when this lies within 0 .. side - 2 (for a side of at least 2):
// a repeat takes the index within its period, a mirror the index within
// its period of two sides (the second side running backwards), a clamp
// the index itself.
template <u32 Mode>
RAST_AVX2 inline __m256i pairStart8(__m256i i, s32 side)
{
    const u32 mode = Mode;
    if (mode == GX_REPEAT)
        return _mm256_and_si256(i, _mm256_set1_epi32(side - 1));
    if (mode == GX_MIRROR)
        return _mm256_and_si256(i, _mm256_set1_epi32(2 * side - 1));
    return i;
}

// The lanes whose pair start lies within 0 .. last (compared unsigned, so
// a negative one does not).
RAST_AVX2 inline __m256i plainPairs8(__m256i start, __m256i last)
{
    return _mm256_cmpeq_epi32(_mm256_min_epu32(start, last), start);
}

// Groups whose texels a block of fragments reads from runs, found before
// any is read: the chain from a fragment's coordinates to its texels is
// long, and split in two it overlaps from group to group.
const u32 kRunGroups = 16;

struct SRunGroups {
    alignas(32) s32 offset[kRunGroups][8];  // each lane's block from the run's start
    alignas(32) s32 ws1[kRunGroups][8];
    alignas(32) s32 wt[kRunGroups][8];
    u32 start[kRunGroups];
    u8 kind[kRunGroups];
};

// The bilinear sampling of count fragments: first the groups of the plain
// case (every lane's pair of columns and of rows as the wrap modes leave
// them) whose blocks lie in one run of eight (or two of sixteen) texels a
// row, as bilinearGroup8 reads them, are found and their run, offsets and
// weights kept; then each group is read, the rest by bilinearGroup8.
template <u32 WrapS, u32 WrapT>
RAST_AVX2 void sampleBilinear8(const SRastLevel& sourceLevel, const f32* s, const f32* t, u32 count,
                               s16* const lanes[4])
{
    const SBilinearLevel level(sourceLevel);
    const s32 w = level.w, h = level.h;
    const __m128i rowShift = _mm_cvtsi32_si128((int)level.rowShift);
    const __m256i lastPairS = _mm256_set1_epi32(w - 2), lastPairT = _mm256_set1_epi32(h - 2);
    // The lane pointers as locals: the vector stores may alias anything,
    // and would have them read again at every group.
    s16* const red = lanes[0];
    s16* const green = lanes[1];
    s16* const blue = lanes[2];
    s16* const alphaLane = lanes[3];
    SRunGroups runs;
    for (u32 first = 0; first < count; first += kRunGroups * 8) {
        const u32 end = count - first < kRunGroups * 8 ? count : first + kRunGroups * 8;
        u32 g = 0;
        for (u32 j = first; j < end; j += 8, ++g) {
            runs.kind[g] = eRunNone;
            if (!level.twoByTwo)
                continue;
            __m256i u, v;
            centredPositions8(level, s + j, t + j, u, v);
            const __m256i startS = pairStart8<WrapS>(_mm256_srai_epi32(u, 8), w);
            const __m256i startT = pairStart8<WrapT>(_mm256_srai_epi32(v, 8), h);
            const __m256i plain = _mm256_and_si256(plainPairs8(startS, lastPairS), plainPairs8(startT, lastPairT));
            if (_mm256_movemask_ps(_mm256_castsi256_ps(plain)) != 255)
                continue;
            // bilinearGroup8's runs, from the plain case's blocks.
            const __m256i at = _mm256_add_epi32(_mm256_sll_epi32(startT, rowShift), startS);
            __m256i offset;
            u32 start;
            runs.kind[g] = (u8)findRun8(level, at, offset, start);
            if (runs.kind[g] == eRunNone)
                continue;
            runs.start[g] = start;
            _mm256_store_si256((__m256i*)runs.offset[g], offset);
            _mm256_store_si256((__m256i*)runs.ws1[g], bothHalves8(u));
            _mm256_store_si256((__m256i*)runs.wt[g], pairWeights8(v));
        }
        g = 0;
        for (u32 j = first; j < end; j += 8, ++g) {
            const u32 kind = runs.kind[g];
            if (kind == eRunNone) {
                bilinearGroup8<WrapS, WrapT>(level, s, t, lanes, j);
                continue;
            }
            __m256i c00, c10, c01, c11;
            readRun8(level, (ERunKind)kind, runs.start[g], _mm256_load_si256((const __m256i*)runs.offset[g]), c00,
                     c10, c01, c11);
            weighTexels8(c00, c10, c01, c11, _mm256_load_si256((const __m256i*)runs.ws1[g]),
                         _mm256_load_si256((const __m256i*)runs.wt[g]), red, green, blue, alphaLane, j);
        }
    }
}

template <u32 WrapS, u32 WrapT, bool Linear>
RAST_AVX2 void sampleLanes8(const SRastLevel& level, const f32* s, const f32* t, u32 count, s16* const lanes[4])
{
    if (Linear) {
        sampleBilinear8<WrapS, WrapT>(level, s, t, count, lanes);
        return;
    }
    const s32 w = (s32)level.width, h = (s32)level.height;
    const __m128i rowShift = _mm_cvtsi32_si128((int)log2Side(level.width));
    const __m256 scaleS = _mm256_set1_ps((f32)(w * 256)), scaleT = _mm256_set1_ps((f32)(h * 256));
    const u32* texels = level.texels.data();
    for (u32 j = 0; j < count; j += 8) {
        __m256i u, v;
        fixedPositions8(_mm256_loadu_ps(s + j), _mm256_loadu_ps(t + j), scaleS, scaleT, u, v);
        __m256i x = wrapIndices8<WrapS>(_mm256_srai_epi32(u, 8), w);
        __m256i y = wrapIndices8<WrapT>(_mm256_srai_epi32(v, 8), h);
        const __m256i words = gather8(texels, _mm256_add_epi32(_mm256_sll_epi32(y, rowShift), x));
        const __m256i byte = _mm256_set1_epi32(0xFF);
        storeLanePair8(_mm256_srli_epi32(words, 24), _mm256_and_si256(_mm256_srli_epi32(words, 16), byte), lanes[0],
                       lanes[1], j);
        storeLanePair8(_mm256_and_si256(_mm256_srli_epi32(words, 8), byte), _mm256_and_si256(words, byte), lanes[2],
                       lanes[3], j);
    }
}

typedef void (*SampleLanes)(const SRastLevel& level, const f32* s, const f32* t, u32 count, s16* const lanes[4]);

template <u32 WrapS, u32 WrapT>
SampleLanes sampleLanesFor(bool linear)
{
    if (rastVectorPath() == eRastVectorAvx2)
        return linear ? sampleLanes8<WrapS, WrapT, true> : sampleLanes8<WrapS, WrapT, false>;
    return linear ? sampleLanes<WrapS, WrapT, true> : sampleLanes<WrapS, WrapT, false>;
}

template <u32 WrapS>
SampleLanes sampleLanesFor(u32 wrapT, bool linear)
{
    switch (wrapT) {
    case GX_REPEAT: return sampleLanesFor<WrapS, GX_REPEAT>(linear);
    case GX_MIRROR: return sampleLanesFor<WrapS, GX_MIRROR>(linear);
    default: return sampleLanesFor<WrapS, GX_CLAMP>(linear);
    }
}

}  // namespace

namespace {

bool powerSides(const SRastLevel& level)
{
    return (level.width & (level.width - 1)) == 0 && (level.height & (level.height - 1)) == 0;
}

SampleLanes sampleLanesFor(const SRastSampler& sampler, bool linear)
{
    switch (sampler.wrapS) {
    case GX_REPEAT: return sampleLanesFor<GX_REPEAT>(sampler.wrapT, linear);
    case GX_MIRROR: return sampleLanesFor<GX_MIRROR>(sampler.wrapT, linear);
    default: return sampleLanesFor<GX_CLAMP>(sampler.wrapT, linear);
    }
}

// One sampled word into the channel lanes at j.
inline void storeWord(u32 word, s16* const lanes[4], u32 j)
{
    for (u32 ch = 0; ch < 4; ++ch)
        lanes[ch][j] = (s16)((word >> (24 - 8 * ch)) & 0xFF);
}

// The most fragments a call takes: a chunk's.
const u32 kLodChunk = kRastChunk;

inline u32 floatBits(f32 v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

// Whether the coordinates of count fragments (read up to count rounded up
// to a multiple of 8) are all the first one's, bit for bit.
bool oneCoordinate(const f32* s, const f32* t, u32 count)
{
    const __m128i s0 = _mm_set1_epi32((int)floatBits(s[0])), t0 = _mm_set1_epi32((int)floatBits(t[0]));
    u32 j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(s + j)), s0),
                                           _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(t + j)), t0));
        if (_mm_movemask_epi8(same) != 0xFFFF)
            return false;
    }
    for (; j < count; ++j)
        if (floatBits(s[j]) != floatBits(s[0]) || floatBits(t[j]) != floatBits(t[0]))
            return false;
    return true;
}

// The level choices of a chunk's fragments (each as rastChooseLevel's
// level, fraction and linear), and what they share: the lowest level read,
// the highest read (a blend reads the one above its level too) and the
// highest chosen, whether any fragment blends and whether all filter alike.
struct SLevelChoices {
    alignas(16) u32 level[kLodChunk];
    alignas(16) u32 fraction[kLodChunk];
    alignas(16) u32 linear[kLodChunk];  // 0 or 1
    u32 lo, hi, hiLevel;
    bool blends, sameLinear;
};

// rastComputeLod over fragments j .. j + 3, on AVX2: in double with the
// same operations in the same order (the square roots are exact, the
// linear log2 read from the bits). A LOD the vector steps do not take (a
// zero, infinite or subnormal spread) is computed fragment by fragment.
RAST_AVX2 __m128 exactLods4(const SRastTexture& texture, const SRastSampler& sampler, const f32* const d[4], u32 j,
                            u32 n)
{
    const __m256d w = _mm256_set1_pd(texture.levels[0].width), h = _mm256_set1_pd(texture.levels[0].height);
    const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d smallest = _mm256_set1_pd(2.2250738585072014e-308), largest = _mm256_set1_pd(1.7976931348623157e308);
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0), bias = _mm256_set1_pd(1023.0);
    const __m256d magnified = _mm256_set1_pd(-16.0);
    const __m256i fractionBits = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
    const __m256i oneBits = _mm256_set1_epi64x(0x3FF0000000000000ll);
    const __m256i twoTo52Bits = _mm256_set1_epi64x(0x4330000000000000ll);
    const __m256d ux = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(d[0] + j)), w);
    const __m256d vx = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(d[1] + j)), h);
    const __m256d uy = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(d[2] + j)), w);
    const __m256d vy = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(d[3] + j)), h);
    const __m256d lenX = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ux, ux), _mm256_mul_pd(vx, vx)));
    const __m256d lenY = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(uy, uy), _mm256_mul_pd(vy, vy)));
    // max_pd is lenX > lenY ? lenX : lenY, a NaN included.
    const __m256d rho = sampler.edgeLod ? _mm256_max_pd(lenX, lenY) : _mm256_mul_pd(_mm256_add_pd(lenX, lenY), half);
    // A spread of 0 (or NaN) is deep magnification, an infinite one
    // reads 16; only a subnormal one is left to the scalar steps.
    const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(rho, smallest, _CMP_GE_OQ), _mm256_cmp_pd(rho, largest, _CMP_LE_OQ));
    const __m256d positive = _mm256_cmp_pd(rho, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m256d infinite = _mm256_cmp_pd(rho, largest, _CMP_GT_OQ);
    const int subnormal = _mm256_movemask_pd(_mm256_andnot_pd(_mm256_or_pd(normal, infinite), positive));
    const __m256i bits = _mm256_castpd_si256(rho);
    // The biased exponent as a double: its bits under those of 2^52.
    const __m256d exponent =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(bits, 52), twoTo52Bits)), twoTo52);
    const __m256d mantissa = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, fractionBits), oneBits));
    __m256d l2 = _mm256_add_pd(_mm256_sub_pd(exponent, bias), _mm256_sub_pd(mantissa, one));
    l2 = _mm256_max_pd(l2, magnified);
    l2 = _mm256_blendv_pd(_mm256_blendv_pd(magnified, _mm256_set1_pd(16.0), infinite), l2, normal);
    __m128 lods = _mm256_cvtpd_ps(l2);
    if (subnormal & ((1 << n) - 1)) {
        alignas(16) f32 some[4];
        _mm_store_ps(some, lods);
        for (u32 i = 0; i < n; ++i)
            if (subnormal & (1 << i))
                some[i] = rastComputeLod(texture, sampler, d[0][j + i], d[1][j + i], d[2][j + i], d[3][j + i]);
        lods = _mm_load_ps(some);
    }
    return lods;
}

// rastChooseLevel's LOD in 1/256 steps: the LOD within +-64 (exact in
// float), times 256, rounded down.
RAST_AVX2 inline __m128i lodSteps4(__m128 lods)
{
    const __m128 limited = _mm_min_ps(_mm_max_ps(lods, _mm_set1_ps(-64.0f)), _mm_set1_ps(64.0f));
    return _mm_cvtps_epi32(_mm_floor_ps(_mm_mul_ps(limited, _mm_set1_ps(256.0f))));
}

// lodSteps4 of exactLods4 for fragments j .. j + 7, screened in float:
// the LOD is worked out in float and taken where it lies well inside one
// 1/256 step, which the double LOD then shares; a lane it cannot settle
// is marked in `unsure` (a bit a lane).
//
// Why the float LOD settles the step: the spread of each lane is first
// taken in float as in double, each operation rounding once (relative
// error at most u = 2^-24): the products d * side are within u, their
// squares within 3u, the sums of squares within 4u, the square roots
// within 3u, their mean within 4u (the larger of the two within 3u). This
// holds where each sum of squares is of two zeros (exact in both) or
// within [2^-100, 2^121]: no product, square or sum then overflows, and a
// square that underflows is off by at most 2^-149, too little to move a
// sum of at least 2^-100 by more than u * 2^-49 of it. The double spread
// is within 2^-50 of the exact one, so the two spreads differ by a factor
// within 1 +- 4.1u. The linear log2 L(r) = e + m - 1 (r = m 2^e, m in
// [1, 2)) is continuous and grows by at most 2 / r per unit of r, so the
// two L differ by at most 8.3u. The float L (exponent plus m - 1, m - 1
// exact) rounds once, and the double L is rounded to float once, each
// within half an ulp: at most 2^-19 below 64. In all the LODs differ by
// less than 2^-17. A float LOD more than 2^-16 from every multiple of
// 1/256 (a fraction of its step within (1/256, 255/256)) therefore has
// the double LOD in the same step; below -16 - 2^-16 the double LOD is
// pinned at -16. A spread of 0 reads the exponent -127 and lies below -16,
// where the double LOD is -16 as well. Sums of squares up to 2^121 keep
// the spread below 2^61, clear of the pin of the LOD at 64.
RAST_AVX2 inline __m256i screenedSteps8(const f32* const d[4], u32 j, __m256 w, __m256 h, bool edge, int& unsure)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ux = _mm256_mul_ps(_mm256_loadu_ps(d[0] + j), w), vx = _mm256_mul_ps(_mm256_loadu_ps(d[1] + j), h);
    const __m256 uy = _mm256_mul_ps(_mm256_loadu_ps(d[2] + j), w), vy = _mm256_mul_ps(_mm256_loadu_ps(d[3] + j), h);
    const __m256 sqX = _mm256_add_ps(_mm256_mul_ps(ux, ux), _mm256_mul_ps(vx, vx));
    const __m256 sqY = _mm256_add_ps(_mm256_mul_ps(uy, uy), _mm256_mul_ps(vy, vy));
    const __m256 least = _mm256_set1_ps(7.88860905e-31f), most = _mm256_set1_ps(2.65845599e36f);  // 2^-100, 2^121
    // A sum of squares of two zeros (a product is 0 only for a derivative
    // of 0), or one within [2^-100, 2^121].
    const __m256 noneX = _mm256_and_ps(_mm256_cmp_ps(ux, zero, _CMP_EQ_OQ), _mm256_cmp_ps(vx, zero, _CMP_EQ_OQ));
    const __m256 noneY = _mm256_and_ps(_mm256_cmp_ps(uy, zero, _CMP_EQ_OQ), _mm256_cmp_ps(vy, zero, _CMP_EQ_OQ));
    const __m256 inX = _mm256_or_ps(noneX, _mm256_and_ps(_mm256_cmp_ps(sqX, least, _CMP_GE_OQ),
                                                         _mm256_cmp_ps(sqX, most, _CMP_LE_OQ)));
    const __m256 inY = _mm256_or_ps(noneY, _mm256_and_ps(_mm256_cmp_ps(sqY, least, _CMP_GE_OQ),
                                                         _mm256_cmp_ps(sqY, most, _CMP_LE_OQ)));
    const __m256 lenX = _mm256_sqrt_ps(sqX), lenY = _mm256_sqrt_ps(sqY);
    const __m256 rho = edge ? _mm256_max_ps(lenX, lenY) : _mm256_mul_ps(_mm256_add_ps(lenX, lenY), _mm256_set1_ps(0.5f));
    const __m256i bits = _mm256_castps_si256(rho);
    const __m256 exponent = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
    const __m256 mantissa =
        _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 lod = _mm256_add_ps(exponent, _mm256_sub_ps(mantissa, _mm256_set1_ps(1.0f)));
    const __m256 steps = _mm256_mul_ps(lod, _mm256_set1_ps(256.0f));
    const __m256 whole = _mm256_floor_ps(steps);
    const __m256 part = _mm256_sub_ps(steps, whole);
    const f32 margin = 1.52587891e-05f;  // 2^-16
    const __m256 low = _mm256_cmp_ps(lod, _mm256_set1_ps(-16.0f - margin), _CMP_LT_OQ);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(part, _mm256_set1_ps(1.0f / 256.0f), _CMP_GT_OQ),
                                        _mm256_cmp_ps(part, _mm256_set1_ps(255.0f / 256.0f), _CMP_LT_OQ));
    const __m256 sure = _mm256_and_ps(_mm256_and_ps(inX, inY), _mm256_or_ps(low, inside));
    unsure = ~_mm256_movemask_ps(sure) & 255;
    // Steps of a LOD between -16 and 61 are within +-2^14: exact as integers.
    const __m256 chosen = _mm256_blendv_ps(whole, _mm256_set1_ps(-16.0f * 256.0f), low);
    return _mm256_cvtps_epi32(_mm256_and_ps(chosen, sure));
}

// rastChooseLevel over count fragments from their rastComputeLod LODs, on
// AVX2, the level choice in exact integer steps: the steps are screened in
// float eight at a time (screenedSteps8), a group with a lane left unsure
// taking exactLods4 for its halves that have one; the choice eight at a
// time. The LODs themselves are not kept.
RAST_AVX2 void chooseLevels8(const SRastTexture& texture, const SRastSampler& sampler, const SRastLodLimits& limits,
                             const f32* const d[4], u32 count, SLevelChoices& out)
{
    const __m256 w = _mm256_set1_ps((f32)texture.levels[0].width), h = _mm256_set1_ps((f32)texture.levels[0].height);
    // The level choice's constants.
    const u32 last = texture.levelCount - 1;
    const u32 mode = sampler.minFilter;
    const bool nearest = mode == GX_NEAR_MIP_NEAR || mode == GX_LIN_MIP_NEAR;
    const bool blend = mode == GX_NEAR_MIP_LIN || mode == GX_LIN_MIP_LIN;
    const bool minLinear = mode != GX_NEAR && mode != GX_NEAR_MIP_NEAR && mode != GX_NEAR_MIP_LIN;
    const bool magLinear = rastLinearFilter(sampler.magFilter);
    const bool edge = sampler.edgeLod, biasClamp = sampler.biasClamp;
    const __m256i biasL = _mm256_set1_epi32(limits.bias), minL = _mm256_set1_epi32(limits.minL);
    const __m256i maxL = _mm256_set1_epi32(limits.maxL), lastL = _mm256_set1_epi32((int)last);
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1);
    const __m256i linearMin = _mm256_set1_epi32(minLinear), linearMag = _mm256_set1_epi32(magLinear);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The chunk's summary, over the fragments up to count.
    __m256i lo = ones, hi = zero, hiLevel = zero, fractions = zero;
    __m256i linearAll = _mm256_set1_epi32(1), linearAny = zero;
    for (u32 j = 0; j < count; j += 8) {
        const u32 n = count - j < 8 ? count - j : 8;
        int unsure = 0;
        __m256i raw = screenedSteps8(d, j, w, h, edge, unsure);
        unsure &= (1 << n) - 1;
        if (unsure & 15)
            raw = _mm256_inserti128_si256(raw, lodSteps4(exactLods4(texture, sampler, d, j, n < 4 ? n : 4)), 0);
        if (unsure >> 4)
            raw = _mm256_inserti128_si256(raw, lodSteps4(exactLods4(texture, sampler, d, j + 4, n - 4)), 1);
        // rastChooseLevel: biased, and the range.
        __m256i l = _mm256_add_epi32(raw, biasL);
        if (biasClamp)
            l = _mm256_andnot_si256(_mm256_andnot_si256(_mm256_cmpgt_epi32(zero, raw), _mm256_cmpgt_epi32(zero, l)), l);
        const __m256i magnify = _mm256_cmpgt_epi32(zero, l);
        const __m256i lc = _mm256_max_epi32(_mm256_max_epi32(_mm256_min_epi32(l, maxL), minL), zero);
        __m256i level = zero, fraction = zero;
        if (nearest) {
            level = _mm256_srli_epi32(_mm256_add_epi32(lc, _mm256_set1_epi32(128)), 8);
        } else if (blend) {
            level = _mm256_srli_epi32(lc, 8);
            fraction = _mm256_and_si256(_mm256_and_si256(lc, _mm256_set1_epi32(255)), _mm256_cmpgt_epi32(lastL, level));
        }
        level = _mm256_andnot_si256(magnify, _mm256_min_epi32(level, lastL));
        fraction = _mm256_andnot_si256(magnify, fraction);
        const __m256i linear =
            _mm256_or_si256(_mm256_and_si256(magnify, linearMag), _mm256_andnot_si256(magnify, linearMin));
        _mm256_storeu_si256((__m256i*)(out.level + j), level);
        _mm256_storeu_si256((__m256i*)(out.fraction + j), fraction);
        _mm256_storeu_si256((__m256i*)(out.linear + j), linear);
        // Lanes past count take no part in the summary.
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32((int)n), laneIndex);
        const __m256i top = _mm256_sub_epi32(level, _mm256_cmpgt_epi32(fraction, zero));
        lo = _mm256_min_epu32(lo, _mm256_or_si256(level, _mm256_andnot_si256(valid, ones)));
        hi = _mm256_max_epu32(hi, _mm256_and_si256(top, valid));
        hiLevel = _mm256_max_epu32(hiLevel, _mm256_and_si256(level, valid));
        fractions = _mm256_or_si256(fractions, _mm256_and_si256(fraction, valid));
        linearAll = _mm256_and_si256(linearAll, _mm256_or_si256(linear, _mm256_andnot_si256(valid, _mm256_set1_epi32(1))));
        linearAny = _mm256_or_si256(linearAny, _mm256_and_si256(linear, valid));
    }
    alignas(32) u32 v[6][8];
    _mm256_store_si256((__m256i*)v[0], lo);
    _mm256_store_si256((__m256i*)v[1], hi);
    _mm256_store_si256((__m256i*)v[2], hiLevel);
    _mm256_store_si256((__m256i*)v[3], fractions);
    _mm256_store_si256((__m256i*)v[4], linearAll);
    _mm256_store_si256((__m256i*)v[5], linearAny);
    out.lo = ~0u;
    out.hi = out.hiLevel = 0;
    u32 blending = 0, all = 1, any = 0;
    for (u32 i = 0; i < 8; ++i) {
        out.lo = v[0][i] < out.lo ? v[0][i] : out.lo;
        out.hi = v[1][i] > out.hi ? v[1][i] : out.hi;
        out.hiLevel = v[2][i] > out.hiLevel ? v[2][i] : out.hiLevel;
        blending |= v[3][i];
        all &= v[4][i];
        any |= v[5][i];
    }
    out.blends = blending != 0;
    out.sameLinear = all == any;
}

// exactLods4 over count fragments.
RAST_AVX2 void exactLods(const SRastTexture& texture, const SRastSampler& sampler, const f32* const d[4], u32 count,
                         f32* lod)
{
    for (u32 j = 0; j < count; j += 4) {
        alignas(16) f32 four[4];
        _mm_store_ps(four, exactLods4(texture, sampler, d, j, count - j < 4 ? count - j : 4));
        for (u32 i = 0; i < 4 && j + i < count; ++i)
            lod[j + i] = four[i];
    }
}
// sample over count fragments; where every fragment has the same
// coordinates, the first group's first lane, taken for all of them.
void sampleLevel(SampleLanes sample, const SRastLevel& level, const f32* s, const f32* t, u32 count,
                 s16* const lanes[4])
{
    if (count <= 8 || !oneCoordinate(s, t, count)) {
        sample(level, s, t, count, lanes);
        return;
    }
    sample(level, s, t, 1, lanes);
    for (u32 ch = 0; ch < 4; ++ch) {
        const __m128i v = _mm_set1_epi16(lanes[ch][0]);
        for (u32 j = 0; j < count; j += 8)
            _mm_storeu_si128((__m128i*)(lanes[ch] + j), v);
    }
}

// Levels a chunk may read through the lanes; a chunk spread wider goes
// fragment by fragment.
const u32 kLodLanesLevels = 3;

}  // namespace

void rastSampleBaseLanes(const SRastTexture& texture, const SRastSampler& sampler, bool linear, const f32* s,
                         const f32* t, u32 count, s16* const lanes[4])
{
    const SRastLevel* level = texture.levelCount ? &texture.levels[0] : nullptr;
    if (!level || !powerSides(*level)) {
        for (u32 j = 0; j < count; ++j)
            storeWord(rastSampleBase(texture, sampler, linear, s[j], t[j]), lanes, j);
        return;
    }
    sampleLevel(sampleLanesFor(sampler, linear), *level, s, t, count, lanes);
}

void rastSampleLodLanes(const SRastTexture& texture, const SRastSampler& sampler, const f32* s, const f32* t,
                        const f32* const d[4], u32 count, s16* const lanes[4])
{
    f32 lod[kLodChunk];
    SLevelChoices choice;
    const SRastLodLimits limits = rastLodLimits(sampler);
    const bool vector = rastVectorPath() == eRastVectorAvx2 && texture.levelCount > 0;
    if (vector) {
        chooseLevels8(texture, sampler, limits, d, count, choice);
    } else {
        choice.lo = ~0u;
        choice.hi = choice.hiLevel = 0;
        choice.blends = false;
        choice.sameLinear = true;
        for (u32 j = 0; j < count; ++j) {
            lod[j] = rastComputeLod(texture, sampler, d[0][j], d[1][j], d[2][j], d[3][j]);
            const SRastLevelChoice one = rastChooseLevel(texture, sampler, limits, lod[j]);
            choice.level[j] = one.level;
            choice.fraction[j] = one.fraction;
            choice.linear[j] = one.linear ? 1 : 0;
            const u32 top = one.level + (one.fraction ? 1 : 0);
            choice.lo = one.level < choice.lo ? one.level : choice.lo;
            choice.hi = top > choice.hi ? top : choice.hi;
            choice.hiLevel = one.level > choice.hiLevel ? one.level : choice.hiLevel;
            choice.sameLinear = choice.sameLinear && choice.linear[j] == choice.linear[0];
            choice.blends = choice.blends || one.fraction != 0;
        }
    }
    const u32 lo = choice.lo, hi = choice.hi;
    const bool sameLinear = choice.sameLinear, blends = choice.blends;
    bool lanesFit = count > 0 && texture.levelCount > 0 && sameLinear && hi - lo < kLodLanesLevels;
    for (u32 l = lo; lanesFit && l <= hi; ++l)
        lanesFit = powerSides(texture.levels[l]);
    if (!lanesFit) {
        if (vector)
            exactLods(texture, sampler, d, count, lod);
        for (u32 j = 0; j < count; ++j)
            storeWord(rastSample(texture, sampler, s[j], t[j], lod[j]), lanes, j);
        return;
    }
    // Every level the chunk reads, over the whole chunk; then each
    // fragment takes its level, or blends its two.
    const SampleLanes sample = sampleLanesFor(sampler, choice.linear[0] != 0);
    if (lo == hi) {
        sampleLevel(sample, texture.levels[lo], s, t, count, lanes);
        return;
    }
    alignas(16) s16 read[kLodLanesLevels][4][kLodChunk];
    const u32 rounded = (count + 7) & ~7u;
    for (u32 l = lo; l <= hi; ++l) {
        s16* const out[4] = {read[l - lo][0], read[l - lo][1], read[l - lo][2], read[l - lo][3]};
        sample(texture.levels[l], s, t, count, out);
        for (u32 ch = 0; ch < 4; ++ch)
            for (u32 j = count; j < rounded; ++j)
                out[ch][j] = 0;
    }
    const bool oneLevel = choice.hiLevel == lo;
    if (oneLevel && blends && hi == lo + 1) {
        // (a (256 - f) + b f + 128) >> 8, at most 65,408: unsigned 16 bits;
        // f = 0 gives a.
        alignas(16) s16 weight[kLodChunk];
        for (u32 j = 0; j < rounded; ++j)
            weight[j] = (s16)(j < count ? choice.fraction[j] : 0);
        const __m128i whole = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
        for (u32 ch = 0; ch < 4; ++ch)
            for (u32 j = 0; j < rounded; j += 8) {
                const __m128i f = _mm_load_si128((const __m128i*)(weight + j));
                const __m128i a = _mm_load_si128((const __m128i*)(read[0][ch] + j));
                const __m128i b = _mm_load_si128((const __m128i*)(read[1][ch] + j));
                const __m128i v = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(whole, f)), _mm_mullo_epi16(b, f));
                _mm_storeu_si128((__m128i*)(lanes[ch] + j), _mm_srli_epi16(_mm_add_epi16(v, half), 8));
            }
        return;
    }
    for (u32 j = 0; j < count; ++j) {
        const u32 at = choice.level[j] - lo, f = choice.fraction[j];
        for (u32 ch = 0; ch < 4; ++ch) {
            const s32 a = read[at][ch][j];
            lanes[ch][j] = (s16)(f ? (a * (s32)(256 - f) + read[at + 1][ch][j] * (s32)f + 128) >> 8 : a);
        }
    }
}
