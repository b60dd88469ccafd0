// Convex hull against convex hull and rays against hulls.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

const float kPi = 3.14159265f;

TEST(HullHullTest, CubesOverlappingFaceToFaceGiveTheClippedSquare)
{
    SHullFixture a, b;
    a.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    // b sits on top, shifted sideways so the contact square is clipped.
    b.box(CVector(0.3f, 0.9f, 0.2f), CVector(0.5f, 0.5f, 0.5f));
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, b.hull), 1);
    ASSERT_EQ(q.count(), 4);
    // The order of the four contacts is not assumed, so their bounds are compared. In x the boxes
    // share b's -0.2 to a's 0.5, in z -0.3 to 0.5, and the depth is a's top at 0.5 less b's bottom
    // at 0.4.
    float minX = 9, maxX = -9, minZ = 9, maxZ = -9;
    for (int i = 0; i < 4; i++) {
        // The normal pushes a (the query's hull) away from b: down.
        EXPECT_VEC_NEAR(q[i].normal, 0, -1, 0, 1e-5f);
        EXPECT_NEAR(q[i].depth, 0.1f, 1e-5f);
        minX = std::min(minX, q[i].point.x);
        maxX = std::max(maxX, q[i].point.x);
        minZ = std::min(minZ, q[i].point.z);
        maxZ = std::max(maxZ, q[i].point.z);
    }
    EXPECT_NEAR(minX, -0.2f, 1e-5f);
    EXPECT_NEAR(maxX, 0.5f, 1e-5f);
    EXPECT_NEAR(minZ, -0.3f, 1e-5f);
    EXPECT_NEAR(maxZ, 0.5f, 1e-5f);
}

TEST(HullHullTest, SeparatedHullsReportNothing)
{
    // The turn about y makes b reach 0.3 * sqrt(2) = 0.424 in x and z, so the first offset leaves
    // a gap of 1.2 - 0.924. The third overlaps in x and z and just touches in y; b's turned face
    // normal separates it, with centres 1.131 apart along that diagonal against reaches of 0.707 +
    // 0.3.
    const CVector offsets[] = {CVector(1.2f, 0, 0), CVector(0, -1.01f, 0), CVector(0.8f, 0.8f, 0.8f)};
    for (const CVector& o : offsets) {
        SHullFixture a, b;
        a.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
        const CMatrix rot = rotationAbout(CVector(0, 1, 0), kPi / 4);
        b.box(o, CVector(0.3f, 0.3f, 0.3f), &rot);
        SContactQuery q;
        EXPECT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, b.hull), 0);
        EXPECT_EQ(q.count(), 0);
    }
}

TEST(HullHullTest, CornerPushedIntoAFaceGivesOneContactAtTheCorner)
{
    // A cube stood on its corner (its diagonal along y) pushed into a slab.
    SHullFixture slab, cube;
    slab.box(CVector(0, -1, 0), CVector(3, 1, 3));
    CVector axis = CVector(1, 0, -1);
    axis.normalize();
    // This is the angle between a cube's diagonal and y. The axis is square to both (1, 1, 1) and
    // (-1, 1, -1), so a turn either way stands one of these diagonals upright.
    const CMatrix rot = rotationAbout(axis, -std::acos(1.0f / std::sqrt(3.0f)));
    cube.box(CVector(0, 0.866025f - 0.05f, 0), CVector(0.5f, 0.5f, 0.5f), &rot);
    float lowest = 9;
    int lowIndex = 0;
    // Which corner ends up lowest depends on the turn, so it is looked up in the built vertices
    // instead of being assumed.
    for (int i = 0; i < 8; i++)
        if (cube.verts[i].y < lowest) {
            lowest = cube.verts[i].y;
            lowIndex = i;
        }
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateConvexHull(cube.hull, slab.hull), 1);
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].normal, 0, 1, 0, 1e-5f);
    // The slab's top is at y = 0, so the depth is how far the corner lies below zero, about 0.05.
    // The contact point is the corner itself, not its projection onto the slab.
    EXPECT_NEAR(q[0].depth, -lowest, 1e-4f);
    EXPECT_VEC_NEAR(q[0].point, cube.verts[lowIndex].x, cube.verts[lowIndex].y, cube.verts[lowIndex].z, 1e-5f);
}

