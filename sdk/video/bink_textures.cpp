#include "sdk/video/bink_textures.h"

#include "sdk/os/hostmem.h"

#include <cstring>

namespace {

u32 roundUp(u32 value, u32 step)
{
    return (value + step - 1) / step * step;
}

BINKPLANE* planeOf(BINKTEXTURESET* set, int index)
{
    BINKPLANE* planes[3] = {&set->bink_buffers.YPlane, &set->bink_buffers.cRPlane, &set->bink_buffers.cBPlane};
    return planes[index];
}

// An 8-bit plane in GX's intensity layout: 8 x 4 texel tiles, row by row.
u32 tiledSize(const BINKPLANE& plane)
{
    return roundUp(plane.Width, 8) * roundUp(plane.Height, 4);
}

void tile(const BINKPLANE& plane, u8* out)
{
    const u32 tilesX = roundUp(plane.Width, 8) / 8;
    memset(out, 0, tiledSize(plane));
    for (u32 y = 0; y < plane.Height; ++y)
        for (u32 x = 0; x < plane.Width; ++x)
            out[((y / 4) * tilesX + x / 8) * 32 + (y % 4) * 8 + x % 8] = plane.Buffer[y * plane.Width + x];
}

}  // namespace

extern "C" {

s32 Create_Bink_textures(BINKTEXTURESET* set)
{
    if (!set)
        return 0;
    for (int i = 0; i < 3; ++i) {
        set->tiles[i] = nullptr;
        planeOf(set, i)->Buffer = nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        BINKPLANE* plane = planeOf(set, i);
        if (plane->Width == 0 || plane->Height == 0 || plane->Width > BINK_MAX_TEXTURE_SIZE ||
            plane->Height > BINK_MAX_TEXTURE_SIZE) {
            Free_Bink_textures(set);
            return 0;
        }
        plane->Buffer = static_cast<u8*>(OSHostAlloc(plane->Width * plane->Height));
        set->tiles[i] = static_cast<u8*>(OSHostAlloc(tiledSize(*plane)));
        if (!plane->Buffer || !set->tiles[i]) {
            Free_Bink_textures(set);
            return 0;
        }
        memset(plane->Buffer, 0, plane->Width * plane->Height);
        memset(set->tiles[i], 0, tiledSize(*plane));
        GXInitTexObj(&set->textures[i], set->tiles[i], u16(plane->Width), u16(plane->Height), GX_TF_I8, GX_CLAMP,
                     GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&set->textures[i], GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    }
    return 1;
}

void Update_Bink_textures(BINKTEXTURESET* set)
{
    if (!set)
        return;
    for (int i = 0; i < 3; ++i)
        if (set->tiles[i] && planeOf(set, i)->Buffer)
            tile(*planeOf(set, i), set->tiles[i]);
}

void Wait_for_Bink_textures(BINKTEXTURESET* set)
{
    if (set && set->tiles[0])
        GXDrawDone();
}

}  // extern "C"

namespace {

// The planes' colour conversion (BT.601, video range) in TEV stages, each
// term at half its size and the sum doubled at the end, since a konst
// factor is at most 1:
//   R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//   G = 1.164 (Y - 16) - 0.392 (Cb - 128) - 0.813 (Cr - 128)
//   B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// Blue's Cb factor is past 1 even halved, so it takes two stages. The
// constant parts of all three go into two offsets, one added, one
// subtracted. Map 0 holds Y, map 1 Cr, map 2 Cb. The alpha is the opacity
// (konst 0's alpha) throughout.
struct SConversionStage {
    GXTexMapID map;
    u32 factor;  // the c input: the konst of kColorSel, or a colour register
    u32 kColorSel;
    GXTevOp op;
};
const SConversionStage kConversion[] = {
    {GX_TEXMAP0, GX_CC_KONST, GX_TEV_KCSEL_K3_A, GX_TEV_ADD},  // Y x 1.164 / 2
    {GX_TEXMAP1, GX_CC_KONST, GX_TEV_KCSEL_K1, GX_TEV_ADD},    // + Cr x 1.596 / 2 (red)
    {GX_TEXMAP1, GX_CC_KONST, GX_TEV_KCSEL_K2, GX_TEV_SUB},    // - Cr x 0.813 / 2 (green)
    {GX_TEXMAP2, GX_CC_KONST, GX_TEV_KCSEL_K3, GX_TEV_ADD},    // + Cb x 2 / 2 (blue)
    {GX_TEXMAP2, GX_CC_KONST, GX_TEV_KCSEL_K0, GX_TEV_ADD},    // + Cb x 0.017 / 2 (blue)
    {GX_TEXMAP2, GX_CC_C0, GX_TEV_KCSEL_1, GX_TEV_SUB},        // - Cb x 0.392 / 2 (green)
    {GX_TEXMAP_NULL, GX_CC_C1, GX_TEV_KCSEL_1, GX_TEV_ADD},    // + the positive offsets
    {GX_TEXMAP_NULL, GX_CC_C2, GX_TEV_KCSEL_1, GX_TEV_SUB},    // - the negative offsets, x 2
};
const int kConversionStages = int(sizeof kConversion / sizeof kConversion[0]);

void setYCbCrToRgbStages(u8 opacity)
{
    GXSetTevKColor(0, GXColor{0, 0, 2, opacity});
    GXSetTevKColor(1, GXColor{204, 0, 0, 255});
    GXSetTevKColor(2, GXColor{0, 104, 0, 255});
    GXSetTevKColor(3, GXColor{0, 0, 255, 148});
    GXSetTevColor(GX_TEVREG0, GXColor{0, 50, 0, 255});
    GXSetTevColor(GX_TEVREG1, GXColor{0, 68, 0, 255});
    GXSetTevColor(GX_TEVREG2, GXColor{112, 0, 138, 255});
    GXSetNumTevStages(u8(kConversionStages));
    for (int i = 0; i < kConversionStages; ++i) {
        const SConversionStage& c = kConversion[i];
        const GXTevStageID stage = GXTevStageID(GX_TEVSTAGE0 + i);
        const bool last = i == kConversionStages - 1;
        GXSetTevDirect(stage);
        GXSetTevOrder(stage, c.map == GX_TEXMAP_NULL ? GX_TEXCOORD_NULL : GX_TEXCOORD0, c.map, GX_COLOR_NULL);
        GXSetTevKColorSel(stage, c.kColorSel);
        GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K0_A);
        const u32 input = c.map == GX_TEXMAP_NULL ? u32(GX_CC_ONE) : u32(GX_CC_TEXC);
        const u32 b = c.map == GX_TEXMAP_NULL ? c.factor : input;
        const u32 factor = c.map == GX_TEXMAP_NULL ? u32(GX_CC_ONE) : c.factor;
        GXSetTevColorIn(stage, GX_CC_ZERO, b, factor, i == 0 ? u32(GX_CC_ZERO) : u32(GX_CC_CPREV));
        GXSetTevColorOp(stage, c.op, GX_TB_ZERO, last ? GX_CS_SCALE_2 : GX_CS_SCALE_1, last ? GX_TRUE : GX_FALSE,
                        GX_TEVPREV);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, i == 0 ? u32(GX_CA_KONST) : u32(GX_CA_APREV));
        GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    }
}

}  // namespace

