// The dance game's frame: the loop around gameLoopProcess, what one frame
// does and in which order, and the frame clock with the time factor.
#include "engine/anim/cinemat.h"
#include "engine/file/quit_request.h"
#include "engine/game/autorun.h"
#include "engine/game/editortools.h"
#include "engine/game/gameloop.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/base_view.h"
#include "game/vadiv/game_views.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/sweep_objects.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/game.h"
#include "game/vadiv/session_data.h"

#include "engine/anim/streaming_cinemat.h"
#include "sound/sound_engine.h"

namespace {

// Frame rates the frame clock waits for: the shortest frame is 1/1024 s,
// or 1/60 s with the developer frame limiter on.
const float kUnlimitedFramesPerSecond = 1024.0f;
const float kLimitedFramesPerSecond = 60.0f;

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

bool getGeomPointVelocity(dxGeom* geom, const CVector& point, CVector* velocity)
{
    dxBody* body = geom ? GeomGetBody(geom) : nullptr;
    if (!body)
        return false;
    float v[3];
    BodyGetLastPointVel(body, point.x, point.y, point.z, v);
    *velocity = CVector(v[0], v[1], v[2]);
    return true;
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
    gGameLoopSystems.getGeomPointVelocity = getGeomPointVelocity;
}

void CGame::run()
{
    mFramesRun = 0;
    // The automation file plays its queued levels first; an exit command ends
    // the program here.
    if (enterAutorunMode() && runAutorunCommands())
        return;
    // No level is loaded: without a frame limit there is nothing to run.
    if (mFrameLimit < 0)
        return;
    playLoop();
}

void CGame::playLoop()
{
    initFrameTime();
    FastString error;
    if (!gameLoopStart(restarting != 0, error))
        return;
    gameLoopGo(false, false);
    mLastLoopResult = gameLoop();
    gameLoopStop(false);
}

CGameBase::EGameLoopResult CGame::gameLoop()
{
    mQuitLevel = false;
    EGameLoopResult result = eGameLoopContinue;
    gameLoopBegin();
    while (gameLoopProcess(&result)) {
    }
    gameLoopEnd();
    return result;
}

void CGame::gameLoopGo(bool unused1, bool unused2)
{
    CGameBase::gameLoopGo(unused1, unused2);
    gPortalSet->cameraJumped = 1;
}

bool CGame::gameLoopProcess(EGameLoopResult* result)
{
    // The frame limit of the command line ends the loop as a quit.
    if (mFrameLimit >= 0 && mFramesRun >= mFrameLimit) {
        *result = eGameLoopQuitLevel;
        return false;
    }
    gSessionData->pollAchievements();
    if (!bGamePaused())
        simulate();
    else if (gEd)
        gEd->processQueuedRenderCalls();  // the queue ages once a frame either way
    CMini3D::acquireThreadOwnership();
    mDisplayListInUse = true;
    simStuffThatCannotRunParallelWithRendering();
    // Room geometry streams while no frame draws from it.
    gPortalSet->processStreamingGeometry(true);
    // Renders and presents the frame; the retrace moves the fake clock of
    // the deterministic mode.
    CMini3D::toggle();
    mDisplayListInUse = false;
    CMini3D::releaseThreadOwnership();
    ++mFramesRun;

    EGameLoopResult exit = gameLoopExitResult(restarting != 0, mQuitLevel, isQuitRequested(), false);
    // Last, the automation file's next command: loading or unloading a
    // level, or exiting the game, ends this level's loop as a quit.
    if (exit == eGameLoopContinue && isInAutorunMode()) {
        mAutorunFrameResult = processAutorunFile();
        if (mAutorunFrameResult == eAutorun_LoadLevel || mAutorunFrameResult == eAutorun_UnloadLevel ||
            mAutorunFrameResult == eAutorun_ExitGame)
            exit = eGameLoopQuitLevel;
    }
    if (exit != eGameLoopContinue) {
        *result = exit;
        return false;
    }
    computeFrameTime(mFrameLimiter ? kLimitedFramesPerSecond : kUnlimitedFramesPerSecond);
    *result = eGameLoopContinue;
    return true;
}

void CGame::simulate()
{
    gSessionData->vUpdate(frameTime);
    simBeginFrame();
    simStepPrePhysics();
    if (gGameLoopSystems.processPhysics)
        gGameLoopSystems.processPhysics(frameTime);
    simStepPostPhysics();
    gPortalSet->process(frameTime);
    simEndFrame();
    if (gGameViewCount > 0)
        gFx->setViewForProcess(gGameViewList[0]->position, gGameViewList[0]->orientation);
    gFx->process(frameTime, 0);
}

void CGame::simEndFrame()
{
    CGameBase::simEndFrame();
    processSound();
}

void CGame::processSound()
{
    gSoundBase->process(frameTime);
}

void CGame::simStepPrePhysics()
{
    // Actors queue this frame's dynamic lights while they are processed.
    gDynamicLightQueue->count = 0;
    CGameBase::simStepPrePhysics();
    processScript();
    processLevelCinemats(frameTime);
    processStreamingCinemats(frameTime);
    processAI();
    buildActorProcessList();
    processActorProcessList();
    // The actors have posed: streamed cinematics place them for this frame.
    applyStreamingCinemats();
    processCollisionNotify();
    if (gEd)
        gEd->processQueuedRenderCalls();
}

void CGame::computeFrameTime(float framesPerSecond)
{
    CGameBase::computeFrameTime(framesPerSecond);
    applyTimeFactor();
}
