// The sound engine's hot paths against plain baselines: messages through
// the command queue against copying them to an array, TLSF against malloc,
// and 64 voices mixed by the AX stand-in against a plain sum of samples.
#include "sdk/ax/ax.h"
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_queue.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"
#include "sound/tlsf.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times each engine path and its plain counterpart as separate benchmarks, so a pair is compared
// by items per second. Both sides of a pair do the same work per iteration: the same batch size
// for messages, the same seeded SAllocPattern for the allocators, the same sine, voice count and
// start offsets for the mixers. Set-up and teardown stay outside the timed loops. Where an engine
// side starts global systems it also stops them, so the next benchmark begins afresh.
const int kMessagesPerBatch = 256;

// Position messages as the layer writes one per actor each frame, read back
// by the audio thread's pass.
void BM_QueuedMessages(benchmark::State& state)
{
    sndInitHeap();
    SndMemSettings mem = {10};
    SND::MemoryMgr::Init(&mem);
    SndMemPoolId pool = SND::MemoryMgr::CreatePool(nullptr, 0x100000, 64, 1, 0);
    SndSparseChunkRing ring;
    ring.Init(pool, 0x40000);
    SndQueuedMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.type = SndQueuedMsgType_GameObjPosition;
    // The read loop steps by this field, so it must equal the byte count given to Write. Left at
    // zero, that loop would never advance.
    msg.size = uint16_t(SndQueuedMsg::Sizeof_GameObjPosition());
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerBatch; ++i) {
            msg.body.position.gameObject = uint32_t(i);
            ring.Write(&msg, msg.size);
        }
        uint32_t sum = 0;
        // One BeginReadEx need not return the whole batch, so the outer loop asks again until the
        // ring is empty and the inner one walks the messages in that stretch.
        while (!ring.IsEmpty()) {
            uint32_t avail = 0;
            uint8_t* data = ring.BeginReadEx(avail);
            uint32_t used = 0;
            while (used < avail) {
                const SndQueuedMsg& m = *reinterpret_cast<const SndQueuedMsg*>(data + used);
                sum += m.body.position.gameObject;
                used += m.size;
            }
            // Messages are read in place, so their bytes are handed back only after the last of
            // them has been added to the sum.
            ring.EndRead(used);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerBatch);
    // The ring was set up on a pool of the memory manager, so it ends before the manager, and the
    // manager before the heap.
    ring.Term();
    SND::MemoryMgr::Term();
    sndKillHeap();
}
BENCHMARK(BM_QueuedMessages);

void BM_CopiedToArray(benchmark::State& state)
{
    std::vector<SndQueuedMsg> array(kMessagesPerBatch);
    SndQueuedMsg msg;
    memset(&msg, 0, sizeof msg);
    for (auto _ : state) {
        for (int i = 0; i < kMessagesPerBatch; ++i) {
            msg.body.position.gameObject = uint32_t(i);
            // Copies only the bytes a position message uses, the same size the ring is given,
            // though the array's stride is the full SndQueuedMsg.
            memcpy(&array[i], &msg, SndQueuedMsg::Sizeof_GameObjPosition());
        }
        uint32_t sum = 0;
        for (const SndQueuedMsg& m : array)
            sum += m.body.position.gameObject;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kMessagesPerBatch);
}
BENCHMARK(BM_CopiedToArray);

// A fixed mix of allocation sizes, freed in a shuffled order.
template <class Alloc, class Free>
void allocationRound(std::vector<void*>& live, const std::vector<uint32_t>& sizes, const std::vector<int>& order,
                     Alloc alloc, Free release)
{
    // live must be at least as long as sizes, and order must name each index exactly once: a
    // repeated index would release a block twice, a missing one would leak it when the next round
    // overwrites live.
    for (size_t i = 0; i < sizes.size(); ++i)
        live[i] = alloc(sizes[i]);
    for (int i : order)
        release(live[i]);
}

struct SAllocPattern {
    std::vector<uint32_t> sizes;
    std::vector<int> order;
    SAllocPattern()
    {
        // The fixed seed gives both allocators the same sizes and the same release order.
        std::mt19937 rng(42);
        for (int i = 0; i < 512; ++i) {
            // About one size in four falls in 1 to 4096 bytes, the rest in 8 to 135 (remainder 0
            // gives 8, 127 gives 135).
            sizes.push_back(rng() % 4 == 0 ? rng() % 4096 + 1 : rng() % 128 + 8);
            order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), rng);
    }
};

