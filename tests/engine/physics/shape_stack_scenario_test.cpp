// Pairs of shapes stacked, crossed, spun and overlapped on the level floor
// and run frame by frame through the physics manager. Every frame the pair's
// own contacts are checked (finite, unit normals, sane depths); over the run
// the shapes must come to rest and sleep without sinking into each other,
// jittering, tunnelling or flying apart.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/shape_scenario_util.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char* className(int geomClass)
{
    static const char* const names[] = {"sphere", "box", "capsule", "cylinder", "convex"};
    return geomClass >= 0 && geomClass < 5 ? names[geomClass] : "?";
}

// Checks the pair's contacts both ways round; the deepest depth seen.
float checkPairContacts(dxGeom* a, dxGeom* b, float maxDepth, const std::string& where)
{
    return std::max(checkShapeContacts(a, b, maxDepth, where), checkShapeContacts(b, a, maxDepth, where));
}

// Half the shape's height along world y. (A cylinder's bounding box is the
// box of the square prism around it, so it is worked out from the shape.)
float halfHeight(dxGeom* g)
{
    const float* R = BodyGetRotation(g->body);
    const float ry[3] = {std::fabs(R[4]), std::fabs(R[5]), std::fabs(R[6])};
    switch (GeomGetClass(g)) {
    case eGeomClass_Sphere:
        return 0.5f;
    case eGeomClass_Capsule:
        return 0.5f + 0.5f * ry[2];
    case eGeomClass_Cylinder:
        return 0.5f * ry[1] + 0.5f * std::sqrt(std::max(0.0f, 1.0f - ry[1] * ry[1]));
    default:
        // The unit cube, box or convex.
        return 0.5f * (ry[0] + ry[1] + ry[2]);
    }
}

float bottomOf(dxGeom* g) { return BodyGetPosition(g->body)[1] - halfHeight(g); }
float topOf(dxGeom* g) { return BodyGetPosition(g->body)[1] + halfHeight(g); }

