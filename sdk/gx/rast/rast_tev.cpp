// The texture environment: up to 16 combiner stages in the hardware's
// integer arithmetic, decoded into lanes once per draw (rast_plan.h); then
// the alpha compare and fog.
//
// A stage's operation: d (+/-) lerp(a, b, c) with bias and scale, where a,
// b and c are clamped to 0..255, c reads 255 as a whole one, and the result
// is kept in the registers' 11-bit signed range unless clamped to 0..255.
// A compare operation adds c to d where its test holds; bias and scale do
// not apply.
#include "sdk/gx/rast/rast_plan.h"

#include <immintrin.h>

#include <cmath>

namespace {

s32 clampS(s32 v, s32 lo, s32 hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

s32 wordChannel(u32 rgba, u32 i)
{
    return (s32)((rgba >> (24 - 8 * i)) & 0xFF);
}

// Konst selections 0..7 are fractions of one in eighths.
s32 konstFraction(u32 sel)
{
    static const s32 kFraction[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    return kFraction[sel & 7];
}

void konstColor(const SRastState& s, u32 sel, s16 out[3])
{
    s32 v = 255;
    if (sel < 8) {
        v = konstFraction(sel);
    } else if (sel >= 0x0C && sel <= 0x0F) {
        for (u32 i = 0; i < 3; ++i)
            out[i] = (s16)wordChannel(s.kColor[sel - 0x0C], i);
        return;
    } else if (sel >= 0x10) {
        v = wordChannel(s.kColor[(sel - 0x10) & 3], (sel - 0x10) >> 2);  // R, G, B, A groups of four
    }
    out[0] = out[1] = out[2] = (s16)v;
}

s32 konstAlpha(const SRastState& s, u32 sel)
{
    if (sel < 8)
        return konstFraction(sel);
    if (sel >= 0x10)
        return wordChannel(s.kColor[(sel - 0x10) & 3], (sel - 0x10) >> 2);
    return 255;
}

bool isCompare(u32 op)
{
    return op >= GX_TEV_COMP_R8_GT && op <= GX_TEV_COMP_RGB8_EQ;
}

SRastTevOp tevOp(const u32* op)
{
    SRastTevOp t;
    t.op = op[0];
    t.compare = isCompare(op[0]);
    t.subtract = op[0] == GX_TEV_SUB;
    t.bias = op[1] == GX_TB_ADDHALF ? 128 : op[1] == GX_TB_SUBHALF ? -128 : 0;
    t.mul = op[2] == GX_CS_SCALE_2 ? 2 : op[2] == GX_CS_SCALE_4 ? 4 : 1;
    t.shift = op[2] == GX_CS_DIVIDE_2 ? 1 : 0;
    t.clamp = op[3] != 0;
    t.lo = t.clamp ? 0 : -1024;
    t.hi = t.clamp ? 255 : 1023;
    return t;
}

// The source a colour input selection reads for channel i.
u8 colorSource(u32 sel, u32 i)
{
    switch (sel) {
    case GX_CC_CPREV: return (u8)(eRastSourceReg + 0 + i);
    case GX_CC_APREV: return (u8)(eRastSourceReg + 3);
    case GX_CC_C0: return (u8)(eRastSourceReg + 4 + i);
    case GX_CC_A0: return (u8)(eRastSourceReg + 7);
    case GX_CC_C1: return (u8)(eRastSourceReg + 8 + i);
    case GX_CC_A1: return (u8)(eRastSourceReg + 11);
    case GX_CC_C2: return (u8)(eRastSourceReg + 12 + i);
    case GX_CC_A2: return (u8)(eRastSourceReg + 15);
    case GX_CC_TEXC: return (u8)(eRastSourceTex + i);
    case GX_CC_TEXA: return (u8)(eRastSourceTex + 3);
    case GX_CC_RASC: return (u8)(eRastSourceRas + i);
    case GX_CC_RASA: return (u8)(eRastSourceRas + 3);
    case GX_CC_ONE: return eRastSourceOne;
    case GX_CC_HALF: return eRastSourceHalf;
    case GX_CC_KONST: return (u8)(eRastSourceKonst + i);
    default: return eRastSourceZero;
    }
}

u8 alphaSource(u32 sel)
{
    switch (sel) {
    case GX_CA_APREV: return (u8)(eRastSourceReg + 3);
    case GX_CA_A0: return (u8)(eRastSourceReg + 7);
    case GX_CA_A1: return (u8)(eRastSourceReg + 11);
    case GX_CA_A2: return (u8)(eRastSourceReg + 15);
    case GX_CA_TEXA: return (u8)(eRastSourceTex + 3);
    case GX_CA_RASA: return (u8)(eRastSourceRas + 3);
    case GX_CA_KONST: return (u8)(eRastSourceKonst + 3);
    default: return eRastSourceZero;
    }
}

// The rasterised channel a stage's colour selection names, -1 for none.
s32 stageChannel(u32 chan)
{
    if (chan == GX_COLOR0 || chan == GX_ALPHA0 || chan == GX_COLOR0A0)
        return 0;
    if (chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1)
        return 1;
    return -1;
}

// The register channel group (register * 2, + 1 for alpha) a source reads,
// or -1 for a source that is not a register.
int registerGroup(u8 source)
{
    if (source >= eRastSourceReg + 16)
        return -1;
    u32 reg = source / 4, channel = source % 4;
    return (int)(reg * 2 + (channel == 3 ? 1 : 0));
}

// The compared value of a colour input in the wide compare modes: red
// alone, green over red, or blue over green over red.
u32 packedChannels(u32 op, const s32 in[3])
{
    u32 r = (u32)clampS(in[0], 0, 255), g = (u32)clampS(in[1], 0, 255), b = (u32)clampS(in[2], 0, 255);
    switch (op) {
    case GX_TEV_COMP_R8_GT:
    case GX_TEV_COMP_R8_EQ: return r;
    case GX_TEV_COMP_GR16_GT:
    case GX_TEV_COMP_GR16_EQ: return g << 8 | r;
    default: return b << 16 | g << 8 | r;
    }
}

// Whether a compare op's test holds for one channel (0..2 colour, 3 alpha).
// The per-channel mode compares each channel, alpha with its own inputs;
// the wide modes compare the colour inputs a and b for every channel.
bool compares(u32 op, const s32 ca[3], const s32 cb[3], u32 channel, s32 aa, s32 ab)
{
    u32 x, y;
    if (op == GX_TEV_COMP_RGB8_GT || op == GX_TEV_COMP_RGB8_EQ) {
        x = (u32)clampS(channel < 3 ? ca[channel] : aa, 0, 255);
        y = (u32)clampS(channel < 3 ? cb[channel] : ab, 0, 255);
    } else {
        x = packedChannels(op, ca);
        y = packedChannels(op, cb);
    }
    return (op & 1) ? x == y : x > y;
}

s32 combine(s32 a, s32 b, s32 c, s32 d, const SRastTevOp& op)
{
    a = clampS(a, 0, 255);
    b = clampS(b, 0, 255);
    c = clampS(c, 0, 255);
    c += c >> 7;  // 255 reads as a whole one
    s32 lerp = (a * (256 - c) + b * c + 128) >> 8;
    s32 v = (op.subtract ? d - lerp : d + lerp) + op.bias;
    v = (v * op.mul) >> op.shift;
    return clampS(v, op.lo, op.hi);
}

s32 compareOp(const SRastTevOp& op, bool passed, s32 c, s32 d)
{
    s32 v = d + (passed ? clampS(c, 0, 255) : 0);
    return clampS(v, op.lo, op.hi);
}

}  // namespace

void rastPlanTev(const SRastState& s, const SRastBoundMap* maps, SRastDrawPlan& plan)
{
    plan.stageCount = s.numTevStages < GX_MAX_TEVSTAGE ? s.numTevStages : GX_MAX_TEVSTAGE;
    bool written[GX_MAX_TEVREG * 2] = {};
    // Register groups some stage writes without clamping to 0..255.
    bool wide[GX_MAX_TEVREG * 2] = {};
    for (u32 n = 0; n < plan.stageCount; ++n) {
        wide[(s.tev[n].colorOp[4] & 3) * 2] |= s.tev[n].colorOp[3] == 0;
        wide[(s.tev[n].alphaOp[4] & 3) * 2 + 1] |= s.tev[n].alphaOp[3] == 0;
    }
    for (u32 g = 0; g < GX_MAX_TEVREG * 2; ++g)
        plan.regReadFirst[g] = 0;
    for (u32 n = 0; n < plan.stageCount; ++n) {
        const SRastTevStage& st = s.tev[n];
        SRastStagePlan& p = plan.stages[n];
        p.avx2 = plan.avx2;
        for (u32 k = 0; k < 4; ++k) {
            for (u32 i = 0; i < 3; ++i)
                p.colorIn[k][i] = colorSource(st.colorIn[k], i);
            p.alphaIn[k] = alphaSource(st.alphaIn[k]);
        }
        p.colorOp = tevOp(st.colorOp);
        p.alphaOp = tevOp(st.alphaOp);
        p.colorReg = st.colorOp[4] & 3;
        p.alphaReg = st.alphaOp[4] & 3;
        p.map = st.map < GX_MAX_TEXMAP && maps[st.map].texture ? (s32)st.map : -1;
        p.coord = st.coord < GX_MAX_TEXCOORD ? st.coord : 0;
        p.channel = stageChannel(st.color);
        for (u32 i = 0; i < 4; ++i) {
            p.rasSwap[i] = (u8)s.swapTable[st.rasSwap & 3][i];
            p.texSwap[i] = (u8)s.swapTable[st.texSwap & 3][i];
        }
        konstColor(s, st.kColorSel, p.konst);
        p.konst[3] = (s16)konstAlpha(s, st.kAlphaSel);
        p.readsTex = p.readsRas = false;
        p.colorClamp = p.alphaClamp = false;
        for (u32 k = 0; k < 3; ++k) {
            // a, b and c are clamped: needed only for a wide register.
            for (u32 i = 0; i < 3; ++i) {
                int g = registerGroup(p.colorIn[k][i]);
                p.colorClamp = p.colorClamp || (g >= 0 && wide[g]);
            }
            int g = registerGroup(p.alphaIn[k]);
            p.alphaClamp = p.alphaClamp || (g >= 0 && wide[g]);
        }
        for (u32 k = 0; k < 4; ++k) {
            const u8 sources[4] = {p.colorIn[k][0], p.colorIn[k][1], p.colorIn[k][2], p.alphaIn[k]};
            for (u8 src : sources) {
                p.readsTex = p.readsTex || (src >= eRastSourceTex && src < eRastSourceTex + 4);
                p.readsRas = p.readsRas || (src >= eRastSourceRas && src < eRastSourceRas + 4);
                int g = registerGroup(src);
                if (g >= 0 && !written[g])
                    plan.regReadFirst[g] = 1;
            }
        }
        written[p.colorReg * 2] = true;
        written[p.alphaReg * 2 + 1] = true;
        if (p.readsTex && p.map >= 0)
            plan.useCoord[p.coord] = true;
        if (p.readsTex && p.map >= 0 && plan.maps[p.map].lodMatters)
            plan.coordLod[p.coord] = true;
        if (p.readsRas && p.channel >= 0)
            plan.useChannel[p.channel] = true;
    }
    for (u32 g = 0; g < GX_MAX_TEVREG * 2; ++g)
        plan.regConstant[g] = written[g] ? 0 : 1;
}

void rastCombineStageScalar(const SRastStagePlan& st, const s16* const* lanes, u32 j, s16* colorOut[3],
                            s16* alphaOut)
{
    s32 cin[4][3], ain[4];
    for (u32 k = 0; k < 4; ++k) {
        for (u32 i = 0; i < 3; ++i)
            cin[k][i] = lanes[st.colorIn[k][i]][j];
        ain[k] = lanes[st.alphaIn[k]][j];
    }
    s32 result[4];
    for (u32 i = 0; i < 3; ++i) {
        if (st.colorOp.compare)
            result[i] = compareOp(st.colorOp, compares(st.colorOp.op, cin[0], cin[1], i, 0, 0), cin[2][i], cin[3][i]);
        else
            result[i] = combine(cin[0][i], cin[1][i], cin[2][i], cin[3][i], st.colorOp);
    }
    if (st.alphaOp.compare)
        result[3] = compareOp(st.alphaOp, compares(st.alphaOp.op, cin[0], cin[1], 3, ain[0], ain[1]), ain[2], ain[3]);
    else
        result[3] = combine(ain[0], ain[1], ain[2], ain[3], st.alphaOp);
    for (u32 i = 0; i < 3; ++i)
        colorOut[i][j] = (s16)result[i];
    alphaOut[j] = (s16)result[3];
}

namespace {

// The alpha compare's two tests joined by its operation.
inline bool joinAlphaTests(u32 op, bool first, bool second)
{
    switch (op) {
    case GX_AOP_OR: return first || second;
    case GX_AOP_XOR: return first != second;
    case GX_AOP_XNOR: return first == second;
    default: return first && second;
    }
}

}  // namespace

bool rastAlphaPasses(const SRastState& s, s32 alpha)
{
    const u32* a = s.alphaCompare;
    return joinAlphaTests(a[2], rastCompare(a[0], alpha, (s32)a[1]), rastCompare(a[3], alpha, (s32)a[4]));
}

namespace {

// rastCompare(func, a, reference) of every alpha a, the function chosen once.
template <u32 Func>
void compareTable(s32 reference, bool out[256])
{
    for (s32 a = 0; a < 256; ++a)
        out[a] = rastCompare(Func, a, reference);
}

void compareTable(u32 func, s32 reference, bool out[256])
{
    switch (func) {
    case GX_NEVER: compareTable<GX_NEVER>(reference, out); break;
    case GX_LESS: compareTable<GX_LESS>(reference, out); break;
    case GX_EQUAL: compareTable<GX_EQUAL>(reference, out); break;
    case GX_LEQUAL: compareTable<GX_LEQUAL>(reference, out); break;
    case GX_GREATER: compareTable<GX_GREATER>(reference, out); break;
    case GX_NEQUAL: compareTable<GX_NEQUAL>(reference, out); break;
    case GX_GEQUAL: compareTable<GX_GEQUAL>(reference, out); break;
    default: compareTable<GX_ALWAYS>(reference, out); break;
    }
}

}  // namespace

bool rastAlphaPassTable(const SRastState& s, bool passes[256])
{
    // rastAlphaPasses term by term: each compare over every alpha, then
    // the two joined.
    const u32* a = s.alphaCompare;
    bool first[256], second[256];
    compareTable(a[0], (s32)a[1], first);
    compareTable(a[3], (s32)a[4], second);
    bool all = true;
    for (u32 i = 0; i < 256; ++i) {
        passes[i] = joinAlphaTests(a[2], first[i], second[i]);
        all = all && passes[i];
    }
    return all;
}

bool rastFogActive(const SRastState& s)
{
    u32 kind = s.fogType & 7;
    return !(kind < 2 || kind == 3);
}

namespace {

// The fog's weight, 0..256, at a depth: the eye distance is recovered from
// the depth with the fog's own near and far planes (perspective types) or
// linearly (orthographic types, bit 3 of the type).
s32 fogWeight(const SRastState& s, f32 depth)
{
    u32 type = s.fogType;
    u32 kind = type & 7;
    f32 start = s.fog[0], end = s.fog[1], n = s.fog[2], f = s.fog[3];
    f32 eye;
    if (type & 8) {
        eye = n + depth * (f - n);
    } else {
        f32 den = f - depth * (f - n);
        eye = den != 0.0f ? n * f / den : f;
    }
    f32 t = end != start ? (eye - start) / (end - start) : (eye >= end ? 1.0f : 0.0f);
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    f32 amount;
    switch (kind) {
    case 4: amount = 1.0f - std::exp2(-8.0f * t); break;
    case 5: amount = 1.0f - std::exp2(-8.0f * t * t); break;
    case 6: amount = std::exp2(-8.0f * (1.0f - t)); break;
    case 7: amount = std::exp2(-8.0f * (1.0f - t) * (1.0f - t)); break;
    default: amount = t; break;
    }
    s32 k = (s32)(amount * 256.0f + 0.5f);
    return clampS(k, 0, 256);
}

// fogWeight for the linear kind, four depths at a time, every step the
// same float operation in the same order.
__m128i linearFogWeights(const SRastState& s, __m128 depth)
{
    const f32 start = s.fog[0], end = s.fog[1], n = s.fog[2], f = s.fog[3];
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    __m128 eye;
    if (s.fogType & 8) {
        eye = _mm_add_ps(_mm_set1_ps(n), _mm_mul_ps(depth, _mm_set1_ps(f - n)));
    } else {
        const __m128 den = _mm_sub_ps(_mm_set1_ps(f), _mm_mul_ps(depth, _mm_set1_ps(f - n)));
        const __m128 some = _mm_cmpneq_ps(den, zero);
        const __m128 q = _mm_div_ps(_mm_set1_ps(n * f), den);
        eye = _mm_or_ps(_mm_and_ps(some, q), _mm_andnot_ps(some, _mm_set1_ps(f)));
    }
    __m128 t;
    if (end != start)
        t = _mm_div_ps(_mm_sub_ps(eye, _mm_set1_ps(start)), _mm_set1_ps(end - start));
    else
        t = _mm_and_ps(_mm_cmpge_ps(eye, _mm_set1_ps(end)), one);
    t = _mm_and_ps(t, _mm_cmpge_ps(t, zero));  // below 0 or NaN: 0
    t = _mm_min_ps(t, one);
    __m128i k = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    k = _mm_andnot_si128(_mm_srai_epi32(k, 31), k);
    const __m128i most = _mm_set1_epi32(256);
    const __m128i past = _mm_cmpgt_epi32(k, most);
    return _mm_or_si128(_mm_andnot_si128(past, k), _mm_and_si128(past, most));
}

}  // namespace

void rastFogLanes(const SRastState& s, const f32* depth, f32 flatDepth, u32 count, s16* const colour[3])
{
    if (!rastFogActive(s))
        return;
    alignas(16) s16 weight[kRastChunk] = {};
    const bool linear = (s.fogType & 7) == 2;
    for (u32 j = 0; j < count; j += 4) {
        __m128i k;
        if (linear) {
            k = linearFogWeights(s, depth ? _mm_loadu_ps(depth + j) : _mm_set1_ps(flatDepth));
        } else {
            alignas(16) s32 w[4];
            for (u32 i = 0; i < 4; ++i)
                w[i] = j + i < count ? fogWeight(s, depth ? depth[j + i] : flatDepth) : 0;
            k = _mm_load_si128((const __m128i*)w);
        }
        _mm_storel_epi64((__m128i*)(weight + j), _mm_packs_epi32(k, k));
    }
    // (c (256 - k) + fog k + 128) >> 8: at most 65,408, unsigned 16 bits.
    const __m128i whole = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
    for (u32 i = 0; i < 3; ++i) {
        const __m128i fog = _mm_set1_epi16((s16)wordChannel(s.fogColor, i));
        for (u32 j = 0; j < count; j += 8) {
            const __m128i k = _mm_load_si128((const __m128i*)(weight + j));
            const __m128i c = _mm_loadu_si128((const __m128i*)(colour[i] + j));
            const __m128i v = _mm_add_epi16(_mm_mullo_epi16(c, _mm_sub_epi16(whole, k)), _mm_mullo_epi16(fog, k));
            _mm_storeu_si128((__m128i*)(colour[i] + j), _mm_srli_epi16(_mm_add_epi16(v, half), 8));
        }
    }
}

namespace {

// One operation over count lanes (a multiple of 8), eight at a time in
// 16-bit arithmetic: a * (256 - c) + b * c never exceeds 65,408, read as
// unsigned; every value before the clamp lies within +-5,628. Clamp: an
// input may lie outside 0..255 (a register an unclamped stage wrote);
// ZeroA: a is 0; Plain: the result is the lerp itself (d is 0, nothing
// added, scaled or shifted, and the lerp is inside either clamp).
template <bool Clamp, bool ZeroA, bool Plain>
void combineLanes(const s16* a, const s16* b, const s16* c, const s16* d, s16* out, u32 count,
                  const SRastTevOp& op)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i whole = _mm_set1_epi16(256), half = _mm_set1_epi16(128);
    const __m128i bias = _mm_set1_epi16(op.bias), mul = _mm_set1_epi16(op.mul);
    const __m128i lo = _mm_set1_epi16(op.lo), hi = _mm_set1_epi16(op.hi);
    const __m128i shift = _mm_cvtsi32_si128(op.shift);
    for (u32 j = 0; j < count; j += 8) {
        __m128i vb = _mm_loadu_si128((const __m128i*)(b + j));
        __m128i vc = _mm_loadu_si128((const __m128i*)(c + j));
        if (Clamp) {
            vb = _mm_min_epi16(_mm_max_epi16(vb, zero), full);
            vc = _mm_min_epi16(_mm_max_epi16(vc, zero), full);
        }
        vc = _mm_add_epi16(vc, _mm_srli_epi16(vc, 7));
        __m128i sum = _mm_mullo_epi16(vb, vc);
        if (!ZeroA) {
            __m128i va = _mm_loadu_si128((const __m128i*)(a + j));
            if (Clamp)
                va = _mm_min_epi16(_mm_max_epi16(va, zero), full);
            sum = _mm_add_epi16(sum, _mm_mullo_epi16(va, _mm_sub_epi16(whole, vc)));
        }
        __m128i lerp = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
        if (Plain) {
            _mm_storeu_si128((__m128i*)(out + j), lerp);
            continue;
        }
        __m128i vd = _mm_loadu_si128((const __m128i*)(d + j));
        __m128i v = op.subtract ? _mm_sub_epi16(vd, lerp) : _mm_add_epi16(vd, lerp);
        v = _mm_sra_epi16(_mm_mullo_epi16(_mm_add_epi16(v, bias), mul), shift);
        _mm_storeu_si128((__m128i*)(out + j), _mm_min_epi16(_mm_max_epi16(v, lo), hi));
    }
}

// The same sixteen at a time on AVX2, the same 16-bit steps lane for lane;
// a last group of eight is taken with the eight lanes after it, as padding
// (lanes hold kRastChunk values, a multiple of sixteen).
#define RAST_AVX2 __attribute__((target("avx2")))

static_assert(kRastChunk % 16 == 0, "a chunk's lanes are whole groups of sixteen");

template <bool Clamp, bool ZeroA, bool Plain>
RAST_AVX2 void combineLanes16(const s16* a, const s16* b, const s16* c, const s16* d, s16* out, u32 count,
                              const SRastTevOp& op)
{
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i whole = _mm256_set1_epi16(256), half = _mm256_set1_epi16(128);
    const __m256i bias = _mm256_set1_epi16(op.bias), mul = _mm256_set1_epi16(op.mul);
    const __m256i lo = _mm256_set1_epi16(op.lo), hi = _mm256_set1_epi16(op.hi);
    const __m128i shift = _mm_cvtsi32_si128(op.shift);
    for (u32 j = 0; j < count; j += 16) {
        __m256i vb = _mm256_loadu_si256((const __m256i*)(b + j));
        __m256i vc = _mm256_loadu_si256((const __m256i*)(c + j));
        if (Clamp) {
            vb = _mm256_min_epi16(_mm256_max_epi16(vb, zero), full);
            vc = _mm256_min_epi16(_mm256_max_epi16(vc, zero), full);
        }
        vc = _mm256_add_epi16(vc, _mm256_srli_epi16(vc, 7));
        __m256i sum = _mm256_mullo_epi16(vb, vc);
        if (!ZeroA) {
            __m256i va = _mm256_loadu_si256((const __m256i*)(a + j));
            if (Clamp)
                va = _mm256_min_epi16(_mm256_max_epi16(va, zero), full);
            sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(va, _mm256_sub_epi16(whole, vc)));
        }
        __m256i lerp = _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
        if (Plain) {
            _mm256_storeu_si256((__m256i*)(out + j), lerp);
            continue;
        }
        __m256i vd = _mm256_loadu_si256((const __m256i*)(d + j));
        __m256i v = op.subtract ? _mm256_sub_epi16(vd, lerp) : _mm256_add_epi16(vd, lerp);
        v = _mm256_sra_epi16(_mm256_mullo_epi16(_mm256_add_epi16(v, bias), mul), shift);
        _mm256_storeu_si256((__m256i*)(out + j), _mm256_min_epi16(_mm256_max_epi16(v, lo), hi));
    }
}

typedef void (*CombineLanes)(const s16* a, const s16* b, const s16* c, const s16* d, s16* out, u32 count,
                             const SRastTevOp& op);
const CombineLanes kCombineLanes[2][8] = {
    {combineLanes<false, false, false>, combineLanes<false, false, true>, combineLanes<false, true, false>,
     combineLanes<false, true, true>, combineLanes<true, false, false>, combineLanes<true, false, true>,
     combineLanes<true, true, false>, combineLanes<true, true, true>},
    {combineLanes16<false, false, false>, combineLanes16<false, false, true>, combineLanes16<false, true, false>,
     combineLanes16<false, true, true>, combineLanes16<true, false, false>, combineLanes16<true, false, true>,
     combineLanes16<true, true, false>, combineLanes16<true, true, true>}};

void combine(const s16* a, const s16* b, const s16* c, const s16* d, s16* out, u32 count, const SRastTevOp& op,
             bool clamp, const s16* zeroLane, const s16* oneLane, bool avx2)
{
    const bool zeroA = a == zeroLane;
    const bool plain = d == zeroLane && !op.subtract && op.bias == 0 && op.mul == 1 && op.shift == 0;
    if (zeroA && plain && !clamp && c == oneLane) {
        // b times a whole one (a white rasterised colour modulating a
        // texture): (b * 256 + 128) >> 8 is b itself.
        if (out != b)
            for (u32 j = 0; j < count; j += 8)
                _mm_storeu_si128((__m128i*)(out + j), _mm_loadu_si128((const __m128i*)(b + j)));
        return;
    }
    kCombineLanes[avx2][(clamp ? 4 : 0) | (zeroA ? 2 : 0) | (plain ? 1 : 0)](a, b, c, d, out, count, op);
}

}  // namespace

