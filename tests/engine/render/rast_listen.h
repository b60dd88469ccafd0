// The rasteriser listening to the GX back end, for tests that read back
// presented frames: it keeps the last presented frame, and the back end's
// whole set-up is sent again once it listens so that it starts from it.
#pragma once

#include <cstring>

#include "engine/render/mini3d.h"
#include "engine/render/wiirend.h"
#include "sdk/gx/rast/rast.h"

inline void rastKeepFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

// Starts and attaches `rast`, each presented frame then kept in `frame`;
// false when it cannot attach.
inline bool rastListen(CRasterizer& rast, SRastImage& frame)
{
    rast.init();
    if (!rast.attach())
        return false;
    rast.setFrameSink(rastKeepFrame, &frame);
    wiiReInit(true);
    CMini3D::setValidStates();
    return true;
}

// A screen-space quad, textured 0..1, with one colour (0xAARRGGBB) per
// corner, drawn through the back end.
inline void rastScreenQuad(float x0, float y0, float x1, float y1, const u32 colours[4], int flags = 0)
{
    SD3DTLVertex v[4];
    std::memset(v, 0, sizeof v);
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].z = 1;
        v[i].rhw = 1;
        v[i].color = colours[i];
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    APIDLLquadList(kSD3DTLVertexDesc, v, 4, flags);
}

// The same quad in one colour.
inline void rastScreenQuad(float x0, float y0, float x1, float y1, u32 colour, int flags = 0)
{
    const u32 colours[4] = {colour, colour, colour, colour};
    rastScreenQuad(x0, y0, x1, y1, colours, flags);
}
