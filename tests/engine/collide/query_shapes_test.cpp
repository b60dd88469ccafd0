// Queries against simple shapes: axis-aligned boxes, spheres, cylinders and
// capsules, on worked cases and against exact references over seeded rays
// and moving capsules.
#include <gtest/gtest.h>

#include <limits>

#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace {

// The box tests below share this cube of side 2 centred on the origin. Their expected times,
// distances and normals are worked out from faces lying at -1 and +1, so changing it means working
// out those numbers again.
const CBoundingBox3D kBox(CVector(-1, -1, -1), CVector(1, 1, 1));

TEST(QueryBox, RayHitsTheEnteringFace)
{
    CCollisionInfo q;
    // The ray is 4 long and reaches the face x = -1 after 2, which gives t = 2 / 4 = 0.5. The
    // face's outward normal points back at the start.
    q.setupRay(CVector(-3, 0.5f, 0), CVector(1, 0.5f, 0));
    ASSERT_TRUE(q.intersectBox(kBox));
    EXPECT_FLOAT_EQ(q.earliestT, 0.5f);
    EXPECT_FLOAT_EQ(q.results[0].rayT, 0.5f);
    EXPECT_VEC_NEAR(q.results[0].point, -1, 0.5f, 0, 1e-6f);
    EXPECT_VEC_NEAR(q.results[0].normal, -1, 0, 0, 1e-6f);
    // The same box again: not earlier.
    EXPECT_FALSE(q.intersectBox(kBox));
    // Misses and short rays.
    CCollisionInfo m;
    m.setupRay(CVector(-3, 2, 0), CVector(3, 2, 0));
    EXPECT_FALSE(m.intersectBox(kBox));
    // This ray points at the box but stops at x = -1.5, half a unit short of the face, so the hit
    // must lie within the ray's length and not just on its line.
    m.setupRay(CVector(-3, 0, 0), CVector(-1.5f, 0, 0));
    EXPECT_FALSE(m.intersectBox(kBox));
}

TEST(QueryBox, StaticSphereTakesTheClosestPointAndItsFace)
{
    // d2 is the squared distance from the centre to the closest point of the box, and normal is
    // the face expected to be reported for that point.
    struct Case {
        CVector centre;
        float d2;
        CVector normal;
    };
    // The centre (0, -1.25, 0) is 0.25 below the bottom face, so d2 = 0.0625. For (1.5, 1.5, 0)
    // the closest point is (1, 1, 0) and d2 = 0.25 + 0.25 = 0.5; two faces are equally good there,
    // and the test pins which one is reported. A centre inside has distance 0 but must still get a
    // face normal.
    const Case cases[] = {
        {CVector(-1.5f, 0, 0), 0.25f, CVector(-1, 0, 0)},
        {CVector(0, 0, 1.5f), 0.25f, CVector(0, 0, 1)},
        {CVector(0, -1.25f, 0), 0.0625f, CVector(0, -1, 0)},
        {CVector(0, 1.5f, 0), 0.25f, CVector(0, 1, 0)},
        {CVector(0.2f, 0.3f, 0.1f), 0.0f, CVector(0, 1, 0)},  // inside
        {CVector(1.5f, 1.5f, 0), 0.5f, CVector(1, 0, 0)},     // edge: x comes first
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setPrimitiveType(eCollisionPrimitive_Sphere);
        q.prim.sphere.setup(c.centre, 1.0f);
        // For a static sphere earliestT holds a squared distance instead of a time. The limit is
        // the radius squared, here 1, and after a hit the same field reads back as d2, which is
        // why it is compared with c.d2 below.
        q.updateIntersectT(1.0f);  // squared-distance bound
        ASSERT_TRUE(q.intersectBox(kBox));
        EXPECT_NEAR(q.earliestT, c.d2, 1e-6f);
        // The tolerance is zero because the normal must be an exact axis vector, not a normalized
        // difference that could carry rounding.
        EXPECT_VEC_NEAR(q.results[0].normal, c.normal.x, c.normal.y, c.normal.z, 0.0f);
    }
    CCollisionInfo far;
    far.setPrimitiveType(eCollisionPrimitive_Sphere);
    // The closest point is (1, 0, 0), 2 away. The squared distance 4 is over the limit of 1.
    far.prim.sphere.setup(CVector(3, 0, 0), 1.0f);
    far.updateIntersectT(1.0f);
    EXPECT_FALSE(far.intersectBox(kBox));
}

