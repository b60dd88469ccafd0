// Cylinder against cylinder: cap on cap, a small cap on a large one past its
// rim, side by side, crossed, lying across a cap and axes at right angles at
// any scale.
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kAlongX[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};   // axis -x
const float kAlongZ[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};   // axis +z

TEST(CylinderCylinder, StackedCentredCapsGiveFourRimPoints)
{
    dxGeom* a = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* b = CreateCylinder(nullptr, 1.0f, 2.0f);
    GeomSetPosition(b, 0, 1.9f, 0);
    TestContacts t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 4);
    for (int i = 0; i < 4; i++) {
        expectVec(t.c[i].normal, 0, -1, 0);
        EXPECT_NEAR(t.c[i].depth, 0.1f, 1e-4f);
        EXPECT_NEAR(t.c[i].pos[1], 1.0f, 1e-4f);   // on the upper one's lower rim
        EXPECT_NEAR(t.c[i].pos[0] * t.c[i].pos[0] + t.c[i].pos[2] * t.c[i].pos[2], 1.0f, 1e-4f);
        EXPECT_EQ(t.c[i].surface, 0);
    }
    // 90 degrees apart: opposite pairs sum to the centre.
    EXPECT_NEAR(t.c[0].pos[0] + t.c[1].pos[0], 0.0f, 1e-4f);
    EXPECT_NEAR(t.c[2].pos[2] + t.c[3].pos[2], 0.0f, 1e-4f);
    GeomSetPosition(b, 0, 2.01f, 0);
    EXPECT_EQ(collideTest(a, b, 5).count, 0);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(CylinderCylinder, TiltedCapGivesItsDeepestRimPoint)
{
    dxGeom* a = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* b = CreateCylinder(nullptr, 1.0f, 2.0f);
    float R[12];
    testRotation(R, 0.70710677f, 0, 0.70710677f, 0.1f);
    GeomSetRotation(b, R);
    GeomSetPosition(b, 0, 2.0f, 0);
    TestContacts t = collideTest(a, b, 5);
    ASSERT_GE(t.count, 1);
    // The deepest point of b's lower rim: its depth is how far it sits below y = 1.
    EXPECT_NEAR(t.c[0].depth, 1.0f - t.c[0].pos[1], 1e-4f);
    EXPECT_NEAR(t.c[0].depth, cosf(0.1f) * 0 + (1.0f - (2.0f - cosf(0.1f) - sinf(0.1f))), 1e-3f);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(CylinderCylinder, SmallCapPastTheLargeRimGivesTheOverlapPoints)
{
    dxGeom* large = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* small = CreateCylinder(nullptr, 0.5f, 1.0f);
    GeomSetPosition(small, 1.2f, 1.45f, 0);
    TestContacts t = collideTest(small, large, 5);
    ASSERT_EQ(t.count, 4);
    // The small one's inner rim point, the large rim on the line of centres,
    // and the two rim crossings.
    expectVec(t.c[0].pos, 0.7f, 0.95f, 0);
    expectVec(t.c[1].pos, 1.0f, 0.95f, 0);
    float x = 0.5f * (1.2f * 1.2f + 0.25f - 1.0f) / 1.2f;
    float z = sqrtf(0.25f - x * x);
    expectVec(t.c[2].pos, 1.2f - x, 0.95f, z);
    expectVec(t.c[3].pos, 1.2f - x, 0.95f, -z);
    for (int i = 0; i < 4; i++) {
        expectVec(t.c[i].normal, 0, 1, 0);
        EXPECT_NEAR(t.c[i].depth, 0.05f, 1e-4f);
    }
    GeomDestroy(large);
    GeomDestroy(small);
}

TEST(CylinderCylinder, ParallelSidesGiveTheEndsOfTheShorterLine)
{
    dxGeom* a = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* b = CreateCylinder(nullptr, 1.0f, 2.0f);
    GeomSetRotation(a, kAlongX);
    GeomSetRotation(b, kAlongX);
    GeomSetPosition(b, 0, 1.9f, 0.5f);
    TestContacts t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 2);
    float dist = sqrtf(1.9f * 1.9f + 0.25f);
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, 0, -1.9f / dist, -0.5f / dist);
        EXPECT_NEAR(t.c[i].depth, 2.0f - dist, 1e-4f);
        EXPECT_NEAR(fabsf(t.c[i].pos[0]), 1.0f, 1e-4f);
    }
    EXPECT_NEAR(t.c[0].pos[0], -t.c[1].pos[0], 1e-4f);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(CylinderCylinder, CrossedSidesGiveOneContactOnTheSecondAxis)
{
    dxGeom* a = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* b = CreateCylinder(nullptr, 1.0f, 2.0f);
    GeomSetRotation(a, kAlongX);
    GeomSetRotation(b, kAlongZ);
    GeomSetPosition(b, 0, 1.9f, 0);
    TestContacts t = collideTest(a, b, 5);
    ASSERT_EQ(t.count, 1);
    expectVec(t.c[0].pos, 0, 1.9f, 0);
    expectVec(t.c[0].normal, 0, -1, 0);
    EXPECT_NEAR(t.c[0].depth, 0.1f, 1e-4f);
    GeomDestroy(a);
    GeomDestroy(b);
}

