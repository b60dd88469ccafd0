// createActorBody (see actor_body.h).
#include "engine/actors/actor_body.h"

#include "engine/core/qmstring.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/physics.h"

// Builds a rigid body in gPhysics->mainWorld from a description. createActorBody makes this check
// before it touches the world, then applies just the fields that differ from the defaults, so the
// others keep what BodyCreate gave them.
bool actorPhysicsWorldExists()
{
    return gPhysics && gPhysics->mainWorld;
}

dxBody* createActorBody(const char* owner, const SActorBodyDesc& desc, String& error)
{
    if (!actorPhysicsWorldExists()) {
        error.printf("%s - no physics world", owner);
        return nullptr;
    }
    dxBody* body = BodyCreate(gPhysics->mainWorld);
    if (desc.actor)
        BodySetActor(body, desc.actor);
    // Without a context, moved and derivative are ignored even when they are set.
    if (desc.notifyContext) {
        BodySetNotifyContext(body, desc.notifyContext);
        if (desc.moved)
            BodySetNotifyMovedCallback(body, desc.moved);
        if (desc.derivative)
            BodySetDerivativeCallback(body, desc.derivative);
    }
    if (desc.mass)
        BodySetMass(body, desc.mass);
    if (desc.gravityScale != 1.0f)
        BodySetGravityScale(body, desc.gravityScale);
    if (desc.position)
        BodySetPosition(body, desc.position->x, desc.position->y, desc.position->z);
    if (desc.rotation) {
        // Three rows of four floats, the layout BodySetRotation takes.
        float R[12];
        geomInfoRotation3x4(*desc.rotation, R);
        BodySetRotation(body, R);
    }
    return body;
}
