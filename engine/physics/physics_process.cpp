// One frame of the physics manager: the main world's sub-steps with their
// collision pass, waking, pinch resolution, step and contact notifications;
// the moved notifications; the debris world's step; and the island waking
// the manager does on request.
#include "engine/physics/physics.h"

#include "engine/core/heap.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/contact.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/pinch.h"
#include "engine/physics/space.h"
#include "engine/physics/stepfast.h"
#include "engine/physics/sweep_objects.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

int listCount(const SPhysicsGeomList& list);

// What the manager has still to visit while its callbacks run: a copy of a
// world's active list and, for the contact notifications, the contact groups
// of those bodies' previous contact lists (callbacks can only shorten those
// lists, never add to them). Callbacks may wake, disable, move or destroy
// bodies and geoms: a destroyed body drops out of the copy, and a destroyed
// geom is cleared from the groups (a group with a missing geom makes no
// callback), and from the wake list, so nothing freed is visited.
class CNotifyWatch {
public:
    CNotifyWatch(dxWorld* w, bool withContacts)
    {
        if (w->activeCount > 0) {
            mBodies = (dxBody**)ourMalloc2(w->activeCount * (int)sizeof(dxBody*));
            if (!mBodies)
                GTFO("CPhysics::process - Out of memory");
            for (dxBody* b = w->firstActive; b && mCount < w->activeCount; b = b->nextActive)
                mBodies[mCount++] = b;
        }
        if (withContacts) {
            int n = 0;
            for (int i = 0; i < mCount; i++)
                for (SContactListElement* e = mBodies[i]->prevContacts; e; e = e->next)
                    n += e->group ? 1 : 0;
            if (n > 0) {
                mGroups = (dxJointContactGroup**)ourMalloc2(n * (int)sizeof(dxJointContactGroup*));
                if (!mGroups)
                    GTFO("CPhysics::process - Out of memory");
                for (int i = 0; i < mCount; i++)
                    for (SContactListElement* e = mBodies[i]->prevContacts; e; e = e->next)
                        if (e->group)
                            mGroups[mGroupCount++] = e->group;
            }
        }
        mOuter = sInnermost;
        mOuterHook = gPhysicsObjectDestroyed;
        sInnermost = this;
        gPhysicsObjectDestroyed = objectDestroyed;
    }
    ~CNotifyWatch()
    {
        sInnermost = mOuter;
        gPhysicsObjectDestroyed = mOuterHook;
        ourFree(mGroups);
        ourFree(mBodies);
    }
    CNotifyWatch(const CNotifyWatch&) = delete;
    CNotifyWatch& operator=(const CNotifyWatch&) = delete;

    int count() const { return mCount; }
    // Null once the body has been destroyed.
    dxBody* operator[](int i) const { return mBodies[i]; }

private:
    static void objectDestroyed(const void* object)
    {
        for (CNotifyWatch* w = sInnermost; w; w = w->mOuter) {
            for (int i = 0; i < w->mCount; i++)
                if (w->mBodies[i] == object)
                    w->mBodies[i] = nullptr;
            for (int i = 0; i < w->mGroupCount; i++) {
                dxJointContactGroup* g = w->mGroups[i];
                if (g->geom1 == object)
                    g->geom1 = nullptr;
                if (g->geom2 == object)
                    g->geom2 = nullptr;
            }
        }
        // The geoms woken in this sub-step have their islands walked after
        // the notifications: a destroyed one is dropped from the queue.
        SPhysicsGeomList& woken = gPhysics->wakeList;
        const int n = listCount(woken);
        for (int i = 0; i < n; i++)
            if (woken.entries[i] == object)
                woken.entries[i] = nullptr;
    }

    static CNotifyWatch* sInnermost;
    CNotifyWatch* mOuter = nullptr;
    void (*mOuterHook)(const void*) = nullptr;
    dxBody** mBodies = nullptr;
    int mCount = 0;
    dxJointContactGroup** mGroups = nullptr;
    int mGroupCount = 0;
};

CNotifyWatch* CNotifyWatch::sInnermost = nullptr;

int listCount(const SPhysicsGeomList& list)
{
    return list.count < kPhysicsGeomListSize ? list.count : kPhysicsGeomListSize;
}

const float* lastVelocity(const dxGeom* g)
{
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return g->body ? g->body->lastLinearVel : kZero;
}

