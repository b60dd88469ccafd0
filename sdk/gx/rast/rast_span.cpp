// The draw's plan and the span worker (rast_plan.h): a row of fragments in
// chunks, each step over the whole chunk.
#include "sdk/gx/rast/rast_plan.h"

#include "sdk/gx/rast/rast.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace {

// A lane of every value 0..255, shared by every draw: the constant inputs,
// konst colours, registers no stage writes and flat colours read these.
struct SConstantLanes {
    alignas(16) s16 v[256][kRastChunk];
};

constexpr SConstantLanes makeConstantLanes()
{
    SConstantLanes lanes{};
    for (u32 value = 0; value < 256; ++value)
        for (u32 j = 0; j < kRastChunk; ++j)
            lanes.v[value][j] = (s16)value;
    return lanes;
}

constexpr SConstantLanes kConstantLanes = makeConstantLanes();

// 0, 1, 2 ...: the positions of a chunk that keeps every fragment.
struct SIdentity {
    u16 v[kRastChunk];
};

constexpr SIdentity makeIdentity()
{
    SIdentity t{};
    for (u32 j = 0; j < kRastChunk; ++j)
        t.v[j] = (u16)j;
    return t;
}

constexpr SIdentity kIdentity = makeIdentity();

inline const s16* constantLane(s32 value)
{
    return kConstantLanes.v[value & 255];
}

s16 colourLane(f32 v)
{
    return (s16)(!(v >= 0.0f) ? 0 : v > 255.0f ? 255 : (s32)v);  // NaN reads 0
}

// Values a padded lane holds past kRastChunk: a lane group's padding is
// zeroed with one store of eight from the chunk's count on.
const u32 kLanePad = 8;

// One chunk's fragments: where they are and what the steps computed.
struct SChunk {
    u32 count;
    u32 rounded;  // count to the next lane group
    u16 x[kRastChunk];
    f32 l1[kRastChunk + kLanePad], l2[kRastChunk + kLanePad];
    f32 depth[kRastChunk];
    u32 z[kRastChunk];
    f32 wv[kRastChunk];
    f32 s[GX_MAX_TEXCOORD][kRastChunk], t[GX_MAX_TEXCOORD][kRastChunk];
    f32 d[GX_MAX_TEXCOORD][4][kRastChunk];  // ds/dx, dt/dx, ds/dy, dt/dy
    alignas(16) s16 colour[2][4][kRastChunk + kLanePad];
    alignas(16) s16 tex[4][kRastChunk + kLanePad];
    alignas(16) s16 reg[16][kRastChunk];
    alignas(16) s16 final[4][kRastChunk];  // the colour written
};

// Zeroes a padded lane's values from `from` to the next lane group (and
// on, up to eight): one store whatever the padding's length, as the
// length follows no pattern a branch could predict.
inline void zeroPadding(f32* lane, u32 from)
{
    _mm_storeu_ps(lane + from, _mm_setzero_ps());
    _mm_storeu_ps(lane + from + 4, _mm_setzero_ps());
}

inline void zeroPadding(s16* lane, u32 from)
{
    _mm_storeu_si128((__m128i*)(lane + from), _mm_setzero_si128());
}

void padLane(s16* lane, const SChunk& c)
{
    zeroPadding(lane, c.count);
}

// A plane's numbers in every lane, to evaluate it at four fragments'
// weights in the same order as at().
struct SPlaneLanes {
    __m128 v0, d1, d2;
    explicit SPlaneLanes(const SRastPlane& p) : v0(_mm_set1_ps(p.v0)), d1(_mm_set1_ps(p.d1)), d2(_mm_set1_ps(p.d2)) {}
    __m128 at(__m128 l1, __m128 l2) const { return _mm_add_ps(_mm_add_ps(v0, _mm_mul_ps(d1, l1)), _mm_mul_ps(d2, l2)); }
};

// The rasterised colours of the chunk: a lane each for the channels the
// stages read, the triangle's constant one where the colour is the same
// everywhere. Four at a time: 1 / (1/w) (0 where 1/w is 0), then the
// colour at that scale plus a half, truncated into 0..255 (NaN reads 0).
void colours(const SRastDrawPlan& plan, const SRastTriangle& tri, SChunk& c, const s16* lanes[2][4])
{
    bool wvDone = false;
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    for (u32 ch = 0; ch < 2; ++ch) {
        if (!plan.useChannel[ch])
            continue;
        for (u32 i = 0; i < 4; ++i) {
            if (tri.flatColour[ch][i]) {
                lanes[ch][i] = tri.flatColour[ch][i];
                continue;
            }
            if (!wvDone) {
                const SPlaneLanes invW(tri.invW);
                const __m128 one = _mm_set1_ps(1.0f), flat = _mm_set1_ps(tri.invW.v0);
                for (u32 j = 0; j < c.count; j += 4) {
                    const __m128 rw = tri.flatW ? flat : invW.at(_mm_loadu_ps(c.l1 + j), _mm_loadu_ps(c.l2 + j));
                    _mm_storeu_ps(c.wv + j, _mm_and_ps(_mm_cmpneq_ps(rw, zero), _mm_div_ps(one, rw)));
                }
                wvDone = true;
            }
            const SPlaneLanes p(tri.color[ch][i]);
            s16* lane = c.colour[ch][i];
            for (u32 j = 0; j < c.count; j += 4) {
                const __m128 at = p.at(_mm_loadu_ps(c.l1 + j), _mm_loadu_ps(c.l2 + j));
                const __m128 v = _mm_add_ps(_mm_mul_ps(at, _mm_loadu_ps(c.wv + j)), half);
                const __m128i whole = _mm_cvttps_epi32(_mm_min_ps(v, top));
                const __m128i kept = _mm_and_si128(whole, _mm_castps_si128(_mm_cmpge_ps(v, zero)));
                _mm_storel_epi64((__m128i*)(lane + j), _mm_packs_epi32(kept, kept));
            }
            padLane(lane, c);
            lanes[ch][i] = lane;
        }
    }
}

