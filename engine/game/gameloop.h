// Game loop globals of the game base: the attack history and the exit
// decision a frame of the derived game's loop makes.
//
// The attack history is a ring of kActorDamageHistorySize (actor, attack id)
// pairs that keeps one attack from damaging an actor twice; it lives across
// levels until CGameBase::resetActorAttackHistory. Main thread only.
#pragma once

#include "engine/game/gamebase.h"

constexpr int kActorDamageHistorySize = 400;

struct SActorDamageHistoryEntry {
    CActor* actor;
    int attackId;
};
extern SActorDamageHistoryEntry actorDamageHistoryList[kActorDamageHistorySize];
// Index of the next pair to write.
extern int actorDamageHistoryPtr;

// The result of a frame's exits, in the order they are asked: the restart
// flag (restart), the quit-level flag or the program's quit request (quit
// the level), the in-game menu ending the loop; otherwise the loop goes on.
CGameBase::EGameLoopResult gameLoopExitResult(bool restart, bool quitLevel, bool quitProgram, bool menuEndsLoop);
