// Queries against single triangles and triangle lists: rays, particles and
// gathering on worked cases, the type dispatch, list walks with their
// triangle index and stop-at-first-hit, and seeded checks against an exact
// reference and against per-triangle tests.
#include <gtest/gtest.h>

#include "tests/engine/collide/query_test_util.h"

using namespace query_test;

namespace {

// A floor facing +y: x and z from 0 to 4.
SCollisionTri floorTri(float y = 0.0f, unsigned flags = 0x3F)
{
    // The winding sets the facing: edge (0,0,4) crossed with edge (4,0,-4) gives (0,16,0), so the
    // normal is +y. Swapping two vertices would turn the floor over, and rays from above would
    // miss it. The triangle covers just the half of the square where x + z <= 4.
    return makeTri(CVector(0, y, 0), CVector(0, y, 4), CVector(4, y, 0), flags);
}

TEST(QueryRayTri, WorkedCases)
{
    struct Case {
        const char* name;
        CVector start, end;
        bool hit;
        float t;
    };
    // Both ends of the segment count as hits (t 0 and t 1), and so does the edge: (2,2) lies
    // exactly on x + z = 4, while (3.5,3.5) sums to 7 and is outside. The side a ray comes from
    // matters too: the upward ray crosses the same point but moves along the normal, so it is
    // refused.
    const Case cases[] = {
        {"straight down", CVector(1, 2, 1), CVector(1, -2, 1), true, 0.5f},
        {"starts on the plane", CVector(1, 0, 1), CVector(1, -2, 1), true, 0.0f},
        {"ends on the plane", CVector(1, 2, 1), CVector(1, 0, 1), true, 1.0f},
        {"from behind", CVector(1, -2, 1), CVector(1, 2, 1), false, 0},
        {"along the back side", CVector(-1, -0.5f, 1), CVector(5, -0.5f, 1), false, 0},
        {"short of the plane", CVector(1, 2, 1), CVector(1, 1, 1), false, 0},
        {"beside the triangle", CVector(3.5f, 2, 3.5f), CVector(3.5f, -2, 3.5f), false, 0},
        {"on the hypotenuse", CVector(2, 2, 2), CVector(2, -2, 2), true, 0.5f},
    };
    const SCollisionTri tri = floorTri();
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupRay(c.start, c.end);
        // Set before the test so that the result has to carry it: the hit takes its context from
        // the query, and a 7 in the result shows that it was handed over.
        q.context.roomIndex = 7;
        EXPECT_EQ(q.intersectTriangle(tri), c.hit) << c.name;
        if (!c.hit) {
            EXPECT_EQ(q.resultCount, 0) << c.name;
            continue;
        }
        ASSERT_EQ(q.resultCount, 1) << c.name;
        const SCollisionResult& r = q.results[0];
        EXPECT_FLOAT_EQ(r.rayT, c.t) << c.name;
        EXPECT_FLOAT_EQ(q.earliestT, c.t) << c.name;
        EXPECT_VEC_NEAR(r.normal, 0, 1, 0, 1e-6f);
        // Every hitting case is a vertical ray, so the expected x and z are those of the start; a
        // slanted case added to the table would need its own expected point.
        EXPECT_VEC_NEAR(r.point, c.start.x, 0.0f, c.start.z, 1e-5f);
        EXPECT_EQ(r.context.roomIndex, 7) << c.name;
        EXPECT_EQ(r.triangleCopy.p1[2], 4.0f) << c.name;
        EXPECT_EQ(r.triangleCopyTail, 0u) << c.name;
    }
}

TEST(QueryRayTri, OnlyEarlierHitsReplaceTheResult)
{
    CCollisionInfo q;
    q.setupRay(CVector(1, 5, 1), CVector(1, -5, 1));
    // The ray runs from y 5 to y -5, so a floor at height y is met at (5 - y) / 10: 0.6 for the
    // low one and 0.4 for the high one.
    const SCollisionTri low = floorTri(-1.0f), high = floorTri(1.0f);
    EXPECT_TRUE(q.intersectTriangle(low));
    EXPECT_FLOAT_EQ(q.earliestT, 0.6f);
    EXPECT_TRUE(q.intersectTriangle(high));
    EXPECT_FLOAT_EQ(q.earliestT, 0.4f);
    // The low floor at 0.6 is now behind the recorded 0.4, so the same call that succeeded before
    // returns false. The return value means "recorded as a new earliest hit", not "the ray crosses
    // the triangle".
    EXPECT_FALSE(q.intersectTriangle(low));
    ASSERT_EQ(q.resultCount, 1);
    EXPECT_FLOAT_EQ(q.results[0].point.y, 1.0f);
}

