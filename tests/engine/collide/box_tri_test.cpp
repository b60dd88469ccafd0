// Boxes against triangles: contacts by case (face against face, box corner,
// clipped faces, inner edges, exposed vertices), triangle lists, the box
// sweep with its fall-back at the start, the physics triangle-list entry, and
// seeded checks against an exact separating-axis reference.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/collide/tri_contact_ref.h"

namespace {

// The large triangle x >= -10, y >= -10, x + y <= 0 in the plane z = 0.
SCollisionTri bigTri(unsigned flags = 0x3F)
{
    return makeTri(CVector(-10, -10, 0), CVector(10, -10, 0), CVector(-10, 10, 0), flags);
}
// The other half of the square, sharing the edge x + y = 0 (its edge 2).
SCollisionTri bigTriUpper(unsigned flags = 0x3F)
{
    return makeTri(CVector(10, -10, 0), CVector(10, 10, 0), CVector(-10, 10, 0), flags);
}

// A physics rotation (three rows of four floats) whose columns are the axes.
struct Frame {
    float rot[12];
    Frame(const CVector& a0, const CVector& a1, const CVector& a2)
    {
        const CVector axes[3] = {a0, a1, a2};
        for (int col = 0; col < 3; col++) {
            rot[col] = axes[col].x;
            rot[4 + col] = axes[col].y;
            rot[8 + col] = axes[col].z;
        }
        rot[3] = rot[7] = rot[11] = 0.0f;
    }
    static Frame identity() { return Frame(CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)); }
    // Box axes whose sum points straight up: a corner points straight down.
    static Frame cornerDown()
    {
        const float a = 1.0f / std::sqrt(2.0f), b = 1.0f / std::sqrt(6.0f), c = 1.0f / std::sqrt(3.0f);
        return Frame(CVector(a, b, c), CVector(-a, b, c), CVector(0, -2 * b, c));
    }
};

class BoxPenetrate : public ::testing::Test
{
protected:
    SContactQuery q;

    void setBox(const CVector& centre, const Frame& frame, float side = 1.0f)
    {
        const float pos[3] = {centre.x, centre.y, centre.z};
        const float lengths[3] = {side, side, side};
        q.q.setupBoxODE(pos, frame.rot, lengths);
    }
    int run(const SCollisionTri& tri) { return q.q.boxPenetrateTriangle(q.q.prim.box, tri); }
    // Whether a contact lies at p.
    bool hasContactAt(float x, float y, float z, float tol = 1e-4f) const
    {
        for (int i = 0; i < q.count(); i++)
            if ((q[i].point - CVector(x, y, z)).length() <= tol)
                return true;
        return false;
    }
};

TEST_F(BoxPenetrate, RestingFlatGivesFourFaceContacts)
{
    setBox(CVector(-3, -3, 0.45f), Frame::identity());
    const SCollisionTri tri = bigTri();
    ASSERT_EQ(run(tri), 1);
    ASSERT_EQ(q.count(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.05f, 1e-5f);
        EXPECT_EQ(q[i].time, 0.0f);
        EXPECT_EQ(q[i].timeEnd, 0.0f);
        EXPECT_EQ(q[i].hitTriangle, &tri);
    }
    EXPECT_TRUE(hasContactAt(-2.5f, -2.5f, -0.05f));
    EXPECT_TRUE(hasContactAt(-3.5f, -2.5f, -0.05f));
    EXPECT_TRUE(hasContactAt(-3.5f, -3.5f, -0.05f));
    EXPECT_TRUE(hasContactAt(-2.5f, -3.5f, -0.05f));
}

TEST_F(BoxPenetrate, CornerPushedIntoTheFaceGivesOneContactAtTheCorner)
{
    setBox(CVector(-3, -3, 0.8f), Frame::cornerDown());
    ASSERT_EQ(run(bigTri()), 1);
    ASSERT_EQ(q.count(), 1);
    const float corner = 0.8f - 0.5f * std::sqrt(3.0f);
    EXPECT_VEC_NEAR(q[0].point, -3, -3, corner, 1e-5f);
    EXPECT_VEC_NEAR(q[0].normal, 0, 0, 1, 1e-6f);
    EXPECT_NEAR(q[0].depth, -corner, 1e-5f);
}

