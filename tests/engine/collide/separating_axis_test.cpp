// Separating-axis tests on worked configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/collide/distances.h"
#include "engine/collide/separating_axis.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// A right triangle in the plane z 0, facing +z, which covers x + y <= 2. The cases below are
// placed against that slanted edge and the reach of 2 along x.
const CVector kFloorA(0, 0, 0), kFloorB(2, 0, 0), kFloorC(0, 2, 0);

TEST(SeparatingAxis, StaticTriangleTriangleCases)
{
    const SEdgeTri floor = makeEdgeTri(kFloorA, kFloorB, kFloorC);
    struct Case {
        const char* name;
        CVector a, b, c;
        bool overlap;
    } cases[] = {
        {"crossing", CVector(0.5f, 0.5f, -1), CVector(0.5f, 0.5f, 1), CVector(1.0f, 0.2f, 0), true},
        {"coplanar overlap", CVector(0.5f, 0.5f, 0), CVector(3, 0.5f, 0), CVector(0.5f, 3, 0), true},
        {"coplanar shared edge", CVector(2, 0, 0), CVector(0, 2, 0), CVector(2, 2, 0), false},
        {"above", CVector(0, 0, 1), CVector(2, 0, 1), CVector(0, 2, 1), false},
        {"beside", CVector(3, 0, -1), CVector(3, 0, 1), CVector(4, 1, 0), false},
    };
    // Touching is not overlapping here: the coplanar triangle that shares the slanted edge must
    // report false. In the crossing case an edge runs through (0.5,0.5,0), well inside since the
    // sum is 1.
    for (const Case& c : cases) {
        const SEdgeTri other = makeEdgeTri(c.a, c.b, c.c);
        EXPECT_EQ(testTriTri(floor, other), c.overlap) << c.name;
        // Swapping the arguments must not change the answer, since the set of candidate axes is
        // the same for both orders.
        EXPECT_EQ(testTriTri(other, floor), c.overlap) << c.name << " reversed";
    }
}

TEST(SeparatingAxis, TriangleConfigurationsByProjection)
{
    // Projecting on +z makes each vertex's z its projected value, so the three numbers of a case
    // are the whole input.
    const float up[3] = {0, 0, 1};
    struct Case {
        float z0, z1, z2;
        int type;
        int low, high;
    } cases[] = {
        {0, 0, 0, eContactConfig_TriFace, 0, 2},
        {0.005f, 0, 1, eContactConfig_TriEdgeLow, 1, 2},
        {1, 0.996f, 0, eContactConfig_TriEdgeHigh, 2, 0},
        {0, 0.5f, 1, eContactConfig_TriVertex, 0, 2},
        {0.5f, 0, 1, eContactConfig_TriVertex, 1, 2},
    };
    // Values that differ slightly count as level: 0.005 against 0 and 0.996 against 1 form an
    // edge, while a gap of 0.5 leaves a single vertex. index[0] names the lowest vertex and
    // index[2] the highest, so for 1, 0.996, 0 they are 2 and 0.
    for (const Case& c : cases) {
        const SCollisionTri tri = makeTri(CVector(0, 0, c.z0), CVector(1, 0, c.z1), CVector(0, 1, c.z2));
        SContactConfig cfg;
        getTriConfig(cfg, tri, up);
        EXPECT_EQ(cfg.type, c.type) << c.z0 << " " << c.z1 << " " << c.z2;
        EXPECT_EQ(cfg.index[0], c.low);
        EXPECT_EQ(cfg.index[2], c.high);
        EXPECT_LE(cfg.low, cfg.middle);
        EXPECT_LE(cfg.middle, cfg.high);
    }
}

