// CGameBase: the engine's game object. One instance per program, reached
// through gGameBase; the dance game derives its own game object from it and
// calls the base versions from its overrides.
//
// It owns the order in which the engine's systems start and stop, registers
// the package chunk handlers and selects where files are looked up (the
// disc archives or the staging area, local files last). The game shell
// calls, in this order: initLowLevelSystems, its graphics set-up,
// initFileSystem, the message file, init, initLowLevelControls; at the end
// kill, its own shut-down steps, then killLowLevelSystems. kill removes
// every handler and hook init added, so the pair may run again (a second
// start-up in one process finds the registries as the first did). The systems above the framework are reached through
// gGameBaseSystems (gamebase_systems.h).
//
// The constructor does no failing work: it only sets the members to their
// start values and makes the object gGameBase. Main thread only.
#pragma once

#include "engine/core/newmsg.h"
#include "engine/core/qmstring.h"
#include "engine/game/level.h"
#include "engine/core/qmarray.h"
#include "engine/game/actorgroup.h"
#include "engine/game/actorlist.h"
#include "engine/game/processlist.h"  // game loop lists
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

#include <cstdint>

class CDialogDatabaseEntry;
class CActor;
class CActorBase;
class CDevMenuNode;
class CDisplayList;
struct SDisplayListCallbackInfo;
class CCinemat;
class CInStream;
class COutStream;
class CStrList;
class VeskoProgram;
struct SControlInstance;
struct SCollisionNotify;

// Sizes of the game base's fixed tables.
constexpr int kLevelNameLength = 64;          // level and set file names
constexpr int kLevelDescriptionLength = 256;
constexpr int kMaxLevelSections = 4;
constexpr int kLevelToLoadLength = 256;
constexpr int kMaxQueuedVideos = 8;
constexpr int kQueuedVideoPathLength = 64;
constexpr int kVideoSoundTrackCount = 16;
// The controller buttons whose pending press ends a video, in the order
// they are looked at: Plus, A, B, Minus, 1, 2 and three positions a Wii
// Remote never sets.
constexpr int kVideoExitButtons[] = {4, 28, 31, 5, 29, 30, 22, 23, 32};
constexpr int kGameBaseCheatCount = 23;       // developer switch words

// Controller types; also a script enumeration.
enum EGameControl {
    eMouseAndKeyboard = 0,
    eGamepad = 1,
};

class CGameBase {
public:
    CGameBase();
    virtual ~CGameBase();

    // Starts the engine systems in order; always true (a failing system
    // reports fatally on its own).
    virtual bool init();
    // Stops them, after unloading everything.
    virtual void kill();
    virtual void run() {}
    virtual bool bGamePaused() { return paused; }

    // Level unloading: unloadEverything and the caches are declared with
    // level preparation below; the base releases no assets of its own.
    virtual void releaseAssets() {}
    virtual bool setWantsOutdoorShadowMaps() { return wantsOutdoorShadowMaps; }
    virtual void createSpecialTextures();
    virtual void unloadAllMissions() {}

    virtual void loadLevelBegin(const char* name) {}
    virtual void loadLevelEnd() {}
    virtual void presetupLevel() {}