TEST(HullHullTest, CrossedEdgesMeetInOneContactBetweenThem)
{
    // Two boxes turned 45 degrees about crossed axes touch edge to edge.
    SHullFixture a, b;
    const CMatrix ra = rotationAbout(CVector(0, 0, 1), kPi / 4);
    const CMatrix rb = rotationAbout(CVector(1, 0, 0), kPi / 4);
    // Half the diagonal of the square cross-section, 0.707: the height of a's top edge above its
    // centre and the drop of b's bottom edge below its own.
    const float reach = 0.5f * std::sqrt(2.0f);
    a.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 2), &ra);
    // Puts b's bottom edge, which runs along x, at reach - 0.04, just under a's top edge along z.
    // The contact is expected halfway between the two, at reach - 0.02.
    b.box(CVector(0, 2 * reach - 0.04f, 0), CVector(2, 0.5f, 0.5f), &rb);
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, b.hull), 1);
    ASSERT_EQ(q.count(), 1);
    EXPECT_VEC_NEAR(q[0].normal, 0, -1, 0, 1e-4f);
    EXPECT_NEAR(q[0].depth, 0.04f, 1e-4f);
    EXPECT_VEC_NEAR(q[0].point, 0, reach - 0.02f, 0, 1e-4f);
}

TEST(HullHullTest, DeepOverlapGivesOneContact)
{
    SHullFixture a, b;
    a.box(CVector(0, 0, 0), CVector(20, 20, 20));
    // In y, b starts at 28 - 20 = 8 while a ends at 20, an overlap of 12 against 37 in x and 39 in
    // z. Of b's four bottom corners, (-17, 8, -19) is the one inside a.
    b.box(CVector(3, 28, 1), CVector(20, 20, 20));
    SContactQuery q;
    ASSERT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, b.hull), 1);
    ASSERT_EQ(q.count(), 1);
    EXPECT_NEAR(q[0].depth, 12.0f, 1e-4f);
    // At b's deepest corner.
    EXPECT_VEC_NEAR(q[0].point, -17, 8, -19, 1e-4f);
    EXPECT_VEC_NEAR(q[0].normal, 0, -1, 0, 1e-5f);
}

TEST(HullHullTest, CoincidentCentresUseEdgePairsOnly)
{
    SHullFixture a, b;
    a.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    b.box(CVector(0, 0, 0), CVector(0.2f, 0.2f, 0.9f));
    SContactQuery q;
    // The face axes need a centre difference; the edge pairs still give an axis.
    const int r = q.q.convexHullPenetrateConvexHull(a.hull, b.hull);
    // Both results are accepted. What must hold is that no contact carries a NaN or infinity from
    // normalizing the zero vector between the centres.
    EXPECT_TRUE(r == 0 || r == 1);
    for (int i = 0; i < q.count(); i++)
        EXPECT_TRUE(finiteVec(q[i].point) && finiteVec(q[i].normal));
}

TEST(HullHullTest, HullWithoutVerticesOrWithBadIndicesIsSafe)
{
    SHullFixture a, b;
    a.box(CVector(0, 0, 0), CVector(0.5f, 0.5f, 0.5f));
    b.box(CVector(0, 0.9f, 0), CVector(0.5f, 0.5f, 0.5f));
    // Indices past the vertex count are skipped, never followed.
    b.faceBytes[1] = 200;
    // Packs two vertex indices, 7 in the high byte and 99 in the low one. A box has vertices 0 to
    // 7, so one end is valid and the other is past the end.
    b.edges[0].verts = (uint16_t)((7 << 8) | 99);
    b.hull.planesValid = false;
    SContactQuery q;
    EXPECT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, b.hull), 1);
    // The hull without vertices is tried on both sides of the call, as either argument could be
    // the one whose vertices are read first.
    SCollisionConvexHull empty;
    empty.constructorConvexHull();
    EXPECT_EQ(q.q.convexHullPenetrateConvexHull(a.hull, empty), 0);
    EXPECT_EQ(q.q.convexHullPenetrateConvexHull(empty, a.hull), 0);
}

