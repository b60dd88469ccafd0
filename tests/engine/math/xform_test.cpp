/*
 * Pins down the conventions of the vector, transform and direction matrix types: row vectors
 * multiplied from the left, translation in row 3, and a direction matrix that is the transpose of
 * the transform's rotation block. Orientations are built from angles or a facing, then read back,
 * inverted or applied to points, and the two matrix types are compared with each other. Products
 * apply their left factor first, so swapping operands changes results. A skewed transform with a
 * marked fourth column serves the tests of general inverses and of which elements each operation
 * touches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/dirmat.h"
#include "engine/math/math_consts.h"
#include "engine/math/xform.h"
#include "tests/engine/math/math_test_util.h"

namespace {

const float kD = kDegToRad;

// The rows are neither unit length nor orthogonal, so shortcuts valid for pure rotations fail on
// it. The 9s mark the fourth column, to show whether an operation writes there. The copy relies on
// m being sixteen contiguous floats, row by row.
CXForm makeScaledSkewed()
{
    CXForm x;
    const float r[4][4] = {{2.0f, 0.5f, 0.0f, 9.0f},
                           {0.0f, 1.5f, -0.25f, 9.0f},
                           {0.3f, 0.0f, 3.0f, 9.0f},
                           {4.0f, -5.0f, 6.0f, 9.0f}};
    std::memcpy(x.m, r, sizeof r);
    return x;
}

} // namespace

TEST(Vector, ArithmeticAndProducts)
{
    const CVector a(1.0f, 2.0f, 3.0f), b(4.0f, -5.0f, 6.0f);
    EXPECT_EQ(a + b, CVector(5.0f, -3.0f, 9.0f));
    EXPECT_EQ(a - b, CVector(-3.0f, 7.0f, -3.0f));
    EXPECT_EQ(-a, CVector(-1.0f, -2.0f, -3.0f));
    EXPECT_EQ(2.0f * a, a * 2.0f);
    // Between two vectors the operator is the dot product, 4 - 10 + 18 = 12, while with a float it
    // scales.
    EXPECT_EQ(a * b, 12.0f);
    EXPECT_EQ(a.crossProduct(b), CVector(27.0f, 6.0f, -13.0f));
    EXPECT_EQ(kUnitVectorX.crossProduct(kUnitVectorY), kUnitVectorZ);
    EXPECT_FLOAT_EQ(distance(CVector(1, 1, 1), CVector(4, 5, 1)), 5.0f);
    EXPECT_EQ(distanceSq(CVector(1, 1, 1), CVector(4, 5, 1)), 25.0f);
    EXPECT_NE(a, b);
}

TEST(Vector, DegenerateInputsFollowFloatRules)
{
    const CVector d = CVector(1.0f, -2.0f, 0.5f) / 0.0f;
    EXPECT_TRUE(std::isinf(d.x) && d.x > 0);
    EXPECT_TRUE(std::isinf(d.y) && d.y < 0);
    CVector z(0.0f, 0.0f, 0.0f);
    // A zero vector has no direction, so normalize and setLength must leave it as it is; dividing
    // by its length would fill it with NaN.
    z.normalize();
    EXPECT_EQ(z, kZeroVector);
    z.setLength(3.0f);
    EXPECT_EQ(z, kZeroVector);

    CVector v(3.0f, 0.0f, 4.0f);
    v.setLength(10.0f);
    expectVectorNear(v, CVector(6.0f, 0.0f, 8.0f), 1e-5f);
    v.normalize();
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
}

TEST(Vector, SwapBytesReversesEachWord)
{
    CVector v(1.0f, -2.0f, 0.5f);
    // On a little-endian host 1.0f lies in memory as 00 00 80 3F, so the swapped word starts with
    // 3F 80.
    SwapBytes(v);
    unsigned char bytes[4];
    std::memcpy(bytes, &v.x, 4);
    EXPECT_EQ(bytes[0], 0x3F); // 1.0f = 0x3F800000, now big-endian in memory
    EXPECT_EQ(bytes[1], 0x80);
    SwapBytes(v);
    EXPECT_EQ(v, CVector(1.0f, -2.0f, 0.5f));
}

TEST(Vector, Constants)
{
    EXPECT_EQ(vzero, CVector(0, 0, 0));
    EXPECT_EQ(kMaxVector.x, 2147483648.0f);
    EXPECT_EQ(kMaxEulerAngles.bank, 2147483648.0f);
    EXPECT_EQ(kZeroEulerAngles.pitch, 0.0f);
}

TEST(XForm, EulerBlockMatchesReferenceRows)
{
    CXForm x;
    // Angles are given as pitch, heading, bank. Row 2 is local Z in parent space: (cos p sin h,
    // -sin p, cos p cos h), here 0.9397 * 0.5736 = 0.5390 for its first part.
    x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(20 * kD, 35 * kD, 50 * kD));
    expectVectorNear(xformRow(x, 0), CVector(0.6768f, 0.7198f, -0.1541f), 1e-4f);
    expectVectorNear(xformRow(x, 1), CVector(-0.5014f, 0.6040f, 0.6195f), 1e-4f);
    expectVectorNear(xformRow(x, 2), CVector(0.5390f, -0.3420f, 0.7698f), 1e-4f);
    EXPECT_EQ(x.extractTrans(), CVector(1, 2, 3));

    // The direction matrix is the transpose; its columns are the body axes.
    CMatrix m;
    m.genMatrix(CEulerAngles(20 * kD, 35 * kD, 50 * kD));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m.m[i][j], x.m[j][i]);
    EXPECT_EQ(m.getBodyZAxisInInertialSpace(), x.getZAxis_L2P());
    CMatrix d;
    x.extractDirMatrix_L2P(&d);
    EXPECT_EQ(d, m);
}

TEST(XForm, SingleAxisRotationsAndConventions)
{
    CXForm x;
    x.setupLocalToParent(vzero, CEulerAngles(0, kHalfPi, 0));
    expectVectorNear(kUnitVectorZ * x, kUnitVectorX, 1e-6f); // heading +pi/2 faces +X
    x.setupLocalToParent(vzero, CEulerAngles(kPi / 6, 0, 0));
    expectVectorNear(kUnitVectorZ * x, CVector(0, -0.5f, 0.8660254f), 1e-6f); // pitch faces down
    x.setupLocalToParent(vzero, CEulerAngles(0, 0, 0.3f));
    EXPECT_GT((kUnitVectorX * x).y, 0.0f); // bank tilts local X toward +Y

    // Each single rotation equals the Euler block with only that angle.
    struct Case { float pitch, heading, bank; void (CXForm::*setup)(float); float a; };
    const Case cases[] = {{0.7f, 0, 0, &CXForm::setupRotX, 0.7f},
                          {0, -1.1f, 0, &CXForm::setupRotY, -1.1f},
                          {0, 0, 2.5f, &CXForm::setupRotZ, 2.5f}};
    // Row 3 is compared too, so a single-axis setup must also give a zero translation.
    for (const Case& c : cases) {
        CXForm a, b;
        a.setupLocalToParent(vzero, CEulerAngles(c.pitch, c.heading, c.bank));
        (b.*c.setup)(c.a);
        for (int r = 0; r < 4; ++r)
            expectVectorNear(xformRow(a, r), xformRow(b, r), 1e-6f);
    }
}

TEST(XForm, ParentToLocalUndoesLocalToParent)
{
    const CVector pos(3.0f, -7.0f, 12.5f);
    const CEulerAngles e(0.4f, -2.0f, 1.2f);
    CXForm l2p, p2l;
    l2p.setupLocalToParent(pos, e);
    p2l.setupParentToLocal(pos, e);
    // Left applies first, so this goes from local to parent and back. Both setups must get the
    // same position and angles for the product to be the identity.
    const CXForm both = l2p * p2l;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(both.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    expectVectorNear(both.extractTrans(), vzero, 1e-5f);

    // The direction must be unit length, as it becomes local Z unchanged: 0.2304 + 0.36 + 0.4096 =
    // 1.
    const CVector dir(0.48f, -0.6f, 0.64f);
    l2p.setupLocalToParent(pos, dir);
    p2l.setupParentToLocal(pos, dir);
    const CVector p(1.0f, 2.0f, -4.0f);
    expectVectorNear((p * l2p) * p2l, p, 1e-4f);
}

TEST(XForm, FacingDirection)
{
    struct Case { CVector dir, row0, row1; };
    // Local X is normally parent up crossed with the facing, which for (0.6, 0, 0.8) gives (0.8,
    // 0, -0.6). Straight up or down that product vanishes, so X falls back to (1, 0, 0). Local Y
    // is then Z cross X, which gives (0, 0, -1) for straight up.
    const Case cases[] = {
        {CVector(0, 1, 0), CVector(1, 0, 0), CVector(0, 0, -1)},
        {CVector(0, -1, 0), CVector(1, 0, 0), CVector(0, 0, 1)},
        {CVector(0.6f, 0, 0.8f), CVector(0.8f, 0, -0.6f), CVector(0, 1, 0)},
    };
    for (const Case& c : cases) {
        CXForm x;
        x.setupLocalToParent(CVector(5, 6, 7), c.dir);
        expectVectorNear(xformRow(x, 0), c.row0, 1e-6f);
        expectVectorNear(xformRow(x, 1), c.row1, 1e-6f);
        EXPECT_EQ(xformRow(x, 2), c.dir);
        EXPECT_EQ(x.extractTrans(), CVector(5, 6, 7));

        CMatrix m;
        m.setupToLookInDirection(c.dir);
        expectVectorNear(m.getBodyXAxisInInertialSpace(), c.row0, 1e-6f);
        expectVectorNear(m.getBodyYAxisInInertialSpace(), c.row1, 1e-6f);
        EXPECT_EQ(m.getBodyZAxisInInertialSpace(), c.dir);
    }
    // The facing (0.6, 0, 0.8) has heading atan2(0.6, 0.8), no pitch or bank.
    CXForm x;
    x.setupLocalToParent(vzero, CVector(0.6f, 0, 0.8f));
    const CEulerAngles e = x.extractPBH_L2P();
    EXPECT_NEAR(e.heading, 0.6435011f, 1e-5f);
    EXPECT_NEAR(e.pitch, 0.0f, 1e-6f);
    EXPECT_NEAR(e.bank, 0.0f, 1e-6f);
}

TEST(XForm, EulerExtractionRoundTrips)
{
    // Pitch stays strictly between -pi/2 and pi/2, where the angles can be recovered; -1.5 comes
    // close to the limit. Beyond it, a different triple describes the same rotation.
    const CEulerAngles cases[] = {
        {0.0f, 0.0f, 0.0f},   {0.3f, 1.0f, -2.0f},  {-1.5f, 3.0f, 0.1f},
        {1.2f, -3.1f, 3.1f},  {20 * kD, 35 * kD, 50 * kD}, {-0.01f, kPi, -kHalfPi},
    };
    for (const CEulerAngles& e : cases) {
        CXForm x;
        x.setupLocalToParent(CVector(1, 2, 3), e);
        const CEulerAngles a = x.extractPBH_L2P();
        EXPECT_NEAR(a.pitch, e.pitch, 2e-4f);
        // Heading and bank are compared modulo a full turn, since pi may come back as -pi: the
        // difference of -2 pi leaves a remainder of 0.
        EXPECT_NEAR(std::remainder(a.heading - e.heading, kTwoPi), 0.0f, 2e-4f);
        EXPECT_NEAR(std::remainder(a.bank - e.bank, kTwoPi), 0.0f, 2e-4f);

        CMatrix m;
        m.genMatrix(e);
        const CEulerAngles b = m.extractPBH();
        EXPECT_NEAR(b.pitch, a.pitch, 1e-6f);
        EXPECT_NEAR(b.heading, a.heading, 1e-6f);
        EXPECT_NEAR(b.bank, a.bank, 1e-6f);

        // Uniform scale does not change the extracted angles.
        CXForm s;
        s.setupScale(2.5f);
        // The sine of pitch sits in the y part of local Z. For pitch -1.5 the scale makes that
        // part about 2.49, no longer a valid sine, so extraction has to take the scale out.
        const CEulerAngles c = (x * s).extractPBH_L2P();
        EXPECT_NEAR(c.pitch, a.pitch, 1e-4f);
        EXPECT_NEAR(c.heading, a.heading, 1e-4f);
    }
}

TEST(XForm, GimbalLockPutsBankIntoHeading)
{
    CXForm x;
    // At this pitch heading and bank turn about the same axis, and only their difference shows in
    // the matrix. With bank forced to 0, the heading that rebuilds the same rows is 0.5 - 0.2 =
    // 0.3.
    x.setupLocalToParent(vzero, CEulerAngles(kHalfPi, 0.5f, 0.2f));
    const CEulerAngles e = x.extractPBH_L2P();
    EXPECT_FLOAT_EQ(e.pitch, kHalfPi);
    EXPECT_EQ(e.bank, 0.0f);
    // Same orientation: local Z and Y agree.
    CXForm y;
    y.setupLocalToParent(vzero, e);
    for (int r = 0; r < 3; ++r)
        expectVectorNear(xformRow(y, r), xformRow(x, r), 1e-4f);
}

TEST(XForm, ProductAppliesLeftFirstAndZeroesFourthColumn)
{
    CXForm a, b;
    a.setupLocalToParent(CVector(1, 0, 0), CEulerAngles(0, kHalfPi, 0));
    b.setupTranslate(CVector(0, 10, 0));
    const CVector p(0, 0, 1);
    expectVectorNear(p * (a * b), (p * a) * b, 1e-6f);
    // a turns (0, 0, 1) to (1, 0, 0) and moves it to (2, 0, 0); b then lifts it by 10. The other
    // order would turn after lifting.
    expectVectorNear(p * (a * b), CVector(2, 10, 0), 1e-6f);
    // The left operand has 9s in its fourth column, so zeros here show that the product writes
    // that column itself. Even m[3][3] is 0, not the 1 of a homogeneous matrix.
    const CXForm c = makeScaledSkewed() * a;
    EXPECT_EQ(c.m[0][3], 0.0f);
    EXPECT_EQ(c.m[1][3], 0.0f);
    EXPECT_EQ(c.m[2][3], 0.0f);
    EXPECT_EQ(c.m[3][3], 0.0f);
    CVector q = p;
    q *= a;
    EXPECT_EQ(q, p * a);
}

TEST(XForm, InverseOfGeneralAffine)
{
    const CXForm x = makeScaledSkewed();
    // The block's determinant is 9 - 0.0375 = 8.9625 and its rows are skewed, so transposing it
    // would not undo it.
    const CXForm inv = inverse(x);
    const CVector pts[] = {CVector(0, 0, 0), CVector(1, -2, 3), CVector(-10, 4, 0.5f)};
    for (const CVector& p : pts)
        expectVectorNear((p * x) * inv, p, 1e-4f);
    // A singular block ends the process, so the call runs in a child process whose error output is
    // matched. The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            CXForm s;
            s.setupScale(0.0f);
            inverse(s);
        },
        "inverse\\(\\) - Singular matrix");
}

TEST(XForm, SetupsLeaveFourthColumnAndSwapSkipsIt)
{
    // The 9s must survive three setups in a row, so a caller cannot count on a setup to initialise
    // the fourth column.
    CXForm x = makeScaledSkewed();
    x.identity();
    x.setupRotY(1.0f);
    x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0.1f, 0.2f, 0.3f));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(x.m[r][3], 9.0f);

    CXForm y = makeScaledSkewed();
    SwapBytes(y);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(y.m[r][3], 9.0f);
    EXPECT_NE(y.m[0][0], 2.0f);
    SwapBytes(y);
    EXPECT_TRUE(y == makeScaledSkewed());

    // Equality ignores the fourth column.
    CXForm z = makeScaledSkewed();
    z.m[1][3] = -1.0f;
    EXPECT_TRUE(z == makeScaledSkewed());
    z.m[3][2] = 0.0f;
    EXPECT_FALSE(z == makeScaledSkewed());
}

TEST(XForm, BlockEditing)
{
    CXForm x = makeScaledSkewed();
    x.noTrans();
    EXPECT_EQ(x.extractTrans(), vzero);
    x = makeScaledSkewed();
    x.noRotScale();
    EXPECT_EQ(xformRow(x, 0), kUnitVectorX);
    EXPECT_EQ(x.extractTrans(), CVector(4, -5, 6));
    x = makeScaledSkewed();
    // The 0.3 comes from m[2][0] and the 0 from m[0][2], so both halves of the block must be
    // exchanged, not one copied over the other.
    x.transpose3x3();
    EXPECT_EQ(x.m[0][2], 0.3f);
    EXPECT_EQ(x.m[2][0], 0.0f);

    // noScale keeps local Z, stays orthonormal and right-handed.
    x = makeScaledSkewed();
    // Rows 0 and 2 have dot product 0.6, so scaling each row to unit length would not be enough; X
    // and Y have to be made orthogonal to the kept Z.
    x.noScale();
    CMatrix m;
    x.extractDirMatrix_L2P(&m);
    EXPECT_FALSE(m.isBadRotMatrix());
    EXPECT_FALSE(m.isMirrored());
    CVector z(0.3f, 0.0f, 3.0f);
    z.normalize();
    expectVectorNear(x.getZAxis_L2P(), z, 1e-6f);
    EXPECT_EQ(x.extractTrans(), CVector(4, -5, 6));
}

TEST(DirMatrix, TransformsBetweenBodyAndInertial)
{
    const CEulerAngles e(0.3f, -0.8f, 1.9f);
    CMatrix m;
    m.genMatrix(e);
    CXForm x;
    x.setupLocalToParent(vzero, e);
    const CVector v(1.0f, -2.0f, 0.25f);
    expectVectorNear(m.xformB2I(v), x.rotate(v), 1e-6f);
    expectVectorNear(m.xformI2B(m.xformB2I(v)), v, 1e-5f);

    // Setting an axis writes just that axis, with no normalising and no adjustment of the others,
    // so keeping the matrix a rotation is up to the caller.
    m.setBodyYAxisInInertialSpace(CVector(7, 8, 9));
    EXPECT_EQ(m.getBodyYAxisInInertialSpace(), CVector(7, 8, 9));
    EXPECT_EQ(m.getBodyXAxisInInertialSpace(), x.rotate(kUnitVectorX));
}

TEST(DirMatrix, InvertAndTests)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(0.5f, 1.0f, 1.5f));
    CMatrix inv = m;
    inv.invert();
    const CVector v(3, -1, 2);
    expectVectorNear(inv.xformB2I(m.xformB2I(v)), v, 1e-5f);
    EXPECT_FALSE(m.isBadRotMatrix());
    EXPECT_FALSE(m.isMirrored());
    EXPECT_TRUE(m.isEqualToWithinTolerance(inv.isMirrored() ? m : m, 1e-5f));

    CMatrix mirrored = m;
    // Negating one axis flips the handedness but keeps unit, orthogonal axes, so the bad-matrix
    // test does not catch a mirror. A unit axis has some part of at least 0.577, so an element
    // changes by at least 1.15, well over the 0.5 tolerance.
    mirrored.setBodyXAxisInInertialSpace(-m.getBodyXAxisInInertialSpace());
    EXPECT_TRUE(mirrored.isMirrored());
    EXPECT_FALSE(mirrored.isBadRotMatrix());
    EXPECT_FALSE(m.isEqualToWithinTolerance(mirrored, 0.5f));

    CMatrix scaled = m;
    scaled.setBodyZAxisInInertialSpace(m.getBodyZAxisInInertialSpace() * 1.1f);
    EXPECT_TRUE(scaled.isBadRotMatrix());

    CMatrix sheared;
    sheared.identity();
    // Row 0 has length 1.00125 but a dot product of 0.05 with row 1, so the orthogonality check
    // has to catch this one.
    sheared.m[0][1] = 0.05f; // rows 0 and 1 no longer orthogonal; lengths within tolerance
    EXPECT_TRUE(sheared.isBadRotMatrix());

    EXPECT_DEATH(
        {
            CMatrix s;
            s.identity();
            s.setBodyYAxisInInertialSpace(vzero);
            s.invert();
        },
        "CMatrix::invert - Singular matrix");
}
