// Cylinder against cylinder: cap on cap, a small cap on a large one past its
// rim, side by side, crossed and lying across a cap.
#include "engine/physics/cylinder.h"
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

}  // namespace
