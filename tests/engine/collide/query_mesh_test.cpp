// Collide meshes (oriented boxes) against triangles: the static overlap
// measured as a distance, and the sweep with its time of impact, its
// contact points and the merging of points met on two triangles.
#include <gtest/gtest.h>

#include "engine/collide/point_list.h"
#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace {

const CBoundingBox3D kUnitBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));

// Two triangles making a floor square from -4 to 4 at height y.
std::vector<SCollisionTri> floorSquare(float y)
{
    return {makeTri(CVector(-4, y, -4), CVector(-4, y, 4), CVector(4, y, -4)),
            makeTri(CVector(4, y, -4), CVector(-4, y, 4), CVector(4, y, 4))};
}

TEST(QueryMesh, StaticBoxOverlapsTheTriangleItCrosses)
{
    const std::vector<SCollisionTri> floor = floorSquare(0.0f);
    CCollisionInfo q;
    q.setupOrientedBox(kUnitBox, CVector(0.3f, 0.2f, 0.1f), identityMatrix(), CVector(0, 0, 0));
    ASSERT_EQ(q.type, eCollisionPrimitive_Mesh);
    EXPECT_TRUE(q.intersectTriList(floor.data(), 2));
    ASSERT_EQ(q.resultCount, 1);
    // The result names the face and carries the triangle's centroid and normal.
    const SCollisionResult& r = q.results[0];
    EXPECT_GE(r.auxIndex, 0);
    EXPECT_LT(r.auxIndex, 12);
    EXPECT_VEC_NEAR(r.normal, 0, 1, 0, 1e-6f);
    EXPECT_LT(q.earliestT, 100000.0f);

    // Above the floor: nothing.
    CCollisionInfo above;
    above.setupOrientedBox(kUnitBox, CVector(0, 1, 0), identityMatrix(), CVector(0, 0, 0));
    EXPECT_FALSE(above.intersectTriList(floor.data(), 2));
    EXPECT_FALSE(above.intersectTriList_noTrivialReject(floor.data(), 2));
}

TEST(QueryMesh, FallingBoxLandsFlatWithItsCornerPoints)
{
    const std::vector<SCollisionTri> floor = {makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, -4))};
    SCollisionResult list[8];
    CCollisionInfo q;
    q.setupOrientedBox(kUnitBox, CVector(-1, 2.5f, -1), identityMatrix(), CVector(0, -4, 0));
    ASSERT_EQ(q.type, eCollisionPrimitive_MovingMesh);
    q.setResultList(list, 0, 8);
    ASSERT_TRUE(q.intersectTriList(floor.data(), 1));
    EXPECT_NEAR(q.earliestT, 2.0f / 4.0f, 1e-4f);
    // Bounds shrink to the box at the time of impact.
    EXPECT_NEAR(q.bounds.min.y, 0.5f - 0.05f - 0.5f + 0.0f, 1e-3f);
    // Corner points of the bottom face (at least the corners, each once).
    ASSERT_GE(q.resultCount, 4);
    for (int i = 0; i < q.resultCount; i++) {
        EXPECT_NEAR(list[i].point.y, 0.0f, 1e-3f);
        EXPECT_EQ(list[i].context.triangleIndex, 0);
        for (int j = 0; j < i; j++)
            EXPECT_GT((list[i].point - list[j].point).lengthSq(), CCollisionInfo::kNearTolSq);
    }
    // A second sweep over the same floor finds nothing earlier.
    EXPECT_FALSE(q.intersectTriList(floor.data(), 1));
}

TEST(QueryMesh, PointsOnTheSeamOfTwoTrianglesAreMergedOnce)
{
    const std::vector<SCollisionTri> floor = floorSquare(0.0f);
    SCollisionResult list[16];
    CCollisionInfo q;
    // The box straddles the diagonal seam of the two triangles.
    q.setupOrientedBox(kUnitBox, CVector(0, 2.5f, 0), identityMatrix(), CVector(0, -4, 0));
    q.setResultList(list, 0, 16);
    ASSERT_TRUE(q.intersectTriList(floor.data(), 2));
    EXPECT_NEAR(q.earliestT, 0.5f, 1e-4f);
    for (int i = 0; i < q.resultCount; i++)
        for (int j = 0; j < i; j++)
            EXPECT_GT((list[i].point - list[j].point).lengthSq(), CCollisionInfo::kNearTolSq) << i << " " << j;
    bool both[2] = {false, false};
    for (int i = 0; i < q.resultCount; i++)
        if (list[i].context.triangleIndex >= 0 && list[i].context.triangleIndex < 2)
            both[list[i].context.triangleIndex] = true;
    EXPECT_TRUE(both[0] && both[1]);
}