TEST(QueryBox, PhysicsSphereOnlyAnswersWhetherItTouches)
{
    // The centre is 0.5 above the top face, less than the radius of 1, so it touches. The answer
    // comes through the return value alone: a caller that needs contact points can't get them from
    // this call.
    const float centre[3] = {0, 1.5f, 0};
    CCollisionInfo q;
    q.setupSphereODE(centre, 1.0f);
    EXPECT_TRUE(q.intersectBox(kBox));
    EXPECT_EQ(q.resultCount, 0);
    const float away[3] = {0, 2.5f, 0};
    // The same query is set up a second time. The gap is now 2.5 - 1 = 1.5, more than the radius.
    q.setupSphereODE(away, 1.0f);
    EXPECT_FALSE(q.intersectBox(kBox));
}

TEST(QueryBox, MovingSphereMeetsTheBoxTriangles)
{
    CCollisionInfo q;
    // The underside of the sphere starts at y = 3.5 and meets the top face at y = 1 after 2.5 of
    // the 4 units of motion. With x = 0.2 and z = 0.3 the touch is well inside the face, so the
    // normal is the face's own and not one from an edge or corner.
    q.setupMovingSphere(CVector(0.2f, 4, 0.3f), 0.5f, CVector(0, -4, 0));
    ASSERT_TRUE(q.intersectBox(kBox));
    EXPECT_NEAR(q.earliestT, 2.5f / 4.0f, 1e-5f);
    EXPECT_VEC_NEAR(q.results[0].normal, 0, 1, 0, 1e-5f);
    // The box's triangles are gone after the call: only their copy is kept.
    EXPECT_EQ(q.results[0].hitTriangle, nullptr);
    EXPECT_EQ(q.currentTri, nullptr);
    EXPECT_NEAR(q.results[0].triangleCopy.ny, 1.0f, 1e-6f);
    // Moving away is rejected before any triangle.
    CCollisionInfo away;
    away.setupMovingSphere(CVector(0, 4, 0), 0.5f, CVector(0, 4, 0));
    EXPECT_FALSE(away.intersectBox(kBox));
}

TEST(QuerySphere, RayCases)
{
    CCollisionInfo in;
    // The start is inside the sphere, which counts as a hit at time 0 at the start point itself.
    // The normal is then the reversed ray direction, (0, -1, 0); the direction from the centre to
    // the start would have been +x.
    in.setupRay(CVector(0.5f, 0, 0), CVector(0.5f, 4, 0));
    ASSERT_TRUE(in.intersectSphere(CVector(0, 0, 0), 1.0f));
    EXPECT_EQ(in.earliestT, 0.0f);
    EXPECT_VEC_NEAR(in.results[0].normal, 0, -1, 0, 1e-6f);
    EXPECT_VEC_NEAR(in.results[0].point, 0.5f, 0, 0, 0.0f);

    CCollisionInfo q;
    // The ray is 8 long and enters the sphere at x = -1 after 3 units. The nearer of the two
    // crossings is the one reported.
    q.setupRay(CVector(-4, 0, 0), CVector(4, 0, 0));
    ASSERT_TRUE(q.intersectSphere(CVector(0, 0, 0), 1.0f));
    EXPECT_NEAR(q.earliestT, 3.0f / 8.0f, 1e-6f);
    EXPECT_VEC_NEAR(q.results[0].normal, -1, 0, 0, 1e-6f);
    // Behind the start, beside the ray, beyond the end.
    CCollisionInfo m;
    m.setupRay(CVector(4, 0, 0), CVector(8, 0, 0));
    EXPECT_FALSE(m.intersectSphere(CVector(0, 0, 0), 1.0f));
    m.setupRay(CVector(-4, 1.5f, 0), CVector(4, 1.5f, 0));
    EXPECT_FALSE(m.intersectSphere(CVector(0, 0, 0), 1.0f));
    // The surface at x = -1 would be met after 3 units, but the ray is only 2 long.
    m.setupRay(CVector(-4, 0, 0), CVector(-2, 0, 0));
    EXPECT_FALSE(m.intersectSphere(CVector(0, 0, 0), 1.0f));
}

