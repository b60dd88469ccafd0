// Actor filters of a query: the actors and actor classes that the world
// walk and the actors' own collision hooks skip.
#include <cstring>

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/platform/gtfo.h"

SCollisionActorHooks gCollisionActorHooks = {};

namespace {

bool actorOfIgnoredType(const CActor* actor, const char* types)
{
    return types[0] != '\0' && gCollisionActorHooks.isOfType && gCollisionActorHooks.isOfType(actor, types);
}

} // namespace

void CCollisionInfo::ignoreActor(CActor* actor)
{
    if (!actor)
        return;
    if (gCollisionActorHooks.entityFlags &&
        !(gCollisionActorHooks.entityFlags(actor) & kActorFlagCollisionIgnorable))
        return;
    if (ignoredActorCount < 0 || ignoredActorCount >= kCollideMaxIgnoredActors)
        return;
    for (int i = 0; i < ignoredActorCount; i++) {
        if (ignoredActors[i] == actor)
            return;
    }
    // Already skipped by its class.
    if (actorOfIgnoredType(actor, ignoredActorTypes))
        return;
    ignoredActors[ignoredActorCount++] = actor;
}

void CCollisionInfo::ignoreActorType(const char* className)
{
    if (!className || !className[0])
        return;
    const size_t used = std::strlen(ignoredActorTypes);
    const size_t extra = std::strlen(className) + (used ? 1 : 0);
    if (used + extra + 1 > sizeof ignoredActorTypes) {
        // A cut name would match the wrong classes: refuse it whole.
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CCollisionInfo::ignoreActorType - no room for '%s'\n", className);
        return;
    }
    char* out = ignoredActorTypes + used;
    if (used)
        *out++ = '|';
    std::memcpy(out, className, std::strlen(className) + 1);
}

bool CCollisionInfo::isIgnoredActor(const CActor* actor) const
{
    if (!actor)
        return false;
    const int count = ignoredActorCount < kCollideMaxIgnoredActors ? ignoredActorCount : kCollideMaxIgnoredActors;
    for (int i = 0; i < count; i++) {
        if (ignoredActors[i] == actor)
            return true;
    }
    return actorOfIgnoredType(actor, ignoredActorTypes);
}
