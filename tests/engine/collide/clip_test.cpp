// Clipping of point lists and the contact sets built from segments.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/collide/clip.h"
#include "engine/collide/contact_sets.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// Each point gets the normal (0, 0, i + 1), so after a clip the z of a normal tells which source
// point it came from: 1 for points[0], 2 for points[1]. The result of addPoint is ignored, so n
// must not exceed kCollideMaxPoints or points would go missing without notice.
void setList(SCollidePointList& list, const CVector* points, int n)
{
    list.clear();
    for (int i = 0; i < n; i++)
        list.addPoint(points[i], CVector(0, 0, float(i + 1)));
}

TEST(Clip, SegmentIsShortenedToThePlaneOrEmptied)
{
    SCollidePointList list;
    const CVector seg[2] = {CVector(-1, 0, 0), CVector(1, 0, 0)};
    setList(list, seg, 2);
    const float n[3] = {1, 0, 0};
    // The kept side is n * p >= d, here x >= 0. The ends have distances -1 and 1, so the first
    // moves to x = 0 and the second stays untouched, hence its zero tolerance.
    clipPolyPln(list, n, 0.0f);
    ASSERT_EQ(list.count, 2);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 1e-6f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0, 0, 0.0f);
    EXPECT_EQ(list.normal(0).z, 1.0f) << "a moved end keeps its normal";

    setList(list, seg, 2);
    clipPolyPln(list, n, 2.0f);
    EXPECT_EQ(list.count, 0);
}

TEST(Clip, SquareCutThroughTwoCornersKeepsThem)
{
    const CVector square[4] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)};
    SCollidePointList list;
    setList(list, square, 4);
    const float n[3] = {1, -1, 0};  // keeps x >= y
    // The distances x - y are 0, 1, 0 and -1. A corner at exactly 0 counts as kept and causes no
    // crossing point, so three original corners remain.
    clipPolyPln(list, n, 0.0f);
    ASSERT_EQ(list.count, 3);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(2), 1, 1, 0, 0.0f);
}

TEST(Clip, NewPointTakesTheNormalOfThePointAfterIt)
{
    const CVector square[4] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 1, 0), CVector(0, 1, 0)};
    SCollidePointList list;
    setList(list, square, 4);
    const float n[3] = {1, 0, 0};
    // Keeping x >= 0.5 cuts corners 0 and 3. The entry lies between corners 0 and 1 and takes tag
    // 2; the exit lies between corners 2 and 3 and takes tag 4, though corner 3 itself is dropped.
    clipPolyPln(list, n, 0.5f);
    // The first point is dropped: entry crossing, kept points, exit crossing.
    ASSERT_EQ(list.count, 4);
    EXPECT_VEC_NEAR(list.point(0), 0.5f, 0, 0, 1e-6f);
    EXPECT_EQ(list.normal(0).z, 2.0f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(2), 1, 1, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(3), 0.5f, 1, 0, 1e-6f);
    EXPECT_EQ(list.normal(3).z, 4.0f);

    // The first point kept: kept points to the exit, exit, entry, the rest.
    setList(list, square, 4);
    const float m[3] = {0, -1, 0};
    // This plane keeps y <= 0.5. The exit takes tag 3 from corner 2; the entry lies on the closing
    // edge from corner 3 to corner 0, so the following point wraps round to tag 1.
    clipPolyPln(list, m, -0.5f);
    ASSERT_EQ(list.count, 4);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list.point(2), 1, 0.5f, 0, 1e-6f);
    EXPECT_EQ(list.normal(2).z, 3.0f);
    EXPECT_VEC_NEAR(list.point(3), 0, 0.5f, 0, 1e-6f);
    EXPECT_EQ(list.normal(3).z, 1.0f);
}

TEST(Clip, FullListNeverGrowsPastItsCapacity)
{
    // A 20-sided polygon cut near one vertex would need 21 points.
    SCollidePointList list;
    list.clear();
    for (int i = 0; i < kCollideMaxPoints; i++) {
        const float a = 6.2831853f * float(i) / float(kCollideMaxPoints);
        list.addPoint(CVector(std::cos(a), std::sin(a), 0), CVector(0, 0, 1));
    }
    EXPECT_FALSE(list.addPoint(CVector(0, 0, 0), CVector(0, 0, 1)));
    const float n[3] = {-1, 0, 0};
    // Vertex 0 at x = 1 is the one beyond 0.99, as its neighbours sit at cos 18 degrees, about
    // 0.951. Dropping it and adding two crossings would give 20 - 1 + 2 points.
    clipPolyPln(list, n, -0.99f);
    EXPECT_EQ(list.count, kCollideMaxPoints);
    for (int i = 0; i < list.count; i++)
        EXPECT_LE(list.point(i).x, 0.99f + 1e-5f);
}

