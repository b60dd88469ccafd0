// The pixel engine: depth quantising and compare, blending, logic ops, the
// update masks and the EFB pixel formats.
#include "sdk/gx/rast/rast_state.h"

#include <cmath>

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

// A blend factor for one channel (i < 3 colour, 3 alpha); src says whether
// it weights the source (where the colour factors name the destination).
u32 factor(u32 f, bool src, const s32 s[4], u32 dst, u32 i)
{
    switch (f) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case GX_BL_SRCCLR: return src ? channel(dst, i) : (u32)s[i];
    case GX_BL_INVSRCCLR: return 255 - (src ? channel(dst, i) : (u32)s[i]);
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

bool rastCompare(u32 func, s32 incoming, s32 stored)
{
    switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return incoming < stored;
    case GX_EQUAL: return incoming == stored;
    case GX_LEQUAL: return incoming <= stored;
    case GX_GREATER: return incoming > stored;
    case GX_NEQUAL: return incoming != stored;
    case GX_GEQUAL: return incoming >= stored;
    default: return true;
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

u32 rastDisplayPixel(const SRastState& s, u32 above, u32 here, u32 below)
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
    if (s.dispCopyGamma == GX_GM_1_7 || s.dispCopyGamma == GX_GM_2_2) {
        static const SGammaTables kTables = gammaTables();
        for (u32 i = 0; i < 3; ++i)
            c[i] = kTables.v[s.dispCopyGamma - 1][c[i]];
    }
    return pack(c);
}

void rastWritePixel(const SRastState& s, const s32 color[4], u32 x, u32 y, u32& dst)
{
    if (!s.colorUpdate && !s.alphaUpdate)
        return;
    u32 out[4];
    for (u32 i = 0; i < 4; ++i) {
        u32 src = (u32)color[i];
        u32 d = channel(dst, i);
        switch (s.blendMode) {
        case GX_BM_BLEND: {
            u32 v = (src * factor(s.blendSrc, true, color, dst, i) + d * factor(s.blendDst, false, color, dst, i) + 127) / 255;
            out[i] = v > 255 ? 255 : v;
            break;
        }
        case GX_BM_SUBTRACT:
            out[i] = d > src ? d - src : 0;
            break;
        case GX_BM_LOGIC:
            out[i] = logic(s.logicOp, src, d) & 0xFF;
            break;
        default:
            out[i] = src;
            break;
        }
    }
    if (s.dither && (s.pixelFormat == GX_PF_RGBA6_Z24 || s.pixelFormat == GX_PF_RGB565_Z16))
        dither(s.pixelFormat, x, y, out);
    u32 word = rastStoreColour(s.pixelFormat, pack(out));
    u32 keep = (s.colorUpdate ? 0u : 0xFFFFFF00u) | (s.alphaUpdate ? 0u : 0xFFu);
    dst = (dst & keep) | (word & ~keep);
}