struct SRayCase {
    CVector start, end;
    int hit;
    // Fraction of the way from start to end, not a distance: from y = 5 to -5 the top face at 1 is
    // met after 4 of 10 units, 0.4. It is not compared when hit is 0.
    float time;
    CVector normal;
};

TEST(HullRayTest, RaysHitTheEntryFaceAtTheRightTime)
{
    SHullFixture h;
    const CMatrix rot = rotationAbout(CVector(0, 1, 0), kPi / 4);
    h.box(CVector(0, 0, 0), CVector(1, 1, 1), &rot);
    const float s = std::sqrt(0.5f);
    // After the turn the side faces lie on |x| + |z| = sqrt(2). The second ray keeps z = 0.3 to
    // miss the upright edge, where two faces would tie, and enters at x = 0.3 - sqrt(2).
    const SRayCase cases[] = {
        {CVector(0, 5, 0), CVector(0, -5, 0), 1, 0.4f, CVector(0, 1, 0)},
        {CVector(-4, 0, 0.3f), CVector(4, 0, 0.3f), 1, (4.3f - std::sqrt(2.0f)) / 8, CVector(-s, 0, s)},
        {CVector(0, 0.5f, 0), CVector(0, 3, 0), 0, 0, CVector()},     // starts inside
        {CVector(3, 3, 3), CVector(4, 4, 4), 0, 0, CVector()},         // points away
        {CVector(-4, 1.5f, 0), CVector(4, 1.5f, 0), 0, 0, CVector()},  // passes above
        {CVector(0, 5, 0), CVector(0, 2, 0), 0, 0, CVector()},         // stops short
    };
    for (const SRayCase& c : cases) {
        // A new query for each ray, because the earliest time kept from one hit would hide later
        // ones in the next case.
        SContactQuery q;
        q.q.setupRay(c.start, c.end);
        q.q.setResultList(q.list, 0, 12);
        const int r = q.q.rayIntersectConvexHull(q.q.prim.ray, h.hull);
        EXPECT_EQ(r, c.hit);
        // EXPECT_EQ does not stop the test, so a wrong result must not lead on to reading a
        // contact that may not exist.
        if (r != 1 || !c.hit)
            continue;
        ASSERT_EQ(q.count(), 1);
        EXPECT_NEAR(q[0].time, c.time, 1e-5f);
        EXPECT_NEAR(q.q.earliestT, c.time, 1e-5f);
        EXPECT_VEC_NEAR(q[0].normal, c.normal.x, c.normal.y, c.normal.z, 1e-5f);
        const CVector p = c.start + (c.end - c.start) * c.time;
        EXPECT_VEC_NEAR(q[0].point, p.x, p.y, p.z, 1e-4f);
    }
}

TEST(HullRayTest, ALaterHitThanTheEarliestIsIgnored)
{
    SHullFixture near, far;
    near.box(CVector(0, 0, 0), CVector(1, 1, 1));
    far.box(CVector(5, 0, 0), CVector(1, 1, 1));
    SContactQuery q;
    // The ray is 20 long: it enters the near box at x = -1 after 4 / 20 = 0.2 and would enter the
    // far one at x = 4 after 0.45. Both calls must share this query, since the earliest time is
    // kept in it.
    q.q.setupRay(CVector(-5, 0, 0), CVector(15, 0, 0));
    q.q.setResultList(q.list, 0, 12);
    ASSERT_EQ(q.q.rayIntersectConvexHull(q.q.prim.ray, near.hull), 1);
    EXPECT_NEAR(q.q.earliestT, 0.2f, 1e-6f);
    EXPECT_EQ(q.q.rayIntersectConvexHull(q.q.prim.ray, far.hull), 0);
    EXPECT_NEAR(q.q.earliestT, 0.2f, 1e-6f);
}

} // namespace