// texAt four at a time: a value is finite when its size is at most the
// largest float (NaN compares false).
struct STexLanes {
    SPlaneLanes ps, pt, pq;
    bool qOne;
    STexLanes(const SRastPlane* p, bool one) : ps(p[0]), pt(p[1]), pq(p[2]), qOne(one) {}
    void at(__m128 l1, __m128 l2, __m128& outS, __m128& outT) const
    {
        const __m128 largest = _mm_set1_ps(3.40282347e38f), sign = _mm_set1_ps(-0.0f);
        __m128 vs = ps.at(l1, l2), vt = pt.at(l1, l2);
        if (!qOne) {
            __m128 q = pq.at(l1, l2);
            __m128 none = _mm_cmpeq_ps(q, _mm_setzero_ps());
            q = _mm_or_ps(_mm_andnot_ps(none, q), _mm_and_ps(none, _mm_set1_ps(1.0e-20f)));
            vs = _mm_div_ps(vs, q);
            vt = _mm_div_ps(vt, q);
        }
        __m128 finite = _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(sign, vs), largest),
                                   _mm_cmple_ps(_mm_andnot_ps(sign, vt), largest));
        outS = _mm_and_ps(vs, finite);
        outT = _mm_and_ps(vt, finite);
    }
};

void coordinates(const SRastDrawPlan& plan, const SRastTriangle& tri, SChunk& c)
{
    for (u32 k = 0; k < plan.coordCount; ++k) {
        const u32 n = plan.coordList[k];
        const SRastPlane* p = tri.tex[n];
        const bool qOne = tri.qOne[n];
        f32* s = c.s[n];
        f32* t = c.t[n];
        const STexLanes lanes(p, qOne);
        for (u32 j = 0; j < c.count; j += 4) {
            __m128 vs, vt;
            lanes.at(_mm_loadu_ps(c.l1 + j), _mm_loadu_ps(c.l2 + j), vs, vt);
            _mm_storeu_ps(s + j, vs);
            _mm_storeu_ps(t + j, vt);
        }
        if (!plan.coordLod[n])
            continue;
        // Derivatives from the coordinates one pixel right and one down.
        const __m128 dl1dx = _mm_set1_ps(tri.dl1dx), dl2dx = _mm_set1_ps(tri.dl2dx);
        const __m128 dl1dy = _mm_set1_ps(tri.dl1dy), dl2dy = _mm_set1_ps(tri.dl2dy);
        for (u32 j = 0; j < c.count; j += 4) {
            const __m128 l1 = _mm_loadu_ps(c.l1 + j), l2 = _mm_loadu_ps(c.l2 + j);
            const __m128 vs = _mm_loadu_ps(s + j), vt = _mm_loadu_ps(t + j);
            __m128 s1, t1, s2, t2;
            lanes.at(_mm_add_ps(l1, dl1dx), _mm_add_ps(l2, dl2dx), s1, t1);
            lanes.at(_mm_add_ps(l1, dl1dy), _mm_add_ps(l2, dl2dy), s2, t2);
            _mm_storeu_ps(c.d[n][0] + j, _mm_sub_ps(s1, vs));
            _mm_storeu_ps(c.d[n][1] + j, _mm_sub_ps(t1, vt));
            _mm_storeu_ps(c.d[n][2] + j, _mm_sub_ps(s2, vs));
            _mm_storeu_ps(c.d[n][3] + j, _mm_sub_ps(t2, vt));
        }
    }
}

// colours and coordinates eight at a time on AVX2: lane for lane the same
// float operations in the same order, so the same bytes. The chunk's
// weights are 0 from count to rounded, so every lane read is set.
#define RAST_AVX2 __attribute__((target("avx2")))

struct SPlaneLanes8 {
    __m256 v0, d1, d2;
    RAST_AVX2 explicit SPlaneLanes8(const SRastPlane& p)
        : v0(_mm256_set1_ps(p.v0)), d1(_mm256_set1_ps(p.d1)), d2(_mm256_set1_ps(p.d2))
    {
    }
    RAST_AVX2 __m256 at(__m256 l1, __m256 l2) const
    {
        return _mm256_add_ps(_mm256_add_ps(v0, _mm256_mul_ps(d1, l1)), _mm256_mul_ps(d2, l2));
    }
};

