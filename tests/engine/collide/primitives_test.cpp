// Primitive records, the collide mesh and the convex hull member.
#include <gtest/gtest.h>

#include "engine/collide/collide_mesh.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/convex_hull.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// Checks the collision shapes against values that can be worked out on paper: triangles, tubes,
// boxes, particles, the collide mesh, a convex hull and the sweeps of a capsule body. A test fills
// a record or a query, calls it and compares the answer. The hull tests share HullFixture, which
// gtest builds anew for each test, so none sees another's changes. The sweeps do carry state
// between calls: a hit lowers earliestT in its query, and a later call on that query is judged
// against it.
TEST(Primitives, TriangleNormalAndContainment)
{
    SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(2, 0, 0), CVector(0, 2, 0));
    EXPECT_VEC_NEAR(tri.normal(), 0, 0, 1, 1e-6f);
    EXPECT_TRUE(tri.containsPoint(CVector(1, 1, 0))) << "on the hypotenuse";
    EXPECT_TRUE(tri.containsPoint(CVector(0, 0, 0)));
    // Height above the plane does not count: the point is 3 units off along the normal, yet it
    // passes because it lies within the three edges.
    EXPECT_TRUE(tri.containsPoint(CVector(0.5f, 0.5f, 3)));
    EXPECT_FALSE(tri.containsPoint(CVector(1.01f, 1, 0)));
    EXPECT_FALSE(tri.containsPoint(CVector(-0.01f, 1, 0)));
    SCollisionTri flat = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0));
    EXPECT_VEC_NEAR(flat.normal(), 0, 0, 0, 0.0f);
    // The computed normal is zero here, so a unit normal is set by hand; the refusal below then
    // cannot come from the zero normal alone.
    flat.setNormal(CVector(0, 0, 1));
    EXPECT_FALSE(flat.containsPoint(CVector(1, 0, 0))) << "a degenerate triangle contains nothing";
}

TEST(Primitives, SuspiciousTriangles)
{
    // The edge is 0.04 long while the area is 0.02, ten times that of the next case, which has
    // only long edges.
    EXPECT_TRUE(makeTri(CVector(0, 0, 0), CVector(0.04f, 0, 0), CVector(0, 1, 0)).isSuspicious()) << "short edge";
    // Long edges, area 0.002.
    EXPECT_TRUE(makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0.5f, 0.004f, 0)).isSuspicious()) << "area";
    EXPECT_FALSE(makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0)).isSuspicious());
    SCollisionTri badNormal = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    // The corners are those of the triangle accepted just above, so only the stored normal, now
    // 1.2 long, can raise the suspicion.
    badNormal.nz = 1.2f;
    EXPECT_TRUE(badNormal.isSuspicious());
}

