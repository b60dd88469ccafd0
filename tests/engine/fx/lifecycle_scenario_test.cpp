// Whole lives of effects through the manager: delay, emission, release by
// duration, particles dying out, the instance freed with its memory, and a
// second start behaving like the first.
#include "engine/core/garbage_heap.h"
#include "engine/fx/particle_system.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_module.h"
#include "tests/engine/fx/particle_fixture.h"
#include "tests/engine/fx/qnb_bytes.h"
#include "tests/support/qnb_source.h"

#include <vector>

namespace lifecyclescenariotest {

using namespace particlefixture;

class EffectLives : public ParticleTest {
protected:
    static int particles(int handle, int module = 0)
    {
        CEffectInstance* instance = gQuintara->resolve(handle);
        if (!instance)
            return -1;
        auto* system = static_cast<CParticleSystem*>(instance->effect->modules[module]);
        return system->getParticleCount(instance);
    }
    static int state(int handle)
    {
        CEffectInstance* instance = gQuintara->resolve(handle);
        return instance ? instance->state : -1;
    }
};

// Rate 10/s, particles live 0.35 s, a start delay of 0.25 s and a duration
// of 0.5 s, run at 0.1 s frames: queued, emitting, released and waiting for
// its last particle, then freed with all its memory; started again it goes
// through the same frames.
TEST_F(EffectLives, DelayedRateEffectRunsOutAndRestartsTheSame)
{
    const char* const lines[] = {
        "start-delay 0.25",
        "duration 0.5",
        "variable float-constant 10",
        "variable float-constant 0.35",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("life", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    std::vector<std::pair<int, int>> runs[2];
    for (int run = 0; run < 2; ++run) {
        const int handle = gQuintara->startEffect("life", 0, true);
        ASSERT_NE(0, handle);
        EXPECT_EQ(eEffectInstance_Queued, state(handle));
        for (int frame = 0; frame < 20 && gQuintara->resolve(handle); ++frame) {
            gQuintara->process(0.1f, 0);
            runs[run].push_back({state(handle), particles(handle)});
        }
        EXPECT_EQ(nullptr, gQuintara->resolve(handle));
        EXPECT_EQ(0, gQuintara->getInstanceCount());
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
    }
    // Frames 1 and 2 queued; frame 3 active with its first emission.
    ASSERT_LE(6u, runs[0].size());
    EXPECT_EQ(eEffectInstance_Queued, runs[0][0].first);
    EXPECT_EQ(0, runs[0][0].second);
    EXPECT_EQ(eEffectInstance_Queued, runs[0][1].first);
    EXPECT_EQ(eEffectInstance_Active, runs[0][2].first);
    EXPECT_LT(0, runs[0][2].second);
    // Released once the age reaches 0.5; it then waits for its particles.
    bool sawReleasedWithParticles = false;
    for (const auto& f : runs[0])
        sawReleasedWithParticles |= f.first == eEffectInstance_Released && f.second > 0;
    EXPECT_TRUE(sawReleasedWithParticles);
    EXPECT_EQ(runs[0], runs[1]);
}

// A system without a lifetime reserves 32 slots; a burst of 100 grows the
// block, and killing the instance gives every byte back.
TEST_F(EffectLives, BurstsBeyondTheReserveGrowAndKillingGivesTheMemoryBack)
{
    const char* const lines[] = {
        "variable float-constant 100",
        "variable float-constant 0.5",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1",
        "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape point 0 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("burst", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    for (int run = 0; run < 2; ++run) {
        const int handle = gQuintara->startEffect("burst", 0, true);
        ASSERT_NE(0, handle);
        gQuintara->process(0.1f, 0);
        EXPECT_EQ(100, particles(handle));
        gQuintara->process(0.3f, 0);
        EXPECT_EQ(100, particles(handle));
        gQuintara->process(0.2f, 0);
        EXPECT_EQ(200, particles(handle));
        EXPECT_TRUE(gQuintara->killEffect(handle));
        EXPECT_EQ(0, gQuintara->getInstanceCount());
        EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
    }
}


// Instances that keep growing until the instance heap is full: the growth
// that fails leaves the particles already there, other instances run on,
// and ending them all gives the heap back whole.
TEST_F(EffectLives, GrowingUntilTheHeapIsFullKeepsWhatWasThereAndFreesEverything)
{
    const char* const lines[] = {
        "variable float-constant 400",
        "variable float-constant 0.05",
        "frame effect",
        "module particle-system 0 0 0 30 0 1 frame 0 children 1",
        "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape point 0 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("flood", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    std::vector<int> handles;
    for (int i = 0; i < 4; ++i) {
        handles.push_back(gQuintara->startEffect("flood", 0, true));
        ASSERT_NE(0, handles.back());
    }
    std::vector<int> last(handles.size(), 0);
    bool stalled = false;
    for (int frame = 0; frame < 60; ++frame) {
        gQuintara->process(0.1f, 0);
        for (size_t i = 0; i < handles.size(); ++i) {
            const int n = particles(handles[i]);
            ASSERT_LE(last[i], n);
            stalled |= n == last[i];
            last[i] = n;
        }
    }
    EXPECT_TRUE(stalled);
    // What each instance holds is still all there after the heap filled.
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(last[i], particles(handles[i]));
    // Release mode 1: the particles go at once and the instance ends.
    gQuintara->releaseEffect(handles[0]);
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(nullptr, gQuintara->resolve(handles[0]));
    gQuintara->resetEffectInstances();
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
    EXPECT_NE(0, gQuintara->startEffect("flood", 0, true));
}

// Released while still waiting out its start delay: the next step ends it
// without a single particle and frees what it held.
TEST_F(EffectLives, ReleasedWhileQueuedEndsWithoutEmitting)
{
    const char* const lines[] = {
        "start-delay 0.5",
        "prerun 0.2",
        "variable float-constant 50",
        "variable float-constant 1",
        "frame effect",
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0",
    };
    ASSERT_TRUE(cacheEffectSource("late", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    const int handle = gQuintara->startEffect("late", 0, true);
    ASSERT_NE(0, handle);
    gQuintara->process(0.2f, 0);
    EXPECT_EQ(eEffectInstance_Queued, state(handle));
    EXPECT_EQ(0, particles(handle));
    EXPECT_TRUE(gQuintara->releaseEffect(handle));
    EXPECT_TRUE(gQuintara->isEffectActive(handle));
    gQuintara->process(0.2f, 0);
    EXPECT_FALSE(gQuintara->isEffectActive(handle));
    EXPECT_EQ(0, gQuintara->getInstanceCount());
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

// Two particle systems with different release modes in one effect: on
// release the first loses its particles at once, the second holds the
// instance until its own have died, and neither emits again meanwhile.
TEST_F(EffectLives, MixedReleaseModesHoldTheInstanceForTheWaitingSystem)
{
    const char* const lines[] = {
        "variable float-constant 20",
        "variable float-constant 0.45",
        "frame effect",
        "module particle-system 0 0 0 30 0 1 frame 0 children 2 3",
        "module particle-system 0 0 0 30 0 0 frame 0 children 4 5",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape point 0 0",
        "module lifetime 1 frame 0",
        "effect frame 0 children 0 1",
    };
    ASSERT_TRUE(cacheEffectSource("mixed", lines));
    const int freeBefore = gQuintaraHeap.totalFreeBytes();
    const int handle = gQuintara->startEffect("mixed", 0, true);
    ASSERT_NE(0, handle);
    for (int i = 0; i < 5; ++i)
        gQuintara->process(0.1f, 0);
    ASSERT_LT(0, particles(handle, 0));
    const int waiting = particles(handle, 1);
    ASSERT_LT(0, waiting);
    gQuintara->releaseEffect(handle);
    gQuintara->process(0.1f, 0);
    EXPECT_EQ(eEffectInstance_Released, state(handle));
    EXPECT_EQ(0, particles(handle, 0));
    EXPECT_GE(waiting, particles(handle, 1));
    int frames = 1;
    for (; frames < 20 && gQuintara->resolve(handle); ++frames) {
        EXPECT_EQ(0, particles(handle, 0));
        gQuintara->process(0.1f, 0);
    }
    // The last particles were born 0.1 s before release and live 0.45 s.
    EXPECT_LE(frames, 7);
    EXPECT_EQ(nullptr, gQuintara->resolve(handle));
    EXPECT_EQ(freeBefore, gQuintaraHeap.totalFreeBytes());
}

} // namespace lifecyclescenariotest
