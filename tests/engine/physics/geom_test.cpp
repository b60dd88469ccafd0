// Geoms: construction, poses through bodies and transforms, flags, bits,
// the broad-phase seam and the body hooks.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Lets a test tell whether a change reached the broad phase; SetUp() sets it back to zero.
int gRemoveCalls = 0;
// Stands in for the broad phase's removal. It is given the geom's sweepId to write to, and -1 is
// also the value a new geom starts with.
int removeHook(int32_t* id)
{
    gRemoveCalls++;
    *id = -1;
    return 1;
}

class GeomTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        gRemoveCalls = 0;
        // The hooks are global, so they are saved before one is replaced and put back in
        // TearDown(). Only removeObject changes; the others keep what was installed.
        savedHooks = gGeomBroadPhaseHooks;
        gGeomBroadPhaseHooks.removeObject = removeHook;
    }
    void TearDown() override
    {
        gGeomBroadPhaseHooks = savedHooks;
        PhysicsWorldTest::TearDown();
    }
    SGeomBroadPhaseHooks savedHooks;
};

TEST_F(GeomTest, NewGeomIsPlaceableAtTheOriginWithAllBitsAndNoBody)
{
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    EXPECT_EQ(GeomGetClass(g), eGeomClass_Sphere);
    // Compares the whole flag word, so any additional flag set at construction fails here.
    EXPECT_EQ(g->flags, 0x2Fu);
    EXPECT_EQ(g->sweepId, -1);
    EXPECT_EQ(g->categoryBits, 0xFFFFFFFFu);
    EXPECT_EQ(GeomGetCollideBits(g), 0xFFFFFFFFu);
    EXPECT_EQ(g->roomPartFlagsOverride, -1);
    EXPECT_EQ(GeomGetBody(g), nullptr);
    EXPECT_EQ(g->prevPosition, nullptr);
    expectVec(GeomGetPosition(g), 0, 0, 0);
    const float* R = GeomGetRotation(g);
    EXPECT_EQ(R[0], 1.0f);
    EXPECT_EQ(R[5], 1.0f);
    EXPECT_EQ(R[10], 1.0f);
    EXPECT_EQ(R[1], 0.0f);
    // A geom without a body carries its own pose block of 16 floats, which is counted in its size.
    // On a body the block is not counted, as GeomsFollowTheirBody checks.
    EXPECT_EQ(GeomGetSizeInBytes(g), (int)sizeof(dxSphere) + 16 * (int)sizeof(float));
    GeomDestroy(g);
    // Destroying null must simply return.
    GeomDestroy(nullptr);
}

TEST_F(GeomTest, GeomsFollowTheirBody)
{
    dxBody* b = BodyCreate(w);
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    dxGeom* x = CreateBox(nullptr, 1, 2, 3);
    GeomSetBody(s, b);
    GeomSetBody(x, b);
    // Attaching puts a geom at the head of the body's list, so x, attached last, comes first and s
    // follows it.
    EXPECT_EQ(b->firstGeom, x);
    EXPECT_EQ(GeomGetBodyNext(x), s);
    // This compares addresses, not values: an attached geom without a transform reads the body's
    // own position, so there is no copy to keep in step.
    EXPECT_EQ(GeomGetPosition(s), b->position);
    EXPECT_EQ(s->prevPosition, b->prevPosition);
    EXPECT_EQ(GeomGetSizeInBytes(s), (int)sizeof(dxSphere));

    // Setting a geom's position moves the body and so every geom of it.
    GeomSetPosition(s, 1, 2, 3);
    expectVec(b->position, 1, 2, 3);
    expectVec(GeomGetPosition(x), 1, 2, 3);
    float R[12];
    testRotation(R, 0, 1, 0, 0.5f);
    // Set through one geom and read through the other, because both go to the same body.
    GeomSetRotation(x, R);
    EXPECT_NEAR(GeomGetRotation(s)[2], R[2], 1e-5f);

    // Detaching keeps the last pose and does not mark the geom moved.
    s->flags = eGeomFlag_Placeable | eGeomFlag_Enabled;
    GeomSetBody(s, nullptr);
    EXPECT_EQ(s->flags, (uint32_t)(eGeomFlag_Placeable | eGeomFlag_Enabled));
    // The geom has a pose block of its own again; moving the body further down must no longer
    // reach it.
    EXPECT_NE(GeomGetPosition(s), b->position);
    expectVec(GeomGetPosition(s), 1, 2, 3);
    EXPECT_NEAR(GeomGetRotation(s)[2], R[2], 1e-5f);
    EXPECT_EQ(b->firstGeom, x);
    EXPECT_EQ(GeomGetBodyNext(x), nullptr);
    BodySetPosition(b, 5, 5, 5);
    expectVec(GeomGetPosition(s), 1, 2, 3);

    // A destroyed geom leaves the body's list.
    GeomDestroy(x);
    // s has already left the list, so removing x empties it.
    EXPECT_EQ(b->firstGeom, nullptr);
    GeomDestroy(s);
}