TEST(QueryRayTri, FullKeepAllListRefusesALaterHit)
{
    CCollisionInfo q;
    SCollisionResult list[2];
    q.setupRay(CVector(1, 5, 1), CVector(1, -5, 1));
    q.keepAllResults = true;
    // Results go to the test's own array with room for two, starting from a count of zero, so the
    // third and fourth hits below meet a full list.
    q.setResultList(list, 0, 2);
    EXPECT_TRUE(q.intersectTriangle(floorTri(2.0f)));   // t 0.3
    EXPECT_TRUE(q.intersectTriangle(floorTri(-2.0f)));  // t 0.7
    EXPECT_EQ(q.resultCount, 2);
    // Later than both: no slot, nothing recorded.
    EXPECT_FALSE(q.intersectTriangle(floorTri(-3.0f)));
    // Earlier: replaces the latest.
    EXPECT_TRUE(q.intersectTriangle(floorTri(3.0f)));
    // The floor at y 3 is met at 0.2 and must push out 0.7, not 0.3. Comparing the sum keeps the
    // check independent of which slot was reused; replacing 0.3 instead would leave 0.9.
    EXPECT_FLOAT_EQ(list[0].rayT + list[1].rayT, 0.3f + 0.2f);
}

TEST(QueryParticleTri, WorkedCases)
{
    const SCollisionTri tri = floorTri();
    struct Case {
        const char* name;
        CVector pos, vel, acc;
        float T;
        bool hit;
        float t;
    };
    // The height follows y + v*t + a*t*t/2. From 4 under -32 it is 4 - 16*t*t, zero at t 0.5; with
    // only 0.4 of time it has fallen 2.56 and is still above the floor. The throw takes the larger
    // root of 0.5 + 8t - 16t*t, about 0.556, as the other root is negative. The arc reaches x = -1
    // + 4*0.5 = 1 just as y reaches 0.
    const Case cases[] = {
        {"straight down", CVector(1, 2, 1), CVector(0, -4, 0), CVector(0, 0, 0), 1.0f, true, 0.5f},
        {"falls under gravity", CVector(1, 4, 1), CVector(0, 0, 0), CVector(0, -32, 0), 1.0f, true, 0.5f},
        {"thrown up, falls back", CVector(1, 0.5f, 1), CVector(0, 8, 0), CVector(0, -32, 0), 1.0f, true,
         (8.0f + std::sqrt(64.0f + 32.0f)) / 32.0f},
        {"rising away", CVector(1, 1, 1), CVector(0, 4, 0), CVector(0, 0, 0), 1.0f, false, 0},
        {"below the plane", CVector(1, -1, 1), CVector(0, -4, 0), CVector(0, 0, 0), 1.0f, false, 0},
        {"time span too short", CVector(1, 4, 1), CVector(0, 0, 0), CVector(0, -32, 0), 0.4f, false, 0},
        {"lands beside", CVector(3.5f, 2, 3.5f), CVector(0, -4, 0), CVector(0, 0, 0), 1.0f, false, 0},
        {"arc into the face", CVector(-1, 1, 1), CVector(4, 0, 0), CVector(0, -8, 0), 1.0f, true, 0.5f},
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupParticle(c.pos, c.vel, c.acc, c.T);
        EXPECT_EQ(q.intersectTriangle(tri), c.hit) << c.name;
        if (!c.hit)
            continue;
        EXPECT_NEAR(q.earliestT, c.t, 1e-5f) << c.name;
        ASSERT_EQ(q.resultCount, 1);
        EXPECT_NEAR(q.results[0].point.y, 0.0f, 1e-4f) << c.name;
        EXPECT_VEC_NEAR(q.results[0].normal, 0, 1, 0, 1e-6f);
    }
}

