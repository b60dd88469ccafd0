// The renderer the drawing harnesses draw with: brought up once per
// process as start-up does.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend.h"

inline void fuzzStartRenderer()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    setupScreen();
    CMini3D::init();
    FastString error;
    CMini3D::setAcceleration(error);
    CMini3D::acquireThreadOwnership();
}
