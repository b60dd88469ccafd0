// Convex hull against box, sphere, capsule and plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

const float kShapePi = 3.14159265f;

// Accepts a match anywhere in the list, so the checks do not depend on the order in which contacts
// are written.
bool shapeHasPoint(const SContactQuery& q, const CVector& p, float tol = 1e-4f)
{
    for (int i = 0; i < q.count(); i++)
        if ((q[i].point - p).lengthSq() < tol * tol)
            return true;
    return false;
}

// Passes when there are no contacts at all, so a caller has to check the count as well.
void expectAll(const SContactQuery& q, const CVector& n, float depth)
{
    for (int i = 0; i < q.count(); i++) {
        EXPECT_VEC_NEAR(q[i].normal, n.x, n.y, n.z, 1e-5f);
        EXPECT_NEAR(q[i].depth, depth, 1e-4f);
    }
}

TEST(HullBoxTest, CubeHullRestingOnABoxFaceGivesFourCorners)
{
    SHullFixture cube;
    // The cube's bottom is at 0.4 and the box's top at 0.5. The expected points are the cube's own
    // lower corners, at y = 0.4.
    cube.box(CVector(0, 0.9f, 0), CVector(0.5f, 0.5f, 0.5f));
    const SCollisionBox box = makeBox(CVector(0, 0, 0), 2, 0.5f, 2);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateBox(cube.hull, box), 1);
    ASSERT_EQ(q.count(), 4);
    expectAll(q, CVector(0, 1, 0), 0.1f);
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.5f, 0.5f})
            EXPECT_TRUE(shapeHasPoint(q, CVector(x, 0.4f, z)));
}

TEST(HullBoxTest, BoxOnTopOfAHullSlabGivesTheBoxFootprint)
{
    SHullFixture slab;
    slab.box(CVector(0, -1, 0), CVector(3, 1, 3));
    // The box's bottom is at -0.05 and the slab's top at 0. The points are expected on the slab's
    // face at y = 0, not on the sunken bottom of the box.
    const SCollisionBox box = makeBox(CVector(0.5f, 0.45f, 0), 0.5f, 0.5f, 0.5f);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateBox(slab.hull, box), 1);
    ASSERT_EQ(q.count(), 4);
    expectAll(q, CVector(0, -1, 0), 0.05f);
    for (float x : {0.0f, 1.0f})
        for (float z : {-0.5f, 0.5f})
            EXPECT_TRUE(shapeHasPoint(q, CVector(x, 0, z)));
}

TEST(HullBoxTest, BoxEdgeAcrossAHullFaceGivesTwoContacts)
{
    SHullFixture slab;
    slab.box(CVector(0, -1, 0), CVector(3, 1, 3));
    SCollisionBox box = makeBox(CVector(0, 0.70710678f - 0.05f, 0), 0.5f, 0.5f, 0.5f);
    const float s = std::sqrt(0.5f);
    // Turns the box 45 degrees about z by writing its axes directly; row 2 stays along z. The axes
    // must remain unit length and square to each other. The lowest edge then lies half a diagonal,
    // 0.7071, below the centre, at y = -0.05.
    box.rows[0].axis = CVector(s, s, 0);
    box.rows[1].axis = CVector(-s, s, 0);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateBox(slab.hull, box), 1);
    ASSERT_EQ(q.count(), 2);
    expectAll(q, CVector(0, -1, 0), 0.05f);
    EXPECT_TRUE(shapeHasPoint(q, CVector(0, -0.05f, 0.5f)));
    EXPECT_TRUE(shapeHasPoint(q, CVector(0, -0.05f, -0.5f)));
}

TEST(HullBoxTest, SeparatedBoxGivesNothing)
{
    SHullFixture cube;
    const CMatrix rot = rotationAbout(CVector(0, 1, 0), 0.3f);
    cube.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f), &rot);
    SContactQuery q;
    // The turned cube reaches 0.5 * (cos 0.3 + sin 0.3) = 0.625 in x, so the first box is clear by
    // 1.3 - 1.125. The second is clear in y, 0.9 against 0.5 + 0.2. One query serves both calls,
    // so the count below covers the two.
    EXPECT_EQ(q.q.convexHullPenetrateBox(cube.hull, makeBox(CVector(1.3f, 0, 0), 0.5f, 0.5f, 0.5f)), 0);
    EXPECT_EQ(q.q.convexHullPenetrateBox(cube.hull, makeBox(CVector(0.9f, 0.9f, 0.9f), 0.2f, 0.2f, 0.2f)), 0);
    EXPECT_EQ(q.count(), 0);
}

struct SSphereCase {
    const char* name;
    CVector centre;
    float radius;
    // With 0 the normal, point and depth of the case are not compared.
    int result;
    CVector normal, point;
    float depth;
};