    virtual void updateLevelIndicator() {}
    virtual void readIni() {}
    virtual void writeIni() {}
    virtual void getStoredMainWindowPosSizeSettings() {}
    virtual void saveUserProfile() {}
    virtual void loadUserProfile() {}
    virtual const CDialogDatabaseEntry* poFindFlashDialogDatabaseEntry(const char* tag) { return nullptr; }
    virtual const CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag)
    {
        return poFindFlashDialogDatabaseEntry(tag);
    }

    virtual void simBeginFrame() {}
    virtual void simStepPrePhysics() {}
    virtual void simEndFrame() {}
    virtual void gameLoopPause() {}
    virtual void gameLoopBegin() {}
    virtual void gameLoopEnd() {}

    virtual void processProfiling() {}
    virtual void processRequestProfile() {}
    virtual void profilerMenu() {}
    // The AI hooks (the least: this program has no AI subsystem yet).
    virtual void resetAI() {}
    virtual void debugAI() {}
    virtual void buildDefaultMenuPage() {}
    virtual void addDebugVars(CDevMenuNode* node) {}
    // Clears the developer switches.
    virtual void resetCheats();

    // Controls: the base has no logical controls.
    virtual void installController(int port) {}
    virtual void defaultControls() {}
    virtual void debounceControls() {}
    virtual void resetControls() {}
    virtual int getPlayerPhysicalControllerPort(int player) { return 0; }
    virtual void setPlayerPhysicalControllerPort(int player, int port) {}
    virtual EGameControl getPlayerControllerType(int player) { return eGamepad; }
    virtual void setPlayerControllerType(int player, EGameControl type) {}
    virtual int getLogicalControlCount() { return 0; }
    virtual const char* getLogicalControlDisplayName(int index) { return "Unknown"; }
    virtual const char* getLogicalControlParserTag(int index) { return "Unknown"; }
    virtual int getAxisMappingForLogicalControl(const char* name, int player) { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* name, int player) { return -1; }
    virtual int getKeyMappingForLogicalControl(const char* name, int player) { return -1; }
    virtual SControlInstance* getControlInstance(int player) { return nullptr; }
    virtual bool translateNatalIntoControllerInput() { return false; }
    virtual bool canReset() { return true; }

    virtual bool copyVideoCheck(const char* name, EPlatform platform) { return true; }

    virtual void createMemoryUsageHeader() {}

    virtual void setTrashEnable(bool enable) {}
    virtual void setOverlayEnable(bool enable) {}
    virtual void setSubtitle(const char* text, float duration) {}
    virtual void renderPerformanceMeters() {}
    virtual void renderMessages() {}
    virtual void renderScreenFade() {}

    virtual bool supportsLanguage(ELanguage language) { return true; }
    virtual void postHBMFunction() {}
    virtual void postDiskErrorFunction() {}
    virtual void setAllowHeroDamageEnable(bool enable) { allowHeroDamage = enable; }
    virtual void setAllowEnemyAttackEnable(bool enable) { allowEnemyAttack = enable; }
    virtual void setAllowHeroControlsEnable(bool enable) { allowHeroControls = enable; }
    virtual bool consoleHasInputFocus() { return false; }
    virtual void notifySetGeometryPartStatusChanged() {}

    // ---- Actor list, actor names, heroes and actor groups ----
    // (actorlist.cpp, actornames.cpp, heroes.cpp, gamebase_services.cpp)
    // The level's actors form one chain in list order; actors created at run
    // time wait in the transient recycler to be reused. Names are unique
    // (class name without its leading "C" and a number) and found through a
    // sorted name index of at most kMaxNameIndexActors entries.
    static constexpr int kMaxNameIndexActors = 7000;
    // A null actor does nothing; an unnamed actor is named first.
    void addActorToList(CActor* actor);
    void removeActorFromList(CActor* actor);
    // Takes the actor out of every actor group.
    virtual void aboutToRemoveActor(CActor* actor);
    // The actor, the last of its chain, is leaving: the tail moves back.
    void updatePointerToLastActorInList(const CActorBase* actor);
    // `out` receives at most CActorBase::kNameSize bytes.
    void makeUniqueActorName(char* out, const char* base);
    void giveActorUniqueName(CActor* actor);
    CActor* findActorByName(const char* name);
    // Adds the actors whose names match the pattern to the group; returns
    // how many matched.
    int findActorsByWildcard(CActorGroup* group, const char* pattern);
    void addActorToTransientRecycler(CActor* actor);
    CActor* getActorFromTransientRecycler(const char* className);
    CActor* spawnDynamicActor(CActor* templateActor, CVector position, CEulerAngles angles);
    bool despawnDynamicActor(CActor* actor);
    // False when two other heroes are set already.
    virtual bool setHero(CActor* actor, int index);
    static int actorNameListCmpFunc(const void* a, const void* b);
    // Enables or disables an actor, telling it only on a real change.
    void enableActor(CActor* actor, bool enable);
    // Every listed actor of the named level section.
    void enableActorsInLevelSection(const char* sectionName, bool enable);
    // The first level group of that name (case-blind), or null.
    CActorGroup* findActorGroupByName(const char* groupName);
    Array<CActorGroup>& getActorGroups() { return actorGroups; }
    CActor* getFirstActor() const { return actorList.head; }
    CActor* getLastActor() const { return actorList.tail; }
    CActor* getFirstRecycledActor() const { return transientRecycler.head; }
    bool isActorListChanged() const { return actorListChanged != 0; }
    void clearActorListChanged() { actorListChanged = 0; }
    void markActorListChanged() { actorListChanged = 1; }
    // Services the script exports call (gamebase_services.cpp).
    virtual void setLetterboxMode(int mode);
    virtual void queueVideo(const char* name, unsigned int flags);
    virtual void queueCredits();
    virtual void setMovieCaptureEnable(bool enable) { movieCapture = enable; }
    bool playCinemat(const char* name, String& error);
    bool stopCinemat(const char* name, String& error);
    const char* getLevelDescription() const { return levelDescription; }
    void setLevelDescription(const char* text);
    int getLetterboxMode() const { return letterboxMode; }
    bool getMovieCapture() const { return movieCapture != 0; }
    int getQueuedVideoCount() const { return videoQueueCount; }
    const char* getQueuedVideoPath(int i) const { return videoQueue[i].path; }
    uint32_t getQueuedVideoFlags(int i) const { return videoQueue[i].flags; }
    // ---- end of actor list, actor names, heroes and actor groups ----

    // ---- Game loop, frame timing and actor processing ----
    // (gameloop.cpp, frametiming.cpp, processlist.cpp, collisionnotify.cpp)
    // What a frame of the derived game's gameLoopProcess asks for.
    enum EGameLoopResult {
        eGameLoopContinue = 0,
        eGameLoopRestart = 1,
        eGameLoopInGameMenu = 2,
        eGameLoopQuitLevel = 3,
    };
    // scriptInitializeLevel is declared with level preparation below.
    // Starts the level's script and the lists; false with the message when
    // the level script cannot be set up.
    virtual bool gameLoopStart(bool restart, String& error);
    virtual void gameLoopGo(bool unused1, bool unused2);
    virtual void gameLoopStop(bool unused);
    // One frame; false ends the loop with *result set. The base has no frame.
    virtual bool gameLoopProcess(EGameLoopResult* result) { return false; }
    // Ticks the script machine; a failing thread is killed.
    void processScript();
    virtual void simStepPostPhysics();
    virtual void simStuffThatCannotRunParallelWithRendering();
    // Frame clock: 1/30 s to start; then each frame the engine clock since
    // the last frame, waiting until 1/framesPerSecond has passed.
    void initFrameTime();
    virtual void computeFrameTime(float framesPerSecond);
    // The derived game's step after computeFrameTime: advances the time
    // factor by the real frame time and scales deltaT (truncated) and the
    // frame time by the factor of object type 5; the material clock
    // advances by the scaled frame time. The real frame time is unchanged.
    void applyTimeFactor();
    float getUnscaledFrameTime() const { return unscaledFrameTime; }
    float getRawFrameTime() const { return rawFrameTime; }
    // Lists (processlist.cpp).
    virtual void buildSetActorList();
    void buildActiveSetActorList();
    void buildCharacterList();
    virtual void buildActorProcessList();
    virtual void processActorProcessList();
    const SGameBaseActorLists& getActorLists() const { return actorLists; }
    // Takes a leaving actor out of every frame list and the collision queue;
    // the name index and the lists are rebuilt without it.
    void forgetActorInFrameLists(const CActor* actor);
    // Collision notifications (collisionnotify.cpp).
    virtual void queueCollisionNotify(const SCollisionNotify& notify);
    virtual void processCollisionNotify();
    virtual void resetCollisionNotifyQueue();
    virtual bool removeActorFromCollisionNotifyQueue(CActor* actor);
    // Attack history: true the first time the pair is seen.
    virtual bool actorDamagedByAttack(CActor* actor, int attackId);
    void resetActorAttackHistory();
    // The first wind actor's wind (else the global wind actor's); false
    // without either.
    bool getWindVel(const CVector& point, CVector* velocity);
    virtual void setupAI();
    virtual void processAI();
    // ---- end of game loop, frame timing and actor processing ----

    // Registers the package chunk handlers, 18 in all; kill removes them
    // again.
    virtual void registerPackageLoadHandlers();
    void unregisterPackageLoadHandlers();
    // The lowest layer, before init and after kill.
    virtual void initLowLevelSystems();
    virtual void initLowLevelControls();
    virtual void killLowLevelSystems();

    virtual void populateLocalAchievement() {}
    // True when the local file "staging.yes" exists.
    virtual bool checkUseStagingArea();
    // gDebugPrintPerformanceStatistics true unless "hidestats.yes" exists.
    virtual void checkDebugPrintPerformanceStatistics();

    // Installs the file lookup hooks: the archives (mounted here) or the
    // staging area, then local files; killFileSystem unmounts the archives
    // and removes the hooks again.
    void initFileSystem();
    void killFileSystem();

    // ---- Level files and level loading (level.cpp, level_reader.cpp) ----
    // Unloads the current level, then reads the level file `name`
    // (extension included) from "world"; false with the message in error,
    // the level then absent.
    virtual bool loadLevel(const char* name, String& error);
    // Reads level text from an open stream (the level file, and nested,
    // each section file); false after unloadLevel with the message.
    virtual bool loadLevelFromStream(CInStream& stream, String& error);
    // The common and the level's packages, plain and localised; nothing
    // while the staging area is in use.
    virtual void loadLevelPackages();
    // Loads the level's set, or only resets it when it is loaded already.
    virtual bool loadSet(String& error, CStrList& warnings);
    // Takes the level down: groups, actors of the list and the recycler,
    // cinematics, heroes, names and sections.
    virtual void unloadLevel();
    const char* getSetFileName() const { return setFileName; }
    int getLevelSectionCount() const { return levelSectionCount; }
    int getCinematCount() const { return cinematCount; }
    CCinemat* getCinemat(int index) const
    {
        return (index >= 0 && index < cinematCount) ? cinemats[index] : nullptr;
    }
    // The level cinematic of that name (case-blind), or null.
    CCinemat* findCinematByName(const char* name) const;
    // ---- end of level files and level loading ----

    // ---- Level preparation, level scripts and unloading ----
    // (levelprep.cpp, levelscript.cpp; unloadLevel in level.cpp)
    // A loaded level becomes ready: set, packages, scene, the "global" and
    // the level's script programs, actors, cinematics and caches (a restart
    // skips the set, packages, scene and caches). Errors are appended to
    // `errors`; false when the level cannot run as it is.
    virtual bool getReady(CStrList& errors, CStrList& warnings, bool restart);
    // Sets every listed actor up; a failing actor is reported as
    // "Actor '<name>': <error>", taken out of the BSP and the rest go on.
    virtual bool setupActors(CStrList& errors, CStrList& warnings);
    virtual bool setupCinemats(CStrList& errors, CStrList& warnings);
    // "global", then the level's program, then presetupLevel.
    virtual bool loadLevelScript(String& error);
    // Loads "world\<name>.vesko" unless a program of that name is loaded.
    // The name may hold folders ("songs\stage"); the program is known by
    // the machine's rule for program names (its base name).
    virtual bool loadScript(const char* name, String& error);
    virtual void unloadLevelScript();
    // True when the name (a path or a program name) names the level's program.
    bool isLevelProgram(const char* name) const;
    // A fresh program of that name; the level's program has "global" as parent.
    virtual VeskoProgram* createProgram(const char* name, String& error);
    // The dialog database, and for the level's program the level's actors,
    // set objects and actor groups as script globals.
    virtual bool exportGlobalsForScript(VeskoProgram* program, String& error, bool unused);
    // Runs "void setupLevel()" (on a restart "void reSetupLevel()") to
    // completion, then (not on a restart) starts "void main()"; false with
    // the machine's message when the set-up entry point fails.
    virtual bool scriptInitializeLevel(String& error);
    // Keeps the first script exception until the pending flag is cleared.
    void reportScriptException(String& message);
    virtual void activateWarpRoom();
    // Missions are not supported: fatal.
    virtual bool loadMission(const char* name, String& error);
    virtual void unloadEverything();
    virtual void resetCaches();
    virtual bool cache(CStrList& errors, CStrList& warnings);
    void clearScriptException() { scriptException = false; }
    int getStreamingHeapSizeChoice() const { return streamingHeapSizeChoice; }
    void setStreamingHeapSizeChoice(int choice) { streamingHeapSizeChoice = choice; }
    float getLetterboxAmount() const { return letterboxAmount; }
    // ---- end of level preparation, level scripts and unloading ----

    // ---- Memory reports and automation mode (memreport.cpp, autorun.cpp) ----
    // The memory report: free memory of both heaps and what each kind of
    // level resource uses; detailed adds the heap listing and per-class
    // lines. The actor and cinematic parts return nothing.
    virtual void getMemoryUsageReport(COutStream& stream, bool detailed);
    virtual void getActorMemoryUsageReport(COutStream& stream, bool detailed);
    virtual void getCinematMemoryUsageReport(COutStream& stream, bool detailed);
    // MEM1 overhead: fixed (24 MB less the largest block at start) and used
    // (24 MB less the largest block now); either pointer may be null.
    virtual void getFixedMemoryOverhead(int unused, int* used, int* fixed) const;
    // Writes the detailed report to "level_mem_<platform>_<level>[_suffix].txt";
    // false when the file cannot be created.
    virtual bool dumpMemoryReports(const char* suffix);
    // Automation: runs "autorun.txt" a command at a time (EAutorunResult).
    bool enterAutorunMode();
    void exitAutorunMode();
    bool isInAutorunMode() const { return autorunIndex >= 0; }
    void updateAutorunLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int processAutorunFile();
    int executeAutorunCommand(const char* command, CStrList& tags, CStrList& values);
    // ---- end of memory reports and automation mode ----

    // ---- Videos, cinematics and screen overlays ----
    // (gamebase_services.cpp, gamebase_video.cpp, gamebase_overlay.cpp;
    // services above the framework through gGameVideoSystems and
    // gGameOverlaySystems)
    static constexpr int kMaxActiveCinemats = 5;
    // The developer switch word that shows the safe-area frame.
    static constexpr int kCheatShowSafeArea = 0;
    // The developer switch word that hides the HUD overlay (the script
    // function enableHUD sets it).
    static constexpr int kCheatHudDisable = 1;
    // Plays the queue in order, then empties it. keepMusicStopped: the music
    // stays off afterwards; controlSound: stop and pause the sound around
    // the videos.
    virtual void playQueuedVideos(bool keepMusicStopped, bool controlSound);
    // One full-screen video; false when it cannot be opened.
    virtual bool playVideo(const char* path);
    // Tests and clears the exit buttons' press edges of every controller.
    virtual bool checkForExitVideo();
    virtual bool canSkipCinematic();
    virtual bool skipCinematic();
    // Ends every active cinematic, newest first (the loop's stop).
    void endActiveCinemats();
    int getActiveCinematCount() const { return activeCinematCount; }
    CCinemat* getActiveCinemat(int i) const { return (i >= 0 && i < activeCinematCount) ? activeCinemats[i] : nullptr; }
    virtual void renderLetterbox();
    int getSafeAreaSizeX();
    int getSafeAreaSizeY();
    int getSafeAreaBorderX();
    int getSafeAreaBorderY();
    virtual void renderSafeArea();
    void renderBrightness();
    void renderScreenSaver();
    void renderLoadScreen(struct textureStruct* texture);
    // Developer aid: name labels over the visible actors
    // (gamebase_overlay_names.cpp), kept in the display list's user data.
    static constexpr int kActorNameLength = 32;
    static constexpr int kMaxActorNameLabels = 256;
    struct SActorNameLabel {
        char name[kActorNameLength];
        float point[3];
        uint32_t color;  // ARGB
    };
    struct SActorNameDisplayListData {
        int count;
        SActorNameLabel* labels;
    };
    // Labels of the visible actors, or null when none is visible.
    SActorNameDisplayListData* setupActorNameDisplayListData(CDisplayList& displayList);
    void addDebugActorName3DToDisplayList(CDisplayList& displayList);
    static void actorNameDisplayListCallback(SDisplayListCallbackInfo* info);
    void renderActorNameDebug3d(SActorNameDisplayListData* labels);