TEST(SeparatingAxis, BoxConfigurationsByAxis)
{
    const SCollisionBox box = makeBox(CVector(0, 2, 0), 0.5f, 0.5f, 0.5f);
    const float up[3] = {0, 1, 0};
    SContactConfig cfg;
    getBoxConfig(cfg, box, up);
    EXPECT_EQ(cfg.type, eContactConfig_BoxFace);
    EXPECT_FLOAT_EQ(cfg.low, 1.5f);
    EXPECT_FLOAT_EQ(cfg.high, 2.5f);
    // A corner index is a set of side bits: 1 for axis 0, 2 for axis 1 and 4 for axis 2, set on
    // the plus side. The first four entries are the low face and the last four the high face.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cfg.index[i] & 2, 0) << "low face lies on the minus side of axis 1";
        EXPECT_EQ(cfg.index[4 + i] & 2, 2);
    }
    const float diagonal[3] = {1, 1, 0};
    getBoxConfig(cfg, box, diagonal);
    EXPECT_EQ(cfg.type, eContactConfig_BoxEdge);
    // Two corners whose indices differ in bit 4 alone are the ends of an edge along axis 2, the
    // one axis that the diagonal direction has no part in.
    EXPECT_EQ(cfg.index[0] ^ cfg.index[1], 4) << "the low edge runs along axis 2";
    EXPECT_EQ(cfg.index[0] & 3, 0);
    EXPECT_EQ(cfg.index[6] & 3, 3);
    const float corner[3] = {1, -1, 1};
    getBoxConfig(cfg, box, corner);
    EXPECT_EQ(cfg.type, eContactConfig_BoxVertex);
    // Against (1,-1,1) the lowest corner is minus on axes 0 and 2 but plus on axis 1, which gives
    // index 2; the opposite corner has the remaining bits, 1 + 4 = 5.
    EXPECT_EQ(cfg.index[0], 2);
    EXPECT_EQ(cfg.index[7], 5);
    // The centre projects to -2 and the three half extents of 0.5 add up to 1.5. The direction is
    // not unit length, so these values are not distances.
    EXPECT_FLOAT_EQ(cfg.low, -2.0f - 1.5f);
}

TEST(SeparatingAxis, MovingParallelPastNeverMeets)
{
    // The intervals on the normal overlap for the whole motion, but the
    // triangles pass beside each other.
    const SEdgeTri a = makeEdgeTri(kFloorA, kFloorB, kFloorC);
    const SEdgeTri b = makeEdgeTri(CVector(3, 0, -1), CVector(3, 0, 1), CVector(3, 2, 0));
    // Motion along y leaves the gap in x as it is: the first triangle ends at 2 and the second
    // lies at 3. An axis other than the two face normals' overlap must therefore rule the pair
    // out.
    const float v[3] = {0, 5, 0};
    EXPECT_FALSE(testTriTri(a, b, v, 1.0f, nullptr, nullptr));
    const float towards[3] = {3, 0, 0};
    float first = -1.0f, last = -1.0f;
    EXPECT_TRUE(testTriTri(a, b, towards, 1.0f, &first, &last));
    // The velocity moves the first triangle: it closes the gap of 1 at speed 3, so they meet at
    // 1/3.
    EXPECT_NEAR(first, 1.0f / 3.0f, 1e-5f);
}

TEST(SeparatingAxis, FaceOntoFaceGivesClippedPolygonWithOneNormal)
{
    // A large triangle drops onto a small one lying inside its shadow.
    const SEdgeTri a = makeEdgeTri(CVector(-4, -4, 1), CVector(6, -4, 1), CVector(-4, 6, 1));
    const SEdgeTri b = makeEdgeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0));
    const float v[3] = {0, 0, -2};
    SCollidePointList list;
    float first = -1.0f, last = -1.0f;
    ASSERT_TRUE(intersectTriTri(a, b, v, 1.0f, list, &first, &last));
    // The upper triangle starts at z 1 and falls at 2, so the planes meet at 0.5.
    EXPECT_NEAR(first, 0.5f, 1e-6f);
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < 3; i++) {
        // The small triangle lies wholly inside the large one, so clipping leaves it unchanged,
        // and the points are expected in its own vertex order.
        EXPECT_VEC_NEAR(list.point(i), b.tri.vertex(i).x, b.tri.vertex(i).y, 0.0f, 1e-5f);
        EXPECT_VEC_NEAR(list.normal(i), 0, 0, 1, 1e-6f);
    }
}

