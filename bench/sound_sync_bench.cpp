// Game parameters and transitions against plain loops doing the same
// arithmetic, in the same run: one game parameter change reaching 256
// subscribers through their curves, and 255 transitions advanced per tick.
#include "bench/bench_pair.h"
#include "sound/snd_rtpc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Measures two engine managers against hand-written loops. Each benchmark builds an SManagers,
// which starts the managers and publishes them in the engine's globals, then hands SPairClock two
// lambdas per iteration, the engine's work first and the plain arithmetic second. The engine side
// delivers its results to CParams or CUser objects, which keep the last value so that the work has
// a visible result.
const uint32_t kSubscribers = 256;
const uint32_t kTransitions = 255;
const uint32_t kParam = 0xB0;
const SndRTPCGraphPoint kCurve[] = {{0.0f, -96.3f, 4}, {100.0f, 0.0f, 4}};

// An effect parameter set that keeps its last value.
struct CParams : SND::ISndRTPCSubscriber {
    float value = 0.0f;
    SNDRESULT SetParam(uint16_t, const void* v, uint32_t) override
    {
        // The value arrives untyped and is read as a float; the parameter id and the size are
        // ignored.
        value = *static_cast<const float*>(v);
        return SND_Success;
    }
};

struct CUser : ITransitionable {
    float value = 0.0f;
    void TransUpdateValue(TransitionTargets, float v, bool) override { value = v; }
};

// Only one may exist at a time: the constructor points the engine's globals at its own members,
// and the destructor clears them before those members are destroyed. The interpolation tables are
// set up before both managers and torn down after them.
struct SManagers {
    CSndTransitionManager transitions;
    CSndRTPCMgr rtpc;
    SManagers()
    {
        g_Interpol.Init(CSndInterpolation::kDefaultEntries, CSndInterpolation::kDefaultEntries, eSndITable_All);
        transitions.Init(kTransitions);
        rtpc.Init();
        SND::SoundEngine::g_pTransitionManager = &transitions;
        SND::SoundEngine::g_pRTPCMgr = &rtpc;
    }
    ~SManagers()
    {
        transitions.Term();
        rtpc.Term();
        SND::SoundEngine::g_pTransitionManager = nullptr;
        SND::SoundEngine::g_pRTPCMgr = nullptr;
        g_Interpol.Term();
    }
};

// The curve's arithmetic written out: clamp to the ends, linear between.
float plainCurve(float x)
{
    if (x <= kCurve[0].From)
        return kCurve[0].To;
    if (x >= kCurve[1].From)
        return kCurve[1].To;
    // The clamps above keep the fraction between 0 and 1; x = 50 gives -96.3 + 0.5 * 96.3 =
    // -48.15.
    return kCurve[0].To + (x - kCurve[0].From) / (kCurve[1].From - kCurve[0].From) * (kCurve[1].To - kCurve[0].To);
}

void BM_GameParameterChangeTo256Subscribers(benchmark::State& state)
{
    SManagers m;
    // Sized once up front, because the address of each element is registered below and a
    // reallocation would leave those pointers dangling.
    std::vector<CParams> subscribers(kSubscribers);
    for (CParams& s : subscribers)
        m.rtpc.SubscribeRTPC(&s, kParam, 0, 1, 0, kCurve, 2, nullptr, eSubscriber_Effect);
    std::vector<float> plain(kSubscribers);
    const TransParams now = {0, 4};
    SPairClock clock;
    float x = 0.0f;
    for (auto _ : state) {
        // Runs from 1 to 100, then over and over from 0.5 to 100.5, so two rounds in a row never
        // pass the same value.
        x = x >= 100.0f ? 0.5f : x + 1.0f;  // a new value each round
        clock.round(
            state, [&] { m.rtpc.SetRTPCInternal(kParam, x, nullptr, now); },
            [&] {
                for (uint32_t i = 0; i < kSubscribers; ++i)
                    plain[i] = plainCurve(x);
                benchmark::DoNotOptimize(plain.data());
            });
    }
    benchmark::DoNotOptimize(subscribers[kSubscribers - 1].value);
    clock.report(state, double(state.iterations()) * kSubscribers);
}
BENCHMARK(BM_GameParameterChangeTo256Subscribers)->UseManualTime();

void BM_255TransitionsPerTick(benchmark::State& state)
{
    std::vector<CUser> users(kTransitions);  // outlives the managers, which tell them at the end
    SManagers m;
    struct SPlain {
        float start, target, startTick, duration, value;
    };
    std::vector<SPlain> plain(kTransitions);
    const int32_t ms = 300000000;  // long enough never to finish here
    for (uint32_t i = 0; i < kTransitions; ++i) {
        // User i moves from i to -i: user 10 heads from 10 to -10, while user 0 stays at 0.
        TransitionParameters p = {&users[i], eTransTarget_Volume, float(i), -float(i), ms, 4, false, false};
        m.transitions.AddTransitionToList(p, true, eSndTransitionCategory_Other);
        plain[i] = {float(i), -float(i), 0.0f, float(sndTicksOfMs(ms)), 0.0f};
    }
    SPairClock clock;
    uint32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        clock.round(
            state, [&] { m.transitions.ProcessTransitionsList(tick); },
            [&] {
                for (SPlain& t : plain) {
                    // Needs no clamp at 1, since 300,000,000 ms is about 83 hours.
                    float progress = (float(tick) - t.startTick) / t.duration;
                    t.value = t.start + progress * (t.target - t.start);
                }
                benchmark::DoNotOptimize(plain.data());
            });
    }
    benchmark::DoNotOptimize(users[0].value);
    clock.report(state, double(state.iterations()) * kTransitions);
}
BENCHMARK(BM_255TransitionsPerTick)->UseManualTime();

}  // namespace
