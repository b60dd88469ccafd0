// Worlds and bodies: creation, the active list, enable/disable/lock, pose,
// velocities, mass and forces.
#include "engine/physics/body.h"

#include "engine/core/heap.h"
#include "engine/math/vector.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/joint.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/platform/gtfo.h"

#include <cstring>

// Creates and destroys worlds, bodies, joints and joint groups, and changes the state of bodies.
// Bodies and joints sit on world lists where tome holds the address of the pointer that leads to
// the element, so unlinking needs no search. Awake bodies are also on the active list, and the
// Disabled flag must agree with absence from it. Joints connect bodies into a graph through their
// two nodes, and enabling, locking and unlocking spread along it by recursion. Setting a pose or
// velocity raises the auto-disable timer to its maximum but does not wake the body.
SBodyGeomHooks gBodyGeomHooks = {nullptr, nullptr, nullptr, nullptr};
void (*gPhysicsObjectDestroyed)(const void* object) = nullptr;

static inline void zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }

static inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Worlds

dxWorld* WorldCreate()
{
    dxWorld* w = (dxWorld*)ourMalloc2(sizeof(dxWorld));
    if (!w)
        GTFO("WorldCreate - Out of memory");
    memset(w, 0, sizeof(*w));
    w->erp = 0.2f;
    w->cfm = 9.99999975e-06f;
    return w;
}

void WorldDestroy(dxWorld* w)
{
    // Bodies go without detaching their geoms.
    dxBody* b = w->firstBody;
    while (b) {
        dxBody* next = b->next;
        ourFree(b);
        b = next;
    }
    // Grouped joints stay in their group's arena but forget the world so
    // that emptying the group later never touches it; free joints go.
    dxJoint* j = w->firstJoint;
    while (j) {
        dxJoint* next = j->next;
        if (j->flags & eJointFlag_InGroup) {
            j->world = nullptr;
            j->next = nullptr;
            j->tome = nullptr;
            for (int i = 0; i < 2; i++) {
                j->node[i].body = nullptr;
                j->node[i].next = nullptr;
            }
        } else {
            ourFree(j);
        }
        j = next;
    }
    ourFree(w);
}

void WorldSetGravity(dxWorld* w, float x, float y, float z)
{
    w->gravity[0] = x;
    w->gravity[1] = y;
    w->gravity[2] = z;
}

void WorldSetERP(dxWorld* w, float erp) { w->erp = erp; }
void WorldSetCFM(dxWorld* w, float cfm) { w->cfm = cfm; }

// ---------------------------------------------------------------------------
// Active list

static void activeInsert(dxBody* b)
{
    // Pushes b at the front. It must not be on the list yet: inserting the first body again would
    // link it to itself and count it twice.
    dxWorld* w = b->world;
    b->prevActive = nullptr;
    b->nextActive = w->firstActive;
    if (w->firstActive)
        w->firstActive->prevActive = b;
    w->firstActive = b;
    w->activeCount++;
}

static void activeRemove(dxBody* b)
{
    dxWorld* w = b->world;
    // A body without a predecessor is taken to be the head. For a body that is not on the list
    // this would empty the whole list, so BodyDisable tests the Disabled flag first.
    if (b->prevActive)
        b->prevActive->nextActive = b->nextActive;
    else
        w->firstActive = b->nextActive;
    if (b->nextActive)
        b->nextActive->prevActive = b->prevActive;
    b->prevActive = nullptr;
    b->nextActive = nullptr;
    w->activeCount--;
}

// ---------------------------------------------------------------------------
// Creation and destruction

