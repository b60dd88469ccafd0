// Pairs of shapes stacked, crossed, spun and overlapped on the level floor
// and run frame by frame through the physics manager. Every frame the pair's
// own contacts are checked (finite, unit normals, sane depths); over the run
// the shapes must come to rest and sleep without sinking into each other,
// jittering, tunnelling or flying apart.
#include "engine/physics/body.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/geom.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/set_test_fixture.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char* className(int geomClass)
{
    static const char* const names[] = {"sphere", "box", "capsule", "cylinder", "convex"};
    return geomClass >= 0 && geomClass < 5 ? names[geomClass] : "?";
}

void runFrame() { gPhysics->process(0.04f, 2); }

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Collides the pair both ways round and checks every contact written:
// finite position, unit normal, depth neither negative beyond rounding nor
// deeper than the shapes could be. Returns the deepest depth seen.
float checkPairContacts(dxGeom* a, dxGeom* b, float maxDepth, const std::string& where)
{
    float deepest = 0.0f;
    dxGeom* order[2][2] = {{a, b}, {b, a}};
    for (auto& pair : order) {
        ContactGeom c[kSetMaxContacts] = {};
        const int n = Collide(pair[0], pair[1], kSetMaxContacts, c, (int)sizeof(ContactGeom));
        EXPECT_GE(n, 0) << where;
        EXPECT_LE(n, kSetMaxContacts) << where;
        for (int i = 0; i < n; i++) {
            const float* nv = c[i].normal;
            const float len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
            EXPECT_TRUE(finite3(c[i].pos)) << where << " contact " << i;
            EXPECT_NEAR(len, 1.0f, 1e-3f) << where << " contact " << i;
            EXPECT_TRUE(std::isfinite(c[i].depth)) << where << " contact " << i;
            EXPECT_GT(c[i].depth, -0.01f) << where << " contact " << i;
            EXPECT_LT(c[i].depth, maxDepth) << where << " contact " << i;
            if (c[i].depth > deepest)
                deepest = c[i].depth;
        }
    }
    return deepest;
}

float bottomOf(dxGeom* g)
{
    g->computeAABB();
    return g->aabb[2];
}

float topOf(dxGeom* g)
{
    g->computeAABB();
    return g->aabb[3];
}

float speed(dxBody* b)
{
    const float* v = BodyGetLinearVel(b);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class ShapeStackScenarioTest : public SetGeomTest {
protected:
    void SetUp() override
    {
        SetGeomTest::SetUp();
        // A wide floor with flat joins, so only the shapes' own contacts matter.
        std::vector<SCollisionTri> floor = setTestFloor(24, 1.0f);
        for (SCollisionTri& t : floor)
            t.surfaceFlags = 0;
        buildLevel(floor, 4);
    }

    void drop(dxGeom* g)
    {
        dxBody* b = g->body;
        GeomDestroy(g);
        BodyDestroy(b);
    }

    // Runs frames, checking the pair's contacts and both bodies every frame.
    // Fails at the first frame where something is non-finite, a body has
    // gone under the floor or flies off.
    void runChecked(dxGeom* a, dxGeom* b, int frames, const std::string& what)
    {
        for (int f = 0; f < frames; f++) {
            runFrame();
            const std::string where = what + " frame " + std::to_string(f);
            for (dxGeom* g : {a, b}) {
                ASSERT_TRUE(finite3(BodyGetPosition(g->body))) << where;
                ASSERT_TRUE(finite3(BodyGetLinearVel(g->body))) << where;
                ASSERT_GT(bottomOf(g), -0.15f) << where << ": " << className(GeomGetClass(g)) << " under the floor";
                ASSERT_LT(speed(g->body), 40.0f) << where << ": " << className(GeomGetClass(g)) << " flies off";
            }
            checkPairContacts(a, b, 1.0f, where);
        }
    }
};

struct SStackCase {
    int lower;
    int upper;
};

} // namespace

