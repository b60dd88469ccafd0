// Cylinder against box: caps on faces (with and without overhang), a tilted
// cap on a thin plate, the side on a face, the cap against a box below the
// cylinder's axis, and freely posed pairs judged against the true overlap.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/math_and_rotation.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

// A cylinder and a box posed freely: box half sides and its first two axes
// (the third is their cross product), the box at the origin; the cylinder's
// radius, half length, axis and centre.
struct SCylBoxPose {
    const char* name;
    float hb[3];
    float s0[3], s1[3];
    float r, h;
    float a[3];
    float P[3];
};

struct SCylBoxFrame {
    double S[3][3];
    double a[3];
};

void cbNormalize(double* v)
{
    double l = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++)
        v[i] /= l;
}

double cbDot(const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }

SCylBoxFrame cbFrame(const SCylBoxPose& p)
{
    SCylBoxFrame f;
    for (int i = 0; i < 3; i++) {
        f.S[0][i] = p.s0[i];
        f.S[1][i] = p.s1[i];
        f.a[i] = p.a[i];
    }
    cbNormalize(f.S[0]);
    double k = cbDot(f.S[0], f.S[1]);
    for (int i = 0; i < 3; i++)
        f.S[1][i] -= k * f.S[0][i];
    cbNormalize(f.S[1]);
    f.S[2][0] = f.S[0][1] * f.S[1][2] - f.S[0][2] * f.S[1][1];
    f.S[2][1] = f.S[0][2] * f.S[1][0] - f.S[0][0] * f.S[1][2];
    f.S[2][2] = f.S[0][0] * f.S[1][1] - f.S[0][1] * f.S[1][0];
    cbNormalize(f.a);
    return f;
}

// How far the cylinder must move along the unit direction m to leave the
// box: the two shapes' extents along m, which are exact for both.
double cbOverlapAlong(const SCylBoxPose& p, const SCylBoxFrame& f, const double* m)
{
    double boxE = 0;
    for (int i = 0; i < 3; i++)
        boxE += p.hb[i] * fabs(cbDot(f.S[i], m));
    double na = cbDot(f.a, m);
    double cylE = p.h * fabs(na) + p.r * sqrt(fmax(0.0, 1 - na * na));
    const double P[3] = {p.P[0], p.P[1], p.P[2]};
    return boxE + cylE - cbDot(P, m);
}

// The true overlap: the least such move over all directions (below 0 when
// apart), searched over a sphere of directions and then refined.
double cbTrueOverlap(const SCylBoxPose& p, const SCylBoxFrame& f)
{
    double best[3] = {1, 0, 0}, bt = 1e30;
    const int n = 4000;
    for (int k = 0; k < n; k++) {
        double z = 1 - 2 * (k + 0.5) / n, rr = sqrt(1 - z * z), phi = k * 2.399963229728653;
        double m[3] = {rr * cos(phi), rr * sin(phi), z};
        double t = cbOverlapAlong(p, f, m);
        if (t < bt) {
            bt = t;
            for (int i = 0; i < 3; i++)
                best[i] = m[i];
        }
    }
    // Random steps, shrinking when none improves: the extents have kinks
    // where steps along the coordinates alone would stall.
    std::mt19937 rng(5);
    std::normal_distribution<double> nd;
    for (double step = 0.05; step > 1e-8;) {
        bool moved = false;
        for (int k = 0; k < 60; k++) {
            double m[3] = {best[0] + step * nd(rng), best[1] + step * nd(rng), best[2] + step * nd(rng)};
            cbNormalize(m);
            double t = cbOverlapAlong(p, f, m);
            if (t < bt) {
                bt = t;
                for (int c = 0; c < 3; c++)
                    best[c] = m[c];
                moved = true;
            }
        }
        if (!moved)
            step *= 0.5;
    }
    return bt;
}

// Overlapping pairs: a box face, a plate's broad face or the cylinder's side
// line wins, but the cylinder's nearest rim or line lies beside the box;
// the box's edge dips into the cylinder there. Each must give contacts
// whose normal separates the two by about the true overlap.
const SCylBoxPose kCylBoxOverlapping[] = {
    {"lying across a plate's edge", {0.7127f, 0.0154f, 0.4902f}, {0.3466f, 0, -0.938f}, {0, 1, 0}, 1.219f, 0.3065f,
     {-0.4845f, 0, -0.8748f}, {0.766f, 1.223f, 0.154f}},
    {"side over a box edge", {0.8639f, 0.3203f, 0.8060f}, {-0.7927f, -0.4724f, -0.3852f}, {-0.6026f, 0.5121f, 0.6120f},
     0.9214f, 0.6213f, {-0.3636f, 0.5770f, -0.7314f}, {1.87132f, 0.07835f, 1.00890f}},
    {"side line beside a small box", {0.2344f, 0.2280f, 0.3188f}, {0.3662f, -0.9249f, -0.1022f},
     {-0.8662f, -0.2987f, -0.4007f}, 0.8126f, 0.6934f, {-0.1059f, -0.8835f, -0.4564f}, {0.42859f, 1.30193f, -0.58203f}},
    {"rim over a plate's edge", {0.6201f, 0.0218f, 0.3071f}, {-0.5971f, -0.7933f, 0.1190f},
     {-0.4791f, 0.4717f, 0.7402f}, 0.9372f, 0.6812f, {0.3168f, 0.7971f, 0.5141f}, {0.18921f, -0.56286f, -1.10007f}},
    {"short cylinder over a plate's edge", {0.5679f, 0.7859f, 0.0234f}, {0.2767f, 0.6690f, 0.6898f},
     {0.2660f, 0.6365f, -0.7240f}, 0.5592f, 0.1120f, {-0.4967f, -0.0686f, 0.8652f}, {0.38303f, 0.60390f, 0.85317f}},
    {"side cut by a thin plate's corner", {0.5404f, 0.0068f, 0.5963f}, {-0.6783f, 0.6998f, 0.2242f},
     {0.5144f, 0.2343f, 0.8249f}, 0.9786f, 0.8017f, {-0.7180f, -0.1779f, 0.6729f}, {-0.46246f, 1.24448f, -0.99439f}},
    {"plate edge across a rim", {0.1504f, 0.7733f, 0.0071f}, {0.9998f, 0, 0.0217f}, {-0.0217f, 0, 0.9998f}, 1.325f,
     0.148f, {-0.584f, 0.037f, -0.811f}, {0.949f, 1.019f, -0.515f}},
};

