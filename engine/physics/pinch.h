// Pinch resolution: two bodies of one jointed structure (two limbs of a
// ragdoll, two links of a chain) that close on a third object from opposite
// sides hold it in a grip the solver cannot resolve. Once per sub-step of
// the main world, between the collision pass and the step, the jointed
// bodies that got contacts (the manager's jointed list) are examined and
// such grips broken: a third object lighter than both sides gets its
// contact normals tilted so that it squeezes out sideways; otherwise the
// lighter side is moved past the object.
//
// Only bodies with a single geom are examined. The pass changes contact
// normals and body positions only (not geoms, velocities or previous
// positions) and keeps no state. Main thread only.
#pragma once

#include "engine/physics/contact_material.h"

struct dxBody;

// Bound of the mass search through a structure's joints.
const int kPinchMassSearchDepth = 200;
// A side held by a joint to the static world weighs this much.
const float kPinchImmovableMass = 3.40282347e+38f;

// What the pass has done since the last reset: jointed-list entries
// examined, pairs of contact groups of two jointed bodies that touch one
// third object and face each other along its normal, and of those the
// pinches broken by tilting the normals or by moving the lighter side.
struct SPinchStats {
    int entries;
    int facingPairs;
    int tilted;
    int pushed;
};
extern SPinchStats gPinchStats;
void resetPinchStats();

// Breaks the pinches among the bodies of the manager's jointed list (the
// context is not otherwise used).
void checkJointedBodyCollisions(SPhysicsContext* context);

// The mass of body and of everything jointed to it away from `from`
// (motor joints carry no weight): kPinchImmovableMass when that side is
// held to the static world, -1.0 when the search runs out of depth or comes
// back to target.
float findJointedMassRecursive(int depth, dxBody* target, dxBody* body, dxBody* from);