// The group's contact joints act on one body only (a static or locked
// other side).
bool groupHasNoSecondBody(dxJointContactGroup* group)
{
    if (group->count < 1)
        return true;
    return contactGroupJoints(group)[0].body2() == nullptr;
}

// Makes the contact callbacks of one group as seen from body b.
void notifyGroup(dxBody* b, dxJointContactGroup* group)
{
    dxGeom* g1 = group->geom1;
    dxGeom* g2 = group->geom2;
    if (!g1 || !g2 || (!g1->notifyCallback && !g2->notifyCallback))
        return;
    dxBody* other = (g1->body == b) ? g2->body : g1->body;
    // Each geom's callback fires from one of the two bodies' walks only: the
    // first geom's from the greater body, the second's from the lesser (a
    // missing body counts as lowest); a one-body group fires both.
    const bool single = groupHasNoSecondBody(group);
    const uintptr_t self = (uintptr_t)b;
    const uintptr_t them = (uintptr_t)other;
    const bool firstTurn = single || self > them;
    const bool secondTurn = single || self < them;
    bool fast1 = true;
    bool fast2 = true;
    if (g1->notifyThreshold > 0.0f || g2->notifyThreshold > 0.0f) {
        const float* v1 = lastVelocity(g1);
        const float* v2 = lastVelocity(g2);
        float d[3] = {v1[0] - v2[0], v1[1] - v2[1], v1[2] - v2[2]};
        float e = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        fast1 = e >= g1->notifyThreshold * g1->notifyThreshold;
        fast2 = e >= g2->notifyThreshold * g2->notifyThreshold;
    }
    if (g1->notifyCallback && fast1 && firstTurn)
        g1->notifyCallback(g1->notifyContext, group);
    // The first callback may have destroyed the second geom.
    g2 = group->geom2;
    if (g2 && g2->notifyCallback && fast2 && secondTurn)
        g2->notifyCallback(g2->notifyContext, group);
}

void activateGeom(dxGeom* g)
{
    if (g->sweepId == -1 && gSweepObjects->addObject(g) != 1)
        GTFO("Error adding object to sweep and prune system");
    if (gPhysicsLevelSetHooks.activateIslandRecursive)
        gPhysicsLevelSetHooks.activateIslandRecursive(g->sweepId, false);
}

} // namespace

void nearCallback(void* context, dxGeom* g1, dxGeom* g2)
{
    Contact contacts[kNearCallbackContactRoom];
    memset(contacts, 0, sizeof(contacts));
    int n = Collide(g1, g2, kNearCallbackContactsWanted, &contacts[0].geom, (int)sizeof(Contact));
    if (n > kNearCallbackContactRoom)
        n = kNearCallbackContactRoom;
    if (n > 0)
        CPhysics::processContacts((SPhysicsContext*)context, g1, g2, contacts, n);
}

void enableCollidedBodies(SPhysicsContext* context)
{
    SPhysicsGeomList& list = gPhysics->wakeList;
    const int n = listCount(list);
    for (int i = 0; i < n; i++) {
        dxGeom* g = list.entries[i];
        if (!g)
            continue;
        dxBody* b = g->body;
        if (!b || !(b->flags & eBodyFlag_Disabled)) {
            list.entries[i] = nullptr;
            continue;
        }
        BodyEnable(b);
        b->autoDisableTimer = kAutoDisableTimerMax;
        // Freshly woken, the body meets the level in this sub-step too.
        if ((g->collideBits & 1) && odeSetID)
            nearCallback(context, g, odeSetID);
    }
}

