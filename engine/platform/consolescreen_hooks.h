// The services above the foundation that the console screens (disc errors,
// the HOME button menu, the strap reminder) reach, and the deterministic
// mode's script for their waits.
//
// The screens draw directly through GX, but they also pause and resume the
// sound engine and videos, hand the graphics back end back its state, find
// textures in the renderer's texture cache and call the game object's hooks;
// those modules sit above this library, so each service is one slot here,
// filled by the module that provides it. Every slot may be null: the step is
// skipped (a null findTexture finds nothing, so pictures are not drawn; a
// null soundIsPaused answers false). Main thread only.
//
// Deterministic mode: no screen waits on a person. Each frame a screen
// waits, it calls gConsoleScreenScript.onFrame (tests change the drive's
// state or press buttons there); when a disc wait has lasted
// discWaitFrames frames, it takes the scripted answer: the disc is back (the
// drive's injected state is cleared).
#pragma once

#include "sdk/gx/gx.h"

struct SConsoleScreenHooks {
    // Renderer.
    void (*reInit)(bool full);           // wiiReInit: GX state back to the back end
    void (*prepareValidStates)();        // before a screen draws by itself
    void (*finishDMA)();
    void (*toggle)();                    // present a frame through the renderer
    bool (*getQuickClear)();
    void (*setQuickClear)(bool on);
    // Renderer window, alpha reference, polygon and render flags: saved
    // before the HOME menu, restored after it.
    void (*saveRenderState)();
    void (*restoreRenderState)();
    void (*invalidateTextureStages)();
    bool (*getLockTo30Hz)();
    void (*setLockTo30Hz)(bool on);
    bool (*isWideScreen)();              // CMini3D::wideScreenFlag
    // The texture of that name from the texture cache; with load, caches it
    // first when needed. Null when there is none.
    const GXTexObj* (*findTexture)(const char* name, bool load);
    void (*releaseTexture)(const char* name);

    // Sound engine (gSoundBase).
    bool (*soundIsPaused)();
    void (*soundPause)(bool pause);      // CSoundEngine::pause(pause, true)
    void (*soundProcess)();              // one step with the game's frame time
    void (*soundPostEvent)(const char* name);
    void (*speakerDisable)();            // the remotes' speakers off
    int (*getMasterVolume)();
    void (*setMasterVolume)(int volume);

    // Videos.
    void (*pauseBink)(bool pause);       // the playing video, if any
    // After a disc error: reopen the video-to-texture player (looping again,
    // or reading the check file until the disc answers when that fails) and
    // the global video player.
    void (*reopenVideos)();
    bool (*globalVideoIsPlaying)();
    void (*pauseGlobalVideo)(bool pause);

    // Game object and game loop.
    void (*postDiskErrorFunction)();
    void (*postHBMFunction)();
    void (*setVideoExitInputDelay)(float seconds);
    // Reads the check file until the disc answers.
    void (*waitForDisc)();
    // Any button press on any controller (the logical controls' test).
    bool (*anyButtonPressed)();

    // The game's loading-screen thread (gWiiLoadingThread), null when none.
    void* (*loadingThread)();
};

extern SConsoleScreenHooks gConsoleScreenHooks;

// Frames a deterministic disc wait lasts before the disc comes back.
const int kDefaultDiscWaitFrames = 600;

struct SConsoleScreenScript {
    void (*onFrame)(int frame);  // frame: 0 for the first frame of a wait
    int discWaitFrames;
};

extern SConsoleScreenScript gConsoleScreenScript;

// One frame of a screen's wait in the deterministic mode: runs onFrame, and
// past discWaitFrames (when discWait) clears the drive's injected state.
// Nothing in the real-time mode.
void consoleScreenScriptFrame(int frame, bool discWait);
