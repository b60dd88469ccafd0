// Shapes walked step by step over triangle meshes, the way a body rolls or
// slides over level geometry: across inner seams and the shared vertex of a
// flat grid, over a bent ridge, into slivers and repeated vertices, and at
// very small and very large scales. Every step must give finite contacts
// with unit normals pointing out of the surface, depths that follow the
// motion without jumps, and no contact lost or doubled at a seam.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/collide/tri_contact_ref.h"

namespace walk_mesh {

// An n x n grid of unit squares in the plane z = 0 (scaled by s), two
// triangles a square, facing +z. Edges and vertices on the grid's border
// are exposed, the rest are inner.
std::vector<SCollisionTri> flatGrid(int n, float s = 1.0f)
{
    auto onBorder = [n](int i, int j) { return i == 0 || j == 0 || i == n || j == n; };
    auto edgeOnBorder = [n](int i0, int j0, int i1, int j1) {
        return (i0 == i1 && (i0 == 0 || i0 == n)) || (j0 == j1 && (j0 == 0 || j0 == n));
    };
    std::vector<SCollisionTri> tris;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const int quads[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& q : quads) {
                unsigned flags = 0;
                for (int k = 0; k < 3; k++) {
                    const int* a = q[k];
                    const int* b = q[(k + 1) % 3];
                    if (edgeOnBorder(a[0], a[1], b[0], b[1]))
                        flags |= 1u << k;
                    if (onBorder(a[0], a[1]))
                        flags |= 0x08u << k;
                }
                tris.push_back(makeTri(CVector(q[0][0] * s, q[0][1] * s, 0), CVector(q[1][0] * s, q[1][1] * s, 0),
                                       CVector(q[2][0] * s, q[2][1] * s, 0), flags));
            }
        }
    return tris;
}

enum EShape { eSphere, eCapsule, eBox, eCylinder };

const char* shapeName(EShape s)
{
    static const char* names[] = {"sphere", "capsule", "box", "cylinder"};
    return names[s];
}

// The shape resting with its lowest point at height `low` above c's (x, y):
// a sphere of radius r, a capsule and a cylinder lying along x, a box of half
// extent r turned about z by `yaw`.
void setupShape(SContactQuery& q, EShape shape, const CVector& c, float r, float low, float yaw = 0.3f)
{
    switch (shape) {
    case eSphere: {
        const float p[3] = {c.x, c.y, low + r};
        q.q.setupSphereODE(p, r);
        break;
    }
    case eCapsule:
        q.q.setupCapsule(CVector(c.x - r, c.y, low + r), CVector(c.x + r, c.y, low + r), r);
        break;
    case eCylinder:
        q.q.setupCylinder(CVector(c.x - r, c.y, low + r), CVector(c.x + r, c.y, low + r), r);
        break;
    case eBox: {
        const float p[3] = {c.x, c.y, low + r};
        const float cs = std::cos(yaw), sn = std::sin(yaw);
        const float rot[12] = {cs, -sn, 0, 0, sn, cs, 0, 0, 0, 0, 1, 0};
        const float lengths[3] = {2 * r, 2 * r, 2 * r};
        q.q.setupBoxODE(p, rot, lengths);
        break;
    }
    }
}

struct SStep {
    int count = 0;
    float maxDepth = 0;
    bool finite = true, unit = true, outward = true, face = true, doubled = false;
    // The face normal is on every contact at the full depth.
    bool deepOnFace = true;
};

