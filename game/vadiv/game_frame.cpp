// One frame of a running level, in the game's order, with the loop's start,
// go, pause, stop and end, the in-level menu step and the frame clock.
//
// Rendering runs on the main thread after the display list is built: the
// job queue runs nothing in this program, so the tweak "Render in parallel
// with simulation" changes nothing.
#include "engine/anim/cinemat.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/timefactor.h"
#include "engine/actors/physics_object_base.h"
#include "engine/entity/actorbase.h"
#include "engine/file/asyncload.h"
#include "engine/file/dosio.h"
#include "engine/file/quit_request.h"
#include "engine/fx/particle_fx.h"
#include "engine/game/autorun.h"
#include "engine/game/controls.h"
#include "engine/game/editortools.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/heroes.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "engine/platform/discerror.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/homebutton.h"
#include "engine/physics/debris.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/font.h"
#include "engine/render/mini3d.h"
#include "engine/render/mirror_gizmo.h"
#include "engine/render/post_process.h"
#include "engine/render/rtt_gizmo.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/render/water.h"
#include "engine/world/portal_set.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/overlay.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_globals.h"
#include "game/vadiv/dancer_base.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/startup_thread.h"
#include "game/vadiv/vo_manager.h"
#include "sound/sound_engine.h"

namespace {

// The shortest frame: 1/1024 s (the video retrace paces the frames).
const float kFrameRate = 1024.0f;
// The first frames of a level are shown blank.
const int kBlankFramesAtStart = 5;
const int kClearColour = 1;
// The controller layer's mode while a level's frames run (0; menus are 1).
const int kMenuControlModeGame = 0;
const int kClearDepth = 2;

// Menu result codes the in-level menu step acts on.
enum {
    eMenuResult_Play = 1,
    eMenuResult_Restart = 2,
    eMenuResult_Three = 3,
    eMenuResult_Five = 5,
    eMenuResult_Resume = 6,
    eMenuResult_QuitProgram = 10,
    eMenuResult_LeaveLevel = 17,
};

// One display list per game view.
CDisplayList* gameDisplayList(int view)
{
    static CDisplayList lists[kMaxGameViews];
    return &lists[view];
}

int gameViewsInUse()
{
    return gGameViewCount < 0 ? 0 : (gGameViewCount > kMaxGameViews ? kMaxGameViews : gGameViewCount);
}

// Each view in use with its display list, its window set first: one view
// fills the screen, two share it in vertical halves.
template <typename F>
void forEachGameView(F step)
{
    const int count = gameViewsInUse();
    const float width = float(PIXX), height = float(PIXY);
    for (int i = 0; i < count; ++i) {
        CBaseView* view = gGameViewList[i];
        if (!view)
            continue;
        view->setWindow(i * width / count, 0.0f, (i + 1) * width / count, height);
        step(view, *gameDisplayList(i));
    }
}

// Each game view in use with its index.
template <typename F>
void forEachGameViewIndex(F step)
{
    const int count = gameViewsInUse();
    for (int i = 0; i < count; ++i)
        if (CGameView* view = dynamic_cast<CGameView*>(gGameViewList[i]))
            step(view, i);
}

}  // namespace

void CGame::resetCheats()
{
    CGameBase::resetCheats();
    gTimeFactor->setCheatTimeFactor(1.0f);
}

void CGame::gameLoopBegin()
{
    resetCheats();
    FastString error;
    if (!gameLoopStart(false, error))
        GTFO("Can't start game loop.  %s", static_cast<const char*>(error));
    initFrameTime();
    gameLoopGo(false, true);
    stopLoadingThread();
    CMini3D::clear(kClearColour);
    gMenuController->exitMenuSystem();
    gMenuController->prepMainMenu();
}

