// CGame::run: the program's outer loop after start-up. It works through the
// automation file, holds the legal screen, plays the logo videos, loads the
// menus' text database and then alternates between the Flash front end and
// the song levels (loadStateAndRun, game_levels.cpp) until the player quits.
// Also the video helpers the front end and the levels share.
#include "engine/core/strutil.h"
#include "engine/entity/net_entity.h"
#include "engine/file/asyncload.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/keys.h"
#include "engine/platform/controller.h"
#include "engine/platform/discerror.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/rezuv.h"
#include "engine/platform/resetbutton.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/quitflag.h"
#include "game/ui/run_progress.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_localization.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"
#include "game/vadiv/save_game.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/startup_thread.h"
#include "game/vadiv/vo_manager.h"
#include "sdk/vi/vi.h"
#include "sound/sound_engine.h"

#include <cstdio>

const char* loadScreenFilename = "ui\\splash_001.tga";

namespace {

// The engine timer's units a second, and how long the legal screen stays.
const double kEngineTimerRate = 1179648.0;
const double kLegalScreenHold = 4.5;
const float kLogoExitInputDelay = 2.0f;
// A menu frame lasts at least 1/1024 s.
const float kMenuFramesPerSecond = 1024.0f;
// Seconds without input before the front end pauses all audio, and before
// the controller speakers come back after the HOME menu.
const float kIdleAudioPauseSeconds = 300.0f;
const float kSpeakerEnableSeconds = 300.0f;
const int kLogoCount = 3;
const unsigned kQueuedVideoMusicOff = 1;
const int kClearColour = 1;
const int kClearColourAndDepth = 3;
const int kMenuResultPlayLevel = TarnScreenContainer::eMenuResult_PlayLevel;
const int kMenuResultQuit = TarnScreenContainer::eMenuResult_Quit;

// Logo videos by screen shape and TV format.
const char* const kLogoVideos[2][2][kLogoCount] = {
    // 4:3
    {{"video\\xo_logo_wii_full", "video\\Orv_Vadiv_Logo_wii_full", "video\\Vorn_logo_wii_full"},
     {"video\\xo_logo_wii_full_pal", "video\\Orv_Vadiv_Logo_wii_full_pal", "video\\Vorn_logo_wii_full_pal"}},
    // wide
    {{"video\\xo_logo_wii_wide", "video\\Orv_Vadiv_Logo_wii_wide", "video\\Vorn_logo_wii_wide"},
     {"video\\xo_logo_wii_wide_pal", "video\\Orv_Vadiv_Logo_wii_wide_pal", "video\\Vorn_logo_wii_wide_pal"}},
};

// The loading pictures by song brand (0 Lupa, 1 Rafto, 2 KWF, 3 QZ).
const char* const kBrandLoadingPictures[] = {
    "ui\\splash_lupa_001.tga",
    "ui\\splash_rafto_001.tga",
    "ui\\splash_KWF_001.tga",
    "ui\\splash_QZ_001.tga",
};

// Set while the front end's idle rule has paused all audio.
bool bAudioPauseFromTimeOut = false;

// Both frame buffers cleared: a scene each with colour and depth cleared
// over the whole screen.
void clearBothFrameBuffers()
{
    for (int buffer = 0; buffer < 2; ++buffer) {
        CMini3D::beginScene();
        CMini3D::clear(kClearColourAndDepth);
        CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
        CMini3D::endScene();
        CMini3D::toggle();
    }
}

}  // namespace

const char* const* logoVideoNames(bool wide, bool pal)
{
    return kLogoVideos[wide ? 1 : 0][pal ? 1 : 0];
}

bool isAudioPausedFromTimeOut()
{
    return bAudioPauseFromTimeOut;
}

void CGame::setVideoLanguage(bool localised)
{
    int track = 0;
    if (localised) {
        switch (getCurrentLanguage()) {
        case eLanguage_French: track = 3; break;
        case eLanguage_Spanish: track = 2; break;
        case eLanguage_Dutch: track = 4; break;
        default: track = 0; break;
        }
    }
    videoSoundTrackCount = 1;
    videoSoundTracks[0] = track;
}

bool CGame::checkForExitVideo()
{
    // Player 1's controller only; each press looked at is consumed.
    SController& controller = gController[0];
    for (int button : kVideoExitButtons) {
        if (controller.pressed[button]) {
            controller.pressed[button] = 0;
            return true;
        }
    }
    return false;
}

bool CGame::copyVideoCheck(const char* name, EPlatform platform)
{
    if (!name)
        return false;
    if (platform == ePlatform_Xbox360)
        return stristr(name, "_360") != nullptr;
    if (platform == ePlatform_Wii)
        return stristr(name, "_wii") != nullptr;
    return true;
}

void CGame::setLoadingScreen(int brand)
{
    const int count = int(sizeof kBrandLoadingPictures / sizeof kBrandLoadingPictures[0]);
    loadScreenFilename = kBrandLoadingPictures[brand >= 0 && brand < count ? brand : 0];
}

