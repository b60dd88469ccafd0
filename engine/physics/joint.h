// Joints: the base record, the per-type table, limits and motors, the
// contact joint, joint groups and the flat joint functions.
//
// Every joint is a dxJoint followed by its type's data (joint_types.h). The
// solver talks to a joint only through its type's getInfo1 (row count) and
// getInfo2 (fill the rows); getInfo2 fills exactly the rows getInfo1 reported
// in the same step. Node 0 sits in the second body's list and names the first
// body; node 1 sits in the first body's list and names the second body (null
// for a joint to the static world). A joint made in a group belongs to the
// group's arena: JointDestroy leaves it alone and the group frees it.
// Contact joints are reached through the bodies' contact lists only; they are
// neither in the world's joint list nor in any body's node list.
// Main thread only.
#pragma once

#include "engine/physics/body.h"
#include "engine/physics/contact.h"
#include "engine/physics/object_stack.h"

#include <cstdint>

struct dxJoint;
struct dxJointVtable;

// The single-precision +infinity of unbounded constraint rows.
extern const float InfinityValueBytes;

enum EJointFlag {
    eJointFlag_InGroup = 0x01,
    eJointFlag_Reversed = 0x02,
    eJointFlag_TwoBodies = 0x04,  // set by the hinge-2 joint
    eJointFlag_Disabled = 0x08,
};

enum EJointType {
    eJointType_None = 0,
    eJointType_Ball = 1,
    eJointType_Hinge = 3,
    eJointType_Slider = 4,
    eJointType_Contact = 5,
    eJointType_Universal = 6,
    eJointType_Hinge2 = 7,
    eJointType_Fixed = 8,
    eJointType_AMotor = 9,
    eJointType_LMotor = 10,
};

struct dxJointNode {
    dxJoint* joint;
    dxBody* body;   // the body at the other end, seen from the list holding the node
    dxJointNode* next;
};

// The joint's effect on its bodies, added by the solver every step; the
// caller owns and clears it.
struct JointFeedback {
    float f1[4];
    float t1[4];
    float f2[4];
    float t2[4];
};

struct dxJoint {
    struct Info1 {
        int rowCount;
        int unboundedCount;
    };
    struct Info2 {
        float stepsPerSecond;
        float erp;
        float* linear1;
        float* angular1;
        float* linear2;
        float* angular2;
        int rowStride;
        float* rhs;
        float* cfm;
        float* low;
        float* high;
        int* frictionIndex;
    };

    dxWorld* world;
    dxJoint* next;
    dxJoint** tome;
    void* userData;
    int32_t tag;
    dxJointVtable* vtable;
    uint32_t flags;
    dxJointNode node[2];
    JointFeedback* feedback;
    float erpOverride;
    float cfmOverride;
    float lastImpulses[6];
    CActor* actor;

    dxBody* body1() const { return node[0].body; }
    dxBody* body2() const { return node[1].body; }
};

typedef void (*JointInitFn)(dxJoint*);
typedef void (*JointGetInfo1Fn)(dxJoint*, dxJoint::Info1*);
typedef void (*JointGetInfo2Fn)(dxJoint*, dxJoint::Info2*);

struct dxJointVtable {
    int32_t size;
    JointInitFn init;
    JointGetInfo1Fn getInfo1;
    JointGetInfo2Fn getInfo2;
    int32_t type;
};

// Most rows any joint type fills.
const int kMaxJointRows = 6;

enum EJointParam {
    eJointParam_LoStop = 0,
    eJointParam_HiStop = 1,
    eJointParam_Velocity = 2,
    eJointParam_MaxForce = 3,
    eJointParam_FudgeFactor = 4,
    eJointParam_Bounce = 5,
    eJointParam_CFM = 6,
    eJointParam_StopERP = 7,
    eJointParam_StopCFM = 8,
    eJointParam_SuspensionERP = 9,
    eJointParam_SuspensionCFM = 10,
    eJointParam_Group1 = 0x100,
    eJointParam_Group2 = 0x200,
};

