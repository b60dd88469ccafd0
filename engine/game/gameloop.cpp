// The game base's loop operations: starting, resuming and stopping a
// level's loop, the script step, the steps after physics, the AI hooks, the
// attack history and wind lookup.
#include "engine/core/qmstring.h"
#include "engine/entity/actorbase.h"
#include "engine/file/dosio.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/keys.h"
#include "engine/game/menu_controls.h"
#include "engine/script/vesko_vm.h"

// Runs the start, resume and stop of a level's loop, plus the script, AI and after-physics steps.
// gameLoopStart prepares the script, actor lists and collision queue and sets loopRunning;
// gameLoopGo switches the controls to the game; gameLoopStop clears the flag and hands them back
// to the menus. Work of other systems goes through gGameLoopSystems, whose entries start null, so
// each one is tested before its call. The attack history is global state, apart from the game
// object's own members.
SGameLoopSystems gGameLoopSystems = {};

SActorDamageHistoryEntry actorDamageHistoryList[kActorDamageHistorySize];
int actorDamageHistoryPtr = 0;

namespace {

// Menu control modes the loop switches between.
const int kMenuControlModeGame = 0;
const int kMenuControlModeMenus = 1;

}  // namespace

// The first true test wins, so a frame with both restart and quitLevel set restarts the level.
CGameBase::EGameLoopResult gameLoopExitResult(bool restart, bool quitLevel, bool quitProgram, bool menuEndsLoop)
{
    if (restart)
        return CGameBase::eGameLoopRestart;
    if (quitLevel || quitProgram)
        return CGameBase::eGameLoopQuitLevel;
    if (menuEndsLoop)
        return CGameBase::eGameLoopInGameMenu;
    return CGameBase::eGameLoopContinue;
}

// When the level script fails to initialize, this returns before rebuilding the actor lists,
// resetting the collision queue or setting loopRunning.
bool CGameBase::gameLoopStart(bool restart, String& error)
{
    (void)restart;  // the restart flag of the game base picks the entry point
    videoQueueCount = 0;
    if (!scriptInitializeLevel(error))
        return false;
    buildActiveSetActorList();
    // The level's characters, water and wind actors, for the frames to come.
    buildCharacterList();
    scriptException = false;
    resetCollisionNotifyQueue();
    loopRunning = 1;
    return true;
}

void CGameBase::gameLoopGo(bool, bool)
{
    resetIdleControlTimers();
    setMenuControlMode(kMenuControlModeGame);
}

void CGameBase::gameLoopStop(bool)
{
    if (gGameLoopSystems.stopPhysics)
        gGameLoopSystems.stopPhysics();
    loopRunning = 0;
    gShouldNotHitTheDisk = false;
    // The scan mask still stays extended here if overrideExtendedKeysSetting is set.
    gKey.allowExtendedKeys(false);
    setMenuControlMode(kMenuControlModeMenus);
    // Empties only the typed-key buffer; key states in keyset are left alone.
    gKey.clear();
    if (gGameLoopSystems.doneCachingTextures)
        gGameLoopSystems.doneCachingTextures(0);
    if (gGameLoopSystems.stopStreamingCinemats)
        gGameLoopSystems.stopStreamingCinemats();
    actorLists.clearNearCharacters();
    endActiveCinemats();
}

void CGameBase::processScript()
{
    if (!VeskoVirtualMachine::isInitialized())
        return;
    VeskoVirtualMachine::beginTick(frameTime);
    FastString error;
    if (VeskoVirtualMachine::processTick(error) < 0) {
        // The failure is charged to the thread that is current when the tick returns, and only
        // that one is killed. A negative index means there is none to kill.
        const int failing = VeskoVirtualMachine::getCurrentThreadIndex();
        if (failing >= 0)
            VeskoVirtualMachine::killThread(failing);
    }
}

void CGameBase::simStepPostPhysics()
{
    if (gGameLoopSystems.processPostProcessFx)
        gGameLoopSystems.processPostProcessFx(frameTime);
    buildActiveSetActorList();
}

void CGameBase::simStuffThatCannotRunParallelWithRendering()
{
    if (gGameLoopSystems.processQueuedEnableRoomParts)
        gGameLoopSystems.processQueuedEnableRoomParts();
}

// ---- AI ----------------------------------------------------------------------------------

void CGameBase::setupAI()
{
    if (gGameLoopSystems.resetObstacleAvoidance)
        gGameLoopSystems.resetObstacleAvoidance();
    if (gGameLoopSystems.resetNavMesh)
        gGameLoopSystems.resetNavMesh();
}

void CGameBase::processAI()
{
    if (gGameLoopSystems.processObstacleAvoidance)
        gGameLoopSystems.processObstacleAvoidance(frameTime);
}

// ---- Attack history and wind -------------------------------------------------------------

bool CGameBase::actorDamagedByAttack(CActor* actor, int attackId)
{
    // A pair found anywhere in the ring means this attack already counted against this actor, so
    // nothing is written.
    for (const SActorDamageHistoryEntry& entry : actorDamageHistoryList)
        if (entry.actor == actor && entry.attackId == attackId)
            return false;
    // The index is a global that other code can write, so it is brought back into range before it
    // is used.
    if (actorDamageHistoryPtr < 0 || actorDamageHistoryPtr >= kActorDamageHistorySize)
        actorDamageHistoryPtr = 0;
    actorDamageHistoryList[actorDamageHistoryPtr].actor = actor;
    actorDamageHistoryList[actorDamageHistoryPtr].attackId = attackId;
    // Wraps at the end: after writing entry 399, (399 + 1) % 400 gives 0, and the next new pair
    // overwrites the oldest. An overwritten pair counts as new again.
    actorDamageHistoryPtr = (actorDamageHistoryPtr + 1) % kActorDamageHistorySize;
    return true;
}

void CGameBase::resetActorAttackHistory()
{
    for (SActorDamageHistoryEntry& entry : actorDamageHistoryList)
        entry = SActorDamageHistoryEntry{nullptr, 0};
    actorDamageHistoryPtr = 0;
}

bool CGameBase::getWindVel(const CVector& point, CVector* velocity)
{
    if (!gGameLoopSystems.getWindVel)
        return false;
    // Wind actors are asked in list order and the first to answer true ends the search. If the
    // list has any, the global wind is not consulted, even when none of them answers for this
    // point.
    if (actorLists.windCount > 0) {
        for (int i = 0; i < actorLists.windCount; ++i)
            if (gGameLoopSystems.getWindVel(actorLists.wind[i], point, velocity))
                return true;
        return false;
    }
    CActor* global = gGameLoopSystems.getGlobalWind ? gGameLoopSystems.getGlobalWind() : nullptr;
    return global && gGameLoopSystems.getWindVel(global, point, velocity);
}