// The upper shape starts exactly on the lower one (face to face, zero depth)
// centred above it; both start awake. They must stay stacked, keep their
// places, stop moving and fall asleep.
TEST_F(ShapeStackScenarioTest, AlignedStacksSettleAndSleepWithoutSinkingOrSliding)
{
    const SStackCase cases[] = {
        {eGeomClass_Box, eGeomClass_Box},           {eGeomClass_Box, eGeomClass_Cylinder},
        {eGeomClass_Cylinder, eGeomClass_Box},      {eGeomClass_Cylinder, eGeomClass_Cylinder},
        {eGeomClass_Convex, eGeomClass_Convex},     {eGeomClass_Box, eGeomClass_Convex},
        {eGeomClass_Convex, eGeomClass_Box},        {eGeomClass_Box, eGeomClass_Sphere},
        {eGeomClass_Cylinder, eGeomClass_Sphere},   {eGeomClass_Box, eGeomClass_Capsule},
        {eGeomClass_Cylinder, eGeomClass_Capsule},  {eGeomClass_Convex, eGeomClass_Sphere},
        {eGeomClass_Convex, eGeomClass_Cylinder},   {eGeomClass_Cylinder, eGeomClass_Convex},
        {eGeomClass_Convex, eGeomClass_Capsule},
    };
    for (const SStackCase& sc : cases) {
        const std::string what = std::string(className(sc.upper)) + " on " + className(sc.lower);
        SCOPED_TRACE(what);
        dxGeom* lower = addShape(sc.lower, 0.0f, 0.5f, 0.0f);
        dxGeom* upper = addShape(sc.upper, 0.0f, 1.5f, 0.0f);

        runChecked(lower, upper, 150, what);
        if (HasFatalFailure())
            return;

        {
            ContactGeom c[kSetMaxContacts] = {};
            int n = Collide(upper, lower, kSetMaxContacts, c, (int)sizeof(ContactGeom));
            printf("DIAG %s pen=%f n=%d", what.c_str(), topOf(lower) - bottomOf(upper), n);
            for (int i = 0; i < n; i++) printf(" [%.3f %.3f %.3f d=%.4f nrm %.2f %.2f %.2f]", c[i].pos[0], c[i].pos[1], c[i].pos[2], c[i].depth, c[i].normal[0], c[i].normal[1], c[i].normal[2]);
            printf(" en=%d %d\n", BodyIsEnabled(lower->body), BodyIsEnabled(upper->body));
        }
        // Resting: the upper one on top of the lower, neither sunk nor slid.
        EXPECT_NEAR(bottomOf(lower), 0.0f, 0.05f);
        EXPECT_NEAR(bottomOf(upper), topOf(lower), 0.05f);
        EXPECT_NEAR(BodyGetPosition(upper->body)[0], 0.0f, 0.05f);
        EXPECT_NEAR(BodyGetPosition(upper->body)[2], 0.0f, 0.05f);
        EXPECT_FALSE(BodyIsEnabled(lower->body));
        EXPECT_FALSE(BodyIsEnabled(upper->body));

        drop(upper);
        drop(lower);
    }
}

// The upper shape starts half way inside the lower one: the pair pushes
// apart without blowing up and ends stacked and asleep.
TEST_F(ShapeStackScenarioTest, ShapesStartedInsideEachOtherSeparateCalmly)
{
    const SStackCase cases[] = {
        {eGeomClass_Box, eGeomClass_Box},         {eGeomClass_Cylinder, eGeomClass_Cylinder},
        {eGeomClass_Box, eGeomClass_Cylinder},    {eGeomClass_Cylinder, eGeomClass_Box},
        {eGeomClass_Convex, eGeomClass_Convex},   {eGeomClass_Box, eGeomClass_Sphere},
        {eGeomClass_Box, eGeomClass_Capsule},     {eGeomClass_Convex, eGeomClass_Box},
    };
    for (const SStackCase& sc : cases) {
        const std::string what = std::string(className(sc.upper)) + " inside " + className(sc.lower);
        SCOPED_TRACE(what);
        dxGeom* lower = addShape(sc.lower, 0.0f, 0.5f, 0.0f);
        dxGeom* upper = addShape(sc.upper, 0.0f, 1.0f, 0.0f);
        // The first frame's contacts are as deep as the overlap, no deeper.
        checkPairContacts(lower, upper, 1.01f, what + " at start");

        runChecked(lower, upper, 200, what);
        if (HasFatalFailure())
            return;

        EXPECT_GT(bottomOf(upper), topOf(lower) - 0.05f);
        EXPECT_LT(bottomOf(upper), topOf(lower) + 0.05f) << "the pair ended apart, not stacked";
        EXPECT_FALSE(BodyIsEnabled(upper->body));

        drop(upper);
        drop(lower);
    }
}