// One physics step, the shape's contacts against the whole list, and what
// every contact must satisfy on a surface whose outward normal is `up` (or,
// when `up` is null, just unit length).
SStep runStep(SContactQuery& q, const std::vector<SCollisionTri>& tris, const CVector* up)
{
    q.q.intersectTriListODE(tris.data(), (int)tris.size());
    SStep s;
    s.count = q.count();
    for (int i = 0; i < q.count(); i++) {
        const SCollisionResult& r = q[i];
        s.finite = s.finite && finiteVec(r.point) && finiteVec(r.normal) && std::isfinite(r.depth);
        s.unit = s.unit && std::fabs(r.normal.length() - 1.0f) < 1e-4f;
        if (up) {
            s.outward = s.outward && r.normal * *up > 0.0f;
            s.face = s.face && r.normal * *up > 0.999f;
        }
        s.maxDepth = std::max(s.maxDepth, r.depth);
        for (int j = 0; j < i; j++)
            if ((q[j].point - r.point).length() < 1e-5f && (q[j].normal - r.normal).length() < 1e-5f)
                s.doubled = true;
    }
    for (int i = 0; up && i < q.count(); i++)
        if (q[i].depth > s.maxDepth - 1e-3f && q[i].normal * *up < 0.999f)
            s.deepOnFace = false;
    return s;
}

// Capsules and cylinders also report where an inner edge or vertex of a
// single triangle cuts into them, with that feature's own direction (tilted,
// but still out of the surface); spheres and boxes take the face normal
// everywhere on a flat mesh.
bool facesOnly(EShape shape) { return shape == eSphere || shape == eBox; }

// Each shape, pressed 0.05 into a flat 2 x 2 grid, slides in small steps
// along a path crossing the inner seams, the diagonals and the inner vertex:
// it must touch at every step with the face normal, the depth it is pressed
// in, and never the same contact twice.
TEST(MeshWalkScenario, ShapesSlidingOverAFlatGridTouchEverywhereWithTheFaceNormal)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CVector up(0, 0, 1);
    const CVector paths[][2] = {
        {CVector(0.6f, 1.0f, 0), CVector(1.4f, 1.0f, 0)},   // along y = 1 through the inner vertex
        {CVector(1.0f, 0.6f, 0), CVector(1.0f, 1.4f, 0)},   // along the inner seam x = 1
        {CVector(0.6f, 0.6f, 0), CVector(1.4f, 1.4f, 0)},   // along a diagonal seam
        {CVector(0.6f, 1.37f, 0), CVector(1.4f, 0.63f, 0)}, // across the diagonals
        {CVector(0.5f, 0.5f, 0), CVector(1.5f, 1.5f, 0)},   // straight over the inner vertex
    };
    const int steps = 160;
    for (EShape shape : {eSphere, eCapsule, eBox, eCylinder}) {
        for (const auto& path : paths) {
            for (int k = 0; k <= steps; k++) {
                const CVector c = path[0] + (path[1] - path[0]) * (float(k) / steps);
                SContactQuery q;
                setupShape(q, shape, c, 0.3f, -0.05f);
                const SStep s = runStep(q, grid, &up);
                SCOPED_TRACE(::testing::Message() << shapeName(shape) << " at " << c.x << ", " << c.y);
                EXPECT_GT(s.count, 0);
                EXPECT_TRUE(s.finite);
                EXPECT_TRUE(s.unit);
                EXPECT_TRUE(s.outward);
                if (facesOnly(shape)) {
                    EXPECT_TRUE(s.face);
                    EXPECT_TRUE(s.deepOnFace);
                }
                EXPECT_FALSE(s.doubled);
                EXPECT_NEAR(s.maxDepth, 0.05f, 2e-3f);
            }
        }
    }
}

// A sphere swept down onto the grid at points stepped across the seams and
// the inner vertex always lands on the face at the same time.
TEST(MeshWalkScenario, SphereDroppedAcrossSeamsLandsOnTheFaceAtTheSameTime)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const int steps = 200;
    for (int k = 0; k <= steps; k++) {
        for (int diag = 0; diag < 2; diag++) {
            const float u = 0.7f + 0.6f * float(k) / steps;
            const CVector c = diag ? CVector(u, u, 1.0f) : CVector(u, 1.0f, 1.0f);
            CCollisionInfo q;
            q.setupMovingSphere(c, 0.25f, CVector(0.01f, -0.02f, -1.5f));
            SCOPED_TRACE(::testing::Message() << "start " << c.x << ", " << c.y);
            ASSERT_TRUE(q.intersectTriList(grid.data(), (int)grid.size()));
            ASSERT_EQ(q.resultCount, 1);
            EXPECT_NEAR(q.earliestT, 0.5f, 1e-4f);
            EXPECT_VEC_NEAR(q.results[0].normal, 0, 0, 1, 1e-5f);
            EXPECT_NEAR(q.results[0].point.z, 0.0f, 1e-4f);
        }
    }
}

