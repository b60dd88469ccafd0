// The demo run's mix inside the test program: the game's own run over the
// well-danced script with the AX output kept in memory and, at every
// retrace, which music the game has playing (the menus' background music or
// the song's), whether the stage's sound emitters are playing and what the
// stage environment's reverb returned. What sounds when: every stretch of
// music has sound, the song's bars start on their samples, the stage's
// emitters play while the stage is loaded and are heard where the music
// rests, the reverb runs through the song, the lead speaks the chart's
// lines, the results' lines play out, and nothing the run posts is missing
// from the disc's banks. A program of its own, so that CTest runs
// it beside the demo run's other check.
#include "tests/game/demo_startup.h"

#include "game/actors/sound_emitter.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/vo_manager.h"
#include "sdk/ax/control.h"
#include "sdk/nand/control.h"
#include "sdk/vi/vi.h"
#include "sdk/wpad/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_event_names.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_reverb_fx.h"
#include "sound/sound_engine.h"
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const int kSoundRunFrames = 2200;
const int64_t kSamplesPerMs = 32;
// The song: 120 bpm in 4/4, 16 bars and the closing chord on the 17th.
const int64_t kBarSamples = 2000 * kSamplesPerMs;
const int kSongBars = 17;
// A music stretch is heard once its stream has started (its look-ahead and
// the first buffers) and until its fade-out begins; in between, every
// 100 ms window must sound.
const int64_t kWindow = 100 * kSamplesPerMs;
const int64_t kStartGrace = 400 * kSamplesPerMs;
const int64_t kEndGrace = 300 * kSamplesPerMs;
const double kAudibleRms = 150.0;

// The song stage's emitters (DemoSong.lvl).
const char* const kStageEmitters[] = {"HouseMurmur", "TrussHum", "StackFan"};
const int kStageEmitterCount = 3;

struct SMusicMark {
    int64_t sample;  // where the retrace falls in the mix
    bool menuMusic;
    bool songMusic;
    int emitters;        // stage emitters whose sound is playing
    uint32_t reverbFrames;  // AX frames the reverbs processed so far
    int32_t reverbPeak;  // the last one's largest magnitude
    int32_t voLines;     // voice-over lines started so far
    bool voPlaying;      // the last of them still plays
};

struct SStretch {
    int64_t begin, end;  // samples
    bool song;
};

// A voice-over line as the retraces saw it: from the first retrace it was
// the manager's line to the last one on which it still played.
struct SLine {
    int64_t begin, end;  // samples
    bool duringSong;     // the song's music played as it began
};

std::vector<SMusicMark> sMarks;
VIRetraceCallback sGameRetrace = nullptr;
uint64_t sFirstAxFrame = 0;

bool active(SndPlayingID id)
{
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    return id && playing && playing->IsActive(id);
}

void observeRetrace(u32 count)
{
    if (sGameRetrace)
        sGameRetrace(count);
    SMusicMark mark;
    mark.sample = int64_t(AXControlGetFrameCount() - sFirstAxFrame) * AX_FRAME_SAMPLES;
    mark.menuMusic = gSound && gSound->getMusicName()[0] && active(gSound->getMusicInstance().getPlayingID());
    mark.songMusic = wg_poMetronome && wg_poMetronome->m_bRunning &&
                     active(wg_poMetronome->m_oMusicInstance.getPlayingID());
    mark.emitters = 0;
    for (const char* name : kStageEmitters) {
        CActor* actor = gGameBase ? gGameBase->findActorByName(name) : nullptr;
        if (actor && actor->getClassType() == &CSoundEmitter::registryEntry)
            mark.emitters += active(static_cast<CSoundEmitter*>(actor)->playingSound.getPlayingID()) ? 1 : 0;
    }
    mark.reverbFrames = reverbFxStats().frames;
    mark.reverbPeak = reverbFxStats().lastPeak;
    mark.voLines = wg_poVadivVOManager ? wg_poVadivVOManager->m_nLinesStarted : 0;
    mark.voPlaying = wg_poVadivVOManager && wg_poVadivVOManager->m_aoEntry[0].oInstance.isPlaying();
    sMarks.push_back(mark);
}

