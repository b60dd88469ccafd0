// The enabled-byte saved state (see actor_enabled_state.h).
#include "engine/actors/actor_enabled_state.h"

#include "engine/entity/actor.h"
#include "engine/file/qmstream.h"
#include "engine/game/gamebase.h"

// Keeps one fixed order on both sides, base record before enabled byte, so that loading consumes
// exactly what saving wrote.
void saveActorEnabledState(CActor& actor, COutStream& out)
{
    actor.CActor::saveState(out);
    const unsigned char enabled = asActorBase(&actor)->isEnabled() ? 1 : 0;
    out.write(&enabled, 1);
}

bool loadActorEnabledState(CActor& actor, const char* className, CInStream& in, String& error)
{
    if (!actor.CActor::loadState(in, error))
        return false;
    unsigned char enabled = 0;
    if (in.read(&enabled, 1) != 1) {
        error.printf("%s::loadState - error reading bIsEnabled", className);
        return false;
    }
    // Without a game base the byte is still consumed, but the actor's state is left alone.
    if (gGameBase)
        gGameBase->enableActor(&actor, enabled != 0);
    return true;
}
