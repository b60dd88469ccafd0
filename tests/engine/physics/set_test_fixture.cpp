/*
 * Stands a triangle mesh in for the level by pointing the global tree-walk hooks at the running
 * fixture, then puts shapes on bodies to collide with it. The hooks are plain function pointers,
 * so they reach the fixture through one file-wide pointer and only one fixture can be current. The
 * level tree is built before the set geom is initialised, and a later rebuild swaps the tree under
 * that same geom.
 */
#include "tests/engine/physics/set_test_fixture.h"

#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/mass.h"
#include "engine/physics/sweep_space.h"
#include "tests/engine/physics/convex_test_util.h"

namespace {

SetGeomTest* gSetTest = nullptr;
void (*gWorldSetFlags)(int32_t) = nullptr;

// A null root stands for no level, so clearing levelLoaded unloads it without touching the hooks.
CBoundingVolumeNode* testSetRoot() { return gSetTest && gSetTest->hasLevel() ? gSetTest->levelRoot() : nullptr; }

void recordSetFlags(int32_t flags)
{
    if (gSetTest)
        gSetTest->setFlagsSeen.push_back(flags);
    if (gWorldSetFlags)
        gWorldSetFlags(flags);
}

} // namespace

std::vector<SCollisionTri> setTestFloor(int cells, float cell, float y)
{
    std::vector<SCollisionTri> tris;
    const float start = -0.5f * cells * cell;
    for (int i = 0; i < cells; i++) {
        for (int k = 0; k < cells; k++) {
            const float x0 = start + i * cell, z0 = start + k * cell;
            // Counter-clockwise seen from above: (b - a) x (c - a) points to +y, as does the
            // second triangle's.
            const CVector a(x0, y, z0), b(x0, y, z0 + cell), c(x0 + cell, y, z0 + cell), d(x0 + cell, y, z0);
            const CVector corners[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto& t : corners) {
                SCollisionTri tri = {};
                for (int v = 0; v < 3; v++)
                    tri.setVertex(v, t[v]);
                tri.computeNormal();
                // ShapeScenarioTest overwrites this with 0 for its flat joins.
                tri.surfaceFlags = 0x3F;
                tris.push_back(tri);
            }
        }
    }
    return tris;
}

void SetGeomTest::SetUp()
{
    PhysicsManagerTest::SetUp();
    prepareConvexTests();
    // Taken before the install so that TearDown can put back the earlier hooks.
    savedSweepHooks = gSweepSetCollisionHooks;
    installPhysicsLevelSet();
    buildLevel(setTestFloor(8, 1.0f), 4);
    gPhysics->initSet();
    set = odeSetID;
}

void SetGeomTest::TearDown()
{
    PhysicsManagerTest::TearDown();
    gSweepSetCollisionHooks = savedSweepHooks;
    scope.reset();
    gSetTest = nullptr;
}

void SetGeomTest::buildLevel(const std::vector<SCollisionTri>& tris, int leafSize)
{
    // Ends the old scope first; the reset below alone would construct the new one before
    // destroying the old.
    scope.reset();
    tree.build(tris, leafSize);
    scope.reset(new bvt_test::STreeScope(tree));
    gSetTest = this;
    levelLoaded = true;
    // Must not read recordSetFlags itself, or it would forward to itself without end.
    gWorldSetFlags = gCollisionTreeWalks.setRoomPartFlagsToIgnore;
    gCollisionTreeWalks.setRoomPartFlagsToIgnore = recordSetFlags;
    gCollisionTreeWalks.setRoot = testSetRoot;
}

dxGeom* SetGeomTest::addShape(int geomClass, float x, float y, float z)
{
    dxSpace* space = gPhysics->mainSpace;
    dxGeom* g = nullptr;
    switch (geomClass) {
    case eGeomClass_Sphere:
        g = CreateSphere(space, 0.5f);
        break;
    case eGeomClass_Box:
        g = CreateBox(space, 1.0f, 1.0f, 1.0f);
        break;
    case eGeomClass_Capsule:
        g = CreateCapsule(space, 0.5f, 1.0f);
        break;
    case eGeomClass_Cylinder:
        g = CreateCylinder(space, 0.5f, 1.0f);
        break;
    default: {
        g = convexTestBox(1.0f, 1.0f, 1.0f).create();
        // The convex is created outside any space, unlike the other classes.
        SpaceAdd(space, g);
        break;
    }
    }
    dxBody* b = BodyCreate(gPhysics->mainWorld);
    Mass m;
    // Every class gets the same unit box mass, even the sphere.
    MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(b, &m);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    GeomSetBody(g, b);
    g->computeAABB();
    return g;
}

void SetGeomTest::moveBody(dxGeom* g, const CVector& from, const CVector& to)
{
    dxBody* b = g->body;
    BodySetPosition(b, to.x, to.y, to.z);
    // Written after the move so that `from` stands whatever BodySetPosition stores.
    storeVec(b->prevPosition, from);
    if (g->transform)
        geomUpdateTransformPose(g);
    g->computeAABB();
}

int SetGeomTest::collideWithSet(dxGeom* g)
{
    return Collide(g, set, kSetMaxContacts, contacts, (int)sizeof(ContactGeom));
}
