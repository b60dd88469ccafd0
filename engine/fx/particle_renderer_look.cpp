// The particle renderers' material or texture, and their display-list flags.
#include "engine/fx/particle_renderer_look.h"

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"

void readParticleRendererTextureName(CInStream& stream, textureStruct* texture)
{
    DynamicString textureName;
    textureName.readBinary(stream, -4);
    char name[kTextureNameSize] = {};
    std::strncpy(name, textureName.isEmpty() ? "" : (const char*)textureName, kTextureNameSize - 1);
    texture->setName(name);
}

void releaseParticleRendererMaterial(CMaterial** material)
{
    if (*material)
        CMaterialCache::removeReference(*material);
    *material = nullptr;
}

void cacheParticleRendererLook(const char* who, bool useMaterial, const DynamicString& materialName,
                               CMaterial** material, textureStruct* texture)
{
    releaseParticleRendererMaterial(material);
    // A program without the renderer's texture table or material cache (a
    // tool, a test of the simulation) runs the effect undrawn.
    if (useMaterial && !materialName.isEmpty() && !std::strchr((const char*)materialName, '.') &&
        CMaterialCache::materialCacheInitted) {
        char error[256] = {};
        CMaterial* loaded = CMaterialCache::loadByName(materialName, 32, error, int(sizeof error));
        if (!loaded) {
            redText(DEBUG_CHANNEL_QUINTARA, "%s - %s\n", who, error);
            return;
        }
        FastString cacheError;
        CStrList warnings;
        // A material whose textures do not load is left out (nothing is
        // drawn) instead of stopping the game.
        if (loaded->cache(cacheError, warnings)) {
            *material = loaded;
        } else {
            redText(DEBUG_CHANNEL_QUINTARA, "%s - %s\n", who, (const char*)cacheError);
            CMaterialCache::removeReference(loaded);
        }
    } else if (!useMaterial && texture->name[0] && texture->slot < 1 && slotList) {
        FastString error;
        CStrList warnings;
        if (!CMini3D::cacheTexture(texture, error, warnings))
            redText(DEBUG_CHANNEL_QUINTARA, "%s - %s\n", who, (const char*)error);
    }
}

int particleRendererDisplayListFlags(bool useMaterial, const CMaterial* material, int allPasses)
{
    if (useMaterial && !material)
        return 2;
    int flags = 2;
    if (useMaterial)
        flags = material->getKind() < 2 ? 1 : 2;
    if (allPasses == 0)
        flags |= 0x40;
    return flags;
}
