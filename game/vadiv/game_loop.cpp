// The dance game's run and level loop around its frames (the frame itself
// is game_frame.cpp), and the physics services the game base and the loop
// reach through their seams.
#include "engine/anim/cinemat.h"
#include "engine/file/quit_request.h"
#include "engine/game/autorun.h"
#include "engine/game/editortools.h"
#include "engine/game/gameloop.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/heroes.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/base_view.h"
#include "game/vadiv/game_views.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/set_geom.h"
#include "engine/physics/sweep_objects.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/startup_thread.h"

#include "engine/anim/streaming_cinemat.h"
#include "sound/sound_engine.h"

namespace {

void stopPhysics()
{
    if (gPhysics)
        gPhysics->stop();
}

void processPhysics(float)
{
    if (gPhysics)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
}

void initPhysics()
{
    if (gPhysics)
        gPhysics->init();
}

void killPhysics()
{
    if (gPhysics)
        gPhysics->kill();
}

void initSweepObjects()
{
    if (gSweepObjects)
        gSweepObjects->init();
}

void makeSureWorldIsEmpty()
{
    if (gPhysics)
        gPhysics->makeSureWorldIsEmpty();
}

void initChunks()
{
    gChunks.init();
}

void killChunks()
{
    gChunks.kill();
}

void resetChunkManager()
{
    gChunks.reset();
}

void resetSweepObjects()
{
    if (gSweepObjects)
        gSweepObjects->reset();
}

}  // namespace

// The game links the physics library: the game base and the loop reach it
// through the framework's seams.
void installGamePhysicsServices()
{
    gGameBaseSystems.initPhysics = initPhysics;
    gGameBaseSystems.killPhysics = killPhysics;
    gGameBaseSystems.initSweepObjects = initSweepObjects;
    gGameBaseSystems.initChunks = initChunks;
    gGameBaseSystems.killChunks = killChunks;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_phy2] = packageHandler_phy2;
    gLevelPrepSystems.makeSureWorldIsEmpty = makeSureWorldIsEmpty;
    gLevelPrepSystems.resetPhysicsManager = resetPhysicsManager;
    gLevelPrepSystems.resetChunkManager = resetChunkManager;
    gLevelPrepSystems.resetSweepObjects = resetSweepObjects;
    gGameLoopSystems.stopPhysics = stopPhysics;
    gGameLoopSystems.processPhysics = processPhysics;
    installPhysicsLevelSet();
}

void uninstallGamePhysicsServices()
{
    uninstallPhysicsLevelSet();
    gGameLoopSystems.processPhysics = nullptr;
    gGameLoopSystems.stopPhysics = nullptr;
    gLevelPrepSystems.resetSweepObjects = nullptr;
    gLevelPrepSystems.resetChunkManager = nullptr;
    gLevelPrepSystems.resetPhysicsManager = nullptr;
    gLevelPrepSystems.makeSureWorldIsEmpty = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_phy2] = nullptr;
    gGameBaseSystems.killChunks = nullptr;
    gGameBaseSystems.initChunks = nullptr;
    gGameBaseSystems.initSweepObjects = nullptr;
    gGameBaseSystems.killPhysics = nullptr;
    gGameBaseSystems.initPhysics = nullptr;
}

void CGame::playLoop()
{
    // A level with its heroes runs the level loop. Until the front end
    // exists, the frame limit of the command line also runs frames over a
    // level without a hero (or none): started by the game base alone.
    if (gHeroCount > 0) {
        mLastLoopResult = gameLoop();
        return;
    }
    // The level loop's start ends the loading screen; so does this one.
    if (loadThreadActive)
        stopLoadingThread();
    // A level that failed to load leaves the texture cache empty; the frames
    // draw with the screen's own textures.
    CMini3D::cache2DTextures();
    initFrameTime();
    FastString error;
    if (!CGameBase::gameLoopStart(false, error))
        return;
    gameLoopGo(false, false);
    EGameLoopResult result = eGameLoopContinue;
    while (gameLoopProcess(&result)) {
    }
    mLastLoopResult = result;
    gameLoopStop(false);
}

CGameBase::EGameLoopResult CGame::gameLoop()
{
    EGameLoopResult result = eGameLoopContinue;
    gameLoopBegin();
    while (gameLoopProcess(&result)) {
    }
    gameLoopEnd();
    return result;
}
