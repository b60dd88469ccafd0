// Separating-axis tests on worked configurations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/collide/separating_axis.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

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
    for (const Case& c : cases) {
        const SEdgeTri other = makeEdgeTri(c.a, c.b, c.c);
        EXPECT_EQ(testTriTri(floor, other), c.overlap) << c.name;
        EXPECT_EQ(testTriTri(other, floor), c.overlap) << c.name << " reversed";
    }
}

TEST(SeparatingAxis, TriangleConfigurationsByProjection)
{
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
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cfg.index[i] & 2, 0) << "low face lies on the minus side of axis 1";
        EXPECT_EQ(cfg.index[4 + i] & 2, 2);
    }
    const float diagonal[3] = {1, 1, 0};
    getBoxConfig(cfg, box, diagonal);
    EXPECT_EQ(cfg.type, eContactConfig_BoxEdge);
    EXPECT_EQ(cfg.index[0] ^ cfg.index[1], 4) << "the low edge runs along axis 2";
    EXPECT_EQ(cfg.index[0] & 3, 0);
    EXPECT_EQ(cfg.index[6] & 3, 3);
    const float corner[3] = {1, -1, 1};
    getBoxConfig(cfg, box, corner);
    EXPECT_EQ(cfg.type, eContactConfig_BoxVertex);
    EXPECT_EQ(cfg.index[0], 2);
    EXPECT_EQ(cfg.index[7], 5);
    EXPECT_FLOAT_EQ(cfg.low, -2.0f - 1.5f);
}

TEST(SeparatingAxis, MovingParallelPastNeverMeets)
{
    // The intervals on the normal overlap for the whole motion, but the
    // triangles pass beside each other.
    const SEdgeTri a = makeEdgeTri(kFloorA, kFloorB, kFloorC);
    const SEdgeTri b = makeEdgeTri(CVector(3, 0, -1), CVector(3, 0, 1), CVector(3, 2, 0));
    const float v[3] = {0, 5, 0};
    EXPECT_FALSE(testTriTri(a, b, v, 1.0f, nullptr, nullptr));
    const float towards[3] = {3, 0, 0};
    float first = -1.0f, last = -1.0f;
    EXPECT_TRUE(testTriTri(a, b, towards, 1.0f, &first, &last));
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
    EXPECT_NEAR(first, 0.5f, 1e-6f);
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_VEC_NEAR(list.point(i), b.tri.vertex(i).x, b.tri.vertex(i).y, 0.0f, 1e-5f);
        EXPECT_VEC_NEAR(list.normal(i), 0, 0, 1, 1e-6f);
    }
}

TEST(SeparatingAxis, EdgeOntoEdgeGivesTheCrossingPoint)
{
    const SEdgeTri a = makeEdgeTri(CVector(-1, 0, 1), CVector(1, 0, 1), CVector(0, 0, 2));
    const SEdgeTri b = makeEdgeTri(CVector(0, -1, 0), CVector(0, 1, 0), CVector(0, 0, -1));
    const float v[3] = {0, 0, -2};
    SCollidePointList list;
    float first = -1.0f;
    ASSERT_TRUE(intersectTriTri(a, b, v, 1.0f, list, &first, nullptr));
    EXPECT_NEAR(first, 0.5f, 1e-6f);
    ASSERT_EQ(list.count, 1);
    EXPECT_VEC_NEAR(list.point(0), 0, 0, 0, 1e-5f);
    EXPECT_NEAR(std::fabs(list.normal(0).z), 1.0f, 1e-6f);
}

TEST(SeparatingAxis, BoxDroppingOntoTriangleFace)
{
    const SEdgeTri floor = makeEdgeTri(CVector(-10, 0, -10), CVector(0, 0, 10), CVector(10, 0, -10));
    ASSERT_NEAR(floor.tri.ny, 1.0f, 1e-6f);
    const SCollisionBox box = makeBox(CVector(0, 2, 0), 0.5f, 0.5f, 0.5f);
    const float v[3] = {0, -3, 0};
    SCollidePointList list;
    float first = -1.0f, last = -1.0f;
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
    EXPECT_EQ(intersectTriBox(floor, box, v, 1.0f, list, nullptr, nullptr), 2);
    const SCollisionBox far = makeBox(CVector(30, 2, 0), 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(intersectTriBox(floor, far, v, 1.0f, list, nullptr, nullptr), 0);
}

TEST(SeparatingAxis, AxisTestNarrowsTheWindow)
{
    const float axis[3] = {1, 0, 0};
    const float vel[3] = {2, 0, 0};
    float first = 0.0f, last = kCollideFloatMax;
    // Second interval [-3, -2] moving up at 2 towards [0, 1].
    EXPECT_TRUE(axisTest(first, last, vel, axis, 0, 1, -3, -2, 5.0f));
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
    EXPECT_FLOAT_EQ(mn, 0.0f);
    EXPECT_FLOAT_EQ(mx, 2.0f);
    projectTube(tube, side, mn, mx);
    EXPECT_NEAR(mn, -0.5f, 1e-6f);
    EXPECT_NEAR(mx, 0.5f, 1e-6f);
    SCollisionTube point;
    point.setup(CVector(1, 1, 1), CVector(1, 1, 1), 0.5f);
    projectTube(point, up, mn, mx);
    EXPECT_GT(mn, mx) << "a zero-length tube projects to the empty interval";

    const SCollisionBox box = makeBox(CVector(1, 0, 0), 1, 2, 3);
    float lo, hi;
    projectBoxMin(box, CVector(1, 1, 0), lo);
    projectBoxMax(box, CVector(1, 1, 0), hi);
    EXPECT_FLOAT_EQ(lo, 1.0f - 3.0f);
    EXPECT_FLOAT_EQ(hi, 1.0f + 3.0f);
}

} // namespace