bool CGame::gameLoopStart(bool restart, String& error)
{
    if (gHeroCount <= 0) {
        error = "No heroes in level.";
        return false;
    }
    // Each view in use follows the hero of its index (before the level
    // script sets the cameras up).
    gGameViewCount = gHeroCount < kMaxGameViews ? gHeroCount : kMaxGameViews;
    forEachGameViewIndex([](CGameView* view, int i) { view->reset(i < kMaxHeroes ? gHeroList[i] : nullptr); });
    resetScreenFade();
    resetMessages();
    resetLights();
    gOverlay->onGameLoopStart();
    if (!CGameBase::gameLoopStart(restart, error))
        return false;
    // Run-time physics objects are named from "TPO0" again each run.
    CPhysicsObjectBase::reset();
    for (int i = 0; i < gHeroCount && i < kMaxHeroes; ++i)
        if (gHeroList[i])
            asActorBase(gHeroList[i])->setLocalPlayerIndex(i);
    mBlankFrames = kBlankFramesAtStart;
    if (gGameLoopSystems.doneCachingTextures)
        gGameLoopSystems.doneCachingTextures(1);
    resetControls();
    setMenuControlMode(kMenuControlModeGame);
    paused = false;
    return true;
}

void CGame::gameLoopGo(bool unused1, bool unused2)
{
    paused = false;
    CGameBase::gameLoopGo(unused1, unused2);
    gPortalSet->cameraJumped = 1;
    gSoundBase->pause(false, true);
    if (inTheGame)
        gOverlay->onGameLoopStart();
    gOverlay->setEnable(true);
}

void CGame::gameLoopPause(bool, bool)
{
    paused = true;
    gSoundBase->pause(true, true);
    gOverlay->onGameLoopPause();
    CGameBase::gameLoopPause();
}

void CGame::aboutToRemoveActor(CActor* actor)
{
    CGameBase::aboutToRemoveActor(actor);
    // The views hold their actors by pointer: one going away must not be
    // read again by the next frame's camera.
    for (CBaseView* baseView : gGameViewList)
        if (CGameView* view = dynamic_cast<CGameView*>(baseView)) {
            if (view->followActor == actor)
                view->followActor = nullptr;
            if (view->cameraTarget == actor)
                view->cameraTarget = nullptr;
        }
}

void CGame::gameLoopStop(bool quit)
{
    gOverlay->onGameLoopStop();
    gSoundBase->stop();
    for (CBaseView* baseView : gGameViewList)
        if (CGameView* view = dynamic_cast<CGameView*>(baseView)) {
            view->reset(nullptr);
            view->setSpecialViewMode(0);
        }
    gMirrorGizmoManager->reset();
    gRTTGizmoManager->reset();
    gVideoToTextureGizmoManager->reset();
    gTimeFactor->setCheatTimeFactor(1.0f);
    // A quit forgets the queued level and where a save or checkpoint would
    // have resumed it.
    if (quit) {
        gLevelToLoad[0] = 0;
        gSaveGameId = -1;
        gCheckpointId = -1;
    }
    CGameBase::gameLoopStop(quit);
}

void CGame::gameLoopEnd()
{
    CMini3D::finishDMA();
    gameLoopPause(false, true);
    gameLoopStop(false);
    // One exit ended this level; a second request made in its last frame
    // belongs to it too and must not end the next level's first frame.
    m_bRestartLevel = false;
    m_bQuitLevel = false;
}