RAST_AVX2 void colours8(const SRastDrawPlan& plan, const SRastTriangle& tri, SChunk& c, const s16* lanes[2][4])
{
    bool wvDone = false;
    const __m256 zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(255.0f);
    for (u32 ch = 0; ch < 2; ++ch) {
        if (!plan.useChannel[ch])
            continue;
        for (u32 i = 0; i < 4; ++i) {
            if (tri.flatColour[ch][i]) {
                lanes[ch][i] = tri.flatColour[ch][i];
                continue;
            }
            if (!wvDone) {
                const SPlaneLanes8 invW(tri.invW);
                const __m256 one = _mm256_set1_ps(1.0f), flat = _mm256_set1_ps(tri.invW.v0);
                for (u32 j = 0; j < c.rounded; j += 8) {
                    const __m256 rw =
                        tri.flatW ? flat : invW.at(_mm256_loadu_ps(c.l1 + j), _mm256_loadu_ps(c.l2 + j));
                    _mm256_storeu_ps(c.wv + j,
                                     _mm256_and_ps(_mm256_cmp_ps(rw, zero, _CMP_NEQ_UQ), _mm256_div_ps(one, rw)));
                }
                wvDone = true;
            }
            const SPlaneLanes8 p(tri.color[ch][i]);
            s16* lane = c.colour[ch][i];
            for (u32 j = 0; j < c.rounded; j += 8) {
                const __m256 at = p.at(_mm256_loadu_ps(c.l1 + j), _mm256_loadu_ps(c.l2 + j));
                const __m256 v = _mm256_add_ps(_mm256_mul_ps(at, _mm256_loadu_ps(c.wv + j)), half);
                const __m256i whole = _mm256_cvttps_epi32(_mm256_min_ps(v, top));
                const __m256i kept = _mm256_and_si256(whole, _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_GE_OS)));
                const __m128i packed =
                    _mm_packs_epi32(_mm256_castsi256_si128(kept), _mm256_extracti128_si256(kept, 1));
                _mm_storeu_si128((__m128i*)(lane + j), packed);
            }
            padLane(lane, c);
            lanes[ch][i] = lane;
        }
    }
}

struct STexLanes8 {
    SPlaneLanes8 ps, pt, pq;
    bool qOne;
    RAST_AVX2 STexLanes8(const SRastPlane* p, bool one) : ps(p[0]), pt(p[1]), pq(p[2]), qOne(one) {}
    RAST_AVX2 void at(__m256 l1, __m256 l2, __m256& outS, __m256& outT) const
    {
        const __m256 largest = _mm256_set1_ps(3.40282347e38f), sign = _mm256_set1_ps(-0.0f);
        __m256 vs = ps.at(l1, l2), vt = pt.at(l1, l2);
        if (!qOne) {
            __m256 q = pq.at(l1, l2);
            __m256 none = _mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_EQ_OQ);
            q = _mm256_or_ps(_mm256_andnot_ps(none, q), _mm256_and_ps(none, _mm256_set1_ps(1.0e-20f)));
            vs = _mm256_div_ps(vs, q);
            vt = _mm256_div_ps(vt, q);
        }
        __m256 finite = _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(sign, vs), largest, _CMP_LE_OS),
                                      _mm256_cmp_ps(_mm256_andnot_ps(sign, vt), largest, _CMP_LE_OS));
        outS = _mm256_and_ps(vs, finite);
        outT = _mm256_and_ps(vt, finite);
    }
};

RAST_AVX2 void coordinates8(const SRastDrawPlan& plan, const SRastTriangle& tri, SChunk& c)
{
    for (u32 k = 0; k < plan.coordCount; ++k) {
        const u32 n = plan.coordList[k];
        f32* s = c.s[n];
        f32* t = c.t[n];
        const STexLanes8 lanes(tri.tex[n], tri.qOne[n]);
        for (u32 j = 0; j < c.rounded; j += 8) {
            __m256 vs, vt;
            lanes.at(_mm256_loadu_ps(c.l1 + j), _mm256_loadu_ps(c.l2 + j), vs, vt);
            _mm256_storeu_ps(s + j, vs);
            _mm256_storeu_ps(t + j, vt);
        }
        if (!plan.coordLod[n])
            continue;
        const __m256 dl1dx = _mm256_set1_ps(tri.dl1dx), dl2dx = _mm256_set1_ps(tri.dl2dx);
        const __m256 dl1dy = _mm256_set1_ps(tri.dl1dy), dl2dy = _mm256_set1_ps(tri.dl2dy);
        for (u32 j = 0; j < c.rounded; j += 8) {
            const __m256 l1 = _mm256_loadu_ps(c.l1 + j), l2 = _mm256_loadu_ps(c.l2 + j);
            const __m256 vs = _mm256_loadu_ps(s + j), vt = _mm256_loadu_ps(t + j);
            __m256 s1, t1, s2, t2;
            lanes.at(_mm256_add_ps(l1, dl1dx), _mm256_add_ps(l2, dl2dx), s1, t1);
            lanes.at(_mm256_add_ps(l1, dl1dy), _mm256_add_ps(l2, dl2dy), s2, t2);
            _mm256_storeu_ps(c.d[n][0] + j, _mm256_sub_ps(s1, vs));
            _mm256_storeu_ps(c.d[n][1] + j, _mm256_sub_ps(t1, vt));
            _mm256_storeu_ps(c.d[n][2] + j, _mm256_sub_ps(s2, vs));
            _mm256_storeu_ps(c.d[n][3] + j, _mm256_sub_ps(t2, vt));
        }
    }
}