protected:
    CCinemat* activeCinemats[kMaxActiveCinemats] = {};
public:
    // ---- end of videos, cinematics and screen overlays ----

    // ---- Console screens and reset (gamebase_console.cpp) ----
    // Video input is ignored this long once the next video plays.
    virtual void setVideoExitInputDelay(float seconds);
    float getVideoExitInputDelay() const { return videoExitInputDelay; }
    // ---- end of console screens and reset ----

    // State read by the game shell and tests.
    const char* getLevelName() const { return levelName; }
    int getSubtitleMode() const { return subtitleMode; }
    float getFrameTime() const { return frameTime; }
    bool isLoopRunning() const { return loopRunning; }
    bool hasScriptException() const { return scriptException; }
    const FastString& getScriptExceptionText() const { return scriptExceptionText; }
    bool getAllowHeroDamage() const { return allowHeroDamage; }
    bool getAllowEnemyAttack() const { return allowEnemyAttack; }
    bool getAllowHeroControls() const { return allowHeroControls; }
    int getCheat(int index) const { return cheats[index]; }
    // Height below which characters die (and 200 feet further down are
    // disabled); kDefaultFallLimitHeight until a level sets its own and
    // again after a level unloads.
    static constexpr float kDefaultFallLimitHeight = -999.9f;
    float fallLimitHeight = kDefaultFallLimitHeight;
    // Debug drawing of the views: the physics shapes and the actor names.
    bool debugPhysicsShapes = false;
    bool debugActorNames = false;
    // Special render textures of the views' depth-based passes, -1 when
    // the game made none.
    int normalDepthTexture = -1;
    int ssaoTexture = -1;
    int normalDepthCopyTexture = -1;
    int shadowMaskTexture = -1;
    int shadowMaskBlurTexture = -1;
    int motionBlurTexture = -1;
    void setCheat(int index, int value) { cheats[index] = value; }
    int getAutorunIndex() const { return autorunIndex; }

    // Sections of the loaded level (names only; count in levelSectionCount).
    static char levelSections[kMaxLevelSections][kLevelNameLength];

