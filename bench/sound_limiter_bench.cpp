// The voice limiters' per-frame pass over 256 playback instances (the
// renderer's ProcessLimiters: forced-virtual flags, then the global limiter
// with a maximum of 192) against std::stable_sort of the same 256
// priorities, in the same run. Each frame 8 instances get a new priority on
// both sides: the limiter moves them in its kept order, the baseline sorts
// anew.
#include "bench/bench_pair.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Compares keeping a priority order up to date with rebuilding it. SEngine brings up the engine
// with one sound, and the benchmark makes 256 instances of it, mirroring their priorities by index
// in a plain array. Each iteration draws a set of changes untimed, then both sides apply that same
// set and produce their order. The main lock is held from the first registration to the last, and
// the instances must be gone before their node and game object are let go.
const uint32_t kInstances = 256;
const uint16_t kMaxPlaying = 192;
const uint32_t kChangesPerFrame = 8;
const uint32_t kMaster = 0x7FF;
const uint32_t kSound = 0x501;
const SndGameObjectID kObject = 7;

// The engine with one loaded sound (virtual when over a limit) on one game
// object.
struct SEngine {
    void* bankBytes = nullptr;
    bool up = false;
    SEngine()
    {
        // On failure up stays false and bankBytes null. The destructor still runs, and free
        // accepts the null.
        if (!sndStartEngineManagers() || !sndStartEngineCore(0x100000))
            return;
        AXControlTick(1);
        SBankNode sound;
        sound.bus = kMaster;
        sound.belowThreshold = eSndBelowThreshold_SetAsVirtualVoice;
        CHircBuilder items;
        items.bus(kMaster).sound(kSound, SBankSource(), sound);
        HostBytes bytes = CBankBuilder(0xB00).hirc(items).bytes();
        // Rounded up to a multiple of 32 because the size given to aligned_alloc should be a
        // multiple of the alignment: 1000 bytes become 1024. LoadBank still gets the true size.
        const size_t size = (bytes.size() + 31) & ~size_t(31);
        bankBytes = aligned_alloc(32, size);
        memcpy(bankBytes, bytes.data(), bytes.size());
        uint32_t id = 0;
        up = SND::SoundEngine::LoadBank(bankBytes, uint32_t(bytes.size()), id) == SND_Success;
    }
    ~SEngine()
    {
        // The bank was loaded from bankBytes, so the engine stops before that memory is freed.
        sndStopEngine();
        free(bankBytes);
    }
};

void BM_LimiterPassOver256Instances(benchmark::State& state)
{
    SEngine engine;
    if (!engine.up) {
        state.SkipWithError("the sound engine did not start");
        return;
    }
    OSLockMutex(&g_csMain);
    CSndRegisteredObj* object = SND::SoundEngine::g_pRegistryMgr->RegisterObject(kObject);
    CSndAudioNode* sound = sndGetAudioNodeAndAddRef(kSound);
    {
        // The inner block makes the maker go out of scope before the sound is released and the
        // object unregistered.
        CSndPBIMaker maker(static_cast<CSndSoundBase*>(static_cast<CSndParameterNodeBase*>(sound)), object);
        std::mt19937 random(2026);
        std::uniform_int_distribution<int> priority(0, 100);
        std::vector<float> plain(kInstances);
        for (uint32_t i = 0; i < kInstances; ++i) {
            // plain[i] and maker[i] stand for the same instance throughout. With 101 possible
            // priorities for 256 instances, ties are certain.
            plain[i] = float(priority(random));
            CSndPBI* pbi = maker.Make(plain[i]);
            CSndURenderer::m_GlobalLimiter.Add(pbi, eSndLimiter_Global);
            CSndURenderer::EnqueueContext(pbi);
        }
        // Lowered only once all instances are in, which leaves 256 - 192 = 64 of them over the
        // limit.
        CSndURenderer::m_GlobalLimiter.SetMaxInstances(kMaxPlaying);
        std::vector<float> sorted(kInstances);
        std::uniform_int_distribution<uint32_t> which(0, kInstances - 1);
        SPairClock clock;
        for (auto _ : state) {
            // Drawn outside the timed calls, so random numbers cost neither side anything. An
            // index may come up twice; both sides apply the changes in order, so the later
            // priority wins on each.
            uint32_t changed[kChangesPerFrame];
            float to[kChangesPerFrame];
            for (uint32_t k = 0; k < kChangesPerFrame; ++k) {
                changed[k] = which(random);
                to[k] = float(priority(random));
            }
            clock.round(
                state,
                [&] {
                    for (uint32_t k = 0; k < kChangesPerFrame; ++k) {
                        NotifParams n = {eSndParam_Priority, nullptr, false, nullptr, to[k]};
                        maker[changed[k]]->ParamNotification(n);
                    }
                    CSndURenderer::ProcessLimiters();
                },
                [&] {
                    for (uint32_t k = 0; k < kChangesPerFrame; ++k)
                        plain[changed[k]] = to[k];
                    // Sorts a copy, since plain must stay indexed by instance for the next round's
                    // changes. sorted already has the full size, so the assignment needs no
                    // allocation.
                    sorted = plain;
                    std::stable_sort(sorted.begin(), sorted.end(), std::greater<float>());
                    benchmark::DoNotOptimize(sorted.data());
                });
        }
        clock.report(state, double(state.iterations()) * kInstances);
        // The limiter is static, so the maximum of 192 would otherwise carry over beyond this
        // benchmark.
        CSndURenderer::m_GlobalLimiter.SetMaxInstances(CSndURenderer::kMaxPhysicalVoices);
        // The instances leave the renderer's list before they go.
        while (CSndPBI* pbi = CSndURenderer::FirstPBI()) {
            // The loop takes the head of the list each time, so it ends only because destroying an
            // instance and running the notifications removes it.
            pbi->Destroy(eSndCtxDestroy_Finished);
            CSndURenderer::PerformContextNotif();
        }
        // The loop above has already destroyed the maker's instances, so it is told to drop them
        // before its destructor runs.
        maker.Forget();
    }
    sound->Release();
    SND::SoundEngine::g_pRegistryMgr->UnregisterObject(kObject);
    OSUnlockMutex(&g_csMain);
}
BENCHMARK(BM_LimiterPassOver256Instances)->UseManualTime();

}  // namespace
