// Sound banks loaded from memory by the bank thread (header, media index
// and table, hierarchy items created and indexed) against copying the same
// bytes with memcpy, in the same run. Both sides are timed on the wall
// clock: the load runs on the bank thread while the caller waits.
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t kBankID = 0xB00;

bool startEngine()
{
    return sndStartEngineManagers() && sndStartEngineCore(0x400000);
}

// A bank of n sounds, each with media of 2048 samples, on one bus, with a
// play action each.
HostBytes bankOf(int n)
{
    HostVector<int16_t> samples(2048);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 37) & 0x3FFF);
    HostVector<SBankMedia> media;
    CHircBuilder items;
    items.bus(1);
    for (int i = 0; i < n; ++i) {
        media.push_back({uint32_t(1000 + i), bankRifxWave(samples)});
        SBankSource source;
        source.sourceID = uint32_t(1000 + i);
        items.sound(uint32_t(2000 + i), source, 1);
        SBankAction play;
        play.id = uint32_t(3000 + i);
        play.target = uint32_t(2000 + i);
        items.action(play);
    }
    return CBankBuilder(kBankID).media(media).hirc(items).bytes();
}

double nowNs()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void BM_BankLoadFromMemoryVsMemcpy(benchmark::State& state)
{
    static bool started = startEngine();
    if (!started) {
        state.SkipWithError("the sound engine did not start");
        return;
    }
    const HostBytes bytes = bankOf(int(state.range(0)));
    uint8_t* bank = static_cast<uint8_t*>(aligned_alloc(32, (bytes.size() + 31) & ~size_t(31)));
    uint8_t* copy = static_cast<uint8_t*>(aligned_alloc(32, (bytes.size() + 31) & ~size_t(31)));
    memcpy(bank, bytes.data(), bytes.size());
    double engineNs = 0, baseNs = 0;
    for (auto _ : state) {
        uint32_t id = 0;
        double t0 = nowNs();
        SNDRESULT result = SND::SoundEngine::LoadBank(bank, uint32_t(bytes.size()), id);
        double t1 = nowNs();
        memcpy(copy, bank, bytes.size());
        benchmark::ClobberMemory();
        double t2 = nowNs();
        engineNs += t1 - t0;
        baseNs += t2 - t1;
        state.SetIterationTime((t1 - t0) * 1e-9);
        if (result != SND_Success) {
            state.SkipWithError("the bank did not load");
            break;
        }
        state.PauseTiming();
        SND::SoundEngine::UnloadBank(id, nullptr);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    if (n > 0 && engineNs > 0) {
        state.counters["engine_ns"] = engineNs / n;
        state.counters["base_ns"] = baseNs / n;
        state.counters["speed_x"] = baseNs / engineNs;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    free(bank);
    free(copy);
}
BENCHMARK(BM_BankLoadFromMemoryVsMemcpy)->Arg(16)->Arg(256)->UseManualTime();

}  // namespace