extern "C" {

void Draw_Bink_textures(BINKTEXTURESET* set, f32 x, f32 y, f32 xScale, f32 yScale, f32 alpha)
{
    if (!set || !set->tiles[0] || !set->tiles[1] || !set->tiles[2])
        return;
    Update_Bink_textures(set);
    const f32 w = f32(set->bink_buffers.YPlane.Width) * xScale;
    const f32 h = f32(set->bink_buffers.YPlane.Height) * yScale;
    for (int i = 0; i < 3; ++i)
        GXLoadTexObj(&set->textures[i], GXTexMapID(GX_TEXMAP0 + i));
    GXSetNumChans(0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    f32 a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    setYCbCrToRgbStages(u8(a * 255.0f));
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
    // The picture lies at depth 0 of the caller's space, which a screen
    // projection whose near plane is past 0 would clip away whole; with the
    // depth compare and update off its depth does not matter.
    GXSetClipMode(1);
    if (a < 1.0f)
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    else
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    GXPosition3f32(x, y, 0.0f);
    GXTexCoord2f32(0.0f, 0.0f);
    GXPosition3f32(x + w, y, 0.0f);
    GXTexCoord2f32(1.0f, 0.0f);
    GXPosition3f32(x + w, y + h, 0.0f);
    GXTexCoord2f32(1.0f, 1.0f);
    GXPosition3f32(x, y + h, 0.0f);
    GXTexCoord2f32(0.0f, 1.0f);
    GXEnd();
}

void Free_Bink_textures(BINKTEXTURESET* set)
{
    if (!set)
        return;
    if (set->tiles[0]) {
        // The maps may still name the planes: give them texels that outlive
        // the set.
        static const u8 kBlank[32] = {};
        static GXTexObj blank;
        GXInitTexObj(&blank, kBlank, 8, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        for (int i = 0; i < 3; ++i)
            GXLoadTexObj(&blank, GXTexMapID(GX_TEXMAP0 + i));
    }
    for (int i = 0; i < 3; ++i) {
        OSHostFree(set->tiles[i]);
        set->tiles[i] = nullptr;
        OSHostFree(planeOf(set, i)->Buffer);
        planeOf(set, i)->Buffer = nullptr;
    }
}

}  // extern "C"
