// Audio frames per second of a music segment of eight tracks played with
// every music callback (entry, bars, beats, grid, user cues, exit), against
// the same eight clips played as plain looping sounds. Both run through the
// engine's own frame (commands, the music renderer, the low-level engine,
// the mix) on the manual AX clock; the time is the wall time of the frames,
// since the audio thread does the work.
#include "bench/sound_bench_engine.h"
#include "engine/core/heap.h"
#include "sound/music/snd_music_engine.h"
#include "sound/snd_playing_mgr.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

const uint32_t kTracks = 8;
const uint32_t kFramesPerRound = 64;
const uint32_t kBenchBus = 0x8E00;
const uint32_t kBenchSegment = 0x8E01;
const uint32_t kBenchFirstTrack = 0x8E10;
const uint32_t kBenchFirstSound = 0x8E20;
const uint32_t kBenchFirstMedia = 0x8E30;
const uint32_t kBenchMusicAction = 0x8E40;
const uint32_t kBenchFirstSoundAction = 0x8E50;
const char* const kBenchMusicEvent = "Bench_Music";
const char* const kBenchSoundsEvent = "Bench_Sounds";
const SndGameObjectID kBenchObject = 0x77;
const size_t kToneSamples = 32000;  // one second, looped

// Eight one-second tones; a 60 s segment whose eight tracks loop them, and
// the same tones as eight looping sounds.
HostBytes benchBank()
{
    CBankBuilder bank(0xBE0);
    HostVector<SBankMedia> media;
    CHircBuilder items;
    items.bus(kBenchBus);
    HostVector<uint32_t> tracks, soundActions;
    for (uint32_t i = 0; i < kTracks; ++i) {
        HostVector<int16_t> tone(kToneSamples);
        for (size_t s = 0; s < kToneSamples; ++s)
            tone[s] = (s / (4 + i)) % 2 ? 3000 : -3000;
        media.push_back({kBenchFirstMedia + i, bankRifxWave(tone)});
        SBankSource source;
        source.sourceID = kBenchFirstMedia + i;
        SBankMusicTrack track;
        track.id = kBenchFirstTrack + i;
        track.sources.push_back(source);
        track.loop.count = 0;  // the source loops under its clip
        SBankTrackClip clip;
        clip.sourceID = source.sourceID;
        clip.playAtMs = 0.0;
        clip.srcDurationMs = 1000.0;
        clip.endTrimMs = 59000.0;  // the clip loops its source for 60 s
        track.clips.push_back(clip);
        items.item(11, bankMusicTrackBody(track));
        tracks.push_back(track.id);
        SBankNode node;
        node.bus = kBenchBus;
        SBankLoop loop;
        loop.count = 0;
        items.sound(kBenchFirstSound + i, source, node, loop);
        SBankAction play;
        play.id = kBenchFirstSoundAction + i;
        play.target = kBenchFirstSound + i;
        items.action(play);
        soundActions.push_back(play.id);
    }
    SBankMusicSegment segment;
    segment.music.id = kBenchSegment;
    segment.music.node.bus = kBenchBus;
    segment.music.children = tracks;
    segment.music.gridPeriodMs = 500.0;
    segment.music.tempo = 120.0f;
    segment.music.beatsPerBar = 4;
    segment.music.beatValue = 4;
    segment.music.ownMeter = 1;
    segment.durationMs = 61000.0;
    segment.cues = {{1, 0.0}, {2, 1000.0}, {3, 2000.0}, {4, 60000.0}};
    items.item(10, bankMusicSegmentBody(segment));
    SBankAction play;
    play.id = kBenchMusicAction;
    play.target = kBenchSegment;
    items.action(play).event(bankNameID(kBenchMusicEvent), {kBenchMusicAction});
    items.event(bankNameID(kBenchSoundsEvent), soundActions);
    return bank.media(media).hirc(items).bytes();
}

uint64_t gBenchCallbacks = 0;
void countCallback(uint32_t, void*)
{
    ++gBenchCallbacks;
}

// Frames per second of the event played with the flags.
void runFrames(benchmark::State& state, const char* event, uint32_t flags)
{
    if (!sndStartEngineManagers() || !sndStartEngineCore(0x100000)) {
        state.SkipWithError("the sound engine did not start");
        return;
    }
    SND::MusicEngine::Init(nullptr);
    void* block = nullptr;
    if (!sndBenchLoadBank(benchBank(), &block)) {
        state.SkipWithError("the bench bank did not load");
    } else {
        SND::SoundEngine::RegisterGameObj(kBenchObject, "bench");
        SND::SoundEngine::PostEvent(bankNameID(event), kBenchObject, flags, countCallback, nullptr, nullptr);
        SND::SoundEngine::RenderAudio();
        AXControlTick(4);
        uint64_t frames = 0;
        double seconds = 0.0;
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kFramesPerRound; ++i) {
                SND::SoundEngine::RenderAudio();
                AXControlTick(1);
            }
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            seconds += d.count();
            frames += kFramesPerRound;
            state.SetIterationTime(d.count());
        }
        state.counters["frames_per_s"] = seconds > 0.0 ? double(frames) / seconds : 0.0;
        state.counters["voices"] = double(AXControlRunningVoices());
        SND::SoundEngine::StopAll(kBenchObject);
        SND::SoundEngine::RenderAudio();
        AXControlTick(4);
        SND::SoundEngine::UnregisterGameObj(kBenchObject);
    }
    SND::MusicEngine::Term();
    sndStopEngine();
    if (block)
        ourFree2(block);
}

void BM_MusicSegmentOf8TracksWithAllCallbacks(benchmark::State& state)
{
    gBenchCallbacks = 0;
    runFrames(state, kBenchMusicEvent,
              SndCallback_MusicSyncEntry | SndCallback_MusicSyncBar | SndCallback_MusicSyncBeat |
                  SndCallback_MusicSyncGrid | SndCallback_MusicSyncUserCue | SndCallback_MusicSyncExit);
    state.counters["callbacks"] = double(gBenchCallbacks);
}
BENCHMARK(BM_MusicSegmentOf8TracksWithAllCallbacks)->UseManualTime()->Iterations(200);

void BM_TheSameClipsAsPlainSounds(benchmark::State& state)
{
    runFrames(state, kBenchSoundsEvent, 0);
}
BENCHMARK(BM_TheSameClipsAsPlainSounds)->UseManualTime()->Iterations(200);

}  // namespace
