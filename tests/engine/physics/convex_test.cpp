// The convex geom: faces, edges, centre and radius of the built hull, the
// corner warning, world data, rebuilding, bad input, and the mass of closed
// meshes against a box's exact mass properties.
#include "engine/physics/convex.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/mass.h"
#include "tests/engine/physics/convex_test_util.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Shared fixture for the hull tests. `hull` is an unchecked cast, so it may be given only geoms of
// the convex class.
class ConvexGeom : public ::testing::Test {
protected:
    // Runs before each test, so a test doesn't depend on what an earlier one left installed.
    void SetUp() override { prepareConvexTests(); }

    static dxConvex* hull(dxGeom* g) { return (dxConvex*)g; }
    // Counts corner indices up to the 255 end mark. A face that fills all 16 slots has no mark, so
    // the bound is tested before the slot is read.
    static int faceLength(const dxConvex* c, int f)
    {
        int n = 0;
        while (n < 16 && c->faces[f][n] != 255)
            n++;
        return n;
    }
};

// The 12 triangles must merge into six quads. Edges are kept one per direction, so the cube's 12
// edges come down to 3.
TEST_F(ConvexGeom, CubeGivesSixQuadFacesThreeEdgesAndItsCentre)
{
    dxGeom* g = convexTestBox(2, 2, 2).create();
    dxConvex* c = hull(g);
    EXPECT_EQ(GeomGetClass(g), eGeomClass_Convex);
    EXPECT_EQ(c->vertexCount, 8);
    ASSERT_EQ(c->faceCount, 6);
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(faceLength(c, f), 4) << "face " << f;
        EXPECT_EQ(c->faces[f][4], 255);
        // The outline runs round the face: consecutive corners share an edge of the cube.
        for (int i = 0; i < 4; i++) {
            // A diagonal left over from the triangles would measure about 2.83 instead of 2, so
            // this catches an outline that cuts across the face.
            const CVector d = c->localVertices[c->faces[f][(i + 1) % 4]] - c->localVertices[c->faces[f][i]];
            EXPECT_NEAR(d.length(), 2.0f, 1e-6f);
        }
    }
    ASSERT_EQ(c->edgeCount, 3);
    int seen[3] = {0, 0, 0};
    for (int e = 0; e < 3; e++) {
        const CVector d = c->localVertices[c->edges[e].second()] - c->localVertices[c->edges[e].first()];
        // Reads x, y and z as three consecutive floats. A cube edge has one component of size 2
        // and two of 0, so 1 parts them cleanly.
        for (int k = 0; k < 3; k++)
            if (std::fabs((&d.x)[k]) > 1.0f)
                seen[k]++;
    }
    EXPECT_EQ(seen[0] + seen[1] + seen[2], 3);
    // The sum alone would also accept two edges along x and none along z, so each axis is checked
    // by itself.
    EXPECT_TRUE(seen[0] == 1 && seen[1] == 1 && seen[2] == 1);
    EXPECT_NEAR(c->center.x, 0, 1e-6f);
    EXPECT_NEAR(c->center.y, 0, 1e-6f);
    EXPECT_NEAR(c->center.z, 0, 1e-6f);
    EXPECT_NEAR(GeomConvexMinDistOut(g), 1.0f, 1e-6f);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, OffCentreCubeMovesItsCentreBetweenTheNearestFaceAndItsOpposite)
{
    // The box spans x from -0.7 to 1.3, so its nearest face is 0.7 from the origin and the
    // opposite one 1.3; halfway between them is 0.3.
    dxGeom* g = convexTestBox(2, 2, 2, 0.3f, 0, 0).create();
    EXPECT_NEAR(hull(g)->center.x, 0.3f, 1e-5f);
    EXPECT_NEAR(hull(g)->center.y, 0.0f, 1e-6f);
    EXPECT_NEAR(hull(g)->center.z, 0.0f, 1e-6f);
    // A result of 1 rather than 0.7 shows the distance is taken from the moved centre, not from
    // the origin.
    EXPECT_NEAR(GeomConvexMinDistOut(g), 1.0f, 1e-5f);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, TetrahedronGivesFourTrianglesAndSixEdges)
{
    dxGeom* g = convexTestTetrahedron(1.0f).create();
    ASSERT_EQ(hull(g)->faceCount, 4);
    for (int f = 0; f < 4; f++)
        EXPECT_EQ(faceLength(hull(g), f), 3);
    // No two edges of a tetrahedron are parallel, so none are dropped, unlike the cube's.
    EXPECT_EQ(hull(g)->edgeCount, 6);
    // The insphere of a regular tetrahedron of these corners has radius 1/sqrt(3).
    EXPECT_NEAR(GeomConvexMinDistOut(g), 0.57735f, 0.01f);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, SixteenSidedPrismFillsTheFaceAndClassLimits)
{
    float v[3 * kCylinderProxyMaxVertices];
    unsigned short t[3 * kCylinderProxyMaxTriangles];
    buildCylinderProxyMesh(16.0f, 2.0f, 16, v, t);
    // 60 triangles are 16 sides of two each plus two caps of 14 each, over two rings of 16
    // vertices.
    dxGeom* g = CreateConvex(nullptr, v, 32, t, 60, nullptr, nullptr);
    dxConvex* c = hull(g);
    ASSERT_EQ(c->faceCount, 18);
    // Opposite sides of the 16-sided rim are parallel, which leaves 8 directions, and the edges
    // along the axis add one more.
    EXPECT_EQ(c->edgeCount, 9);
    int caps = 0;
    for (int f = 0; f < 18; f++) {
        const int n = faceLength(c, f);
        if (n == 16)
            caps++;
        else
            EXPECT_EQ(n, 4);
    }
    // The caps use every index slot of a face and so carry no 255 mark; `faceLength` stops at its
    // bound.
    EXPECT_EQ(caps, 2);
    GeomDestroy(g);
}

