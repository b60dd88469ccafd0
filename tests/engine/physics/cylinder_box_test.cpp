// Cylinder against box: caps on faces (with and without overhang), the side
// on a face, and the cap against a box below the cylinder's axis.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CylinderBox : public testing::Test {
protected:
    void SetUp() override
    {
        cyl = CreateCylinder(nullptr, 1.0f, 2.0f);
        box = CreateBox(nullptr, 4, 1, 4);   // top face y = 0.5
    }
    void TearDown() override
    {
        GeomDestroy(cyl);
        GeomDestroy(box);
    }
    // Every contact: normal up (from the box toward the cylinder), its
    // depth how far it lies under the top face, first result word 0.
    void expectOnTopFace(const TestContacts& t, float depth)
    {
        for (int i = 0; i < t.count; i++) {
            EXPECT_NEAR(t.c[i].normal[0], 0.0f, 1e-5f);
            EXPECT_NEAR(t.c[i].normal[1], 1.0f, 1e-5f);
            EXPECT_NEAR(t.c[i].depth, depth, 1e-4f);
            EXPECT_NEAR(t.c[i].pos[1], 0.5f - depth, 1e-4f);
            EXPECT_EQ(t.c[i].surface, 0);
        }
    }
    dxGeom* cyl = nullptr;
    dxGeom* box = nullptr;
};

TEST_F(CylinderBox, SeparatedShapesGiveNothing)
{
    GeomSetPosition(cyl, 0, 1.6f, 0);
    EXPECT_EQ(collideTest(cyl, box, 5).count, 0);
    GeomSetPosition(cyl, 3.1f, 0, 0);
    EXPECT_EQ(collideTest(cyl, box, 5).count, 0);
}

TEST_F(CylinderBox, UprightOnTheFaceGivesARimPointAndTheTwoAt120Degrees)
{
    GeomSetPosition(cyl, 0, 1.45f, 0);
    TestContacts t = collideTest(cyl, box, 5);
    ASSERT_EQ(t.count, 3);
    expectOnTopFace(t, 0.05f);
    float sx = 0, sz = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(t.c[i].pos[0] * t.c[i].pos[0] + t.c[i].pos[2] * t.c[i].pos[2], 1.0f, 1e-4f);
        sx += t.c[i].pos[0];
        sz += t.c[i].pos[2];
    }
    EXPECT_NEAR(sx, 0.0f, 1e-4f);   // evenly spread round the rim
    EXPECT_NEAR(sz, 0.0f, 1e-4f);
    // Box first: the normals turn round.
    t = collideTest(box, cyl, 5);
    ASSERT_EQ(t.count, 3);
    EXPECT_NEAR(t.c[0].normal[1], -1.0f, 1e-5f);
}

TEST_F(CylinderBox, OverhangingAnEdgeGivesTheCutsAndTheInnerRimPoint)
{
    GeomSetPosition(cyl, 1.8f, 1.45f, 0);   // the cap reaches to x = 2.8
    TestContacts t = collideTest(cyl, box, 5);
    ASSERT_EQ(t.count, 3);
    expectOnTopFace(t, 0.05f);
    float cut = sqrtf(1.0f - 0.2f * 0.2f);
    EXPECT_NEAR(t.c[0].pos[0], 2.0f, 1e-4f);
    EXPECT_NEAR(fabsf(t.c[0].pos[2]), cut, 1e-4f);
    EXPECT_NEAR(t.c[1].pos[0], 2.0f, 1e-4f);
    EXPECT_NEAR(t.c[1].pos[2], -t.c[0].pos[2], 1e-4f);
    EXPECT_NEAR(t.c[2].pos[0], 0.8f, 1e-4f);   // the rim point toward the interior
    EXPECT_NEAR(t.c[2].pos[2], 0.0f, 1e-4f);
}