TEST_F(GeomTest, BodyDestroyDetachesItsGeoms)
{
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 0, 4, 0);
    dxGeom* g = CreateCapsule(nullptr, 0.5f, 2.0f);
    GeomSetBody(g, b);
    // The geom outlives its body. Since it read the body's position directly, the pose has to be
    // copied into its own block before the body goes.
    BodyDestroy(b);
    EXPECT_EQ(GeomGetBody(g), nullptr);
    expectVec(GeomGetPosition(g), 0, 4, 0);
    GeomDestroy(g);
}

TEST_F(GeomTest, ChangingTheBodyTakesTheGeomOutOfTheBroadPhase)
{
    dxBody* b1 = BodyCreate(w);
    dxBody* b2 = BodyCreate(w);
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    // A made-up id, as if the geom were entered in the broad phase.
    g->sweepId = 7;
    GeomSetBody(g, b1);
    EXPECT_EQ(gRemoveCalls, 1);
    EXPECT_EQ(g->sweepId, -1);
    // Setting the body it already has is no change, so the count stays at 1.
    GeomSetBody(g, b1);
    EXPECT_EQ(gRemoveCalls, 1);
    GeomSetBody(g, b2);
    // The hook runs on this change too, although sweepId is already -1: the call depends on the
    // body changing, not on the id.
    EXPECT_EQ(gRemoveCalls, 2);
    EXPECT_EQ(b1->firstGeom, nullptr);
    EXPECT_EQ(b2->firstGeom, g);
    GeomDestroy(g);
}

TEST_F(GeomTest, CategoryAndCollideBitsTouchTheBroadPhaseOnlyOnChange)
{
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    // Both masks already have all bits set, so these two calls change nothing and must not reach
    // the hook.
    GeomSetCategoryBits(g, 0xFFFFFFFFu);
    GeomSetCollideBits(g, 0xFFFFFFFFu);
    EXPECT_EQ(gRemoveCalls, 0);
    GeomSetCategoryBits(g, 1);
    GeomSetCollideBits(g, 2);
    // One removal for each mask that changed.
    EXPECT_EQ(gRemoveCalls, 2);
    EXPECT_EQ(g->categoryBits, 1u);
    EXPECT_EQ(GeomGetCollideBits(g), 2u);
    GeomDestroy(g);
}