TEST_F(BoxPenetrate, DeepestCornerBeyondAnInnerEdgeTakesTheDeepestClippedPoint)
{
    // The corner pokes through beyond the inner edge x + y = 0; the box's
    // lower faces still reach into the triangle.
    setBox(CVector(0.02f, 0.02f, 0.8f), Frame::cornerDown());
    ASSERT_EQ(run(bigTri(0x3D)), 1);
    ASSERT_EQ(q.count(), 1);
    const SCollisionResult& c = q[0];
    EXPECT_VEC_NEAR(c.normal, 0, 0, 1, 1e-6f);
    EXPECT_LE(c.point.x + c.point.y, 1e-4f);  // inside the triangle's prism
    EXPECT_LT(c.point.z, 0.0f);
    EXPECT_GT(c.depth, 0.0f);
    EXPECT_LE(c.depth, -c.point.z + 1e-5f);
    // On the box's surface.
    EXPECT_EQ(q.q.prim.box.containsPoint(c.point), 0);
}

TEST_F(BoxPenetrate, TiltedFaceOnlyTouchesWhereItIsBelowThePlane)
{
    // Tilted by 0.1 radian about x: the low edge of the bottom face lies
    // beyond edge 0 (y < 0), so the face clips at y = 0 and only that side
    // is below the plane.
    const float c = std::cos(0.1f), s = std::sin(0.1f);
    setBox(CVector(1, 0.3f, 0.5f), Frame(CVector(1, 0, 0), CVector(0, c, s), CVector(0, -s, c)));
    const SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0));
    ASSERT_EQ(run(tri), 1);
    ASSERT_EQ(q.count(), 2);
    EXPECT_TRUE(hasContactAt(0.5f, 0, q[0].point.z, 1e-4f));
    EXPECT_TRUE(hasContactAt(1.5f, 0, q[0].point.z, 1e-4f));
    for (int i = 0; i < 2; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-6f);
        EXPECT_NEAR(q[i].point.y, 0.0f, 1e-5f);
        EXPECT_LT(q[i].point.z, 0.0f);
        EXPECT_NEAR(q[i].depth, 0.5f - 0.5f * c + 0.3f * s, 1e-4f);  // the box axis's overlap
    }
}

TEST_F(BoxPenetrate, BoxAcrossAnInnerEdgeGetsTheFaceNormalAndNoEdgeContacts)
{
    setBox(CVector(0.2f, 0.1f, 0.45f), Frame::identity());
    const SCollisionTri lower = bigTri(0x3D), upper = bigTriUpper(0x3B);
    ASSERT_EQ(run(lower), 1);
    ASSERT_EQ(run(upper), 1);
    ASSERT_EQ(q.count(), 4);  // the box's four bottom corners, none on the shared edge
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-6f);
        EXPECT_NEAR(q[i].depth, 0.05f, 1e-5f);
        EXPECT_GT(std::fabs(q[i].point.x + q[i].point.y), 0.1f);
    }
    EXPECT_TRUE(hasContactAt(-0.3f, -0.4f, -0.05f));
    EXPECT_TRUE(hasContactAt(0.7f, 0.6f, -0.05f));
}

TEST_F(BoxPenetrate, ExposedVertexSurvivesTheInnerEdgeClip)
{
    // Edges 0 and 2 inner: their clips mark the points they make, but the
    // point they make at P0 keeps its contact while P0 is exposed.
    setBox(CVector(0, 0, 0.45f), Frame::identity());
    ASSERT_EQ(run(makeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0), 0x3A)), 1);
    ASSERT_EQ(q.count(), 2);
    EXPECT_TRUE(hasContactAt(0, 0, -0.05f));
    EXPECT_TRUE(hasContactAt(0.5f, 0.5f, -0.05f));

    q.q.resultCount = 0;
    ASSERT_EQ(run(makeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0), 0x32)), 1);
    ASSERT_EQ(q.count(), 1);
    EXPECT_TRUE(hasContactAt(0.5f, 0.5f, -0.05f));
}

