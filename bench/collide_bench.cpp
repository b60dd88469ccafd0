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

const int kPairs = 256;

// Queries per second, and the share of pairs that touched.
void finish(benchmark::State& state, int64_t hits)
{
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
    state.counters["touch_rate"] = state.iterations() ? double(hits) / double(state.iterations()) : 0.0;
}
const unsigned kSeed = 20261213;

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
        CVector offset(unit(rng), unit(rng), unit(rng));
        offset.normalize();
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
        hits += !query.trivialRejectSphere(pairs.b[i], 0.5f);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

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
        const CVector a0 = pairs.a[i] - pairs.dirA[i] * 0.5f;
        const CVector b0 = pairs.b[i] - pairs.dirB[i] * 0.5f;
        const float pA[3] = {a0.x, a0.y, a0.z}, dA[3] = {pairs.dirA[i].x, pairs.dirA[i].y, pairs.dirA[i].z};
        const float pB[3] = {b0.x, b0.y, b0.z}, dB[3] = {pairs.dirB[i].x, pairs.dirB[i].y, pairs.dirB[i].z};
        float u, w;
        hits += dt2SGSG(pA, dA, pB, dB, &u, &w) <= 1.0f;
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

// A capsule swept across the motion at a sphere (towards it when touching,
// away from it when apart): the full query with its result.
void CapsuleSweepSphere(benchmark::State& state, bool touching)
{
    const SPairSet pairs = makePairs(true);
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const CVector towards = pairs.b[i] - pairs.a[i];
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
        tri.setVertex(0, CVector(-3 + unit(rng), 0, -3 + unit(rng)));
        tri.setVertex(1, CVector(unit(rng), 0.2f * unit(rng), 3 + unit(rng)));
        tri.setVertex(2, CVector(3 + unit(rng), 0, -3 + unit(rng)));
        tri.computeNormal();
        buildEdgeTri(tris[i], tri, false);
        SCollisionBox& box = boxes[i];
        CVector x(1, 0.3f * unit(rng), 0.3f * unit(rng));
        x.normalize();
        CVector z = x.crossProduct(CVector(0, 1, 0));
        z.normalize();
        const CVector y = z.crossProduct(x);
        box.rows[0] = {x, 0.5f};
        box.rows[1] = {y, 0.5f};
        box.rows[2] = {z, 0.5f};
        box.centre = CVector(unit(rng), touching ? 1.2f : 4.0f, unit(rng));
    }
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
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float lengths[3] = {1, 1, 1};
    CCollisionInfo query;
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const float pos[3] = {pairs.a[i].x, pairs.a[i].y, pairs.a[i].z};
        query.setupBoxODE(pos, rotation, lengths);
        const CBoundingBox3D other(pairs.b[i] - CVector(0.5f, 0.5f, 0.5f), pairs.b[i] + CVector(0.5f, 0.5f, 0.5f));
        hits += !query.trivialRejectBox(other);
        i = (i + 1) % kPairs;
    }
    finish(state, hits);
}

} // namespace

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
