// The CMini3D render states a pass changes and puts back: constant colour,
// blending, fog, multi-texture blend, source and destination blend,
// lighting and polygon flags. Taken on construction, put back by restore.
#pragma once

#include "engine/render/mini3d.h"

struct SMini3DSavedStates {
    unsigned int colour = CMini3D::constantColorARGB;
    int blend = CMini3D::blendFlag;
    int fog = CMini3D::fogFlag;
    int mtb = CMini3D::mtb;
    int destBlend = CMini3D::destBlendFlag;
    int srcBlend = CMini3D::srcBlend;
    int lighting = CMini3D::useLighting;
    int polyFlag = CMini3D::polyFlag;

    void restore() const
    {
        CMini3D::setMultiTextureBlend(mtb);
        CMini3D::setSrcBlend(srcBlend);
        CMini3D::setDestBlend(destBlend);
        CMini3D::blendFlag = blend;
        CMini3D::fogFlag = fog;
        CMini3D::setLightEnable(lighting);
        CMini3D::polyFlag = polyFlag;
        CMini3D::setARGB(colour);
    }
};