// The depth plane at the chunk's weights, up to count rounded up to 8.
RAST_AVX2 void depths8(const SRastTriangle& tri, SChunk& c, u32 count)
{
    const SPlaneLanes8 depth(tri.depth);
    for (u32 j = 0; j < count; j += 8)
        _mm256_storeu_ps(c.depth + j, depth.at(_mm256_loadu_ps(c.l1 + j), _mm256_loadu_ps(c.l2 + j)));
}

// The stage's texture into the chunk's texture lanes.
void sampleStage(const SRastDrawPlan& plan, const SRastStagePlan& st, SChunk& c)
{
    const SRastMapPlan& m = plan.maps[st.map];
    const f32* s = c.s[st.coord];
    const f32* t = c.t[st.coord];
    s16* const lanes[4] = {c.tex[0], c.tex[1], c.tex[2], c.tex[3]};
    if (!m.lodMatters) {
        rastSampleBaseLanes(*m.texture, *m.sampler, m.linear, s, t, c.count, lanes);
    } else {
        const f32* const d[4] = {c.d[st.coord][0], c.d[st.coord][1], c.d[st.coord][2], c.d[st.coord][3]};
        rastSampleLodLanes(*m.texture, *m.sampler, s, t, d, c.count, lanes);
    }
    for (u32 i = 0; i < 4; ++i)
        padLane(c.tex[i], c);
}

// Runs the stages; out receives the lanes of the last stage's results.
// The lanes a span's chunks start from: the plan's, with the registers
// stages write in the chunk. A stage sets every texture, rasterised and
// konst lane it reads, so each chunk can go on from the lanes the one
// before it left.
void spanLanes(const SRastDrawPlan& plan, SChunk& c, const s16* lanes[eRastSourceCount])
{
    std::memcpy(lanes, plan.baseLanes, sizeof(const s16*) * eRastSourceCount);
    for (u32 k = 0; k < plan.writtenCount; ++k)
        lanes[plan.writtenLanes[k]] = c.reg[plan.writtenLanes[k]];
}

void stages(const SRastDrawPlan& plan, const SRastTriangle& tri, SChunk& c, const s16** lanes, const s16* out[4])
{
    const SRastState& s = *plan.state;
    const s16* colourLanes[2][4];
    if (plan.avx2) {
        colours8(plan, tri, c, colourLanes);
        coordinates8(plan, tri, c);
    } else {
        colours(plan, tri, c, colourLanes);
        coordinates(plan, tri, c);
    }
    for (u32 k = 0; k < plan.initCount; ++k) {
        const u32 lane = plan.initLanes[k];
        std::memcpy(c.reg[lane], constantLane(s.tevReg[lane / 4][lane % 4]), sizeof(s16) * c.rounded);
    }
    for (u32 i = 0; i < 4; ++i)
        out[i] = lanes[eRastSourceZero];
    for (u32 n = 0; n < plan.stageCount; ++n) {
        const SRastStagePlan& st = plan.stages[n];
        if (st.readsTex) {
            if (st.map < 0) {
                for (u32 i = 0; i < 4; ++i)
                    lanes[eRastSourceTex + i] = constantLane(255);
            } else {
                sampleStage(plan, st, c);
                for (u32 i = 0; i < 4; ++i)
                    lanes[eRastSourceTex + i] = c.tex[st.texSwap[i]];
            }
        }
        if (st.readsRas)
            for (u32 i = 0; i < 4; ++i)
                lanes[eRastSourceRas + i] = st.channel < 0 ? constantLane(0) : colourLanes[st.channel][st.rasSwap[i]];
        for (u32 i = 0; i < 4; ++i)
            lanes[eRastSourceKonst + i] = st.konstLanes[i];
        s16* colorOut[3] = {c.reg[st.colorReg * 4], c.reg[st.colorReg * 4 + 1], c.reg[st.colorReg * 4 + 2]};
        s16* alphaOut = c.reg[st.alphaReg * 4 + 3];
        rastCombineStage(st, lanes, c.count, colorOut, alphaOut);
        for (u32 i = 0; i < 3; ++i)
            out[i] = colorOut[i];
        out[3] = alphaOut;
    }
}

