// The renderer the drawing harnesses draw with: brought up once per
// process as start-up does.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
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

// Drops every material the input left in the cache.
inline void fuzzEmptyMaterialCache()
{
    for (CMaterialCacheEntry* entry : CMaterialCache::cacheList)
        if (entry)
            entry->referenceCount = 0;
    CMaterialCache::materialCacheInitted = true;
    CMaterialCache::removeUnused(false);
    CMaterialCache::materialCacheInitted = false;
}

// The texture table with the 2D textures (white among them) that the
// effect harnesses' renderers draw with, made once.
inline void fuzzStartTextureTable()
{
    if (!slotList) {
        initTexture(kTextureTableSize);
        CMini3D::cache2DTextures();
    }
}

// A plain material of the harness's own, made once; the material cache
// never hands it out.
inline CMaterial* fuzzPlainMaterial()
{
    static CMaterial* material = nullptr;
    if (!material) {
        material = new CMaterial;
        material->cachedFlag = 1;
    }
    return material;
}

// Gives every renderer of the module type code (class T, with useMaterial
// and material) that asks for a material the one given, or takes it back
// with null.
template <class T> void fuzzLendMaterial(CEffect* effect, int type, CMaterial* material)
{
    for (int i = 0; effect && i < effect->moduleCount; ++i)
        if (effect->modules[i]->getType() == type) {
            T* renderer = static_cast<T*>(effect->modules[i]);
            if (renderer->useMaterial)
                renderer->material = material;
        }
}

// Reads an effect from the input into `holder` (set before reading, so the
// harness can free it whatever happens), draws the renderers of class T
// with the white texture where they name one, caches it and lends them the
// harness's material.
template <class T> CEffect* fuzzLoadDrawnEffect(const uint8_t* data, size_t size, int type, CEffect*& holder)
{
    CEffect* effect = holder = new CEffect;
    CInStreamMemory stream(data, (int)size);
    effect->loadBinary(stream);
    for (int i = 0; i < effect->moduleCount; ++i)
        if (effect->modules[i]->getType() == type) {
            T* renderer = static_cast<T*>(effect->modules[i]);
            if (renderer->texture.name[0])
                CMini3D::getWhiteTexture(&renderer->texture);
        }
    effect->cache();
    fuzzLendMaterial<T>(effect, type, fuzzPlainMaterial());
    return effect;
}

// An active instance of the effect off the instance heap, kept in `holder`.
inline CEffectInstance* fuzzActiveInstance(CEffect* effect, CEffectInstance*& holder)
{
    CEffectInstance* instance = holder = new CEffectInstance;
    instance->useInstanceHeap = false;
    instance->effect = effect;
    instance->state = eEffectInstance_Active;
    return instance;
}
