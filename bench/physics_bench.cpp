// Steps per second of the rigid-body core on two fixed scenes: a 20-link
// hinge chain hanging from the world, and 100 bodies joined in pairs by ball
// joints. Scenes are built from a fixed seed outside the timed region; each
// run steps a fresh scene for a fixed number of steps so that nothing falls
// asleep while it is measured.
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

const float kStep = 0.02f;
const int kStepsPerScene = 200;

dxBody* makeBody(dxWorld* w, float x, float y, float z)
{
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 0.2f, 0.2f);
    BodySetMass(b, &m);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    return b;
}

dxWorld* buildHingeChain(int links)
{
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    dxBody* prev = nullptr;
    for (int i = 0; i < links; i++) {
        dxBody* b = makeBody(w, float(i) + 0.5f, 0.0f, 0.0f);
        dxJoint* j = JointCreateHinge(w, nullptr);
        JointAttach(j, b, prev);
        JointSetHingeAnchor(j, float(i), 0.0f, 0.0f);
        JointSetHingeAxis(j, 0.0f, 0.0f, 1.0f);
        prev = b;
    }
    return w;
}

dxWorld* buildPairs(int bodies, unsigned seed)
{
    dxWorld* w = WorldCreate();
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    std::uniform_real_distribution<float> spin(-5.0f, 5.0f);
    for (int i = 0; i + 1 < bodies; i += 2) {
        float x = place(rng), y = place(rng), z = place(rng);
        dxBody* a = makeBody(w, x, y, z);
        dxBody* b = makeBody(w, x + 1.0f, y, z);
        BodySetAngularVel(a, spin(rng), spin(rng), spin(rng));
        BodySetLinearVel(b, spin(rng), spin(rng), spin(rng));
        dxJoint* j = JointCreateBall(w, nullptr);
        JointAttach(j, a, b);
        JointSetBallAnchor(j, x + 0.5f, y, z);
    }
    return w;
}

void runScene(benchmark::State& state, dxWorld* (*build)(int, unsigned), int count)
{
    long steps = 0;
    unsigned seed = 12345;
    for (auto _ : state) {
        state.PauseTiming();
        dxWorld* w = build(count, seed++);
        state.ResumeTiming();
        for (int i = 0; i < kStepsPerScene; i++)
            WorldStepFast1(w, kStep, 10);
        steps += kStepsPerScene;
        state.PauseTiming();
        if (w->activeCount != count)
            state.SkipWithError("a body fell asleep while measured");
        WorldDestroy(w);
        state.ResumeTiming();
    }
    state.counters["steps_per_second"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

dxWorld* buildChainScene(int links, unsigned) { return buildHingeChain(links); }

void BM_HingeChain20(benchmark::State& state) { runScene(state, buildChainScene, 20); }
void BM_Pairs100(benchmark::State& state) { runScene(state, buildPairs, 100); }

}  // namespace

BENCHMARK(BM_HingeChain20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pairs100)->Unit(benchmark::kMillisecond);