class DemoRunSound : public DemoDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        const std::string vadiv = toolPath("vadiv");
        const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
        const std::string script = bin.substr(0, bin.rfind('/')) + "/data/remotes/Demo_run_well.txt";
        if (!flash.init("demo_run_sound_flash") || !NANDControlSetRoot(flash.path()))
            return;
        char error[256] = {};
        if (!WPADControlLoadScript(script.c_str(), error, sizeof error))
            return;
        startGame("data/songs/Demo.xml");
        if (!started)
            return;
        AXControlOutputBuffer();
        sFirstAxFrame = AXControlGetFrameCount();
        sMarks.clear();
        sGameRetrace = VISetPreRetraceCallback(observeRetrace);
        gGame.setFrameLimit(kSoundRunFrames);
        gGame.run();
        VISetPreRetraceCallback(sGameRetrace);
        uint32_t count = 0;
        const s16* out = AXControlGetBuffer(&count);
        for (uint32_t i = 0; i < count; ++i)
            left.push_back(out[2 * i]);
        unknownEvents = SND::SoundEngine::GetUnknownEventCount();
        for (uint32_t i = 0; i < unknownEvents; ++i) {
            char name[64];
            const uint32_t id = SND::SoundEngine::GetUnknownEvent(i);
            const char* known = SND::SoundEngine::NameOf(id, name, sizeof name);
            unknownNames += std::string(known ? known : "?") + " ";
        }
    }
    static void TearDownTestSuite()
    {
        AXControlOutputNone();
        WPADControlUnloadScript();
        stopGame();
        flash.kill();
    }

    // The stretches in which the game had music playing.
    static std::vector<SStretch> stretches()
    {
        std::vector<SStretch> out;
        for (size_t i = 0; i < sMarks.size(); ++i) {
            const bool on = sMarks[i].menuMusic || sMarks[i].songMusic;
            const bool wasOn = i > 0 && (sMarks[i - 1].menuMusic || sMarks[i - 1].songMusic);
            if (on && !wasOn)
                out.push_back({sMarks[i].sample, sMarks[i].sample, false});
            if (on) {
                out.back().end = sMarks[i].sample;
                out.back().song = out.back().song || sMarks[i].songMusic;
            }
        }
        return out;
    }
    // The voice-over lines the run started, in order.
    static std::vector<SLine> voiceLines()
    {
        std::vector<SLine> out;
        for (size_t i = 1; i < sMarks.size(); ++i) {
            if (sMarks[i].voLines != sMarks[i - 1].voLines)
                out.push_back({sMarks[i].sample, sMarks[i].sample, sMarks[i].songMusic});
            if (!out.empty() && sMarks[i].voPlaying && sMarks[i].voLines == sMarks[i - 1].voLines)
                out.back().end = sMarks[i].sample;
        }
        return out;
    }
    static double rms(int64_t begin, int64_t samples)
    {
        double sum = 0.0;
        for (int64_t i = begin; i < begin + samples; ++i)
            sum += double(left[size_t(i)]) * double(left[size_t(i)]);
        return std::sqrt(sum / double(samples));
    }
    // The sample of the steepest rise within radius of at.
    static int64_t steepestRise(int64_t at, int64_t radius)
    {
        int64_t best = -1;
        int32_t rise = -1;
        for (int64_t i = at - radius; i <= at + radius; ++i) {
            if (i < 1 || i >= int64_t(left.size()))
                continue;
            const int32_t d = int32_t(left[size_t(i)]) - int32_t(left[size_t(i - 1)]);
            if (d > rise) {
                rise = d;
                best = i;
            }
        }
        return best;
    }

    // Where the mix around `from` (its first kick) recurs best near `at`:
    // the place within radius of at whose window correlates most with it.
    static int64_t bestMatch(int64_t from, int64_t at, int64_t radius)
    {
        const int64_t before = 16, after = 240;
        int64_t best = -1;
        double top = -1e300;
        for (int64_t p = at - radius; p <= at + radius; ++p) {
            double sum = 0.0;
            for (int64_t k = -before; k < after; ++k)
                sum += double(left[size_t(from + k)]) * double(left[size_t(p + k)]);
            if (sum > top) {
                top = sum;
                best = p;
            }
        }
        return best;
    }

    static inline ScratchFolder flash;
    static inline std::vector<int16_t> left;
    static inline uint32_t unknownEvents = 0;
    static inline std::string unknownNames;
};