protected:
    // Level identity.
    char levelName[kLevelNameLength];
    char levelDescription[kLevelDescriptionLength];
    char setFileName[kLevelNameLength];
    bool wantsOutdoorShadowMaps;
    int levelSectionCount;
    uint8_t restarting;
    bool paused;

    // Frame clock, in seconds unless noted.
    uint32_t lastFrameTime;  // engine clock at the last frame
    float frameTime;
    float rawFrameTime;      // before limiting
    float unscaledFrameTime;
    float maxFrameTime;

    // Cinematics of the level and the active ones.
    int cinematCount;
    int activeCinematCount;
    // ---- Level files and level loading ----
    friend class CLevelTextReader;
    CCinemat* cinemats[kMaxLevelCinemats] = {};  // the first cinematCount are the level's
    // Destroys the level's cinematics, the last first.
    void deleteLevelCinemats();
    // ---- end of level files and level loading ----

    // Videos.
    struct SQueuedVideo {
        char path[kQueuedVideoPathLength];
        uint32_t flags;
    };
    int videoQueueCount;
    SQueuedVideo videoQueue[kMaxQueuedVideos];
    float videoExitInputDelay;
    int videoSoundTrackCount;
    int videoSoundTracks[kVideoSoundTrackCount];

    // Screen.
    int letterboxMode;
    float letterboxAmount;
    int subtitleMode;  // exported to scripts as "int subtitleMode"
    uint8_t allowHeroDamage;
    uint8_t allowEnemyAttack;
    uint8_t allowHeroControls;
    uint8_t movieCapture;

    // Loop.
    uint8_t loopRunning;
    bool scriptException;
    FastString scriptExceptionText;  // the first exception only

    // Automation.
    int autorunIndex;  // -1 when not in automation mode
    int autorunLastResult;
    float autorunParameter;
    int autorunRecovering;
    // Memory reports and automation mode: the handle of the script thread a
    // "call" command started (0 when none), and the stopping steps.
    int autorunThreadHandle = 0;
    void stopAutorunMode();

    int cheats[kGameBaseCheatCount];

    // ---- Actor list, actor names, heroes and actor groups ----
    CActorGameHookOwner actorHookOwner;
    CActorChain actorList;
    CActorChain transientRecycler;
    uint8_t actorListChanged = 1;
    int nameIndexCount = -1;  // -1: stale, rebuilt by the next lookup
    CActor* nameIndex[kMaxNameIndexActors];
    Array<CActorGroup> actorGroups;
    // ---- end of actor list, actor names, heroes and actor groups ----

    // ---- Level preparation, level scripts and unloading ----
    // 2 selects the set's second streaming-heap size, anything else the first.
    int streamingHeapSizeChoice = 1;
    // ---- end of level preparation, level scripts and unloading ----

    // ---- Game loop, frame timing and actor processing ----
    SGameBaseActorLists actorLists;
    // Fills the actor base's set-list removal seam while the game base lives.
    CGameLoopHookOwner gameLoopHookOwner;
    // ---- end of game loop, frame timing and actor processing ----

private:
    CGameBase(const CGameBase&) = delete;
    CGameBase& operator=(const CGameBase&) = delete;
};

extern CGameBase* gGameBase;
// Name of the next level to load; empty when none waits.
extern char gLevelToLoad[kLevelToLoadLength];
extern bool gForceSkipFirstMIP;  // the renderer skips textures' first mip level
extern bool gDebugPrintPerformanceStatistics;
extern float gameBrightness;     // 0.5 is neutral
