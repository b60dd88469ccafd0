/*
 * Checks mass records against values worked out by hand, from building shapes through moving,
 * adding, rotating and rescaling them to the validity check. The tensor is stored in rows of four
 * floats, so its diagonal sits at 0, 5 and 10 and element (i, j) at 4 * i + j. Moments are taken
 * about the record's origin, not its centre of mass, so translating a record changes both its
 * centre and its tensor. Each test builds its own records and shares no state with the others.
 */
#include "engine/physics/mass.h"

#include "engine/physics/math_and_rotation.h"

#include <gtest/gtest.h>

namespace {

// The inner loop runs to 4 to cover the unused fourth column too. Everything off the diagonal must
// be exactly zero, while the diagonal gets a tolerance.
void expectDiagonal(const Mass& m, float a, float b, float c, float tol = 1e-4f)
{
    EXPECT_NEAR(m.inertia[0], a, tol);
    EXPECT_NEAR(m.inertia[5], b, tol);
    EXPECT_NEAR(m.inertia[10], c, tol);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++) {
            if (i != j) {
                EXPECT_EQ(m.inertia[4 * i + j], 0.0f) << i << "," << j;
            }
        }
    }
}

TEST(PhysicsMass, SphereAndBoxShapes)
{
    Mass m;
    // A solid sphere has 0.4 * m * r^2 on each axis, here 0.4 * 10 = 4.
    MassSetSphereTotal(&m, 10.0f, 1.0f);
    EXPECT_EQ(m.mass, 10.0f);
    expectDiagonal(m, 4.0f, 4.0f, 4.0f);

    MassSetSphere(&m, 2.0f, 0.5f);
    EXPECT_NEAR(m.mass, 2.0f * 4.1887903f * 0.125f, 1e-5f);

    // Each moment is m / 12 times the sum of the other two sides squared: 4 + 9 = 13, 1 + 9 = 10,
    // 1 + 4 = 5.
    MassSetBoxTotal(&m, 12.0f, 1.0f, 2.0f, 3.0f);
    expectDiagonal(m, 13.0f, 10.0f, 5.0f);

    // Here the first number is a density: 0.5 * 6 = 3, a quarter of the mass above, so each moment
    // is a quarter too.
    MassSetBox(&m, 0.5f, 1.0f, 2.0f, 3.0f);
    EXPECT_NEAR(m.mass, 3.0f, 1e-6f);
    expectDiagonal(m, 3.25f, 2.5f, 1.25f);
}

TEST(PhysicsMass, CapsuleAndCylinderPutTheAxialMomentOnTheirAxis)
{
    for (int dir = 1; dir <= 3; dir++) {
        Mass m;
        MassSetCapsule(&m, 1.0f, dir, 0.5f, 2.0f);
        // M1 is the cylindrical part and M2 the two end caps, which together make one full sphere.
        float M1 = 2.0f * 3.1415927f * 0.25f;
        float M2 = 4.1887903f * 0.125f;
        EXPECT_NEAR(m.mass, M1 + M2, 1e-5f);
        float axial = (0.5f * M1 + 0.4f * M2) * 0.25f;
        // The caps sit away from the centre, which adds the terms in the length: per unit of M2,
        // 0.1 + 0.375 + 1 = 1.475.
        float side = M1 * (0.25f * 0.25f + 4.0f / 12.0f) + M2 * (0.4f * 0.25f + 0.375f * 0.5f * 2.0f + 0.25f * 4.0f);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(m.inertia[5 * i], i == dir - 1 ? axial : side, 1e-4f);

        MassSetCylinder(&m, 2.0f, dir, 1.0f, 3.0f);
        float M = 2.0f * 3.0f * 3.1415927f;
        EXPECT_NEAR(m.mass, M, 1e-4f);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(m.inertia[5 * i], i == dir - 1 ? 0.5f * M : M * (0.25f + 0.75f), 1e-3f);
    }
}

TEST(PhysicsMass, BadDirectionKeepsTheTensorIsotropic)
{
    Mass m;
    // Direction 7 names no axis, so no diagonal element may be singled out as the axial one.
    MassSetCylinder(&m, 1.0f, 7, 1.0f, 1.0f);
    EXPECT_EQ(m.inertia[0], m.inertia[5]);
    EXPECT_EQ(m.inertia[5], m.inertia[10]);
}

