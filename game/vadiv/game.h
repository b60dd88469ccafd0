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
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "game/vadiv/game_controls.h"
#include "game/vadiv/game_lights.h"
#include "game/vadiv/game_messages.h"
#include "sdk/os/os.h"

#include <atomic>

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    // Brings the system up in the game's fixed order (controls, low-level
    // systems, graphics, files, messages, the game base, the strap reminder,
    // the start-up thread, the Flash kit, the legal screen, the dialogs,
    // sound, tweakables, portals, overlay, effects, menus, registration,
    // progress and session data, the save game, the tweak file, colour
    // curves, special textures, the material cache). Always true: every
    // failure on the way is fatal.
    bool init() override;
    void run() override;
    // Takes the same down in reverse after unloading everything.
    void kill() override;
    // Draws the legal screen's picture for the console language into both
    // frame buffers and notes when it appeared.
    void DisplayLegalScreen();
    // The engine time the legal screen appeared at.
    unsigned getLegalScreenTime() const { return m_nLegalScreenTime; }
    // Registers the game's tweakable variables ("Rendering", "Profile").
    void initDebugInfo();
    void vStopSessionRecording() {}
    // False while the save game writes a save: a restart or power-off waits.
    bool canReset() override;
    // The menus' text database entry of a tag ("ui.txt", UILocalization).
    const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override;
    // Rebuilds the special-texture table: two 256 x 256 textures of the
    // game's own, then (with a level named) the mirror, camera and video
    // gizmo managers' requests; then the renderer makes them.
    void createSpecialTextures() override;
    // The dance game's own classes, after the engine's: the last part of
    // registerGameClasses (game_classes.h), the one class list.
    static void InitClass_ProjectSpecific();

    // -1: no limit given. The limit counts menu, loading and level frames.
    void setFrameLimit(int frames) { mFrameLimit = frames; }
    int getFrameLimit() const { return mFrameLimit; }
    int getFramesRun() const { return mFramesRun; }
    bool frameLimitReached() const { return mFrameLimit >= 0 && mFramesRun >= mFrameLimit; }
    // One more frame run (menus, loading screen or level); the loading
    // thread counts its frames too.
    void countFrame() { ++mFramesRun; }
    // Counts frames from 0 again.
    void restartFrameCount() { mFramesRun = 0; }
    // Starts the game loop over the loaded level (a level without a hero,
    // or none, runs plain frames) and runs it until an exit or the frame
    // limit ends it; the level passes run each level through it.
    void playLoop();

    // ---- The front end (game_run.cpp) ----
    // Waits until the legal screen has shown 4.5 s (engine timer), polling
    // the reset button; a retrace a pass.
    void holdLegalScreen();
    // Queues the three logo videos for the screen shape and TV format.
    void queueLogoVideos();
    // One front-end pass: caches the menus and the dialogs under the loading
    // screen, shows the title menu and runs menu frames until a menu result
    // (10 when the frame limit ends it), which it returns.
    int runFrontEnd();
    // One menu frame; answers the menus' result (0 none).
    int processFrontEndFrame();
    // More than 300 s without input pauses all audio; input resumes it. A
    // pause the sound layer made itself is left alone.
    void processIdleAudioPause();
    // One sound track for the videos: 0 without a language, else by the
    // console language (French 3, Spanish 2, Dutch 4, any other 0).
    void setVideoLanguage(bool localised);
    // Player 1's pending Plus, A, B, Minus, 1 or 2 (or the three further
    // positions), consumed; the first found answers true.
    bool checkForExitVideo() override;
    // The asset build's video filter: "_360" names for the Xbox 360, "_wii"
    // names for the Wii (ignoring case), every name for other platforms.
    bool copyVideoCheck(const char* name, EPlatform platform) override;
    // The loading picture of a song brand (loadScreenFilename).
    void setLoadingScreen(int brand);
    // ---- end of the front end ----

    // ---- Level hooks (game_levels.cpp) ----
    // Special textures, the base's caches, the overlay, the views, the
    // physics objects and the in-game menus; false when the base, the
    // overlay or the views failed (the later steps still run).
    bool cache(CStrList& errors, CStrList& warnings) override;
    void releaseAssets() override;
    // The in-game menus released and the dancers marked not set up, then
    // the base's unload.
    void unloadLevel() override;
    // Runs the level script's "void presetupLevel()" to its end when the
    // loaded programs export it.
    void presetupLevel() override;
    // ---- end of level hooks ----

    // ---- The frame (game_loop.cpp, game_frame.cpp) ----
    // gameLoopBegin, gameLoopProcess until it answers false, gameLoopEnd;
    // returns the last frame's result.
    EGameLoopResult gameLoop();
    // Starts the level loop: a level without a hero cannot start ("Can't
    // start game loop.  No heroes in level." is fatal), then the frame
    // clock, the go, the end of the loading thread and the menus' exit.
    void gameLoopBegin() override;
    // Waits for the graphics processor, then pauses and stops the loop.
    void gameLoopEnd() override;
    // False with "No heroes in level." when the level has no hero; else one
    // view per hero, messages, fade and lights cleared, the base start.
    bool gameLoopStart(bool restart, String& error) override;
    // The base's go, audio on, the overlay enabled; the set then loads
    // every visible room at once.
    void gameLoopGo(bool unused1, bool unused2) override;
    void gameLoopPause(bool unused1, bool unused2);
    void gameLoopStop(bool quit) override;
    bool gameLoopProcess(EGameLoopResult* result) override;
    // The base's, then no game view follows or aims at the actor any more.
    void aboutToRemoveActor(CActor* actor) override;
    // The menus over a level: true to go on. Result 6 resumes a paused
    // loop and eats player 1's pending Plus; 1, 2, 3, 5, 10 and 17 end it.
    bool processGameMenu(EGameLoopResult* result);
    // Everything a frame simulates: steps before physics, physics, steps after.
    void simulate();
    void simStepPrePhysics() override;
    void simStepPostPhysics() override;
    // The end of a simulated frame: play clocks, sound, views.
    void simEndFrame() override;
    // Dialogs, then (no menu up) the save game, geometry streaming and the
    // screen fade.
    void simStuffThatCannotRunParallelWithRendering() override;
    // Walks the actor process list; nothing for dt <= 0.
    void processActors(float dt);
    // The processing characters' presentation and view-dependent steps,
    // after every actor is posed.
    void processCharacterPresentation(float dt);
    // The developer cheat mode's free-camera controls; without that mode
    // (nothing in this program turns it on) nothing. The game view calls it
    // while it follows a flying camera hero, with inSlewControls set.
    void processSlewControls() {}
    bool inSlewControls = false;
    // Once a frame: the sound layer's step (the listener follows the main
    // view's camera once views exist).
    void processSound();
    // The views fill their display lists; then the frame is drawn in the
    // game's order (views, water, post-processing, overlay, messages,
    // menus, dialogs, meters, fonts, blank frames, fade, screen saver).
    void createDisplayList();
    void renderDisplayList();
    // The base clock at 1024 frames a second (60 with "Limit FPS" on),
    // then the time factor of object type 5.
    void computeFrameTime(float framesPerSecond) override;
    void setFrameLimiterEnable(bool on) { m_bLimitFps = on; }
    // True from the start of the frame's display list to the end of its
    // rendering: the list points at effect instances then.
    bool isDisplayListInUse() const { return mDisplayListInUse; }
    bool getFrameLimiterEnable() const { return m_bLimitFps; }
    bool isLoopPaused() const { return paused; }
    // The base's reset, then the cheat time factor back to 1.
    void resetCheats() override;
    // Asks the loop to end after this frame as a restart or a quit.
    void requestRestart(bool on = true) { m_bRestartLevel = on; }
    void requestQuitLevel() { m_bQuitLevel = true; }
    int getBlankFrames() const { return mBlankFrames; }
    // Plays the levels queued in gLevelToLoad one after another (unload,
    // load, prepare, game loop) until none is queued or one fails to load or
    // to get ready (reported to the automation log in automation mode, else
    // to the editor tools).
    void loadStateAndRun();
    // Level preparation: the fonts cached and scaled to the screen, then
    // the base's preparation, then the debug render queue, post-processing
    // and the attack history cleared.
    bool getReady(CStrList& errors, CStrList& warnings, bool restart) override;
    // The result the last loop of run ended with.
    EGameLoopResult getLastLoopResult() const { return mLastLoopResult; }
    // ---- end of the frame ----

    // The screen fade cinematics write (game_cinematic.cpp): a step by the
    // frame time, and a reset that clears it.
    void processScreenFade();
    void resetScreenFade();
    // Moves the fade toward the colour (ARGB) over the given seconds.
    void setScreenFade(uint32_t argb, float seconds);
    SScreenFade screenFade;

    // ---- Controls, keys and the HOME button (game_controls.cpp) ----
    // The table of kGameControlCount logical controls and each player's
    // mapping of them; player p plays on port p.
    void defaultControls() override;
    int getLogicalControlCount() override { return kGameControlCount; }
    // Null for the controls without a name or tag.
    const char* getLogicalControlDisplayName(int index) override;
    const char* getLogicalControlParserTag(int index) override;
    // The first control whose parser tag is the name, ignoring case; a tag
    // "@@name@@" names it between the marks. -1 when none matches.
    int findLogicalControlByTag(const char* tag);
    // The player's source of that control when it is an axis, a button or a
    // key; -1 for an unknown tag, another source type or a player above 3.
    int getAxisMappingForLogicalControl(const char* tag, int player) override;
    int getButtonMappingForLogicalControl(const char* tag, int player) override;
    int getKeyMappingForLogicalControl(const char* tag, int player) override;
    SControlInstance* getControlInstance(int player) override;
    int getPlayerPhysicalControllerPort(int player) override;
    void setPlayerPhysicalControllerPort(int player, int port) override;
    EGameControl getPlayerControllerType(int) override { return EGameControl(m_nControllerType); }
    void installController(int) override {}
    // Unless kept, clears every controller's pending presses; then every
    // player's controls read as held, not newly pressed.
    void debounceControls() override { debounceControls(false); }
    void debounceControls(bool keepPendingPresses);
    // The players' controllers back to rest with their pointers off.
    void resetControls() override;
    // The level frame's keys step: holds the HOME menu off until the keys
    // are enabled; then Plus (or key 1) pauses and opens the pause menu,
    // and a cinematic that has played 1 s can be skipped.
    void processKeys();
    // Under a menu no control reads as newly pressed; a hero's controls are
    // reset while the hero controls are switched off.
    void processPlayerControls();
    // Once a simulated frame; nothing here: the HUD overlay keeps no pointer.
    void processPointer() {}
    // The HOME menu closed: the controller speakers come back later and a
    // running song goes back to the start of its bar.
    void postHBMFunction() override;
    void postDiskErrorFunction() override {}
    // Cleared at each level load, set once the song has run 2 s.
    void setKeysEnabled(bool on) { m_bKeysEnabled = on; }
    bool getKeysEnabled() const { return m_bKeysEnabled; }
    bool isHomeMenuHeldOff() const { return m_bHomeMenuHeldOff; }
    // ---- end of controls ----

    // ---- Messages, fonts, screen fade and script lights ----
    // (game_messages.cpp, game_fonts.cpp, game_cinematic.cpp,
    // game_lights.cpp)
    // Shows a text in a slot (a slot above 5 is slot 0) for the duration,
    // or with a negative duration one second plus a second per 20
    // characters; an empty text clears the slot. A null font is the medium
    // font; the text is cut to 255 characters.
    void displayMessage(const char* text, float duration, int slot, int x, int y, ETextAlignX align, bool boxed,
                        unsigned int colour, CBitFont* font, float scale);
    void resetMessages();
    // The subtitle line of a streamed cinematic; an empty text clears it.
    void setSubtitle(const char* text, float duration) override;
    const SMessageSlot& getSubtitleSlot() const { return m_subtitle; }
    // Draws the living slots in the safe area, fading over their last
    // second, then the engine's own messages.
    void renderMessages() override;
    // The slots' countdown, once a simulated frame.
    void processMessages(float dt);
    const SMessageSlot& getMessageSlot(int slot) const { return m_aMessages[unsigned(slot) < unsigned(kMessageSlots) ? slot : 0]; }
    // The same slot for the script natives that restyle it.
    SMessageSlot& messageSlot(int slot) { return m_aMessages[unsigned(slot) < unsigned(kMessageSlots) ? slot : 0]; }
    // Character debug drawing bits the scripts switch (goal 0x04, channels
    // 0x20, animation 0x40, team 0x80).
    uint32_t m_nDebugDisplayFlags = 0;
    // "%s.fnt" of the name through the font cache; a missing font is fatal.
    CBitFont* loadFont(const char* name);
    void initFonts();
    void killFonts();
    void cacheFonts();
    // gFontScale: the smaller of screen height / 360 and width / 640.
    void scaleFontsToScreenResolution();
    // Draws the fade's colour over the renderer's window while it is not
    // fully transparent.
    void renderScreenFade() override;
    // Each character of the engine's character list adds its animation,
    // general or AI debug drawing to the list (other actors there are
    // skipped).
    void addCharacterAniDebugToDisplayList(CDisplayList& list);
    void addCharacterDebugToDisplayList(CDisplayList& list);
    void addCharacterAIDebugToDisplayList(CDisplayList& list);
    // A script light of the radius and colour (0 to 255 a channel) for the
    // duration; dropped when its ramps are longer than the duration or all
    // eight are in use.
    using SLight = SScriptLight;
    bool addLight(const CVector& position, float radius, const CVector& rgb, float intensity, float duration,
                  float rampUp, float rampDown);
    // Every living light's step, once a simulated frame.
    void processLights(float dt);
    // Frees every light.
    void resetLights();
    // Frame time, vertices and polygons against their limits while
    // renderPerformanceMeterFlag is on.
    void renderPerformanceMeters() override;
    // A heading (detail or summary) between two star lines, then the
    // engine's report.
    void getMemoryUsageReport(COutStream& out, bool detail) override;
    const SLight& getLight(int index) const { return m_aLights[unsigned(index) < unsigned(kScriptLights) ? index : 0]; }
    // ---- end of messages, fonts, fade and lights ----

    // Set by the save flow's idle states once the menu tutorial is done; the
    // main menu waits for it before its welcome line.
    bool m_bMainMenuWelcomeReady = false;

