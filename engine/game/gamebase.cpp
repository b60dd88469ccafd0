/*
 * Puts a new game object into its idle state, with no level, queued videos or cinematics, and
 * automation off. The constructor also clears storage shared between instances, the section names
 * and gLevelToLoad, so building a second object wipes what the first recorded there. The small
 * virtual methods are defaults that a derived game may override.
 */
#include "engine/game/gamebase.h"

#include "engine/game/gamebase_systems.h"
#include "engine/file/dosio.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/frametime.h"

#include <cstring>

CGameBase* gGameBase = nullptr;
char gLevelToLoad[kLevelToLoadLength];
bool gForceSkipFirstMIP = false;
bool gDebugPrintPerformanceStatistics = false;
float gameBrightness = 0.8f;

char CGameBase::levelSections[kMaxLevelSections][kLevelNameLength];

namespace {

const float kInitialFrameTime = 1.0f / 30.0f;
const float kInitialMaxFrameTime = 1.0f / 15.0f;
// The automation parameter while no command has set it.
const float kNoAutorunParameter = -2147483648.0f;

}  // namespace

CGameBase::CGameBase()
{
    gGameBase = this;

    levelName[0] = 0;
    levelDescription[0] = 0;
    setFileName[0] = 0;
    wantsOutdoorShadowMaps = false;
    levelSectionCount = 0;
    for (char* section : levelSections)
        section[0] = 0;
    gLevelToLoad[0] = 0;
    restarting = 0;
    paused = false;

    deltaT = kInitialDeltaT;
    prevDeltaT = clipDeltaT;
    videoDeltaT = kInitialFrameTime;
    // Zero is only a placeholder; initFrameTime must store the current clock before
    // computeFrameTime measures from it.
    lastFrameTime = 0;
    frameTime = kInitialFrameTime;
    rawFrameTime = kInitialFrameTime;
    unscaledFrameTime = kInitialFrameTime;
    maxFrameTime = kInitialMaxFrameTime;

    autorunIndex = -1;
    autorunLastResult = 0;
    autorunParameter = kNoAutorunParameter;
    autorunRecovering = 0;

    videoQueueCount = 0;
    std::memset(videoQueue, 0, sizeof videoQueue);
    videoExitInputDelay = 0.0f;
    videoSoundTrackCount = 1;
    for (int& track : videoSoundTracks)
        track = 0;

    cinematCount = 0;
    activeCinematCount = 0;

    letterboxMode = 0;
    letterboxAmount = 0.0f;
    subtitleMode = 0;
    allowHeroDamage = 1;
    allowEnemyAttack = 1;
    allowHeroControls = 1;
    movieCapture = 0;
    loopRunning = 0;
    scriptException = false;

    // Virtual dispatch inside a constructor stops at this class, so a derived override does not
    // run here.
    resetCheats();
}

CGameBase::~CGameBase()
{
    // If a newer object has taken over gGameBase, destroying this one must leave that pointer
    // alone.
    if (gGameBase == this)
        gGameBase = nullptr;
    scriptExceptionText = "";
}

void CGameBase::resetCheats()
{
    for (int& word : cheats)
        word = 0;
}

void CGameBase::createSpecialTextures()
{
    callGameBaseSystem(gGameBaseSystems.createSpecialTextures);
}

bool CGameBase::checkUseStagingArea()
{
    // The leading :: selects the free function; without it this method would call itself
    // endlessly.
    return ::checkUseStagingArea();
}

void CGameBase::checkDebugPrintPerformanceStatistics()
{
    SFileInfo info;
    info.setName(nullptr, "hidestats.yes");
    // Inverted: a successful lookup turns the statistics off.
    gDebugPrintPerformanceStatistics = !getLocalFileInfo(&info);
}
