// Cylinder against cylinder: cap on cap (tilted either way), a small cap on a
// large one past its rim, side by side, crossed, lying across a cap, rims
// passing each other and axes at right angles at any scale.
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

// A wider cylinder tilted on a narrower one: the narrower's axis is the
// normal, and the overlap is the wider one's low rim dipping under the
// narrower's cap. That point must be a contact, in either order.
TEST(CylinderCylinder, TiltedWiderCapOnANarrowerOneTouchesAtItsLowRim)
{
    struct Case {
        float tilt, offset, pen;
    };
    const Case cases[] = {{0.05f, 0.5f, 0.005f}, {0.1f, 0.1f, 0.005f}, {0.1f, 0.5f, 0.005f}, {0.2f, 0.5f, 0.02f}};
    for (const Case& k : cases) {
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(testing::Message() << "tilt " << k.tilt << " offset " << k.offset << " order " << order);
            dxGeom* narrow = CreateCylinder(nullptr, 1.0f, 1.0f);   // top cap at y = 0.5
            dxGeom* wide = CreateCylinder(nullptr, 1.1f, 0.6f);
            float R[12];
            testRotation(R, 0.6f, 0, 0.8f, k.tilt);
            GeomSetRotation(wide, R);
            const float a[3] = {R[1], R[5], R[9]};
            // The wide one's lowest rim point sits pen under the narrow cap.
            float across[3] = {-a[1] * a[0], 1.0f - a[1] * a[1], -a[1] * a[2]};
            float al = sqrtf(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
            float P[3] = {k.offset, 0.5f - k.pen + 0.3f * a[1] + 1.1f * al, 0};
            GeomSetPosition(wide, P[0], P[1], P[2]);
            float low[3];
            for (int i = 0; i < 3; i++)
                low[i] = P[i] - 0.3f * a[i] - 1.1f * across[i] / al;
            ASSERT_NEAR(low[1], 0.5f - k.pen, 1e-5f);
            ASSERT_LT(low[0] * low[0] + low[2] * low[2], 0.99f);   // inside the narrow cap

            TestContacts t = order == 0 ? collideTest(narrow, wide, 5) : collideTest(wide, narrow, 5);
            ASSERT_GE(t.count, 1);
            const float down = order == 0 ? -1.0f : 1.0f;   // from the second toward the first
            int deepest = 0;
            for (int i = 0; i < t.count; i++) {
                expectVec(t.c[i].normal, 0, down, 0, 1e-4f);
                EXPECT_GE(t.c[i].depth, 0.0f);
                EXPECT_LE(t.c[i].depth, k.pen + 1e-4f);
                if (t.c[i].depth > t.c[deepest].depth)
                    deepest = i;
            }
            EXPECT_NEAR(t.c[deepest].depth, k.pen, 1e-4f);
            expectVec(t.c[deepest].pos, low[0], low[1], low[2], 1e-4f);
            GeomDestroy(narrow);
            GeomDestroy(wide);
        }
    }
}

// Two coins, the second tilted, placed so that their rims pass each other
// 2 cm apart: only the rims' common normal separates them, and it must be
// tried although their chords on the caps' common line do not overlap.
// Nearer along the same line, overlapping by 1 cm, they touch.
TEST(CylinderCylinder, RimsPassingEachOtherAreApart)
{
    struct Case {
        float tilt;        // the second coin's axis, turned about x
        float apart[3];    // 2 cm apart
        float overlap[3];  // 1 cm into each other
    };
    const Case cases[] = {
        {0.7853982f, {1.6232f, 0.5925f, 0}, {1.5770f, 0.5756f, 0}},
        {0.5235988f, {1.3828f, 0.5048f, 0}, {1.3256f, 0.4839f, 0}},
        {1.0471976f, {1.2541f, 0.5286f, 0.7241f}, {1.2171f, 0.5130f, 0.7027f}},
        {1.5707964f, {1.4642f, 0.6171f, 0.8453f}, {1.4348f, 0.6047f, 0.8283f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "tilt " << k.tilt);
        dxGeom* a = CreateCylinder(nullptr, 1.0f, 0.1f);
        dxGeom* b = CreateCylinder(nullptr, 1.0f, 0.1f);
        float R[12];
        testRotation(R, 1, 0, 0, k.tilt);
        GeomSetRotation(b, R);
        GeomSetPosition(b, k.apart[0], k.apart[1], k.apart[2]);
        EXPECT_EQ(collideTest(a, b, 5).count, 0);
        EXPECT_EQ(collideTest(b, a, 5).count, 0);
        GeomSetPosition(b, k.overlap[0], k.overlap[1], k.overlap[2]);
        EXPECT_GE(collideTest(a, b, 5).count, 1);
        EXPECT_GE(collideTest(b, a, 5).count, 1);
        GeomDestroy(a);
        GeomDestroy(b);
    }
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