TEST(Primitives, TubeSideAxes)
{
    SCollisionCapsule vertical;
    vertical.setup(CVector(0, 0, 0), CVector(0, 3, 0), 0.5f);
    EXPECT_VEC_NEAR(vertical.axis, 0, 1, 0, 1e-6f);
    // The side axis is up cross axis, which vanishes for a vertical tube, so a fixed x axis is
    // expected instead. sideB is then axis cross sideA: (0,1,0) x (1,0,0) = (0,0,-1).
    EXPECT_VEC_NEAR(vertical.sideA, 1, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(vertical.sideB, 0, 0, -1, 1e-6f);
    EXPECT_FLOAT_EQ(vertical.halfLength, 1.5f);
    SCollisionCapsule level;
    level.setup(CVector(0, 0, 0), CVector(2, 0, 0), 0.5f);
    EXPECT_VEC_NEAR(level.sideA, 0, 0, -1, 1e-6f);
    SCollisionCapsule zero;
    zero.setup(CVector(1, 1, 1), CVector(1, 1, 1), 0.5f);
    // Equal end points must leave a zero axis, not the NaN that dividing by a zero length would
    // give.
    EXPECT_VEC_NEAR(zero.axis, 0, 0, 0, 0.0f);

    // Physics frames: capsules along the third column, cylinders along the second.
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float pos[3] = {0, 0, 0};
    SCollisionCapsule cap;
    cap.setupODE(pos, rot, 2.0f, 0.5f);
    // Length 2 is centred on the position, so the end is 1 away from it. The radius is not added:
    // pointA is the centre of the end cap.
    EXPECT_VEC_NEAR(cap.pointA, 0, 0, -1, 0.0f);
    SCollisionCylinder cyl;
    cyl.setupODE(pos, rot, 2.0f, 0.5f);
    EXPECT_VEC_NEAR(cyl.pointA, 0, -1, 0, 0.0f);
    // The sides follow the given frame here: setup() along the same y axis gave -z for sideB, this
    // gives +z.
    EXPECT_VEC_NEAR(cyl.sideB, 0, 0, 1, 0.0f);
}

TEST(Primitives, BoxVerticesFacesAndContainment)
{
    const SCollisionBox box = makeBox(CVector(0, 0, 0), 1, 2, 3);
    EXPECT_VEC_NEAR(box.vertex(0), -1, -2, -3, 0.0f);
    // Each bit of the vertex number picks the plus side of one axis: 5 is binary 101, so x and z
    // are plus and y is minus.
    EXPECT_VEC_NEAR(box.vertex(5), 1, -2, 3, 0.0f);
    float v[24];
    box.computeVertices(v);
    EXPECT_EQ(v[3 * 7 + 2], 3.0f);
    CVector n;
    float dot;
    // Faces are numbered twice the axis, plus one for the plus side. The face returned is the one
    // that faces against the direction, hence the dot of -1 and, below, face 0 for a direction of
    // +x.
    EXPECT_EQ(box.mostParallelFace(CVector(0, -1, 0), &dot, &n), 3) << "the plus face of axis 1";
    EXPECT_VEC_NEAR(n, 0, 1, 0, 0.0f);
    EXPECT_EQ(dot, -1.0f);
    EXPECT_EQ(box.mostParallelFace(CVector(1, 0, 0), nullptr, &n), 0);
    EXPECT_VEC_NEAR(n, -1, 0, 0, 0.0f);

    // Three answers: -1 inside, 0 on the surface within a tolerance, 1 outside. Being 0.005 off
    // the face on either side still counts as on it, 0.02 beyond does not.
    EXPECT_EQ(box.containsPoint(CVector(0, 0, 0)), -1);
    EXPECT_EQ(box.containsPoint(CVector(1.005f, 0, 0)), 0);
    EXPECT_EQ(box.containsPoint(CVector(0, 2.02f, 0)), 1);
    EXPECT_EQ(box.containsPoint(CVector(0, 0, 2.995f)), 0);
}

TEST(Primitives, MovingBoxBoundsCoverTheWholeMotion)
{
    CCollisionInfo q;
    q.setPrimitiveType(eCollisionPrimitive_MovingBox);
    q.prim.box = makeBox(CVector(0, 0, 0), 1, 1, 1);
    q.setMotion(CVector(-6, 0, 2));
    q.updateIntersectT(0.1f);
    // The far end is -1 - 6 = -7, widened by 0.05. The 0.1 passed above does not shorten the
    // motion; a tenth of it would end near -1.6.
    EXPECT_NEAR(q.bounds.min.x, -7.05f, 1e-5f);
    EXPECT_NEAR(q.bounds.max.z, 3.05f, 1e-5f);
}

TEST(Primitives, ParticleBoundsIncludeTheTurningPoint)
{
    SCollisionParticle p;
    // Height is 10t - 10t², which starts and ends at 0 over one second and peaks at 2.5 when t is
    // 0.5. A box around the two end points alone would miss the peak; at 0.25 the height is 2.5 -
    // 0.625 = 1.875.
    p.setup(CVector(0, 0, 0), CVector(0, 10, 0), CVector(0, -20, 0));
    CBoundingBox3D box;
    p.calcBoundingBox(box, 1.0f);
    EXPECT_FLOAT_EQ(box.max.y, 2.5f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    p.calcBoundingBox(box, 0.25f);
    EXPECT_FLOAT_EQ(box.max.y, 1.875f) << "the apex lies beyond the time span";
}

TEST(CollideMesh, InterpolationAndSupport)
{
    CCollisionInfo q;
    CMatrix rot;
    rot.identity();
    q.setupOrientedBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), CVector(0, 0, 0), rot,
                       CVector(2, 0, 0));
    const SCollisionCollideMesh& mesh = q.prim.mesh;
    SCollisionTri t{};
    // Half of the motion (2,0,0) moves the corners by 1 in x; a pure shift leaves the normal as it
    // was.
    mesh.interpolateTri(t, 4, 0.5f, false);
    const SCollisionTri& start = mesh.faces[4].tri;
    for (int k = 0; k < 3; k++)
        EXPECT_VEC_NEAR(t.vertex(k), start.vertex(k).x + 1.0f, start.vertex(k).y, start.vertex(k).z, 1e-6f);
    EXPECT_VEC_NEAR(t.normal(), start.nx, start.ny, start.nz, 1e-6f);
    CVector best(0, 0, 0);
    const CVector dir(1, 1, 1);
    mesh.getSupportPoint(&best, &dir);
    EXPECT_VEC_NEAR(best, 1, 1, 1, 0.0f);
    mesh.getSupportPoint(nullptr, &dir);  // nothing happens
}