TEST_F(GeomTest, TransformComposesTheLocalOffsetWithTheParentFrame)
{
    dxBody* b = BodyCreate(w);
    float R[12];
    testRotation(R, 0, 0, 1, 1.5707964f);   // local x becomes world y
    BodySetRotation(b, R);
    BodySetPosition(b, 10, 0, 0);
    dxGeom* g = CreateBox(nullptr, 1, 1, 1);
    const float local[3] = {2, 0, 0};
    GeomCreateTransform(g, local, nullptr);
    EXPECT_TRUE(GeomIsTransformed(g));
    GeomSetBody(g, b);
    // Body position plus the turned offset: (2, 0, 0) becomes (0, 2, 0), giving (10, 2, 0).
    expectVec(GeomGetPosition(g), 10, 2, 0);
    // The previous position is composed with the offset as well, so it does not point at the
    // body's bare position.
    expectVec(g->prevPosition, 10, 2, 0);

    GeomSetTransformPosition(g, 0, 0, 3);
    // The new offset replaces the old one rather than adding to it, and a turn about z leaves an
    // offset along z as it is.
    expectVec(GeomGetPosition(g), 10, 0, 3);
    expectVec(GeomGetTransformPosition(g), 0, 0, 3);

    // The body moving takes the transformed geom with it at once.
    BodySetPosition(b, 0, 1, 0);
    expectVec(GeomGetPosition(g), 0, 1, 3);
    expectVec(g->prevPosition, 0, 1, 3);

    // Detached, the transform's parent is the own block at the body's pose.
    GeomSetBody(g, nullptr);
    // On a transformed geom this moves the parent frame, not the final position: a parent at the
    // origin still leaves the geom at its offset (0, 0, 3).
    GeomSetPosition(g, 0, 0, 0);
    expectVec(GeomGetPosition(g), 0, 0, 3);
    GeomSetRotation(g, R);
    expectVec(GeomGetPosition(g), 0, 0, 3);
    GeomSetTransformPosition(g, 1, 0, 0);
    // The parent kept the rotation R, which takes the offset (1, 0, 0) to (0, 1, 0).
    expectVec(GeomGetPosition(g), 0, 1, 0);
    GeomDestroy(g);
}

TEST_F(GeomTest, TransformedBoxKeepsItsPreviousPositionOnlyWhileTheBodyHistoryIsClear)
{
    dxBody* b = BodyCreate(w);
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    const float local[3] = {1, 0, 0};
    GeomCreateTransform(g, local, nullptr);
    GeomSetBody(g, b);
    // Writing the field directly bypasses BodySetPosition(), so the geom's composed pose stays old
    // until computeAABB() builds it again.
    b->position[0] = 5.0f;
    g->computeAABB();
    // The geom was at 0 + 1 = 1 and is now at 5 + 1 = 6; with radius 1 its box runs from 5 to 7 on
    // x.
    expectVec(g->prevPosition, 1, 0, 0);
    expectVec(GeomGetPosition(g), 6, 0, 0);
    EXPECT_FLOAT_EQ(g->aabb[0], 5.0f);
    EXPECT_FLOAT_EQ(g->aabb[1], 7.0f);
    b->positionHistory = 1;
    b->position[0] = 9.0f;
    g->computeAABB();
    // With the history set, the previous position stays at 1 instead of taking the 6 the geom has
    // just left, while the position itself moves on to 9 + 1 = 10.
    expectVec(g->prevPosition, 1, 0, 0);
    expectVec(GeomGetPosition(g), 10, 0, 0);
    GeomDestroy(g);
}

TEST_F(GeomTest, NotifyCallbackSetsTheBodyFlagAndNullNeverClearsIt)
{
    dxBody* b = BodyCreate(w);
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    GeomSetNotifyContactCallback(g, [](void*, const dxJointContactGroup*) {});
    // The callback was set while there was no body, so it is attaching that has to pass the flag
    // on.
    GeomSetBody(g, b);
    EXPECT_TRUE(b->flags & eBodyFlag_ContactNotify);
    // Cleared by hand to show that setting a null callback does not raise the flag either.
    b->flags &= ~eBodyFlag_ContactNotify;
    GeomSetNotifyContactCallback(g, nullptr);
    EXPECT_FALSE(b->flags & eBodyFlag_ContactNotify);
    GeomSetNotifyContactCallback(g, [](void*, const dxJointContactGroup*) {});
    EXPECT_TRUE(b->flags & eBodyFlag_ContactNotify);
    GeomSetNotifyContactCallback(g, nullptr);
    // The flag belongs to the body, and taking the callback off a geom leaves it raised.
    EXPECT_TRUE(b->flags & eBodyFlag_ContactNotify);
    GeomDestroy(g);
}

