// Boxes, curves and view volumes used the way frames use them: grown from
// nothing, walked along, rebuilt and cut every frame.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/box3d.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/math/math_consts.h"
#include "engine/math/spline.h"
#include "engine/math/xform.h"
#include "tests/engine/math/math_test_util.h"
#include "tests/engine/math/polyhedron_check.h"

namespace {

struct SPoolCounts
{
    int faces, verts, edges;
};

SPoolCounts poolCounts()
{
    CWingedEdgeModel linkOnce;
    return {CWingedEdgeModel::freeFaceCount(), CWingedEdgeModel::freeVertCount(),
            CWingedEdgeModel::freeEdgeCount()};
}

} // namespace

// Bounds of a moving model grown from nothing each frame: an empty box carried
// through a large-scale transform stays empty (the first point still defines
// the box), and the bounds of the transformed model follow it frame by frame.
TEST(GeometryFlow, BoundsGrownFromNothingThroughTransforms)
{
    const CBoundingBox3D model(CVector(-1, 0, -2), CVector(1, 3, 2));
    CBoundingBox3D none;
    none.empty();

    for (int frame = 0; frame < 600; ++frame) {
        const float k = float(frame);
        CXForm scale;
        scale.setupScale(1.0f + k);
        CXForm place;
        place.setupLocalToParent(CVector(k, -k, 2.0f * k), CEulerAngles(0.01f * k, 0.37f * k, 0.0f));
        const CXForm x = scale * place;

        // Nothing transformed is still nothing: no corner may cross over.
        CBoundingBox3D b;
        b.setToTransformedBox(none, x);
        ASSERT_TRUE(b.min.x > b.max.x && b.min.y > b.max.y && b.min.z > b.max.z) << frame;
        ASSERT_FALSE(b.intersectsSphere(x.extractTrans(), 1e6f)) << frame;

        // Grown from it, the bounds are those of the model's corners.
        b.empty();
        CBoundingBox3D moved;
        moved.setToTransformedBox(model, x);
        b.add(moved);
        CBoundingBox3D corners;
        corners.empty();
        for (int c = 0; c < 8; ++c)
            corners.add(model.corner(c) * x);
        const float tol = 1e-4f * (1.0f + k) * (1.0f + k);
        ASSERT_NO_FATAL_FAILURE(expectVectorNear(b.min, corners.min, tol)) << frame;
        ASSERT_NO_FATAL_FAILURE(expectVectorNear(b.max, corners.max, tol)) << frame;
    }
}

// A camera walked along a path at a fixed speed, frame by frame, by asking
// for the parameter at the distance travelled. Paths with repeated and
// collinear control points (a hold at the start, a straight run, a path that
// doubles back, one that never moves) must give steady steps, end on the last
// point, and report the whole length once it is passed.
TEST(GeometryFlow, WalkingPathsWithRepeatedAndCollinearPoints)
{
    struct SPath
    {
        CVector p[4];
        float length; // reference length
    } paths[] = {
        {{CVector(0, 0, 0), CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, 0)}, 10.0f},
        {{CVector(0, 0, 0), CVector(2, 2, 2), CVector(4, 4, 4), CVector(6, 6, 6)},
         6.0f * std::sqrt(3.0f)},
        {{CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 0, 0), CVector(0, 5, 0)}, 5.0f},
        // x(t) = 18 t (1 - t) + 2 t^3 turns back at x = 4.7878, ends at 2.
        {{CVector(0, 0, 0), CVector(6, 0, 0), CVector(6, 0, 0), CVector(2, 0, 0)}, 7.5756f},
        {{CVector(3, 3, 3), CVector(3, 3, 3), CVector(3, 3, 3), CVector(3, 3, 3)}, 0.0f},
    };
    const float kTol = 0.001f;
    const float kSpeed = 0.02f;
    for (const SPath& path : paths) {
        const CVector* p = path.p;
        C3DCubicSpline spline;
        spline.setupBezier(p[0], p[1], p[2], p[3]);
        const float total = approxBezierLength(p[0], p[1], p[2], p[3], kTol);
        EXPECT_NEAR(total, path.length, 0.01f * (1.0f + path.length));

        CVector last = p[0];
        float lastT = 0.0f;
        float walked = 0.0f;
        for (int frame = 0; walked + kSpeed <= total; ++frame) {
            walked += kSpeed;
            float t = -1.0f;
            ASSERT_TRUE(approxBezierParamForLength(p[0], p[1], p[2], p[3], walked, &t, kTol))
                << path.length << " " << frame;
            ASSERT_GE(t, lastT) << path.length << " " << frame;
            ASSERT_LE(t, 1.0f) << path.length << " " << frame;
            const CVector at = spline.evaluate(t);
            // One frame never jumps more than a few steps' worth.
            ASSERT_LT(distance(at, last), 3.0f * kSpeed) << path.length << " " << frame;
            last = at;
            lastT = t;
        }
        EXPECT_LT(distance(last, p[3]), 3.0f * kSpeed) << path.length;

        // Past the end: not found, and the whole length comes back.
        float out = -1.0f;
        EXPECT_FALSE(approxBezierParamForLength(p[0], p[1], p[2], p[3], total + 1.0f, &out, kTol));
        EXPECT_NEAR(out, total, 1e-3f);
        // A tolerance of 0 still ends, with the same answers.
        EXPECT_NEAR(approxBezierLength(p[0], p[1], p[2], p[3], 0.0f), total, 0.01f);
    }
}