// One limited or powered degree of freedom.
struct dxJointLimitMotor {
    float velocity;
    float maxForce;
    float loStop;
    float hiStop;
    float fudgeFactor;
    float normalCFM;
    float stopERP;
    float stopCFM;
    float bounce;
    int32_t limit;       // 0 free, 1 at or past the low stop, 2 at or past the high stop
    float limitError;

    void init(dxWorld* w);
    void set(int param, float value);
    float get(int param) const;
    // Limit test of the value v; 1 when a stop is reached.
    int testLimit(float v);
    // Fills row `row` along the world-frame unit axis; 1 when the row was used.
    int addLimot(dxJoint* joint, dxJoint::Info2* info, int row, const float* axis, int rotational);
};

// The contact joints of one body pair, allocated as one block from the
// step's contact joint group: two contact-list elements, this record, then
// `count` dxJointContact records back to back.
struct dxJointContactGroup {
    dxGeom* geom1;
    int32_t count;
    dxGeom* geom2;
};

struct dxJointContact : dxJoint {
    int32_t rowsInUse;
    Contact contact;
};

struct SContactJointBlockHeader {
    SContactListElement elements[2];
    dxJointContactGroup group;
};

// Bytes from the start of a contact block to its first joint.
const int kContactJointBlockHeaderSize = (int)((sizeof(SContactJointBlockHeader) + 15) & ~15);

// The contact joints that follow a group record.
inline dxJointContact* contactGroupJoints(dxJointContactGroup* g)
{
    char* block = (char*)g - __builtin_offsetof(SContactJointBlockHeader, group);
    return (dxJointContact*)(block + kContactJointBlockHeaderSize);
}

struct dxJointGroup {
    int32_t jointCount;
    dxObjectStack* current;
    dxObjectStack* stackA;
    dxObjectStack* stackB;
};

// The type records.
extern dxJointVtable __ball_vtable;
extern dxJointVtable __hinge_vtable;
extern dxJointVtable __slider_vtable;
extern dxJointVtable __contact_vtable;
extern dxJointVtable __universal_vtable;
extern dxJointVtable __hinge2_vtable;
extern dxJointVtable __fixed_vtable;
extern dxJointVtable __amotor_vtable;
extern dxJointVtable __lmotor_vtable;

// ---- creation, attachment, groups ----
dxJoint* createJoint(dxWorld* w, dxJointGroup* group, dxJointVtable* vt);
void JointInit(dxWorld* w, dxJoint* j);
dxJoint* JointCreateBall(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateHinge(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateSlider(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateUniversal(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateHinge2(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateFixed(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateAMotor(dxWorld* w, dxJointGroup* group);
dxJoint* JointCreateLMotor(dxWorld* w, dxJointGroup* group);
void JointDestroy(dxJoint* j);
void JointAttach(dxJoint* j, dxBody* b1, dxBody* b2);
int JointGetType(dxJoint* j);
dxBody* JointGetBody(dxJoint* j, int index);
void JointEnable(dxJoint* j);
int JointIsEnabled(dxJoint* j);
void JointSetActor(dxJoint* j, CActor* actor);
void JointSetFeedback(dxJoint* j, JointFeedback* feedback);
int AreConnectedExcluding(dxBody* a, dxBody* b, int type);
void removeJointReferencesFromAttachedBodies(dxJoint* j);

dxJointGroup* JointGroupCreate(int maxSize);
void JointGroupEmpty(dxJointGroup* g);
void JointGroupClear(dxJointGroup* g);
void JointGroupDestroy(dxJointGroup* g);

// ---- helpers of the joint types ----
void setAnchors(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2);
void setAxes(dxJoint* j, float x, float y, float z, float* axis1, float* axis2);
void setFixedOrientation(dxJoint* j, dxJoint::Info2* info, const float* qrel, int startRow);

// ---- the contact joint's operations ----
void contactInit(dxJoint* j);
void contactGetInfo1(dxJoint* j, dxJoint::Info1* info);
void contactGetInfo2(dxJoint* j, dxJoint::Info2* info);