TEST(CollideMesh, InstanceMovesFacesAndKeepsEdgesInStep)
{
    CCollisionInfo q;
    CMatrix rot;
    rot.identity();
    q.setupOrientedBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), CVector(3, 0, 0), rot,
                       CVector(0, 0, 0));
    CCollisionInfo local;
    // The box sits at x 3 to 4 in the world; seen from a frame at (3,0,0) it spans 0 to 1, and the
    // limits below leave 0.06 for padding.
    q.instance(CVector(3, 0, 0), rot, &local);
    ASSERT_EQ(local.prim.mesh.faceCount, 12);
    const SCollisionCollideMesh::SFaceStart& f = local.prim.mesh.faces[2];
    const CVector e1 = f.tri.vertex(2) - f.tri.vertex(1);
    // Edge k runs from corner k to the next one. It is stored apart from the corners, so moving a
    // face has to renew it as well; the match must be exact.
    EXPECT_VEC_NEAR(CVector(f.edge[1][0], f.edge[1][1], f.edge[1][2]), e1.x, e1.y, e1.z, 0.0f);
    EXPECT_GE(local.bounds.min.x, -0.06f);
    EXPECT_LE(local.bounds.max.x, 1.06f);
}

// EXPECT_DEATH runs the block in a child process, so the fatal error does not end the test run,
// and its message is matched against the text given.
TEST(CollideMeshDeath, UnknownKindIsFatal)
{
    EXPECT_DEATH(
        {
            SCollisionCollideMesh mesh;
            mesh.constructor();
            mesh.resize(1, false);
            mesh.meshKind = 7;
            CBoundingBox3D box;
            mesh.calcBoundingBox(box, 0.0f);
        },
        "Unknown mesh type");
}

// A unit tetrahedron with outward faces.
class HullFixture : public ::testing::Test
{
protected:
    CVector verts[4] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)};
    // Corner order sets the outward side: for the first face (v2 - v0) x (v1 - v0) = (0,0,-1). The
    // 255 fills the unused fourth slot.
    SCollisionConvexHull::FaceIndices faces[4] = {
        {0, 2, 1, 255}, {0, 1, 3, 255}, {0, 3, 2, 255}, {1, 2, 3, 255}};
    // Each edge packs two vertex numbers, one per byte: 0x0203 joins vertices 2 and 3.
    SCollisionConvexHull::SEdge edges[6] = {{0x0001}, {0x0002}, {0x0003}, {0x0102}, {0x0103}, {0x0203}};
    SCollisionConvexHull hull;

    void SetUp() override
    {
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector(0.25f, 0.25f, 0.25f), verts, 4, faces, 4, edges, 6);
        hull.setupConvexHullFaces();
    }
    void TearDown() override { hull.destructorConvexHull(); }
};

TEST_F(HullFixture, FacePlanesPointOutwards)
{
    ASSERT_TRUE(hull.planesValid);
    EXPECT_VEC_NEAR(hull.planes[0].getNormal(), 0, 0, -1, 1e-6f);
    EXPECT_EQ(hull.planes[0].vertexCount, 3);
    const float s = 0.57735027f;
    EXPECT_VEC_NEAR(hull.planes[3].getNormal(), s, s, s, 1e-5f);
    // The plane is normal · x = d: vertex (1,0,0) on the slanted face gives 1/√3, about 0.577.
    EXPECT_NEAR(hull.planes[3].d, s, 1e-5f);
}

TEST_F(HullFixture, PointClassification)
{
    EXPECT_EQ(hull.containsPointCH(CVector(0.1f, 0.1f, 0.1f)), -1);
    EXPECT_EQ(hull.containsPointCH(CVector(0.1f, 0.1f, 0.005f)), 0);
    EXPECT_EQ(hull.containsPointCH(CVector(0.1f, 0.1f, -0.5f)), 1);
    // Within the tolerance of the first face but outside the slanted one.
    EXPECT_EQ(hull.containsPointCH(CVector(0.9f, 0.9f, 0.005f)), 1);

    // A single face answers differently from the whole hull: 1 means the point is on the face, 0
    // that it is not.
    const SCollisionConvexHull::SFace& bottom = hull.planes[0];
    EXPECT_EQ(bottom.containsPointCH(CVector(0.2f, 0.2f, 0.02f), faces[0], verts), 0) << "off the plane";
    EXPECT_EQ(bottom.containsPointCH(CVector(-0.005f, 0.2f, 0), faces[0], verts), 1) << "just past an edge";
    EXPECT_EQ(bottom.containsPointCH(CVector(-0.05f, 0.2f, 0), faces[0], verts), 0);
}