namespace {

// Seeded rotated box pairs against the exact box separating-axis test: apart
// pairs never report, touching pairs report finite contacts no deeper than
// the overlap along the axis of least overlap.
float boxPairLeastOverlap(const SHullFixture& a, const SHullFixture& b)
{
    // Three face normals of each box and the nine cross products of their edges.
    CVector axes[15];
    int n = 0;
    CVector ea[3], eb[3];
    for (int k = 0; k < 3; k++) {
        // Vertices 1, 2 and 4 each differ from vertex 0 along one box axis, so these differences
        // are the edge directions. This depends on the corner order that the fixture's box() uses.
        ea[k] = a.verts[1 << k] - a.verts[0];
        eb[k] = b.verts[1 << k] - b.verts[0];
        axes[n++] = ea[k];
        axes[n++] = eb[k];
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            axes[n++] = ea[i].crossProduct(eb[j]);
    float least = 1e30f;
    for (int i = 0; i < n; i++) {
        CVector u = axes[i];
        // Nearly parallel edges give a cross product close to zero, which has no usable direction.
        // Skipping it loses nothing, as the face normals cover that case.
        if (u.lengthSq() < 1e-8f)
            continue;
        u.normalize();
        float la = 1e30f, ha = -1e30f, lb = 1e30f, hb = -1e30f;
        for (int k = 0; k < 8; k++) {
            la = std::min(la, a.verts[k] * u);
            ha = std::max(ha, a.verts[k] * u);
            lb = std::min(lb, b.verts[k] * u);
            hb = std::max(hb, b.verts[k] * u);
        }
        // The shorter of the two ways to push the boxes apart on this axis; spans [-0.5, 0.5] and
        // [0.4, 1.4] give min(0.1, 1.9) = 0.1. A gap comes out negative.
        least = std::min(least, std::min(ha - lb, hb - la));
    }
    return least;
}

TEST(HullHullTest, SeededBoxPairsAgreeWithSeparatingAxes)
{
    // The seed repeats the run on one toolchain. The standard leaves the distribution's algorithm
    // and the order of argument evaluation open, so a pair number may mean another pair elsewhere.
    std::mt19937 rng(424242);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int touching = 0, reported = 0;
    for (int pair = 0; pair < 500; pair++) {
        SHullFixture a, b;
        CVector ka(unit(rng), unit(rng), unit(rng)), kb(unit(rng), unit(rng), unit(rng));
        ka.normalize();
        kb.normalize();
        const CMatrix ra = rotationAbout(ka, 3 * unit(rng)), rb = rotationAbout(kb, 3 * unit(rng));
        a.box(CVector(0, 0, 0), CVector(0.6f, 0.4f, 0.5f), &ra);
        b.box(CVector(unit(rng), unit(rng), unit(rng)) * 1.3f, CVector(0.3f, 0.5f, 0.4f), &rb);
        const float least = boxPairLeastOverlap(a, b);
        SContactQuery q;
        const int r = q.q.convexHullPenetrateConvexHull(a.hull, b.hull);
        // Pairs within 0.001 of touching are left out on both sides, since rounding may decide
        // them either way.
        if (least < -1e-3f) {
            EXPECT_EQ(r, 0) << "pair " << pair;
            EXPECT_EQ(q.count(), 0) << "pair " << pair;
            continue;
        }
        if (least < 1e-3f)
            continue;
        touching++;
        reported += r;
        for (int i = 0; i < q.count(); i++) {
            EXPECT_TRUE(finiteVec(q[i].point)) << "pair " << pair;
            EXPECT_NEAR(q[i].normal.lengthSq(), 1.0f, 1e-3f);
            EXPECT_GE(q[i].depth, 0.0f);
            // Clipped points of a slightly tilted face may sit a little deeper.
            EXPECT_LE(q[i].depth, least + 0.01f) << "pair " << pair;
        }
    }
    EXPECT_GT(touching, 100);
    // Up to a tenth of the touching pairs may go unreported. The product is taken first, because 9
    // / 10 alone is 0 in integers.
    EXPECT_GE(reported, touching * 9 / 10);
}

} // namespace