// Alpha test, late depth, fog and the write. The colour lanes are clamped
// (and fogged: a fragment's fog does not change its alpha, so it can come
// first), the fragments the tests drop are left out, and the rest written
// in order.
void writeChunk(const SRastDrawPlan& plan, SChunk& c, const s16* const out[4], SRastEfb& efb, size_t row, s64 x0,
                s64 py, const SRastTriangle& tri)
{
    const SRastState& s = *plan.state;
    const bool lateZ = plan.zTest && !plan.zEarly;
    if (!plan.pixel.write && !lateZ)
        return;
    u32* colourRow = &efb.colour[row + (size_t)(x0 - tri.originX)];
    const bool lanes = plan.pixel.lanes != eRastLanesNone;
    if (lanes && plan.alphaAlways && !lateZ && !plan.fog) {
        rastWriteLanes(plan.pixel, out, c.x, c.count, colourRow);
        return;
    }
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    for (u32 ch = 0; ch < 4; ++ch)
        for (u32 j = 0; j < c.count; j += 8)
            _mm_storeu_si128((__m128i*)(c.final[ch] + j),
                             _mm_min_epi16(_mm_max_epi16(_mm_loadu_si128((const __m128i*)(out[ch] + j)), zero), full));
    if (plan.fog) {
        s16* const colour[3] = {c.final[0], c.final[1], c.final[2]};
        rastFogLanes(s, tri.flatDepth ? nullptr : c.depth, tri.depth.v0, c.count, colour);
    }
    u32 n = c.count;
    if (!plan.alphaAlways || lateZ) {
        u32* depthRow = &efb.depth[row + (size_t)(x0 - tri.originX)];
        n = 0;
        for (u32 j = 0; j < c.count; ++j) {
            if (!plan.alphaPasses[c.final[3][j]])
                continue;
            if (lateZ) {
                u32& stored = depthRow[c.x[j]];
                if (!rastCompare(plan.zFunc, (s32)c.z[j], (s32)stored))
                    continue;
                if (plan.zUpdate)
                    stored = c.z[j];
            }
            c.x[n] = c.x[j];
            for (u32 ch = 0; ch < 4; ++ch)
                c.final[ch][n] = c.final[ch][j];
            ++n;
        }
    }
    if (!plan.pixel.write)
        return;
    const s16* const final[4] = {c.final[0], c.final[1], c.final[2], c.final[3]};
    if (lanes) {
        rastWriteLanes(plan.pixel, final, c.x, n, colourRow);
        return;
    }
    for (u32 j = 0; j < n; ++j) {
        const s32 color[4] = {c.final[0][j], c.final[1][j], c.final[2][j], c.final[3][j]};
        const s64 x = x0 + c.x[j] - tri.originX;
        plan.pixel.write(plan.pixel, color, (u32)x, (u32)(py - tri.originY), colourRow[c.x[j]]);
    }
}

}  // namespace

void rastPlanDraw(const SRastState& s, const SRastBoundMap* maps, SRastDrawPlan& plan)
{
    plan.state = &s;
    plan.avx2 = rastVectorPath() == eRastVectorAvx2;
    for (u32 i = 0; i < 2; ++i)
        plan.useChannel[i] = false;
    for (u32 n = 0; n < GX_MAX_TEXCOORD; ++n)
        plan.useCoord[n] = plan.coordLod[n] = false;
    for (u32 m = 0; m < GX_MAX_TEXMAP; ++m) {
        SRastMapPlan& map = plan.maps[m];
        map.texture = maps[m].texture;
        map.sampler = &maps[m].sampler;
        if (map.texture) {
            map.lodMatters = rastLodMatters(*map.texture, *map.sampler);
            map.linear = rastLinearFilter(map.sampler->minFilter);
        }
    }
    rastPlanTev(s, maps, plan);
    plan.coordCount = 0;
    for (u32 n = 0; n < GX_MAX_TEXCOORD; ++n)
        if (plan.useCoord[n])
            plan.coordList[plan.coordCount++] = (u8)n;
    // The lanes a chunk starts from.
    plan.writtenCount = plan.initCount = 0;
    for (u32 lane = 0; lane < 16; ++lane) {
        const u32 group = (lane / 4) * 2 + (lane % 4 == 3 ? 1 : 0);
        plan.baseLanes[lane] = constantLane(s.tevReg[lane / 4][lane % 4]);
        if (plan.regConstant[group])
            continue;
        plan.writtenLanes[plan.writtenCount++] = (u8)lane;
        if (plan.regReadFirst[group])
            plan.initLanes[plan.initCount++] = (u8)lane;
    }
    for (u32 i = 0; i < 4; ++i) {
        plan.baseLanes[eRastSourceTex + i] = constantLane(255);
        plan.baseLanes[eRastSourceRas + i] = constantLane(0);
        plan.baseLanes[eRastSourceKonst + i] = constantLane(0);
    }
    plan.baseLanes[eRastSourceOne] = constantLane(255);
    plan.baseLanes[eRastSourceHalf] = constantLane(128);
    plan.baseLanes[eRastSourceZero] = constantLane(0);
    for (u32 n = 0; n < plan.stageCount; ++n)
        for (u32 i = 0; i < 4; ++i)
            plan.stages[n].konstLanes[i] = constantLane(plan.stages[n].konst[i]);
    plan.zTest = s.zCompare;
    plan.zEarly = s.zBeforeTexture;
    plan.zUpdate = s.zUpdate;
    plan.zFunc = s.zFunc;
    plan.fog = rastFogActive(s);
    plan.needDepth = plan.zTest || plan.fog;
    // The alpha table stands as long as the alpha compare does (a plan is
    // made again for every draw, most with the compare of the one before).
    if (!plan.alphaKnown || std::memcmp(plan.alphaKey, s.alphaCompare, sizeof(plan.alphaKey)) != 0) {
        plan.alphaAlways = rastAlphaPassTable(s, plan.alphaPasses);
        std::memcpy(plan.alphaKey, s.alphaCompare, sizeof(plan.alphaKey));
        plan.alphaKnown = true;
    }
    rastPlanPixel(s, plan.pixel);
}