TEST(PhysicsMass, AddCombinesCentresAndIgnoresEmptyParts)
{
    Mass a, b;
    MassSetSphereTotal(&a, 1.0f, 1.0f);
    MassTranslate(&a, -1.0f, 0.0f, 0.0f);
    MassSetSphereTotal(&b, 1.0f, 1.0f);
    MassTranslate(&b, 1.0f, 0.0f, 0.0f);
    Mass before = a;
    Mass empty;
    MassSetZero(&empty);
    MassAdd(&a, &empty);
    // Comparing the whole record shows that neither a zero nor a negative mass changes even the
    // centre.
    EXPECT_EQ(0, memcmp(&a, &before, sizeof(Mass)));
    empty.mass = -1.0f;
    MassAdd(&a, &empty);
    EXPECT_EQ(0, memcmp(&a, &before, sizeof(Mass)));

    MassAdd(&a, &b);
    EXPECT_EQ(a.mass, 2.0f);
    EXPECT_NEAR(a.centre[0], 0.0f, 1e-6f);
    // Two unit spheres at +-1 on x: I_yy = I_zz = 2 * (0.4 + 1), I_xx = 0.8.
    EXPECT_NEAR(a.inertia[0], 0.8f, 1e-5f);
    EXPECT_NEAR(a.inertia[5], 2.8f, 1e-5f);
    EXPECT_NEAR(a.inertia[10], 2.8f, 1e-5f);
}

TEST(PhysicsMass, TranslateIsReversibleAndSymmetric)
{
    Mass m;
    MassSetBoxTotal(&m, 3.0f, 1.0f, 2.0f, 3.0f);
    Mass original = m;
    MassTranslate(&m, 0.5f, -1.5f, 2.0f);
    EXPECT_NEAR(m.centre[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.centre[1], -1.5f, 1e-6f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.inertia[4 * i + j], m.inertia[4 * j + i]);
    // Parallel axis: I_xx grows by m (y^2 + z^2).
    EXPECT_NEAR(m.inertia[0], original.inertia[0] + 3.0f * (2.25f + 4.0f), 1e-4f);
    // The value is -3 * 0.5 * -1.5 = 2.25.
    EXPECT_NEAR(m.inertia[1], 3.0f * 0.5f * 1.5f, 1e-4f);  // -m x y with y negative
    // Going back must take the parallel-axis term out again, which works only if the move accounts
    // for the current centre. Adding a fresh term for each move would leave the moments too large.
    MassTranslate(&m, -0.5f, 1.5f, -2.0f);
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(m.inertia[i], original.inertia[i], 1e-4f) << i;
    EXPECT_NEAR(m.centre[2], 0.0f, 1e-6f);
}

TEST(PhysicsMass, RotateTurnsTheTensorAndCentre)
{
    Mass m;
    MassSetBoxTotal(&m, 12.0f, 1.0f, 2.0f, 3.0f);
    // The offset raises I_yy from 10 to 22 while I_xx stays 13, so the swap after the turn is easy
    // to see.
    MassTranslate(&m, 1.0f, 0.0f, 0.0f);
    // 90 degrees about z: x -> y.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    float Ixx = m.inertia[0], Iyy = m.inertia[5];
    MassRotate(&m, R);
    EXPECT_NEAR(m.centre[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.centre[1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.inertia[0], Iyy, 1e-4f);
    EXPECT_NEAR(m.inertia[5], Ixx, 1e-4f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(m.inertia[4 * i + j], m.inertia[4 * j + i]);
}

TEST(PhysicsMass, AdjustRescalesTheTensor)
{
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 1.0f);
    MassTranslate(&m, 0.0f, 1.0f, 0.0f);
    // The mass grows by a factor of 3 and the tensor with it, the offset's share included: 3 * 2.8
    // = 8.4. The centre doesn't depend on the scale and stays.
    MassAdjust(&m, 6.0f);
    EXPECT_EQ(m.mass, 6.0f);
    EXPECT_NEAR(m.inertia[0], 3.0f * (0.8f + 2.0f), 1e-5f);
    EXPECT_NEAR(m.centre[1], 1.0f, 1e-6f);
}

TEST(PhysicsMass, CheckMassAcceptsValidRecords)
{
    Mass m;
    MassSetParameters(&m, 2.0f, 0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(checkMass(&m), 1);
    EXPECT_EQ(m.inertia[1], 0.0f);
    // Valid about the origin, not about the centre of mass: 0 without a stop.
    MassSetZero(&m);
    // Moving to the centre of mass takes off 1 * 2^2 = 4, leaving 1 - 4 = -3 on two axes. The
    // record above loses only 2 * 0.01 = 0.02 and stays valid.
    m.mass = 1.0f;
    m.centre[0] = 2.0f;
    m.inertia[0] = m.inertia[5] = m.inertia[10] = 1.0f;
    EXPECT_EQ(checkMass(&m), 0);
}

TEST(PhysicsMassDeathTest, InvalidMassStops)
{
    Mass m;
    // A mass of exactly zero is refused as well, with the same message as a negative one.
    EXPECT_EXIT(MassSetParameters(&m, 0.0f, 0, 0, 0, 1, 1, 1, 0, 0, 0), testing::ExitedWithCode(1),
                "Mass is negative");
    EXPECT_EXIT(MassSetParameters(&m, 1.0f, 0, 0, 0, 1, -1, 1, 0, 0, 0), testing::ExitedWithCode(1),
                "I is not positive definite");
}

}  // namespace
