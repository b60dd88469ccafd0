// The game base that level-text harnesses load into: made once, with the
// script machine started and the base actor class registered, then the
// harness's own classes (registerClasses may be null). Null when making it
// failed.
#pragma once

#include "engine/entity/actorbase.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/script/vesko_vm.h"
#include "fuzz/support/fuzz_support.h"

inline CGameBase* fuzzLevelGame(void (*registerClasses)())
{
    static CGameBase* game = nullptr;
    if (!game) {
        fuzzGuard([registerClasses] {
            VeskoVirtualMachine::init();
            if (!gActorClassRegistry->findByClassName("CActorBase"))
                CActorBase::initClass(gActorClassRegistry);
            if (registerClasses)
                registerClasses();
            game = new CGameBase;
        });
    }
    return game;
}