TEST_F(DemoRunSound, TheRunPostsNoEventThatNoBankHolds)
{
    EXPECT_EQ(0u, unknownEvents) << unknownNames;
}

TEST_F(DemoRunSound, EveryStretchOfMusicSoundsFromTheMenusThroughTheSong)
{
    ASSERT_GT(sMarks.size(), size_t(kSoundRunFrames / 2));
    const std::vector<SStretch> music = stretches();
    // The menus before the song, the song, and the menus after it.
    ASSERT_GE(music.size(), 3u);
    int songs = 0;
    int64_t heard = 0;
    for (const SStretch& s : music) {
        songs += s.song ? 1 : 0;
        for (int64_t w = s.begin + kStartGrace; w + kWindow <= s.end - kEndGrace; w += kWindow) {
            ASSERT_LE(w + kWindow, int64_t(left.size()));
            const double level = rms(w, kWindow);
            EXPECT_GT(level, kAudibleRms) << (s.song ? "song" : "menu") << " music silent at " << w / kSamplesPerMs
                                          << " ms (stretch " << s.begin / kSamplesPerMs << " to "
                                          << s.end / kSamplesPerMs << " ms)";
            heard += kWindow;
        }
    }
    EXPECT_EQ(1, songs);
    // Most of the run has music: the song's 32 s and the menus around it.
    EXPECT_GT(heard, 40000 * kSamplesPerMs);
}

TEST_F(DemoRunSound, TheStagesEmittersPlayWhileTheStageIsLoadedAndAreHeardWhereTheMusicRests)
{
    // The stretch with the stage loaded: from the first retrace with an
    // emitter playing to the last.
    size_t first = sMarks.size(), last = 0;
    for (size_t i = 0; i < sMarks.size(); ++i)
        if (sMarks[i].emitters) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last);
    // All three start with the stage, no later than the song, and play
    // until the stage goes, after the song.
    int64_t songBegin = -1, songEnd = -1;
    for (size_t i = 0; i < sMarks.size(); ++i) {
        if (sMarks[i].songMusic) {
            songBegin = songBegin < 0 ? sMarks[i].sample : songBegin;
            songEnd = sMarks[i].sample;
        }
        if (i > first + 1 && i < last) {
            EXPECT_EQ(sMarks[i].emitters, kStageEmitterCount) << "retrace " << i;
        }
    }
    ASSERT_GE(songBegin, 0);
    EXPECT_LE(sMarks[first].sample, songBegin);
    EXPECT_GT(sMarks[last].sample, songEnd);
    // Where no music plays on the stage (the song has ended, the results'
    // music has not begun), the emitters and the reverb carry the mix:
    // every 100 ms window of that stretch sounds.
    int64_t restBegin = -1, restEnd = -1;
    for (size_t i = first; i <= last; ++i) {
        const bool rests = !sMarks[i].songMusic && !sMarks[i].menuMusic && sMarks[i].sample > songEnd;
        if (rests && restBegin < 0)
            restBegin = sMarks[i].sample;
        if (!rests && restBegin >= 0) {
            restEnd = sMarks[i].sample;
            break;
        }
    }
    ASSERT_GE(restBegin, 0);
    ASSERT_GT(restEnd, restBegin);
    int64_t quiet = 0;
    for (int64_t w = restBegin; w + kWindow <= restEnd; w += kWindow) {
        EXPECT_GT(rms(w, kWindow), kAudibleRms) << "stage silent at " << w / kSamplesPerMs << " ms";
        quiet += kWindow;
    }
    // The stage's own sound is heard for a while between the song and the
    // results' music.
    EXPECT_GT(quiet, 1000 * kSamplesPerMs);
}

