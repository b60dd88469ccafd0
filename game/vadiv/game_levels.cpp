// The game's level passes: the automation file's commands at the start of
// run, the loop that loads, prepares and plays each level queued in
// gLevelToLoad, and the level hooks of the game base (cache, release,
// unload, the level script's presetup).
#include "engine/core/strlist.h"
#include "engine/core/qmstring.h"
#include "engine/game/editortools.h"
#include "engine/game/autorun.h"
#include "engine/platform/homebutton.h"
#include "engine/render/post_process.h"
#include "game/ui/run_progress.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/song_move_block.h"
#include "engine/actors/physics_object.h"
#include "engine/core/strutil.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/levelscript.h"
#include "engine/platform/rezuv.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_set.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/overlay.h"
#include "game/ui/tarn_screen_container.h"
#include "sound/sound_engine.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/startup_thread.h"

#include <cstdio>
#include <cstring>

namespace {

// Unloads the level set through the world's service, which also forgets the
// name it was loaded by, so that the next level loads its set again.
void unloadLevelSet()
{
    if (gLevelPrepSystems.unloadSet)
        gLevelPrepSystems.unloadSet();
    else
        gPortalSet->unload();
}

const char* const kTutorialVideoWide = "video\\Gameplay_Tutorial_wii_wide";
const char* const kTutorialVideoFull = "video\\Gameplay_Tutorial_wii_full";
const char* const kPresetupLevelKey = "void presetupLevel()";

// The first three lines of a list, each followed by a line feed.
void firstLines(const CStrList& lines, String& out)
{
    for (int i = 0; i < lines.count && i < 3; ++i) {
        out += lines[i];
        out += "\n";
    }
}

}  // namespace

bool CGame::runAutorunCommands()
{
    for (;;) {
        switch (processAutorunFile()) {
        case eAutorun_Wait:
        case eAutorun_UnloadLevel:
            continue;
        case eAutorun_LoadLevel:
            loadStateAndRun();
            unloadLevelSet();
            resetCaches();
            // A level's frame may have run the exit command.
            if (mAutorunFrameResult == eAutorun_ExitGame) {
                exitAutorunMode();
                return true;
            }
            continue;
        case eAutorun_ExitGame:
            exitAutorunMode();
            return true;
        default:
            exitAutorunMode();
            return false;
        }
    }
}

bool CGame::getReady(CStrList& errors, CStrList& warnings, bool)
{
    cacheFonts();
    // A song level's chart (and its marker file) is read before its actors
    // are set up: the video gizmo takes its video name from it.
    if (wg_poSongMoveBlock)
        wg_poSongMoveBlock->vLoad();
    // The game always prepares as a first load.
    if (!CGameBase::getReady(errors, warnings, false))
        return false;
    if (wg_poSongMoveBlock)
        wg_poSongMoveBlock->vSetupAnims();
    if (gEd)
        gEd->clearQueuedRenderCalls();
    gPostProcessFx->reset();
    debugAI();
    resetActorAttackHistory();
    return true;
}

bool sameLevelName(const char* a, const char* b)
{
    char left[kLevelToLoadLength], right[kLevelToLoadLength];
    levelNameWithoutExtension(a, left, sizeof left);
    levelNameWithoutExtension(b, right, sizeof right);
    return __zel_stricmp(left, right) == 0;
}

void levelNameWithoutExtension(const char* name, char* out, int size)
{
    std::snprintf(out, size_t(size), "%s", name ? name : "");
    char* dot = std::strrchr(out, '.');
    // Only a dot in the last path element starts an extension.
    if (dot && !std::strchr(dot, '\\') && !std::strchr(dot, '/'))
        *dot = 0;
}

