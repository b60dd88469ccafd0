// Island building, the step of a world and auto-disable.
#include "engine/physics/stepfast.h"

#include "engine/core/heap.h"
#include "engine/physics/body_geom_hooks.h"
#include "engine/physics/joint.h"
#include "engine/physics/qstep.h"
#include "engine/platform/gtfo.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A pointer array for one step: sized from the world's counts up front, and
// grown if the counts fall short (contact joints made without raising the
// world's count, bodies reached through contacts while asleep).
template <typename T>
struct SStepArray {
    T** items = nullptr;
    int count = 0;
    int capacity = 0;

    void init(int n)
    {
        capacity = n > 0 ? n : 1;
        items = (T**)ourMalloc2(capacity * (int)sizeof(T*));
        if (!items)
            GTFO("processBodiesAndJoints - Out of memory");
    }
    void push(T* p)
    {
        if (count == capacity) {
            int grown = capacity * 2;
            T** more = (T**)ourRealloc2(items, grown * (int)sizeof(T*));
            if (!more)
                GTFO("processBodiesAndJoints - Out of memory");
            items = more;
            capacity = grown;
        }
        items[count++] = p;
    }
    T* pop() { return items[--count]; }
    void kill()
    {
        ourFree(items);
        items = nullptr;
    }
};

}  // namespace

void WorldStepFast1(dxWorld* w, float dt, int) { processBodiesAndJoints(w, dt); }

// Tags the other body reached from c and queues it for the island. Locked
// and sleeping bodies stay out (the solver treats them as static).
static void reachBody(dxBody* other, int island, SStepArray<dxBody>& stack)
{
    if (!other || other->tag || (other->flags & (eBodyFlag_Locked | eBodyFlag_Disabled)))
        return;
    other->tag = 1;
    other->islandId = island;
    stack.push(other);
}

void processBodiesAndJoints(dxWorld* w, float dt)
{
    if (w->activeCount == 0)
        return;
    // A step length that is not a number moves nothing instead of turning
    // every awake body's pose into one.
    if (!std::isfinite(dt))
        dt = 0.0f;

    // Sleeping bodies jointed to awake ones wake now; they enter at the head
    // of the list and are not visited by this walk. A sleeping body touched
    // by an awake one is normally woken by the physics manager before the
    // step; one it missed wakes here too, so that every body an island
    // reaches is in the active list.
    for (dxBody* b = w->firstActive; b; b = b->nextActive) {
        for (dxJointNode* n = b->firstJoint; n; n = n->next)
            if (n->body && (n->body->flags & eBodyFlag_Disabled))
                BodyEnableAlreadyLocked(n->body);
        for (SContactListElement* e = b->contacts; e; e = e->next) {
            if (!e->group || e->group->count <= 0)
                continue;
            dxJointContact* first = contactGroupJoints(e->group);
            dxBody* other = (first->body1() == b) ? first->body2() : first->body1();
            if (other && (other->flags & eBodyFlag_Disabled))
                BodyEnableAlreadyLocked(other);
        }
    }

    for (dxBody* b = w->firstActive; b; b = b->nextActive)
        b->tag = 0;
    for (dxJoint* j = w->firstJoint; j; j = j->next)
        j->tag = 0;

    // Sized by the world's body count: an island may reach bodies through
    // contacts that are not in the active list.
    SStepArray<dxBody> islandBodies, stack;
    SStepArray<dxJoint> islandJoints, islandContacts;
    islandBodies.init(w->bodyCount);
    stack.init(w->bodyCount);
    islandJoints.init(w->jointCount);
    islandContacts.init(w->contactJointCount);

    int island = 0;
    for (dxBody* root = w->firstActive; root; root = root->nextActive) {
        if (root->tag || (root->flags & (eBodyFlag_Locked | eBodyFlag_Disabled)))
            continue;
        root->tag = 1;
        root->islandId = island;
        islandBodies.push(root);
        dxBody* c = root;
        for (;;) {
            for (dxJointNode* n = c->firstJoint; n; n = n->next) {
                if (n->joint->tag)
                    continue;
                n->joint->tag = 1;
                islandJoints.push(n->joint);
                reachBody(n->body, island, stack);
            }
            for (SContactListElement* e = c->contacts; e; e = e->next) {
                dxJointContactGroup* g = e->group;
                if (!g || g->count <= 0)
                    continue;
                dxJointContact* first = contactGroupJoints(g);
                if (first->tag)
                    continue;
                first->tag = 1;
                dxBody* other = (first->body1() == c) ? first->body2() : first->body1();
                reachBody(other, island, stack);
                for (int i = 0; i < g->count; i++)
                    islandContacts.push(first + i);
            }
            if (stack.count == 0)
                break;
            c = stack.pop();
            islandBodies.push(c);
        }
        island++;
    }

    // The islands become the active list, each starting with its root.
    w->firstActive = nullptr;
    for (int i = islandBodies.count - 1; i >= 0; i--) {
        dxBody* b = islandBodies.items[i];
        b->prevActive = nullptr;
        b->nextActive = w->firstActive;
        if (w->firstActive)
            w->firstActive->prevActive = b;
        w->firstActive = b;
    }
    w->activeCount = islandBodies.count;

    SSolverInstance* solver = (SSolverInstance*)ourMalloc2((int)sizeof(SSolverInstance));
    if (!solver)
        GTFO("CPhysics::startSolving - Out of memory");
    new (solver) SSolverInstance();
    solver->setup(w, islandBodies.items, islandBodies.count, islandJoints.items, islandJoints.count,
                  islandContacts.items, islandContacts.count, dt);
    solver->runSolver();
    solver->freeMemory();
    ourFree(solver);

    islandBodies.kill();
    stack.kill();
    islandJoints.kill();
    islandContacts.kill();

    postSolverStep(w, dt);
}

void postSolverStep(dxWorld* w, float dt)
{
    SStepArray<dxBody> bodies;
    bodies.init(w->activeCount);
    for (dxBody* b = w->firstActive; b; b = b->nextActive)
        bodies.push(b);

    for (int i = 0; i < bodies.count; i++) {
        dxBody* b = bodies.items[i];
        forEachBodyGeom(b->firstGeom, [](dxGeom* g) {
            if (gBodyGeomHooks.bodyStepped)
                gBodyGeomHooks.bodyStepped(g);
        });
        b->prevContacts = b->contacts;
        b->contacts = nullptr;
    }
    w->contactJointCount = 0;

    // A whole island sleeps together, never a single body of it.
    int start = 0;
    while (start < bodies.count) {
        int end = start + 1;
        while (end < bodies.count && bodies.items[end]->islandId == bodies.items[start]->islandId)
            end++;
        float top = 0.0f;
        bool quiet = true;
        for (int i = start; i < end; i++) {
            dxBody* b = bodies.items[i];
            if (b->autoDisableTimer > top)
                top = b->autoDisableTimer;
            const float* v = b->linearVel;
            const float* a = b->angularVel;
            if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= kAutoDisableLinearSpeedSq ||
                a[0] * a[0] + a[1] * a[1] + a[2] * a[2] >= kAutoDisableAngularSpeedSq)
                quiet = false;
        }
        float t = kAutoDisableTimerMax;
        if (quiet) {
            t = top - dt;
            if (t < 0.0f)
                t = 0.0f;
        }
        for (int i = start; i < end; i++) {
            bodies.items[i]->autoDisableTimer = t;
            if (t == 0.0f)
                BodyDisableAlreadyLocked(bodies.items[i]);
        }
        start = end;
    }
    bodies.kill();
}
