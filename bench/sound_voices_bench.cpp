// Audio frames per second of 64 looping in-memory voices rendered through
// the low-level engine (commands, pipelines, sources, volumes every 8
// frames, then the AX mix) against the AX stand-in mixing 64 voices that
// were set up directly on the same media with the same levels. Both sides
// run on this thread with the AX frame callback off: the engine side calls
// the engine's frame itself, then mixes.
#include "bench/bench_pair.h"
#include "bench/sound_bench_engine.h"
#include "sdk/ax/control.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sdk/ax/arena_samples.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t kVoices = 64;
const uint32_t kMaster = 0x7FF;
const uint32_t kSound = 0x501;
const uint32_t kMedia = 0x801;
const uint32_t kSamples = 32000;

struct SEngine {
    void* bankBytes = nullptr;
    bool up = false;
    SEngine()
    {
        if (!sndStartEngineManagers() || !sndStartEngineCore(0x100000))
            return;
        AXControlTick(1);
        SBankNode sound;
        sound.bus = kMaster;
        SBankLoop forever;
        forever.count = 0;
        SBankSource source;
        source.sourceID = kMedia;
        CHircBuilder items;
        items.bus(kMaster).sound(kSound, source, sound, forever);
        HostBytes bytes = CBankBuilder(0xB00)
                              .media({{kMedia, bankRifxWave(sndSquareWave(kSamples))}})
                              .hirc(items)
                              .bytes();
        up = sndBenchLoadBank(bytes, &bankBytes);
    }
    ~SEngine()
    {
        sndStopEngine();
        ourFree2(bankBytes);
    }
};

void BM_SixtyFourVoicesPerFrame(benchmark::State& state)
{
    SEngine engine;
    if (!engine.up) {
        state.SkipWithError("the sound engine did not start");
        return;
    }
    for (uint32_t i = 0; i < kVoices; ++i)
        if (sndPlayNode(kSound) != SND_Success) {
            state.SkipWithError("the sound did not play");
            return;
        }
    SND::SoundEngine::RenderAudio();
    AXControlTick(2);
    if (AXControlRunningVoices() != kVoices) {
        state.SkipWithError(("the engine started " + std::to_string(AXControlRunningVoices()) + " voices").c_str());
        return;
    }
    // The first voice's settings, for the voices set up directly.
    AXControlVoiceInfo model = {};
    for (uint32_t i = 0; i < AX_MAX_VOICES && !model.priority; ++i)
        AXControlGetVoiceInfo(i, &model);
    const AXUserCallback frameCallback = AXRegisterCallback(nullptr);
    SPairClock clock;
    for (auto _ : state) {
        const double ns = SPairClock::timeNs(sndBenchEngineFrame);
        clock.add(ns, 0.0);
        state.SetIterationTime(ns * 1e-9);
    }
    const uint64_t frames = uint64_t(state.iterations());
    // The engine lets its voices go; the same number set directly.
    AXRegisterCallback(frameCallback);
    OSLockMutex(&g_csMain);
    for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
        pbi->_Stop(eSndPBIStopMode_Normal, false);
    OSUnlockMutex(&g_csMain);
    SND::SoundEngine::RenderAudio();
    AXControlTick(4);
    AXRegisterCallback(nullptr);
    // The same samples, big-endian in MEM2, where AX reads them.
    const HostVector<int16_t> wave = sndSquareWave(kSamples);
    std::vector<uint8_t> bigEndian(wave.size() * 2);
    for (size_t i = 0; i < wave.size(); ++i) {
        bigEndian[i * 2] = uint8_t(uint16_t(wave[i]) >> 8);
        bigEndian[i * 2 + 1] = uint8_t(wave[i]);
    }
    CArenaSamples memory(bigEndian);
    const uint32_t base = OSCachedToPhysical(memory.data()) / 2;
    const uint32_t end = base + kSamples - 1;
    AXVPB* voices[kVoices] = {};
    for (AXVPB*& voice : voices) {
        voice = AXAcquireVoice(16, nullptr, 0);
        if (!voice)
            continue;
        AXPBADDR addr = {1, AX_FORMAT_PCM16, base, end, base};
        AXSetVoiceAddr(voice, &addr);
        AXPBMIX mix = {};
        mix.vL = uint16_t(model.mixLevel[0]);
        mix.vR = uint16_t(model.mixLevel[1]);
        AXSetVoiceMix(voice, &mix);
        AXSetVoiceState(voice, AX_VOICE_RUN);
    }
    for (uint64_t f = 0; f < frames; ++f)
        clock.add(0.0, SPairClock::timeNs([] { AXControlTick(1); }));
    for (AXVPB* voice : voices)
        AXFreeVoice(voice);
    AXRegisterCallback(frameCallback);
    clock.report(state, double(frames));
    state.counters["engine_fps"] = clock.engineNs > 0 ? 1e9 * double(frames) / clock.engineNs : 0.0;
    state.counters["base_fps"] = clock.baseNs > 0 ? 1e9 * double(frames) / clock.baseNs : 0.0;
}

}  // namespace

BENCHMARK(BM_SixtyFourVoicesPerFrame)->UseManualTime()->Iterations(3000);
