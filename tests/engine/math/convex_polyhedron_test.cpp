/*
 * Exercises the convex polyhedron: building it from boxes and frusta, cutting it with half-spaces,
 * growing it by points, copying it and clipping it with slabs. Faces, vertices and edges come from
 * shared pools of fixed size, so the fixture compares the free counts before and after each test
 * to catch records that were not returned. Expected counts are worked out by hand for simple cuts,
 * while random sequences check the structure after each step. The last test uses clipping as an
 * independent reference for the oriented box overlap test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/box3d.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/math/math_consts.h"
#include "engine/math/random.h"
#include "engine/math/clip_volume.h"
#include "tests/engine/math/math_test_util.h"
#include "tests/engine/math/polyhedron_check.h"

namespace {

typedef CWingedEdgeModel::SFace SFace;

const CBoundingBox3D kUnitCube(CVector(0, 0, 0), CVector(1, 1, 1));

// Every test must hand all records back to the shared pools.
class ConvexPolyhedron : public testing::Test
{
protected:
    void SetUp() override
    {
        // Built before the counts are read, so any pool set-up done by a first model is already
        // reflected in them. It holds no records of its own.
        CWingedEdgeModel linkOnce;
        faces = CWingedEdgeModel::freeFaceCount();
        verts = CWingedEdgeModel::freeVertCount();
        edges = CWingedEdgeModel::freeEdgeCount();
    }
    // Runs after the test body, when its local models have been destroyed, so a count that differs
    // means records leaked or were returned twice.
    void TearDown() override
    {
        EXPECT_EQ(CWingedEdgeModel::freeFaceCount(), faces);
        EXPECT_EQ(CWingedEdgeModel::freeVertCount(), verts);
        EXPECT_EQ(CWingedEdgeModel::freeEdgeCount(), edges);
    }
    int faces = 0, verts = 0, edges = 0;
};

// Returns the first face whose normal is within 1e-4 of the given one, sign included, or null;
// tests also use the null result to show that a face is gone.
const SFace* findFace(const CWingedEdgeModel& m, const CVector& normal)
{
    for (const SFace* f = m.firstFace; f; f = f->next)
        if ((f->normal - normal).lengthSq() < 1e-8f)
            return f;
    return nullptr;
}

int countVertsAtX(const CWingedEdgeModel& m, float x)
{
    int n = 0;
    // The comparison adds 1 for each vertex within 1e-6 of the plane.
    for (const CWingedEdgeModel::SVert* v = m.firstVert; v; v = v->next)
        n += std::fabs(v->pos.x - x) < 1e-6f;
    return n;
}

} // namespace

TEST_F(ConvexPolyhedron, BoxAndFrustumSetUp)
{
    CConvexPolyhedron box;
    box.setToBox(CBoundingBox3D(CVector(-1, -2, -3), CVector(1, 2, 3)));
    EXPECT_EQ(box.faceCount(), 6);
    // Edge records belong to one face each, so an edge shared by two faces counts twice: 6 faces
    // of 4 give 24, not 12.
    EXPECT_EQ(box.edgeCount(), 24);
    EXPECT_EQ(box.vertCount(), 8);
    expectClosedConvex(box);
    const SFace* top = findFace(box, kUnitVectorY);
    ASSERT_NE(top, nullptr);
    EXPECT_FLOAT_EQ(top->d, 2.0f);
    // The top face measures 2 by 6.
    EXPECT_FLOAT_EQ(top->area, 12.0f);

    // Four base corners, then the apex. One quad and four triangles give 5 faces and 4 + 12 = 16
    // edge records.
    const CVector p[5] = {CVector(-1, -1, 1), CVector(1, -1, 1), CVector(-1, 1, 1),
                          CVector(1, 1, 1), CVector(0, 0, 0)};
    CConvexPolyhedron frustum;
    frustum.setToPyramidFrustum(p);
    EXPECT_EQ(frustum.faceCount(), 5);
    EXPECT_EQ(frustum.edgeCount(), 16);
    EXPECT_EQ(frustum.vertCount(), 5);
    expectClosedConvex(frustum);

    frustum.reset();
    EXPECT_TRUE(frustum.isEmpty());
    EXPECT_EQ(frustum.vertCount(), 0);
}

TEST_F(ConvexPolyhedron, CopiesAreIndependent)
{
    CConvexPolyhedron a;
    a.setToBox(kUnitCube);
    // Cuts off the edge at x = y = 1, where x + y is 2 against a limit of about 1.414, so the copy
    // is tested on more than a plain box.
    a.intersectHalfSpace(CVector(1, 1, 0) * 0.70710678f, 1.0f);
    CConvexPolyhedron b(a);
    EXPECT_EQ(b.faceCount(), a.faceCount());
    EXPECT_EQ(b.edgeCount(), a.edgeCount());
    EXPECT_EQ(b.vertCount(), a.vertCount());
    expectClosedConvex(b);
    // Same order of faces and vertices.
    const SFace* fb = b.firstFace;
    // Walks both lists in step: equal normals show the same order, different addresses show that
    // the copy owns its own records.
    for (const SFace* fa = a.firstFace; fa; fa = fa->next, fb = fb->next) {
        EXPECT_EQ(fa->normal, fb->normal);
        EXPECT_NE(fa, fb);
    }
    b = b; // self-assignment changes nothing
    EXPECT_EQ(b.faceCount(), a.faceCount());
    // Releasing the source must leave the copy whole.
    a.reset();
    expectClosedConvex(b);
}

TEST_F(ConvexPolyhedron, CutUnitCubeInHalf)
{
    CConvexPolyhedron c;
    c.setToBox(kUnitCube);
    // The side kept is where normal * p is at most the distance, so x runs from 0 to 0.5. The cut
    // replaces the +X face with a cap, which leaves all counts as they were.
    EXPECT_TRUE(c.intersectHalfSpace(kUnitVectorX, 0.5f));
    EXPECT_EQ(c.faceCount(), 6);
    EXPECT_EQ(c.edgeCount(), 24);
    EXPECT_EQ(c.vertCount(), 8);
    EXPECT_EQ(countVertsAtX(c, 0.5f), 4);
    expectClosedConvex(c);
    const SFace* cap = findFace(c, kUnitVectorX);
    ASSERT_NE(cap, nullptr);
    EXPECT_FLOAT_EQ(cap->d, 0.5f);
    EXPECT_FLOAT_EQ(cap->area, 1.0f);

    // Growing it by a point above the top face: four triangles meet there.
    c.addPoint(CVector(0.25f, 2.0f, 0.5f));
    // The top face gives way to one triangle per edge: 6 - 1 + 4 = 9 faces and 24 - 4 + 12 = 32
    // edges.
    EXPECT_EQ(c.faceCount(), 9);
    EXPECT_EQ(c.edgeCount(), 32);
    EXPECT_EQ(c.vertCount(), 9);
    expectClosedConvex(c);
    EXPECT_EQ(findFace(c, kUnitVectorY), nullptr);
}

TEST_F(ConvexPolyhedron, PointsInsideOrNearChangeNothing)
{
    CConvexPolyhedron c;
    c.setToBox(kUnitCube);
    // Inside the cube, 0.15 beyond the +X face, and on the top face. The second shows that a point
    // slightly outside is ignored too.
    const CVector pts[] = {CVector(0.5f, 0.5f, 0.5f), CVector(1.15f, 0.5f, 0.5f),
                           CVector(0.5f, 1.0f, 0.5f)};
    for (const CVector& p : pts) {
        c.addPoint(p);
        EXPECT_EQ(c.faceCount(), 6);
        EXPECT_EQ(c.vertCount(), 8);
    }
    // Beyond a corner: three faces see the point.
    c.addPoint(CVector(2, 2, 2));
    expectClosedConvex(c);
    // The three visible faces go, and the six edges around them each get a triangle: 6 - 3 + 6 = 9
    // faces.
    EXPECT_EQ(c.vertCount(), 8); // corner (1,1,1) replaced by the point
    EXPECT_EQ(c.faceCount(), 9);

    // An empty polyhedron does not grow from a point.
    CConvexPolyhedron empty;
    empty.addPoint(CVector(5, 5, 5));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(ConvexPolyhedron, HalfSpaceMissesAndEmpties)
{
    CConvexPolyhedron c;
    c.setToBox(kUnitCube);
    EXPECT_TRUE(c.intersectHalfSpace(kUnitVectorX, 1.0f)); // touching the far face
    EXPECT_TRUE(c.intersectHalfSpace(kUnitVectorX, 5.0f));
    EXPECT_EQ(c.faceCount(), 6);
    EXPECT_EQ(c.vertCount(), 8);
    // Everything outside or within eps of the plane.
    EXPECT_FALSE(c.intersectHalfSpace(kUnitVectorX, 0.005f));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.vertCount(), 0);
    // This plane would miss the cube, but an emptied polyhedron stays empty and reports false.
    EXPECT_FALSE(c.intersectHalfSpace(kUnitVectorX, 5.0f));
}

TEST_F(ConvexPolyhedron, CornerCutAndThroughVertices)
{
    // Worked counts: cutting off a corner drops one vertex and adds three, 8 - 1 + 3 = 10. The
    // prism cut runs through four existing vertices, which are reused, so 8 - 2 = 6. The cut
    // across an edge drops two and adds four.
    struct Case { CVector n; float d; int faces, verts; };
    const float r2 = 0.70710678f, r3 = 0.57735027f;
    const Case cases[] = {
        {CVector(r3, r3, r3), 2.5f * r3, 7, 10}, // corner off: a triangle cap
        {CVector(r2, r2, 0), r2, 5, 6},          // through two edges: a prism
        {CVector(r3, r3, r3), r3, 4, 4},         // through three vertices: a tetrahedron
        {CVector(r2, 0, r2), 1.2f * r2, 7, 10},  // across an edge: pentagons
    };
    for (const Case& c : cases) {
        CConvexPolyhedron p;
        p.setToBox(kUnitCube);
        EXPECT_TRUE(p.intersectHalfSpace(c.n, c.d));
        EXPECT_EQ(p.faceCount(), c.faces) << c.d;
        EXPECT_EQ(p.vertCount(), c.verts) << c.d;
        expectClosedConvex(p);
        // The cut must leave a cap face with the plane's own normal and distance.
        const SFace* cap = findFace(p, c.n);
        ASSERT_NE(cap, nullptr);
        EXPECT_NEAR(cap->d, c.d, 1e-5f);
    }
}

TEST_F(ConvexPolyhedron, ManyHalfSpacesInBatches)
{
    // 40 planes around the Y axis: more than one batch of 32.
    CVector normals[40];
    float dists[40];
    for (int i = 0; i < 40; ++i) {
        const float a = kTwoPi * float(i) / 40.0f;
        normals[i] = CVector(fcos(a), 0.0f, fsin(a));
        dists[i] = 0.9f;
    }
    CConvexPolyhedron c;
    c.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
    EXPECT_TRUE(c.intersectHalfSpaces(40, normals, dists));
    // The 40 side faces plus top and bottom. The sides meet about 0.903 from the axis, so the
    // box's own side faces at 1 are gone.
    EXPECT_EQ(c.faceCount(), 42);
    expectClosedConvex(c);

    CConvexPolyhedron one;
    one.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
    // Cutting one plane at a time must give the same counts as the batch.
    for (int i = 0; i < 40; ++i)
        one.intersectHalfSpace(normals[i], dists[i]);
    EXPECT_EQ(one.faceCount(), c.faceCount());
    EXPECT_EQ(one.vertCount(), c.vertCount());

    // A plane that leaves nothing ends the batch at once.
    dists[7] = -5.0f;
    CConvexPolyhedron gone;
    gone.setToBox(kUnitCube);
    EXPECT_FALSE(gone.intersectHalfSpaces(40, normals, dists));
    EXPECT_TRUE(gone.isEmpty());
    // A further batch on the emptied polyhedron also reports false.
    EXPECT_FALSE(gone.intersectHalfSpaces(1, normals, dists));
}

TEST_F(ConvexPolyhedron, ClipVolumeSlabs)
{
    CClipVolume v;
    // Filled by hand instead of through setup. The X slab trims both sides of the cube, while the
    // Y slab is wider than the cube and cuts nothing, so 8 vertices remain.
    v.count = 2;
    v.slabs[0] = {kUnitVectorX, 0.25f, 0.75f};
    v.slabs[1] = {kUnitVectorY, -5.0f, 5.0f};
    CConvexPolyhedron c;
    c.setToBox(kUnitCube);
    EXPECT_TRUE(c.intersectClipVolume(v));
    expectClosedConvex(c);
    EXPECT_EQ(countVertsAtX(c, 0.25f), 4);
    EXPECT_EQ(countVertsAtX(c, 0.75f), 4);
    EXPECT_EQ(c.vertCount(), 8);

    // A slab wholly beside the polyhedron empties it.
    v.slabs[1] = {kUnitVectorY, 3.0f, 5.0f};
    EXPECT_FALSE(c.intersectClipVolume(v));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(c.intersectClipVolume(v));

    // A clip volume made from a polyhedron keeps what is inside it.
    CConvexPolyhedron small;
    small.setToBox(CBoundingBox3D(CVector(0.2f, 0.2f, 0.2f), CVector(0.6f, 0.7f, 0.8f)));
    CClipVolume fromSmall;
    ASSERT_TRUE(fromSmall.setup(small));
    // Six faces pair up into three slabs.
    EXPECT_EQ(fromSmall.count, 3);
    c.setToBox(kUnitCube);
    EXPECT_TRUE(c.intersectClipVolume(fromSmall));
    CBoundingBox3D bounds;
    bounds.empty();
    for (const CWingedEdgeModel::SVert* p = c.firstVert; p; p = p->next)
        bounds.add(p->pos);
    expectVectorNear(bounds.min, CVector(0.2f, 0.2f, 0.2f), 1e-5f);
    expectVectorNear(bounds.max, CVector(0.6f, 0.7f, 0.8f), 1e-5f);

    // A corrupt count never reads past the slabs.
    v.count = 1000;
    v.slabs[1] = {kUnitVectorY, -5.0f, 5.0f};
    // Fills the remaining slabs with wide ones, so reading all kMaxSlabs is harmless: the first
    // slab leaves X from 0.25 to 0.6 and the rest cut nothing.
    for (int i = 2; i < CClipVolume::kMaxSlabs; ++i)
        v.slabs[i] = {kUnitVectorZ, -5.0f, 5.0f};
    EXPECT_TRUE(c.intersectClipVolume(v));
}

TEST_F(ConvexPolyhedron, RandomCutsAndGrowthStayClosedAndConvex)
{
    // A fixed seed makes the run repeatable, so the round and step printed on failure can be
    // reached again.
    gRandomNumber = 2024;
    for (int round = 0; round < 40; ++round) {
        CConvexPolyhedron c;
        c.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
        for (int step = 0; step < 12; ++step) {
            CVector n(randomSigned(), randomSigned(), randomSigned());
            n.normalize();
            // A zero vector gives no plane or direction, so the step is skipped.
            if (n.lengthSq() == 0.0f)
                continue;
            if (randomStep() & 1) {
                // Once emptied, the polyhedron ignores later steps, so the round ends.
                if (!c.intersectHalfSpace(n, 0.2f + 0.6f * randomUnit()))
                    break;
            } else {
                c.addPoint(n * (1.5f + randomUnit()));
            }
            // Vertices within the cutting tolerance (0.01) stay, so faces are
            // planar and convex to about that tolerance.
            ASSERT_NO_FATAL_FAILURE(expectClosedConvex(c, 0.02f)) << round << " " << step;
        }
    }
}

TEST_F(ConvexPolyhedron, LongRandomSequencesKeepTheStructure)
{
    // Long runs of cuts, growth and copies drift from convexity within the
    // cutting tolerance, but the structure stays whole and nothing leaks.
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        // Each seed starts its own sequence, so a failing seed can be rerun alone.
        gRandomNumber = seed;
        CConvexPolyhedron c;
        c.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
        for (int step = 0; step < 25 && !c.isEmpty(); ++step) {
            CVector n(randomSigned(), randomSigned(), randomSigned());
            n.normalize();
            const uint32_t kind = randomStep() % 3;
            if (kind == 0) {
                // The result can be ignored because the loop condition tests isEmpty() before the
                // next step.
                c.intersectHalfSpace(n, 0.05f + 0.9f * randomUnit());
            } else if (kind == 1) {
                c.addPoint(n * (1.0f + 2.0f * randomUnit()));
            } else {
                // Uses both copy construction and assignment over existing contents. The copy dies
                // at the end of the step and must hand its records back.
                const CConvexPolyhedron copy(c);
                c = copy;
            }
            // Checks the connections only, as shape may drift over these long runs.
            ASSERT_NO_FATAL_FAILURE(expectConsistentTopology(c)) << seed << " " << step;
        }
    }
}

TEST_F(ConvexPolyhedron, PoolExhaustionIsFatal)
{
    // The death tests run in a child process, so the drained pool there does not upset the counts
    // that TearDown compares. Each loop uses <= to ask for one record more than the pool holds.
    EXPECT_DEATH(
        {
            CWingedEdgeModel m;
            for (int i = 0; i <= CWingedEdgeModel::kMaxFaces; ++i)
                m.allocFace();
        },
        "Out of convex polyhedra faces\\.");
    EXPECT_DEATH(
        {
            CWingedEdgeModel m;
            for (int i = 0; i <= CWingedEdgeModel::kMaxVerts; ++i)
                m.allocVert();
        },
        "Out of convex polyhedra verts\\.");
    // Edges are allocated through the class without a model.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= CWingedEdgeModel::kMaxEdges; ++i)
                CWingedEdgeModel::allocEdge();
        },
        "Out of convex polyhedra edges\\.");
    // 512 faces in models that exist at the same time are fine.
    CWingedEdgeModel models[2];
    // Two models take half each, which drains the pool to exactly zero without failing. Their
    // destruction returns the faces before TearDown.
    for (int i = 0; i < CWingedEdgeModel::kMaxFaces / 2; ++i) {
        models[0].allocFace();
        models[1].allocFace();
    }
    EXPECT_EQ(CWingedEdgeModel::freeFaceCount(), 0);
}

namespace {

// Reference overlap test: box b (scaled about its centre) clipped by the six
// face planes of box a leaves something.
bool clippedOverlap(const CBoundingBox3D& a, const CVector& posA, const CMatrix& ma,
                    const CBoundingBox3D& b, const CVector& posB, const CMatrix& mb, float scale)
{
    // Each corner of b is scaled about the box centre, then rotated by mb and moved by posB, so
    // the scale changes the size without shifting the box.
    CVector corners[8];
    const CVector c = b.center();
    for (int i = 0; i < 8; ++i)
        corners[i] = posB + mb.xformB2I(c + (b.corner(i) - c) * scale);
    CConvexPolyhedron p;
    // The corners are passed in the index order of corner().
    p.setToBox(corners);
    CVector normals[6];
    float dists[6];
    for (int axis = 0; axis < 3; ++axis) {
        const CVector n = (axis == 0) ? ma.getBodyXAxisInInertialSpace()
                        : (axis == 1) ? ma.getBodyYAxisInInertialSpace()
                                      : ma.getBodyZAxisInInertialSpace();
        const float lo = (axis == 0) ? a.min.x : (axis == 1) ? a.min.y : a.min.z;
        const float hi = (axis == 0) ? a.max.x : (axis == 1) ? a.max.y : a.max.z;
        // Each axis of a gives two half-spaces of the form normal * p <= dist. The low side is
        // negated to fit: with posA at the origin and lo = -1, p >= -1 along n becomes -n * p <=
        // 1.
        normals[2 * axis] = n;
        dists[2 * axis] = n * posA + hi;
        normals[2 * axis + 1] = -n;
        dists[2 * axis + 1] = -(n * posA + lo);
    }
    return p.intersectHalfSpaces(6, normals, dists);
}

} // namespace

TEST_F(ConvexPolyhedron, OrientedBoxTestAgreesWithClipping)
{
    gRandomNumber = 99;
    int hits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        auto randomBox = [] {
            const CVector h(0.5f + randomUnit(), 0.5f + randomUnit(), 0.5f + randomUnit());
            // Moves the box centre off its local origin, so code that assumes centred boxes would
            // fail.
            const CVector off(randomSigned() * 0.3f, randomSigned() * 0.3f, randomSigned() * 0.3f);
            return CBoundingBox3D(off - h, off + h);
        };
        const CBoundingBox3D a = randomBox(), b = randomBox();
        CMatrix ma, mb;
        ma.genMatrix(CEulerAngles(randomSigned() * 3.0f, randomSigned() * 3.0f, randomSigned() * 3.0f));
        mb.genMatrix(CEulerAngles(randomSigned() * 3.0f, randomSigned() * 3.0f, randomSigned() * 3.0f));
        const CVector posA(randomSigned(), randomSigned(), randomSigned());
        const CVector posB = posA + CVector(randomSigned(), randomSigned(), randomSigned()) * 3.0f;
        if (boxesIntersect(a, posA, ma, b, posB, mb)) {
            ++hits;
            // Near contact the two methods may disagree through rounding and the cutting
            // tolerance. A reported hit is therefore checked with b grown by 5 percent and a miss
            // with b shrunk by 5 percent.
            EXPECT_TRUE(clippedOverlap(a, posA, ma, b, posB, mb, 1.05f)) << i;
        } else {
            ++misses;
            EXPECT_FALSE(clippedOverlap(a, posA, ma, b, posB, mb, 0.95f)) << i;
        }
    }
    // Keeps the test from passing with one of the two branches barely used.
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
}