// The height of the ridge below: faces sloping at 30 degrees over 4 feet.
float ridgeHeight() { return std::tan(0.5236f) * 4.0f; }

// Two faces meeting at an exposed ridge along the y axis at x = 0, each
// split along an inner diagonal.
std::vector<SCollisionTri> ridgeMesh()
{
    const float h = ridgeHeight();
    std::vector<SCollisionTri> ridge;
    // Left face (x <= 0), rising to the ridge; right face falling from it.
    const CVector l0(-4, -4, 0), l1(0, -4, h), l2(0, 4, h), l3(-4, 4, 0);
    const CVector r0(0, -4, h), r1(4, -4, 0), r2(4, 4, 0), r3(0, 4, h);
    ridge.push_back(makeTri(l0, l1, l2, 0x3F & ~0x04u));
    ridge.push_back(makeTri(l0, l2, l3, 0x3F & ~0x01u));
    ridge.push_back(makeTri(r0, r1, r2, 0x3F & ~0x04u));
    ridge.push_back(makeTri(r0, r2, r3, 0x3F & ~0x01u));
    return ridge;
}

// Two faces meeting at an exposed ridge along x = 0 (each sloping down at
// 30 degrees). A sphere rolled over the ridge at a fixed distance from it
// keeps a depth that never jumps, and its normal follows the direction from
// the ridge to the centre (snapped to a face within the snapping cone).
TEST(MeshWalkScenario, SphereRolledOverAnExposedRidgeTurnsItsNormalSmoothly)
{
    const float h = ridgeHeight();
    const std::vector<SCollisionTri> ridge = ridgeMesh();
    const float radius = 0.5f, press = 0.05f;
    float lastDepth = -1;
    const int steps = 240;
    for (int k = 0; k <= steps; k++) {
        // The sphere's centre on the offset surface of the ridge at distance radius - press.
        const float a = -1.2f + 2.4f * float(k) / steps;  // angle of the normal from +z
        const float d = radius - press;
        CVector c;
        const float slope = 0.5236f;
        if (std::fabs(a) <= slope)
            c = CVector(d * std::sin(a), 0.3f, h + d * std::cos(a));
        else {
            const float side = a < 0 ? -1.0f : 1.0f;
            const CVector n(side * std::sin(slope), 0, std::cos(slope));
            const float along = (std::fabs(a) - slope) * 2.0f; // distance down the face
            c = CVector(side * along * std::cos(slope), 0.3f, h - along * std::sin(slope)) + n * d;
        }
        SContactQuery q;
        const float p[3] = {c.x, c.y, c.z};
        q.q.setupSphereODE(p, radius);
        const SStep s = runStep(q, ridge, nullptr);
        SCOPED_TRACE(::testing::Message() << "step " << k << " centre " << c.x << ", " << c.z);
        ASSERT_GT(s.count, 0);
        EXPECT_TRUE(s.finite);
        EXPECT_TRUE(s.unit);
        EXPECT_FALSE(s.doubled);
        EXPECT_NEAR(s.maxDepth, press, 2e-3f);
        // Every normal lies within the face-snapping cone (cosine 0.95) of
        // the direction from its point to the centre, and the deepest one
        // points the way the surface pushes the sphere.
        const CVector truth = std::fabs(a) <= slope ? CVector(std::sin(a), 0, std::cos(a))
                                                    : CVector((a < 0 ? -1.0f : 1.0f) * std::sin(slope), 0,
                                                              std::cos(slope));
        int deepest = 0;
        for (int i = 0; i < q.count(); i++) {
            CVector toCentre = c - q[i].point;
            toCentre.normalize();
            EXPECT_GT(q[i].normal * toCentre, 0.949f) << "contact " << i;
            if (q[i].depth > q[deepest].depth)
                deepest = i;
        }
        EXPECT_GT(q[deepest].normal * truth, 0.949f);
        if (lastDepth >= 0) {
            EXPECT_NEAR(s.maxDepth, lastDepth, 2e-3f);
        }
        lastDepth = s.maxDepth;
    }
}

