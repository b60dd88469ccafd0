// The game's level passes: the automation file's commands at the start of
// run, and the loop that loads, prepares and plays each level queued in
// gLevelToLoad.
#include "engine/core/strlist.h"
#include "engine/core/qmstring.h"
#include "engine/game/editortools.h"
#include "engine/game/autorun.h"
#include "engine/platform/homebutton.h"
#include "engine/render/post_process.h"
#include "game/vadiv/game.h"
#include "game/vadiv/song_move_block.h"

#include <cstdio>

namespace {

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

void CGame::loadStateAndRun()
{
    // Until the song has run 2 s nothing pauses and the HOME menu waits.
    wiiProhibitHomeMenu();
    m_bKeysEnabled = false;
    for (;;) {
        unloadLevel();
        if (!gLevelToLoad[0])
            return;
        char name[kLevelToLoadLength];
        std::snprintf(name, sizeof name, "%s", gLevelToLoad);
        gLevelToLoad[0] = 0;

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
        CStrList errors, warnings;
        if (!getReady(errors, warnings, false)) {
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
        playLoop();
    }
}