TEST(HullSphereTest, ContactsFromFaceEdgeAndVertex)
{
    const float r3 = 1.0f / std::sqrt(3.0f), r2 = std::sqrt(0.5f);
    // The depth is the radius less the distance from the centre to the surface, or plus that
    // distance when the centre is inside: 0.5 + 0.3 = 0.8 in the first case. In the last case the
    // centre is 0.3 past each of three faces, less than the radius, yet 0.3 * sqrt(3) = 0.52 from
    // the vertex, so a check of face distances alone would wrongly report it.
    const SSphereCase cases[] = {
        {"centre inside, nearest face", CVector(0.2f, 0.7f, 0), 0.5f, 1, CVector(0, -1, 0), CVector(0.2f, 1, 0), 0.8f},
        {"outside a face", CVector(0.2f, 1.3f, 0), 0.5f, 1, CVector(0, -1, 0), CVector(0.2f, 1, 0), 0.2f},
        {"at an edge", CVector(1.3f, 1.3f, 0), 0.5f, 1, CVector(-r2, -r2, 0), CVector(1, 1, 0),
         0.5f - 0.3f * std::sqrt(2.0f)},
        {"at a vertex", CVector(1.2f, 1.2f, 1.2f), 0.5f, 1, CVector(-r3, -r3, -r3), CVector(1, 1, 1),
         0.5f - 0.2f * std::sqrt(3.0f)},
        {"apart", CVector(2, 0, 0), 0.5f, 0, CVector(), CVector(), 0},
        {"apart beyond a vertex", CVector(1.3f, 1.3f, 1.3f), 0.5f, 0, CVector(), CVector(), 0},
    };
    for (const SSphereCase& c : cases) {
        SHullFixture cube;
        cube.box(CVector(0, 0, 0), CVector(1, 1, 1));
        SCollisionSphere s;
        s.setup(c.centre, c.radius);
        SContactQuery q;
        ASSERT_EQ(q.q.convexHullPenetrateSphere(cube.hull, s), c.result) << c.name;
        if (!c.result) {
            EXPECT_EQ(q.count(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(q.count(), 1) << c.name;
        EXPECT_VEC_NEAR(q[0].normal, c.normal.x, c.normal.y, c.normal.z, 1e-5f);
        EXPECT_VEC_NEAR(q[0].point, c.point.x, c.point.y, c.point.z, 1e-4f);
        EXPECT_NEAR(q[0].depth, c.depth, 1e-4f) << c.name;
    }
}

TEST(HullCapsuleTest, CapsuleLyingFlatOnAFaceGivesTwoContacts)
{
    SHullFixture cube;
    cube.box(CVector(0, 0, 0), CVector(1, 1, 1));
    SCollisionCapsule c;
    // The underside is at 1.2 - 0.3 = 0.9, 0.1 below the cube's top. The contacts are the
    // capsule's lowest points under its two ends, whereas a sphere's contact point is expected on
    // the hull.
    c.setup(CVector(-0.5f, 1.2f, 0), CVector(0.5f, 1.2f, 0), 0.3f);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateCapsule(cube.hull, c), 1);
    ASSERT_EQ(q.count(), 2);
    expectAll(q, CVector(0, -1, 0), 0.1f);
    EXPECT_TRUE(shapeHasPoint(q, CVector(-0.5f, 0.9f, 0)));
    EXPECT_TRUE(shapeHasPoint(q, CVector(0.5f, 0.9f, 0)));
}

TEST(HullCapsuleTest, UprightCapsuleEndGivesOneContact)
{
    SHullFixture cube;
    cube.box(CVector(0, 0, 0), CVector(1, 1, 1));
    SCollisionCapsule c;
    // Only the lower end is near the cube: its lowest point is at 1.25 - 0.3 = 0.95, which is 0.05
    // deep.
    c.setup(CVector(0.2f, 1.25f, 0.1f), CVector(0.2f, 2.5f, 0.1f), 0.3f);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateCapsule(cube.hull, c), 1);
    ASSERT_EQ(q.count(), 1);
    expectAll(q, CVector(0, -1, 0), 0.05f);
    EXPECT_TRUE(shapeHasPoint(q, CVector(0.2f, 0.95f, 0.1f)));
}

TEST(HullCapsuleTest, CapsuleAcrossAnEdgeAndApart)
{
    SHullFixture cube;
    cube.box(CVector(0, 0, 0), CVector(1, 1, 1));
    SCollisionCapsule c;
    // Along z, beside the edge x = y = 1.
    c.setup(CVector(1.2f, 1.2f, -0.5f), CVector(1.2f, 1.2f, 0.5f), 0.4f);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateCapsule(cube.hull, c), 1);
    ASSERT_GE(q.count(), 1);
    const float r2 = std::sqrt(0.5f);
    // The capsule's axis runs 0.2 beyond the edge in both x and y, 0.283 away from it, so 0.117 of
    // the radius overlaps. Moved to 1.5 it is 0.707 away, more than the radius of 0.4.
    const float depth = 0.4f - 0.2f * std::sqrt(2.0f);
    for (int i = 0; i < q.count(); i++) {
        EXPECT_VEC_NEAR(q[i].normal, -r2, -r2, 0, 1e-4f);
        EXPECT_NEAR(q[i].depth, depth, 1e-4f);
        // The points must lie on the cube's edge x = y = 1. Their z is left open, since the
        // capsule is parallel to the edge and any place along it is equally deep.
        EXPECT_NEAR(q[i].point.x, 1.0f, 1e-4f);
        EXPECT_NEAR(q[i].point.y, 1.0f, 1e-4f);
    }
    SContactQuery apart;
    c.setup(CVector(1.5f, 1.5f, -0.5f), CVector(1.5f, 1.5f, 0.5f), 0.4f);
    EXPECT_EQ(apart.q.convexHullPenetrateCapsule(cube.hull, c), 0);
    EXPECT_EQ(apart.count(), 0);
}