TEST(QueryCylinder, RayCapsAndSide)
{
    // Axis along y from 0 to 2, radius 1.
    const CVector a(0, 0, 0), b(0, 2, 0);
    CCollisionInfo cap;
    // The ray drops 4 units and meets the top cap at y = 2 halfway. The depth checked below is the
    // distance travelled to the hit, ray length times t: 4 * 0.5 = 2.
    cap.setupRay(CVector(0.5f, 4, 0), CVector(0.5f, 0, 0));
    ASSERT_TRUE(cap.intersectCylinder(a, b, 1.0f));
    EXPECT_NEAR(cap.earliestT, 0.5f, 1e-6f);
    EXPECT_VEC_NEAR(cap.results[0].normal, 0, 1, 0, 1e-6f);
    EXPECT_VEC_NEAR(cap.results[0].point, 0.5f, 2, 0, 1e-6f);
    EXPECT_NEAR(cap.results[0].depth, 4.0f * 0.5f, 1e-5f);

    CCollisionInfo bottom;
    bottom.setupRay(CVector(0, -2, 0.5f), CVector(0, 2, 0.5f));
    ASSERT_TRUE(bottom.intersectCylinder(a, b, 1.0f));
    EXPECT_VEC_NEAR(bottom.results[0].normal, 0, -1, 0, 1e-6f);

    // Through the cap's plane outside its disc, then into the side.
    CCollisionInfo slant;
    // The ray crosses the plane y = 2 at t = 0.25 where x = -2, outside the disc of radius 1, so
    // that crossing must not count. It goes on to x = -1 at t = 0.5 with y = 1, between the caps,
    // and hits the side.
    slant.setupRay(CVector(-3, 3, 0), CVector(1, -1, 0));
    ASSERT_TRUE(slant.intersectCylinder(a, b, 1.0f));
    EXPECT_VEC_NEAR(slant.results[0].normal, -1, 0, 0, 1e-5f);
    EXPECT_VEC_NEAR(slant.results[0].point, -1, 1, 0, 1e-5f);

    // Starting between the caps: only the side.
    CCollisionInfo side;
    side.setupRay(CVector(-3, 1, 0), CVector(3, 1, 0));
    ASSERT_TRUE(side.intersectCylinder(a, b, 1.0f));
    EXPECT_NEAR(side.earliestT, 2.0f / 6.0f, 1e-5f);
    EXPECT_VEC_NEAR(side.results[0].normal, -1, 0, 0, 1e-5f);

    // From inside nothing is hit; nor above the top, nor a flat cylinder.
    CCollisionInfo none;
    none.setupRay(CVector(0, 1, 0), CVector(3, 1, 0));
    EXPECT_FALSE(none.intersectCylinder(a, b, 1.0f));
    none.setupRay(CVector(-3, 2.5f, 0), CVector(3, 2.5f, 0));
    EXPECT_FALSE(none.intersectCylinder(a, b, 1.0f));
    // Both ends are the same point, so the axis has no length and no direction. The call must
    // answer with a miss even though the ray runs straight through that point.
    none.setupRay(CVector(0, 4, 0), CVector(0, -4, 0));
    EXPECT_FALSE(none.intersectCylinder(a, a, 1.0f));
}

TEST(QueryCylinder, MovingShapesAgainstAStaticCylinder)
{
    const CVector a(0, 0, 0), b(0, 2, 0);
    CCollisionInfo s;
    // Contact comes when the centre is the sum of the radii, 1.5, from the axis: from x = -4 to
    // -1.5 is 2.5 of 4 units.
    s.setupMovingSphere(CVector(-4, 1, 0), 0.5f, CVector(4, 0, 0));
    ASSERT_TRUE(s.intersectCylinder(a, b, 1.0f));
    EXPECT_NEAR(s.earliestT, 2.5f / 4.0f, 1e-4f);

    // A horizontal capsule crossing the vertical axis, moving towards it.
    CCollisionInfo c;
    // The capsule's axis runs along z and passes the cylinder's axis at right angles, so the touch
    // is between the two sides and not at an end. The axes are 3 apart and must close to 1 + 0.5 =
    // 1.5, which takes 1.5 of 4 units. The normal points from the cylinder towards the capsule.
    c.setupCapsule(CVector(-3, 1, -4), CVector(-3, 1, 4), 0.5f, CVector(4, 0, 0));
    ASSERT_TRUE(c.intersectCylinder(a, b, 1.0f));
    EXPECT_NEAR(c.earliestT, 1.5f / 4.0f, 1e-4f);
    EXPECT_VEC_NEAR(c.results[0].normal, -1, 0, 0, 1e-4f);

    CCollisionInfo other;
    // A particle gets no hit from this call, although its path starts on the cylinder's axis.
    other.setupParticle(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 0), 1.0f);
    EXPECT_FALSE(other.intersectCylinder(a, b, 1.0f));
}