TEST_F(CylinderBox, OverhangingACornerStaysOnTheBox)
{
    GeomSetPosition(cyl, 1.8f, 1.45f, 1.8f);
    TestContacts t = collideTest(cyl, box, 5);
    ASSERT_GE(t.count, 3);
    ASSERT_LE(t.count, 9);
    expectOnTopFace(t, 0.05f);
    bool inner = false;
    for (int i = 0; i < t.count; i++) {
        EXPECT_LE(t.c[i].pos[0], 2.0f + 1e-4f);
        EXPECT_LE(t.c[i].pos[2], 2.0f + 1e-4f);
        float dx = t.c[i].pos[0] - 1.8f, dz = t.c[i].pos[2] - 1.8f;
        EXPECT_LE(dx * dx + dz * dz, 1.0f + 1e-3f);
        if (fabsf(t.c[i].pos[0] - (1.8f - 0.70710677f)) < 1e-3f && fabsf(t.c[i].pos[2] - (1.8f - 0.70710677f)) < 1e-3f)
            inner = true;
    }
    EXPECT_TRUE(inner) << "no rim point toward the box's interior";
}

TEST_F(CylinderBox, LyingAcrossTheBoxGivesTheEndsOfTheLowestLine)
{
    const float side[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};   // axis along -x
    GeomSetRotation(cyl, side);
    GeomSetPosition(cyl, 0, 1.45f, 0);
    TestContacts t = collideTest(cyl, box, 5);
    ASSERT_EQ(t.count, 2);
    expectOnTopFace(t, 0.05f);
    EXPECT_NEAR(fabsf(t.c[0].pos[0]), 1.0f, 1e-4f);
    EXPECT_NEAR(t.c[1].pos[0], -t.c[0].pos[0], 1e-4f);
    // Sticking out past the box's side: clipped to it.
    GeomSetPosition(cyl, 1.5f, 1.45f, 0);
    t = collideTest(cyl, box, 5);
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(fmaxf(t.c[0].pos[0], t.c[1].pos[0]), 2.0f, 1e-4f);
}

TEST_F(CylinderBox, CapDownOnATiltedSmallBoxTakesItsPointsInsideTheCap)
{
    // A small box tipped about x under a large cylinder: the cylinder's axis
    // wins, and the box's corners and edge points inside the cap become
    // contacts, each as deep as it reaches past the cap plane.
    dxGeom* small = CreateBox(nullptr, 0.5f, 0.5f, 0.5f);
    float R[12];
    testRotation(R, 1, 0, 0, 0.1f);
    GeomSetRotation(small, R);
    GeomSetPosition(small, 0.1f, 0, 0.1f);
    const float top = 0.25f * (cosf(0.1f) + sinf(0.1f));   // highest edge
    const float cap = top - 0.05f;
    GeomSetPosition(cyl, 0, cap + 1.0f, 0);
    TestContacts t = collideTest(cyl, small, 5);
    ASSERT_GE(t.count, 2);
    ASSERT_LE(t.count, 12);
    float deepest = 0;
    for (int i = 0; i < t.count; i++) {
        EXPECT_NEAR(t.c[i].normal[1], 1.0f, 1e-5f);
        EXPECT_NEAR(t.c[i].depth, t.c[i].pos[1] - cap, 1e-4f);
        EXPECT_GT(t.c[i].depth, 0.0f);
        EXPECT_LE(t.c[i].pos[0] * t.c[i].pos[0] + t.c[i].pos[2] * t.c[i].pos[2], 1.0f + 1e-4f);
        deepest = fmaxf(deepest, t.c[i].depth);
        // On the box's surface.
        float rel[3] = {t.c[i].pos[0] - 0.1f, t.c[i].pos[1], t.c[i].pos[2] - 0.1f}, local[3];
        dMultiplyRT(local, R, rel);
        float out = 0;
        for (int k = 0; k < 3; k++)
            out = fmaxf(out, fabsf(local[k]));
        EXPECT_NEAR(out, 0.25f, 1e-4f);
    }
    EXPECT_NEAR(deepest, 0.05f, 1e-4f);
    GeomDestroy(small);
}

}  // namespace
