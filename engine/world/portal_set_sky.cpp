// The level set's steps that concern the global sky box: reading its block,
// caching, restarting it for a scene, the frame step and unloading; and the
// set's frame step.
#include "engine/world/portal_set.h"

#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/game/gameloop_systems.h"
#include "engine/render/skybox.h"


bool CPortalSet::loadSkyBox(CInStream& in, String& error)
{
    // The block's warnings are not kept.
    CStrList log;
    if (!gSkyBox->LoadBinary(in, error, log))
        return false;
    setMoonDir(gSkyBox->moonDirection);
    setMoonColor(gSkyBox->moonColor[0], gSkyBox->moonColor[1], gSkyBox->moonColor[2]);
    return true;
}

bool CPortalSet::cacheSkyBox(CStrList& errors, CStrList& warnings)
{
    FastString error;
    if (gSkyBox->cache(error, warnings))
        return true;
    errors.add(error);
    return false;
}

bool CPortalSet::initSkyBox(String& error)
{
    CStrList log;
    return gSkyBox->reinit(error, log);
}

void CPortalSet::process(float dt)
{
    processRamps(dt);
    processVolFog(dt);
    processWater(dt);
    // The global wind blows on with the set's frame.
    if (CActor* wind = gGameLoopSystems.getGlobalWind ? gGameLoopSystems.getGlobalWind() : nullptr)
        wind->process(dt);
    gSkyBox->process(dt);
    processChunks(dt);
}

void CPortalSet::unloadSkyBox() { gSkyBox->freeMemory(); }
