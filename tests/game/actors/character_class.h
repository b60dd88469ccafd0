// Registers the character class and the classes it builds on, once per
// registry.
#pragma once

#include "engine/entity/entity_registry.h"
#include "game/actors/character.h"
#include "tests/engine/anim/character_classes.h"

inline void registerCharacterClasses()
{
    registerCharacterBaseClasses();
    if (!gActorClassRegistry->findByClassName("CCharacter"))
        CCharacter::initClass(gActorClassRegistry);
}
