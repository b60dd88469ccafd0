// The box-box collider on worked configurations, its clipping and culling
// helpers, and boxes resting in a full step loop (collide, contact joints,
// world step).
#include "engine/physics/box_box.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/math_and_rotation.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/geom_test_util.h"
#include "tests/engine/physics/physics_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

struct BoxBoxResult {
    int count;
    int code;
    float normal[3];
    float depth;
    ContactGeom c[8];
};

// Box 1 is a unit cube at the origin, axis-aligned.
BoxBoxResult boxOnUnitCube(const float* p2, const float* R2, const float* side2, int maxc)
{
    const float p1[3] = {0, 0, 0}, side1[3] = {1, 1, 1};
    float R1[12];
    dRSetIdentity(R1);
    BoxBoxResult r;
    r.count = BoxBox(p1, R1, side1, p2, R2, side2, r.normal, &r.depth, &r.code, maxc, r.c, sizeof(ContactGeom));
    return r;
}

const float kUnit[3] = {1, 1, 1};

TEST(BoxBox, StackedCubesGiveTheClippedFaceCulledByAngle)
{
    float R[12];
    testRotation(R, 0, 1, 0, 0.1f);   // a few degrees about the vertical
    const float side[3] = {0.8f, 0.8f, 0.8f};
    const float p2[3] = {0, 0.85f, 0};   // 0.05 deep, face inside the top face
    BoxBoxResult r = boxOnUnitCube(p2, R, side, 5);
    ASSERT_EQ(r.count, 4);
    EXPECT_EQ(r.code, 2);
    EXPECT_NEAR(r.normal[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r.depth, 0.05f, 1e-5f);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(r.c[i].depth, 0.05f, 1e-5f);
        EXPECT_NEAR(r.c[i].pos[1], 0.45f, 1e-5f);
    }

    // Three allowed: the deepest (the first of equals) and the two spread
    // by angle from it, which are its neighbours, never the opposite corner.
    BoxBoxResult three = boxOnUnitCube(p2, R, side, 3);
    ASSERT_EQ(three.count, 3);
    EXPECT_EQ(three.c[0].pos[0], r.c[0].pos[0]);
    EXPECT_EQ(three.c[0].pos[2], r.c[0].pos[2]);
    for (int i = 1; i < 3; i++) {
        bool opposite = fabsf(three.c[i].pos[0] - r.c[2].pos[0]) < 1e-6f && fabsf(three.c[i].pos[2] - r.c[2].pos[2]) < 1e-6f;
        EXPECT_FALSE(opposite);
    }
    EXPECT_EQ(boxOnUnitCube(p2, R, side, 0).count, 1);

    // Same-size cubes turned about the vertical overlap in an octagon, cut
    // down to five.
    const float p3[3] = {0, 0.95f, 0};
    BoxBoxResult oct = boxOnUnitCube(p3, R, kUnit, 16);
    EXPECT_EQ(oct.count, 8);
    EXPECT_EQ(boxOnUnitCube(p3, R, kUnit, 5).count, 5);
}

TEST(BoxBox, CollideBoxBoxNormalsPointFromTheSecondBox)
{
    dxGeom* a = CreateBox(nullptr, 1, 1, 1);
    dxGeom* b = CreateBox(nullptr, 1, 1, 1);
    GeomSetPosition(b, 0, 0.9f, 0);
    TestContacts t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(t.c[i].normal[1], -1.0f, 1e-6f);
        EXPECT_NEAR(t.c[i].depth, 0.1f, 1e-5f);
    }
    GeomSetPosition(b, 0, 1.0f, 0);   // touching exactly: depth 0
    t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(t.c[i].depth, 0.0f);
    GeomSetPosition(b, 0, 1.001f, 0);
    EXPECT_EQ(collideTest(a, b, 5).count, 0);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(BoxBox, CrossingEdgesGiveOnePointMidway)
{
    // Box 2 turned 45 degrees about x and z-edge down; box 1's top x-edges
    // are met by it from above across box 1 turned 45 degrees about z.
    float R1[12], R2[12];
    testRotation(R1, 0, 0, 1, 0.78539819f);
    testRotation(R2, 1, 0, 0, 0.78539819f);
    const float half = 0.70710677f;
    const float p1[3] = {0, 0, 0}, p2[3] = {0, 2 * half - 0.1f, 0};
    float normal[3], depth;
    int code;
    ContactGeom c[5];
    int n = BoxBox(p1, R1, kUnit, p2, R2, kUnit, normal, &depth, &code, 5, c, sizeof(ContactGeom));
    ASSERT_EQ(n, 1);
    EXPECT_GT(code, 6);
    EXPECT_NEAR(normal[1], 1.0f, 1e-5f);
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    EXPECT_NEAR(c[0].pos[0], 0.0f, 1e-5f);
    EXPECT_NEAR(c[0].pos[1], half - 0.05f, 1e-5f);
    EXPECT_NEAR(c[0].pos[2], 0.0f, 1e-5f);
}

