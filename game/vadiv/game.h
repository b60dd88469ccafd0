// The dance game's game object (the least version the start-up needs),
// derived from the engine's game base.
//
// mainProgram calls init, and only when it succeeds run and then kill. init
// brings the system up in the game's order around CGameBase::init (low-level
// systems, graphics back end, file system, message table, game base,
// controls, class and script-global registration, tweak file); kill takes it
// down again in reverse. run first works through the automation file
// ("autorun.txt" in the developer file folder) when there is one, playing
// the levels its commands queue (game_levels.cpp); then, with a frame limit
// (--frames N), it runs the game loop (game_loop.cpp) until the limit ends it
// as a quit of the level; without one it returns. The frame limit counts
// every frame of run, the automation's levels included. In deterministic
// mode the frame clock is the fake clock, moved by each frame's retrace.
#pragma once

#include "engine/anim/game_cinematic_hooks.h"
#include "engine/game/gamebase.h"
#include "sdk/os/os.h"

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    bool init() override;
    void run() override;
    void kill() override;
    // False while the save game writes a save: a restart or power-off waits.
    bool canReset() override;
    // Rebuilds the special-texture table: two 256 x 256 textures of the
    // game's own, then (with a level named) the mirror, camera and video
    // gizmo managers' requests; then the renderer makes them.
    void createSpecialTextures() override;

    // -1: no limit given.
    void setFrameLimit(int frames) { mFrameLimit = frames; }
    int getFrameLimit() const { return mFrameLimit; }
    int getFramesRun() const { return mFramesRun; }

    // ---- The frame (game_loop.cpp) ----
    // gameLoopBegin, gameLoopProcess until it answers false, gameLoopEnd;
    // returns the last frame's result.
    EGameLoopResult gameLoop();
    bool gameLoopProcess(EGameLoopResult* result) override;
    // The base's start of play; the set then loads every visible room at
    // once.
    void gameLoopGo(bool unused1, bool unused2) override;
    // Everything a frame simulates: steps before physics, physics, steps after.
    void simulate();
    void simStepPrePhysics() override;
    // The end of a simulated frame: the sound step.
    void simEndFrame() override;
    // Once a frame: the sound layer's step (the listener follows the main
    // view's camera once views exist).
    void processSound();
    // The base clock at 1024 frames a second (60 with the developer frame
    // limiter on), then the time factor.
    void computeFrameTime(float framesPerSecond) override;
    void setFrameLimiterEnable(bool on) { mFrameLimiter = on; }
    // True from the start of the frame's display list to the end of its
    // rendering: the list points at effect instances then.
    bool isDisplayListInUse() const { return mDisplayListInUse; }
    bool getFrameLimiterEnable() const { return mFrameLimiter; }
    // Asks the loop to end after this frame as a restart or a quit.
    void requestRestart(bool on = true) { restarting = on ? 1 : 0; }
    void requestQuitLevel() { mQuitLevel = true; }
    // Plays the levels queued in gLevelToLoad one after another (unload,
    // load, prepare, game loop) until none is queued or one fails to load or
    // to get ready (reported to the automation log in automation mode, else
    // to the editor tools).
    void loadStateAndRun();
    // The result the last loop of run ended with.
    EGameLoopResult getLastLoopResult() const { return mLastLoopResult; }
    // ---- end of the frame ----

    // The screen fade cinematics write (game_cinematic.cpp): a step by the
    // frame time, and a reset that clears it.
    void processScreenFade();
    void resetScreenFade();
    SScreenFade screenFade;

private:
    // Entity classes and script globals, the engine's first.
    void registerClasses();
    // Runs the automation file's commands, playing each queued level; true
    // when one ends the program.
    bool runAutorunCommands();
    // Starts the game loop over the loaded level (or none) and runs it until
    // an exit or the frame limit ends it.
    void playLoop();

    int mFrameLimit;
    int mFramesRun;
    bool mFrameLimiter = false;  // developer frame limiter, off by default
    bool mQuitLevel = false;
    bool mDisplayListInUse = false;
    EGameLoopResult mLastLoopResult = eGameLoopContinue;
    // The automation result of the last frame that ran a command.
    int mAutorunFrameResult = 0;
};

class CBitFont;

extern CGame gGame;

// The game's loading-screen thread while it runs (null otherwise); its entry
// functions set and clear it. While it is set, only that thread handles disc
// errors.
extern OSThread* gWiiLoadingThread;
// The save game's CSaveGame::isSaveInProgress; null until the save game
// exists, which reads as no save running.
extern bool (*gSaveInProgressHook)();
// Fills the console screens' and the reset poll's seams for the game,
// the loading thread's included; done at the start of init.
void installGameConsoleHooks();
// Fills the game base's and the game loop's physics entries.
void installGamePhysicsServices();
// Fills the physics library's file and property seams and the actors'
// physics services (physics_hooks.cpp).
void installGamePhysicsHooks();
// Fills the sound seams: the sound layer's, the voices' and the music's.
void installGameSoundServices();
// The title font, set when the game loads its fonts; the renderer reaches it
// through the hook installGameFontHooks fills (game_fonts.cpp).
extern CBitFont* gTitleFont;
void installGameFontHooks();

// The game: gGameBase's init, then run and kill when init succeeded.
// Returns 1 when the game ran, 0 when init failed.
int mainProgram(int argc, char** argv);
