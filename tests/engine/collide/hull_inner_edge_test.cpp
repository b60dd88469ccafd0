// Convex hulls on flat triangle meshes: the inner edges between coplanar
// triangles never give an edge-against-edge normal, so a hull sliding or
// resting on a floor only ever gets the floor's normal; exposed edges keep
// their edge contacts.
#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace hull_inner_edge {

// A flat floor in the plane y = 0 of cols x rows square cells, each cut
// along its diagonal into two upward triangles. Only the edges and vertices
// on the floor's outline are exposed, as the level's meshes flag them.
std::vector<SCollisionTri> gridFloor(int cols, int rows, float cell)
{
    const float maxX = cols * cell, maxZ = rows * cell;
    auto onOutline = [&](const CVector& p) { return p.x == 0.0f || p.z == 0.0f || p.x == maxX || p.z == maxZ; };
    auto sameOutline = [&](const CVector& a, const CVector& b) {
        return (a.x == b.x && (a.x == 0.0f || a.x == maxX)) || (a.z == b.z && (a.z == 0.0f || a.z == maxZ));
    };
    auto flagged = [&](const CVector& a, const CVector& b, const CVector& c) {
        const CVector v[3] = {a, b, c};
        unsigned int flags = 0;
        for (int k = 0; k < 3; k++) {
            if (sameOutline(v[k], v[(k + 1) % 3]))
                flags |= kTriEdge0Exposed << k;
            if (onOutline(v[k]))
                flags |= kTriVertex0Exposed << k;
        }
        return makeTri(a, b, c, flags);
    };
    std::vector<SCollisionTri> tris;
    for (int i = 0; i < cols; i++)
        for (int j = 0; j < rows; j++) {
            const CVector a(i * cell, 0, j * cell), b((i + 1) * cell, 0, j * cell);
            const CVector c((i + 1) * cell, 0, (j + 1) * cell), d(i * cell, 0, (j + 1) * cell);
            tris.push_back(flagged(a, d, c));
            tris.push_back(flagged(a, c, b));
        }
    return tris;
}

// Runs the hull against every triangle with one query, as the level walk does.
void penetrateAll(SContactQuery& q, const SCollisionConvexHull& h, const std::vector<SCollisionTri>& tris)
{
    for (const SCollisionTri& t : tris)
        q.q.convexHullPenetrateTriangle(h, t);
}

struct SFloorCase {
    const char* name;
    CVector at;    // the cube's centre, or with onCorner the place of its lowest corner
    CVector axis;  // unit rotation axis of the cube
    float angle;
    bool onCorner;
};

TEST(HullInnerEdgeTest, HullOverAnInnerEdgeOfAFlatFloorGetsOnlyTheFloorNormal)
{
    const SFloorCase cases[] = {
        // A vertical cube edge 0.013 past the seam x = 2 between two cells, 0.02 deep.
        {"side seam", CVector(2.487f, 0.48f, 1.0f), CVector(0, 1, 0), 0.0f, false},
        {"side seam, other side", CVector(1.513f, 0.48f, 1.0f), CVector(0, 1, 0), 0.0f, false},
        // A vertical cube edge 0.013 past the diagonal x = z of the first cell.
        {"diagonal", CVector(1.4908076f, 0.48f, 0.5091924f), CVector(0, 1, 0), 0.0f, false},
        // A cube standing on one corner just past the seam, and tipped about it.
        {"corner down", CVector(1.987f, -0.02f, 1.0f), CVector(0.7071068f, 0, -0.7071068f), 0.955316618f, true},
        {"tipped", CVector(2.013f, -0.02f, 1.3f), CVector(0, 0, 1), 0.3f, true},
    };
    const std::vector<SCollisionTri> floor = gridFloor(2, 1, 2.0f);
    for (const SFloorCase& c : cases) {
        const CMatrix rot = rotationAbout(c.axis, c.angle);
        SHullFixture cube;
        cube.box(c.at, CVector(0.5f, 0.5f, 0.5f), &rot);
        if (c.onCorner) {
            CVector low = cube.verts[0];
            for (const CVector& v : cube.verts)
                if (v.y < low.y)
                    low = v;
            cube.box(c.at + (c.at - low), CVector(0.5f, 0.5f, 0.5f), &rot);
        }
        SContactQuery q;
        penetrateAll(q, cube.hull, floor);
        EXPECT_GT(q.count(), 0) << c.name;
        for (int i = 0; i < q.count(); i++) {
            SCOPED_TRACE(testing::Message() << c.name << " contact " << i);
            EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-5f);
            EXPECT_GE(q[i].depth, 0.0f);
            EXPECT_LE(q[i].point.y, 1e-5f);
        }
    }
}

