// A rasteriser following the live stream, and GX set-ups that draw in EFB
// pixel coordinates: x right, y down, depth 0 (near) to 1 (far).
#pragma once

#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/rast/rast.h"
#include "tests/sdk/gx_rast/rast_setup.h"

#include <gtest/gtest.h>

#include <vector>

namespace rasttest {

inline u32 efbAt(const CRasterizer& r, u32 x, u32 y)
{
    return r.efbColour()[y * kRastEfbWidth + x];
}

inline u32 depthAt(const CRasterizer& r, u32 x, u32 y)
{
    return r.efbDepth()[y * kRastEfbWidth + x];
}

inline GXColor gxColor(u32 word)
{
    return GXColor{(u8)(word >> 24), (u8)(word >> 16), (u8)(word >> 8), (u8)word};
}

// Vertex colours straight through one TEV stage; format 0: position xyz,
// colour RGBA8, texture 0 as two floats.
inline void flatColourPipeline()
{
    pixelProjection();
    pixelVertexFormat();
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

struct SVtx {
    f32 x, y, z;
    u32 color;
    f32 s = 0, t = 0;
};

inline void emit(const SVtx& v)
{
    GXPosition3f32(v.x, v.y, v.z);
    GXColor1u32(v.color);
    GXTexCoord2f32(v.s, v.t);
}

inline void triangle(const SVtx& a, const SVtx& b, const SVtx& c)
{
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    emit(a);
    emit(b);
    emit(c);
    GXEnd();
}

// A rectangle (x0, y0)-(x1, y1), clockwise on screen, texture 0..1.
inline void rect(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 color)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    emit({x0, y0, z, color, 0, 0});
    emit({x1, y0, z, color, 1, 0});
    emit({x1, y1, z, color, 1, 1});
    emit({x0, y1, z, color, 0, 1});
    GXEnd();
}

// Clears the whole EFB through a display copy with clear.
inline void clearEfb(u32 color, u32 z = 0x00FFFFFF)
{
    static u8 xfb[32];
    GXSetCopyClear(gxColor(color), z);
    GXSetDispCopySrc(0, 0, 640, 528);
    GXCopyDisp(xfb, GX_TRUE);
}

// The fixture: the stand-in reset, a rasteriser attached to it.
class RastTest : public testing::Test {
protected:
    void SetUp() override
    {
        GXControlReset();
        rast.init();
        ASSERT_TRUE(rast.attach());
        flatColourPipeline();
    }
    void TearDown() override
    {
        rast.kill();
        GXControlReset();
    }
    CRasterizer rast;
};

}  // namespace rasttest
