// Registers the actor classes the character tests need, once per registry.
#pragma once

#include "engine/anim/character_base.h"
#include "engine/entity/entity_registry.h"

inline void registerCharacterBaseClasses()
{
    if (!gActorClassRegistry->findByClassName("CActor")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacterBase")) CCharacterBase::initClass(gActorClassRegistry);
}
