// Collision pair queries per second: spheres, capsules and boxes, in pairs
// that touch and pairs that are apart. Seeded, headless.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/collide/clip.h"
#include "engine/collide/collision_info.h"
#include "engine/collide/distances.h"
#include "engine/collide/separating_axis.h"

namespace {

// Times single collision queries on seeded data and reports queries per second with a touch rate.
// A benchmark builds its inputs before the timed loop, from makePairs, SConvexPairs, STriSet, the
// height field or its own generator, then walks them with a wrapping index, so one iteration is
// one query plus any shape setup inside the loop. The results are summed and handed to finish().
// HullPair, TriPair and rayLoop hold that loop for a family of shapes, and the benchmarks built on
// them supply just the query. A bool bound at registration picks the data or the motion.
const int kPairs = 256;

// Queries per second, and the share of pairs that touched.
void finish(benchmark::State& state, int64_t hits)
{
    // Makes the sum observable, so the compiler cannot drop the queries that feed it.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    // The sum is divided by iterations, so it reads as a share when a query adds 0 or 1. The test
    // guards against dividing by zero iterations. A rate far from 1 for touching, or from 0 for
    // apart, shows that the data no longer fits the shapes.
    state.counters["touch_rate"] = state.iterations() ? double(hits) / double(state.iterations()) : 0.0;
}
// Generators here start from this value plus a small offset, so a rerun with the same standard
// library sees the same data. Changing it, or the order of the draws, changes the shapes being
// timed.
const unsigned kSeed = 20261213;

// Parallel arrays: index i in all four describes one pair, so they must grow together.
struct SPairSet {
    std::vector<CVector> a, b, dirA, dirB;
};

// Pairs of centres at a distance that makes them touch (or stay apart) for
// shapes of radius 0.5 and axes of length 1.
SPairSet makePairs(bool touching)
{
    std::mt19937 rng(kSeed + (touching ? 1 : 0));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    SPairSet s;
    for (int i = 0; i < kPairs; i++) {
        CVector a(unit(rng) * 50.0f, unit(rng) * 50.0f, unit(rng) * 50.0f);
        // A random direction, made unit length so that the gap below is the true distance between
        // the centres.
        CVector offset(unit(rng), unit(rng), unit(rng));
        offset.normalize();
        // Touching gives 0.65 to 0.95, below the radius sum of 1.0 and also below the 1.0 at which
        // two unit boxes, however turned, can first separate. Apart gives 2 to 4: a capsule
        // reaches 0.5 + 0.5 = 1 from its centre and a unit box about 0.87, so two of either cannot
        // overlap. Larger shapes need new gaps.
        const float gap = touching ? 0.8f + 0.15f * unit(rng) : 3.0f + unit(rng);
        CVector da(unit(rng), unit(rng), unit(rng)), db(unit(rng), unit(rng), unit(rng));
        da.normalize();
        db.normalize();
        s.a.push_back(a);
        s.b.push_back(a + offset * gap);
        s.dirA.push_back(da);
        s.dirB.push_back(db);
    }
    return s;
}

void SpherePair(benchmark::State& state, bool touching)
{
    const SPairSet pairs = makePairs(touching);
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        float centre[3] = {pairs.a[i].x, pairs.a[i].y, pairs.a[i].z};
        query.setupSphereODE(centre, 0.5f);
        // A reject means apart, so its negation counts the pairs that survive.
        hits += !query.trivialRejectSphere(pairs.b[i], 0.5f);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// The sphere travels 0.5 along dirA, so it reaches at most 0.5 + 0.5 from its start. With the
// other radius that makes 1.5, still short of the smallest apart gap of 2.
void MovingSpherePair(benchmark::State& state, bool touching)
{
    const SPairSet pairs = makePairs(touching);
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        query.setupMovingSphere(pairs.a[i], 0.5f, pairs.dirA[i] * 0.5f);
        hits += !query.trivialRejectSphere(pairs.b[i], 0.5f);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// Two capsules touch when their axes come within the sum of the radii.
void CapsulePair(benchmark::State& state, bool touching)
{
    const SPairSet pairs = makePairs(touching);
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The segment starts half a unit behind the centre and runs along the unit direction, so
        // the pair centre is its midpoint.
        const CVector a0 = pairs.a[i] - pairs.dirA[i] * 0.5f;
        const CVector b0 = pairs.b[i] - pairs.dirB[i] * 0.5f;
        const float pA[3] = {a0.x, a0.y, a0.z}, dA[3] = {pairs.dirA[i].x, pairs.dirA[i].y, pairs.dirA[i].z};
        const float pB[3] = {b0.x, b0.y, b0.z}, dB[3] = {pairs.dirB[i].x, pairs.dirB[i].y, pairs.dirB[i].z};
        float u, w;
        // The limit is the radius sum 0.5 + 0.5 = 1, which is also its own square. With other
        // radii it matters whether the function returns a distance or a squared distance. The
        // outputs u and w are not read.
        hits += dt2SGSG(pA, dA, pB, dB, &u, &w) <= 1.0f;
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// A capsule swept across the motion at a sphere (towards it when touching,
// away from it when apart): the full query with its result.
void CapsuleSweepSphere(benchmark::State& state, bool touching)
{
    // Both variants use the close pairs; the flag only reverses the motion. The radii add up to
    // 0.5 and the smallest gap is 0.65, so the shapes start at least 0.15 apart and a hit has to
    // come from the sweep.
    const SPairSet pairs = makePairs(true);
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const CVector towards = pairs.b[i] - pairs.a[i];
        // The cross product puts the axis at right angles to the line between the centres, so the
        // middle of the capsule is its nearest point to the sphere. At a gap of 0.8 contact comes
        // after 0.3 of travel, or 0.375 of the motion.
        CVector axis = towards.crossProduct(pairs.dirA[i]);
        axis.normalize();
        query.setupCapsule(pairs.a[i] - axis * 0.5f, pairs.a[i] + axis * 0.5f, 0.25f,
                           touching ? towards : -towards);
        SBaseSphere sphere;
        sphere.setup(pairs.b[i], 0.25f);
        hits += query.tubeSweepSphere(query.prim.tube, sphere);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// A unit box moving onto a triangle: separating axes and the contact set.
void BoxTriangle(benchmark::State& state, bool touching)
{
    std::mt19937 rng(kSeed + 7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<SEdgeTri> tris(kPairs);
    std::vector<SCollisionBox> boxes(kPairs);
    for (int i = 0; i < kPairs; i++) {
        SCollisionTri tri{};
        // The corners lie near (-3, -3), (0, 3) and (3, -3) in x and z, each moved by up to 1.
        // Only the second leaves height 0, by at most 0.2, so the triangle is nearly level.
        tri.setVertex(0, CVector(-3 + unit(rng), 0, -3 + unit(rng)));
        tri.setVertex(1, CVector(unit(rng), 0.2f * unit(rng), 3 + unit(rng)));
        tri.setVertex(2, CVector(3 + unit(rng), 0, -3 + unit(rng)));
        tri.computeNormal();
        buildEdgeTri(tris[i], tri, false);
        SCollisionBox& box = boxes[i];
        // Builds a slightly tilted orthonormal frame. x stays close to the world x axis, so its
        // cross product with up cannot vanish, and y needs no normalizing because z and x are
        // perpendicular unit vectors.
        CVector x(1, 0.3f * unit(rng), 0.3f * unit(rng));
        x.normalize();
        CVector z = x.crossProduct(CVector(0, 1, 0));
        z.normalize();
        const CVector y = z.crossProduct(x);
        // Each row pairs an axis with a half size, so 0.5 gives a box of side 1.
        box.rows[0] = {x, 0.5f};
        box.rows[1] = {y, 0.5f};
        box.rows[2] = {z, 0.5f};
        box.centre = CVector(unit(rng), touching ? 1.2f : 4.0f, unit(rng));
    }
    // Applied once, this takes a centre at 1.2 down to -0.3, past the triangle's heights of -0.2
    // to 0.2. A centre at 4.0 ends at 2.5, where even a corner 0.87 below it stays clear.
    const float v[3] = {0, -1.5f, 0};
    SCollidePointList list;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        hits += intersectTriBox(tris[i], boxes[i], v, 1.0f, list, nullptr, nullptr);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// A physics box query culling axis-aligned boxes.
void BoxQueryReject(benchmark::State& state, bool touching)
{
    const SPairSet pairs = makePairs(touching);
    // The identity as three rows of four floats, with 0 in the fourth column.
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float lengths[3] = {1, 1, 1};
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const float pos[3] = {pairs.a[i].x, pairs.a[i].y, pairs.a[i].z};
        query.setupBoxODE(pos, rotation, lengths);
        // The other box also has side 1. Axis-aligned unit boxes overlap only if the centres
        // differ by at most 1 on every axis, about 1.73 in all, so the apart gaps of 2 and more
        // are rejected.
        const CBoundingBox3D other(pairs.b[i] - CVector(0.5f, 0.5f, 0.5f), pairs.b[i] + CVector(0.5f, 0.5f, 0.5f));
        hits += !query.trivialRejectBox(other);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

} // namespace

// Registers the function under a name with the case appended, and binds the last argument to its
// bool parameter.
BENCHMARK_CAPTURE(SpherePair, touching, true);
BENCHMARK_CAPTURE(SpherePair, apart, false);
BENCHMARK_CAPTURE(MovingSpherePair, touching, true);
BENCHMARK_CAPTURE(MovingSpherePair, apart, false);
BENCHMARK_CAPTURE(CapsulePair, touching, true);
BENCHMARK_CAPTURE(CapsulePair, apart, false);
BENCHMARK_CAPTURE(CapsuleSweepSphere, touching, true);
BENCHMARK_CAPTURE(CapsuleSweepSphere, apart, false);
BENCHMARK_CAPTURE(BoxTriangle, touching, true);
BENCHMARK_CAPTURE(BoxTriangle, apart, false);
BENCHMARK_CAPTURE(BoxQueryReject, touching, true);
BENCHMARK_CAPTURE(BoxQueryReject, apart, false);

// Convex shapes: GJK and the expanding polytope on box vertex clouds, and
// the hull pair tests with their contacts (rotated unit boxes as hulls).
#include <memory>

#include "engine/collide/gjk.h"
#include "tests/engine/collide/collide_test_util.h"
#include "tests/engine/collide/hull_test_util.h"

namespace {

// Rotated boxes of half size 0.5 around the pair centres; the second of each
// pair is a hull (and a collide mesh) of its own.
struct SConvexPairs {
    // Held by pointer, so a fixture and its hull keep their address while the vectors grow.
    std::vector<std::unique_ptr<SHullFixture>> a, b;
    // These need constructor() before use and reset() at the end; the struct makes both calls
    // itself.
    std::vector<SCollisionCollideMesh> meshA, meshB;
    std::vector<SCollisionBox> boxB;
    explicit SConvexPairs(bool touching)
    {
        const SPairSet pairs = makePairs(touching);
        std::mt19937 rng(kSeed + 11);
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        // Sized once before the loop, so no mesh is moved after its constructor() call.
        meshA.resize(kPairs);
        meshB.resize(kPairs);
        for (int i = 0; i < kPairs; i++) {
            // Turns the box about its pair's direction by up to 3 radians either way. The two
            // angles are drawn in separate statements, which fixes their order.
            const CMatrix ra = rotationAbout(pairs.dirA[i], angle(rng));
            const CMatrix rb = rotationAbout(pairs.dirB[i], angle(rng));
            a.emplace_back(new SHullFixture);
            b.emplace_back(new SHullFixture);
            a.back()->box(pairs.a[i], CVector(0.5f, 0.5f, 0.5f), &ra);
            b.back()->box(pairs.b[i], CVector(0.5f, 0.5f, 0.5f), &rb);
            meshA[i].constructor();
            meshB[i].constructor();
            // The mesh is made from the fixture's own vertices, so the GJK benchmarks and the hull
            // benchmarks work on the same shapes.
            makeCloudMesh(meshA[i], a.back()->verts);
            makeCloudMesh(meshB[i], b.back()->verts);
            SCollisionBox box = makeBox(pairs.b[i], 0.5f, 0.5f, 0.5f);
            // Replaces the axes with the rotated unit vectors; the comparisons yield 1 for
            // component k and 0 for the others. boxB[i] then stands for the same solid as hull
            // b[i], which makes HullBox comparable with HullHull.
            for (int k = 0; k < 3; k++)
                box.rows[k].axis = rb.xformB2I(CVector(k == 0, k == 1, k == 2));
            boxB.push_back(box);
        }
    }
    // Undoes the constructor() calls. A destructor body runs before the members are destroyed, so
    // the fixtures whose vertices fed the meshes still exist here.
    ~SConvexPairs()
    {
        for (int i = 0; i < kPairs; i++) {
            meshA[i].reset();
            meshB[i].reset();
        }
    }
};

void GjkIntersect(benchmark::State& state, bool touching)
{
    SConvexPairs pairs(touching);
    CCollide_GJK gjk;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Set again in each iteration, so a query starts from the same vector whatever the
        // previous pair left in it.
        float v[3] = {1, 0, 0};
        hits += gjk.intersect(v, &pairs.meshA[i], &pairs.meshB[i]);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

void GjkPenetrate(benchmark::State& state, bool touching)
{
    SConvexPairs pairs(touching);
    CCollide_GJK gjk;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // pa and pb start uninitialised and are not read here; they only give the query somewhere
        // to write its points.
        float v[3] = {1, 0, 0}, pa[3], pb[3];
        hits += gjk.penetrate(v, pa, pb, &pairs.meshA[i], &pairs.meshB[i]);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// The pair test with contacts written into a 12-entry physics list.
template <typename Test>
void HullPair(benchmark::State& state, bool touching, Test test)
{
    // Built once per run, outside the timing. It is passed to the test by reference, as its
    // unique_ptr members rule out copying.
    SConvexPairs pairs(touching);
    SContactQuery q;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Empties the results, so contacts from earlier pairs cannot fill the list and change the
        // work being timed.
        q.q.resultCount = 0;
        hits += test(q.q, pairs, i);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

void HullHull(benchmark::State& state, bool touching)
{
    HullPair(state, touching, [](CCollisionInfo& q, SConvexPairs& p, int i) {
        return q.convexHullPenetrateConvexHull(p.a[i]->hull, p.b[i]->hull);
    });
}

void HullBox(benchmark::State& state, bool touching)
{
    HullPair(state, touching,
             [](CCollisionInfo& q, SConvexPairs& p, int i) { return q.convexHullPenetrateBox(p.a[i]->hull, p.boxB[i]); });
}

void HullSphere(benchmark::State& state, bool touching)
{
    HullPair(state, touching, [](CCollisionInfo& q, SConvexPairs& p, int i) {
        SCollisionSphere s;
        // A sphere of radius 0.5 at the hull's centre replaces the second box. Its setup is part
        // of the timed work.
        s.setup(p.b[i]->hull.centre, 0.5f);
        return q.convexHullPenetrateSphere(p.a[i]->hull, s);
    });
}

} // namespace

BENCHMARK_CAPTURE(GjkIntersect, touching, true);
BENCHMARK_CAPTURE(GjkIntersect, apart, false);
BENCHMARK_CAPTURE(GjkPenetrate, touching, true);
BENCHMARK_CAPTURE(HullHull, touching, true);
BENCHMARK_CAPTURE(HullHull, apart, false);
BENCHMARK_CAPTURE(HullBox, touching, true);
BENCHMARK_CAPTURE(HullSphere, touching, true);

// Shapes against triangles: resting contacts into a 12-entry physics list
// and sweeps to the first hit, on triangles around each shape (touching) or
// well below it (apart), and a physics box over a flat 8x8 grid of quads.
namespace {

// Index i ties together a triangle, the shape centre above it and a motion. The penetration tests
// ignore the motion.
struct STriSet {
    std::vector<SCollisionTri> tris;
    std::vector<CVector> centres, motions;
    explicit STriSet(bool touching)
    {
        std::mt19937 rng(kSeed + 23);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kPairs; i++) {
            const CVector c(unit(rng) * 20.0f, unit(rng) * 20.0f, unit(rng) * 20.0f);
            // A triangle about 1.5 wide under the shape, tilted a little.
            const float drop = touching ? 0.4f + 0.1f * unit(rng) : 3.0f;
            // Touching puts the base 0.3 to 0.5 below the centre, within reach of a shape of
            // radius 0.5. Apart puts it 3.0 below; a corner may rise by 0.2, and a sphere of
            // radius 0.25 moving down by 1 reaches just 1.25.
            const CVector base = c - CVector(0, drop, 0);
            SCollisionTri tri{};
            tri.setVertex(0, base + CVector(-1.5f + 0.3f * unit(rng), 0.2f * unit(rng), -1.0f));
            tri.setVertex(1, base + CVector(0.3f * unit(rng), 0.2f * unit(rng), 1.5f));
            tri.setVertex(2, base + CVector(1.5f + 0.3f * unit(rng), 0.2f * unit(rng), -1.0f));
            tri.computeNormal();
            tri.surfaceFlags = 0x3F;
            tris.push_back(tri);
            centres.push_back(c);
            // One unit down with up to 0.3 of sideways drift on x and z. A sweep must cover the
            // drop within this length to hit.
            motions.push_back(CVector(0.3f * unit(rng), -1.0f, 0.3f * unit(rng)));
        }
    }
};

const float kIdentityRotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// One shape-triangle test per iteration over the set, with the query's
// 12-entry contact list emptied first; test(query, set, i) sets the shape
// up and returns whether it touched.
template <typename Test>
void TriPair(benchmark::State& state, bool touching, Test test)
{
    const STriSet set(touching);
    SContactQuery q;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // This comes before the shape setup inside test(), so it relies on that setup leaving the
        // result list alone.
        q.q.setResultList(q.list, 0, 12);
        hits += test(q.q, set, i);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// A capsule of length about 1 across the set's centre i.
void capsuleAt(const STriSet& set, int i, CVector& a, CVector& b)
{
    // The ends differ by (1, 0.2, 0), a length of about 1.02. The slight tilt keeps the axis from
    // being exactly level.
    a = set.centres[i] - CVector(0.5f, 0.1f, 0);
    b = set.centres[i] + CVector(0.5f, 0.1f, 0);
}

void SphereTriPenetrate(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        const float c[3] = {set.centres[i].x, set.centres[i].y, set.centres[i].z};
        q.setupSphereODE(c, 0.5f);
        return q.spherePenetrateTriangleODE(q.prim.sphere, set.tris[i]);
    });
}

void SphereTriSweep(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        // The radius is half that of the resting test, so more of the contact is left to the
        // motion.
        q.setupMovingSphere(set.centres[i], 0.25f, set.motions[i]);
        return q.sphereSweepTriangle(q.prim.sphere, set.tris[i]);
    });
}

void CapsuleTriPenetrate(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        CVector a, b;
        capsuleAt(set, i, a, b);
        q.setupCapsule(a, b, 0.5f);
        return q.capsulePenetrateTriangle(q.prim.capsule, set.tris[i]);
    });
}

void CapsuleTriSweep(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        CVector a, b;
        capsuleAt(set, i, a, b);
        q.setupCapsule(a, b, 0.25f, set.motions[i]);
        return q.capsuleSweepTriangle(q.prim.capsule, set.tris[i]);
    });
}

void BoxTriPenetrate(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        const float pos[3] = {set.centres[i].x, set.centres[i].y, set.centres[i].z};
        const float lengths[3] = {1, 1, 1};
        q.setupBoxODE(pos, kIdentityRotation, lengths);
        // The comparison turns the result into 0 or 1, so a pair counts once whatever number comes
        // back.
        return q.boxPenetrateTriangle(q.prim.box, set.tris[i]) != 0;
    });
}

void BoxTriSweep(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        const float pos[3] = {set.centres[i].x, set.centres[i].y, set.centres[i].z};
        const float lengths[3] = {0.5f, 0.5f, 0.5f};
        // The moving box is put together in steps: shape, then primitive type, then motion. Its
        // sides are 0.5, half those of the resting box.
        q.prim.box.setupODE(pos, kIdentityRotation, lengths);
        q.setPrimitiveType(eCollisionPrimitive_MovingBox);
        q.setMotion(set.motions[i]);
        return q.boxSweepTriangle(q.prim.box, set.tris[i]);
    });
}

