// What the placeable actors ask of the game's characters (CCharacter, in
// game/actors, which links above this library): whether an actor is one,
// and where its following view looks from.
//
// game/actors fills every entry (installCharacterServices), which the
// program's start-up calls; a null entry means no character library is
// present: no actor is a character and none has a view. Main thread only.
#pragma once

class CActor;
class CVector;

struct SActorCharacterHooks {
    // True when the actor is a CCharacter.
    bool (*isCharacter)(CActor* actor);
    // The character's view record: the position its view looks from and
    // the unit direction it looks along; false for an actor that is not a
    // character.
    bool (*getViewRecord)(CActor* actor, CVector* position, CVector* direction);
};

extern SActorCharacterHooks gActorCharacterHooks;

// The helpers answer "no" while an entry is empty.
bool isGameCharacter(CActor* actor);
bool getCharacterViewRecord(CActor* actor, CVector* position, CVector* direction);