float speed(dxBody* b)
{
    const float* v = BodyGetLinearVel(b);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class ShapeStackScenarioTest : public ShapeScenarioTest {
protected:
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
            runShapeFrame();
            const std::string where = what + " frame " + std::to_string(f);
            for (dxGeom* g : {a, b}) {
                ASSERT_TRUE(finiteVec3(BodyGetPosition(g->body))) << where;
                ASSERT_TRUE(finiteVec3(BodyGetLinearVel(g->body))) << where;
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

        // Stacked (resting maybe a little tilted), not sunk into each other.
        EXPECT_GT(BodyGetPosition(upper->body)[1] - BodyGetPosition(lower->body)[1], 0.9f);
        EXPECT_LT(checkPairContacts(lower, upper, 1.0f, what + " at rest"), 0.06f);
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
            runShapeFrame();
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

// What the stack above comes down to: an upright cylinder as wide as the box
// under it, nudged so its cap overhangs two of the box's side faces and
// tipped a little toward that overhang. The contacts must hold it up all
// round: the cap centre lies within them seen from above, or the cylinder
// rocks from side to side frame after frame and sinks in.
TEST(ShapeStackSupportTest, CylinderCapOverhangingTwoBoxFacesIsSupportedAllRound)
{
    struct SCase {
        float dx, dz;   // cap offset from the box's centre
        float tx, tz;   // tip of the axis
    };
    const SCase cases[] = {
        {-0.002f, -0.003f, -0.002f, -0.003f}, {0.003f, 0.002f, 0.004f, 0.001f},
        {-0.01f, 0.01f, -0.01f, 0.005f},      {0.02f, -0.01f, 0.01f, -0.02f},
    };
    initColliders();
    dxGeom* box = CreateBox(nullptr, 1.0f, 1.0f, 1.0f);
    GeomSetPosition(box, 0.0f, 0.5f, 0.0f);
    box->computeAABB();
    for (const SCase& sc : cases) {
        SCOPED_TRACE(testing::Message() << sc.dx << ", " << sc.dz << " tip " << sc.tx << ", " << sc.tz);
        dxGeom* cyl = CreateCylinder(nullptr, 0.5f, 1.0f);
        // Rotation with the tipped axis as column 1.
        float a[3] = {sc.tx, 1.0f, sc.tz};
        Normalize3(a);
        float c0[3] = {a[1], -a[0], 0.0f};
        Normalize3(c0);
        float c2[3];
        dCross3(c2, c0, a);
        dMatrix3x4 R = {c0[0], a[0], c2[0], 0, c0[1], a[1], c2[1], 0, c0[2], a[2], c2[2], 0};
        GeomSetRotation(cyl, R);
        // The cap centre at (dx, 0.98, dz): 0.02 into the box's top.
        GeomSetPosition(cyl, sc.dx + 0.5f * a[0], 0.98f + 0.5f * a[1], sc.dz + 0.5f * a[2]);
        cyl->computeAABB();

        ContactGeom c[kSetMaxContacts] = {};
        const int n = Collide(cyl, box, kSetMaxContacts, c, (int)sizeof(ContactGeom));
        ASSERT_GE(n, 3);
        // No direction across the face leaves every contact behind the cap centre.
        for (int k = 0; k < 64; k++) {
            const float ang = 6.2831853f * k / 64.0f;
            const float ux = std::cos(ang), uz = std::sin(ang);
            float most = -1.0f;
            for (int i = 0; i < n; i++)
                most = std::max(most, (c[i].pos[0] - sc.dx) * ux + (c[i].pos[2] - sc.dz) * uz);
            EXPECT_GT(most, 0.0f) << "no contact toward " << ux << ", " << uz;
        }
        GeomDestroy(cyl);
    }
    GeomDestroy(box);
}

// Round shapes lying on their sides: two side by side on the floor, touching,
// and a third laid in the groove between them, all parallel. The pile holds:
// the top one stays in the groove and all three fall asleep. Then the same
// with the top one across the groove at right angles.
TEST_F(ShapeStackScenarioTest, PileOfLyingRoundShapesHoldsAndSleeps)
{
    // A cylinder's axis is its y axis, a capsule's its z axis: both laid
    // along world z.
    const dMatrix3x4 cylAlongZ = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    const dMatrix3x4 cylAlongX = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const dMatrix3x4 capAlongX = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const int classes[] = {eGeomClass_Cylinder, eGeomClass_Capsule};
    for (int geomClass : classes) {
        for (int crossed = 0; crossed < 2; crossed++) {
            const std::string what = std::string(className(geomClass)) + (crossed ? " across" : " along") + " the groove";
            SCOPED_TRACE(what);
            // Along the groove it sits between the two; across it (its length
            // 1 reaching from ridge to ridge) it lies on their tops.
            const float topY = crossed ? 1.5f : 0.5f + std::sqrt(0.75f);
            dxGeom* left = addShape(geomClass, -0.5f, 0.5f, 0.0f);
            dxGeom* right = addShape(geomClass, 0.5f, 0.5f, 0.0f);
            dxGeom* top = addShape(geomClass, 0.0f, topY, 0.0f);
            if (geomClass == eGeomClass_Cylinder) {
                BodySetRotation(left->body, cylAlongZ);
                BodySetRotation(right->body, cylAlongZ);
                BodySetRotation(top->body, crossed ? cylAlongX : cylAlongZ);
            } else if (crossed) {
                BodySetRotation(top->body, capAlongX);
            }
            dxGeom* all[3] = {left, right, top};

            for (int f = 0; f < 200; f++) {
                runShapeFrame();
                const std::string where = what + " frame " + std::to_string(f);
                for (dxGeom* g : all) {
                    ASSERT_TRUE(finiteVec3(BodyGetPosition(g->body))) << where;
                    ASSERT_LT(speed(g->body), 40.0f) << where;
                }
                checkPairContacts(top, left, 0.3f, where);
                checkPairContacts(top, right, 0.3f, where);
                checkPairContacts(left, right, 0.3f, where);
            }
            // The top one still in the groove, the groove not pushed open.
            EXPECT_NEAR(BodyGetPosition(top->body)[0], 0.0f, 0.1f);
            EXPECT_NEAR(BodyGetPosition(top->body)[1], topY, 0.05f);
            EXPECT_LT(BodyGetPosition(right->body)[0] - BodyGetPosition(left->body)[0], 1.2f);
            for (dxGeom* g : all) {
                EXPECT_LT(speed(g->body), 0.05f);
                EXPECT_FALSE(BodyIsEnabled(g->body));
            }
            for (dxGeom* g : all)
                drop(g);
        }
    }
}

// Towers of a box and four equal shapes above it, each face to face on the
// one below: the weight above grows toward the bottom, yet no joint sinks
// in, the tower stays straight and everything falls asleep.
TEST_F(ShapeStackScenarioTest, TowerOfFiveStaysStraightAndSleeps)
{
    const int classes[] = {eGeomClass_Box, eGeomClass_Cylinder, eGeomClass_Convex};
    for (int geomClass : classes) {
        const std::string what = std::string("tower of ") + className(geomClass);
        SCOPED_TRACE(what);
        dxGeom* tower[5];
        for (int i = 0; i < 5; i++)
            tower[i] = addShape(i == 0 ? (int)eGeomClass_Box : geomClass, 0.0f, 0.5f + i, 0.0f);

        for (int f = 0; f < 250; f++) {
            runShapeFrame();
            const std::string where = what + " frame " + std::to_string(f);
            for (int i = 0; i < 5; i++) {
                ASSERT_TRUE(finiteVec3(BodyGetPosition(tower[i]->body))) << where;
                ASSERT_LT(speed(tower[i]->body), 40.0f) << where;
            }
            for (int i = 0; i + 1 < 5; i++)
                checkPairContacts(tower[i], tower[i + 1], 0.3f, where + " joint " + std::to_string(i));
        }
        for (int i = 0; i < 5; i++) {
            SCOPED_TRACE(i);
            const float* p = BodyGetPosition(tower[i]->body);
            // A slight lean may build up the tower; no sliding, no toppling.
            EXPECT_NEAR(p[0], 0.0f, 0.02f + 0.02f * i);
            EXPECT_NEAR(p[2], 0.0f, 0.02f + 0.02f * i);
            // Each joint gives a little, none a lot.
            EXPECT_NEAR(p[1], 0.5f + i, 0.05f * (i + 1));
            EXPECT_FALSE(BodyIsEnabled(tower[i]->body));
            if (i + 1 < 5) {
                EXPECT_LT(checkPairContacts(tower[i], tower[i + 1], 0.3f, "at rest"), 0.06f);
            }
        }
        for (dxGeom* g : tower)
            drop(g);
    }
}