TEST_F(BoxPenetrate, SeparatedOrBehindGivesNothing)
{
    const SCollisionTri tri = bigTri();
    setBox(CVector(-3, -3, 0.55f), Frame::identity());
    EXPECT_EQ(run(tri), 0);
    setBox(CVector(-3, -3, -0.2f), Frame::identity());  // centre behind the plane
    EXPECT_EQ(run(tri), 0);
    setBox(CVector(3, 3, 0.2f), Frame::identity());  // beside the hypotenuse
    EXPECT_EQ(run(tri), 0);
    EXPECT_EQ(q.count(), 0);
}

TEST_F(BoxPenetrate, DegenerateTrianglesGiveNoContactAndNoNaN)
{
    setBox(CVector(0.5f, 0.1f, 0.3f), Frame::identity());
    const SCollisionTri line = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    EXPECT_EQ(run(line), 0);
    SCollisionTri stale = line;
    stale.setNormal(CVector(0, 0, 1));
    run(stale);
    const SCollisionTri dot = makeTri(CVector(0.5f, 0, 0), CVector(0.5f, 0, 0), CVector(0.5f, 0, 0));
    EXPECT_EQ(run(dot), 0);
    for (int i = 0; i < q.count(); i++)
        EXPECT_FALSE(std::isnan(q[i].point.x + q[i].point.y + q[i].point.z + q[i].normal.x + q[i].depth));
}

TEST_F(BoxPenetrate, TriangleListUsesTheQueryBoxAndStopsWhenAsked)
{
    setBox(CVector(0.2f, 0.1f, 0.45f), Frame::identity());
    const SCollisionTri tris[3] = {makeTri(CVector(20, 20, 0), CVector(24, 20, 0), CVector(20, 24, 0)),
                                   bigTri(0x3D), bigTriUpper(0x3B)};
    SCollisionBox other = q.q.prim.box;
    other.centre = CVector(100, 100, 100);  // not read
    ASSERT_TRUE(q.q.boxPenetrateTriList(other, tris, 3));
    ASSERT_EQ(q.count(), 4);
    int fromLower = 0;
    for (int i = 0; i < 4; i++) {
        EXPECT_GE(q[i].context.triangleIndex, 1);
        fromLower += q[i].context.triangleIndex == 1;
    }
    EXPECT_EQ(fromLower, 1);

    q.q.resultCount = 0;
    q.q.stopAtFirstHit = true;
    ASSERT_TRUE(q.q.boxPenetrateTriList(other, tris, 3));
    EXPECT_EQ(q.count(), 1);
    EXPECT_EQ(q.q.context.triangleIndex, 1);
    EXPECT_FALSE(q.q.boxPenetrateTriList(other, tris, 1));
    EXPECT_FALSE(q.q.boxPenetrateTriList(other, tris, 0));
}

// A moving box (set up the way callers do it directly).
class BoxSweep : public ::testing::Test
{
protected:
    SContactQuery q;

    bool sweep(const CVector& centre, const CVector& motion, const SCollisionTri& tri)
    {
        const float pos[3] = {centre.x, centre.y, centre.z};
        const float lengths[3] = {1, 1, 1};
        q.q.prim.box.setupODE(pos, Frame::identity().rot, lengths);
        q.q.setPrimitiveType(eCollisionPrimitive_MovingBox);
        q.q.setMotion(motion);
        q.q.updateIntersectT(kCollideTimeLimit);
        return q.q.boxSweepTriangle(q.q.prim.box, tri);
    }
    bool hasPoint(float x, float y) const
    {
        for (int i = 0; i < q.count(); i++)
            if (std::fabs(q[i].point.x - x) < 1e-4f && std::fabs(q[i].point.y - y) < 1e-4f)
                return true;
        return false;
    }
};

