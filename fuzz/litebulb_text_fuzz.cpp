// Light bulb level text: the input is level text loaded from memory into a
// game base with both bulb classes registered; every bulb it places then
// runs a few frames without a disc (gobo animation, flicker, switching,
// queueing) and the level is unloaded.
#include "engine/entity/actor.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"
#include "fuzz/support/level_game.h"

#include <cstdlib>

namespace {

void runFrames(CActor* actor)
{
    if (!actor)
        return;
    for (int i = 0; i < 4; ++i) {
        gDynamicLightQueue->count = 0;
        if (actor->getClassType() == &CLiteBulb::registryEntry) {
            CLiteBulb* bulb = static_cast<CLiteBulb*>(actor);
            bulb->process(0.25f);
            if (bulb->getGoboFrame() < 0 || bulb->getGoboFrame() >= CLiteBulb::kMaxGobos)
                std::abort();
        } else if (actor->getClassType() == &CLiteBulbFast::registryEntry) {
            static_cast<CLiteBulbFast*>(actor)->process(0.25f);
        }
    }
}

void registerBulbClasses()
{
    if (!gActorClassRegistry->findByClassName("CActor"))
        CActor::initClass(gActorClassRegistry);
    CLiteBulb::initClass(gActorClassRegistry);
    CLiteBulbFast::initClass(gActorClassRegistry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLevelTextInput(data, size, registerBulbClasses, [](CGameBase& game) {
        for (const char* name : {"Bulb", "Fast"})
            runFrames(game.findActorByName(name));
    });
    return 0;
}