TEST_F(HullFixture, EdgeQueries)
{
    // The answer is the vertex at the other end of the edge, or 255 when no edge at this vertex
    // runs along the direction.
    EXPECT_EQ(hull.findEdgeVert(0, CVector(1, 0, 0)), 1);
    EXPECT_EQ(hull.findEdgeVert(1, CVector(1, 0, 0)), 0) << "antiparallel counts";
    EXPECT_EQ(hull.findEdgeVert(0, CVector(1, 1, 0)), 255);
    EXPECT_EQ(hull.findEdgeVert(2, edges[3]), 1);
    float best = 0.0f;
    const int perp = hull.getEdgeVertPerp(0, CVector(1, 0, 0), &best);
    // The edges to vertices 2 and 3 are both at right angles to x, so either may win the tie.
    EXPECT_TRUE(perp == 2 || perp == 3);
    EXPECT_FLOAT_EQ(best, 1.0f);
    EXPECT_EQ(hull.faceHasVert(3, 0), 0);
    EXPECT_EQ(hull.faceHasVert(3, 2), 1);
    int index = -1;
    EXPECT_FLOAT_EQ(hull.computeIntervalMaxVert(0, 0, 1, &index), 1.0f);
    EXPECT_EQ(index, 3);
    EXPECT_FLOAT_EQ(hull.computeIntervalMinVert(1, 1, 1, &index), 0.0f);
    EXPECT_EQ(index, 0);
    CVector n;
    EXPECT_EQ(hull.mostParallelFace(CVector(0, 0, 1), nullptr, &n), 0);
}

TEST_F(HullFixture, InstanceCopiesVerticesIntoTheFrame)
{
    SCollisionConvexHull local;
    local.constructorConvexHull();
    CMatrix rot;
    rot.identity();
    local.instanceConvexHull(hull, CVector(1, 0, 0), rot);
    EXPECT_TRUE(local.ownsVertices);
    EXPECT_NE(local.vertices, verts);
    EXPECT_VEC_NEAR(local.vertices[1], 0, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(local.centre, -0.75f, 0.25f, 0.25f, 0.0f);
    // In the world this is (0.1,0.1,0.1), the point found inside the original hull, so the planes
    // must have moved along with the vertices.
    EXPECT_EQ(local.containsPointCH(CVector(-0.9f, 0.1f, 0.1f)), -1);
    local.destructorConvexHull();
    EXPECT_EQ(local.vertices, nullptr);
}

TEST(TubeSweeps, CapsuleBodyAgainstSphere)
{
    CCollisionInfo q;
    q.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(10, 0, 0));
    SBaseSphere sphere;
    sphere.setup(CVector(6, 1, 0), 0.5f);
    ASSERT_TRUE(q.tubeSweepSphere(q.prim.tube, sphere));
    // The surfaces meet when the centres are 0.5 + 0.5 apart: (6 - 1) / 10 = 0.5 of the motion.
    EXPECT_NEAR(q.earliestT, 0.5f, 1e-5f);
    ASSERT_EQ(q.resultCount, 1);
    const SCollisionResult& r = q.results[0];
    EXPECT_VEC_NEAR(r.normal, -1, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(r.point, 5.5f, 1, 0, 1e-4f);
    EXPECT_NEAR(r.depth, 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(r.time, q.earliestT);
    // A later sphere is not taken once an earlier hit is known.
    sphere.setup(CVector(8, 1, 0), 0.5f);
    // This one would be met at (8 - 1) / 10 = 0.7, after the 0.5 already held in earliestT.
    EXPECT_FALSE(q.tubeSweepSphere(q.prim.tube, sphere));
    // A sphere level with the capsule's end is the end sphere's business.
    CCollisionInfo q2;
    q2.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(10, 0, 0));
    sphere.setup(CVector(6, 3, 0), 0.5f);
    EXPECT_FALSE(q2.tubeSweepSphere(q2.prim.tube, sphere));
}

TEST(TubeSweeps, CapsuleBodyAgainstCrossingTube)
{
    CCollisionInfo q;
    q.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(10, 0, 0));
    // A static bar across the path, along z at height 1.
    ASSERT_TRUE(q.tubeSweepTube(q.prim.tube, CVector(5, 1, -3), CVector(5, 1, 3), 0.25f));
    // The gap is 5 - 0.5 - 0.25 = 4.25 of the 10 units travelled.
    EXPECT_NEAR(q.earliestT, 0.425f, 1e-5f);
    const SCollisionResult& r = q.results[0];
    EXPECT_VEC_NEAR(r.normal, -1, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(r.point, 4.75f, 1, 0, 1e-4f);
    // A parallel bar is not this sweep's case.
    CCollisionInfo q2;
    q2.setupCapsule(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f, CVector(10, 0, 0));
    EXPECT_FALSE(q2.tubeSweepTube(q2.prim.tube, CVector(5, -3, 0), CVector(5, 3, 0), 0.25f));
}

} // namespace
