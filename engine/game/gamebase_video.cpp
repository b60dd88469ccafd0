// Full-screen videos between levels: the queue is played in order through
// the video player, with the sound stopped around it when asked. A video
// whose file exists but will not open is retried each frame for a bounded
// time. In deterministic mode the player's frames and the sleeps take no
// real time, so a video never blocks.
#include <cstdio>
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/asyncload.h"
#include "engine/file/dosio.h"
#include "engine/file/quit_request.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/platform/controller.h"
#include "engine/platform/discerror.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/rezuv.h"
#include "sdk/gx/gx.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

namespace {

// One pass of the video loop and of the open retry: a 60 Hz frame.
constexpr float kVideoPassSeconds = 0.0166f;
// Open retries of a video whose file exists (about ten seconds), so that a
// file that can never be opened does not hang the game.
constexpr int kMaxVideoOpenRetries = 600;
// Exit buttons, in the order they are tested: PLUS, A, B, MINUS, 1, 2 and
// three inputs this console never sets.

void sleepOnePass()
{
    // In deterministic mode the sleep only advances the fake clock.
    OSSleepTicks(OSMicrosecondsToTicks((OSTime)(kVideoPassSeconds * 1000000.0f)));
}

void readDiscStatus()
{
    callGameBaseSystem(gGameVideoSystems.readDVDAndCheckStatus);
}

bool videoFileExists(const char* path)
{
    SFileInfo info;
    char name[kMaxPathLength];
    std::snprintf(name, sizeof(name), "%s.bik", path);
    info.setName(nullptr, name);
    return getFileInfo(&info);
}

// Clears the screen and shows it, with blending off.
void drawClearFrame()
{
    callGameBaseSystem(gGameVideoSystems.beginScene);
    callGameBaseSystem(gGameVideoSystems.setFullScreenWindow);
    callGameBaseSystem(gGameVideoSystems.clearScreen);
    callGameBaseSystem(gGameVideoSystems.endScene);
    callGameBaseSystem(gGameVideoSystems.swapBuffers);
}

// Two black frames with the video output blanked meanwhile.
void showBlackFrames()
{
    VIWaitForRetrace();
    VISetBlack(1);
    if (gGameVideoSystems.setBlendEnable)
        gGameVideoSystems.setBlendEnable(false);
    drawClearFrame();
    drawClearFrame();
    VIWaitForRetrace();
    VISetBlack(0);
}

void drawVideoFrame(bool paused)
{
    callGameBaseSystem(gGameVideoSystems.beginScene);
    callGameBaseSystem(gGameVideoSystems.setFullScreenWindow);
    GXInvalidateTexAll();
    callGameBaseSystem(paused ? gGameVideoSystems.clearScreen : gGameVideoSystems.renderVideo);
    callGameBaseSystem(gGameVideoSystems.renderHomeButtonOverlay);
    callGameBaseSystem(gGameVideoSystems.endScene);
    callGameBaseSystem(gGameVideoSystems.swapBuffers);
}

}  // namespace

void CGameBase::playQueuedVideos(bool keepMusicStopped, bool controlSound)
{
    if (videoQueueCount <= 0)
        return;
    const SGameVideoSystems& sys = gGameVideoSystems;
    if (controlSound) {
        callGameBaseSystem(sys.stopMusic);
        callGameBaseSystem(sys.stopAmbience);
        if (sys.pauseSound)
            sys.pauseSound(true);
    }
    bool musicDisabled = false;
    const int count = videoQueueCount <= kMaxQueuedVideos ? videoQueueCount : kMaxQueuedVideos;
    for (int i = 0; i < count && !isQuitRequested(); ++i) {
        const SQueuedVideo& video = videoQueue[i];
        if (controlSound) {
            const bool wantsMusicOff = (video.flags & 1) != 0;
            if (wantsMusicOff && !musicDisabled) {
                callGameBaseSystem(sys.disableBackgroundMusic);
                musicDisabled = true;
            } else if (!wantsMusicOff && musicDisabled) {
                callGameBaseSystem(sys.enableBackgroundMusic);
                musicDisabled = false;
            }
        }
        if (playVideo(video.path))
            continue;
        // Retried while the file is there (the disc may be busy or out);
        // once it is gone, one last attempt.
        bool played = false;
        for (int attempt = 0; attempt < kMaxVideoOpenRetries && !isQuitRequested(); ++attempt) {
            readDiscStatus();
            pollDVDStatus();
            idleCheck();
            const bool exists = videoFileExists(video.path);
            sleepOnePass();
            played = playVideo(video.path);
            if (played || !exists)
                break;
        }
        (void)played;
    }
    if (controlSound) {
        if (gAsyncLoadManager)
            gAsyncLoadManager->process();
        callGameBaseSystem(sys.processSound);
        if (!keepMusicStopped) {
            callGameBaseSystem(sys.startMusic);
            callGameBaseSystem(sys.startAmbience);
            if (sys.pauseSound)
                sys.pauseSound(false);
        }
    }
    if (musicDisabled)
        callGameBaseSystem(sys.enableBackgroundMusic);
    callGameBaseSystem(sys.invalidateAllTextureStages);
    videoExitInputDelay = 0.0f;
    videoSoundTrackCount = 1;
    videoQueueCount = 0;
    for (int& track : videoSoundTracks)
        track = 0;
}

bool CGameBase::playVideo(const char* path)
{
    const SGameVideoSystems& sys = gGameVideoSystems;
    showBlackFrames();
    if (!sys.openVideo)
        return false;
    FastString error;
    CStrList warnings;
    if (!sys.openVideo(path ? path : "", error, warnings))
        return false;
    if (sys.setVideoSoundTrack)
        sys.setVideoSoundTrack(videoSoundTrackCount, videoSoundTracks);
    if (sys.setVideoExitInputDelay)
        sys.setVideoExitInputDelay(videoExitInputDelay);
    // Without a player loop the video has ended at once.
    while (sys.processVideo && !gtfoCalled && !isQuitRequested()) {
        pollDVDStatus();
        wiiHandleHomeButton(false, nullptr, nullptr);
        const bool paused = sys.isVideoPaused && sys.isVideoPaused();
        bool drawFrame = paused;
        if (!paused) {
            const int status = sys.processVideo();
            if (status == 0)
                break;
            drawFrame = status == 1;
        }
        if (drawFrame) {
            drawVideoFrame(paused);
        } else {
            idleCheck();
            readDiscStatus();
        }
        sleepOnePass();
    }
    wiiResetHomeButtonIcon();
    callGameBaseSystem(sys.closeVideo);
    showBlackFrames();
    return true;
}

bool CGameBase::checkForExitVideo()
{
    for (SController& controller : gController) {
        for (int button : kVideoExitButtons) {
            if (controller.pressed[button]) {
                controller.pressed[button] = 0;
                return true;
            }
        }
    }
    return false;
}