void CPhysics::process(float dt, int subSteps)
{
    if (!mainContactGroup)
        mainContactGroup = JointGroupCreate(0);
    // Nothing to step before init.
    if (!mainWorld || !mainSpace)
        return;
    // A frame of no time, or of a time that is not a number, steps nothing.
    if (!(dt > 0.0f) || !std::isfinite(dt)) {
        mainSpace->cleanGeoms();
        return;
    }

    const float h = subSteps > 0 ? dt / (float)subSteps : 0.0f;
    for (int step = 0; step < subSteps; step++) {
        SPhysicsContext context = {mainWorld, mainSpace, mainContactGroup};
        SpaceCollide(mainSpace, &context, nearCallback);
        enableCollidedBodies(&context);
        checkJointedBodyCollisions(&context);
        WorldStepFast1(mainWorld, h, 1);
        notifyContacts(mainWorld);
        JointGroupClear(mainContactGroup);
        // The islands of the bodies woken in this sub-step wake as a whole.
        const int n = listCount(wakeList);
        for (int i = 0; i < n; i++) {
            dxGeom* g = wakeList.entries[i];
            if (g && g->body && !(g->body->flags & eBodyFlag_Disabled) && gPhysicsLevelSetHooks.activateIslandRecursive)
                gPhysicsLevelSetHooks.activateIslandRecursive(g->sweepId, false);
        }
    }

    notifyMoved();

    // Debris is stepped once per frame at the fixed rate, without waking
    // passes (its contacts wake touched chunks at once), pinch resolution or
    // notifications.
    if (debrisContactGroup && debrisWorld && debrisSpace) {
        SPhysicsContext context = {debrisWorld, debrisSpace, debrisContactGroup};
        SpaceCollide(debrisSpace, &context, nearCallback);
        WorldStepFast1(debrisWorld, 1.0f / kMaxFrameRate, 1);
        JointGroupClear(debrisContactGroup);
    }
}

void CPhysics::notifyContacts(dxWorld* world)
{
    CNotifyWatch bodies(world, true);
    for (int i = 0; i < bodies.count(); i++) {
        dxBody* b = bodies[i];
        for (SContactListElement* e = b ? b->prevContacts : nullptr; e; e = e->next) {
            if (e->group)
                notifyGroup(b, e->group);
            if (!bodies[i])
                break;  // a callback destroyed the body
        }
    }
}

void CPhysics::notifyMoved()
{
    if (!mainWorld || mainWorld->activeCount == 0)
        return;
    CNotifyWatch bodies(mainWorld, false);
    for (int i = 0; i < bodies.count(); i++) {
        dxBody* b = bodies[i];
        if (!b || (b->flags & eBodyFlag_Disabled))
            continue;
        if (b->position[1] < kPhysicsWorldFloorY) {
            // It fell out of the world.
            BodyDisable(b);
            continue;
        }
        b->flags &= ~(uint32_t)eBodyFlag_InputNextFrame;
        if (b->movedCallback) {
            b->movedCallback(b->notifyContext);
            if (!bodies[i])
                continue;  // the callback destroyed its own body
        }
        for (int k = 0; k < 3; k++) {
            b->externalForce[k] = 0.0f;
            b->externalTorque[k] = 0.0f;
        }
        if (b->derivativeCallback)
            b->derivativeCallback(b->notifyContext, nullptr, nullptr, 0.0f);
    }
}

void CPhysics::addSetContactsToNonMovingBodies(SPhysicsContext* context)
{
    dxGeom* set = odeSetID;
    if (!set || !context || !context->world || !context->group)
        return;
    for (dxBody* b = context->world->firstActive; b; b = b->nextActive) {
        if (b->flags & eBodyFlag_InputNextFrame)
            continue;
        if (b->prevPosition[0] != b->position[0] || b->prevPosition[1] != b->position[1] ||
            b->prevPosition[2] != b->position[2])
            continue;
        for (SContactListElement* e = b->prevContacts; e; e = e->next) {
            dxJointContactGroup* old = e->group;
            if (!old || old->geom2 != set || old->count < 1)
                continue;
            // The new group names no first geom, so notifyContacts passes it by.
            dxJointContactGroup* kept = createContactJointLocal(b, nullptr, nullptr, set, context->world,
                                                                context->group, &__contact_vtable, old->count, false);
            if (!kept)
                continue;
            dxJointContact* joints = contactGroupJoints(kept);
            memcpy((void*)joints, (const void*)contactGroupJoints(old), old->count * sizeof(dxJointContact));
            dJointAttachContactLocal(joints, b, nullptr, old->count);
        }
    }
}

void CPhysics::activateIsland(dxBody* body)
{
    if (mainSpace)
        mainSpace->cleanGeoms();
    for (dxGeom* g = body->firstGeom; g; g = g->bodyNext)
        if (g->flags & eGeomFlag_Enabled)
            activateGeom(g);
    BodyEnable(body);
}

void CPhysics::activateIsland(dxGeom* geom)
{
    if (mainSpace)
        mainSpace->cleanGeoms();
    activateGeom(geom);
}
