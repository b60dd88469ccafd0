// The rigid body of a placeable actor, made in one place.
//
// Every actor class that simulates (physics objects, vehicles and their
// wheels and floats, platforms, the box test, characters) makes its bodies
// here: the main physics world must exist (tools and tests run without
// one), the body gets its actor, callbacks, mass, gravity scale and place
// in one call, and a missing world is an error the caller's set-up passes
// on instead of a crash. Geoms are attached by the caller afterwards; a
// caller whose geoms fail destroys the body it got. Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/physics/body.h"

class CActor;
class String;

struct SActorBodyDesc {
    // The actor that contacts and queries name; null for none.
    CActor* actor = nullptr;
    // Context of the callbacks; null leaves the callbacks unset.
    void* notifyContext = nullptr;
    BodyMovedCallback moved = nullptr;
    BodyDerivativeCallback derivative = nullptr;
    // The mass record; null keeps the default (geoms set up with the body
    // give it theirs).
    const Mass* mass = nullptr;
    float gravityScale = 1.0f;
    // Where the body starts; null leaves the origin and the identity.
    const CVector* position = nullptr;
    const CMatrix* rotation = nullptr;
};

// True when actors can make bodies: the main physics world exists.
bool actorPhysicsWorldExists();

// A new, disabled body in the main physics world set up from desc; null
// with "<owner> - no physics world" in error when there is no world.
dxBody* createActorBody(const char* owner, const SActorBodyDesc& desc, String& error);