TEST(QueryCapsule, MovingSphereAndStaticSphereAgainstACapsule)
{
    const CVector a(0, 0, 0), b(0, 2, 0);
    // Falls onto the top end sphere.
    CCollisionInfo top;
    // The top end sphere is centred at y = 2 and reaches y = 3, so the falling centre stops at
    // 3.5, after 2.5 of 4 units.
    top.setupMovingSphere(CVector(0, 6, 0), 0.5f, CVector(0, -4, 0));
    ASSERT_TRUE(top.intersectCapsule(a, b, 1.0f));
    EXPECT_NEAR(top.earliestT, 2.5f / 4.0f, 1e-4f);
    EXPECT_VEC_NEAR(top.results[0].normal, 0, 1, 0, 1e-4f);
    // Runs into the side.
    CCollisionInfo side;
    side.setupMovingSphere(CVector(-4, 1, 0), 0.5f, CVector(4, 0, 0));
    ASSERT_TRUE(side.intersectCapsule(a, b, 1.0f));
    EXPECT_NEAR(side.earliestT, 2.5f / 4.0f, 1e-4f);
    // Rejected by the capsule's box before any test.
    CCollisionInfo far;
    far.setupMovingSphere(CVector(-4, 10, 0), 0.5f, CVector(4, 0, 0));
    EXPECT_FALSE(far.intersectCapsule(a, b, 1.0f));
    // A resting physics sphere gets a contact.
    const float centre[3] = {1.25f, 1, 0};
    // The centre is 1.25 from the axis and the radii add up to 1.5, so the two overlap by 0.25.
    // That overlap is the depth, read here straight from the caller's list.
    SCollisionResult list[4];
    CCollisionInfo rest;
    rest.setupSphereODE(centre, 0.5f);
    rest.setResultList(list, 0, 4);
    ASSERT_TRUE(rest.intersectCapsule(a, b, 1.0f));
    EXPECT_NEAR(list[0].depth, 0.25f, 1e-5f);
}

// Earliest time at which the segment a-b moved by t*m comes within R of c,
// by scanning and bisection in double; -1 when never within [0, 1].
double refCapsuleSweepPoint(const CVector& a, const CVector& b, const CVector& m, const CVector& c, double R)
{
    // Gives the gap at time t: the distance from c to the closest point of the moved segment, less
    // R. It is zero at the touch and negative in overlap. Clamping s to 0..1 makes the ends round.
    // The segment must have some length, since s is divided by its square.
    auto dist = [&](double t) {
        const SD3 A = SD3(a) + SD3(m) * t, B = SD3(b) + SD3(m) * t, C(c);
        const SD3 d = B - A;
        double s = (C - A).dot(d) / d.dot(d);
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
        return (A + d * s - C).len() - R;
    };
    // -2 marks an overlap at the start, kept apart from the -1 of a miss so that the caller can
    // skip such cases.
    if (dist(0.0) <= 0.0)
        return -2.0;
    // The distance to a segment is a convex function of t under straight motion, so with a start
    // outside, the first step that ends in contact brackets the one moment of entry.
    const int steps = 2000;
    for (int i = 0; i < steps; i++) {
        const double t0 = double(i) / steps, t1 = double(i + 1) / steps;
        if (dist(t1) <= 0.0) {
            double lo = t0, hi = t1;
            // Sixty halvings of a step of 0.0005 go past the precision of a double. hi stays on
            // the touching side throughout, so the returned time is one at which the gap is
            // closed.
            for (int k = 0; k < 60; k++) {
                const double mid = 0.5 * (lo + hi);
                (dist(mid) > 0.0 ? lo : hi) = mid;
            }
            return hi;
        }
    }
    return -1.0;
}