TEST(BoxBox, EdgeResultWithNearlyParallelFacesBecomesAFaceClip)
{
    float Rx[12], Ry[12], R[12];
    testRotation(Rx, 1, 0, 0, 0.0012f);
    testRotation(Ry, 0, 1, 0, 0.0018f);
    dMultiply33(R, Ry, Rx);
    const float p2[3] = {0.98f, 0.97f, 0.98f};
    BoxBoxResult r = boxOnUnitCube(p2, R, kUnit, 5);
    EXPECT_GT(r.code, 6);   // an edge axis won
    ASSERT_EQ(r.count, 4);  // but the faces were clipped
    EXPECT_GT(fabsf(r.normal[2]), 0.995f);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(r.c[i].depth, 0.0188f, 2e-4f);
        EXPECT_NEAR(r.c[i].pos[2], 0.48f, 1e-3f);
    }
}

TEST(BoxBox, ParallelEdgeAxesNeverSeparateOnTheirOwn)
{
    // Aligned boxes: every edge axis is degenerate; only faces decide.
    float R[12];
    dRSetIdentity(R);
    const float touching[3] = {0.9f, 0.9f, 0.9f};
    BoxBoxResult r = boxOnUnitCube(touching, R, kUnit, 5);
    EXPECT_GE(r.count, 1);
    EXPECT_LE(r.code, 6);
    const float apart[3] = {1.05f, 0, 0};
    EXPECT_EQ(boxOnUnitCube(apart, R, kUnit, 5).count, 0);
}

TEST(BoxBox, PointsSlightlyOutsideTheReferenceFaceAreKeptAtDepthZero)
{
    const float side[3] = {0.8f, 0.8f, 0.8f};
    struct Case {
        float rise;   // how far the high corners stay above the reference face
        int count;
    } cases[] = {{0.005f, 4}, {0.02f, 2}};
    for (const Case& c : cases) {
        float sn = (0.01f + c.rise) / 0.8f;
        float th = asinf(sn);
        float R[12];
        testRotation(R, 0, 0, 1, th);
        const float p2[3] = {0, 0.49f + 0.4f * cosf(th) + 0.4f * sinf(th), 0};
        BoxBoxResult r = boxOnUnitCube(p2, R, side, 5);
        ASSERT_EQ(r.count, c.count) << c.rise;
        int zero = 0;
        for (int i = 0; i < r.count; i++) {
            EXPECT_GE(r.c[i].depth, 0.0f);
            if (r.c[i].depth == 0.0f)
                zero++;
        }
        EXPECT_EQ(zero, c.count == 4 ? 2 : 0);
    }
}