TEST_F(BoxSweep, FallingBoxTouchesWithItsBottomFaceAtTheFirstTime)
{
    const SCollisionTri tri = bigTri();
    ASSERT_TRUE(sweep(CVector(-3, -3, 2), CVector(0, 0, -3), tri));
    ASSERT_EQ(q.count(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-5f);
        EXPECT_NEAR(q[i].point.z, 0.0f, 1e-5f);
        EXPECT_NEAR(q[i].time, 0.5f, 1e-5f);
        EXPECT_NEAR(q[i].timeEnd, 2.5f / 3.0f, 1e-5f);  // through the triangle
        EXPECT_NEAR(q[i].depth, 1.5f, 1e-5f);            // the motion left after the touch
    }
    EXPECT_TRUE(hasPoint(-2.5f, -2.5f));
    EXPECT_TRUE(hasPoint(-3.5f, -3.5f));
}

TEST_F(BoxSweep, MissesAndMotionAwayReportNothing)
{
    EXPECT_FALSE(sweep(CVector(-3, -3, 2), CVector(0, 0, -1), bigTri()));  // stops short
    EXPECT_FALSE(sweep(CVector(5, 5, 2), CVector(0, 0, -3), bigTri()));    // beside the hypotenuse
    EXPECT_EQ(q.count(), 0);
}

TEST_F(BoxSweep, TouchingAtTheStartFallsBackToThePenetrationTest)
{
    ASSERT_TRUE(sweep(CVector(-3, -3, 0.45f), CVector(0, 0, -1), bigTri()));
    EXPECT_EQ(q.q.earliestT, kCollideTimeLimit);  // restored after the fall-back
    ASSERT_EQ(q.count(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(q[i].depth, 0.05f, 1e-5f);
        EXPECT_EQ(q[i].time, 0.0f);
    }
}

TEST_F(BoxSweep, ZeroMotionAndDegenerateTrianglesNeverGiveNaN)
{
    // Without motion: apart is a miss, resting is the penetration test.
    EXPECT_FALSE(sweep(CVector(-3, -3, 2), CVector(0, 0, 0), bigTri()));
    EXPECT_TRUE(sweep(CVector(-3, -3, 0.45f), CVector(0, 0, 0), bigTri()));
    EXPECT_EQ(q.count(), 4);
    const SCollisionTri degenerate[2] = {makeTri(CVector(-3, -3, 0), CVector(-2, -3, 0), CVector(-1, -3, 0)),
                                         makeTri(CVector(-3, -3, 0), CVector(-3, -3, 0), CVector(-3, -3, 0))};
    for (const SCollisionTri& tri : degenerate) {
        for (const CVector& m : {CVector(0, 0, -3), CVector(0, 0, 0)}) {
            q.q.resultCount = 0;
            sweep(CVector(-3, -3, 0.6f), m, tri);
            for (int i = 0; i < q.count(); i++)
                EXPECT_FALSE(std::isnan(q[i].point.x + q[i].point.y + q[i].point.z + q[i].normal.x + q[i].depth));
        }
    }
}

// The physics entry over a list, for each primitive it serves.
TEST(TriListODE, EachPrimitiveRunsItsPenetrationTestOnOverlappingTriangles)
{
    const SCollisionTri tris[2] = {makeTri(CVector(20, 20, 0), CVector(24, 20, 0), CVector(20, 24, 0)),
                                   bigTri()};
    {
        SContactQuery q;
        const float pos[3] = {-3, -3, 0.45f}, lengths[3] = {1, 1, 1};
        q.q.setupBoxODE(pos, Frame::identity().rot, lengths);
        ASSERT_TRUE(q.q.intersectTriListODE(tris, 2));
        ASSERT_EQ(q.count(), 4);
        EXPECT_EQ(q[0].context.triangleIndex, 1);
    }
    {
        SContactQuery q;
        const float c[3] = {-3, -3, 0.3f};
        q.q.setupSphereODE(c, 0.5f);
        ASSERT_TRUE(q.q.intersectTriListODE(tris, 2));
        ASSERT_EQ(q.count(), 1);
        EXPECT_NEAR(q[0].depth, 0.2f, 1e-5f);
        EXPECT_EQ(q[0].context.triangleIndex, 1);
    }
    {
        SContactQuery q;
        q.q.setupCapsule(CVector(-3, -3, 0.3f), CVector(-2, -3, 0.3f), 0.5f);
        ASSERT_TRUE(q.q.intersectTriListODE(tris, 2));
        EXPECT_EQ(q.count(), 2);
    }
    {
        // Bounds apart from every triangle, an empty list and other types: nothing.
        SContactQuery q;
        const float c[3] = {-3, -3, 5.0f};
        q.q.setupSphereODE(c, 0.5f);
        EXPECT_FALSE(q.q.intersectTriListODE(tris, 2));
        EXPECT_FALSE(q.q.intersectTriListODE(tris, 0));
        q.q.setupMovingSphere(CVector(-3, -3, 0.3f), 0.5f, CVector(0, 0, -1));
        EXPECT_FALSE(q.q.intersectTriListODE(tris, 2));
        EXPECT_EQ(q.count(), 0);
    }
}

} // namespace