private:
    // Entity classes and script globals: the one list, registerGameClasses;
    // unregisterClasses empties the class registries again (the script
    // exports go with the script machine).
    void registerClasses();
    void unregisterClasses();
    // Runs the automation file's commands, playing each queued level; true
    // when one ends the program.
    bool runAutorunCommands();

    int mFrameLimit;
    std::atomic<int> mFramesRun{0};
    // Developer cheat flags: cleared by init, set only by a cheat mode this
    // program does not have.
    bool mDevCheat[2] = {false, false};
    // The developer frame limiter ("Limit FPS"), off by default.
    bool m_bLimitFps = false;
    float m_fLimitFpsRate = 60.0f;
    bool m_bQuitLevel = false;
    bool m_bRestartLevel = false;
    unsigned m_nLegalScreenTime = 0;
    // The engine time the last loadStateAndRun began.
    unsigned m_nLevelPassStartTime = 0;
    // Frames still shown blank after the loop started.
    int mBlankFrames = 0;
    bool mDisplayListInUse = false;
    EGameLoopResult mLastLoopResult = eGameLoopContinue;
    // The automation result of the last frame that ran a command.
    int mAutorunFrameResult = 0;

    // Controls (game_controls.cpp).
    int mappingOfType(const char* tag, int player, int sourceType);
    SLogicalControl m_aLogicalControls[kGameControlCount] = {};
    SControlInstance m_aControls[kGamePlayers];
    int m_nControllerType = 1;
    bool m_bKeysEnabled = true;
    bool m_bHomeMenuHeldOff = false;
    float m_fAllowedToSkipCinematTimer = 0.0f;

    // Messages and script lights.
    SMessageSlot m_aMessages[kMessageSlots] = {};
    SMessageSlot m_subtitle = {};
    SLight m_aLights[kScriptLights] = {};
};