TEST(BoxBox, IntersectRectQuad)
{
    const float h[2] = {1, 1};
    const float inside[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    float ret[16];
    ASSERT_EQ(intersectRectQuad(h, inside, ret), 4);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(ret[i], inside[i]);
    // A diamond reaching past every side: an octagon.
    const float diamond[8] = {0, -1.5f, 1.5f, 0, 0, 1.5f, -1.5f, 0};
    ASSERT_EQ(intersectRectQuad(h, diamond, ret), 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_LE(fabsf(ret[2 * i]), 1.0f + 1e-6f);
        EXPECT_LE(fabsf(ret[2 * i + 1]), 1.0f + 1e-6f);
        EXPECT_NEAR(fabsf(ret[2 * i]) + fabsf(ret[2 * i + 1]), 1.5f, 1e-5f);
    }
    const float away[8] = {3, 3, 4, 3, 4, 4, 3, 4};
    EXPECT_EQ(intersectRectQuad(h, away, ret), 0);
}

TEST(BoxBox, CullPointsSpreadsByAngleAndSurvivesACollinearSet)
{
    const float square[8] = {1, 0, 0, 1, -1, 0, 0, -1};
    int iret[4];
    cullPoints(4, square, 2, 1, iret);
    EXPECT_EQ(iret[0], 1);
    EXPECT_EQ(iret[1], 3);   // the opposite point, 180 degrees on
    // Points on a line have no area; every chosen index stays valid and distinct.
    const float line[8] = {0, 0, 1, 0, 2, 0, 3, 0};
    cullPoints(4, line, 3, 0, iret);
    std::set<int> chosen(iret, iret + 3);
    EXPECT_EQ(chosen.size(), 3u);
    for (int i : chosen) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 4);
    }
}

// ---- the full loop ----

class BoxLoop : public PhysicsWorldTest {};

TEST_F(BoxLoop, BoxDroppedOnAPlaneComesToRest)
{
    WorldSetGravity(w, 0, -32, 0);
    dxGeom* plane = createTestPlane(0, 1, 0, 0);
    dxGeom* box = CreateBox(nullptr, 1, 1, 1);
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1, 1, 1, 1);
    BodySetMass(b, &m);
    float R[12];
    testRotationXYZ(R, 0.3f, 0.2f, 0.1f);
    BodySetRotation(b, R);
    BodySetPosition(b, 0, 2, 0);
    BodyEnable(b);
    GeomSetBody(box, b);
    dxGeom* const pairs[1][2] = {{box, plane}};
    int step = 0;
    for (; step < 600 && BodyIsEnabled(b); step++)
        collideAndStep(w, group, pairs, 1, 0.02f);
    EXPECT_FALSE(BodyIsEnabled(b)) << "still awake after " << step << " steps";
    EXPECT_GT(step, 20);   // it fell and settled before sleeping
    // Resting on a face: centre half a side above the plane, one axis up.
    EXPECT_NEAR(b->position[1], 0.5f, 0.05f);
    float up = fmaxf(fabsf(b->rotation[4]), fmaxf(fabsf(b->rotation[5]), fabsf(b->rotation[6])));
    EXPECT_GT(up, 0.99f);
    GeomDestroy(box);
    GeomDestroy(plane);
}

TEST_F(BoxLoop, StackOfTwoBoxesRestsThroughTheBoxBoxCollider)
{
    WorldSetGravity(w, 0, -32, 0);
    dxGeom* plane = createTestPlane(0, 1, 0, 0);
    dxGeom* g[2];
    dxBody* b[2];
    for (int i = 0; i < 2; i++) {
        g[i] = CreateBox(nullptr, 1, 1, 1);
        b[i] = BodyCreate(w);
        Mass m;
        MassSetBoxTotal(&m, 1, 1, 1, 1);
        BodySetMass(b[i], &m);
        BodySetPosition(b[i], 0.1f * i, 0.5f + 1.02f * i, 0);
        BodyEnable(b[i]);
        GeomSetBody(g[i], b[i]);
    }
    float R[12];
    testRotation(R, 0, 1, 0, 0.3f);
    BodySetRotation(b[1], R);
    dxGeom* const pairs[3][2] = {{g[0], plane}, {g[1], plane}, {g[1], g[0]}};
    int step = 0;
    for (; step < 800 && BodyIsEnabled(b[0]); step++)
        collideAndStep(w, group, pairs, 3, 0.02f);
    EXPECT_FALSE(BodyIsEnabled(b[0]));
    EXPECT_FALSE(BodyIsEnabled(b[1]));
    EXPECT_GT(step, 20);
    EXPECT_NEAR(b[0]->position[1], 0.5f, 0.06f);
    EXPECT_NEAR(b[1]->position[1], 1.5f, 0.12f);
    EXPECT_NEAR(b[1]->position[0], 0.1f, 0.05f);
    for (dxGeom* x : {g[0], g[1], plane})
        GeomDestroy(x);
}

}  // namespace