TEST(QueryGather, CollectsTouchingTrianglesUpToCapacity)
{
    SCollisionTri out[2];
    const SCollisionTri tris[] = {
        floorTri(0.0f),   // 0.5 below the centre: touching
        floorTri(-2.0f),  // too far below... but behind the plane passes the first step
        floorTri(3.0f),   // the centre is 2.5 behind: passes the plane step, box too far
        makeTri(CVector(10, 0, 0), CVector(10, 0, 4), CVector(14, 0, 0)),  // far along x
        floorTri(0.25f),
    };
    CCollisionInfo q;
    q.setPrimitiveType(eCollisionPrimitive_SphereGather);
    q.prim.sphere.setup(CVector(1, 0.5f, 1), 1.0f);
    // The buffer belongs to the caller and holds exactly as many triangles as the list below has
    // touching ones: those at y 0 and y 0.25, which lie 0.5 and 0.25 from the centre with radius
    // 1.
    q.gatherTris = out;
    q.gatherCapacity = 2;
    q.gatherCount = 0;
    EXPECT_TRUE(q.checkIfTriangleIsInSphere(q.prim.sphere, tris[0]));
    EXPECT_FALSE(q.checkIfTriangleIsInSphere(q.prim.sphere, tris[1]));
    EXPECT_FALSE(q.checkIfTriangleIsInSphere(q.prim.sphere, tris[2]));
    EXPECT_FALSE(q.checkIfTriangleIsInSphere(q.prim.sphere, tris[3]));
    EXPECT_EQ(q.gatherCount, 1);

    // The single tests left one triangle stored, so the count is set back before the list walk;
    // otherwise the walk would have room for just one more.
    q.gatherCount = 0;
    EXPECT_TRUE(q.intersectTriList(tris, 5));
    EXPECT_EQ(q.gatherCount, 2);
    // The second stored triangle is the last of the five, which shows that the three misses in
    // between took up no room.
    EXPECT_EQ(out[1].p0[1], 0.25f);
    // Full: a touching triangle still counts but is not stored.
    EXPECT_TRUE(q.checkIfTriangleIsInSphere(q.prim.sphere, tris[0]));
    EXPECT_EQ(q.gatherCount, 2);
    // Gathering leaves the context alone.
    EXPECT_EQ(q.context.triangleIndex, -1);
}

TEST(QueryDispatch, TypesWithoutATriangleTest)
{
    const SCollisionTri tri = floorTri();
    CCollisionInfo q;
    // A query that has had no setup call has type 0, and testing a triangle with it is a plain
    // miss.
    EXPECT_FALSE(q.intersectTriangle(tri));  // type 0
    q.setPrimitiveType(eCollisionPrimitive_PhysicsMesh);
    EXPECT_TRUE(q.intersectTriangle(tri));  // reports a hit without a test
    // For this type a true return comes without any result, so a caller must not read results[0]
    // on the strength of the return value alone.
    EXPECT_EQ(q.resultCount, 0);
    q.setPrimitiveType(eCollisionPrimitive_MovingCylinder);
    q.prim.cylinder.setup(CVector(1, 1, 1), CVector(1, 2, 1), 0.5f);
    EXPECT_FALSE(q.intersectTriangle(tri));
    // The type is written directly, so that raw numbers such as 1000 reach the dispatch. Both the
    // single test and the list walk must answer with a miss.
    for (int t : {6, 9, 18, 20, 21, 22, 23, 25, 1000}) {
        CCollisionInfo o;
        o.type = ECollisionPrimitiveType(t);
        EXPECT_FALSE(o.intersectTriangle(tri)) << t;
        EXPECT_FALSE(o.intersectTriList(&tri, 1)) << t;
    }
    // Bad lists.
    CCollisionInfo r;
    // This same ray hits the floor triangle in the worked cases, so a false below comes from the
    // null pointer or the count and not from the geometry.
    r.setupRay(CVector(1, 2, 1), CVector(1, -2, 1));
    EXPECT_FALSE(r.intersectTriList(nullptr, 3));
    EXPECT_FALSE(r.intersectTriList(&tri, 0));
    EXPECT_FALSE(r.intersectTriList_noTrivialReject(&tri, -1));
}

TEST(QueryTriList, EarliestHitWithItsIndexAndStopAtFirstHit)
{
    // Along the ray from y 5 to y -5 the entries are met at 0.6, not at all, 0.4 and 0.5. The best
    // one is neither first nor last, so the walk must replace an earlier find and then refuse a
    // later one.
    const SCollisionTri tris[] = {floorTri(-1.0f), makeTri(CVector(9, 0, 9), CVector(9, 0, 10), CVector(10, 0, 9)),
                                  floorTri(1.0f), floorTri(0.0f)};
    for (bool noReject : {false, true}) {
        CCollisionInfo q;
        q.setupRay(CVector(1, 5, 1), CVector(1, -5, 1));
        EXPECT_TRUE(noReject ? q.intersectTriList_noTrivialReject(tris, 4) : q.intersectTriList(tris, 4));
        ASSERT_EQ(q.resultCount, 1);
        EXPECT_EQ(q.results[0].context.triangleIndex, 2);
        EXPECT_FLOAT_EQ(q.earliestT, 0.4f);
        // The walk puts the index into the result's context, while the query's own context is back
        // at -1 afterwards, so the next list does not start with a stale index.
        EXPECT_EQ(q.context.triangleIndex, -1);

        CCollisionInfo s;
        s.setupRay(CVector(1, 5, 1), CVector(1, -5, 1));
        s.stopAtFirstHit = true;
        EXPECT_TRUE(noReject ? s.intersectTriList_noTrivialReject(tris, 4) : s.intersectTriList(tris, 4));
        // Stopping at the first hit follows list order, not time: index 0 at 0.6 is returned
        // although index 2 would have given 0.4.
        EXPECT_EQ(s.results[0].context.triangleIndex, 0);
        EXPECT_FLOAT_EQ(s.earliestT, 0.6f);
        EXPECT_EQ(s.context.triangleIndex, -1);
    }
}