namespace {

// weights' lanes eight at a time on AVX2.
RAST_AVX2 void weights8(const SRastTriangle& tri, u32 count, u32 w1, u32 w2, SChunk& c)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const u32 s1 = (u32)tri.step1, s2 = (u32)tri.step2;
    __m256i v1 = _mm256_add_epi32(_mm256_set1_epi32((int)w1), _mm256_mullo_epi32(lane, _mm256_set1_epi32((int)s1)));
    __m256i v2 = _mm256_add_epi32(_mm256_set1_epi32((int)w2), _mm256_mullo_epi32(lane, _mm256_set1_epi32((int)s2)));
    const __m256i step1 = _mm256_set1_epi32((int)(8 * s1)), step2 = _mm256_set1_epi32((int)(8 * s2));
    const __m256 inv = _mm256_set1_ps(tri.inv);
    for (u32 j = 0; j < count; j += 8) {
        _mm256_storeu_ps(c.l1 + j, _mm256_mul_ps(_mm256_cvtepi32_ps(v1), inv));
        _mm256_storeu_ps(c.l2 + j, _mm256_mul_ps(_mm256_cvtepi32_ps(v2), inv));
        v1 = _mm256_add_epi32(v1, step1);
        v2 = _mm256_add_epi32(v2, step2);
    }
}

// The same depth in count lanes (up to count rounded up to 8).
RAST_AVX2 void flatDepths8(u32 z, u32* out, u32 count)
{
    const __m256i v = _mm256_set1_epi32((int)z);
    for (u32 j = 0; j < count; j += 8)
        _mm256_storeu_si256((__m256i*)(out + j), v);
}

// The weights of the chunk's fragments x0 .. x0 + count - 1: four (eight) at a time
// in 32-bit integers when every edge value fits (the same integers convert
// to the same floats), else one by one.
void weights(const SRastTriangle& tri, u32 count, s64 w1, s64 w2, SChunk& c, bool avx2)
{
    const s64 last1 = w1 + (s64)(count - 1) * tri.step1, last2 = w2 + (s64)(count - 1) * tri.step2;
    const s64 lo = -2147483647 - 1, hi = 2147483647;
    const bool narrow = w1 >= lo && w1 <= hi && last1 >= lo && last1 <= hi && w2 >= lo && w2 <= hi &&
                        last2 >= lo && last2 <= hi;
    if (!narrow) {
        for (u32 j = 0; j < count; ++j, w1 += tri.step1, w2 += tri.step2) {
            c.l1[j] = (f32)w1 * tri.inv;
            c.l2[j] = (f32)w2 * tri.inv;
        }
        return;
    }
    // Lanes step by four pixels (eight on AVX2); a step past 32 bits
    // wraps, and the values the lanes reach fit, so they come out exact.
    if (avx2) {
        weights8(tri, count, (u32)w1, (u32)w2, c);
        return;
    }
    const u32 s1 = (u32)tri.step1, s2 = (u32)tri.step2;
    __m128i v1 = _mm_setr_epi32((int)(u32)w1, (int)((u32)w1 + s1), (int)((u32)w1 + 2 * s1), (int)((u32)w1 + 3 * s1));
    __m128i v2 = _mm_setr_epi32((int)(u32)w2, (int)((u32)w2 + s2), (int)((u32)w2 + 2 * s2), (int)((u32)w2 + 3 * s2));
    const __m128i step1 = _mm_set1_epi32((int)(4 * s1)), step2 = _mm_set1_epi32((int)(4 * s2));
    const __m128 inv = _mm_set1_ps(tri.inv);
    for (u32 j = 0; j < count; j += 4) {
        _mm_storeu_ps(c.l1 + j, _mm_mul_ps(_mm_cvtepi32_ps(v1), inv));
        _mm_storeu_ps(c.l2 + j, _mm_mul_ps(_mm_cvtepi32_ps(v2), inv));
        v1 = _mm_add_epi32(v1, step1);
        v2 = _mm_add_epi32(v2, step2);
    }
}

// Moves fragment k of a chunk down to place n (n <= k), as the early depth
// test keeps it.
inline void keepFragment(SChunk& c, u32 n, u32 k, bool needDepth)
{
    c.x[n] = (u16)k;
    c.l1[n] = c.l1[k];
    c.l2[n] = c.l2[k];
    c.z[n] = c.z[k];
    if (needDepth)
        c.depth[n] = c.depth[k];
}

// The passing lanes of four depth compares (signed, as rastCompare).
template <u32 Func>
inline __m128i passLanes(__m128i z, __m128i stored)
{
    const __m128i all = _mm_set1_epi32(-1);
    switch (Func) {
    case GX_NEVER: return _mm_setzero_si128();
    case GX_LESS: return _mm_cmpgt_epi32(stored, z);
    case GX_EQUAL: return _mm_cmpeq_epi32(z, stored);
    case GX_LEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(z, stored), all);
    case GX_GREATER: return _mm_cmpgt_epi32(z, stored);
    case GX_NEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(z, stored), all);
    case GX_GEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(stored, z), all);
    default: return all;
    }
}