// A box resting on (or above) a flat grid of 128 triangles with inner edges.
void BoxTriListODE(benchmark::State& state, bool touching)
{
    std::vector<SCollisionTri> grid;
    for (int x = 0; x < 8; x++)
        for (int z = 0; z < 8; z++) {
            const CVector p(float(x), 0, float(z));
            const CVector a = p, b = p + CVector(0, 0, 1), c = p + CVector(1, 0, 1), d = p + CVector(1, 0, 0);
            // The quad is split along a-c, and both halves are wound so that (second - first) x
            // (third - first) points up. Each half clears a different flag bit: 0x3F & ~0x02 is
            // 0x3D and 0x3F & ~0x01 is 0x3E.
            grid.push_back(makeTri(a, b, c, 0x3F & ~0x02));
            grid.push_back(makeTri(a, c, d, 0x3F & ~0x01));
        }
    std::mt19937 rng(kSeed + 29);
    // Centres stay 1 unit inside the 8 by 8 grid, so a box of half size 0.5 covers 0.5 to 7.5 at
    // most and never hangs over the border.
    std::uniform_real_distribution<float> spot(1.0f, 7.0f);
    std::vector<CVector> centres;
    // At height 0.45 the bottom face lies 0.05 below the grid; at 2.0 it is 1.5 above.
    for (int i = 0; i < kPairs; i++)
        centres.push_back(CVector(spot(rng), touching ? 0.45f : 2.0f, spot(rng)));
    const float lengths[3] = {1, 1, 1};
    SContactQuery q;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const float pos[3] = {centres[i].x, centres[i].y, centres[i].z};
        q.q.setupBoxODE(pos, kIdentityRotation, lengths);
        q.q.setResultList(q.list, 0, 12);
        // One iteration passes the whole grid, so the reported items are list queries and not
        // triangles.
        hits += q.q.intersectTriListODE(grid.data(), int(grid.size()));
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

} // namespace

