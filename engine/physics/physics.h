// CPhysics: the physics manager (gPhysics). It owns the game's two worlds
// (the main world for actors and physics objects, the debris world for
// chunks of broken models), their spaces and contact joint groups, and
// steps them once per simulated frame: the main world in fixed sub-steps
// (collision pass, waking of touched bodies, pinch resolution, step,
// contact notifications, dropping the contacts), then the moved
// notifications, then the debris world once by 1 / kMaxFrameRate.
//
// The wake list holds geoms of sleeping bodies touched during the current
// collision pass; the jointed list geoms of awake jointed bodies that got
// contacts (each the last geom of its body). Both are fixed arrays that drop
// entries once full, emptied by the main space at the start of every pass.
// init and kill pair up; the static instance starts with every field zero.
// There is deliberately no destructor that kills: the instance is static
// and would be torn down after the heaps it frees into, and the manager is
// plain data that may be copied (a copy must not destroy the live worlds).
// Main thread only; the callbacks made here run synchronously and may call
// back into the physics API.
#pragma once

#include "engine/physics/contact_material.h"

#include <cstdint>

class CVector;
struct Contact;
struct SCollisionResult;
struct dxBody;
struct dxGeom;
struct dxJointContact;
struct dxJointContactGroup;
struct dxJointVtable;

// The game's frame of physics: process(kPhysicsFrameTime, kPhysicsSubSteps)
// every simulated frame, whatever the frame time.
const float kPhysicsFrameTime = 0.04f;
const int kPhysicsSubSteps = 2;

const int kPhysicsGeomListSize = 600;
// The duplicate test of the jointed list looks back this far.
const int kJointedListLookBack = 12;

// Contact records of one near-callback collision, and how many are asked
// for (colliders that do not honour the request write at most 12).
const int kNearCallbackContactRoom = 16;
const int kNearCallbackContactsWanted = 5;

// World settings of both worlds; the debris world is stiffer.
const float kPhysicsGravityY = -32.0f;
const float kPhysicsWorldCFM = 9.99999975e-06f;
const float kPhysicsWorldERP = 0.5f;
const float kPhysicsStiffERP = 0.75f;
// Impulse scalars at or below this make the main world stiff as well.
const float kPhysicsStiffImpulseScalar = 30.0f;

// A body below this height fell out of the world and is put to sleep.
const float kPhysicsWorldFloorY = -32667.0f;

// Designers' weights are clamped to this range of pounds.
const float kPhysicsMinPounds = 0.5f;
const float kPhysicsMaxPounds = 10000.0f;

// The video interface's code of the PAL format.
const uint32_t kPhysicsTvFormatPal = 1;

// Frames per second the debris world is stepped at (25 whatever the TV
// format); its step is 1 / kMaxFrameRate.
extern float kMaxFrameRate;
// Pounds per physics mass unit.
extern float gPhysicsWeightScale;

struct SPhysicsGeomList {
    int32_t count;
    dxGeom* entries[kPhysicsGeomListSize];
};

// Services of the level-set code, which sits in this library but is made
// later than the manager: it fills the table when it starts. While a hook
// is null the manager goes without (no set geom is made; islands are not
// walked, only the bodies the manager touches itself are woken).
struct SPhysicsLevelSetHooks {
    // CreateSet: the level's set geom in the space (null for none).
    dxGeom* (*createSet)(dxSpace* space);
    // CSweepObjects::activateIslandRecursive on the global sweep objects:
    // wakes everything connected to the geom in the sweep slot.
    void (*activateIslandRecursive)(int sweepId, bool collideWithSet);
};
extern SPhysicsLevelSetHooks gPhysicsLevelSetHooks;

class CDisplayList;

class CPhysics {
public:
    dxWorld* mainWorld;
    dxSpace* mainSpace;
    dxJointGroup* mainContactGroup;
    dxWorld* debrisWorld;
    dxSpace* debrisSpace;  // a dxChunkSpace
    dxJointGroup* debrisContactGroup;
    SPhysicsGeomList wakeList;
    SPhysicsGeomList jointedList;
    float impulseScalar;

    // Creates both worlds and spaces; a second init is fatal.
    void init();
    // Destroys whatever exists: contact groups, spaces and worlds.
    void kill();
    // The level's set has loaded: the set geom and both contact groups.
    void initSet();
    // The level's set goes: the set geom and both contact groups.
    void killSet();
    // One frame: the main world in subSteps steps of dt / subSteps, the
    // moved notifications, then the debris world once. dt <= 0 only
    // refreshes the main space's boxes.
    void process(float dt, int subSteps);
    // Called when a level's game loop stops; nothing to do.
    void stop() {}
    // The contact callbacks of the geoms of the world's awake bodies, each
    // geom's once per contact group of the step just done.
    void notifyContacts(dxWorld* world);
    // The moved and derivative callbacks of the main world's awake bodies;
    // clears their external forces and input-next-frame marks.
    void notifyMoved();
    // Resting bodies keep their contacts with the level set of the last
    // step (run by the main space's collision pass).
    static void addSetContactsToNonMovingBodies(SPhysicsContext* context);
    // Wakes the body and everything connected to its geoms.
    void activateIsland(dxBody* body);
    // Wakes everything connected to the geom.
    void activateIsland(dxGeom* geom);
    // The main world's gravity (the debris world keeps its own).
    void setGravity(const CVector& gravity);
    // Pounds, clamped to [0.5, 10000], to physics mass units.
    static float convertLbsToMass(float lbs);
    static float convertMassToLbs(float mass);
    // Converts an impulse per step into a force.
    float getImpulseScalar() const { return impulseScalar; }
    float getImpulseScalar2() const { return 0.5f * impulseScalar; }
    // Fatal when a world still holds a body or a joint, or a space a geom
    // other than the set geom (after a level was unloaded).
    void makeSureWorldIsEmpty();
    // Wire-frame drawings of the geoms of a space (null: the main space) as
    // debug nodes of the display list.
    void addDebug3DToDisplayList(CDisplayList& list, dxSpace* space);

    // Empties the wake and jointed lists (start of a collision pass).
    void clearContactLists();

    // Turns n >= 1 collider contacts between g1 and g2 into contact joints
    // of the context's group; returns how many were made (0 for none).
    static int processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n);
    // One zero-filled block of count contact joints from the group, linked
    // into the contact lists of the bodies given; returns its group record.
    static dxJointContactGroup* createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2, dxWorld* world,
                                                        dxJointGroup* group, dxJointVtable* type, int count,
                                                        bool mainWorld);
    // Attaches count consecutive contact joints to the bodies (a missing
    // first body swaps them and marks the joints reversed).
    static void dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int count);
};

extern CPhysics* gPhysics;
// The level's set geom, null while no level set is loaded.
extern dxGeom* odeSetID;

// The near callback of both worlds' spaces: collides the pair and turns the
// contacts into contact joints of the context (an SPhysicsContext).
void nearCallback(void* context, dxGeom* g1, dxGeom* g2);
// Wakes the sleeping bodies of the wake list (each collided with the level
// set at once) and clears the entries of bodies that were already awake.
void enableCollidedBodies(SPhysicsContext* context);
// Fatal when the world (if given) holds a body or a joint, or the space (if
// given) a geom other than the set geom.
void isWorldEmpty(dxWorld* world, dxSpace* space);
// The inverse of the mass the body shows at the result's point along its
// normal: 1.0 for a normal that is not unit length, the plain inverse mass
// for a zero normal or a point absurdly far from the body.
float computeInvEffectiveMass(dxBody* body, const SCollisionResult& result);