TEST(QuerySphere, MovingCapsulesMatchAnExactReference)
{
    // The fixed seed gives the same cases on each run, so the case number in a failure message is
    // enough to find it again. The random draws all come before the skip below, so skipping a case
    // doesn't shift the later ones.
    SRng rng(0x5EED04);
    int hits = 0;
    for (int c = 0; c < 1500; c++) {
        const CVector a = rng.vec(-3, 3), b = a + rng.vec(-2, 2), m = rng.vec(-6, 6);
        const CVector centre = rng.vec(-3, 3);
        const float rc = rng.uniform(0.1f, 0.8f), rs = rng.uniform(0.1f, 0.8f);
        // A capsule touching a sphere is the same as its axis coming within the sum of both radii
        // of the sphere's centre, so the reference needs only a segment and a point.
        const double ref = refCapsuleSweepPoint(a, b, m, centre, double(rc) + rs);
        // Contacts within 0.001 of the end of the motion are left out, because float rounding may
        // put them on either side of the limit.
        if (ref == -2.0 || std::fabs(ref - 1.0) < 1e-3)
            continue;
        CCollisionInfo q;
        q.setupCapsule(a, b, rc, m);
        const bool hit = q.intersectSphere(centre, rs);
        ASSERT_EQ(hit, ref >= 0.0) << "case " << c << " ref " << ref;
        if (hit) {
            hits++;
            EXPECT_NEAR(q.earliestT, ref, 2e-4) << "case " << c;
        }
    }
    // Guards against a run in which nearly every case misses or is skipped, which would pass
    // without comparing many times.
    EXPECT_GT(hits, 30);
}

TEST(QueryShapes, RaysMatchExactReferences)
{
    SRng rng(0x5EED05);
    int hits[3] = {0, 0, 0};
    for (int c = 0; c < 1500; c++) {
        const CVector start = rng.vec(-5, 5), end = rng.vec(-5, 5);
        const SD3 s(start), d = SD3(end) - SD3(start);
        // Sphere.
        {
            const CVector centre = rng.vec(-2, 2);
            const float r = rng.uniform(0.5f, 2.0f);
            const SD3 e = SD3(centre) - s;
            // Putting s + d * t into the sphere's equation gives A t^2 + B t + C = 0. C is
            // negative exactly when the start is inside, and then the expected time is 0.
            // Otherwise the smaller root is the entry.
            const double A = d.dot(d), B = -2 * e.dot(d), C = e.dot(e) - double(r) * r;
            const double disc = B * B - 4 * A * C;
            double ref = -1;
            if (C < 0)
                ref = 0;
            else if (disc >= 0) {
                const double t = (-B - std::sqrt(disc)) / (2 * A);
                if (t >= 0 && t <= 1)
                    ref = t;
            }
            // Leaves out starts almost on the surface, rays almost tangent and hits almost at the
            // end, where float and double may rightly disagree on hit or miss.
            if (std::fabs(C) > 1e-3 && std::fabs(disc) > 1e-3 && std::fabs(ref - 1) > 1e-4) {
                CCollisionInfo q;
                q.setupRay(start, end);
                const bool hit = q.intersectSphere(centre, r);
                ASSERT_EQ(hit, ref >= 0) << "sphere case " << c;
                if (hit) {
                    hits[0]++;
                    EXPECT_NEAR(q.earliestT, ref, 1e-4) << "sphere case " << c;
                }
            }
        }
        // Axis-aligned box.
        {
            const CVector lo = rng.vec(-3, 1);
            const CBoundingBox3D box(lo, lo + rng.vec(0.5f, 3));
            // The ray is inside the box for t from t0 to t1, and each axis narrows that range.
            // Starting from 0..1 keeps it to the ray's length and gives time 0 for a start inside
            // the box.
            double t0 = 0, t1 = 1;
            bool ambiguous = false;
            const double org[3] = {s.x, s.y, s.z}, dir[3] = {d.x, d.y, d.z};
            const double mn[3] = {box.min.x, box.min.y, box.min.z}, mx[3] = {box.max.x, box.max.y, box.max.z};
            for (int k = 0; k < 3; k++) {
                // A ray parallel to this pair of faces can't be divided by its direction. It is
                // either between them all along, which changes nothing, or never; then t0 = 2 is
                // above any possible t1 and forces a miss.
                if (std::fabs(dir[k]) < 1e-9) {
                    if (org[k] < mn[k] || org[k] > mx[k])
                        t0 = 2;
                    continue;
                }
                double a = (mn[k] - org[k]) / dir[k], b = (mx[k] - org[k]) / dir[k];
                if (a > b)
                    std::swap(a, b);
                t0 = std::fmax(t0, a);
                t1 = std::fmin(t1, b);
            }
            const double ref = t0 <= t1 ? t0 : -1;
            // A range of almost no length is a ray clipping an edge or corner, and t0 near 1 is a
            // ray ending on the surface; both are too close to judge.
            if (std::fabs(t0 - t1) < 1e-4 || std::fabs(t0 - 1) < 1e-4)
                ambiguous = true;
            if (!ambiguous) {
                CCollisionInfo q;
                q.setupRay(start, end);
                const bool hit = q.intersectBox(box);
                ASSERT_EQ(hit, ref >= 0) << "box case " << c;
                if (hit) {
                    hits[1]++;
                    EXPECT_NEAR(q.earliestT, ref, 1e-4) << "box case " << c;
                }
            }
        }
        // Capsule: the first of its two end spheres and its side.
        {
            const CVector a = rng.vec(-2, 2), b = a + rng.vec(-2, 2);
            const float r = rng.uniform(0.3f, 1.2f);
            // Scan the distance from the segment in double.
            auto dist = [&](double t) {
                const SD3 p = s + d * t, A(a), D = SD3(b) - A;
                double u = (p - A).dot(D) / D.dot(D);
                u = u < 0 ? 0 : (u > 1 ? 1 : u);
                return (A + D * u - p).len() - r;
            };
            // Starts inside or almost on the capsule are not compared, so this part covers only
            // rays that come from outside.
            if (dist(0) > 1e-3) {
                double ref = -1;
                bool grazing = false;
                const int steps = 2000;
                for (int i = 0; i < steps && ref < 0; i++) {
                    const double ta = double(i) / steps, tb = double(i + 1) / steps;
                    if (dist(tb) <= 0) {
                        double l = ta, h = tb;
                        for (int k = 0; k < 60; k++) {
                            const double mid = 0.5 * (l + h);
                            (dist(mid) > 0 ? l : h) = mid;
                        }
                        ref = h;
                    }
                }
                // A ray that only grazes the capsule is left out.
                for (int i = 0; i <= 200; i++) {
                    const double v = dist(double(i) / 200);
                    if (v > -1e-3 && v < 1e-3)
                        grazing = true;
                }
                if (!grazing && std::fabs(ref - 1) > 1e-3) {
                    CCollisionInfo q;
                    q.setupRay(start, end);
                    const bool hit = q.intersectCapsule(a, b, r);
                    ASSERT_EQ(hit, ref >= 0) << "capsule case " << c;
                    if (hit) {
                        hits[2]++;
                        EXPECT_NEAR(q.earliestT, ref, 2e-4) << "capsule case " << c;
                    }
                }
            }
        }
    }
    // Each shape has its own count, so that plenty of hits on one can't hide that another was
    // hardly tested.
    EXPECT_GT(hits[0], 40);
    EXPECT_GT(hits[1], 40);
    EXPECT_GT(hits[2], 40);
}