// The loading picture a song's brand chose ("ui\\splash_001.tga" at
// start); the demo network state machine draws it.
extern const char* loadScreenFilename;
// The logo videos for a screen shape and TV format (three names).
const char* const* logoVideoNames(bool wide, bool pal);
// True while the front end's idle rule holds all audio paused.
bool isAudioPausedFromTimeOut();

// The HOME menu closed: the front end switches the controller speakers back
// on once gfSpeakerTimer has run.
extern bool gbNeedToEnableControlSpeaker;
extern float gfSpeakerTimer;

class CBitFont;

extern CGame gGame;

// The game's loading-screen thread while it runs (null otherwise); its entry
// functions set and clear it (atomic: the main thread reads it). While it
// is set, only that thread handles disc errors.
extern std::atomic<OSThread*> gWiiLoadingThread;
// Every seam of the program, filled by the libraries that implement them:
// the first step of init; uninstallProgramSeams, the last step of kill,
// empties them again in mirror order.
void installProgramSeams();
void uninstallProgramSeams();
// Fills the console screens' and the reset poll's seams for the game,
// the loading thread's included; done at the start of init. Each install
// below has its uninstall, which kill runs at its end in mirror order.
void installGameConsoleHooks();
void uninstallGameConsoleHooks();
// Fills the game base's and the game loop's physics entries.
void installGamePhysicsServices();
void uninstallGamePhysicsServices();
// Fills the physics library's file, model and property seams, the actors'
// physics services and the physics debug drawing (physics_hooks.cpp).
void installGamePhysicsHooks();
void uninstallGamePhysicsHooks();
// Fills the sound seams: the sound layer's, the voices' and the music's.
void installGameSoundServices();
void uninstallGameSoundServices();
// The title font, set when the game loads its fonts; the renderer reaches it
// through the hook installGameFontHooks fills (game_fonts.cpp).
extern CBitFont* gTitleFont;
void installGameFontHooks();
void uninstallGameFontHooks();
// The game's fonts (game_fonts.cpp): vaground 16, which is also the title,
// HUD and medium font; small; debug; dot-matrix. gFontScale is the scale
// they are drawn at, 1.0 on a 640 x 360 screen.
extern CBitFont* gVagRound_16;
extern CBitFont* gHudFont;
extern CBitFont* gMediumFont;
extern CBitFont* gSmallFont;
extern CBitFont* gDebugFont;
extern CBitFont* gMatrixFont;
extern float gFontScale;
// The developer performance meters are drawn while this is on (off).
extern bool renderPerformanceMeterFlag;
constexpr const char* kFontVagRound = "ui\\font_vaground_16";
constexpr const char* kFontSmall = "ui\\font_small";
constexpr const char* kFontDebug = "ui\\font_debug";
constexpr const char* kFontDotMatrix = "ui\\font_dotmatrix";

// Where the strap reminder's pictures live.
extern const char* const szStrapReminderDirectory;
// The legal screen's picture for a console language.
const char* legalScreenPicture(ELanguage language);
// Tweakables of the game: the AI's obstacle-avoidance path display and
// rendering as a job beside simulation (the job queue runs nothing in
// this program, so frames render on the main thread either way).
extern bool gShowOAPath;
extern bool renderAndSimulateInParallel;


// Level names compared as loadStateAndRun does: without the extension of
// their last path element, ignoring case.
void levelNameWithoutExtension(const char* name, char* out, int size);
bool sameLevelName(const char* a, const char* b);

// The game: gGameBase's init, then run and kill when init succeeded.
// Returns 1 when the game ran, 0 when init failed.
int mainProgram(int argc, char** argv);
