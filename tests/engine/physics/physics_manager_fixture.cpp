/*
 * Brackets every manager test: SetUp prepares gSweepObjects and its quadtree before it starts
 * gPhysics, and TearDown stops the manager before it frees them. The add functions put boxes
 * straight into the manager's own spaces and worlds, so that its next frame picks them up.
 * record() hangs one SRecorded on a geom and its body, and the callbacks append to the fixture's
 * log through it.
 */
#include "tests/engine/physics/physics_manager_fixture.h"

#include "engine/math/box3d.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/mass.h"
#include "engine/physics/sweep_objects.h"
#include "tests/engine/physics/geom_test_util.h"

namespace {

dxGeom* createGroundSet(dxSpace*)
{
    dxGeom* g = createTestPlane(0.0f, 1.0f, 0.0f, 0.0f);
    g->computeAABB();
    return g;
}

dxBody* makeBoxBody(dxWorld* w, float x, float y, float z, float size, float mass)
{
    dxBody* b = BodyCreate(w);
    Mass m;
    // The mass given is the total, so a box weighs the same whatever its size.
    MassSetBoxTotal(&m, mass, size, size, size);
    BodySetMass(b, &m);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    return b;
}

} // namespace

void recordContact(void* context, const dxJointContactGroup* group)
{
    SRecorded* r = (SRecorded*)context;
    r->log->events.push_back(std::string(r->name) + " contact");
    SPhysicsEventLog::SContactSeen seen = {};
    seen.group = group;
    seen.geom1 = group->geom1;
    seen.geom2 = group->geom2;
    seen.count = group->count;
    // An empty group leaves the normal and depth at the zeros set above.
    if (group->count > 0) {
        const ContactGeom& c = contactGroupJoints((dxJointContactGroup*)group)[0].contact.geom;
        for (int i = 0; i < 3; i++)
            seen.normal[i] = c.normal[i];
        seen.depth = c.depth;
    }
    // Copied now, as the body moves on with the next sub-step; 0 stands for a geom without a body.
    seen.height = r->body ? r->body->position[1] : 0.0f;
    r->log->contacts.push_back(seen);
}

void recordMoved(void* context)
{
    SRecorded* r = (SRecorded*)context;
    r->log->events.push_back(std::string(r->name) + " moved");
}

void recordDerivative(void* context, float* force, float* torque, float dt)
{
    // The solver calls it during the step with its accumulators; the
    // manager's call after the frame has neither.
    if (force || torque)
        return;
    SRecorded* r = (SRecorded*)context;
    EXPECT_EQ(dt, 0.0f);
    r->log->events.push_back(std::string(r->name) + " derivative");
}

bool recordCollide(void* context, dxGeom*, dxGeom*)
{
    SRecorded* r = (SRecorded*)context;
    r->log->events.push_back(std::string(r->name) + " collide");
    return true;
}

void PhysicsManagerTest::SetUp()
{
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-100, -20, -100), CVector(100, 40, 100)));
    gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
    gPhysics->init();
}

void PhysicsManagerTest::TearDown()
{
    gPhysics->killSet();
    gPhysics->kill();
    gPhysicsLevelSetHooks = SPhysicsLevelSetHooks();
    // Tests may leave geoms in place, so this holds only if killSet and kill took them all out. It
    // is read before reset() so that it counts their work alone.
    EXPECT_EQ(gSweepObjects->objectCount, 0);
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    // Geoms and bodies hold these as raw contexts, so they go only after the manager is killed.
    for (SRecorded* r : recorded)
        delete r;
    recorded.clear();
}

dxGeom* PhysicsManagerTest::addMainBox(float x, float y, float z, float size, float mass)
{
    dxGeom* g = CreateBox(gPhysics->mainSpace, size, size, size);
    GeomSetBody(g, makeBoxBody(gPhysics->mainWorld, x, y, z, size, mass));
    return g;
}

dxGeom* PhysicsManagerTest::addStaticBox(float x, float y, float z, float size)
{
    dxGeom* g = CreateBox(gPhysics->mainSpace, size, size, size);
    GeomSetPosition(g, x, y, z);
    return g;
}

dxGeom* PhysicsManagerTest::addDebrisBox(float x, float y, float z, float size)
{
    dxGeom* g = CreateBox(gPhysics->debrisSpace, size, size, size);
    GeomSetBody(g, makeBoxBody(gPhysics->debrisWorld, x, y, z, size, 1.0f));
    return g;
}

void PhysicsManagerTest::record(dxGeom* g, const char* name)
{
    // The body is taken as it is now: attach it before calling record(), or no body callbacks are
    // hooked.
    SRecorded* r = new SRecorded{name, &log, g->body};
    recorded.push_back(r);
    GeomSetNotifyContext(g, r);
    GeomSetNotifyContactCallback(g, recordContact);
    if (g->body) {
        BodySetNotifyContext(g->body, r);
        BodySetNotifyMovedCallback(g->body, recordMoved);
        BodySetDerivativeCallback(g->body, recordDerivative);
    }
}

void PhysicsManagerTest::loadLevelSet()
{
    // Set before initSet, which gets the ground plane through this hook.
    gPhysicsLevelSetHooks.createSet = createGroundSet;
    gPhysics->initSet();
}