TEST_F(GeomTest, ContextFieldsAreStored)
{
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    int ctx = 0;
    GeomSetMaterial(g, 14);
    GeomSetGroundType(g, 3);
    // The address of a local int serves as actor and context; it is only stored and compared.
    GeomSetActor(g, (CActor*)&ctx);
    GeomSetNotifyContext(g, &ctx);
    GeomSetNotifyContactThreshold(g, 10.0f);
    GeomSetCollideFilterCallback(g, [](void*, dxGeom*, dxGeom*) { return false; });
    EXPECT_EQ(GeomGetMaterial(g), 14);
    EXPECT_EQ(GeomGetGroundType(g), 3);
    EXPECT_EQ(GeomGetActor(g), (CActor*)&ctx);
    EXPECT_EQ(g->notifyContext, &ctx);
    EXPECT_EQ(g->notifyThreshold, 10.0f);
    EXPECT_FALSE(g->collideFilter(nullptr, g, g));
    GeomDestroy(g);
}

TEST_F(GeomTest, GeomMovedClearsTheBodysPreviousContacts)
{
    dxBody* b = BodyCreate(w);
    dxGeom* g = CreateSphere(nullptr, 1.0f);
    GeomSetBody(g, b);
    // The element lives on the stack, so GeomMoved() may only drop the body's pointer to it and
    // must not free it.
    SContactListElement e = {nullptr, nullptr};
    b->prevContacts = &e;
    GeomMoved(g);
    EXPECT_EQ(b->prevContacts, nullptr);
    GeomDestroy(g);
}

// The box of each class after a rotation: sphere ignores it, the others take
// the projected extents.
TEST_F(GeomTest, BoxesOfTheClasses)
{
    float R[12];
    testRotation(R, 0, 0, 1, 1.5707964f);   // x -> y, y -> -x
    // Worked extents: the box's half sides 1, 2, 3 become 2, 1, 3 because x and y trade places.
    // The capsule reaches half its length plus its radius along z, 2 + 1 = 3, and its radius of 1
    // elsewhere.
    struct Case {
        dxGeom* g;
        float ext[3];
    } cases[] = {
        {CreateSphere(nullptr, 2.0f), {2, 2, 2}},
        {CreateBox(nullptr, 2, 4, 6), {2, 1, 3}},
        {CreateCapsule(nullptr, 1.0f, 4.0f), {1, 1, 3}},              // axis z stays
        {CreateCylinder(nullptr, 1.0f, 4.0f), {2 + 0, 1, 1}},         // axis y becomes -x
    };
    // Cylinder: 0.5 |R[k][1] L| + r (|R[k][0]| + |R[k][2]|).
    cases[3].ext[0] = 2.0f;
    cases[3].ext[1] = 1.0f;
    cases[3].ext[2] = 1.0f;
    for (auto& c : cases) {
        GeomSetPosition(c.g, 1, 2, 3);
        GeomSetRotation(c.g, R);
        c.g->computeAABB();
        const float p[3] = {1, 2, 3};
        for (int i = 0; i < 3; i++) {
            // The box stores a low and a high value for each axis in turn, so axis i uses entries
            // 2 * i and 2 * i + 1.
            EXPECT_NEAR(c.g->aabb[2 * i], p[i] - c.ext[i], 1e-5f) << GeomGetClass(c.g) << " axis " << i;
            EXPECT_NEAR(c.g->aabb[2 * i + 1], p[i] + c.ext[i], 1e-5f) << GeomGetClass(c.g) << " axis " << i;
        }
        GeomDestroy(c.g);
    }
}