// A prism of height 1 over the cap polygon A, M, B, C where M bends the
// side AB outward by `bend` degrees at its middle.
SConvexTestMesh bentPrism(float cornerDegrees)
{
    // Each half of AB falls by delta over a length of 1, so the corner at M is 180 degrees less
    // twice atan(delta). For 179.9 each half tilts 0.05 degrees and delta is about 0.00087.
    const float delta = std::tan((180.0f - cornerDegrees) * 0.5f * 0.017453292f);
    const float cap[4][2] = {{0, 0}, {1, -delta}, {2, 0}, {1, 2}};
    SConvexTestMesh m;
    for (int z = 0; z < 2; z++)
        for (int i = 0; i < 4; i++)
            m.addVertex(cap[i][0], cap[i][1], (float)z);
    // Used only to wind the triangles outward, so it has to lie strictly inside the prism; one
    // point serves all six faces.
    const float in[3] = {1, 0.5f, 0.5f};
    m.addPolygon({0, 1, 2, 3}, in);
    m.addPolygon({4, 5, 6, 7}, in);
    // Vertex i + 4 sits above vertex i, so each side quad goes along the bottom edge and back
    // along the top one. The modulo closes the ring from C to A.
    for (int i = 0; i < 4; i++)
        m.addPolygon({i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i}, in);
    return m;
}