TEST_F(DemoRunSound, TheStageEnvironmentsReverbReturnsSoundThroughTheSong)
{
    // The zone sends the emitters to the stage's environment: its reverb
    // processes every frame of the song and returns sound in most of them.
    uint32_t songRetraces = 0, returning = 0;
    for (size_t i = 1; i < sMarks.size(); ++i) {
        if (!sMarks[i].songMusic)
            continue;
        ++songRetraces;
        EXPECT_GT(sMarks[i].reverbFrames, sMarks[i - 1].reverbFrames) << "retrace " << i;
        returning += sMarks[i].reverbPeak > 50 ? 1 : 0;
    }
    ASSERT_GT(songRetraces, 500u);
    EXPECT_GT(returning, songRetraces * 9 / 10);
}

TEST_F(DemoRunSound, EachBarOfTheSongStartsOnItsSample)
{
    const std::vector<SStretch> music = stretches();
    const SStretch* song = nullptr;
    for (const SStretch& s : music)
        if (s.song)
            song = &s;
    ASSERT_NE(nullptr, song);
    // The first bar's kick is the steepest rise of the song's first second
    // after its look-ahead. A kick starts every bar of drums, over bass
    // notes and chords that change from bar to bar: the kick's first
    // samples recur best a whole number of bars later, to the sample. The
    // closing chord (a kick under a loud chord) starts on the 17th bar line:
    // its kick is the steepest rise there. A clip late by part of a frame
    // would move them by 32 samples or more. The stage's ambience under the
    // song (its emitters and their reverb, louder or softer as the camera
    // moves) may move a match by a sample.
    const int64_t kAmbienceSlack = 2;
    // A voice line over a bar line (the lead's lines) moves the match
    // too: those bars are left out.
    const int64_t first = steepestRise(song->begin + 450 * kSamplesPerMs, 450 * kSamplesPerMs);
    ASSERT_GT(first, 400);
    const std::vector<SLine> lines = voiceLines();
    int checked = 0;
    for (int bar = 1; bar < kSongBars; ++bar) {
        const int64_t expected = first + bar * kBarSamples;
        ASSERT_LT(expected + 400, int64_t(left.size()));
        bool spoken = false;
        for (const SLine& line : lines)
            spoken |= line.begin < expected + 500 && line.end + kWindow > expected - 500;
        if (spoken)
            continue;
        ++checked;
        const int64_t found = bar + 1 < kSongBars ? bestMatch(first, expected, 100) : steepestRise(expected, 400);
        EXPECT_NEAR(double(expected), double(found), double(kAmbienceSlack)) << "bar " << bar + 1;
    }
    EXPECT_GE(checked, kSongBars - 4);
}

TEST_F(DemoRunSound, TheLeadSpeaksTheChartsLinesOverTheSong)
{
    // The chart names three lines (measures 3, 5 and 9), a bar and more
    // apart; each is heard to its end (the shortest, "Great moves!", lasts
    // 1.2 s).
    std::vector<SLine> song;
    for (const SLine& line : voiceLines())
        if (line.duringSong)
            song.push_back(line);
    ASSERT_EQ(3u, song.size());
    for (size_t i = 0; i < song.size(); ++i) {
        EXPECT_GT(song[i].end - song[i].begin, 1000 * kSamplesPerMs) << "line " << i;
        if (i > 0) {
            EXPECT_GT(song[i].begin - song[i - 1].begin, kBarSamples) << "line " << i;
        }
    }
}

TEST_F(DemoRunSound, TheResultsLinesPlayOutOneAfterAnother)
{
    // After the song the results screen says its opening line, the two
    // comments and the prompt, each to its end (every one lasts 2 s or
    // more) and none over another.
    int64_t songEnd = -1;
    for (const SMusicMark& mark : sMarks)
        songEnd = mark.songMusic ? mark.sample : songEnd;
    ASSERT_GE(songEnd, 0);
    std::vector<SLine> results;
    for (const SLine& line : voiceLines())
        if (line.begin > songEnd)
            results.push_back(line);
    ASSERT_GE(results.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GT(results[i].end - results[i].begin, 1800 * kSamplesPerMs) << "line " << i;
        if (i > 0) {
            EXPECT_GT(results[i].begin, results[i - 1].end) << "line " << i;
        }
    }
}

}  // namespace