TEST(SeparatingAxis, EdgeOntoEdgeGivesTheCrossingPoint)
{
    // One edge runs along x at height 1 and the other along y at height 0, with the third vertices
    // pointing away from each other. The edges therefore meet first, at the origin, after half the
    // motion.
    const SEdgeTri a = makeEdgeTri(CVector(-1, 0, 1), CVector(1, 0, 1), CVector(0, 0, 2));
    const SEdgeTri b = makeEdgeTri(CVector(0, -1, 0), CVector(0, 1, 0), CVector(0, 0, -1));
    const float v[3] = {0, 0, -2};
    SCollidePointList list;
    float first = -1.0f;
    ASSERT_TRUE(intersectTriTri(a, b, v, 1.0f, list, &first, nullptr));
    EXPECT_NEAR(first, 0.5f, 1e-6f);
    ASSERT_EQ(list.count, 1);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 1e-5f);
    // The sign is left open on purpose of the check: the line of the normal is fixed by the two
    // edges, but either direction is accepted.
    EXPECT_NEAR(std::fabs(list.normal(0).z), 1.0f, 1e-6f);
}

TEST(SeparatingAxis, BoxDroppingOntoTriangleFace)
{
    const SEdgeTri floor = makeEdgeTri(CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10));
    // The later checks rely on the floor facing +y, so the winding is confirmed before the box is
    // dropped.
    ASSERT_NEAR(floor.tri.ny, 1.0f, 1e-6f);
    const SCollisionBox box = makeBox(CVector(0, 2, 0), 0.5f, 0.5f, 0.5f);
    const float v[3] = {0, -3, 0};
    SCollidePointList list;
    float first = -1.0f, last = -1.0f;
    // In the triangle against box test the velocity belongs to the box, the second argument,
    // unlike the triangle pair test. The underside starts at 1.5 and falls at 3, which gives 0.5.
    // The return value 1 means contact during the motion.
    ASSERT_EQ(intersectTriBox(floor, box, v, 1.0f, list, &first, &last), 1);
    EXPECT_NEAR(first, 0.5f, 1e-6f);
    ASSERT_EQ(list.count, 4);
    std::vector<std::pair<float, float>> corners;
    for (int i = 0; i < list.count; i++) {
        EXPECT_NEAR(list.point(i).y, 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(list.point(i).x), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(list.point(i).z), 0.5f, 1e-5f);
        corners.push_back({list.point(i).x, list.point(i).z});
        EXPECT_VEC_NEAR(list.normal(i), 0, 1, 0, 1e-6f);
    }
    // std::unique compares neighbours only, so the corners are sorted first to bring equal pairs
    // together.
    std::sort(corners.begin(), corners.end());
    EXPECT_TRUE(std::unique(corners.begin(), corners.end()) == corners.end()) << "four distinct corners";
}

TEST(SeparatingAxis, BoxCornerOntoTriangle)
{
    // A box turned so that one vertex points down meets the floor at that vertex.
    const SEdgeTri floor = makeEdgeTri(CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10));
    SCollisionBox box;
    // Axes of a cube standing on a corner: each makes the same angle with up.
    box.rows[0].axis = CVector(0.81649658f, 0.57735027f, 0);
    box.rows[1].axis = CVector(-0.40824829f, 0.57735027f, 0.70710678f);
    box.rows[2].axis = CVector(-0.40824829f, 0.57735027f, -0.70710678f);
    for (int i = 0; i < 3; i++)
        box.rows[i].halfExtent = 0.5f;
    // The three axes add up to a vector straight along y, so the corner on the minus side of all
    // three lies directly below the centre, and the contact is expected at the origin.
    box.centre = CVector(0, 2, 0);
    const float v[3] = {0, -4, 0};
    SCollidePointList list;
    float first = -1.0f;
    ASSERT_EQ(intersectTriBox(floor, box, v, 1.0f, list, &first, nullptr), 1);
    // The lowest vertex lies 0.5 * sqrt(3) below the centre.
    EXPECT_NEAR(first, (2.0f - 0.8660254f) / 4.0f, 1e-5f);
    ASSERT_EQ(list.count, 1);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(list.normal(0), 0, 1, 0, 1e-5f);
}

TEST(SeparatingAxis, BoxOverlappingAtStartReportsTwo)
{
    const SEdgeTri floor = makeEdgeTri(CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10));
    const SCollisionBox box = makeBox(CVector(0, 0.2f, 0), 0.5f, 0.5f, 0.5f);
    const float v[3] = {0, -1, 0};
    SCollidePointList list;
    list.count = 0;
    // The box spans -0.3 to 0.7 and already cuts the floor, which is reported as 2 instead of a
    // contact time. A box at x 30 is far beyond the floor's reach of 10 and gives 0.
    EXPECT_EQ(intersectTriBox(floor, box, v, 1.0f, list, nullptr, nullptr), 2);
    const SCollisionBox far = makeBox(CVector(30, 2, 0), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(intersectTriBox(floor, far, v, 1.0f, list, nullptr, nullptr), 0);
}