// The end of an early depth test: the fragments past the whole groups
// (`groups` of them, their results a bit each in `passed`, kLanes to a
// byte) are tested one by one, then the ones kept are gathered to the
// front in order; the count kept.
template <u32 Func, u32 kLanes>
inline u32 finishEarlyDepth(SChunk& c, u32 count, u32 groups, const u8* passed, bool all, u32* depthRow,
                            bool update, bool needDepth)
{
    for (u32 j = groups; j < count; ++j) {
        u32& stored = depthRow[j];
        const bool pass = rastCompare(Func, (s32)c.z[j], (s32)stored);
        if (pass && update)
            stored = c.z[j];
        all = all && pass;
        if (!pass)
            c.z[j] = 0xFFFFFFFFu;  // a mark for the gathering below, never a quantised depth
    }
    if (all) {
        std::memcpy(c.x, kIdentity.v, sizeof(c.x));  // the whole lane: a fixed copy, no call
        return count;
    }
    u32 n = 0;
    for (u32 k = 0; k < count; ++k) {
        const bool pass = k < groups ? ((passed[k / kLanes] >> (k % kLanes)) & 1) != 0 : c.z[k] != 0xFFFFFFFFu;
        if (!pass)
            continue;
        keepFragment(c, n++, k, needDepth);
    }
    return n;
}

// The early depth test, keeping the fragments that pass (in order, their
// values moved down over the ones dropped); the count kept. Whole groups
// of four are tested together, the rest one by one.
template <u32 Func>
u32 earlyDepth(SChunk& c, u32 count, u32* depthRow, bool update, bool needDepth)
{
    u8 passed[kRastChunk / 4];
    u32 j = 0;
    bool all = true;
    for (; j + 4 <= count; j += 4) {
        const __m128i z = _mm_loadu_si128((const __m128i*)(c.z + j));
        const __m128i stored = _mm_loadu_si128((const __m128i*)(depthRow + j));
        const __m128i pass = passLanes<Func>(z, stored);
        if (update)
            _mm_storeu_si128((__m128i*)(depthRow + j),
                             _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, stored)));
        passed[j / 4] = (u8)_mm_movemask_ps(_mm_castsi128_ps(pass));
        all = all && passed[j / 4] == 15;
    }
    return finishEarlyDepth<Func, 4>(c, count, j, passed, all, depthRow, update, needDepth);
}

// passLanes and earlyDepth eight at a time on AVX2: the same compares, so
// the same fragments kept.
template <u32 Func>
RAST_AVX2 inline __m256i passLanes8(__m256i z, __m256i stored)
{
    const __m256i all = _mm256_set1_epi32(-1);
    switch (Func) {
    case GX_NEVER: return _mm256_setzero_si256();
    case GX_LESS: return _mm256_cmpgt_epi32(stored, z);
    case GX_EQUAL: return _mm256_cmpeq_epi32(z, stored);
    case GX_LEQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(z, stored), all);
    case GX_GREATER: return _mm256_cmpgt_epi32(z, stored);
    case GX_NEQUAL: return _mm256_xor_si256(_mm256_cmpeq_epi32(z, stored), all);
    case GX_GEQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, z), all);
    default: return all;
    }
}

// For each mask of eight lanes, the lanes set, in order (a byte each,
// the rest 0).
struct SCompactTable {
    u64 lanes[256];
};

constexpr SCompactTable makeCompactTable()
{
    SCompactTable t{};
    for (u32 m = 0; m < 256; ++m) {
        u32 n = 0;
        for (u32 i = 0; i < 8; ++i)
            if (m & (1u << i))
                t.lanes[m] |= (u64)i << (8 * n++);
    }
    return t;
}

constexpr SCompactTable kCompactTable = makeCompactTable();

template <u32 Func>
RAST_AVX2 u32 earlyDepth8(SChunk& c, u32 count, u32* depthRow, bool update, bool needDepth)
{
    u8 passed[kRastChunk / 8];
    u32 j = 0;
    bool all = true;
    for (; j + 8 <= count; j += 8) {
        const __m256i z = _mm256_loadu_si256((const __m256i*)(c.z + j));
        const __m256i stored = _mm256_loadu_si256((const __m256i*)(depthRow + j));
        const __m256i pass = passLanes8<Func>(z, stored);
        if (update)
            _mm256_storeu_si256((__m256i*)(depthRow + j), _mm256_blendv_epi8(stored, z, pass));
        passed[j / 8] = (u8)_mm256_movemask_ps(_mm256_castsi256_ps(pass));
        all = all && passed[j / 8] == 255;
    }
    const u32 groups = j;
    if (all)
        return finishEarlyDepth<Func, 8>(c, count, groups, passed, all, depthRow, update, needDepth);
    // The whole groups' kept fragments moved down eight at a time (each
    // group is read before the ones kept are written over it or below),
    // then the rest one by one.
    u32 n = 0;
    for (u32 g = 0; g < groups; g += 8) {
        const u32 mask = passed[g / 8];
        const __m256i pick = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)&kCompactTable.lanes[mask]));
        const __m256i l1 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(c.l1 + g)), pick);
        const __m256i l2 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(c.l2 + g)), pick);
        const __m256i z = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(c.z + g)), pick);
        _mm256_storeu_si256((__m256i*)(c.l1 + n), l1);
        _mm256_storeu_si256((__m256i*)(c.l2 + n), l2);
        _mm256_storeu_si256((__m256i*)(c.z + n), z);
        if (needDepth)
            _mm256_storeu_si256((__m256i*)(c.depth + n),
                                _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i*)(c.depth + g)), pick));
        const __m256i x = _mm256_add_epi32(pick, _mm256_set1_epi32((int)g));
        const __m128i x16 = _mm_packus_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        _mm_storeu_si128((__m128i*)(c.x + n), x16);
        n += (u32)__builtin_popcount(mask);
    }
    for (u32 k = groups; k < count; ++k) {
        u32& stored = depthRow[k];
        if (!rastCompare(Func, (s32)c.z[k], (s32)stored))
            continue;
        if (update)
            stored = c.z[k];
        keepFragment(c, n++, k, needDepth);
    }
    return n;
}