// Slivers and triangles with repeated vertices mixed into a mesh give no
// contact of their own and never spoil the others' contacts.
TEST(MeshWalkScenario, DegenerateTrianglesInTheListNeverSpoilAStep)
{
    std::vector<SCollisionTri> tris = flatGrid(2);
    // Zero area (all on a line), repeated vertices, one point, a near-zero sliver.
    SCollisionTri bad[4];
    bad[0] = makeTri(CVector(0, 0, 0), CVector(1, 1, 0), CVector(2, 2, 0));
    bad[1] = makeTri(CVector(1, 1, 0), CVector(1, 1, 0), CVector(1.5f, 1, 0));
    bad[2] = makeTri(CVector(1, 1, 0), CVector(1, 1, 0), CVector(1, 1, 0));
    bad[3] = makeTri(CVector(0.5f, 1, 0), CVector(1.5f, 1, 0), CVector(1, 1.0000001f, 0));
    // Keep the normals the builder stored: a zero normal for the degenerate ones.
    for (const SCollisionTri& b : bad)
        tris.push_back(b);
    const CVector up(0, 0, 1);
    for (EShape shape : {eSphere, eCapsule, eBox, eCylinder}) {
        for (int k = 0; k <= 80; k++) {
            const CVector c(0.6f + 0.8f * float(k) / 80, 1.0f, 0);
            SContactQuery q;
            setupShape(q, shape, c, 0.3f, -0.05f);
            const SStep s = runStep(q, tris, &up);
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " at " << c.x);
            EXPECT_GT(s.count, 0);
            EXPECT_TRUE(s.finite);
            EXPECT_TRUE(s.unit);
            EXPECT_TRUE(s.outward);
            if (facesOnly(shape)) {
                EXPECT_TRUE(s.deepOnFace);
            }
            EXPECT_FALSE(s.doubled);
            EXPECT_NEAR(s.maxDepth, 0.05f, 2e-3f);
            for (int i = 0; i < q.count(); i++)
                EXPECT_LT(q[i].context.triangleIndex, 8) << "contact from a degenerate triangle";
        }
    }
}

// The same slide on triangles of a twentieth of a foot and of a thousand
// feet: contacts scale
// with the scene (the depth stays the same fraction of the size).
TEST(MeshWalkScenario, SmallAndLargeScenesScaleTheirContacts)
{
    const CVector up(0, 0, 1);
    for (float scale : {0.05f, 1.0f, 1000.0f}) {
        const std::vector<SCollisionTri> grid = flatGrid(2, scale);
        for (EShape shape : {eSphere, eCapsule, eBox, eCylinder}) {
            for (int k = 0; k <= 40; k++) {
                const CVector c = CVector(0.6f + 0.8f * float(k) / 40, 1.0f, 0) * scale;
                SContactQuery q;
                setupShape(q, shape, c, 0.3f * scale, -0.05f * scale);
                const SStep s = runStep(q, grid, &up);
                SCOPED_TRACE(::testing::Message() << shapeName(shape) << " scale " << scale << " step " << k);
                EXPECT_GT(s.count, 0);
                EXPECT_TRUE(s.finite);
                EXPECT_TRUE(s.unit);
                EXPECT_TRUE(s.outward);
                if (facesOnly(shape)) {
                    EXPECT_TRUE(s.deepOnFace);
                }
                EXPECT_NEAR(s.maxDepth / scale, 0.05f, 5e-3f);
            }
        }
    }
}

