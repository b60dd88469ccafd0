// Worlds and rigid bodies of the physics core.
//
// A world owns its bodies (WorldDestroy deletes them) and keeps two lists:
// every body (singly linked, newest first) and the awake bodies (doubly
// linked through the previous/next active fields). Invariant: a body is
// enabled exactly when it sits in the active list with the disabled flag
// clear, and the world's active count equals that list's length. Bodies are
// born disabled. A body owns nothing: its geoms and joints are detached, not
// destroyed, when it goes. Main thread only; no function checks for null.
#pragma once

#include "engine/physics/mass.h"

#include <cstdint>

class CActor;
class CVector;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxJointNode;
struct dxJointContactGroup;

// Default velocity limits and timer values of a new body.
const float kBodyDefaultAngularVelLimit = 15.707964f;  // 5 pi radians per second
const float kBodyDefaultLinearVelLimit = 1000.0f;
const float kAutoDisableTimerMax = 1.0f;
const float kInputNextFrameTimer = 0.899999976f;

struct dxWorld {
    dxBody* firstBody;
    dxJoint* firstJoint;        // free joints only; contact joints are not listed
    int32_t bodyCount;
    int32_t jointCount;
    float gravity[4];
    float erp;
    float cfm;
    dxBody* firstActive;
    int32_t activeCount;
    int32_t contactJointCount;  // contact joints made for the coming step
};

enum ESimFidelity {
    eSimFidelity_Low = 0,     // debris chunks
    eSimFidelity_Normal = 1,
    eSimFidelity_High = 2,    // forces at least 100 solver iterations while awake
    eSimFidelity_Count
};

enum EBodyFlag {
    eBodyFlag_FiniteRotation = 0x01,
    eBodyFlag_Disabled = 0x04,
    eBodyFlag_InputNextFrame = 0x10,
    eBodyFlag_Locked = 0x20,
    eBodyFlag_IterationBoost = 0x40,
    eBodyFlag_ContactNotify = 0x80,
    eBodyFlag_Definition = 0x100,
};

// One element of a body's contact list: the contact joints between this
// body and one other geom (the list lives in the contact joint group).
struct SContactListElement {
    SContactListElement* next;
    dxJointContactGroup* group;
};

typedef void (*BodyMovedCallback)(void* context);
typedef void (*BodyDerivativeCallback)(void* context, float* force, float* torque, float dt);

struct dxBody {
    dxWorld* world;
    dxBody* next;
    dxBody** tome;
    void* userData;
    int32_t tag;
    dxBody* prevActive;
    ESimFidelity fidelity;
    float timeFactor;
    SContactListElement* prevContacts;
    uint32_t flags;
    dxJointNode* firstJoint;
    int32_t positionHistory;
    float rotation[12];
    float position[4];
    float prevPosition[4];
    dxBody* nextActive;
    float invMass;
    dxGeom* firstGeom;
    SContactListElement* contacts;
    int32_t islandId;
    float autoDisableTimer;
    float gravityScale;
    Mass mass;
    float invInertia[12];
    float quaternion[4];
    float linearVel[4];
    float angularVel[4];
    float force[4];
    float torque[4];
    float externalForce[4];
    float externalTorque[4];
    float lastLinearVel[4];
    float lastAngularVel[4];
    float angularVelLimit;
    float linearVelLimit;
    CActor* actor;
    void* notifyContext;
    BodyMovedCallback movedCallback;
    BodyDerivativeCallback derivativeCallback;
};

// ---- worlds ----
dxWorld* WorldCreate();
void WorldDestroy(dxWorld* w);
void WorldSetGravity(dxWorld* w, float x, float y, float z);
void WorldSetERP(dxWorld* w, float erp);
void WorldSetCFM(dxWorld* w, float cfm);

// ---- body creation and state ----
dxBody* BodyCreate(dxWorld* w);
void BodyDestroy(dxBody* b);
void BodyEnable(dxBody* b);
void BodyEnableNoTest(dxBody* b);
void BodyEnableAlreadyLocked(dxBody* b);
void BodyDisable(dxBody* b);
void BodyDisableAlreadyLocked(dxBody* b);
int BodyIsEnabled(dxBody* b);
void BodyLock(dxBody* b);
void BodyUnlock(dxBody* b);
int BodyIsLocked(dxBody* b);
int BodyIsAutoDisableCandidate(dxBody* b);
void BodySetAutoDisableTimerToMax(dxBody* b);
void BodyInputNextFrame(dxBody* b);
int BodyGetPrevContactCount(dxBody* b);
void BodySetFiniteRotationMode(dxBody* b, int mode);

// ---- pose and velocities ----
void BodySetPosition(dxBody* b, float x, float y, float z);
void BodySetRotation(dxBody* b, const float* R);
const float* BodyGetPosition(dxBody* b);
const float* BodyGetRotation(dxBody* b);
const float* BodyGetLinearVel(dxBody* b);
const float* BodyGetAngularVel(dxBody* b);
const float* BodyGetLastLinearVel(dxBody* b);
void BodySetLinearVel(dxBody* b, float x, float y, float z);
void BodySetAngularVel(dxBody* b, float x, float y, float z);
CVector BodyGetAvgLinearVel(dxBody* b);
CVector BodyGetAvgAngularVel(dxBody* b);
void BodyGetPointVel(dxBody* b, float px, float py, float pz, float* out);
void BodyGetLastPointVel(dxBody* b, float px, float py, float pz, float* out);
void BodyAngularVelDamp(dxBody* b, float a, float c);
void BodyAddDrag(dxBody* b, float k);
void BodySetLinearVelLimit(dxBody* b, float limit);
void BodySetAngularVelLimit(dxBody* b, float limit);

// ---- mass, forces and settings ----
void BodySetMass(dxBody* b, const Mass* m);
void BodyGetMass(dxBody* b, Mass* m);
float BodyGetMassValue(dxBody* b);
void BodyAddForce(dxBody* b, float fx, float fy, float fz);
void BodyAddTorque(dxBody* b, float tx, float ty, float tz);
void BodyAddForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz);
void BodyAddExternalForce(dxBody* b, float fx, float fy, float fz);
void BodyAddExternalTorque(dxBody* b, float tx, float ty, float tz);
void BodyAddExternalForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz);
void BodySetForce(dxBody* b, float fx, float fy, float fz);
void BodySetTorque(dxBody* b, float tx, float ty, float tz);
void BodySetFidelity(dxBody* b, ESimFidelity fidelity);
void BodySetActor(dxBody* b, CActor* actor);
void BodySetNotifyContext(dxBody* b, void* context);
void BodySetNotifyMovedCallback(dxBody* b, BodyMovedCallback callback);
void BodySetDerivativeCallback(dxBody* b, BodyDerivativeCallback callback);
void BodySetGravityScale(dxBody* b, float scale);
void BodySetTimeFactor(dxBody* b, float factor);