BENCHMARK_CAPTURE(SphereTriPenetrate, touching, true);
BENCHMARK_CAPTURE(SphereTriPenetrate, apart, false);
BENCHMARK_CAPTURE(SphereTriSweep, touching, true);
BENCHMARK_CAPTURE(SphereTriSweep, apart, false);
BENCHMARK_CAPTURE(CapsuleTriPenetrate, touching, true);
BENCHMARK_CAPTURE(CapsuleTriPenetrate, apart, false);
BENCHMARK_CAPTURE(CapsuleTriSweep, touching, true);
BENCHMARK_CAPTURE(CapsuleTriSweep, apart, false);
BENCHMARK_CAPTURE(BoxTriPenetrate, touching, true);
BENCHMARK_CAPTURE(BoxTriPenetrate, apart, false);
BENCHMARK_CAPTURE(BoxTriSweep, touching, true);
BENCHMARK_CAPTURE(BoxTriSweep, apart, false);
BENCHMARK_CAPTURE(BoxTriListODE, touching, true);
BENCHMARK_CAPTURE(BoxTriListODE, apart, false);

// Rays per second against a level tree of 10,000 triangles (a seeded
// height field of 50 by 100 quads), walked through the world seam, and
// against the same triangles as one flat list for comparison.
#include "tests/support/bvt_builder.h"