TEST(HullInnerEdgeTest, CubeRestingOnAFloorMeshGetsFourCornerContactsWithTheFloorNormal)
{
    // Cube over one cell exactly, over a cell corner, and straddling a seam.
    const CVector centres[] = {CVector(1.5f, 0.4f, 1.5f), CVector(2.0f, 0.4f, 2.0f), CVector(1.3f, 0.4f, 2.7f),
                               CVector(2.25f, 0.4f, 1.5f)};
    const std::vector<SCollisionTri> floor = gridFloor(4, 4, 1.0f);
    for (const CVector& centre : centres) {
        SHullFixture cube;
        cube.box(centre, CVector(0.5f, 0.5f, 0.5f));
        SContactQuery q;
        penetrateAll(q, cube.hull, floor);
        EXPECT_EQ(q.count(), 4) << centre.x << " " << centre.z;
        for (int i = 0; i < q.count(); i++) {
            SCOPED_TRACE(testing::Message() << "at " << centre.x << " " << centre.z << " contact " << i);
            EXPECT_VEC_NEAR(q[i].normal, 0, 1, 0, 1e-6f);
            // A corner on an inner floor vertex may be reported by the
            // neighbouring triangle that it only touches, at depth 0.
            EXPECT_GE(q[i].depth, 0.0f);
            EXPECT_LE(q[i].depth, 0.1f + 1e-5f);
            EXPECT_NEAR(std::fabs(q[i].point.x - centre.x), 0.5f, 1e-5f);
            EXPECT_NEAR(std::fabs(q[i].point.z - centre.z), 0.5f, 1e-5f);
        }
    }
}

TEST(HullInnerEdgeTest, ExposedRidgeStillGivesItsEdgeContact)
{
    // A roof ridge along z at x = 0, y = 1 (slopes of 45 degrees), and a
    // cube turned 45 degrees about x so that its lowest edge runs across it.
    const unsigned int ridgeOnly = kTriEdge0Exposed | kTriVertex0Exposed | kTriVertex1Exposed;
    const std::vector<SCollisionTri> roof = {
        makeTri(CVector(0, 1, -2), CVector(0, 1, 2), CVector(2, -1, -2), ridgeOnly),
        makeTri(CVector(0, 1, 2), CVector(0, 1, -2), CVector(-2, -1, 2), ridgeOnly),
    };
    SHullFixture cube;
    const CMatrix rot = rotationAbout(CVector(1, 0, 0), 0.785398163f);
    const float depth = 0.05f;
    cube.box(CVector(0, 1 + 0.5f * 1.41421356f - depth, 0), CVector(0.5f, 0.5f, 0.5f), &rot);
    SContactQuery q;
    penetrateAll(q, cube.hull, roof);
    ASSERT_GT(q.count(), 0);
    bool edgeContact = false;
    for (int i = 0; i < q.count(); i++) {
        const SCollisionResult& r = q[i];
        if (std::fabs(r.normal.y - 1.0f) < 1e-5f && std::fabs(r.point.x) < 1e-4f && std::fabs(r.point.z) < 1e-4f) {
            edgeContact = true;
            EXPECT_NEAR(r.depth, depth, 1e-4f);
        }
    }
    EXPECT_TRUE(edgeContact);
}

} // namespace hull_inner_edge