dxBody* BodyCreate(dxWorld* w)
{
    dxBody* b = (dxBody*)ourMalloc2(sizeof(dxBody));
    if (!b)
        GTFO("BodyCreate - Out of memory");
    memset(b, 0, sizeof(*b));
    b->world = w;
    b->fidelity = eSimFidelity_Normal;
    b->timeFactor = 1.0f;
    b->flags = eBodyFlag_Disabled;
    dRSetIdentity(b->rotation);
    b->invMass = 1.0f;
    b->gravityScale = 1.0f;
    MassSetParameters(&b->mass, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    dRSetIdentity(b->invInertia);
    b->quaternion[0] = 1.0f;
    b->angularVelLimit = kBodyDefaultAngularVelLimit;
    b->linearVelLimit = kBodyDefaultLinearVelLimit;

    b->next = w->firstBody;
    b->tome = &w->firstBody;
    if (w->firstBody)
        w->firstBody->tome = &b->next;
    w->firstBody = b;
    w->bodyCount++;
    return b;
}

// Takes every node of joint j out of b's node list.
static void unlinkJointNodes(dxBody* b, dxJoint* j)
{
    // link is the address of the pointer under test. After a removal it stays put, because the
    // following node has moved into that place and may belong to the same joint.
    dxJointNode** link = &b->firstJoint;
    while (*link) {
        if ((*link)->joint == j)
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
}

void BodyDestroy(dxBody* b)
{
    if (gPhysicsObjectDestroyed)
        gPhysicsObjectDestroyed(b);
    if (!(b->flags & eBodyFlag_Disabled))
        BodyDisable(b);

    forEachBodyGeom(b->firstGeom, [](dxGeom* g) {
        if (gBodyGeomHooks.detachFromBody)
            gBodyGeomHooks.detachFromBody(g);
    });

    // The joints stay in the world, detached from both of their bodies.
    while (b->firstJoint) {
        dxJoint* j = b->firstJoint->joint;
        // All of b's nodes for j go at once, so the loop advances each round. Clearing b's ends of
        // the joint then leaves the helper below only the other body's list to search.
        unlinkJointNodes(b, j);
        for (int i = 0; i < 2; i++)
            if (j->node[i].body == b)
                j->node[i].body = nullptr;
        removeJointReferencesFromAttachedBodies(j);
    }

    *b->tome = b->next;
    if (b->next)
        b->next->tome = b->tome;
    b->world->bodyCount--;
    ourFree(b);
}

// ---------------------------------------------------------------------------
// Enable, disable, lock

static void enableAndSpread(dxBody* b)
{
    // Insertion and the flag come before the recursion, so a ring of joints that leads back to b
    // finds it awake and stops.
    activeInsert(b);
    b->flags &= ~eBodyFlag_Disabled;
    // Without previous contacts the body counts as unsettled when the sweep space gathers geoms
    // for the level set.
    b->prevContacts = nullptr;
    for (dxJointNode* n = b->firstJoint; n; n = n->next) {
        dxBody* other = n->body;
        // The spread does not look past awake or locked bodies: in a chain A, B, C with B locked,
        // enabling A leaves C asleep.
        if (other && (other->flags & eBodyFlag_Disabled) && !(other->flags & eBodyFlag_Locked))
            enableAndSpread(other);
    }
}

// The caller must know that b is disabled, as activeInsert does not check; a lock on b is ignored
// as well.
void BodyEnableNoTest(dxBody* b) { enableAndSpread(b); }

void BodyEnableAlreadyLocked(dxBody* b)
{
    // Does the same as BodyEnable but leaves the auto-disable timer as it was.
    if (!(b->flags & eBodyFlag_Disabled) || (b->flags & eBodyFlag_Locked))
        return;
    enableAndSpread(b);
}

void BodyEnable(dxBody* b)
{
    if (!(b->flags & eBodyFlag_Disabled) || (b->flags & eBodyFlag_Locked))
        return;
    enableAndSpread(b);
    // Only b gets a fresh timer; bodies woken through its joints keep theirs.
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyDisable(dxBody* b)
{
    if (b->flags & eBodyFlag_Disabled)
        return;
    activeRemove(b);
    b->prevContacts = nullptr;
    b->flags |= eBodyFlag_Disabled;
    zero3(b->linearVel);
    zero3(b->angularVel);
    zero3(b->lastLinearVel);
    zero3(b->lastAngularVel);
}

void BodyDisableAlreadyLocked(dxBody* b) { BodyDisable(b); }

int BodyIsEnabled(dxBody* b) { return (b->flags & eBodyFlag_Disabled) ? 0 : 1; }

static void lockAndSpread(dxBody* b)
{
    // The flag is set first so that the recursion ends on rings of joints. Unlike waking, locking
    // passes through sleeping and awake neighbours alike.
    b->flags |= eBodyFlag_Locked;
    BodyDisable(b);
    for (dxJointNode* n = b->firstJoint; n; n = n->next)
        if (n->body && !(n->body->flags & eBodyFlag_Locked))
            lockAndSpread(n->body);
}

void BodyLock(dxBody* b) { lockAndSpread(b); }

static void unlockSpread(dxBody* b)
{
    // The callers have already cleared b's own flag. The spread follows locked neighbours only,
    // and the unlocked bodies stay disabled until something enables them.
    for (dxJointNode* n = b->firstJoint; n; n = n->next) {
        if (n->body && (n->body->flags & eBodyFlag_Locked)) {
            n->body->flags &= ~eBodyFlag_Locked;
            unlockSpread(n->body);
        }
    }
}

void BodyUnlock(dxBody* b)
{
    b->flags &= ~eBodyFlag_Locked;
    unlockSpread(b);
}

int BodyIsLocked(dxBody* b) { return (b->flags & eBodyFlag_Locked) ? 1 : 0; }

int BodyIsAutoDisableCandidate(dxBody* b) { return b->autoDisableTimer < kAutoDisableTimerMax ? 1 : 0; }

void BodySetAutoDisableTimerToMax(dxBody* b) { b->autoDisableTimer = kAutoDisableTimerMax; }

void BodyInputNextFrame(dxBody* b)
{
    // While the flag is set, external forces and torques are refused and the sweep space treats
    // the body as moving. A disabled body stays disabled.
    b->flags |= eBodyFlag_InputNextFrame;
    b->autoDisableTimer = kInputNextFrameTimer;
}

// Tells only whether a previous contact list exists: a list of five contacts gives 1 as well.
int BodyGetPrevContactCount(dxBody* b) { return b->prevContacts ? 1 : 0; }

void BodySetFiniteRotationMode(dxBody* b, int mode)
{
    if (mode)
        b->flags |= eBodyFlag_FiniteRotation;
    else
        b->flags &= ~eBodyFlag_FiniteRotation;
}

// ---------------------------------------------------------------------------
// Pose and velocities

static void placeGeoms(dxBody* b)
{
    forEachBodyGeom(b->firstGeom, [](dxGeom* g) {
        if (gBodyGeomHooks.bodyPlaced)
            gBodyGeomHooks.bodyPlaced(g);
    });
}

void BodySetPosition(dxBody* b, float x, float y, float z)
{
    // prevPosition is set along with position, so a placement is not mistaken for movement:
    // bodyMovedOrUnsettled compares the two, and BodyGetLastPointVel measures from prevPosition.
    b->position[0] = b->prevPosition[0] = x;
    b->position[1] = b->prevPosition[1] = y;
    b->position[2] = b->prevPosition[2] = z;
    b->positionHistory = 0;
    b->autoDisableTimer = kAutoDisableTimerMax;
    placeGeoms(b);
}

void BodySetRotation(dxBody* b, const float* R)
{
    // The matrix goes through a normalized quaternion, so the stored quaternion and matrix
    // describe the same rotation even when R has drifted a little from orthonormal.
    float q[4];
    dRtoQ(R, q);
    Normalize4(q);
    for (int i = 0; i < 4; i++)
        b->quaternion[i] = q[i];
    dQtoR(q, b->rotation);
    b->autoDisableTimer = kAutoDisableTimerMax;
    placeGeoms(b);
}

const float* BodyGetPosition(dxBody* b) { return b->position; }
const float* BodyGetRotation(dxBody* b) { return b->rotation; }
const float* BodyGetLinearVel(dxBody* b) { return b->linearVel; }
const float* BodyGetAngularVel(dxBody* b) { return b->angularVel; }
const float* BodyGetLastLinearVel(dxBody* b) { return b->lastLinearVel; }

void BodySetLinearVel(dxBody* b, float x, float y, float z)
{
    // The limit holds per axis, not for the speed as a whole: with a limit of 10, (12, 3, -20)
    // becomes (10, 3, -10), which also changes the direction.
    float l = b->linearVelLimit;
    b->linearVel[0] = clampf(x, -l, l);
    b->linearVel[1] = clampf(y, -l, l);
    b->linearVel[2] = clampf(z, -l, l);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodySetAngularVel(dxBody* b, float x, float y, float z)
{
    float l = b->angularVelLimit;
    b->angularVel[0] = clampf(x, -l, l);
    b->angularVel[1] = clampf(y, -l, l);
    b->angularVel[2] = clampf(z, -l, l);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

CVector BodyGetAvgLinearVel(dxBody* b)
{
    return CVector(0.5f * (b->linearVel[0] + b->lastLinearVel[0]), 0.5f * (b->linearVel[1] + b->lastLinearVel[1]),
                   0.5f * (b->linearVel[2] + b->lastLinearVel[2]));
}

CVector BodyGetAvgAngularVel(dxBody* b)
{
    return CVector(0.5f * (b->angularVel[0] + b->lastAngularVel[0]),
                   0.5f * (b->angularVel[1] + b->lastAngularVel[1]),
                   0.5f * (b->angularVel[2] + b->lastAngularVel[2]));
}

static void pointVel(const float* v, const float* w, const float* origin, float px, float py, float pz, float* out)
{
    // The result is v + w x r, with r running from origin to the point. For w = (0, 0, 2) and r =
    // (1, 0, 0) the spin adds (0, 2, 0).
    float r[3] = {px - origin[0], py - origin[1], pz - origin[2]};
    float c[3];
    dCross3(c, w, r);
    out[0] = v[0] + c[0];
    out[1] = v[1] + c[1];
    out[2] = v[2] + c[2];
}

void BodyGetPointVel(dxBody* b, float px, float py, float pz, float* out)
{
    pointVel(b->linearVel, b->angularVel, b->position, px, py, pz, out);
}

void BodyGetLastPointVel(dxBody* b, float px, float py, float pz, float* out)
{
    // The last velocities go with the last position, since r must be measured from where the body
    // was then.
    pointVel(b->lastLinearVel, b->lastAngularVel, b->prevPosition, px, py, pz, out);
}

void BodyAngularVelDamp(dxBody* b, float a, float c)
{
    // Takes away the share a * c of the spin: 0.5 and 0.1 remove 5 percent. A product of 1 stops
    // the spin, and a larger one reverses it.
    float k = a * c;
    for (int i = 0; i < 3; i++)
        b->angularVel[i] -= b->angularVel[i] * k;
}

void BodyAddDrag(dxBody* b, float k)
{
    // k is the share that stays, so 0.9 slows the body by a tenth and 1 changes nothing.
    for (int i = 0; i < 3; i++) {
        b->linearVel[i] *= k;
        b->angularVel[i] *= k;
    }
}

void BodySetLinearVelLimit(dxBody* b, float limit) { b->linearVelLimit = limit; }
void BodySetAngularVelLimit(dxBody* b, float limit) { b->angularVelLimit = limit; }

// ---------------------------------------------------------------------------
// Mass, forces and settings

void BodySetMass(dxBody* b, const Mass* m)
{
    b->mass = *m;
    // A mass of 4 gives an inverse of 0.25. Zero mass skips the division and the inversion and
    // stores zero inverses, the usual form of a body that no force can move.
    if (m->mass != 0.0f) {
        if (!InvertPDMatrix(b->mass.inertia, b->invInertia, 3))
            dRSetIdentity(b->invInertia);
        b->invMass = 1.0f / m->mass;
    } else {
        for (int i = 0; i < 12; i++)
            b->invInertia[i] = 0.0f;
        b->invMass = 0.0f;
    }
}

void BodyGetMass(dxBody* b, Mass* m) { *m = b->mass; }
float BodyGetMassValue(dxBody* b) { return b->mass.mass; }

static inline void add3(float* acc, float x, float y, float z)
{
    acc[0] += x;
    acc[1] += y;
    acc[2] += z;
}

// acc += (p - position) x f
static void addMoment(dxBody* b, float* acc, float fx, float fy, float fz, float px, float py, float pz)
{
    // The lever arm runs from the body's position to the point. A force of (0, 10, 0) applied 2
    // units along x adds a torque of (0, 0, 20).
    float r[3] = {px - b->position[0], py - b->position[1], pz - b->position[2]};
    float f[3] = {fx, fy, fz};
    float t[3];
    dCross3(t, r, f);
    add3(acc, t[0], t[1], t[2]);
}

void BodyAddForce(dxBody* b, float fx, float fy, float fz)
{
    add3(b->force, fx, fy, fz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyAddTorque(dxBody* b, float tx, float ty, float tz)
{
    add3(b->torque, tx, ty, tz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyAddForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz)
{
    add3(b->force, fx, fy, fz);
    addMoment(b, b->torque, fx, fy, fz, px, py, pz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyAddExternalForce(dxBody* b, float fx, float fy, float fz)
{
    // While the InputNextFrame flag is set the push is dropped, not queued, and the timer keeps
    // its value.
    if (b->flags & eBodyFlag_InputNextFrame)
        return;
    add3(b->externalForce, fx, fy, fz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyAddExternalTorque(dxBody* b, float tx, float ty, float tz)
{
    if (b->flags & eBodyFlag_InputNextFrame)
        return;
    add3(b->externalTorque, tx, ty, tz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodyAddExternalForceAtPos(dxBody* b, float fx, float fy, float fz, float px, float py, float pz)
{
    if (b->flags & eBodyFlag_InputNextFrame)
        return;
    add3(b->externalForce, fx, fy, fz);
    addMoment(b, b->externalTorque, fx, fy, fz, px, py, pz);
    b->autoDisableTimer = kAutoDisableTimerMax;
}

void BodySetForce(dxBody* b, float fx, float fy, float fz)
{
    // Replaces the sum gathered so far, and unlike BodyAddForce leaves the auto-disable timer
    // alone.
    b->force[0] = fx;
    b->force[1] = fy;
    b->force[2] = fz;
}

void BodySetTorque(dxBody* b, float tx, float ty, float tz)
{
    b->torque[0] = tx;
    b->torque[1] = ty;
    b->torque[2] = tz;
}

void BodySetFidelity(dxBody* b, ESimFidelity fidelity) { b->fidelity = fidelity; }
void BodySetActor(dxBody* b, CActor* actor) { b->actor = actor; }
void BodySetNotifyContext(dxBody* b, void* context) { b->notifyContext = context; }
void BodySetNotifyMovedCallback(dxBody* b, BodyMovedCallback callback) { b->movedCallback = callback; }
void BodySetDerivativeCallback(dxBody* b, BodyDerivativeCallback callback) { b->derivativeCallback = callback; }
void BodySetGravityScale(dxBody* b, float scale) { b->gravityScale = scale; }
void BodySetTimeFactor(dxBody* b, float factor) { b->timeFactor = factor; }

// ---------------------------------------------------------------------------
// Joint creation, attachment and destruction

void JointInit(dxWorld* w, dxJoint* j)
{
    j->world = w;
    j->next = nullptr;
    j->tome = nullptr;
    j->userData = nullptr;
    j->tag = 0;
    j->vtable = nullptr;
    j->flags = 0;
    for (int i = 0; i < 2; i++) {
        j->node[i].joint = j;
        j->node[i].body = nullptr;
        j->node[i].next = nullptr;
    }
    j->feedback = nullptr;
    j->erpOverride = -1.0f;
    j->cfmOverride = -1.0f;
    for (int i = 0; i < 6; i++)
        j->lastImpulses[i] = 0.0f;
    j->actor = nullptr;

    j->next = w->firstJoint;
    j->tome = &w->firstJoint;
    if (w->firstJoint)
        w->firstJoint->tome = &j->next;
    w->firstJoint = j;
    w->jointCount++;
}

dxJoint* createJoint(dxWorld* w, dxJointGroup* group, dxJointVtable* vt)
{
    dxJoint* j;
    if (group) {
        j = (dxJoint*)group->current->alloc(vt->size);
        group->jointCount++;
    } else {
        j = (dxJoint*)ourMalloc2(vt->size);
        if (!j)
            GTFO("createJoint - Out of memory");
    }
    // vt->size covers the fields that a joint type adds to dxJoint, which JointInit does not
    // touch.
    memset(j, 0, vt->size);
    JointInit(w, j);
    // Set after JointInit, which clears vtable and flags. The type's init runs last and sees a
    // joint that is already in the world's list.
    j->vtable = vt;
    if (group)
        j->flags |= eJointFlag_InGroup;
    if (vt->init)
        vt->init(j);
    return j;
}

dxJoint* JointCreateBall(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__ball_vtable); }
dxJoint* JointCreateHinge(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__hinge_vtable); }
dxJoint* JointCreateSlider(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__slider_vtable); }
dxJoint* JointCreateUniversal(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__universal_vtable); }
dxJoint* JointCreateHinge2(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__hinge2_vtable); }
dxJoint* JointCreateFixed(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__fixed_vtable); }
dxJoint* JointCreateAMotor(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__amotor_vtable); }
dxJoint* JointCreateLMotor(dxWorld* w, dxJointGroup* g) { return createJoint(w, g, &__lmotor_vtable); }

// Unlinks from b's node list the first node whose joint is j.
static void unlinkFirstNode(dxBody* b, dxJoint* j)
{
    // Stops at the first hit because an attached end has one node. A joint with both ends on the
    // same body has two nodes there, and removeJointReferencesFromAttachedBodies calls this once
    // per end.
    for (dxJointNode** link = &b->firstJoint; *link; link = &(*link)->next) {
        if ((*link)->joint == j) {
            *link = (*link)->next;
            return;
        }
    }
}

void removeJointReferencesFromAttachedBodies(dxJoint* j)
{
    if (j->node[0].body)
        unlinkFirstNode(j->node[0].body, j);
    if (j->node[1].body)
        unlinkFirstNode(j->node[1].body, j);
    for (int i = 0; i < 2; i++) {
        j->node[i].body = nullptr;
        j->node[i].next = nullptr;
    }
}

static void unlinkFromWorld(dxJoint* j)
{
    // Contact joints carry a world but are not in its list.
    if (!j->tome)
        return;
    *j->tome = j->next;
    if (j->next)
        j->next->tome = j->tome;
    j->next = nullptr;
    j->tome = nullptr;
    j->world->jointCount--;
}

void JointAttach(dxJoint* j, dxBody* b1, dxBody* b2)
{
    // The old nodes must leave their lists before their next pointers are overwritten below, or
    // the old bodies' lists would run on into the new ones.
    if (j->node[0].body || j->node[1].body)
        removeJointReferencesFromAttachedBodies(j);

    // A lone body goes into node 0 whichever argument it came in. After JointAttach(j, null, B)
    // node 0 holds B, and the Reversed flag lets JointGetBody answer null for index 0 and B for
    // index 1.
    if (!b1) {
        b1 = b2;
        b2 = nullptr;
        j->flags |= eJointFlag_Reversed;
    } else {
        j->flags &= ~eJointFlag_Reversed;
    }

    j->node[0].body = b1;
    j->node[1].body = b2;
    if (b1) {
        // The nodes are linked crosswise: b1's list gets node 1, whose body is b2. Walking a
        // body's list thus yields the body at the other end, or null when there is none, and the
        // spreading functions rely on this.
        j->node[1].next = b1->firstJoint;
        b1->firstJoint = &j->node[1];
    } else {
        j->node[1].next = nullptr;
    }
    if (b2) {
        j->node[0].next = b2->firstJoint;
        b2->firstJoint = &j->node[0];
    } else {
        j->node[0].next = nullptr;
    }

    // A joint across a locked and an unlocked body unlocks the locked side.
    if (b1 && b2) {
        // Two locked bodies stay locked. BodyUnlock also unlocks the locked bodies joined to the
        // one it is given, without waking them.
        bool locked1 = (b1->flags & eBodyFlag_Locked) != 0;
        bool locked2 = (b2->flags & eBodyFlag_Locked) != 0;
        if (locked1 && !locked2)
            BodyUnlock(b1);
        else if (!locked1 && locked2)
            BodyUnlock(b2);
    }
}

void JointDestroy(dxJoint* j)
{
    // A grouped joint's memory belongs to its group's arena, so this call does nothing and the
    // joint stays attached and in the world.
    if (j->flags & eJointFlag_InGroup)
        return;
    removeJointReferencesFromAttachedBodies(j);
    if (j->world)
        unlinkFromWorld(j);
    ourFree(j);
}

int JointGetType(dxJoint* j) { return j->vtable->type; }

dxBody* JointGetBody(dxJoint* j, int index)
{
    if (index < 0 || index > 1)
        return nullptr;
    if (j->flags & eJointFlag_Reversed)
        index = 1 - index;
    return j->node[index].body;
}

void JointEnable(dxJoint* j) { j->flags &= ~eJointFlag_Disabled; }
int JointIsEnabled(dxJoint* j) { return (j->flags & eJointFlag_Disabled) ? 0 : 1; }
void JointSetActor(dxJoint* j, CActor* actor) { j->actor = actor; }
void JointSetFeedback(dxJoint* j, JointFeedback* feedback) { j->feedback = feedback; }

int AreConnectedExcluding(dxBody* a, dxBody* b, int type)
{
    // Searching a's list is enough, because a joint between two bodies has a node in both lists. A
    // joint of the given type does not end the search.
    for (dxJointNode* n = a->firstJoint; n; n = n->next)
        if (n->body == b && n->joint->vtable->type != type)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Joint groups

dxJointGroup* JointGroupCreate(int maxSize)
{
    dxJointGroup* g = (dxJointGroup*)ourMalloc2(sizeof(dxJointGroup));
    dxObjectStack* a = (dxObjectStack*)ourMalloc2(sizeof(dxObjectStack));
    dxObjectStack* b = (dxObjectStack*)ourMalloc2(sizeof(dxObjectStack));
    if (!g || !a || !b)
        GTFO("JointGroupCreate - Out of memory");
    a->init();
    b->init();
    g->jointCount = 0;
    g->stackA = a;
    g->stackB = b;
    g->current = a;
    if (maxSize != 0) {
        a->preAlloc(maxSize);
        b->preAlloc(maxSize);
    }
    return g;
}

static void switchStacks(dxJointGroup* g)
{
    // The arena just left is not reset here, so the joints in it keep their memory until a later
    // switch makes it current again.
    g->jointCount = 0;
    g->current = (g->current == g->stackA) ? g->stackB : g->stackA;
    g->current->reset();
}

void JointGroupEmpty(dxJointGroup* g)
{
    // Collect the joints in creation order, then detach them newest first.
    int count = g->jointCount;
    if (count > 0) {
        // Joints differ in size, and the arena is walked forward by the vtable size of each one,
        // so the pointers are collected first to allow the pass in reverse.
        dxJoint** joints = (dxJoint**)ourMalloc2(count * (int)sizeof(dxJoint*));
        if (!joints)
            GTFO("JointGroupEmpty - Out of memory");
        dxObjectStack* s = g->current;
        s->rewind();
        int found = 0;
        while (found < count) {
            dxJoint* j = (dxJoint*)s->current();
            if (!j)
                break;
            joints[found++] = j;
            s->advance(j->vtable->size);
        }
        for (int i = found - 1; i >= 0; i--) {
            dxJoint* j = joints[i];
            if (!j->world)
                continue;
            removeJointReferencesFromAttachedBodies(j);
            unlinkFromWorld(j);
        }
        ourFree(joints);
    }
    switchStacks(g);
}

void JointGroupClear(dxJointGroup* g) { switchStacks(g); }

void JointGroupDestroy(dxJointGroup* g)
{
    // Bodies and the world must let go of the joints before the arenas that hold them are freed.
    JointGroupEmpty(g);
    g->stackA->freeAll();
    g->stackB->freeAll();
    ourFree(g->stackA);
    ourFree(g->stackB);
    ourFree(g);
}
