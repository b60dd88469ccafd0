// Audio frames per second of 16 stereo voices streamed (the streamed
// sources: stream buffers taken, deinterleaved into each voice's ring, the
// loop made by moving the stream) against 16 voices of the same looping
// media in memory, each rendered through the low-level engine and the AX
// mix on this thread with the AX frame callback off. The streams come from
// the test stream device (buffers held in memory, always ready), so the
// figure is the sources' cost, not a disc's.
#include "bench/bench_pair.h"
#include "bench/sound_bench_engine.h"
#include "sdk/ax/control.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/bank_builder.h"
#include "tests/support/rifx_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

const uint32_t kVoices = 16;
const uint32_t kMaster = 0x7FF;
const uint32_t kInMemory = 0x501, kStreamed = 0x502;
const uint32_t kMedia = 0x801, kFile = 77;
const uint32_t kFrames = 32000;

SRifxMedia stereoLoop()
{
    SRifxMedia media;
    media.channels = 2;
    media.samples = sndSquareWave(size_t(kFrames) * 2);
    return media;
}

struct SEngine {
    void* bankBytes = nullptr;
    std::unique_ptr<CSndMemStreamDevice> device;
    bool up = false;
    SEngine()
    {
        if (!sndStartEngineManagers() || !sndStartEngineCore(0x100000))
            return;
        AXControlTick(1);
        device.reset(new CSndMemStreamDevice());
        SRifxMedia media = stereoLoop();
        SBankNode node;
        node.bus = kMaster;
        SBankLoop forever;
        forever.count = 0;
        SBankSource memory, streamed;
        memory.sourceID = kMedia;
        streamed.streamType = 1;
        streamed.sourceID = kMedia + 1;
        streamed.fileID = kFile;
        CHircBuilder items;
        items.bus(kMaster).sound(kInMemory, memory, node, forever).sound(kStreamed, streamed, node, forever);
        const HostBytes bytes = CBankBuilder(0xB00).media({{kMedia, writeRifx(media)}}).hirc(items).bytes();
        media.streamed = true;
        device->addFile(kFile, writeRifx(media));
        up = sndBenchLoadBank(bytes, &bankBytes);
    }
    ~SEngine()
    {
        if (device)
            device->uninstall();
        sndStopEngine();
        device.reset();
        ourFree2(bankBytes);
    }
};

// Starts 16 voices of the sound; false when they do not all run.
bool startVoices(uint32_t sound)
{
    for (uint32_t i = 0; i < kVoices; ++i)
        if (sndPlayNode(sound) != SND_Success)
            return false;
    SND::SoundEngine::RenderAudio();
    AXControlTick(2);
    return AXControlRunningVoices() == 2 * kVoices;
}

void stopVoices()
{
    OSLockMutex(&g_csMain);
    for (CSndPBI* pbi = CSndURenderer::FirstPBI(); pbi; pbi = pbi->pNextItem)
        pbi->_Stop(eSndPBIStopMode_Normal, false);
    OSUnlockMutex(&g_csMain);
    SND::SoundEngine::RenderAudio();
    AXControlTick(4);
}

void BM_SixteenStereoVoicesStreamedAgainstInMemory(benchmark::State& state)
{
    SEngine engine;
    if (!engine.up) {
        state.SkipWithError("the sound engine did not start");
        return;
    }
    if (!startVoices(kStreamed)) {
        state.SkipWithError(("the streamed sound runs " + std::to_string(AXControlRunningVoices()) + " voices").c_str());
        return;
    }
    const AXUserCallback frameCallback = AXRegisterCallback(nullptr);
    SPairClock clock;
    for (auto _ : state) {
        const double ns = SPairClock::timeNs(sndBenchEngineFrame);
        clock.add(ns, 0.0);
        state.SetIterationTime(ns * 1e-9);
    }
    const uint64_t frames = uint64_t(state.iterations());
    const int buffers = engine.device->buffers, seeks = engine.device->seeks;
    AXRegisterCallback(frameCallback);
    stopVoices();
    if (!startVoices(kInMemory)) {
        state.SkipWithError("the in-memory sound did not start its voices");
        return;
    }
    AXRegisterCallback(nullptr);
    for (uint64_t f = 0; f < frames; ++f)
        clock.add(0.0, SPairClock::timeNs(sndBenchEngineFrame));
    AXRegisterCallback(frameCallback);
    stopVoices();
    clock.report(state, double(frames));
    state.counters["streamed_fps"] = clock.engineNs > 0 ? 1e9 * double(frames) / clock.engineNs : 0.0;
    state.counters["in_memory_fps"] = clock.baseNs > 0 ? 1e9 * double(frames) / clock.baseNs : 0.0;
    state.counters["stream_buffers"] = double(buffers);
    state.counters["loop_seeks"] = double(seeks);
}

}  // namespace

BENCHMARK(BM_SixteenStereoVoicesStreamedAgainstInMemory)->UseManualTime()->Iterations(3000);