TEST(SeparatingAxis, AxisTestNarrowsTheWindow)
{
    const float axis[3] = {1, 0, 0};
    const float vel[3] = {2, 0, 0};
    // The window is both input and output: each call narrows it, so it is opened again before
    // every independent check.
    float first = 0.0f, last = kCollideFloatMax;
    // Second interval [-3, -2] moving up at 2 towards [0, 1].
    EXPECT_TRUE(axisTest(first, last, vel, axis, 0, 1, -3, -2, 5.0f));
    // The velocity is that of the second interval. Its top at -2 reaches 0 after 2/2 = 1, and its
    // bottom at -3 leaves 1 after 4/2 = 2.
    EXPECT_FLOAT_EQ(first, 1.0f);
    EXPECT_FLOAT_EQ(last, 2.0f);
    first = 0.0f;
    last = kCollideFloatMax;
    EXPECT_FALSE(axisTest(first, last, vel, axis, 0, 1, -3, -2, 0.5f)) << "contact after tMax";
    const float away[3] = {-2, 0, 0};
    first = 0.0f;
    last = kCollideFloatMax;
    EXPECT_FALSE(axisTest(first, last, away, axis, 0, 1, -3, -2, 5.0f));
}

TEST(SeparatingAxis, ProjectionsOfTubeAndBox)
{
    SCollisionTube tube;
    tube.setup(CVector(0, 0, 0), CVector(0, 2, 0), 0.5f);
    const float up[3] = {0, 1, 0};
    const float side[3] = {1, 0, 0};
    float mn, mx;
    projectTube(tube, up, mn, mx);
    // Along its own axis the tube reaches from 0 to 2 with no radius added, so its ends are flat;
    // the radius shows up only across the axis.
    EXPECT_FLOAT_EQ(mn, 0.0f);
    EXPECT_FLOAT_EQ(mx, 2.0f);
    projectTube(tube, side, mn, mx);
    EXPECT_NEAR(mn, -0.5f, 1e-6f);
    EXPECT_NEAR(mx, 0.5f, 1e-6f);
    SCollisionTube point;
    point.setup(CVector(1, 1, 1), CVector(1, 1, 1), 0.5f);
    projectTube(point, up, mn, mx);
    // With mn above mx the result is not a usable interval, so code that compares it must allow
    // for this case.
    EXPECT_GT(mn, mx) << "a zero-length tube projects to the empty interval";

    const SCollisionBox box = makeBox(CVector(1, 0, 0), 1, 2, 3);
    float lo, hi;
    projectBoxMin(box, CVector(1, 1, 0), lo);
    projectBoxMax(box, CVector(1, 1, 0), hi);
    // The direction (1,1,0) is used as given, without scaling to unit length: the centre gives 1
    // and the half extents 1 + 2 give 3, while the extent along z drops out.
    EXPECT_FLOAT_EQ(lo, 1.0f - 3.0f);
    EXPECT_FLOAT_EQ(hi, 1.0f + 3.0f);
}

} // namespace

namespace {

// Seeded moving pairs: every contact point lies on both shapes at the time
// of first contact.
class MovingContactFixture : public ::testing::Test
{
protected:
    // A new fixture is built for each test, so both start from the same seed. The standard does
    // not fix how the distribution maps the generator's output, so checks should rest on loose
    // counts and not on exact cases.
    std::mt19937 rng{11};
    std::uniform_real_distribution<float> u{-1.0f, 1.0f};
    SEdgeTri floor = makeEdgeTri(CVector(-2, 0, -2), CVector(0, 0.3f, 2), CVector(2, 0, -2));