// A shape with a NaN centre, end or radius (an actor gone bad) is missed:
// no result, and earliestT stays a number so later tests still compare.
TEST(QueryShapes, NaNShapeRecordsNothing)
{
    // Comparisons with NaN are false, so a test that rejects only when a value is over a limit
    // lets NaN through as a hit. These cases pin the opposite outcome.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CVector bad(nan, 0, 0);
    struct Case {
        const char* name;
        bool ray;  // else a moving capsule
        int shape; // 0 sphere, 1 cylinder, 2 capsule
        CVector a, b;
        float r;
    };
    const Case cases[] = {
        {"ray, sphere centre", true, 0, bad, CVector(), 1.0f},
        {"ray, sphere radius", true, 0, CVector(), CVector(), nan},
        {"ray, capsule end", true, 2, bad, CVector(3, 0, 0), 1.0f},
        {"ray, capsule radius", true, 2, CVector(), CVector(1, 0, 0), nan},
        {"capsule, cylinder end", false, 1, bad, CVector(1, 0, 0), 1.0f},
        {"capsule, capsule end", false, 2, bad, CVector(3, 0, 0), 1.0f},
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        if (c.ray)
            q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        else
            q.setupCapsule(CVector(0, 5, 0), CVector(0, 6, 0), 0.5f, CVector(0, -10, 0));
        // Equality also catches a NaN written into earliestT, since NaN is not equal to any
        // number. If one got in, later "is this earlier" tests on the query would stop working.
        const float before = q.earliestT;
        bool hit = false;
        if (c.shape == 0)
            hit = q.intersectSphere(c.a, c.r);
        else if (c.shape == 1)
            hit = q.intersectCylinder(c.a, c.b, c.r);
        else
            hit = q.intersectCapsule(c.a, c.b, c.r);
        EXPECT_FALSE(hit) << c.name;
        EXPECT_EQ(q.resultCount, 0) << c.name;
        EXPECT_EQ(q.earliestT, before) << c.name;
    }
}

} // namespace
