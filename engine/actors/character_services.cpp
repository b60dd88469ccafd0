// The actors' services of the characters (see character_services.h).
#include "engine/actors/character_services.h"

// Answers questions about characters by forwarding to a hook table that starts zeroed, so both
// helpers return false until their entry is filled.
SActorCharacterHooks gActorCharacterHooks = {};

bool isGameCharacter(CActor* actor)
{
    return actor && gActorCharacterHooks.isCharacter && gActorCharacterHooks.isCharacter(actor);
}

bool getCharacterViewRecord(CActor* actor, CVector* position, CVector* direction)
{
    return actor && position && direction && gActorCharacterHooks.getViewRecord &&
           gActorCharacterHooks.getViewRecord(actor, position, direction);
}