TEST_F(GeomTest, ShapeParametersMarkTheGeomMoved)
{
    dxGeom* s = CreateSphere(nullptr, 1.0f);
    dxGeom* b = CreateBox(nullptr, 1, 1, 1);
    dxGeom* c = CreateCapsule(nullptr, 1, 1);
    dxGeom* y = CreateCylinder(nullptr, 1, 1);
    // The marks are cleared first so that those found afterwards can only come from the setters.
    for (dxGeom* g : {s, b, c, y})
        g->flags &= ~kGeomFlagsMovedMask;
    GeomSphereSetRadius(s, 2);
    GeomBoxSetLengths(b, 1, 2, 3);
    GeomCapsuleSetParams(c, 3, 4);
    GeomCylinderSetParams(y, 5, 6);
    EXPECT_EQ(s->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(b->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(c->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(y->flags & kGeomFlagsMovedMask, 0u);   // stores the values and nothing else
    float l[3], r, len;
    EXPECT_EQ(GeomSphereGetRadius(s), 2.0f);
    GeomBoxGetLengths(b, l);
    EXPECT_EQ(l[2], 3.0f);
    GeomCapsuleGetParams(c, &r, &len);
    EXPECT_EQ(r, 3.0f);
    EXPECT_EQ(len, 4.0f);
    // A marker address that is never followed; it shows that the getter writes the proxy even when
    // there is none.
    dxGeom* proxy = (dxGeom*)1;
    GeomCylinderGetParams(y, &r, &len, &proxy);
    EXPECT_EQ(r, 5.0f);
    EXPECT_EQ(len, 6.0f);
    EXPECT_NE(proxy, (dxGeom*)1);   // the proxy prism, or null where no convex class is installed
    for (dxGeom* g : {s, b, c, y})
        GeomDestroy(g);
}

TEST_F(GeomTest, SteppingABodyMovesItsGeomsToTheDirtyFront)
{
    TestListSpace* space = new TestListSpace();
    dxGeom* moving = CreateSphere(space, 0.5f);
    dxGeom* still = CreateSphere(space, 0.5f);
    space->cleanGeoms();
    // The geom created last heads the list.
    EXPECT_EQ(space->first, still);
    // Cleaning takes off these two marks; the Moved flag is cleared by hand below.
    EXPECT_EQ(moving->flags & (eGeomFlag_Dirty | eGeomFlag_BoxBad), 0u);
    dxBody* b = makeTestBody(w, 0, 5, 0);
    GeomSetBody(moving, b);
    // Cleaned again after attaching the body, so that the marks checked below come from the step.
    space->cleanGeoms();
    moving->flags &= ~eGeomFlag_Moved;
    WorldSetGravity(w, 0, -32, 0);
    WorldStepFast1(w, 0.02f, 0);
    EXPECT_EQ(space->first, moving);
    EXPECT_EQ(moving->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(still->flags & eGeomFlag_Dirty, 0u);
    space->cleanGeoms();
    // Entry 3 is the top of the box on y. At rest it would be 5 + 0.5 = 5.5, so a lower value
    // shows that the box was rebuilt after the fall.
    EXPECT_LT(moving->aabb[3], 5.5f);
    SpaceDestroy(space);
}

TEST_F(GeomTest, EnableAndDisableMarkTheGeomOnlyWhenTheyChangeIt)
{
    TestListSpace* space = new TestListSpace();
    dxGeom* g = CreateSphere(space, 1.0f);
    space->cleanGeoms();
    // The space carries the same marks as its geoms and is cleared too, to see whether a change is
    // passed up to it.
    space->flags &= ~kGeomFlagsMovedMask;
    g->flags &= ~eGeomFlag_Moved;
    // The geom is already enabled, so neither it nor its space may be marked.
    GeomEnable(g);
    EXPECT_EQ(g->flags & kGeomFlagsMovedMask, 0u);
    EXPECT_EQ(space->flags & kGeomFlagsMovedMask, 0u);
    GeomDisable(g);
    EXPECT_FALSE(GeomIsEnabled(g));
    EXPECT_EQ(g->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(space->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    GeomEnable(g);
    // The result is the flag bit itself rather than 1, so test it for non-zero instead of
    // comparing it with true.
    EXPECT_EQ(GeomIsEnabled(g), eGeomFlag_Enabled);
    SpaceDestroy(space);
}

}  // namespace