typedef u32 (*EarlyDepth)(SChunk& c, u32 count, u32* depthRow, bool update, bool needDepth);
const EarlyDepth kEarlyDepth[2][8] = {{earlyDepth<0>, earlyDepth<1>, earlyDepth<2>, earlyDepth<3>, earlyDepth<4>,
                                       earlyDepth<5>, earlyDepth<6>, earlyDepth<7>},
                                      {earlyDepth8<0>, earlyDepth8<1>, earlyDepth8<2>, earlyDepth8<3>,
                                       earlyDepth8<4>, earlyDepth8<5>, earlyDepth8<6>, earlyDepth8<7>}};

}  // namespace

void rastPrepareTriangle(const SRastDrawPlan& plan, SRastTriangle& tri)
{
    // A depth the same everywhere is quantised once.
    tri.flatDepth = tri.depth.flat();
    tri.flatZ = plan.zTest && tri.flatDepth ? rastQuantizeDepth(*plan.state, tri.depth.v0) : 0;
    tri.flatW = tri.invW.flat();
    tri.flatWv = tri.invW.v0 != 0.0f ? 1.0f / tri.invW.v0 : 0.0f;
    for (u32 ch = 0; ch < 2; ++ch)
        for (u32 i = 0; i < 4; ++i) {
            const SRastPlane& p = tri.color[ch][i];
            tri.flatColour[ch][i] = nullptr;
            if (!plan.useChannel[ch] || !p.flat())
                continue;
            // A colour of 0 is 0 whatever 1/w is; another needs a flat 1/w.
            if (p.v0 == 0.0f)
                tri.flatColour[ch][i] = constantLane(0);
            else if (tri.flatW)
                tri.flatColour[ch][i] = constantLane(colourLane(p.v0 * tri.flatWv + 0.5f));
        }
    for (u32 n = 0; n < GX_MAX_TEXCOORD; ++n)
        tri.qOne[n] = plan.useCoord[n] && tri.tex[n][2].flat() && tri.tex[n][2].v0 == 1.0f;
}

void rastDrawSpan(const SRastDrawPlan& plan, const SRastTriangle& tri, SRastEfb& efb, s64 py, s64 xa, s64 xb,
                  s64 w1, s64 w2)
{
    const SRastState& s = *plan.state;
    const size_t row = (size_t)(py - tri.originY) * kRastEfbWidth;
    const bool flatDepth = tri.flatDepth;
    const u32 flatZ = tri.flatZ;
    const bool earlyZ = plan.zTest && plan.zEarly;
    SChunk c;
    // The lanes are set up at the first chunk some fragment of survives
    // the early depth test (many spans have none).
    const s16* lanes[eRastSourceCount];
    bool lanesSet = false;
    for (s64 x0 = xa; x0 <= xb; x0 += kRastChunk) {
        const u32 count = (u32)(xb - x0 + 1 < (s64)kRastChunk ? xb - x0 + 1 : (s64)kRastChunk);
        weights(tri, count, w1, w2, c, plan.avx2);
        w1 += (s64)count * tri.step1;
        w2 += (s64)count * tri.step2;
        zeroPadding(c.l1, count);
        zeroPadding(c.l2, count);
        if (plan.needDepth && !flatDepth) {
            if (plan.avx2) {
                depths8(tri, c, count);
            } else {
                const SPlaneLanes depth(tri.depth);
                for (u32 j = 0; j < count; j += 4)
                    _mm_storeu_ps(c.depth + j, depth.at(_mm_loadu_ps(c.l1 + j), _mm_loadu_ps(c.l2 + j)));
            }
        }
        if (plan.zTest && flatDepth && plan.avx2) {
            flatDepths8(flatZ, c.z, count);
        } else if (plan.zTest && flatDepth) {
            const __m128i z = _mm_set1_epi32((int)flatZ);
            for (u32 j = 0; j < count; j += 4)
                _mm_storeu_si128((__m128i*)(c.z + j), z);
        } else if (plan.zTest) {
            rastQuantizeDepths(s, c.depth, c.z, count);
        }
        u32 n = count;
        if (earlyZ) {
            u32* depthRow = &efb.depth[row + (size_t)(x0 - tri.originX)];
            n = kEarlyDepth[plan.avx2][plan.zFunc & 7](c, count, depthRow, plan.zUpdate, plan.needDepth && !flatDepth);
            if (n == 0)
                continue;
        } else {
            std::memcpy(c.x, kIdentity.v, sizeof(c.x));  // the whole lane: a fixed copy, no call
        }
        c.count = n;
        c.rounded = (n + 7) & ~7u;
        zeroPadding(c.l1, n);
        zeroPadding(c.l2, n);
        const s16* out[4];
        if (!lanesSet) {
            spanLanes(plan, c, lanes);
            lanesSet = true;
        }
        stages(plan, tri, c, lanes, out);
        writeChunk(plan, c, out, efb, row, x0, py, tri);
    }
}