namespace {

const int kFieldQuadsX = 50;
const int kFieldQuadsZ = 100;
const float kFieldCell = 2.0f;
const int kRayCount = 1024;

std::vector<SCollisionTri> makeHeightField()
{
    std::mt19937 rng(kSeed + 7);
    std::uniform_real_distribution<float> height(-1.0f, 1.0f);
    // A row of n quads needs n + 1 vertices, so this holds 51 x 101 = 5151 heights.
    std::vector<float> h((kFieldQuadsX + 1) * (kFieldQuadsZ + 1));
    for (float& v : h)
        v = height(rng);
    // Heights are stored row by row along x. at(3, 2) reads h[2 * 51 + 3] = h[105] and returns x =
    // 6, z = 4. Neighbouring quads read the same entries, so the surface has no gaps.
    auto at = [&](int x, int z) {
        return CVector(x * kFieldCell, h[z * (kFieldQuadsX + 1) + x], z * kFieldCell);
    };
    std::vector<SCollisionTri> tris;
    for (int z = 0; z < kFieldQuadsZ; z++) {
        for (int x = 0; x < kFieldQuadsX; x++) {
            const CVector c[4] = {at(x, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)};
            // Both triangles share the diagonal between corners 1 and 2 and are wound so that
            // (second - first) x (third - first) points up.
            const int idx[2][3] = {{0, 2, 1}, {1, 2, 3}};
            for (const auto& t : idx) {
                SCollisionTri tri{};
                for (int k = 0; k < 3; k++)
                    tri.setVertex(k, c[t[k]]);
                tri.computeNormal();
                tri.surfaceFlags = 0x3F;
                tris.push_back(tri);
            }
        }
    }
    return tris;
}

// Rays from above the field: downward probes (all hit) or long slanted rays.
void makeFieldRays(bool down, std::vector<CVector>& starts, std::vector<CVector>& ends)
{
    std::mt19937 rng(kSeed + (down ? 8 : 9));
    std::uniform_real_distribution<float> fx(0.0f, kFieldQuadsX * kFieldCell), fz(0.0f, kFieldQuadsZ * kFieldCell);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < kRayCount; i++) {
        // Starts at height 5, above the highest possible vertex at 1, and over the 100 by 200
        // field.
        const CVector s(fx(rng), 5.0f, fz(rng));
        starts.push_back(s);
        // Down rays end at -5, below the lowest vertex at -1, so they cross the surface. Slanted
        // rays end at -3 and pass the heights 1 to -1 between 0.5 and 0.75 of their length; by
        // then they may have drifted past the border and miss.
        ends.push_back(down ? s + CVector(0, -10, 0) : s + CVector(unit(rng) * 40.0f, -8.0f, unit(rng) * 40.0f));
    }
}

