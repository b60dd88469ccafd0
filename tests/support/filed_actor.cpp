/*
 * Defines CFiledActor's class entry, linked to CActorBase's entry.
 */
#include "tests/support/filed_actor.h"

CEntityClassType CFiledActor::registryEntry("CFiledActor", nullptr, nullptr, 1, &CActorBase::registryEntry,
                                            sizeof(CFiledActor), nullptr);
