// Level cinematics: the input is level text loaded from memory into a game
// base with the cinematic system installed and every event class
// registered; each cinematic it makes is set up, begun, stepped through a
// few frames and skipped, and the level is unloaded.
#include "engine/anim/cinemat.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/level_game.h"
#include "game/actors/cinemat_character_events.h"

namespace {

void registerCinematClasses()
{
    if (!gActorClassRegistry->findByClassName("CActor"))
        CActor::initClass(gActorClassRegistry);
    initCinematClasses();
    installLevelCinemats();
}

void runCinemat(CCinemat* cinemat)
{
    if (!cinemat)
        return;
    FastString error;
    CStrList warnings;
    if (!cinemat->setup(error, warnings))
        return;
    cinemat->begin(error);
    for (int frame = 0; frame < 6; ++frame)
        cinemat->process(0.5f);
    cinemat->onSkip(error);
    cinemat->end(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLevelTextInput(data, size, registerCinematClasses, [](CGameBase& game) {
        for (int i = 0; i < game.getCinematCount(); ++i)
            runCinemat(game.getCinemat(i));
    });
    return 0;
}