TEST(QueryTriList, MovingSphereListMatchesEachTriangleAlone)
{
    SRng rng(0x5EED01);
    for (int c = 0; c < 200; c++) {
        std::vector<SCollisionTri> tris;
        for (int i = 0; i < 12; i++)
            tris.push_back(randomTri(rng, 4.0f, 3.0f));
        const CVector start = rng.vec(-6, 6), motion = rng.vec(-8, 8);
        const float radius = rng.uniform(0.1f, 1.0f);

        CCollisionInfo all;
        all.setupMovingSphere(start, radius, motion);
        const bool hit = all.intersectTriList(tris.data(), int(tris.size()));

        // Starting at the time limit means that a lone hit has to come earlier than that to count
        // as a hit in the reference.
        float best = kCollideTimeLimit;
        int bestIndex = -1;
        for (int i = 0; i < int(tris.size()); i++) {
            // Each triangle gets a fresh query. Reusing one would carry over the earliest time
            // found so far and hide later hits, so it would no longer be an independent reference.
            CCollisionInfo one;
            one.setupMovingSphere(start, radius, motion);
            if (one.intersectTriangle(tris[i]) && one.earliestT < best) {
                best = one.earliestT;
                bestIndex = i;
            }
        }
        ASSERT_EQ(hit, bestIndex >= 0) << "case " << c;
        if (hit) {
            EXPECT_NEAR(all.earliestT, best, 1e-5f) << "case " << c;
        }
    }
}

TEST(QueryTriList, RaysMatchAnExactReference)
{
    SRng rng(0x5EED02);
    int hits = 0, checked = 0;
    for (int c = 0; c < 400; c++) {
        std::vector<SCollisionTri> tris;
        for (int i = 0; i < 16; i++)
            tris.push_back(randomTri(rng, 5.0f, 3.0f));
        const CVector start = rng.vec(-8, 8), end = rng.vec(-8, 8);
        // Any value above 1 would do as "nothing found", since the fractions that the reference
        // returns stay within the segment.
        double best = 2.0;
        bool ambiguous = false;
        int bestIndex = -1;
        for (int i = 0; i < int(tris.size()); i++) {
            const double t = refRayTri(tris[i], start, end - start, 1e-4);
            if (t == -2.0)
                ambiguous = true;
            else if (t >= 0.0 && t < best) {
                best = t;
                bestIndex = i;
            }
        }
        // One near-edge triangle drops the whole case, even if another is hit sooner, because
        // float and double may disagree about it and so about the list's answer.
        if (ambiguous)
            continue;
        checked++;
        CCollisionInfo q;
        q.setupRay(start, end);
        const bool hit = q.intersectTriList(tris.data(), int(tris.size()));
        ASSERT_EQ(hit, bestIndex >= 0) << "case " << c;
        if (!hit)
            continue;
        hits++;
        EXPECT_NEAR(q.earliestT, best, 1e-4) << "case " << c;
        EXPECT_EQ(q.results[0].context.triangleIndex, bestIndex) << "case " << c;
    }
    // These two limits keep the test from passing emptily: most of the 400 cases must survive the
    // ambiguity filter, and a fair number must really hit.
    EXPECT_GT(checked, 300);
    EXPECT_GT(hits, 30);
}

