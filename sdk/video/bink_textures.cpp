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
        if (plane->Width == 0 || plane->Height == 0 || plane->Width > BINK_MAX_SIZE || plane->Height > BINK_MAX_SIZE) {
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
    // Stage 0 shows the luminance; the colour-difference maps are bound on
    // stages 1 and 2 for the conversion, which passes the picture on here.
    GXSetNumTevStages(3);
    for (int i = 0; i < 3; ++i) {
        GXSetTevDirect(GXTevStageID(GX_TEVSTAGE0 + i));
        GXSetTevOrder(GXTevStageID(GX_TEVSTAGE0 + i), GX_TEXCOORD0, GXTexMapID(GX_TEXMAP0 + i), GX_COLOR_NULL);
        GXSetTevOp(GXTevStageID(GX_TEVSTAGE0 + i), i == 0 ? GX_REPLACE : GX_PASSCLR);
    }
    f32 a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    GXColor konst = {255, 255, 255, u8(a * 255.0f)};
    GXSetTevKColor(0, konst);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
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