// Lowered onto the grid step by step from just above: nothing until the
// shape touches, then the depth grows with the step and the contacts never
// vanish in between (exactly touching counts as touching or nothing, never
// as a negative depth).
TEST(MeshWalkScenario, LoweredOntoASeamDepthGrowsWithoutGaps)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CVector up(0, 0, 1);
    for (EShape shape : {eSphere, eCapsule, eBox, eCylinder}) {
        bool touched = false;
        for (int k = 0; k <= 100; k++) {
            const float low = 0.02f - 0.002f * k; // from 0.02 above to 0.18 below
            SContactQuery q;
            setupShape(q, shape, CVector(1.0f, 1.0f, 0), 0.3f, low);
            const SStep s = runStep(q, grid, &up);
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " low " << low);
            EXPECT_TRUE(s.finite);
            EXPECT_TRUE(s.unit);
            EXPECT_TRUE(s.outward);
            if (facesOnly(shape)) {
                EXPECT_TRUE(s.deepOnFace);
            }
            EXPECT_FALSE(s.doubled);
            for (int i = 0; i < q.count(); i++)
                EXPECT_GE(q[i].depth, 0.0f);
            if (low > 1e-3f) {
                EXPECT_EQ(s.count, 0);
            } else if (low < -1e-3f) {
                EXPECT_GT(s.count, 0);
                EXPECT_NEAR(s.maxDepth, -low, 2e-3f);
                touched = true;
            }
        }
        EXPECT_TRUE(touched);
        // Exactly touching, over the inner vertex and in the middle of a
        // triangle: nothing, or contacts of no depth.
        for (const CVector& at : {CVector(1.0f, 1.0f, 0), CVector(0.7f, 0.3f, 0)}) {
            SContactQuery q;
            setupShape(q, shape, at, 0.3f, 0.0f);
            const SStep s = runStep(q, grid, &up);
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " touching at " << at.x << ", " << at.y);
            EXPECT_TRUE(s.finite);
            EXPECT_TRUE(s.unit);
            EXPECT_TRUE(s.outward);
            for (int i = 0; i < q.count(); i++)
                EXPECT_NEAR(q[i].depth, 0.0f, 1e-5f);
        }
    }
}

// Start points of drops: along the inner seam y = 1 and along the diagonal
// seam x = y, both through the inner vertex (1, 1).
CVector dropStart(int k, int steps, int diag, float height)
{
    const float u = 0.7f + 0.6f * float(k) / steps;
    return diag ? CVector(u, u, height) : CVector(u, 1.0f, height);
}