TEST(Clip, TrianglePrismAndRectangle)
{
    const SEdgeTri tri = makeEdgeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0));
    const CVector square[4] = {CVector(-1, -1, 1), CVector(1, -1, 1), CVector(1, 1, 1), CVector(-1, 1, 1)};
    SCollidePointList list;
    setList(list, square, 4);
    // The triangle cuts sideways and leaves heights alone, so z stays 1 above a triangle at z = 0.
    // The corner (1, 1) falls on the hypotenuse x + y = 2, so the count of 4 also relies on points
    // on a plane being kept.
    clipTri(list, tri);
    // The square's quarter over the triangle.
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < list.count; i++) {
        EXPECT_GE(list.point(i).x, -1e-6f);
        EXPECT_GE(list.point(i).y, -1e-6f);
        EXPECT_FLOAT_EQ(list.point(i).z, 1.0f);
    }

    SBaseRect rect;
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            rect.c[i][k] = corners[i][k];
    const CVector seg[2] = {CVector(-1, 0.5f, 3), CVector(2, 0.5f, 3)};
    setList(list, seg, 2);
    clipRect(list, rect);
    ASSERT_EQ(list.count, 2);
    EXPECT_VEC_NEAR(list.point(0), 0, 0.5f, 3, 1e-6f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0.5f, 3, 1e-6f);
}

// The hypotenuse is edge 1. Of the square's corners only (0.5, 0.5) has x + y below 2, so the clip
// leaves it and the crossings (1.5, 0.5) and (0.5, 1.5). Both crossings are marked when edge 1
// lacks its exposed flag, neither when it has it.
TEST(Clip, ValidityMaskMarksPointsOnInnerEdges)
{
    // A face polygon whose corner pokes over the hypotenuse P1-P2.
    const CVector square[4] = {CVector(0.5f, 0.5f, 0), CVector(1.8f, 0.5f, 0), CVector(1.8f, 1.8f, 0),
                               CVector(0.5f, 1.8f, 0)};
    struct Case {
        unsigned int flags;
        int marked;
    } cases[] = {
        {kTriEdge0Exposed | kTriEdge2Exposed, 2},  // the hypotenuse is an inner edge
        {kTriEdge0Exposed | kTriEdge1Exposed | kTriEdge2Exposed, 0},
    };
    for (const Case& c : cases) {
        const SEdgeTri tri = makeEdgeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0), c.flags);
        SCollidePointListValid list;
        setList(list.list, square, 4);
        // setList fills just the inner point list, so the mask gets its starting value here.
        list.mask = 0;
        clipTriValid(list, tri);
        ASSERT_EQ(list.list.count, 3);
        int marked = 0;
        for (int i = 0; i < list.list.count; i++) {
            const CVector p = list.list.point(i);
            const bool created = std::fabs(p.x + p.y - 2.0f) < 1e-5f;
            // Bit i belongs to point i, so code that inserts or drops points has to move the bits
            // along with them.
            const bool isMarked = (list.mask >> i) & 1u;
            if (isMarked) {
                EXPECT_TRUE(created) << "only points made by the inner edge are marked";
            }
            marked += isMarked;
        }
        EXPECT_EQ(marked, c.marked) << c.flags;
    }
}

