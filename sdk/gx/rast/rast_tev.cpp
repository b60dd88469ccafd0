// The texture environment: up to 16 combiner stages in the hardware's
// integer arithmetic, then fog and the alpha compare.
#include "sdk/gx/rast/rast_state.h"

#include <cmath>

namespace {

s32 clampS(s32 v, s32 lo, s32 hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void unpackWord(u32 rgba, s32 out[4])
{
    for (u32 i = 0; i < 4; ++i)
        out[i] = (s32)((rgba >> (24 - 8 * i)) & 0xFF);
}

// Konst selections 0..7 are fractions of one in eighths.
s32 konstFraction(u32 sel)
{
    static const s32 kFraction[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    return kFraction[sel & 7];
}

void konstColor(const SRastState& s, u32 sel, s32 out[3])
{
    s32 k[4];
    if (sel < 8) {
        out[0] = out[1] = out[2] = konstFraction(sel);
        return;
    }
    if (sel >= 0x0C && sel <= 0x0F) {
        unpackWord(s.kColor[sel - 0x0C], k);
        out[0] = k[0], out[1] = k[1], out[2] = k[2];
        return;
    }
    if (sel >= 0x10) {
        unpackWord(s.kColor[(sel - 0x10) & 3], k);
        s32 channel = k[(sel - 0x10) >> 2];  // R, G, B, A groups of four
        out[0] = out[1] = out[2] = channel;
        return;
    }
    out[0] = out[1] = out[2] = 255;
}

s32 konstAlpha(const SRastState& s, u32 sel)
{
    if (sel < 8)
        return konstFraction(sel);
    if (sel >= 0x10) {
        s32 k[4];
        unpackWord(s.kColor[(sel - 0x10) & 3], k);
        return k[(sel - 0x10) >> 2];
    }
    return 255;
}

// One TEV operation: d (+/-) lerp(a, b, c) with bias and scale, results
// kept in the registers' 11-bit signed range unless clamped to 0..255.
s32 combine(s32 a, s32 b, s32 c, s32 d, const u32* op)
{
    a = clampS(a, 0, 255);
    b = clampS(b, 0, 255);
    c = clampS(c, 0, 255);
    c += c >> 7;  // 255 reads as a whole one
    s32 lerp = (a * (256 - c) + b * c + 128) >> 8;
    s32 v = op[0] == GX_TEV_SUB ? d - lerp : d + lerp;
    if (op[1] == GX_TB_ADDHALF)
        v += 128;
    else if (op[1] == GX_TB_SUBHALF)
        v -= 128;
    switch (op[2]) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    case GX_CS_DIVIDE_2: v = v >> 1; break;
    default: break;
    }
    return op[3] ? clampS(v, 0, 255) : clampS(v, -1024, 1023);
}

bool isCompare(u32 op)
{
    return op >= GX_TEV_COMP_R8_GT && op <= GX_TEV_COMP_RGB8_EQ;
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

// A compare op's result: d + (test ? c : 0); bias and scale do not apply.
s32 compareOp(const u32* op, bool passed, s32 c, s32 d)
{
    s32 v = d + (passed ? clampS(c, 0, 255) : 0);
    return op[3] ? clampS(v, 0, 255) : clampS(v, -1024, 1023);
}

}  // namespace

void rastShade(const SRastState& s, const SRastBoundMap* maps, const SRastFragmentIn& in, s32 out[4])
{
    s32 reg[GX_MAX_TEVREG][4];
    for (u32 r = 0; r < GX_MAX_TEVREG; ++r)
        for (u32 i = 0; i < 4; ++i)
            reg[r][i] = s.tevReg[r][i];
    s32 last[4] = {0, 0, 0, 0};
    for (u32 n = 0; n < s.numTevStages && n < GX_MAX_TEVSTAGE; ++n) {
        const SRastTevStage& st = s.tev[n];
        // Rasterised colour through the stage's swap table.
        s32 ras[4] = {0, 0, 0, 0};
        u32 chan = st.color;
        if (chan == GX_COLOR0 || chan == GX_ALPHA0 || chan == GX_COLOR0A0 || chan == GX_COLOR1 ||
            chan == GX_ALPHA1 || chan == GX_COLOR1A1) {
            const s32* c = in.color[chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1 ? 1 : 0];
            const u32* swap = s.swapTable[st.rasSwap & 3];
            for (u32 i = 0; i < 4; ++i)
                ras[i] = c[swap[i]];
        }
        // Texture colour through its swap table; no texture reads white.
        s32 tex[4] = {255, 255, 255, 255};
        if (st.map < GX_MAX_TEXMAP && maps[st.map].texture) {
            u32 coord = st.coord < GX_MAX_TEXCOORD ? st.coord : 0;
            const f32* d = in.dTex[coord];
            f32 lod = rastComputeLod(*maps[st.map].texture, maps[st.map].sampler, d[0], d[1], d[2], d[3]);
            u32 word = rastSample(*maps[st.map].texture, maps[st.map].sampler, in.tex[coord][0], in.tex[coord][1], lod);
            s32 t[4];
            unpackWord(word, t);
            const u32* swap = s.swapTable[st.texSwap & 3];
            for (u32 i = 0; i < 4; ++i)
                tex[i] = t[swap[i]];
        }
        s32 konst[3];
        konstColor(s, st.kColorSel, konst);
        s32 konstA = konstAlpha(s, st.kAlphaSel);

        s32 cin[4][3];
        for (u32 k = 0; k < 4; ++k) {
            u32 sel = st.colorIn[k];
            for (u32 i = 0; i < 3; ++i) {
                s32 v = 0;
                switch (sel) {
                case GX_CC_CPREV: v = reg[0][i]; break;
                case GX_CC_APREV: v = reg[0][3]; break;
                case GX_CC_C0: v = reg[1][i]; break;
                case GX_CC_A0: v = reg[1][3]; break;
                case GX_CC_C1: v = reg[2][i]; break;
                case GX_CC_A1: v = reg[2][3]; break;
                case GX_CC_C2: v = reg[3][i]; break;
                case GX_CC_A2: v = reg[3][3]; break;
                case GX_CC_TEXC: v = tex[i]; break;
                case GX_CC_TEXA: v = tex[3]; break;
                case GX_CC_RASC: v = ras[i]; break;
                case GX_CC_RASA: v = ras[3]; break;
                case GX_CC_ONE: v = 255; break;
                case GX_CC_HALF: v = 128; break;
                case GX_CC_KONST: v = konst[i]; break;
                default: v = 0; break;
                }
                cin[k][i] = v;
            }
        }
        s32 ain[4];
        for (u32 k = 0; k < 4; ++k) {
            switch (st.alphaIn[k]) {
            case GX_CA_APREV: ain[k] = reg[0][3]; break;
            case GX_CA_A0: ain[k] = reg[1][3]; break;
            case GX_CA_A1: ain[k] = reg[2][3]; break;
            case GX_CA_A2: ain[k] = reg[3][3]; break;
            case GX_CA_TEXA: ain[k] = tex[3]; break;
            case GX_CA_RASA: ain[k] = ras[3]; break;
            case GX_CA_KONST: ain[k] = konstA; break;
            default: ain[k] = 0; break;
            }
        }
        s32 result[4];
        for (u32 i = 0; i < 3; ++i) {
            if (isCompare(st.colorOp[0]))
                result[i] = compareOp(st.colorOp, compares(st.colorOp[0], cin[0], cin[1], i, 0, 0), cin[2][i], cin[3][i]);
            else
                result[i] = combine(cin[0][i], cin[1][i], cin[2][i], cin[3][i], st.colorOp);
        }
        if (isCompare(st.alphaOp[0]))
            result[3] = compareOp(st.alphaOp, compares(st.alphaOp[0], cin[0], cin[1], 3, ain[0], ain[1]), ain[2], ain[3]);
        else
            result[3] = combine(ain[0], ain[1], ain[2], ain[3], st.alphaOp);
        u32 creg = st.colorOp[4] & 3, areg = st.alphaOp[4] & 3;
        for (u32 i = 0; i < 3; ++i)
            reg[creg][i] = result[i];
        reg[areg][3] = result[3];
        for (u32 i = 0; i < 3; ++i)
            last[i] = result[i];
        last[3] = result[3];
    }
    for (u32 i = 0; i < 4; ++i)
        out[i] = clampS(last[i], 0, 255);
}

bool rastAlphaPasses(const SRastState& s, s32 alpha)
{
    const u32* a = s.alphaCompare;
    bool first = rastCompare(a[0], alpha, (s32)a[1]);
    bool second = rastCompare(a[3], alpha, (s32)a[4]);
    switch (a[2]) {
    case GX_AOP_OR: return first || second;
    case GX_AOP_XOR: return first != second;
    case GX_AOP_XNOR: return first == second;
    default: return first && second;
    }
}

// Fog from the fragment's depth: the eye distance is recovered from the
// depth with the fog's own near and far planes (perspective types) or
// linearly (orthographic types, bit 3 of the type).
void rastApplyFog(const SRastState& s, f32 depth, s32 color[4])
{
    u32 type = s.fogType;
    u32 kind = type & 7;
    if (kind < 2 || kind == 3)
        return;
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
    k = clampS(k, 0, 256);
    s32 fc[4];
    unpackWord(s.fogColor, fc);
    for (u32 i = 0; i < 3; ++i)
        color[i] = (color[i] * (256 - k) + fc[i] * k + 128) >> 8;
}