TEST(QueryMesh, SweepMatchesASeparatingAxisReference)
{
    // The time of impact of the box against one triangle equals the first
    // contact time of its 12 triangles moving against it.
    SRng rng(0x5EED20);
    int hits = 0;
    for (int c = 0; c < 200; c++) {
        const SCollisionTri tri = randomTri(rng, 1.0f, 3.0f);
        const CVector pos = rng.vec(-3, 3), motion = rng.vec(-5, 5);
        CCollisionInfo q;
        q.setupOrientedBox(kUnitBox, pos, identityMatrix(), motion);
        SCollisionResult list[8];
        q.setResultList(list, 0, 8);
        const bool hit = q.intersectTriangle(tri);

        // Reference: earliest moving contact of any box triangle.
        CCollisionInfo box;
        box.setupOrientedBox(kUnitBox, pos, identityMatrix(), CVector(0, 0, 0));
        SEdgeTri target;
        buildEdgeTri(target, tri, true);
        float v[3] = {motion.x, motion.y, motion.z};
        float best = 2.0f;
        bool overlapAtStart = false;
        for (int i = 0; i < box.prim.mesh.faceCount; i++) {
            SEdgeTri face;
            buildEdgeTri(face, box.prim.mesh.faces[i].tri, true);
            if (testTriTri(face, target))
                overlapAtStart = true;
            float first = 0.0f;
            if (testTriTri(face, target, v, 1.00001f, &first, nullptr) && first < best)
                best = first;
        }
        if (overlapAtStart || std::fabs(best - 1.0f) < 1e-3f)
            continue;
        ASSERT_EQ(hit, best <= 1.00001f) << "case " << c;
        if (hit) {
            hits++;
            EXPECT_NEAR(q.earliestT, best, 1e-4f) << "case " << c;
        }
    }
    EXPECT_GT(hits, 15);
}

TEST(QueryMesh, RotatingMeshThatOnlyTranslatesSweepsLikeALinearOne)
{
    const std::vector<SCollisionTri> floor = {makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, -4))};
    CCollisionInfo linear;
    linear.setupOrientedBox(kUnitBox, CVector(-1, 2.5f, -1), identityMatrix(), CVector(0, -4, 0));
    ASSERT_TRUE(linear.intersectTriList(floor.data(), 1));

    // The same box as a rotating mesh whose end records are the start moved
    // by the motion.
    CCollisionInfo rot;
    rot.setupOrientedBox(kUnitBox, CVector(-1, 2.5f, -1), identityMatrix(), CVector(0, -4, 0));
    rot.setPrimitiveType(eCollisionPrimitive_MovingMeshB);
    SCollisionCollideMesh& m = rot.prim.mesh;
    SCollisionCollideMesh copy;
    copy.constructor();
    copy.copy(m);
    m.resize(copy.faceCount + 1, true);  // forces fresh arrays with end records
    m.faceCount = copy.faceCount;
    m.meshKind = eCollideMesh_Rotation;
    for (int i = 0; i < m.faceCount; i++) {
        m.faces[i] = copy.faces[i];
        SCollisionCollideMesh::SFaceEnd& e = m.faceEnds[i];
        e.tri = copy.faces[i].tri;
        for (int k = 0; k < 3; k++) {
            e.tri.setVertex(k, copy.faces[i].tri.vertex(k) + CVector(0, -4, 0));
            e.vertexDisp[k] = CVector(0, -4, 0);
        }
        e.commonDisp = CVector(0, -4, 0);
    }
    copy.reset();
    rot.updateIntersectT(kCollideTimeLimit);
    ASSERT_TRUE(rot.intersectTriList(floor.data(), 1));
    EXPECT_NEAR(rot.earliestT, linear.earliestT, 1e-5f);
}

TEST(QueryMesh, BisectmotionRefusesBadFaces)
{
    const SCollisionTri tri = makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, -4));
    SEdgeTri edgeTri;
    buildEdgeTri(edgeTri, tri, true);
    CCollisionInfo q;
    q.setupOrientedBox(kUnitBox, CVector(0, 2, 0), identityMatrix(), CVector(0, -4, 0));
    SCollidePointList points;
    points.count = 3;
    EXPECT_FALSE(q.bisectmotion(q.prim.mesh, -1, edgeTri, points));
    EXPECT_FALSE(q.bisectmotion(q.prim.mesh, 12, edgeTri, points));
    EXPECT_EQ(points.count, 0);
    // Faces touching the bottom reach the floor at 1.5 / 4, the top face at
    // 2.5 / 4; each face is timed on its own.
    float first = 2.0f, last = 0.0f;
    for (int i = 0; i < 12; i++) {
        if (q.bisectmotion(q.prim.mesh, i, edgeTri, points)) {
            EXPECT_GT(points.count, 0);
            first = std::fmin(first, q.sweepHitT);
            last = std::fmax(last, q.sweepHitT);
        }
    }
    EXPECT_NEAR(first, 1.5f / 4.0f, 1e-4f);
    EXPECT_NEAR(last, 2.5f / 4.0f, 1e-4f);
}

} // namespace