TEST_F(ConvexGeom, NearlyStraightCornerWarnsButBuilds)
{
    // The marker text shows whether the buffer was written at all, which an empty buffer could
    // not.
    char err[kConvexErrorTextSize] = "untouched";
    bool failed = false;
    dxGeom* g = bentPrism(179.5f).create(err, &failed);
    EXPECT_FALSE(failed);
    EXPECT_STREQ(err, "untouched");
    GeomDestroy(g);

    // 179.9 is past the 179.77 limit. The flag only reports the warning: the geom is still created
    // and must still be destroyed.
    g = bentPrism(179.9f).create(err, &failed);
    EXPECT_TRUE(failed);
    const std::string text(err);
    // Position 0 means the text starts with this. Matching stops at 179.9, so further digits of
    // the measured angle don't matter.
    EXPECT_EQ(text.find("Two edges are nearly co-linear, must be less than 179.77 deg, is 179.9"), 0u) << text;
    EXPECT_GT(hull(g)->faceCount, 0);
    GeomDestroy(g);

    // Without a buffer or a flag nothing is written and the hull still builds.
    g = bentPrism(179.9f).create();
    EXPECT_GT(hull(g)->faceCount, 0);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, BoundsPlaceTheVerticesAndCentreInTheWorld)
{
    dxGeom* g = convexTestBox(2, 4, 6).create();
    float R[12];
    testRotation(R, 0, 1, 0, 1.5707964f);  // x -> -z, z -> x
    GeomSetRotation(g, R);
    GeomSetPosition(g, 10, 20, 30);
    // Bounds are taken once both rotation and position are set. The quarter turn about y swaps the
    // half sizes 1 and 3, so x spans 10 ± 3 and z spans 30 ± 1.
    g->computeAABB();
    EXPECT_NEAR(g->aabb[0], 7, 1e-4f);
    EXPECT_NEAR(g->aabb[1], 13, 1e-4f);
    EXPECT_NEAR(g->aabb[2], 18, 1e-4f);
    EXPECT_NEAR(g->aabb[3], 22, 1e-4f);
    EXPECT_NEAR(g->aabb[4], 29, 1e-4f);
    EXPECT_NEAR(g->aabb[5], 31, 1e-4f);

    CVector* v;
    const SCollisionConvexHull::FaceIndices* faces;
    const SCollisionConvexHull::SEdge* edges;
    int nv, nf, ne;
    CVector centre;
    GeomConvexGetParams(g, &v, &nv, &faces, &nf, &edges, &ne, &centre);
    // The pointer is the hull's own array rather than a copy, so it must not be used after the
    // geom is destroyed.
    EXPECT_EQ(v, hull(g)->worldVertices);
    EXPECT_EQ(nv, 8);
    EXPECT_EQ(nf, 6);
    EXPECT_EQ(ne, 3);
    EXPECT_NEAR(centre.x, 10, 1e-5f);
    EXPECT_NEAR(centre.y, 20, 1e-5f);
    EXPECT_NEAR(centre.z, 30, 1e-5f);
    // Vertex 7 is (+1, +2, +3) locally.
    EXPECT_NEAR(v[7].x, 13, 1e-4f);
    // The turn takes (1, 2, 3) to (3, 2, -1), and the position then moves it to (13, 22, 29).
    EXPECT_NEAR(v[7].y, 22, 1e-4f);
    EXPECT_NEAR(v[7].z, 29, 1e-4f);
    // The local variant ignores the pose, so vertex 7 keeps its z of 3.
    GeomConvexGetParamsLocal(g, &v, &nv, &faces, &nf, &edges, &ne, &centre);
    EXPECT_EQ(v, hull(g)->localVertices);
    EXPECT_NEAR(v[7].z, 3, 1e-6f);

    // The box always holds the frame's origin, even for a hull away from it.
    dxGeom* far = convexTestBox(1, 1, 1, 5, 0, 0).create();
    // The cube itself spans x from 4.5 to 5.5, so a lower bound of 0 can come only from including
    // the origin.
    far->computeAABB();
    EXPECT_NEAR(far->aabb[0], 0, 1e-6f);
    EXPECT_NEAR(far->aabb[1], 5.5f, 1e-6f);
    GeomDestroy(far);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, SetParamsRebuildsTheHull)
{
    dxGeom* g = convexTestBox(1, 1, 1).create();
    const SConvexTestMesh tet = convexTestTetrahedron(1.0f);
    // Going from 8 vertices to 4 shows that the old counts are replaced, not added to.
    hull(g)->setParams(tet.v.data(), tet.vertexCount(), tet.tris.data(), tet.triangleCount(), nullptr, nullptr);
    EXPECT_EQ(hull(g)->vertexCount, 4);
    EXPECT_EQ(hull(g)->faceCount, 4);
    EXPECT_EQ(hull(g)->edgeCount, 6);
    GeomDestroy(g);
}

TEST_F(ConvexGeom, CylinderOwnsAConvexPrism)
{
    dxGeom* cyl = CreateCylinder(nullptr, 2.5f, 3.0f);
    float r, l;
    dxGeom* proxy = nullptr;
    GeomCylinderGetParams(cyl, &r, &l, &proxy);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(GeomGetClass(proxy), eGeomClass_Convex);
    // The prism has one ring of vertices per cap, and one face per side plus the two caps.
    EXPECT_EQ(hull(proxy)->vertexCount, 2 * cylinderProxySides(2.5f));
    EXPECT_EQ(hull(proxy)->faceCount, cylinderProxySides(2.5f) + 2);
    // The proxy is not destroyed separately, because it belongs to the cylinder.
    GeomDestroy(cyl);
}

using ConvexGeomDeathTest = ConvexGeom;

// Each death check runs its statement in a child process, so the meshes built here stay usable
// afterwards.
TEST_F(ConvexGeomDeathTest, BadMeshesStopWithAReport)
{
    SConvexTestMesh m = convexTestBox(1, 1, 1);
    m.tris[5] = 8;  // one past the last vertex
    EXPECT_DEATH(m.create(), "names a vertex beyond");

    SConvexTestMesh flat;
    // The three points lie on one line, so the triangle has no area and gives no face plane.
    for (int i = 0; i < 3; i++)
        flat.addVertex((float)i, 0, 0);
    flat.tris = {0, 1, 2};
    EXPECT_DEATH(flat.create(), "ConvexHull with no faces, and 1 tri faces");

    // The same triangle twice: its edges cancel and no outline is left.
    SConvexTestMesh twice;
    twice.addVertex(0, 0, 0);
    twice.addVertex(1, 0, 0);
    twice.addVertex(0, 1, 0);
    twice.tris = {0, 1, 2, 0, 1, 2};
    EXPECT_DEATH(twice.create(), "ConvexHull not at least 3 edges, 0 edges");
    EXPECT_DEATH(CreateConvex(nullptr, m.v.data(), 0, m.tris.data(), 12, nullptr, nullptr), "verts");
}

