// Materials: defaults, comparison, texture caching and selection.
#include "engine/render/material.h"

#include "engine/render/mini3d.h"

const char* const kMaterialDirectory = "materials";

bool gDiffuseMapFlag = true;
bool gSpecMapFlag = true;
bool gBumpMapFlag = true;
bool gRenderSphereMaps = true;

float CMaterial::currentTime = 0.0f;

int getCurrentCMaterialVersionBinary(EPlatform)
{
    return kMaterialVersionBinary;
}

void CMaterialGen2::setDefaults()
{
}

FastString CMaterialGen2::getDisplayName() const
{
    return FastString();
}

bool CMaterialGen2::loadBinary(CInStream&)
{
    return false;
}

bool CMaterialGen2::operator==(const CMaterialGen2&) const
{
    return false;
}

bool CMaterialGen2::cache(String&, CStrList&)
{
    return false;
}

void CMaterialGen2::cacheUngracefully()
{
}

void CMaterialGen2::select() const
{
}

void CMaterialGen2::selectTransparent() const
{
}

int CMaterialGen2::getKind() const
{
    return (blendFunction >= 1 && blendFunction <= 3) ? kKindTransparent : blendMode;
}

textureStruct* CMaterialGen2::roleTexture(int)
{
    return nullptr;
}

const textureStruct* CMaterialGen2::roleTexture(int) const
{
    return nullptr;
}

int CMaterialGen2::roleStage(int)
{
    return -1;
}

bool CMaterialGen2::roleTakesPart(int) const
{
    return false;
}

bool CMaterial::load(const char*, String&)
{
    return false;
}

void CMini3D::selectWhiteDiffuseMaterial()
{
}

void CMini3D::selectWhiteSelfIlluminatedMaterial()
{
}
