// Sound file throughput: a 4 MB bank read in 32 KB transfers through the
// game's deferred IO hook (resolver slot, disc stand-in, bounce buffer),
// and the same file read by an automatic stream on the game's device (IO
// thread, scheduler, IO blocks, the client taking and releasing buffers),
// each against fread of the same file in the same chunks in the same
// iteration. Disc reads complete inline (the deterministic mode), so the
// figure is the engine's and the stand-in's cost, not a drive's.
#include <benchmark/benchmark.h>

#include "engine/file/dosio.h"
#include "sdk/dvd/control.h"
#include "sdk/os/control.h"
#include "sound/snd_file_access.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SND::StreamMgr;

const uint32_t kFileSize = 4u << 20;
const uint32_t kTransfer = 0x8000;

struct SScratch {
    std::string root;
    std::string hostFile;
    ~SScratch()
    {
        if (!root.empty())
            std::system(("rm -rf " + root).c_str());
    }
};

bool setUpDisc(SScratch& scratch)
{
    char pattern[] = "/tmp/streambenchXXXXXX";
    if (!mkdtemp(pattern))
        return false;
    scratch.root = pattern;
    const std::string dir = scratch.root + "/sound/GeneratedSoundBanks/Wii";
    if (std::system(("mkdir -p " + dir).c_str()) != 0)
        return false;
    scratch.hostFile = dir + "/Big.bnk";
    FILE* f = fopen(scratch.hostFile.c_str(), "wb");
    if (!f)
        return false;
    std::vector<unsigned char> bytes(kFileSize);
    for (uint32_t i = 0; i < kFileSize; ++i)
        bytes[i] = (unsigned char)(i * 13u + (i >> 12));
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    OSControlSetDeterministic(TRUE);
    resetGetFileInfoHooks();
    return ok && DVDControlSetRoot(scratch.root.c_str());
}

void ignoreEnd(SndAsyncIOTransferInfo*, SNDRESULT) {}

double secondsOf(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double timeFread(const std::string& path, std::vector<unsigned char>& buffer, bool& ok)
{
    auto t0 = std::chrono::steady_clock::now();
    FILE* f = fopen(path.c_str(), "rb");
    for (uint32_t pos = 0; f && pos < kFileSize; pos += kTransfer)
        ok = ok && fread(buffer.data(), 1, kTransfer, f) == kTransfer;
    if (f)
        fclose(f);
    ok = ok && f;
    return secondsOf(t0);
}

// The run's MB/s of the engine's path and of fread over the same bytes.
void report(benchmark::State& state, bool ok, const char* counter, double engineSeconds, double freadSeconds)
{
    if (!ok)
        state.SkipWithError("a read failed");
    const double mb = double(kFileSize) * double(state.iterations()) / (1024.0 * 1024.0);
    state.counters[counter] = engineSeconds > 0 ? mb / engineSeconds : 0;
    state.counters["fread_MBps"] = freadSeconds > 0 ? mb / freadSeconds : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_DeferredHookAgainstFread(benchmark::State& state)
{
    SScratch scratch;
    SndFileDesc desc;
    bool openNow = true;
    if (!setUpDisc(scratch) || sndFileResolver.Open("Big.bnk", SndOpenMode_Read, nullptr, openNow, desc) != SND_Success) {
        state.SkipWithError("no scratch disc");
        return;
    }
    std::vector<unsigned char> buffer(kTransfer);
    double hookSeconds = 0, freadSeconds = 0;
    bool ok = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (uint32_t pos = 0; pos < kFileSize; pos += kTransfer) {
            SndAsyncIOTransferInfo t = {pos, kTransfer, kTransfer, buffer.data(), ignoreEnd, nullptr, nullptr};
            SndIoHeuristics h = {0.0f, 50};
            ok = ok && sndIOHookDeferred.Read(desc, h, t) == SND_Success;
        }
        double e = secondsOf(t0);
        double b = timeFread(scratch.hostFile, buffer, ok);
        hookSeconds += e;
        freadSeconds += b;
        state.SetIterationTime(e);
        benchmark::DoNotOptimize(buffer.data());
    }
    sndIOHookDeferred.Close(desc);
    report(state, ok, "hook_MBps", hookSeconds, freadSeconds);
}

BENCHMARK(BM_DeferredHookAgainstFread)->Unit(benchmark::kMillisecond)->UseManualTime();

// The game's stream set-up: 16 IO blocks of 32 KB on the deferred device.
bool startStreams()
{
    sndInitHeap();
    SndMemSettings mem = {10};
    if (SND::MemoryMgr::Init(&mem) != SND_Success)
        return false;
    SndStreamMgrSettings streams;
    GetDefaultSettings(streams);
    if (!Create(streams))
        return false;
    SetFileLocationResolver(&sndFileResolver);
    SndDeviceSettings device;
    GetDefaultDeviceSettings(device);
    device.uIOMemorySize = 0x80000;
    device.uGranularity = kTransfer;
    device.uSchedulerTypeFlags = 2;
    return CreateDevice(device, &sndIOHookDeferred) != kInvalidDeviceID;
}

void stopStreams()
{
    if (SND::ISndStreamMgr::m_pStreamMgr)
        SND::ISndStreamMgr::m_pStreamMgr->Destroy();
    SND::MemoryMgr::Term();
    sndKillHeap();
}

void BM_AutoStreamAgainstFread(benchmark::State& state)
{
    SScratch scratch;
    if (!setUpDisc(scratch) || !startStreams()) {
        stopStreams();
        state.SkipWithError("no scratch disc or stream manager");
        return;
    }
    std::vector<unsigned char> buffer(kTransfer);
    double streamSeconds = 0, plainSeconds = 0;
    bool ok = true;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // A client that consumes 4 MB/s (4000 bytes per ms) plays the file through.
        SndAutoStmHeuristics h = {4000.0f, 0, 0, 1, 50};
        ISndAutoStream* s = nullptr;
        ok = ok && SND::ISndStreamMgr::m_pStreamMgr->CreateAuto("Big.bnk", nullptr, h, nullptr, s, true) == SND_Success;
        uint64_t total = 0;
        if (s && s->Start() == SND_Success) {
            void* data = nullptr;
            uint32_t size = 0;
            while (s->GetBuffer(data, size, true) == SND_DataReady) {
                total += size;
                benchmark::DoNotOptimize(static_cast<unsigned char*>(data)[0]);
                s->ReleaseBuffer();
            }
        }
        if (s)
            s->Destroy();
        ok = ok && total == kFileSize;
        double e = secondsOf(t0);
        double b = timeFread(scratch.hostFile, buffer, ok);
        streamSeconds += e;
        plainSeconds += b;
        state.SetIterationTime(e);
    }
    stopStreams();
    report(state, ok, "stream_MBps", streamSeconds, plainSeconds);
}

BENCHMARK(BM_AutoStreamAgainstFread)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
