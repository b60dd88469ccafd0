// Shared set-up of the renderer tests: the back end brought up once per
// program (as start-up does), the stream emptied, and CMini3D back to its
// working defaults before each test.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/gx/control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The stand-in reads every loaded GX map at a stream's first draw: after a
// test frees textures that may still be loaded, give every map texels that
// outlive it.
inline void loadLiveTexelsIntoAllMaps()
{
    static const u8 texels[32] = {};
    static GXTexObj still;
    GXInitTexObj(&still, texels, 4, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    for (int map = 0; map < GX_MAX_TEXMAP; ++map)
        GXLoadTexObj(&still, (GXTexMapID)map);
}

// The textures 2D drawing selects (white, black, the stock materials' and
// post-processing's), cached as level set-up does; a texture table first
// when none exists yet.
inline void cacheTwoDTexturesForTest()
{
    if (!slotList)
        initTexture(kTextureTableSize);
    CMini3D::cache2DTextures();
}

// Without a disc the white texture is the missing-texture placeholder (a
// green and magenta checker, grey where 2D drawing samples it): makes it
// white, as the disc's is, so that pictures show the colours drawn.
inline void whitenWhiteTextureForTest()
{
    ASSERT_GE(whiteTexture.slot, 1);
    CTexture* white = getHardwareTexture(slotList[whiteTexture.slot].hardwareTexture);
    ASSERT_NE(nullptr, white);
    ASSERT_EQ(eTextureType_GC32Bit, white->type);
    std::memset(white->data, 0xFF, GXGetTexBufferSize(white->width, white->height, GX_TF_RGBA8, GX_FALSE, 0));
}

class RenderTest : public testing::Test {
protected:
    void SetUp() override
    {
        setupScreen();
        if (!CMini3D::tempVertexBuffer)
            CMini3D::init();
        FastString error;
        ASSERT_TRUE(CMini3D::setAcceleration(error));
        g_bInvertCullMode = false;
        resetBackEndStates();
        GXControlClearLog();
        CMini3D::acquireThreadOwnership();
    }
    void TearDown() override
    {
        GXControlClearLog();
        loadLiveTexelsIntoAllMaps();
    }

    // Draws of the stream since the last clear.
    static std::vector<const GXControlDraw*> draws()
    {
        std::vector<const GXControlDraw*> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            out.push_back(GXControlGetDraw(i));
        return out;
    }
};
