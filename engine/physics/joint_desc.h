// SJointData: a joint described by a level script, and the joint it makes.
//
// Scripts allocate the record themselves (the script machine knows its size
// and members) and hand it to a physics object, which turns it into a joint
// between its own body and the other actor's body, or the static world.
// The record's layout is what scripts see: 48 bytes, members at fixed
// offsets, the actor a 32-bit script handle word (ptrword.h). Nothing in it
// is owned. The script exports (the record, its methods and the joint type
// enumeration) are registered by the game, above the script machine; see
// game/vadiv/physics_joint_exports.h. Main thread only.
#pragma once

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/platform/ptrword.h"

#include <cstddef>
#include <cstdint>

class CActor;
struct dxBody;
struct dxJoint;
struct dxWorld;

enum EPhysicsJointType {
    ePhysicsJointBasic = 0,
    ePhysicsJointUniversal = 1,
    ePhysicsJointBall = 2,
    ePhysicsJointHinge = 3,
    ePhysicsJointSlider = 4,
    ePhysicsJointFixed = 5,
    ePhysicsJointHinge2 = 6,
    ePhysicsJointMax = 7,
};

// Defaults the script constructor gives the stop softness.
const float kJointDataDefaultStopERP = 0.8f;
const float kJointDataDefaultStopCFM = 0.2f;
// Hinge stops are given in degrees.
const float kJointDataDegreesToRadians = 0.0174532924f;

struct SJointData {
    int32_t type;       // EPhysicsJointType
    CVector axis;       // hinge and slider axis, the object's own frame
    float loStop;
    float hiStop;
    float stopERP;
    float stopCFM;
    CVector wPos;       // anchor, world coordinates
    uint32_t actor;     // script handle of the other actor (CActor*), 0 for none

    void setDefaults();
    CActor* getActor() const { return wordToPtr<CActor>(actor); }
    void setActor(CActor* a) { actor = ptrToWord(a); }

    // Registers the record with the script machine; defined with the game's
    // script exports.
    static void initClass();
};

static_assert(offsetof(SJointData, axis) == 4, "script member layout");
static_assert(offsetof(SJointData, loStop) == 16, "script member layout");
static_assert(offsetof(SJointData, stopCFM) == 28, "script member layout");
static_assert(offsetof(SJointData, wPos) == 32, "script member layout");
static_assert(offsetof(SJointData, actor) == 44, "script member layout");
static_assert(sizeof(SJointData) == 48, "script record size");

// Makes the joint the description asks for in the world (no group) and
// attaches it to body and other (null: the static world). orientation is
// the physics object's (row i times a body vector gives world coordinate
// i): the hinge and slider axes are turned by it. direction is the line the
// basic and universal joints' cross axes are built around (the caller's:
// towards the other actor, or from the body's centre to the anchor). A type
// outside 0 to 6 is fatal ("Invalid Joint Type").
dxJoint* JointCreateFromData(dxWorld* world, const SJointData& data, dxBody* body, dxBody* other,
                             const CMatrix& orientation, const CVector& direction);
