// The level set's steps that concern the global water: reading its file,
// caching its materials, its rest height for a scene, the frame step,
// unloading, the back-buffer copy its reflection samples, and what the
// water reads of the set (installWorldWaterServices).
#include "engine/world/portal_set.h"

#include "engine/core/strlist.h"
#include "engine/render/mini3d.h"
#include "engine/render/water.h"
#include "engine/world/portal_set_draw.h"

namespace {

// Takes the global water through loading, caching, scene start, frame step and unloading, and lets
// the water read the level set through function hooks. waterEnabled gates the steps up to the
// frame: a set without water reports success and leaves gWater alone, while unloading runs
// regardless. The hooks look up gPortalSet at each call, so they hold no copy of the set's values.
constexpr int kBackBufferTexture = 2;

}  // namespace

bool CPortalSet::loadWater(String& error)
{
    if (!waterEnabled)
        return true;
    return gWater->loadBinary(setName, error);
}

bool CPortalSet::cacheWater(CStrList& errors, CStrList& warnings)
{
    if (!waterEnabled)
        return true;
    FastString error;
    if (gWater->cache(error, warnings))
        return true;
    errors.add(error);
    return false;
}

void CPortalSet::initWater()
{
    if (waterEnabled)
        gWater->setHeight(waterHeight, 0);
}

void CPortalSet::processWater(float dt)
{
    // Two switches must agree: the set's own flag and the one on the water object.
    if (waterEnabled && gWater->enabled)
        gWater->process(dt);
}

void CPortalSet::unloadWater() { gWater->kill(); }

void CPortalSet::saveBackBufferForWaterRender() const
{
    if (!getWaterEnable())
        return;
    // The copy sits between endScene and beginScene, so the scene is closed while the back buffer
    // is read and open again for whatever draws next.
    CMini3D::endScene();
    CMini3D::setDefaultMaterialStates();
    CMini3D::copyBackBufferToRenderTexture(kBackBufferTexture, 0, 0, 0, 0, 0);
    CMini3D::beginScene();
}

void installWorldWaterServices()
{
    gWaterWorldHooks.getWaterEnable = [] { return gPortalSet->getWaterEnable(); };
    gWaterWorldHooks.getWaterHeight = [] { return gPortalSet->waterHeight; };
    gWaterWorldHooks.getWaterColor = [](int* red, int* green, int* blue) {
        *red = gPortalSet->waterColor[0];
        *green = gPortalSet->waterColor[1];
        *blue = gPortalSet->waterColor[2];
    };
    gWaterWorldHooks.getWaterAlpha = [] { return gPortalSet->waterAlpha; };
    gWaterWorldHooks.getWaterMaterialName = [] { return (const char*)gPortalSet->waterMaterialName; };
    gWaterWorldHooks.getMoonDir = [] { return gPortalSet->moonDir; };
    gWaterWorldHooks.getSkyDrawGroup = [](const CDisplayListScene* scene) {
        // A negative room means no sky room matches the scene; the test keeps it from indexing
        // rooms.
        const int room = gPortalSet->findSkyRoom(scene);
        return room >= 0 ? gPortalSet->rooms[room].skyIndex : -1;
    };
}

void uninstallWorldWaterServices()
{
    gWaterWorldHooks.getSkyDrawGroup = nullptr;
    gWaterWorldHooks.getMoonDir = nullptr;
    gWaterWorldHooks.getWaterMaterialName = nullptr;
    gWaterWorldHooks.getWaterAlpha = nullptr;
    gWaterWorldHooks.getWaterColor = nullptr;
    gWaterWorldHooks.getWaterHeight = nullptr;
    gWaterWorldHooks.getWaterEnable = nullptr;
}