// Pairs a few millimetres apart that no tested direction separates: they
// must give nothing.
const SCylBoxPose kCylBoxApart[] = {
    {"disc beside a plate", {0.8020f, 0.8972f, 0.0082f}, {0.2785f, -0.9376f, 0.2082f}, {0.9423f, 0.3087f, 0.1297f},
     1.0213f, 0.0481f, {-0.9783f, 0.2021f, -0.0457f}, {0.27607f, -0.95615f, 1.19067f}},
    {"rim beside a box edge", {0.0912f, 0.5658f, 0.6971f}, {0.9236f, 0.3086f, -0.2272f}, {0.1328f, 0.2982f, 0.9452f},
     1.0363f, 0.6034f, {0.9008f, -0.2300f, 0.3683f}, {-0.36912f, 1.75265f, -0.65365f}},
    {"rim above a tilted plate's edge", {0.1504f, 0.7733f, 0.0071f}, {0.9998f, -0.0217f, 0}, {0, 0, -1}, 1.325f,
     0.148f, {-0.584f, 0.037f, -0.811f}, {0.949f, 1.019f, -0.515f}},
};

struct CylBoxPosed {
    dxGeom* cyl;
    dxGeom* box;
    SCylBoxFrame f;
    explicit CylBoxPosed(const SCylBoxPose& p) : f(cbFrame(p))
    {
        box = CreateBox(nullptr, 2 * p.hb[0], 2 * p.hb[1], 2 * p.hb[2]);
        cyl = CreateCylinder(nullptr, p.r, 2 * p.h);
        float R[12] = {};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                R[4 * r + c] = (float)f.S[c][r];
        GeomSetRotation(box, R);
        // Turn y onto the cylinder's axis.
        double ax[3] = {f.a[2], 0, -f.a[0]};
        double s = sqrt(cbDot(ax, ax));
        if (s < 1e-9)
            ax[0] = 1;
        else
            cbNormalize(ax);
        testRotation(R, (float)ax[0], (float)ax[1], (float)ax[2], (float)atan2(s, f.a[1]));
        GeomSetRotation(cyl, R);
        GeomSetPosition(cyl, p.P[0], p.P[1], p.P[2]);
    }
    ~CylBoxPosed()
    {
        GeomDestroy(cyl);
        GeomDestroy(box);
    }
};

TEST(CylinderBoxPoses, OverlappingPairsGiveContactsThatSeparateThem)
{
    for (const SCylBoxPose& p : kCylBoxOverlapping) {
        SCOPED_TRACE(p.name);
        CylBoxPosed g(p);
        const double overlap = cbTrueOverlap(p, g.f);
        ASSERT_GT(overlap, 0.001);
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(order == 0 ? "cylinder first" : "box first");
            TestContacts t = order == 0 ? collideTest(g.cyl, g.box, 5) : collideTest(g.box, g.cyl, 5);
            EXPECT_GE(t.count, 1);
            EXPECT_LE(t.count, 9);
            if (t.count < 1)
                continue;
            const double sg = order == 0 ? 1.0 : -1.0;   // normals from the box toward the cylinder
            float deepest = 0;
            for (int i = 0; i < t.count; i++) {
                const ContactGeom& c = t.c[i];
                double n[3] = {sg * c.normal[0], sg * c.normal[1], sg * c.normal[2]};
                EXPECT_NEAR(cbDot(n, n), 1.0, 1e-4);
                EXPECT_EQ(c.surface, 0);
                // Moving the cylinder along the normal parts the two after
                // about the true overlap, and the contact's depth says so.
                EXPECT_LE(cbOverlapAlong(p, g.f, n), 1.2 * overlap + 1e-3);
                EXPECT_LE(c.depth, 1.2 * overlap + 1e-3);
                EXPECT_GT(c.depth, 0.0f);
                deepest = fmaxf(deepest, c.depth);
            }
            EXPECT_NEAR(deepest, overlap, 0.2 * overlap + 5e-4);
        }
    }
}

TEST(CylinderBoxPoses, PairsJustApartGiveNothing)
{
    for (const SCylBoxPose& p : kCylBoxApart) {
        SCOPED_TRACE(p.name);
        CylBoxPosed g(p);
        ASSERT_LT(cbTrueOverlap(p, g.f), -0.002);
        EXPECT_EQ(collideTest(g.cyl, g.box, 5).count, 0);
        EXPECT_EQ(collideTest(g.box, g.cyl, 5).count, 0);
    }
}

}  // namespace