// A capsule lying along x and a yawed box, each dropped onto the grid at
// start points stepped across the seams: the first contact comes at the
// same time everywhere, on the face, with no point reported twice.
TEST(MeshWalkScenario, CapsuleAndBoxDroppedAcrossSeamsLandAtTheSameTime)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CVector motion(0.01f, -0.02f, -1.5f);
    const int steps = 120;
    for (int k = 0; k <= steps; k++) {
        for (int diag = 0; diag < 2; diag++) {
            const CVector c = dropStart(k, steps, diag, 1.0f);
            SCOPED_TRACE(::testing::Message() << "start " << c.x << ", " << c.y);
            {
                CCollisionInfo q;
                q.setupCapsule(c - CVector(0.3f, 0, 0), c + CVector(0.3f, 0, 0), 0.25f, motion);
                ASSERT_TRUE(q.intersectTriList(grid.data(), (int)grid.size()));
                EXPECT_NEAR(q.earliestT, 0.5f, 1e-4f);
                EXPECT_VEC_NEAR(q.results[0].normal, 0, 0, 1, 1e-5f);
                EXPECT_NEAR(q.results[0].point.z, 0.0f, 1e-4f);
            }
            {
                // A box of half extent 0.25, turned 0.3 about z, falling from
                // its bottom face 0.75 above the floor.
                SContactQuery q;
                const float pos[3] = {c.x, c.y, c.z}, lengths[3] = {0.5f, 0.5f, 0.5f};
                const float cs = std::cos(0.3f), sn = std::sin(0.3f);
                const float rot[12] = {cs, -sn, 0, 0, sn, cs, 0, 0, 0, 0, 1, 0};
                q.q.prim.box.setupODE(pos, rot, lengths);
                q.q.setPrimitiveType(eCollisionPrimitive_MovingBox);
                q.q.setMotion(motion);
                q.q.updateIntersectT(kCollideTimeLimit);
                ASSERT_TRUE(q.q.intersectTriList_noTrivialReject(grid.data(), (int)grid.size()));
                ASSERT_GT(q.count(), 0);
                for (int i = 0; i < q.count(); i++) {
                    EXPECT_TRUE(finiteVec(q[i].point) && std::isfinite(q[i].depth));
                    EXPECT_VEC_NEAR(q[i].normal, 0, 0, 1, 1e-5f);
                    EXPECT_NEAR(q[i].time, 0.5f, 1e-4f);
                    EXPECT_NEAR(q[i].point.z, 0.0f, 1e-4f);
                    for (int j = 0; j < i; j++)
                        EXPECT_GT((q[i].point - q[j].point).length(), 1e-4f) << "contact " << i << " twice";
                }
            }
        }
    }
}

// A collide mesh (an oriented box) swept down onto the grid across the
// seams: the same time of impact everywhere, contact points on the floor,
// each point once.
TEST(MeshWalkScenario, MovingMeshDroppedAcrossSeamsLandsOnceAtTheSameTime)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CBoundingBox3D unit(CVector(-0.25f, -0.25f, -0.25f), CVector(0.25f, 0.25f, 0.25f));
    CMatrix rot;
    rot.identity();
    const int steps = 60;
    for (int k = 0; k <= steps; k++) {
        for (int diag = 0; diag < 2; diag++) {
            const CVector c = dropStart(k, steps, diag, 1.0f);
            SCOPED_TRACE(::testing::Message() << "start " << c.x << ", " << c.y);
            SCollisionResult list[16];
            CCollisionInfo q;
            q.setupOrientedBox(unit, c, rot, CVector(0, 0, -1.5f));
            q.setResultList(list, 0, 16);
            ASSERT_TRUE(q.intersectTriList(grid.data(), (int)grid.size()));
            EXPECT_NEAR(q.earliestT, 0.5f, 1e-3f);
            ASSERT_GT(q.resultCount, 0);
            for (int i = 0; i < q.resultCount; i++) {
                EXPECT_TRUE(finiteVec(list[i].point));
                EXPECT_NEAR(list[i].point.z, 0.0f, 1e-3f);
                for (int j = 0; j < i; j++)
                    EXPECT_GT((list[i].point - list[j].point).lengthSq(), CCollisionInfo::kNearTolSq);
            }
        }
    }
}

