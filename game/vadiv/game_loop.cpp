// The dance game's frame: the loop around gameLoopProcess, what one frame
// does and in which order, and the frame clock with the time factor.
#include "engine/file/quit_request.h"
#include "engine/game/editortools.h"
#include "engine/game/gameloop.h"
#include "engine/game/gameloop_systems.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/game.h"

namespace {

// Frame rates the frame clock waits for: the shortest frame is 1/1024 s,
// or 1/60 s with the developer frame limiter on.
const float kUnlimitedFramesPerSecond = 1024.0f;
const float kLimitedFramesPerSecond = 60.0f;

}  // namespace

void CGame::run()
{
    mFramesRun = 0;
    // No level is loaded yet: without a frame limit there is nothing to run.
    if (mFrameLimit < 0)
        return;
    initFrameTime();
    FastString error;
    if (!gameLoopStart(restarting != 0, error))
        return;
    gameLoopGo(false, false);
    gameLoop();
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

bool CGame::gameLoopProcess(EGameLoopResult* result)
{
    // The frame limit of the command line ends the loop as a quit.
    if (mFrameLimit >= 0 && mFramesRun >= mFrameLimit) {
        *result = eGameLoopQuitLevel;
        return false;
    }
    if (!bGamePaused())
        simulate();
    else if (gEd)
        gEd->processQueuedRenderCalls();  // the queue ages once a frame either way
    simStuffThatCannotRunParallelWithRendering();
    // Renders and presents the frame; the retrace moves the fake clock of
    // the deterministic mode.
    CMini3D::toggle();
    ++mFramesRun;

    const EGameLoopResult exit = gameLoopExitResult(restarting != 0, mQuitLevel, isQuitRequested(), false);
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
    simBeginFrame();
    simStepPrePhysics();
    if (gGameLoopSystems.processPhysics)
        gGameLoopSystems.processPhysics(frameTime);
    simStepPostPhysics();
    simEndFrame();
}

void CGame::simStepPrePhysics()
{
    CGameBase::simStepPrePhysics();
    processScript();
    processAI();
    buildActorProcessList();
    processActorProcessList();
    processCollisionNotify();
    if (gEd)
        gEd->processQueuedRenderCalls();
}

void CGame::computeFrameTime(float framesPerSecond)
{
    CGameBase::computeFrameTime(framesPerSecond);
    applyTimeFactor();
}