// One ray query per iteration, through the given entry.
template <class Run>
void rayLoop(benchmark::State& state, bool down, const Run& run)
{
    std::vector<CVector> starts, ends;
    makeFieldRays(down, starts, ends);
    CCollisionInfo q;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The query object is reused, so the ray is set up anew in each iteration and that cost is
        // timed too.
        q.setupRay(starts[i], ends[i]);
        hits += run(q);
        i = (i + 1) % kRayCount;
    }
    finish(state, hits);
}

void RayTree(benchmark::State& state, bool down)
{
    bvt_test::STestTree tree;
    tree.build(makeHeightField(), 8);
    // Must be a named variable: a temporary would end before the loop. Declared after the tree, it
    // is destroyed before it.
    bvt_test::STreeScope scope(tree);
    rayLoop(state, down, [&](CCollisionInfo& q) { return q.intersectBVT(tree.root()); });
}

void RayFlatList(benchmark::State& state, bool down)
{
    // The height field and the rays use the same seeds as in RayTree, so both time the same
    // queries and their touch rates can be compared.
    const std::vector<SCollisionTri> tris = makeHeightField();
    rayLoop(state, down, [&](CCollisionInfo& q) { return q.intersectTriList(tris.data(), int(tris.size())); });
}

} // namespace

// Here the bool means down, not touching.
BENCHMARK_CAPTURE(RayTree, down, true);
BENCHMARK_CAPTURE(RayTree, slanted, false);
BENCHMARK_CAPTURE(RayFlatList, down, true);
BENCHMARK_CAPTURE(RayFlatList, slanted, false);

