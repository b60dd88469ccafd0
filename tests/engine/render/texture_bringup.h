// The back end and the texture table brought up as start-up brings them
// up; shared by the texture tests and the texture fuzz harness.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"

// False when the back end refuses acceleration.
inline bool bringUpTextureTable()
{
    setupScreen();
    if (!CMini3D::tempVertexBuffer)
        CMini3D::init();
    if (!slotList)
        initTexture(kTextureTableSize);
    FastString error;
    return CMini3D::setAcceleration(error);
}
