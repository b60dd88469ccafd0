// Placeable actors' level text: the input is level text loaded from memory
// into a game base with the actor libraries' classes registered (as the
// game and actor_sim register them); its actors are set up and every one
// that wants processing runs a few frames, then the level is unloaded.
#include "engine/actors/wind_actor.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "fuzz/support/level_game.h"
#include "game/actors/actor_classes.h"

namespace {

void registerClasses()
{
    if (!gActorClassRegistry->findByClassName("CActor"))
        CActor::initClass(gActorClassRegistry);
    registerActorClasses(gActorClassRegistry);
}

void exercise(CGameBase& game)
{
    CStrList errors, warnings;
    game.setupActors(errors, warnings);
    for (int frame = 0; frame < 4; ++frame) {
        for (CActor* a = game.getFirstActor(); a; a = asActorBase(a)->getNextActor()) {
            CActorBase* base = asActorBase(a);
            if (!(base->actorFlags & kActorFlagWantsProcessing))
                continue;
            base->startProcessing();
            base->process(1.0f / 30.0f);
        }
    }
    CVector wind;
    game.getWindVel(CVector(1, 2, 3), &wind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzLevelTextInput(data, size, registerClasses, exercise);
    return 0;
}