// Cylinders against single triangles, resting (lying across the triangle)
// and swept, on the same seeded triangle set as the other shapes.
namespace {

void CylinderTriPenetrate(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        CVector a, b;
        capsuleAt(set, i, a, b);
        // a and b are the capsule's end points, so the cylinder shares its axis and radius but has
        // flat ends.
        q.setupCylinder(a, b, 0.5f);
        return q.cylinderPenetrateTriangle(q.prim.cylinder, set.tris[i]);
    });
}

void CylinderTriSweep(benchmark::State& state, bool touching)
{
    TriPair(state, touching, [](CCollisionInfo& q, const STriSet& set, int i) {
        CVector a, b;
        capsuleAt(set, i, a, b);
        // Same axis, radius and motion as CapsuleTriSweep, so the two timings differ by shape
        // alone.
        q.setupCylinder(a, b, 0.25f, set.motions[i]);
        return q.cylinderSweepTriangle(q.prim.cylinder, set.tris[i]);
    });
}

} // namespace

BENCHMARK_CAPTURE(CylinderTriPenetrate, touching, true);
BENCHMARK_CAPTURE(CylinderTriPenetrate, apart, false);
BENCHMARK_CAPTURE(CylinderTriSweep, touching, true);
BENCHMARK_CAPTURE(CylinderTriSweep, apart, false);
