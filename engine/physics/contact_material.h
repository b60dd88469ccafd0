// Contact materials: the geom material values, the physics context a contact
// belongs to, and the seam through which the contact processing reads the
// character and conveyor actors that own some geoms.
//
// The material of a geom (dxGeom::material) picks the contact surface rule
// when two geoms touch (CPhysics::processContacts). Values without a name
// come only from collision descriptions read from files. The actor seam is
// filled by the actor library when it starts; while a hook is null, a geom of
// that material is treated as having no such actor (a fatal error).
#pragma once

#include <cstdint>

class CActor;
struct dxWorld;
struct dxSpace;
struct dxJointGroup;

enum EGeomMaterial {
    eGeomMaterial_Default = 0,
    eGeomMaterial_SoftBody = 1,
    eGeomMaterial_Sticky = 2,
    eGeomMaterial_Slick = 4,
    eGeomMaterial_Conveyor = 5,
    eGeomMaterial_Tire = 6,
    eGeomMaterial_Glass = 8,
    eGeomMaterial_Character = 12,
    eGeomMaterial_Stone = 14,
};

// The world a contact is made in: the manager keeps one for the main world
// and one for the debris world; the contact joint group is cleared after
// every step.
struct SPhysicsContext {
    dxWorld* world;
    dxSpace* space;
    dxJointGroup* group;
};

// What the contact processing reads of a conveyor belt actor.
struct SConveyorState {
    bool enabled;            // the actor's enabled marker is set
    int32_t currentDirection;  // 0 none, 1 to 4 a direction in the belt's frame
    float movementSpeed;     // surface speed
    float orientation[9];    // rows: row i . v gives world coordinate i of v
};

struct SContactActorHooks {
    // The character's body centre of gravity and movement vector; false when
    // the actor is not a character.
    bool (*getCharacter)(CActor* actor, float cog[3], float movement[3]);
    // The conveyor fields; false when the actor is not a conveyor belt.
    bool (*getConveyor)(CActor* actor, SConveyorState* out);
};
extern SContactActorHooks gContactActorHooks;