// A follower tracking the nearest point of a path while the target moves
// along a line beside it: the search over a path with collinear and repeated
// points must find the true nearest point each frame (checked against a dense
// scan), and a second segment searched with the bound of the first must only
// report a better point.
TEST(GeometryFlow, NearestPointTrackedAlongDegeneratePaths)
{
    const CVector a[4] = {CVector(0, 0, 0), CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, 0)};
    const CVector b[4] = {CVector(10, 0, 0), CVector(10, 0, 0), CVector(10, 0, 0),
                          CVector(10, 0, 8)};
    C3DCubicSpline sa, sb;
    sa.setupBezier(a[0], a[1], a[2], a[3]);
    sb.setupBezier(b[0], b[1], b[2], b[3]);
    for (int frame = 0; frame <= 300; ++frame) {
        const CVector target(-2.0f + 0.05f * frame, 1.0f, -1.0f + 0.035f * frame);
        float best = 1e30f;
        const float ta = sa.findClosestTimeOnSegment(target, best, a[0], a[1], a[2], a[3], 0, 1, 0.001f);
        const float bestA = best;
        const float tb = sb.findClosestTimeOnSegment(target, best, b[0], b[1], b[2], b[3], 0, 1, 0.001f);
        ASSERT_GE(ta, 0.0f) << frame;
        EXPECT_LE(best, bestA) << frame;
        EXPECT_TRUE(tb == -1.0f || best < bestA) << frame;

        float scan = 1e30f;
        for (int i = 0; i <= 4000; ++i) {
            const float t = float(i) / 4000.0f;
            scan = std::fmin(scan, distanceSq(sa.evaluate(t), target));
            scan = std::fmin(scan, distanceSq(sb.evaluate(t), target));
        }
        EXPECT_NEAR(std::sqrt(best), std::sqrt(scan), 2e-3f) << frame;
    }
}

// A light's view volume rebuilt every frame: a frustum is set up, cut by
// portal planes among which some lie on its own faces or within the cutting
// tolerance of them, then grown around points on the planes of its faces.
// It must stay a closed convex solid every frame, and every record must go
// back to the shared pools, so the thousandth frame has the pools the first
// one had.
TEST(GeometryFlow, ViewVolumeRebuiltWithCoplanarCutsAndGrowth)
{
    const SPoolCounts before = poolCounts();
    {
        CConvexPolyhedron volume;
        for (int frame = 0; frame < 1000; ++frame) {
            const float k = 0.001f * float(frame % 97);
            const CVector p[5] = {CVector(-1, -1, 4), CVector(1, -1, 4), CVector(-1, 1, 4),
                                  CVector(1, 1, 4), CVector(0, 0, 0)};
            volume.setToPyramidFrustum(p);
            // The far plane itself, a plane just inside it (within eps), a
            // plane through the apex along a side face, and a real cut.
            const CVector n[4] = {CVector(0, 0, 1), CVector(0, 0, 1), CVector(-4, 0, -1),
                                  CVector(1, 0, 0)};
            const float d[4] = {4.0f, 4.0f - k, 0.0f, 0.5f + k};
            CVector unit[4];
            float dist[4];
            for (int i = 0; i < 4; ++i) {
                const float len = n[i].length();
                unit[i] = n[i] / len;
                dist[i] = d[i] / len;
            }
            ASSERT_TRUE(volume.intersectHalfSpaces(4, unit, dist)) << frame;
            ASSERT_NO_FATAL_FAILURE(expectClosedConvex(volume, 0.02f)) << frame;
            // Grow around points lying on the planes of the far and cut faces.
            volume.addPoint(CVector(0.3f, 3.0f + k, 4.0f));
            volume.addPoint(CVector(0.5f + k, -2.0f, 3.0f));
            volume.addPoint(CVector(0.3f, 0.0f, 4.0f + 2.0f * k + 0.5f));
            ASSERT_FALSE(volume.isEmpty()) << frame;
            ASSERT_NO_FATAL_FAILURE(expectClosedConvex(volume, 0.02f)) << frame;
            if (frame % 3 == 0)
                volume.reset();
        }
    }
    const SPoolCounts after = poolCounts();
    EXPECT_EQ(after.faces, before.faces);
    EXPECT_EQ(after.verts, before.verts);
    EXPECT_EQ(after.edges, before.edges);
}
