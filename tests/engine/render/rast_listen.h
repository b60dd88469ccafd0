// The rasteriser listening to the GX back end, for tests that read back
// presented frames: it keeps the last presented frame, and the back end's
// whole set-up is sent again once it listens so that it starts from it.
#pragma once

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
