// The game base that level-text harnesses load into: made once, with the
// script machine started and the base actor class registered, then the
// harness's own classes (registerClasses may be null). Null when making it
// failed.
#pragma once

#include "engine/entity/actorbase.h"
#include "engine/file/qmstream_memory.h"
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

// One level-text input: loads it from memory into the harness's game base
// (inputs above 64 KiB are skipped), hands the loaded game to `exercise`,
// then unloads the level. Each step runs under fuzzGuard.
template <class Exercise>
inline void fuzzLevelTextInput(const uint8_t* data, size_t size, void (*registerClasses)(), Exercise exercise)
{
    fuzzInit();
    if (size > 65536)
        return;
    CGameBase* game = fuzzLevelGame(registerClasses);
    if (!game)
        return;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        DynamicString error;
        if (game->loadLevelFromStream(stream, error))
            exercise(*game);
    });
    fuzzGuard([game] { game->unloadLevel(); });
}