TEST(HullPlaneTest, ContactsByTheFeatureFacingThePlane)
{
    const CVector up(0, 1, 0);
    {
        SHullFixture cube;
        // The cube's bottom face is at -0.1 and parallel to the plane, so its four corners are
        // equally deep. The normal is the plane's own, pushing the hull out, while the mesh tests
        // expect the reverse.
        cube.box(CVector(0, 0.4f, 0), CVector(0.5f, 0.5f, 0.5f));
        SContactQuery q;
        ASSERT_EQ(q.q.convexHullPenetratePlane(cube.hull, up, 0.0f), 1);
        EXPECT_EQ(q.count(), 4);
        expectAll(q, up, 0.1f);
    }
    {
        // On an edge: both ends of the edge.
        SHullFixture cube;
        const CMatrix rot = rotationAbout(CVector(0, 0, 1), kShapePi / 4);
        cube.box(CVector(0, 0.70710678f - 0.05f, 0), CVector(0.5f, 0.5f, 0.5f), &rot);
        SContactQuery q;
        ASSERT_EQ(q.q.convexHullPenetratePlane(cube.hull, up, 0.0f), 1);
        ASSERT_EQ(q.count(), 2);
        expectAll(q, up, 0.05f);
        EXPECT_TRUE(shapeHasPoint(q, CVector(0, -0.05f, 0.5f)));
        EXPECT_TRUE(shapeHasPoint(q, CVector(0, -0.05f, -0.5f)));
    }
    {
        // The plane y = 2 (w = -2): centre below it, no contact.
        SHullFixture cube;
        // The cube spans 1.3 to 2.3 and so cuts the plane, but no contact is expected because its
        // centre is on the far side. With w = 2 the plane is y = -2, and the cube is wholly above
        // it.
        cube.box(CVector(0, 1.8f, 0), CVector(0.5f, 0.5f, 0.5f));
        SContactQuery q;
        EXPECT_EQ(q.q.convexHullPenetratePlane(cube.hull, up, -2.0f), 0);
        EXPECT_EQ(q.count(), 0);
        EXPECT_EQ(q.q.convexHullPenetratePlane(cube.hull, up, 2.0f), 0);
    }
    {
        SHullFixture big;
        // The bottom is at 8 - 20 = -12. A face is down here too, as in the first block, but at
        // this depth a single contact is expected instead of four.
        big.box(CVector(0, 8, 0), CVector(20, 20, 20));
        SContactQuery q;
        ASSERT_EQ(q.q.convexHullPenetratePlane(big.hull, up, 0.0f), 1);
        ASSERT_EQ(q.count(), 1);
        EXPECT_NEAR(q[0].depth, 12.0f, 1e-4f);
    }
}

} // namespace

