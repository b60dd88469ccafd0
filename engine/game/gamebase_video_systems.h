// The services of systems above the game framework that the game base's
// videos and cinematics use: the sound engine (gSoundBase), the video
// player (vidPlayer), the renderer's frame calls and the cinematics.
//
// The framework links below those libraries, so it reaches them only
// through this table. Each system fills its entries when it is part of the
// program and empties them when it stops; a null entry is a system the
// program does not have and its step is skipped. Without a video player
// every video fails to open (and is given up once its file is not found);
// without the cinematic entries every cinematic begins, ends and skips with
// success and is neither failed nor skippable. Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CCinemat;
class CStrList;

struct SGameVideoSystems {
    // ---- Sound engine (gSoundBase).
    void (*stopMusic)();
    void (*startMusic)();
    void (*stopAmbience)();
    void (*startAmbience)();
    void (*pauseSound)(bool pause);     // CSoundEngine::pause(pause, true)
    void (*processSound)();             // CSoundEngine::process(0)
    void (*disableBackgroundMusic)();
    void (*enableBackgroundMusic)();

    // ---- Video player (vidPlayer).
    bool (*openVideo)(const char* path, String& error, CStrList& warnings);
    void (*setVideoSoundTrack)(int count, const int* tracks);
    void (*setVideoExitInputDelay)(float seconds);
    bool (*isVideoPaused)();
    // 0 at the end of the video (or after an exit input), 1 when a new
    // frame is ready, anything else while it waits.
    int (*processVideo)();
    void (*renderVideo)();
    void (*closeVideo)();

    // ---- Renderer (CMini3D) frame calls.
    void (*setBlendEnable)(bool enable);
    void (*beginScene)();
    void (*setFullScreenWindow)();      // window 0,0 to PIXX,PIXY
    void (*clearScreen)();
    void (*endScene)();
    void (*swapBuffers)();              // CMini3D::toggle
    void (*renderHomeButtonOverlay)();
    void (*invalidateAllTextureStages)();

    // ---- Disc: the game's read-and-check of the drive state.
    void (*readDVDAndCheckStatus)();

    // ---- Cinematics (CCinemat).
    bool (*beginCinemat)(CCinemat* cinemat, String& error);
    bool (*endCinemat)(CCinemat* cinemat, String& error);
    void (*skipCinemat)(CCinemat* cinemat, String& message);  // CCinemat::onSkip
    bool (*isCinematFailed)(const CCinemat* cinemat);
    bool (*isCinematSkippable)(const CCinemat* cinemat);
    float (*getCinematSkipTime)(const CCinemat* cinemat);
};

extern SGameVideoSystems gGameVideoSystems;