TEST(Clip, BoxFaceSlabs)
{
    const SCollisionBox box = makeBox(CVector(0, 0, 0), 1, 1, 1);
    const CVector seg[2] = {CVector(-3, 0.5f, 7), CVector(3, 0.5f, 7)};
    SCollidePointList list;
    setList(list, seg, 2);
    // Axis 2 is the face's own axis, so the slabs of axes 0 and 1 do the cutting: z = 7 survives
    // although the box ends at z = 1.
    clipBoxFace2(list, box, 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_VEC_NEAR(list.point(0), -1, 0.5f, 7, 1e-6f);
    EXPECT_VEC_NEAR(list.point(1), 1, 0.5f, 7, 1e-6f);
}

TEST(Clip, LineAgainstCylinder)
{
    SCollisionCylinder cyl;
    cyl.setup(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f);
    float t[2];
    // SBaseSeg holds a start and a displacement, not two end points: this line runs from y = -1 to
    // y = 3, and t is a fraction of that displacement.
    SBaseSeg line = {{0.5f, -1, 0}, {0, 4, 0}};
    ASSERT_EQ(clipLnCyl(line, cyl, t), 2) << "along the axis inside the radius: both caps";
    // Between the caps the larger t comes first: y = -1 + 4t reaches y = 2 at 0.75 and y = 0 at
    // 0.25. Callers can't take t[0] for the entry without comparing.
    EXPECT_FLOAT_EQ(t[0], 0.75f);
    EXPECT_FLOAT_EQ(t[1], 0.25f);
    SBaseSeg outside = {{1.5f, -1, 0}, {0, 4, 0}};
    EXPECT_EQ(clipLnCyl(outside, cyl, t), 0);
    SBaseSeg across = {{-2, 1, 0}, {4, 0, 0}};
    ASSERT_EQ(clipLnCyl(across, cyl, t), 2);
    EXPECT_NEAR(t[0], 0.25f, 1e-5f);
    EXPECT_NEAR(t[1], 0.75f, 1e-5f);
    SBaseSeg slanted = {{0, -1, 0}, {2, 4, 0}};  // enters the bottom cap, leaves by the side
    // At t = 0.25 the line is at (0.5, 0), within the cap's radius; at t = 0.5 it is at (1, 1), on
    // the side and still below the top cap.
    ASSERT_EQ(clipLnCyl(slanted, cyl, t), 2);
    EXPECT_NEAR(t[0], 0.25f, 1e-5f);
    EXPECT_NEAR(t[1], 0.5f, 1e-5f);
}

TEST(ContactSets, ParallelOverlappingSegmentsSpanTheOverlap)
{
    const SBaseSeg a = {{0, 0, 0}, {4, 0, 0}};
    const SBaseSeg b = {{1, 0, 0}, {5, 0, 0}};
    SCollidePointList list;
    contactSgSg(list, a, b);
    ASSERT_EQ(list.count, 2);
    EXPECT_VEC_NEAR(list.point(0), 1, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(list.point(1), 4, 0, 0, 1e-5f);
    // Parallel directions have a zero cross product, so no normal can be given and callers must be
    // ready for a zero vector.
    EXPECT_VEC_NEAR(list.normal(0), 0, 0, 0, 0.0f);
}

TEST(ContactSets, CrossingSegmentsMeetAtOnePoint)
{
    const SBaseSeg a = {{-1, 0, 0}, {2, 0, 0}};
    const SBaseSeg b = {{0.5f, -1, 0.25f}, {0, 2, 0}};
    SCollidePointList list;
    contactSgSg(list, a, b);
    ASSERT_EQ(list.count, 1);
    // The segments pass 0.25 apart and the contact is put on b, not midway. The normal is the
    // scaled cross product (2, 0, 0) x (0, 2, 0) = (0, 0, 4).
    EXPECT_VEC_NEAR(list.point(0), 0.5f, 0, 0.25f, 1e-6f);
    EXPECT_VEC_NEAR(list.normal(0), 0, 0, 1, 1e-6f);
}

TEST(ContactSets, IntersectingTrianglesGiveTheCrossingSegment)
{
    const SEdgeTri a = makeEdgeTri(CVector(0, 0, 0), CVector(4, 0, 0), CVector(0, 4, 0));
    // B stands in the plane y = 1 and meets z = 0 from (1, 1, 0), halfway along its first edge, to
    // its vertex (2, 1, 0).
    const SEdgeTri b = makeEdgeTri(CVector(1, 1, -1), CVector(1, 1, 1), CVector(2, 1, 0));
    SCollidePointList list;
    contactTriTri(list, a, b);
    ASSERT_EQ(list.count, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(list.point(i).z, 0.0f, 1e-6f);
        EXPECT_NEAR(list.point(i).y, 1.0f, 1e-6f);
        EXPECT_VEC_NEAR(list.normal(i), b.tri.nx, b.tri.ny, b.tri.nz, 0.0f);
    }
    EXPECT_NEAR(std::fabs(list.point(0).x - list.point(1).x), 1.0f, 1e-6f);

    // A vertex of B resting exactly on A's plane is the single contact.
    const SEdgeTri c = makeEdgeTri(CVector(1, 1, 0), CVector(2, 1, 1), CVector(1, 2, 1));
    // The list still holds two points, so a count of 1 also shows that contactTriTri starts it
    // afresh. The normal now lies along A's, not along the slanted plane of C.
    contactTriTri(list, a, c);
    ASSERT_EQ(list.count, 1);
    EXPECT_VEC_NEAR(list.point(0), 1, 1, 0, 0.0f);
    EXPECT_VEC_NEAR(list.normal(0), 0, 0, -1, 1e-6f);
}

TEST(ContactSets, PointPassingATube)
{
    SCollisionTube tube;
    tube.setup(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f);
    const float p[3] = {-3, 1, 0}, v[3] = {1, 0, 0};
    float t0, t1;
    // The tube's radius 1 and the extra 0.5 add up to 1.5, so x = -3 + t is within reach from t =
    // 1.5 to t = 4.5.
    ASSERT_TRUE(contactTubeLn(tube, 0.5f, p, v, t0, t1));
    EXPECT_NEAR(t0, 1.5f, 1e-5f);
    EXPECT_NEAR(t1, 4.5f, 1e-5f);
    const float tangent[3] = {-3, 1, 1.5f};
    ASSERT_TRUE(contactTubeLn(tube, 0.5f, tangent, v, t0, t1));
    EXPECT_NEAR(t0, 3.0f, 1e-3f);
    // A grazing path has a single touch, at x = 0, and t1 is then this marker instead of an exit
    // time.
    EXPECT_EQ(t1, -kCollideFloatMax);
    const float along[3] = {0, 1, 0};
    EXPECT_FALSE(contactTubeLn(tube, 0.5f, p, along, t0, t1)) << "motion along the axis";
    // A combined radius of 0.9 would still be crossed by this line, so the refusal comes from the
    // negative value itself.
    EXPECT_FALSE(contactTubeLn(tube, -0.1f, p, v, t0, t1));
}

} // namespace

namespace {

// A unit cube as a hull: faces counter-clockwise about their outward normals.
class HullClipFixture : public ::testing::Test
{
protected:
    CVector verts[8];
    // Rows index verts, where bits 0, 1 and 2 of the index give x, y and z: vertex 5 is (1, 0, 1).
    // With eight vertices 255 can't be an index; it closes the row.
    SCollisionConvexHull::FaceIndices faces[6] = {
        {0, 2, 3, 1, 255}, {4, 5, 7, 6, 255}, {0, 1, 5, 4, 255},
        {2, 6, 7, 3, 255}, {0, 4, 6, 2, 255}, {1, 3, 7, 5, 255},
    };
    SCollisionConvexHull::SEdge edges[1] = {{0x0001}};
    SCollisionConvexHull hull;

    void SetUp() override
    {
        for (int i = 0; i < 8; i++)
            verts[i] = CVector(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
        // The hull is built by explicit calls in this order and taken down in TearDown. It refers
        // to verts instead of copying them, so the array is a fixture member that lives as long as
        // the hull.
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector(0.5f, 0.5f, 0.5f), verts, 8, faces, 6, edges, 1);
        hull.setupConvexHullFaces();
    }
    void TearDown() override { hull.destructorConvexHull(); }
};

TEST_F(HullClipFixture, FacesPointOutwards)
{
    for (int f = 0; f < 6; f++) {
        const CVector n = hull.planes[f].getNormal();
        EXPECT_GT(n * (verts[faces[f][0]] - CVector(0.5f, 0.5f, 0.5f)), 0.0f) << f;
    }
}

TEST_F(HullClipFixture, PolygonClippedToAFacePrism)
{
    // The bottom face (z = 0); a square twice as large above it.
    const CVector square[4] = {CVector(-0.5f, -0.5f, 0), CVector(1.5f, -0.5f, 0), CVector(1.5f, 1.5f, 0),
                               CVector(-0.5f, 1.5f, 0)};
    SCollidePointList list;
    setList(list, square, 4);
    clipChFace(list, hull.planes[0], faces[0], hull);
    ASSERT_EQ(list.count, 4);
    // Each coordinate must be 0 or 1, whichever corner the clip starts from.
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(std::fabs(list.point(i).x - 0.5f), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(list.point(i).y - 0.5f), 0.5f, 1e-6f);
    }
}

TEST_F(HullClipFixture, SegmentClippedToAFaceWithExposedFlags)
{
    const SCollisionTri tri = makeTri(CVector(-1, 0.5f, 0), CVector(2, 0.5f, 0), CVector(0, 3, 0),
                                      kTriEdge0Exposed | kTriVertex1Exposed);
    CVector a = tri.vertex(0), b = tri.vertex(1);
    // The value 99 would show up if the call left an output unwritten. Both ends of the edge, at x
    // = -1 and x = 2, get cut to the face, so the flag of vertex 1 disappears along with that
    // vertex.
    unsigned int startExposed = 99, endExposed = 99;
    ASSERT_EQ(clipChSegment(a, b, startExposed, endExposed, tri, 0, 0, hull), 1);
    EXPECT_VEC_NEAR(a, 0, 0.5f, 0, 1e-6f);
    EXPECT_VEC_NEAR(b, 1, 0.5f, 0, 1e-6f);
    EXPECT_EQ(startExposed, kTriEdge0Exposed) << "a cut end takes the edge's flag";
    EXPECT_EQ(endExposed, kTriEdge0Exposed);

    // Wholly outside the face.
    CVector c(3, 0.5f, 0), d(4, 0.5f, 0);
    EXPECT_EQ(clipChSegment(c, d, startExposed, endExposed, tri, 0, 0, hull), 0);
    EXPECT_EQ(startExposed, 0u);

    // The plain form allows 0.01 beyond the face's edges.
    CVector e(-0.5f, 0.5f, 0), f(0.5f, 0.5f, 0);
    ASSERT_EQ(clipChSegment(e, f, 0, hull), 1);
    EXPECT_NEAR(e.x, -0.01f, 1e-5f);
}

} // namespace