namespace {

// Signed distance from p to a box hull built by SHullFixture::box.
float signedBoxDistance(const SHullFixture& box, const CVector& half, const CVector& p)
{
    // Vertices 1, 2 and 4 are the neighbours of vertex 0 along the box's own axes, so these are
    // full edges; they must not have zero length, as they are divided by below.
    const CVector ex = box.verts[1] - box.verts[0], ey = box.verts[2] - box.verts[0], ez = box.verts[4] - box.verts[0];
    const CVector d = p - box.hull.centre;
    // For each axis, how far p lies beyond the face, negative when it is between the two faces.
    // The half extents must be the ones the box was built with.
    const float q[3] = {std::fabs(d * ex) / ex.length() - half.x, std::fabs(d * ey) / ey.length() - half.y,
                        std::fabs(d * ez) / ez.length() - half.z};
    float outside = 0.0f, inside = -1e30f;
    for (float v : q) {
        outside += v > 0.0f ? v * v : 0.0f;
        inside = std::max(inside, v);
    }
    // Outside, the parts beyond the faces combine: (0.3, 0.4, -0.5) gives 0.5. Inside, the nearest
    // face counts: (-0.1, -0.4, -0.5) gives -0.1.
    return inside > 0.0f ? std::sqrt(outside) : inside;
}

TEST(HullSphereTest, SeededSpheresMatchTheExactDepth)
{
    std::mt19937 rng(5150);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const CVector half(0.6f, 0.4f, 0.5f);
    int touching = 0;
    for (int i = 0; i < 400; i++) {
        SHullFixture box;
        CVector k(unit(rng), unit(rng), unit(rng));
        k.normalize();
        const CMatrix rot = rotationAbout(k, 3 * unit(rng));
        box.box(CVector(0, 0, 0), half, &rot);
        SCollisionSphere s;
        s.setup(CVector(unit(rng), unit(rng), unit(rng)) * 1.2f, 0.1f + 0.4f * std::fabs(unit(rng)));
        // A centre inside the box has a negative distance, which adds to the radius, the same
        // depth rule as in the fixed cases above.
        const float depth = s.radius - signedBoxDistance(box, half, s.centre);
        SContactQuery q;
        const int r = q.q.convexHullPenetrateSphere(box.hull, s);
        if (depth < -1e-3f) {
            EXPECT_EQ(r, 0) << i;
            continue;
        }
        // Spheres within 0.001 of touching are not judged, as rounding may tip them. Beyond that
        // band each touching sphere must be reported, with no share of misses allowed.
        if (depth < 1e-3f)
            continue;
        touching++;
        ASSERT_EQ(r, 1) << i;
        ASSERT_EQ(q.count(), 1);
        EXPECT_NEAR(q[0].depth, depth, 1e-3f) << i;
        EXPECT_NEAR(q[0].normal.lengthSq(), 1.0f, 1e-4f);
        // Moving the hull along the normal by the depth leaves the sphere just touching.
        EXPECT_NEAR(signedBoxDistance(box, half, s.centre - q[0].normal * q[0].depth), s.radius, 2e-3f) << i;
    }
    // Guards against a run in which nearly all spheres were apart and the depth checks hardly ran.
    EXPECT_GT(touching, 100);
}

TEST(HullShapesTest, SeededShapesGiveFiniteContacts)
{
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 300; i++) {
        SHullFixture hull;
        CVector k(unit(rng), unit(rng), unit(rng));
        k.normalize();
        const CMatrix rot = rotationAbout(k, 3 * unit(rng));
        hull.box(CVector(0, 0, 0), CVector(0.6f, 0.4f, 0.5f), &rot);
        // One query collects the contacts of the capsule, box, plane and triangle, so the loop at
        // the end checks them together.
        SContactQuery q;
        SCollisionCapsule c;
        c.setup(CVector(unit(rng), unit(rng), unit(rng)), CVector(unit(rng), unit(rng), unit(rng)), 0.3f);
        q.q.convexHullPenetrateCapsule(hull.hull, c);
        SCollisionBox b = makeBox(CVector(unit(rng), unit(rng), unit(rng)), 0.3f, 0.4f, 0.5f);
        const CMatrix rb = rotationAbout(k, unit(rng));
        // Turns the three unit vectors by one rotation, so the box's axes stay square to each
        // other. The comparisons give 1 for the matching component and 0 for the others.
        for (int r = 0; r < 3; r++)
            b.rows[r].axis = rb.xformB2I(CVector(r == 0, r == 1, r == 2));
        q.q.convexHullPenetrateBox(hull.hull, b);
        CVector n(unit(rng), unit(rng), unit(rng));
        n.normalize();
        q.q.convexHullPenetratePlane(hull.hull, n, 0.3f * unit(rng));
        // The last argument runs through all 64 values of the low six bits of i, so 300 rounds try
        // each combination of flags at least four times.
        const SCollisionTri t = makeTri(CVector(unit(rng), unit(rng), unit(rng)), CVector(unit(rng), unit(rng), unit(rng)),
                                        CVector(unit(rng), unit(rng), unit(rng)), i & 0x3F);
        q.q.convexHullPenetrateTriangle(hull.hull, t);
        for (int j = 0; j < q.count(); j++) {
            EXPECT_TRUE(finiteVec(q[j].point));
            // No exact contacts are known for these random shapes, so the checks are limited to
            // what must hold for any contact: finite values, a unit normal and a depth that is not
            // negative.
            EXPECT_NEAR(q[j].normal.lengthSq(), 1.0f, 1e-3f);
            EXPECT_TRUE(std::isfinite(q[j].depth) && q[j].depth >= 0.0f) << i;
        }
    }
}

} // namespace