void CGame::queueLogoVideos()
{
    const char* const* names = logoVideoNames(CMini3D::wideScreenFlag != 0, VIGetTvFormat() == VI_PAL);
    for (int i = 0; i < kLogoCount; ++i)
        queueVideo(names[i], kQueuedVideoMusicOff);
}

void CGame::holdLegalScreen()
{
    // The picture stays in both frame buffers; only the time and the reset
    // button are looked at. A retrace a pass paces the loop (and moves the
    // fake clock of the deterministic mode).
    for (;;) {
        const unsigned elapsed = getTime() - m_nLegalScreenTime;
        checkTheDamnResetButton2();
        if (double(elapsed) * (1.0 / kEngineTimerRate) >= kLegalScreenHold)
            return;
        VIWaitForRetrace();
    }
}

void CGame::processIdleAudioPause()
{
    const float idle = getMinIdleControlTimer();
    if (idle > kIdleAudioPauseSeconds) {
        if (!bAudioPauseFromTimeOut && !g_bAudioPaused) {
            gSoundBase->pause(true, true);
            bAudioPauseFromTimeOut = true;
        }
    } else if (bAudioPauseFromTimeOut) {
        gSoundBase->pause(false, true);
        bAudioPauseFromTimeOut = false;
    }
}

int CGame::processFrontEndFrame()
{
    pollDVDStatus();
    if (gbNeedToEnableControlSpeaker) {
        gfSpeakerTimer += getFrameTime();
        if (gfSpeakerTimer >= kSpeakerEnableSeconds) {
            if (gSound)
                gSound->controllerSpeakerEnable();
            gbNeedToEnableControlSpeaker = false;
        }
    }
    if (gSessionData)
        gSessionData->pollAchievements();
    computeFrameTime(kMenuFramesPerSecond);
    const float frameTime = getFrameTime();
    if (gAsyncLoadManager)
        gAsyncLoadManager->process();
    processIdleAudioPause();
    gSoundBase->process(frameTime);
    if (wg_poVadivVOManager)
        wg_poVadivVOManager->vUpdate(frameTime);
    const int result = gMenuController->processInput(frameTime);
    if (gPastStartMenu)
        gSaveGameManager->process(frameTime);
    gpDialogSystem->process(frameTime);
    if (CMini3D::isOkToRender())
        gMenuController->renderScreen();
    wiiHandleHomeButton(false, nullptr, nullptr);
    countFrame();
    return result;
}

int CGame::runFrontEnd()
{
    inTheGame = 0;
    clearInput();
    CMini3D::resetTextureCache();
    createSpecialTextures();
    initFrameTime();
    resetIdleControlTimers();

    gSessionData->m_bFirstLoad = true;
    startLoadingScreen();
    gMenuController->CacheFrontEndMenus();
    stepLoadingThread();
    gpDialogSystem->cacheDialogSystem();
    stepLoadingThread();
    stopLoadingThread();
    CMini3D::clear(kClearColour);

    gMenuController->exitMenuSystem();
    gMenuController->prepTitleMenu();
    gKey.allowExtendedKeys(false);
    gMenuController->setupFrontEndMenus(false);
    gMenuController->activateMenuSystem();
    wiiEnableHomeMenu();

    int result = 0;
    while (!result) {
        // The frame limit of the command line ends the program as a quit.
        if (frameLimitReached())
            return kMenuResultQuit;
        result = processFrontEndFrame();
    }
    return result;
}

void CGame::run()
{
    mFramesRun = 0;
    wiiProhibitHomeMenu();
    // The automation file plays its queued levels first; an exit command ends
    // the program here.
    if (enterAutorunMode() && runAutorunCommands())
        return;
    stopLoadingThread();
    // The automation's levels may have run every frame allowed.
    if (frameLimitReached())
        return;

    holdLegalScreen();
    setVideoExitInputDelay(kLogoExitInputDelay);
    queueLogoVideos();
    runProgress("logos");
    setVideoLanguage(false);
    playQueuedVideos(false, true);

    if (gGameVideoSystems.readDVDAndCheckStatus)
        gGameVideoSystems.readDVDAndCheckStatus();
    pollDVDStatus();
    UILocalization::bLoadDB("ui.txt");

    for (;;) {
        const int result = runFrontEnd();
        gSoundBase->stop();
        clearBothFrameBuffers();
        if (result == kMenuResultQuit)
            return;
        if (result == kMenuResultPlayLevel) {
            inTheGame = 1;
            gMultiplayer = false;
            gMenuController->ReleaseFrontEnd();
            unloadEverything();
            loadStateAndRun();
        }
        clearBothFrameBuffers();
        CMini3D::finishDMA();
        unloadEverything();
        if (gQuitFlag || frameLimitReached())
            return;
    }
}