    static float distToTri(const SCollisionTri& tri, const CVector& p)
    {
        float x[3];
        storeVec(x, p);
        return dt2TRPT(tri, x, nullptr, nullptr);
    }
};

TEST_F(MovingContactFixture, BoxContactsLieOnTheBoxAndTheTriangle)
{
    int results[3] = {0, 0, 0};
    for (int i = 0; i < 5000; i++) {
        CVector x(u(rng), u(rng), u(rng));
        x.normalize();
        const CVector t(u(rng), u(rng), u(rng));
        // Two cross products turn random vectors into perpendicular axes, as the box needs. z has
        // to be normalized because t is arbitrary, whereas y comes from two perpendicular unit
        // vectors and already has unit length.
        CVector z = x.crossProduct(t);
        z.normalize();
        const CVector y = z.crossProduct(x);
        SCollisionBox box;
        // With u between -1 and 1 the half extents run from 0.2 to 0.8, so no box is flat.
        box.rows[0] = {x, 0.2f + 0.3f * (u(rng) + 1.0f)};
        box.rows[1] = {y, 0.2f + 0.3f * (u(rng) + 1.0f)};
        box.rows[2] = {z, 0.2f + 0.3f * (u(rng) + 1.0f)};
        box.centre = CVector(u(rng) * 2.0f, 1.5f + u(rng), u(rng) * 2.0f);
        const float v[3] = {u(rng) * 0.5f, -2.0f + u(rng), u(rng) * 0.5f};
        SCollidePointList list;
        list.count = 0;
        float first = -1.0f;
        const int r = intersectTriBox(floor, box, v, 1.0f, list, &first, nullptr);
        ASSERT_TRUE(r >= 0 && r <= 2);
        results[r]++;
        // Contact points are checked for outcome 1 only, where first is the time at which the
        // shapes meet.
        if (r != 1)
            continue;
        ASSERT_GT(list.count, 0) << "case " << i;
        SCollisionBox moved = box;
        // The points belong to the moment of contact, so the box is moved to that time, while the
        // floor stays where it is.
        moved.centre = box.centre + loadVec(v) * first;
        for (int k = 0; k < list.count; k++) {
            ASSERT_LE(distToTri(floor.tri, list.point(k)), 1e-4f) << "case " << i << " point " << k;
            // Here 0 is the answer expected for a point on the box, so the return value must not
            // be read as a plain true or false.
            ASSERT_EQ(moved.containsPoint(list.point(k)), 0) << "case " << i << " point " << k;
        }
    }
    // Each of the three outcomes has to occur, which shows that the random ranges cover misses,
    // contacts and starting overlaps.
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[1], 0);
    EXPECT_GT(results[2], 0);
}

TEST_F(MovingContactFixture, TriangleContactsLieOnBothTriangles)
{
    int hits = 0;
    for (int i = 0; i < 5000; i++) {
        const CVector c(u(rng) * 2.0f, 1.0f + u(rng) * 0.8f, u(rng) * 2.0f);
        const CVector p0 = c + CVector(u(rng), u(rng), u(rng));
        const CVector p1 = c + CVector(u(rng), u(rng), u(rng));
        const CVector p2 = c + CVector(u(rng), u(rng), u(rng));
        const SEdgeTri a = makeEdgeTri(p0, p1, p2);
        // A sound triangle has a unit normal, so a squared length below 0.5 marks corners too
        // close to a line to give one; such a case is skipped.
        if (a.tri.normal().lengthSq() < 0.5f)
            continue;
        const float v[3] = {u(rng) * 0.5f, -2.5f, u(rng) * 0.5f};
        SCollidePointList list;
        list.count = 0;
        float first = -1.0f;
        if (!intersectTriTri(a, floor, v, 1.0f, list, &first, nullptr))
            continue;
        hits++;
        const CVector move = loadVec(v) * first;
        // The first triangle is the one that moves, so it is rebuilt at the contact time, and each
        // point must lie on it as well as on the resting floor.
        const SCollisionTri moved = makeTri(p0 + move, p1 + move, p2 + move);
        for (int k = 0; k < list.count; k++) {
            ASSERT_LE(distToTri(moved, list.point(k)), 1e-4f) << "case " << i;
            ASSERT_LE(distToTri(floor.tri, list.point(k)), 1e-4f) << "case " << i;
        }
    }
    // Skipped and missed cases do not fail the loop, so this demands more than 1000 real contacts
    // out of 5000 tries.
    EXPECT_GT(hits, 1000);
}

} // namespace