// A convex hull cube resting 0.05 deep in the grid, slid across the seams
// and the inner vertex: contacts at every step, the deepest with the face
// normal and the depth it is pressed in, none pointing into the floor. (A
// hull corner just past an inner edge also meets that edge alone, edge
// against edge, with a normal along the floor.)
TEST(MeshWalkScenario, HullSlidingOverAFlatGridKeepsTheFaceContacts)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CMatrix yaw = rotationAbout(CVector(0, 0, 1), 0.3f);
    const int steps = 80;
    for (int k = 0; k <= steps; k++) {
        for (int diag = 0; diag < 2; diag++) {
            const CVector c = dropStart(k, steps, diag, 0.25f - 0.05f);
            SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y);
            SHullFixture cube;
            cube.box(c, CVector(0.25f, 0.25f, 0.25f), &yaw);
            SContactQuery q;
            for (const SCollisionTri& t : grid)
                q.q.convexHullPenetrateTriangle(cube.hull, t);
            ASSERT_GT(q.count(), 0);
            int deepest = 0;
            for (int i = 0; i < q.count(); i++) {
                EXPECT_TRUE(finiteVec(q[i].point) && std::isfinite(q[i].depth));
                EXPECT_NEAR(q[i].normal.length(), 1.0f, 1e-4f);
                EXPECT_GE(q[i].normal.z, 0.0f);
                if (q[i].depth > q[deepest].depth)
                    deepest = i;
                for (int j = 0; j < i; j++)
                    EXPECT_GT((q[i].point - q[j].point).length(), 1e-5f) << "contact " << i << " twice";
            }
            EXPECT_NEAR(q[deepest].depth, 0.05f, 2e-3f);
            EXPECT_VEC_NEAR(q[deepest].normal, 0, 0, 1, 1e-4f);
        }
    }
}

// A sphere already pressed into the floor (a resting camera or character)
// swept along it and a little down across the seams, as a plain sweep and as
// the sweep that also reports penetration: whatever it reports is finite,
// unit and pushes out of the floor. (Starting in the plane skips the face
// stage, so the edge sweeps may meet an inner edge ahead with a tilted
// normal; the penetrating variant also reports the floor itself.)
TEST(MeshWalkScenario, SphereStartingInTheFloorSweptAcrossSeamsPushesOut)
{
    const std::vector<SCollisionTri> grid = flatGrid(2);
    const CVector motion(0.3f, 0.1f, -0.02f);
    const int steps = 120;
    for (int type : {int(eCollisionPrimitive_MovingSphere), int(eCollisionPrimitive_MovingSphereB)}) {
        int reported = 0;
        for (int k = 0; k <= steps; k++) {
            for (int diag = 0; diag < 2; diag++) {
                const CVector c = dropStart(k, steps, diag, 0.2f);
                SCOPED_TRACE(::testing::Message() << "type " << type << " start " << c.x << ", " << c.y);
                SContactQuery q;
                q.q.setupMovingSphere(c, 0.25f, motion);
                q.q.setPrimitiveType(type);
                q.q.intersectTriList(grid.data(), (int)grid.size());
                EXPECT_TRUE(std::isfinite(q.q.earliestT));
                for (int i = 0; i < q.count(); i++) {
                    reported++;
                    EXPECT_TRUE(finiteVec(q[i].point) && std::isfinite(q[i].depth));
                    EXPECT_NEAR(q[i].normal.length(), 1.0f, 1e-4f);
                    EXPECT_GT(q[i].normal.z, 0.5f) << "normal " << q[i].normal.x << ", " << q[i].normal.y;
                }
            }
        }
        if (type == eCollisionPrimitive_MovingSphereB) {
            EXPECT_GT(reported, 0);
        }
    }
}

// Whether (px, py) lies inside the convex hull of the points (2D, in z = 0),
// within a margin: the contacts that support a resting body must surround
// the point below its centre, or the body tips over.
bool surrounds(const std::vector<CVector>& pts, float px, float py, float margin)
{
    // Every direction must have a point at least `margin` beyond the centre.
    for (int a = 0; a < 360; a += 5) {
        const float dx = std::cos(a * 0.0174533f), dy = std::sin(a * 0.0174533f);
        float best = -1e30f;
        for (const CVector& p : pts)
            best = std::max(best, (p.x - px) * dx + (p.y - py) * dy);
        if (best < margin)
            return false;
    }
    return true;
}