void CGame::loadStateAndRun()
{
    wiiProhibitHomeMenu();
    m_nLevelPassStartTime = getTime();
    for (;;) {
        // Every level load takes the keys away, a level chained from the
        // last one's script as well: until the song has run 2 s nothing
        // pauses and the HOME menu waits.
        m_bKeysEnabled = false;
        char previous[kLevelToLoadLength];
        std::snprintf(previous, sizeof previous, "%s", getLevelName());
        unloadLevel();
        // The dance tutorial plays before the first song level only.
        if (gSessionData && !gSessionData->bVadivTutorialCompleted()) {
            setVideoExitInputDelay(0.0f);
            queueVideo(CMini3D::wideScreenFlag ? kTutorialVideoWide : kTutorialVideoFull, 1);
            gSessionData->setVadivTutorial(true);
        }
        setVideoLanguage(true);
        playQueuedVideos(false, true);
        if (!gLevelToLoad[0] || frameLimitReached())
            return;
        char name[kLevelToLoadLength];
        std::snprintf(name, sizeof name, "%s", gLevelToLoad);
        gLevelToLoad[0] = 0;
        // The same level again (ignoring case and extension) keeps its
        // level set and the caches.
        if (!sameLevelName(previous, name)) {
            unloadLevel();
            unloadLevelSet();
            resetCaches();
        }
        gpDialogSystem->cacheDialogSystem();

        FastString error;
        if (!loadLevel(name, error)) {
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to load level %s\n", name);
                updateAutorunLog("\t%s\n", static_cast<const char*>(error));
            } else if (gEd) {
                gEd->error("Can't load level %s.\n%s", name, static_cast<const char*>(error));
            }
            return;
        }
        if (gSessionData)
            gSessionData->m_bFirstLoad = false;
        // The loading screen posts its voice line as the loading thread
        // first draws it, while getReady may still be caching the in-game
        // menus that load the menus' voice bank: that bank is loaded first,
        // or the line is an unknown event and never heard.
        if (gSound)
            gSound->loadBank(TarnScreenContainer::c_szVOBank);
        startLoadingScreen();
        CStrList errors, warnings;
        const bool ready = getReady(errors, warnings, false);
        stepLoadingThread();
        if (!ready) {
            // Stopped before the report, so the next pass starts one thread.
            stopLoadingThread();
            if (isInAutorunMode()) {
                updateAutorunLog("**ERROR** Failed to prepare level %s\n", name);
                for (int i = 0; i < errors.count; ++i)
                    updateAutorunLog("\t%s\n", errors[i]);
            } else if (gEd) {
                FastString first;
                firstLines(errors, first);
                gEd->error("Unable to get ready for level '%s'\n\n%s", name, static_cast<const char*>(first));
            }
            return;
        }
        if (warnings.count && gEd) {
            FastString first;
            firstLines(warnings, first);
            gEd->warning("Unable to get ready for level '%s'\n\n%s", name, static_cast<const char*>(first));
        }
        wiiEnableHomeMenu();
        runProgress("level %s", name);
        playLoop();
    }
}

bool CGame::cache(CStrList& errors, CStrList& warnings)
{
    createSpecialTextures();
    bool ok = CGameBase::cache(errors, warnings);
    FastString error;
    if (!gOverlay->cache(error, warnings)) {
        errors.add(error);
        ok = false;
    }
    if (!CGameView::cache(errors, warnings))
        ok = false;
    CPhysicsObject::cache();
    gMenuController->CacheInGameMenus();
    return ok;
}

void CGame::releaseAssets()
{
    CGameBase::releaseAssets();
    gOverlay->releaseAssets();
}

void CGame::unloadLevel()
{
    gMenuController->ReleaseInGame();
    if (gSessionData) {
        gSessionData->m_bDancersSetup = false;
        // A chart's scripted end belongs to its level: the next song's chart
        // may not name one, and its end marker must then end it.
        gSessionData->m_bScriptedEnd = false;
    }
    CGameBase::unloadLevel();
}

void CGame::presetupLevel()
{
    if (!VeskoVirtualMachine::isInitialized())
        return;
    VeskoExport* entry = VeskoVirtualMachine::findExport(kPresetupLevelKey);
    if (!entry)
        return;
    FastString error;
    const int slot = VeskoVirtualMachine::createThread(
        entry->value, 0, VeskoVirtualMachine::findProgramByIndex(entry->programIndex), error);
    // A thread that cannot be made is ignored.
    if (slot >= 0)
        runScriptEntryToCompletion(slot, error);
}