// A box spun about the vertical on top of a resting box, and a cylinder
// spun the same way on a cylinder: friction stops the spin, the top stays
// on and everything sleeps.
TEST_F(ShapeStackScenarioTest, SpinningTopShapeStopsAndSleeps)
{
    const SStackCase cases[] = {
        {eGeomClass_Box, eGeomClass_Box},
        {eGeomClass_Cylinder, eGeomClass_Cylinder},
        {eGeomClass_Convex, eGeomClass_Convex},
        {eGeomClass_Box, eGeomClass_Cylinder},
    };
    for (const SStackCase& sc : cases) {
        const std::string what = std::string(className(sc.upper)) + " spun on " + className(sc.lower);
        SCOPED_TRACE(what);
        dxGeom* lower = addShape(sc.lower, 0.0f, 0.5f, 0.0f);
        dxGeom* upper = addShape(sc.upper, 0.0f, 1.5f, 0.0f);
        BodySetAngularVel(upper->body, 0.0f, 6.0f, 0.0f);

        runChecked(lower, upper, 200, what);
        if (HasFatalFailure())
            return;

        EXPECT_NEAR(bottomOf(upper), topOf(lower), 0.05f);
        EXPECT_LT(std::fabs(BodyGetAngularVel(upper->body)[1]), 0.05f);
        EXPECT_FALSE(BodyIsEnabled(upper->body));

        drop(upper);
        drop(lower);
    }
}

// A shape tipped 45 degrees about z (so an edge or rim points down) dropped
// edge-on onto the middle of a resting one: it lands, tips over onto a face
// or rolls off, and everything ends on or above the floor, at rest.
TEST_F(ShapeStackScenarioTest, EdgeOnDropsTopplesAndRests)
{
    const SStackCase cases[] = {
        {eGeomClass_Box, eGeomClass_Box},           {eGeomClass_Cylinder, eGeomClass_Cylinder},
        {eGeomClass_Box, eGeomClass_Cylinder},      {eGeomClass_Cylinder, eGeomClass_Box},
        {eGeomClass_Convex, eGeomClass_Convex},     {eGeomClass_Box, eGeomClass_Capsule},
        {eGeomClass_Convex, eGeomClass_Cylinder},
    };
    const float c = std::sqrt(0.5f);
    for (const SStackCase& sc : cases) {
        const std::string what = std::string(className(sc.upper)) + " edge-on onto " + className(sc.lower);
        SCOPED_TRACE(what);
        dxGeom* lower = addShape(sc.lower, 0.0f, 0.5f, 0.0f);
        dxGeom* upper = addShape(sc.upper, 0.0f, 2.5f, 0.0f);
        // Columns: x axis (c, c, 0), y axis (-c, c, 0), z unchanged.
        dMatrix3x4 R = {c, -c, 0, 0, c, c, 0, 0, 0, 0, 1, 0};
        BodySetRotation(upper->body, R);
        upper->computeAABB();

        runChecked(lower, upper, 250, what);
        if (HasFatalFailure())
            return;

        EXPECT_GT(bottomOf(upper), -0.05f);
        EXPECT_LT(speed(upper->body), 0.1f);
        EXPECT_LT(speed(lower->body), 0.1f);
        EXPECT_FALSE(BodyIsEnabled(upper->body));

        drop(upper);
        drop(lower);
    }
}

// A box and a cylinder on its side slid fast into a resting one along the
// floor: they hit it and stop or push it, never pass through it.
TEST_F(ShapeStackScenarioTest, SlidingShapeDoesNotPassThroughAnother)
{
    const SStackCase cases[] = {
        {eGeomClass_Box, eGeomClass_Box},         {eGeomClass_Cylinder, eGeomClass_Box},
        {eGeomClass_Box, eGeomClass_Cylinder},    {eGeomClass_Cylinder, eGeomClass_Cylinder},
        {eGeomClass_Convex, eGeomClass_Convex},   {eGeomClass_Box, eGeomClass_Sphere},
        {eGeomClass_Cylinder, eGeomClass_Sphere}, {eGeomClass_Box, eGeomClass_Capsule},
    };
    for (const SStackCase& sc : cases) {
        // "lower" is the target at rest, "upper" the mover.
        const std::string what = std::string(className(sc.upper)) + " slid into " + className(sc.lower);
        SCOPED_TRACE(what);
        dxGeom* target = addShape(sc.lower, 0.0f, 0.5f, 0.0f);
        dxGeom* mover = addShape(sc.upper, -3.0f, 0.5f, 0.0f);
        BodySetLinearVel(mover->body, 12.0f, 0.0f, 0.0f);

        for (int f = 0; f < 60; f++) {
            runFrame();
            // The mover's centre stays behind the target's centre.
            ASSERT_LT(BodyGetPosition(mover->body)[0], BodyGetPosition(target->body)[0])
                << what << " passed through at frame " << f;
            checkPairContacts(target, mover, 1.0f, what + " frame " + std::to_string(f));
        }
        EXPECT_GT(BodyGetPosition(target->body)[0], 0.05f) << "the target was not pushed";

        drop(mover);
        drop(target);
    }
}