TEST(QueryTriList, ParticlesMatchAnExactReference)
{
    SRng rng(0x5EED03);
    int hits = 0;
    for (int c = 0; c < 1500; c++) {
        const SCollisionTri tri = randomTri(rng, 1.0f, 5.0f);
        const CVector pos = rng.vec(-4, 4), vel = rng.vec(-6, 6), acc = rng.vec(-16, 16);
        // Reference: the entering root of the path against the plane, by
        // scanning the path finely in double precision.
        const SD3 n = SD3(tri.normal());
        const double d = n.dot(SD3(tri.vertex(0)));
        auto height = [&](double t) {
            const SD3 p = SD3(pos) + SD3(vel) * t + SD3(acc) * (0.5 * t * t);
            return n.dot(p) - d;
        };
        double ref = -1.0;
        bool ambiguous = false;
        const int steps = 4000;
        for (int s = 0; s < steps; s++) {
            const double t0 = double(s) / steps, t1 = double(s + 1) / steps;
            // Only a passage from in front of the plane to on or behind it counts, which matches
            // the one-sided particle test.
            if (height(t0) > 0.0 && height(t1) <= 0.0) {
                double lo = t0, hi = t1;
                // Halving keeps lo in front of the plane and hi on or behind it. Sixty rounds on a
                // step of 1/4000 shrink the bracket to the limit of double precision, so hi can
                // serve as the exact time.
                for (int k = 0; k < 60; k++) {
                    const double m = 0.5 * (lo + hi);
                    (height(m) > 0.0 ? lo : hi) = m;
                }
                const SD3 p = SD3(pos) + SD3(vel) * hi + SD3(acc) * (0.5 * hi * hi);
                const CVector pf(float(p.x), float(p.y), float(p.z));
                // Inside the triangle, away from its edges.
                const double r = refRayTri(tri, pf + tri.normal() * 0.01f, tri.normal() * -0.02f, 1e-3);
                if (r == -2.0)
                    ambiguous = true;
                else if (r >= 0.0)
                    ref = hi;
                if (std::fabs(hi - 1.0) < 1e-3)
                    ambiguous = true;
                // The height is quadratic in t, so it can pass from positive to not positive at
                // most once and there is no second entry to look for.
                break;
            }
        }
        if (ambiguous)
            continue;
        // The time span of 1 has to match the scan above, which samples t from 0 to 1.
        CCollisionInfo q;
        q.setupParticle(pos, vel, acc, 1.0f);
        const bool hit = q.intersectTriList(&tri, 1);
        ASSERT_EQ(hit, ref >= 0.0) << "case " << c;
        if (hit) {
            hits++;
            EXPECT_NEAR(q.earliestT, ref, 1e-4) << "case " << c;
        }
    }
    EXPECT_GT(hits, 25);
}

} // namespace

namespace {

TEST(QueryTriList, CylindersGoThroughTheirListTests)
{
    // Two triangles form an 8 by 8 square at y 0, both wound to face +y, with the shared diagonal
    // from (4,-4) to (-4,4).
    const SCollisionTri tris[] = {makeTri(CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, -4)),
                                  makeTri(CVector(4, 0, -4), CVector(-4, 0, 4), CVector(4, 0, 4))};
    // A moving cylinder: no single-triangle test, a sweep in the list walk.
    CCollisionInfo moving;
    // The cylinder's underside starts at 1.5 and falls at 4, so it reaches the floor at about
    // 0.375, within the motion.
    moving.setupCylinder(CVector(-1, 2, 0), CVector(1, 2, 0), 0.5f, CVector(0, -4, 0));
    EXPECT_FALSE(moving.intersectTriangle(tris[0]));
    // The two list walks differ for this type: the one without trivial reject finds nothing, as
    // the single test does, and the plain one runs the sweep. They are not interchangeable for
    // moving cylinders.
    EXPECT_FALSE(moving.intersectTriList_noTrivialReject(tris, 2));
    EXPECT_TRUE(moving.intersectTriList(tris, 2));
    EXPECT_LT(moving.earliestT, 1.0f);
    EXPECT_EQ(moving.context.triangleIndex, -1);

    // A resting cylinder sunk into the floor makes contacts either way.
    for (bool noReject : {false, true}) {
        SCollisionResult list[8];
        CCollisionInfo rest;
        rest.setupCylinder(CVector(-1, 0.4f, 0.5f), CVector(1, 0.4f, 0.5f), 0.5f);
        rest.setResultList(list, 0, 8);
        EXPECT_TRUE(noReject ? rest.intersectTriList_noTrivialReject(tris, 2) : rest.intersectTriList(tris, 2));
        ASSERT_GT(rest.resultCount, 0);
        // The axis lies at 0.4 and the radius is 0.5, so the lowest line is at -0.1 and the depth
        // is 0.1.
        EXPECT_NEAR(list[0].depth, 0.1f, 1e-4f);
        EXPECT_VEC_NEAR(list[0].normal, 0, 1, 0, 1e-4f);
    }
}

} // namespace