TEST(CylinderCylinder, LyingAcrossACapGivesTheChordUnderIt)
{
    dxGeom* upright = CreateCylinder(nullptr, 1.0f, 2.0f);
    dxGeom* lying = CreateCylinder(nullptr, 0.3f, 1.0f);
    GeomSetRotation(lying, kAlongX);
    GeomSetPosition(lying, 0.2f, 1.25f, 0.1f);
    TestContacts t = collideTest(lying, upright, 5);
    ASSERT_EQ(t.count, 2);
    for (int i = 0; i < 2; i++) {
        expectVec(t.c[i].normal, 0, 1, 0);
        EXPECT_NEAR(t.c[i].depth, 0.05f, 1e-4f);
        EXPECT_NEAR(t.c[i].pos[1], 1.0f, 1e-4f);
        EXPECT_NEAR(t.c[i].pos[2], 0.1f, 1e-4f);
    }
    EXPECT_NEAR(fminf(t.c[0].pos[0], t.c[1].pos[0]), -0.3f, 1e-4f);
    EXPECT_NEAR(fmaxf(t.c[0].pos[0], t.c[1].pos[0]), 0.7f, 1e-4f);
    // The other way round: the normals turn round.
    t = collideTest(upright, lying, 5);
    ASSERT_EQ(t.count, 2);
    expectVec(t.c[0].normal, 0, -1, 0);
    GeomDestroy(upright);
    GeomDestroy(lying);
}

// Axes at right angles make the cap rim seen along the other axis a flat
// ellipse; its directions must stay unit length, whatever the scale, or a
// near-zero direction wins the selection and becomes the contact normal.
TEST(CylinderCylinder, RightAngledAxesGiveUnitNormalsAtAnyScale)
{
    CylinderProxyCreateFn savedProxy = gCylinderProxyCreate;
    gCylinderProxyCreate = nullptr;   // a zero radius has no proxy hull
    struct Case {
        float scale;
        float radiusB;
        float pos[3];   // the first cylinder's position, in units of scale
    };
    const Case cases[] = {
        {1e4f, 0.5f, {0, 0, 0}},       // coincident centres
        {1e-4f, 0.5f, {0, 0, 0}},
        {1.0f, 0.0f, {0, 0.5f, 0}},    // a zero-radius second cylinder
        {1e-4f, 0.0f, {0, 0.5f, 0}},
        {1e4f, 0.0f, {0, 0.5f, 0}},
        {1.0f, 0.0f, {0.2f, 0.3f, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << " radius " << k.radiusB << " at " << k.pos[0]
                                        << "," << k.pos[1]);
        dxGeom* a = CreateCylinder(nullptr, 0.5f * k.scale, k.scale);
        dxGeom* b = CreateCylinder(nullptr, k.radiusB * k.scale, k.scale);
        float R[12];
        testRotation(R, 1, 0, 0, 1.5707964f);   // axis along z
        GeomSetRotation(a, R);
        if (k.radiusB > 0.0f)
            testRotation(R, 0, 0, 1, 1.5707964f);   // axis along x
        else
            testRotation(R, 1, 0, 0, 3.1415927f);   // axis along -y
        GeomSetRotation(b, R);
        GeomSetPosition(a, k.pos[0] * k.scale, k.pos[1] * k.scale, k.pos[2] * k.scale);
        TestContacts t = collideTest(a, b, 5);
        EXPECT_GE(t.count, 1);
        for (int i = 0; i < t.count; i++) {
            const float* n = t.c[i].normal;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f) << "contact " << i;
            EXPECT_GE(t.c[i].depth, 0.0f);
            EXPECT_LE(t.c[i].depth, 1.0001f * k.scale);
        }
        GeomDestroy(a);
        GeomDestroy(b);
    }
    gCylinderProxyCreate = savedProxy;
}

}  // namespace
