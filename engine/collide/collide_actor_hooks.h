// The seam through which a collision query reads actors.
//
// The collision library sits below the game framework: it never includes an
// actor header and sees actors only as CActor pointers. The framework fills
// gCollisionActorHooks when it starts. Without entityFlags every actor may
// be ignored; without isOfType no actor matches an ignored class.
#pragma once

#include <cstdint>

class CActor;

// Entity flag an actor must carry to go on a query's ignore list.
const uint32_t kActorFlagCollisionIgnorable = 0x4;

struct SCollisionActorHooks {
    // The actor's entity flags word.
    uint32_t (*entityFlags)(const CActor* actor);
    // Whether the actor's class or an ancestor matches the class expression
    // (names separated by "|" are alternatives).
    bool (*isOfType)(const CActor* actor, const char* expression);
};

extern SCollisionActorHooks gCollisionActorHooks;