namespace {

// Separating-axis reference in double: the largest separation of the box
// and the triangle over the thirteen candidate axes (negative: overlapping
// by at least that much on every axis).
double satGap(const SCollisionBox& box, const SCollisionTri& tri, tri_ref::D3* bestAxis = nullptr)
{
    using tri_ref::D3;
    const D3 P[3] = {D3(tri.vertex(0)), D3(tri.vertex(1)), D3(tri.vertex(2))};
    const D3 A[3] = {D3(box.rows[0].axis), D3(box.rows[1].axis), D3(box.rows[2].axis)};
    const D3 c(box.centre);
    D3 axes[13];
    int count = 0;
    axes[count++] = (P[1] - P[0]).cross(P[2] - P[1]);
    for (int k = 0; k < 3; k++)
        axes[count++] = A[k];
    for (int m = 0; m < 3; m++)
        for (int j = 0; j < 3; j++)
            axes[count++] = A[m].cross(P[(j + 1) % 3] - P[j]);
    double gap = -1e30;
    for (int i = 0; i < count; i++) {
        const double len = axes[i].len();
        if (len < 1e-6)
            continue;
        const D3 L = axes[i] * (1.0 / len);
        double tlo = 1e30, thi = -1e30;
        for (int v = 0; v < 3; v++) {
            const double p = P[v].dot(L);
            tlo = std::min(tlo, p);
            thi = std::max(thi, p);
        }
        double r = 0;
        for (int k = 0; k < 3; k++)
            r += box.rows[k].halfExtent * std::fabs(A[k].dot(L));
        const double cl = c.dot(L);
        const double sep = std::max(tlo - (cl + r), (cl - r) - thi);
        if (sep > gap) {
            gap = sep;
            if (bestAxis)
                *bestAxis = L;
        }
    }
    return gap;
}

SCollisionBox randomBox(tri_ref::Random& rnd, const CVector& centre)
{
    const CVector a0 = rnd.unit();
    CVector a1 = rnd.unit().crossProduct(a0);
    a1.normalize();
    const CVector a2 = a0.crossProduct(a1);
    SCollisionBox box;
    const CVector axes[3] = {a0, a1, a2};
    for (int k = 0; k < 3; k++) {
        box.rows[k].axis = axes[k];
        box.rows[k].halfExtent = rnd.uniform(0.2f, 1.0f);
    }
    box.centre = centre;
    return box;
}

TEST(BoxTriProperties, RestingContactsSeparateAlongTheDeepestNormal)
{
    tri_ref::Random rnd(555);
    int apart = 0, overlapping = 0, touched = 0;
    for (int i = 0; i < 3000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const SCollisionBox box = randomBox(rnd, tri_ref::nearTriangle(rnd, tri, 1.0f));
        const double gap = satGap(box, tri);
        const double front = (box.centre - tri.vertex(0)) * tri.normal();
        SContactQuery q;
        q.q.setPrimitiveType(eCollisionPrimitive_PhysicsBox);
        q.q.prim.box = box;
        const int result = q.q.boxPenetrateTriangle(box, tri);
        for (int k = 0; k < q.count(); k++) {
            EXPECT_NEAR(q[k].normal.length(), 1.0f, 1e-3f) << "case " << i;
            EXPECT_GE(q[k].depth, 0.0f) << "case " << i;
            EXPECT_FALSE(std::isnan(q[k].point.x + q[k].point.y + q[k].point.z)) << "case " << i;
        }
        if (gap > 1e-3 || front < 0.0) {
            EXPECT_EQ(result, 0) << "case " << i;
            EXPECT_EQ(q.count(), 0) << "case " << i;
            apart++;
            continue;
        }
        if (gap > -1e-3 || front < 1e-3)
            continue;
        overlapping++;
        if (q.count() == 0)
            continue;
        touched++;
        int deepest = 0;
        for (int k = 0; k < q.count(); k++)
            if (q[k].depth > q[deepest].depth)
                deepest = k;
        SCollisionBox moved = box;
        moved.centre = box.centre + q[deepest].normal * q[deepest].depth;
        EXPECT_GE(satGap(moved, tri), -1e-3) << "case " << i;
    }
    EXPECT_GE(apart + overlapping, 1000);
    EXPECT_GT(overlapping, 500);
    // An edge-against-edge axis reports only when the edges' closest points
    // agree with its depth; a few crossings that the axis rules read as
    // edge against edge get no contact from this one triangle.
    EXPECT_GE(touched, overlapping * 95 / 100);
}

// The box moving along m: the largest separation over the axes at time t is
// convex in t, so its first zero is the first contact.
TEST(BoxTriProperties, SweepFirstTimeIsTheFirstContact)
{
    tri_ref::Random rnd(8080);
    int hits = 0, misses = 0, withContacts = 0;
    for (int i = 0; i < 4000; i++) {
        const SCollisionTri tri = rnd.triangle(2.0f);
        const SCollisionBox box = randomBox(rnd, tri_ref::nearTriangle(rnd, tri, 2.5f));
        const CVector m = (tri_ref::nearTriangle(rnd, tri, 0.5f) - box.centre) * rnd.uniform(0.3f, 1.6f);
        auto gapAt = [&](double t) {
            SCollisionBox moved = box;
            moved.centre = box.centre + m * float(t);
            return satGap(moved, tri);
        };
        if (gapAt(0) < 1e-2)
            continue;
        const double tRef = tri_ref::firstTimeAtLevel(gapAt, 0.0);
        SContactQuery q;
        q.q.setPrimitiveType(eCollisionPrimitive_MovingBox);
        q.q.prim.box = box;
        q.q.setMotion(m);
        q.q.updateIntersectT(kCollideTimeLimit);
        const bool hit = q.q.boxSweepTriangle(box, tri);
        if (tRef < 0 && tri_ref::firstTimeAtLevel(gapAt, -1e-3) < 0) {
            EXPECT_FALSE(hit) << "case " << i;
            misses++;
            continue;
        }
        if (tRef < 0 || tRef > 1 - 1e-3 || tri_ref::firstTimeAtLevel(gapAt, -1e-3) < 0)
            continue;  // grazing
        ASSERT_TRUE(hit) << "case " << i;
        hits++;
        withContacts += q.count() > 0;
        for (int k = 0; k < q.count(); k++) {
            EXPECT_NEAR(q[k].time, tRef, 1e-3) << "case " << i;
            EXPECT_GE(q[k].timeEnd, q[k].time);
            EXPECT_NEAR(q[k].normal.length(), 1.0f, 1e-3f);
            // The contact lies on the triangle at the first contact.
            EXPECT_LT(tri_ref::pointTriDist(q[k].point, tri), 2e-3) << "case " << i;
        }
    }
    EXPECT_GE(hits + misses, 1000);
    EXPECT_GT(hits, 500);
    EXPECT_EQ(withContacts, hits);
}

} // namespace