bool CGame::gameLoopProcess(EGameLoopResult* result)
{
    // The frame limit of the command line ends the loop as a quit.
    if (mFrameLimit >= 0 && mFramesRun >= mFrameLimit) {
        if (result)
            *result = eGameLoopQuitLevel;
        return false;
    }
    pollDVDStatus();
    processProfiling();
    gSessionData->pollAchievements();
    if (wg_poVadivVOManager)
        wg_poVadivVOManager->vUpdate(getFrameTime());
    processKeys();
    if (!paused && !gMenuController->isMenuActive())
        simulate();
    else if (gEd)
        gEd->processQueuedRenderCalls();  // the queue ages once a frame either way
    CMini3D::acquireThreadOwnership();
    mDisplayListInUse = true;
    createDisplayList();
    simStuffThatCannotRunParallelWithRendering();
    renderDisplayList();
    // Presents the frame; the retrace moves the fake clock of the
    // deterministic mode.
    CMini3D::toggle();
    mDisplayListInUse = false;
    CMini3D::releaseThreadOwnership();
    ++mFramesRun;
    // Videos scripts queued this frame play now, full screen.
    if (getQueuedVideoCount() > 0) {
        CMini3D::finishDMA();
        playQueuedVideos(false, true);
    }

    if (!processGameMenu(result))
        return false;
    if (m_bRestartLevel) {
        if (result)
            *result = eGameLoopRestart;
        m_bRestartLevel = false;
        return false;
    }
    if (m_bQuitLevel) {
        if (result)
            *result = eGameLoopQuitLevel;
        m_bQuitLevel = false;
        // Nothing queued: the front end shows at once.
        if (!gLevelToLoad[0])
            gMenuController->activateMenuSystem();
        return false;
    }
    if (isQuitRequested()) {
        if (result)
            *result = eGameLoopQuitLevel;
        return false;
    }
    gShouldNotHitTheDisk = false;
    // The automation file's next command: loading or unloading a level, or
    // exiting the game, ends this level's loop as a quit.
    if (isInAutorunMode()) {
        mAutorunFrameResult = processAutorunFile();
        if (mAutorunFrameResult == eAutorun_LoadLevel || mAutorunFrameResult == eAutorun_UnloadLevel ||
            mAutorunFrameResult == eAutorun_ExitGame) {
            if (result)
                *result = eGameLoopQuitLevel;
            return false;
        }
    }
    wiiHandleHomeButton(false, nullptr, nullptr);
    computeFrameTime(kFrameRate);
    if (result)
        *result = eGameLoopContinue;
    return true;
}

bool CGame::processGameMenu(EGameLoopResult* result)
{
    if (!gMenuController->isMenuActive())
        return true;
    if (gAsyncLoadManager)
        gAsyncLoadManager->process();
    gSoundBase->process(frameTime);
    switch (gMenuController->processInput(frameTime)) {
    case eMenuResult_Play:
    case eMenuResult_QuitProgram:
    case eMenuResult_LeaveLevel:
        if (result)
            *result = eGameLoopQuitLevel;
        return false;
    case eMenuResult_Restart:
        if (result)
            *result = eGameLoopRestart;
        return false;
    case eMenuResult_Three:
        if (result)
            *result = eGameLoopContinue;
        return false;
    case eMenuResult_Five:
        if (result)
            *result = eGameLoopInGameMenu;
        return false;
    case eMenuResult_Resume: {
        // The Plus that opened the pause menu must not pause again.
        const SControlInstance* control = getControlInstance(0);
        const int index = control ? control->controllerIndex : getPlayerPhysicalControllerPort(0);
        if (index >= 0 && index < kMaxControllers)
            gController[index].pressed[eButton_Plus] = 0;
        if (paused)
            gameLoopGo(false, false);
        return true;
    }
    default:
        return true;
    }
}

void CGame::simulate()
{
    if (gAsyncLoadManager)
        gAsyncLoadManager->process();
    gSessionData->vUpdate(frameTime);
    simBeginFrame();
    simStepPrePhysics();
    // Two fixed sub-steps of 0.02 s whatever the frame time.
    if (gGameLoopSystems.processPhysics)
        gGameLoopSystems.processPhysics(frameTime);
    simStepPostPhysics();
    simEndFrame();
    if (gameViewsInUse() > 0 && gGameViewList[0])
        gFx->setViewForProcess(gGameViewList[0]->position, gGameViewList[0]->orientation);
    gFx->process(frameTime, 0);
}

void CGame::simStepPrePhysics()
{
    // Actors queue this frame's dynamic lights while they are processed.
    gDynamicLightQueue->count = 0;
    if (gEd)
        gEd->processQueuedRenderCalls();
    processPlayerControls();
    processScript();
    processLevelCinemats(frameTime);
    processStreamingCinemats(frameTime);
    gPortalSet->process(frameTime);
    gChunks.process(frameTime);
    processAI();
    buildActorProcessList();
    processActors(frameTime);
    // The actors have posed: streamed cinematics place them for this frame.
    applyStreamingCinemats();
    processCollisionNotify();
}

