// Text form of actor handles in property text: the actor's name, empty for
// a null handle.
//
// The entity layer does not know actors by name; the game base installs
// the look-ups in gActorNameLookup when it starts. Until then no name
// resolves and handles are written without a name.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/entity_handle.h"

class CInStream;
class COutStream;

struct SActorNameLookup {
    // The level's actor of that name, or null (CGameBase::findActorByName).
    CEntity* (*findActorByName)(const char* name);
    // The actor's name (null or "" when it has none).
    const char* (*getActorName)(const CEntity* actor);
};
extern SActorNameLookup gActorNameLookup;

// An actor name from the value stream: empty gives a null handle, a name no
// actor has fails with "Failed to find actor (%s)" and leaves the handle.
bool readText_HActor(CInStream& in, CEntityHandle<CActor>* value, String& error);
// The actor's name; a null or stale handle writes an empty value.
bool writeText_HActor(COutStream& out, const CEntityHandle<CActor>* value, String& error);
