// Level files: the input is level text, loaded from memory into a game
// base with the base actor class registered, then unloaded.
#include "engine/entity/actorbase.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase.h"
#include "engine/script/vesko_vm.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    static CGameBase* game = nullptr;
    if (!game) {
        fuzzGuard([] {
            VeskoVirtualMachine::init();
            if (!gActorClassRegistry->findByClassName("CActorBase"))
                CActorBase::initClass(gActorClassRegistry);
            game = new CGameBase;
        });
        if (!game)
            return 0;
    }
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        DynamicString error;
        game->loadLevelFromStream(stream, error);
    });
    fuzzGuard([] { game->unloadLevel(); });
    return 0;
}