void CGame::processActors(float dt)
{
    if (dt <= 0.0f)
        return;
    const SGameBaseActorLists& lists = getActorLists();
    for (int i = 0; i < lists.processCount; ++i) {
        CActor* actor = lists.process[i];
        if (actor) {
            CActorBase* base = asActorBase(actor);
            gSimActor = actor;
            if (base->actorFlags & kActorFlagProcessing) {
                // Every actor of this program is local.
                base->processAutonomy(dt);
                if (base->actorFlags & kActorFlagProcessing)
                    base->process(dt);
            }
            gSimActor = nullptr;
        }
        if (i == lists.characterCount)
            processCharacterPresentation(dt);
    }
    // Every dancer has posed: each figure is mirrored through its root.
    CDancerBase::processAllPostPose(lists.process, lists.processCount, dt);
}

void CGame::simStepPostPhysics()
{
    CGameBase::simStepPostPhysics();
    forEachGameViewIndex([this](CGameView* view, int) { view->process(frameTime); });
}

void CGame::simEndFrame()
{
    CGameBase::simEndFrame();
    processMessages(frameTime);
    processLights(frameTime);
    processSound();
    processPointer();
}

void CGame::processSound()
{
    if (gameViewsInUse() > 0 && gGameViewList[0])
        gSoundBase->setListener(&gGameViewList[0]->position, nullptr, &gGameViewList[0]->orientation, 0);
    gSoundBase->process(frameTime);
}

void CGame::simStuffThatCannotRunParallelWithRendering()
{
    CGameBase::simStuffThatCannotRunParallelWithRendering();
    gpDialogSystem->process(frameTime);
    // Under the menus, and while the first frames show blank, the set loads
    // every visible room at once when it next streams.
    if (gMenuController->isMenuActive()) {
        gPortalSet->cameraJumped = 1;
        return;
    }
    gSaveGameManager->process(frameTime);
    if (mBlankFrames > 0)
        gPortalSet->cameraJumped = 1;
    // Room geometry streams while no frame draws from it.
    gPortalSet->processStreamingGeometry(true);
    processScreenFade();
}

void CGame::createDisplayList()
{
    forEachGameView([](CBaseView* view, CDisplayList& list) { view->createDisplayList(list); });
}

void CGame::renderDisplayList()
{
    const bool menuActive = gMenuController->isMenuActive();
    if (menuActive && !gMenuController->getRenderGameBehindMenu()) {
        CMini3D::beginScene();
    } else {
        // Split views are drawn without post-processing.
        const bool split = gameViewsInUse() > 1;
        forEachGameView([split](CBaseView* view, CDisplayList& list) {
            if (split)
                list.renderOptions.postProcessing = 0;
            view->renderDisplayList(list);
        });
    }
    CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
    if (gRenderGlobalWater)
        gPortalSet->saveBackBufferForWaterRender();
    // Bloom and film grain over the views' scenes, before the overlay and
    // the menus; it also ends the main scene's oversize frame buffer.
    if (gameDisplayList(0)->renderOptions.postProcessing)
        gPostProcessFx->render();
    gOverlay->render();
    renderMessages();
    gMenuController->renderRuntimeMenu();
    if (menuActive) {
        CMini3D::clear(kClearDepth);
        gMenuController->render();
    }
    gpDialogSystem->render();
    renderPerformanceMeters();
    flushAllFonts();
    if (mBlankFrames > 0) {
        CMini3D::clear(kClearColour);
        --mBlankFrames;
    }
    if (!menuActive)
        renderScreenFade();
    renderScreenSaver();
    CMini3D::endScene();
}

void CGame::computeFrameTime(float framesPerSecond)
{
    CGameBase::computeFrameTime(m_bLimitFps ? m_fLimitFpsRate : framesPerSecond);
    applyTimeFactor();
}