void BM_TlsfAllocFree(benchmark::State& state)
{
    SAllocPattern pattern;
    // All 512 blocks are live at once. Even at 4096 bytes each they would take 2 MB, which leaves
    // half of this for TLSF's own bookkeeping and fragmentation.
    std::vector<uint8_t> memory(4 << 20);
    tlsf_t t = tlsf_create(memory.data(), memory.size());
    std::vector<void*> live(pattern.sizes.size());
    for (auto _ : state)
        allocationRound(live, pattern.sizes, pattern.order, [&](uint32_t n) { return tlsf_malloc(t, n); },
                        [&](void* p) { tlsf_free(t, p); });
    state.SetItemsProcessed(state.iterations() * int64_t(pattern.sizes.size()));
}
BENCHMARK(BM_TlsfAllocFree);

void BM_MallocFree(benchmark::State& state)
{
    SAllocPattern pattern;
    std::vector<void*> live(pattern.sizes.size());
    for (auto _ : state)
        allocationRound(live, pattern.sizes, pattern.order, [](uint32_t n) { return malloc(n); },
                        [](void* p) { free(p); });
    state.SetItemsProcessed(state.iterations() * int64_t(pattern.sizes.size()));
}
BENCHMARK(BM_MallocFree);

const int kVoices = 64;
const int kLoopSamples = 4096;

std::vector<uint8_t> voiceMemory()
{
    std::vector<uint8_t> out;
    for (int i = 0; i < kLoopSamples; ++i) {
        int16_t s = int16_t(8000 * std::sin(i * 0.05));
        // Samples are stored high byte first whatever the host's order. For i = 1 the sine gives
        // 399, or 0x018F, stored as 0x01 then 0x8F.
        out.push_back(uint8_t(uint16_t(s) >> 8));
        out.push_back(uint8_t(s));
    }
    return out;
}

void BM_Mix64Voices(benchmark::State& state)
{
    std::vector<uint8_t> memory = voiceMemory();
    AXControlSetClock(AX_CLOCK_MANUAL);
    AXInit();
    AXControlOutputNone();
    for (int v = 0; v < kVoices; ++v) {
        AXVPB* voice = AXAcquireVoice(15, nullptr, 0);
        // Voice addresses count 16-bit samples, not bytes, hence the division by two.
        const uint32_t base = OSCachedToPhysical(memory.data()) / 2;
        // The end address is the last sample itself, hence the - 1. Start offsets reach 63 * 37 =
        // 2331, still inside the 4096-sample loop.
        AXPBADDR addr = {1, AX_FORMAT_PCM16, base, base + kLoopSamples - 1, base + uint32_t(v * 37)};
        AXSetVoiceAddr(voice, &addr);
        AXPBMIX mix = {};
        mix.vL = mix.vR = 0x0400;
        AXSetVoiceMix(voice, &mix);
        // Voice 0 runs at unity and each later one slightly faster, so the other 63 have a
        // fractional step to resample.
        AXSetVoiceSrcRatio(voice, AX_SRC_UNITY + uint32_t(v * 97));
        AXSetVoiceState(voice, AX_VOICE_RUN);
    }
    for (auto _ : state)
        AXControlTick(1);
    state.SetItemsProcessed(state.iterations() * kVoices * AX_FRAME_SAMPLES);
    // The voices loop over memory, so AX quits before that vector goes out of scope.
    AXQuit();
}
BENCHMARK(BM_Mix64Voices);

void BM_PlainSum64Voices(benchmark::State& state)
{
    std::vector<int16_t> samples(kLoopSamples);
    for (int i = 0; i < kLoopSamples; ++i)
        samples[i] = int16_t(8000 * std::sin(i * 0.05));
    std::vector<int32_t> out(AX_FRAME_SAMPLES * 2);
    uint32_t position = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        for (int v = 0; v < kVoices; ++v) {
            for (int s = 0; s < AX_FRAME_SAMPLES; ++s) {
                // position may wrap at 32 bits without a jump, because 2^32 is a multiple of 4096.
                int32_t x = samples[(position + v * 37 + s) % kLoopSamples];
                // The shift divides by 32, so 64 voices at a peak of 8000 add up to at most 64 *
                // 250 = 16000.
                out[s * 2] += x >> 5;
                out[s * 2 + 1] += x >> 5;
            }
        }
        position += AX_FRAME_SAMPLES;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVoices * AX_FRAME_SAMPLES);
}
BENCHMARK(BM_PlainSum64Voices);

}  // namespace