void rastCombineStage(const SRastStagePlan& st, const s16* const* lanes, u32 count, s16* colorOut[3], s16* alphaOut)
{
    if (st.colorOp.compare || st.alphaOp.compare) {
        // A compare reads every colour channel of a and b: each fragment's
        // inputs are all read before its results are written.
        for (u32 j = 0; j < count; ++j)
            rastCombineStageScalar(st, lanes, j, colorOut, alphaOut);
        for (u32 j = count; j < kRastChunk && (j & 7) != 0; ++j) {
            colorOut[0][j] = colorOut[1][j] = colorOut[2][j] = 0;
            alphaOut[j] = 0;
        }
        return;
    }
    // Colour channel i reads lanes of channel i or alpha only, and alpha
    // reads alpha lanes only: colour first, channel by channel, then alpha.
    const u32 rounded = (count + 7) & ~7u;
    const s16* zero = lanes[eRastSourceZero];
    const s16* one = lanes[eRastSourceOne];
    for (u32 i = 0; i < 3; ++i)
        combine(lanes[st.colorIn[0][i]], lanes[st.colorIn[1][i]], lanes[st.colorIn[2][i]], lanes[st.colorIn[3][i]],
                colorOut[i], rounded, st.colorOp, st.colorClamp, zero, one, st.avx2);
    combine(lanes[st.alphaIn[0]], lanes[st.alphaIn[1]], lanes[st.alphaIn[2]], lanes[st.alphaIn[3]], alphaOut,
            rounded, st.alphaOp, st.alphaClamp, zero, one, st.avx2);
}
