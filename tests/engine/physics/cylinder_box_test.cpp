// Cylinder against box: caps on faces (with and without overhang), a tilted
// cap on a thin plate, the side on a face, and the cap against a box below
// the cylinder's axis.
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

// A cylinder standing on a thin plate, overhanging the plate's narrow sides
// (and in some cases one end), tilted a little along the plate's length and
// toward one side: the cylinder's axis wins, and the cap must be met by the
// plate's broad top face, not by an end face (which reaches further along
// the axis only because the plate is long). The overlap is the top face's
// side edge dipping past the cap.
TEST_F(CylinderBox, TiltedCapOnAThinPlateMeetsItsTopFace)
{
    const float hx = 0.195f, hy = 0.0135f, hz = 1.215f;
    dxGeom* plate = CreateBox(nullptr, 2 * hx, 2 * hy, 2 * hz);
    dxGeom* c = CreateCylinder(nullptr, 0.74f, 1.4f);
    float R[12];
    // The axis leans toward (0.036, 1, 0.075).
    const float lean = sqrtf(0.036f * 0.036f + 0.075f * 0.075f);
    testRotation(R, 0.075f / lean, 0, -0.036f / lean, atanf(lean));
    GeomSetRotation(c, R);
    const float a[3] = {R[1], R[5], R[9]};
    const float centres[][3] = {{0.25f, 0.756f, 0.52f}, {0.1f, 0.754f, 0.52f}, {0.2f, 0.755f, 0.5f}};
    for (const float* P : centres) {
        // How deep the plate's top side edge (x = hx) reaches past the cap,
        // where it lies within the cylinder's radius.
        float reach = 0;
        for (int s = 0; s <= 4000; s++) {
            float X[3] = {hx, hy, -hz + 2 * hz * s / 4000}, rel[3];
            for (int i = 0; i < 3; i++)
                rel[i] = X[i] - (P[i] - 0.7f * a[i]);
            float along = rel[0] * a[0] + rel[1] * a[1] + rel[2] * a[2];
            float r2 = rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2] - along * along;
            if (r2 < 0.74f * 0.74f)
                reach = fmaxf(reach, along);
        }
        ASSERT_GT(reach, 0.003f);
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(testing::Message() << "at " << P[0] << "," << P[1] << "," << P[2] << " order " << order);
            GeomSetPosition(c, P[0], P[1], P[2]);
            TestContacts t = order == 0 ? collideTest(c, plate, 5) : collideTest(plate, c, 5);
            ASSERT_GE(t.count, 1);
            const float sg = order == 0 ? 1.0f : -1.0f;   // from the second toward the first
            float deepest = 0;
            for (int i = 0; i < t.count; i++) {
                expectVec(t.c[i].normal, sg * a[0], sg * a[1], sg * a[2], 1e-4f);
                EXPECT_GT(t.c[i].depth, 0.0f);
                // On the plate's top face.
                EXPECT_LE(fabsf(t.c[i].pos[0]), hx + 1e-4f);
                EXPECT_LE(fabsf(t.c[i].pos[2]), hz + 1e-4f);
                EXPECT_NEAR(t.c[i].pos[1], hy, 1e-4f);
                deepest = fmaxf(deepest, t.c[i].depth);
            }
            EXPECT_NEAR(deepest, reach, 1e-3f);
        }
    }
    GeomDestroy(plate);
    GeomDestroy(c);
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