// A box and a lying capsule resting on a fine mesh (cells of 0.1, so dozens
// of triangles touch them) slid across it step by step: the twelve contacts
// left after merging and reduction still surround the centre, so the body
// stays supported, point out of the floor and are never deeper than the
// body is pressed in. (A box corner over a small triangle takes the smaller
// depth of the box side the triangle pokes into, so the depth may be less.)
TEST(MeshWalkScenario, ContactsLeftFromAFineMeshStillSupportTheBody)
{
    const std::vector<SCollisionTri> fine = flatGrid(30, 0.1f);
    const CVector up(0, 0, 1);
    for (EShape shape : {eBox, eCapsule}) {
        for (int k = 0; k <= 40; k++) {
            const CVector c(1.2f + 0.0137f * k, 1.5f + 0.0071f * k, 0);
            SContactQuery q;
            setupShape(q, shape, c, 0.5f, -0.05f, 0.3f + 0.02f * k);
            const SStep s = runStep(q, fine, &up);
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " step " << k);
            ASSERT_GT(s.count, 0);
            EXPECT_TRUE(s.finite);
            EXPECT_TRUE(s.unit);
            EXPECT_TRUE(s.outward);
            EXPECT_GT(s.maxDepth, 0.0f);
            EXPECT_LE(s.maxDepth, 0.05f + 1e-4f);
            std::vector<CVector> pts;
            for (int i = 0; i < q.count(); i++)
                pts.push_back(q[i].point);
            if (shape == eBox) {
                EXPECT_TRUE(surrounds(pts, c.x, c.y, 0.2f));
            } else {
                // A lying capsule rests on its axis: both halves keep a contact.
                float lo = 1e30f, hi = -1e30f;
                for (const CVector& p : pts) {
                    lo = std::min(lo, p.x - c.x);
                    hi = std::max(hi, p.x - c.x);
                }
                EXPECT_LT(lo, -0.3f);
                EXPECT_GT(hi, 0.3f);
            }
        }
    }
}

// A sphere and a capsule dropped onto the ridge mesh at start points
// stepped across the ridge and the inner diagonals: the first contact comes
// when the exact distance to the mesh first falls to the radius, and the
// contact's normal points out of the mesh.
TEST(MeshWalkScenario, DropsOntoTheRidgeMeetItAtTheExactFirstContact)
{
    const std::vector<SCollisionTri> ridge = ridgeMesh();
    const CVector motion(0.05f, 0.02f, -3.0f);
    const float r = 0.4f;
    const int steps = 150;
    for (int capsule = 0; capsule < 2; capsule++) {
        for (int k = 0; k <= steps; k++) {
            const float x = -1.5f + 3.0f * float(k) / steps;
            const CVector c(x, -0.3f + 0.6f * float(k) / steps, ridgeHeight() + 1.0f);
            const CVector half = capsule ? CVector(0, 0.5f, 0) : CVector(0, 0, 0);
            auto distAt = [&](double t) {
                const CVector m = motion * float(t);
                double best = 1e30;
                for (const SCollisionTri& tri : ridge)
                    best = std::min(best, capsule ? tri_ref::segTriDist(c - half + m, c + half + m, tri)
                                                  : tri_ref::pointTriDist(c + m, tri));
                return best;
            };
            const double tRef = tri_ref::firstTimeAtLevel(distAt, r);
            SCOPED_TRACE(::testing::Message() << (capsule ? "capsule" : "sphere") << " x " << x);
            ASSERT_GT(tRef, 0.0);
            CCollisionInfo q;
            if (capsule)
                q.setupCapsule(c - half, c + half, r, motion);
            else
                q.setupMovingSphere(c, r, motion);
            ASSERT_TRUE(q.intersectTriList(ridge.data(), (int)ridge.size()));
            EXPECT_NEAR(q.earliestT, tRef, 2e-3);
            const SCollisionResult& hit = q.results[0];
            EXPECT_TRUE(finiteVec(hit.point) && finiteVec(hit.normal));
            EXPECT_NEAR(hit.normal.length(), 1.0f, 1e-4f);
            EXPECT_GT(hit.normal.z, 0.8f);
            EXPECT_LT(hit.normal * motion, 0.0f);
        }
    }
}

} // namespace walk_mesh

