// The renderer the drawing harnesses draw with: brought up once per
// process as start-up does.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/fx/quintara_effect.h"
#include "engine/render/material.h"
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

// Gives every renderer module of the type code (class T, with `useMaterial`
// and `material`) that asks for a material the harness's own (null takes it
// back before the effect goes); the material cache never hands it out.
template <class T>
void lendRendererMaterial(CEffect* effect, int type, CMaterial* material)
{
    for (int i = 0; effect && i < effect->moduleCount; ++i)
        if (effect->modules[i]->getType() == type) {
            T* renderer = static_cast<T*>(effect->modules[i]);
            if (renderer->useMaterial)
                renderer->material = material;
        }
}