// ---- mass ----

void expectMassNear(const Mass& a, const Mass& b, float tol)
{
    // The tolerance is absolute, so callers scale it to the size of the mass they compare.
    EXPECT_NEAR(a.mass, b.mass, tol);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a.centre[i], b.centre[i], tol) << "centre " << i;
    // Rows are four floats wide with the diagonal at 0, 5 and 10; the unused fourth column is
    // compared as well.
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(a.inertia[i], b.inertia[i], tol) << "inertia " << i;
}

TEST(ConvexMass, UnitCubeWithTotalTwo)
{
    const SConvexTestMesh m = convexTestBox(1, 1, 1);
    Mass mass;
    MassSetConvexTotal(&mass, 2.0f, m.v.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
    EXPECT_NEAR(mass.mass, 2.0f, 1e-6f);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(mass.centre[i], 0.0f, 1e-6f);
    // A cube of side 1 has inertia m(1 + 1) / 12 about each axis, which is 2 / 6 for a mass of 2.
    EXPECT_NEAR(mass.inertia[0], 2.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(mass.inertia[5], 2.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(mass.inertia[10], 2.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(mass.inertia[1], 0.0f, 1e-6f);
}

TEST(ConvexMass, BoxMatchesTheExactBoxMass)
{
    const struct {
        float lx, ly, lz, density;
    } boxes[] = {{1, 2, 3, 0.5f}, {0.2f, 4, 1, 3.0f}, {5, 5, 0.5f, 1.0f}};
    for (const auto& b : boxes) {
        const SConvexTestMesh m = convexTestBox(b.lx, b.ly, b.lz);
        Mass hullMass, boxMass;
        MassSetConvex(&hullMass, b.density, m.v.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
        MassSetBox(&boxMass, b.density, b.lx, b.ly, b.lz);
        // The masses are 3, 2.4 and 12.5, so the tolerance runs from about 0.0003 to 0.0014.
        expectMassNear(hullMass, boxMass, 1e-4f * (1.0f + boxMass.mass));
    }
}

TEST(ConvexMass, OffOriginBoxKeepsItsCentreAndTheCentredInertia)
{
    const SConvexTestMesh m = convexTestBox(1, 2, 3, 4, -5, 6);
    Mass hullMass, boxMass;
    massUniformDensityConvex(&hullMass, m.v.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
    MassSetBox(&boxMass, 1.0f, 1, 2, 3);
    EXPECT_NEAR(hullMass.mass, 6.0f, 1e-3f);
    EXPECT_NEAR(hullMass.centre[0], 4, 1e-3f);
    EXPECT_NEAR(hullMass.centre[1], -5, 1e-3f);
    EXPECT_NEAR(hullMass.centre[2], 6, 1e-3f);
    // The inertia must be about the box's own centre. About the origin, the x term alone would
    // grow from 6.5 by 6 × (25 + 36) = 366.
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(hullMass.inertia[i], boxMass.inertia[i], 2e-2f) << i;
}

TEST(ConvexMass, SliversAddNothing)
{
    SConvexTestMesh m = convexTestBox(1, 1, 1);
    Mass plain, withSliver;
    massUniformDensityConvex(&plain, m.v.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
    // Repeating vertex 1 makes a triangle of zero area. The zero tolerance below demands exactly
    // equal results, so not even rounding may creep in.
    m.tris.insert(m.tris.end(), {0, 1, 1});
    massUniformDensityConvex(&withSliver, m.v.data(), m.vertexCount(), m.tris.data(), m.triangleCount());
    expectMassNear(plain, withSliver, 0.0f);
}

TEST(ConvexMassDeathTest, NonPositiveCountsAndDensityStop)
{
    const SConvexTestMesh m = convexTestBox(1, 1, 1);
    Mass mass;
    EXPECT_DEATH(massUniformDensityConvex(&mass, m.v.data(), 0, m.tris.data(), 12),
                 "Non-Positive vertex or face count in mesh mass calculation");
    EXPECT_DEATH(MassSetConvex(&mass, 1.0f, m.v.data(), 8, m.tris.data(), 0), "Non-Positive vertex or face count");
    // Zero is refused as well as negative values, for the density just as for the counts.
    EXPECT_DEATH(MassSetConvex(&mass, 0.0f, m.v.data(), 8, m.tris.data(), 12), "Non-Positive vertex or face count");
    EXPECT_DEATH(MassSetConvexTotal(&mass, -1.0f, m.v.data(), 8, m.tris.data(), 12), "Non-Positive");
}

}  // namespace
