// Music whose meter lies at or past its ends: tempos of zero, below zero,
// not a number, infinite, far too fast or far too slow, time signatures of
// 0, 1 and 255, grids of no period. The segment plays and ends, beats and
// bars come exactly where the grid puts them (none from a meter that is
// not valid), and nothing floods, hangs or stays behind.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/sound/music/snd_music_play_fixture.h"
#include "tests/sound/music/snd_music_switch_flow_fixture.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/rifx_writer.h"

namespace snd_music_extremes {

using namespace musicplay;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const uint32_t kMeterFlags = SndCallback_MusicSyncEntry | SndCallback_MusicSyncBar | SndCallback_MusicSyncBeat |
                             SndCallback_MusicSyncExit | SndCallback_MusicSyncUserCue | SndCallback_MusicSyncGrid;
const uint32_t kWholeSegmentFrames = (kPreEntry + kActive + kPostExit) / kFrame + 1;

class SndMusicExtremesTest : public SndMusicPlayFixture {
protected:
    // Beats (or bars) from the entry cue to the exit cue of the fixture's
    // segment for lines `every` samples apart; none without lines.
    static uint32_t linesIn(int64_t every) { return every > 0 ? uint32_t(kActive / every + 1) : 0u; }
    static int64_t beatOf(float tempo, uint8_t beatValue)
    {
        if (!(tempo > 0.0f) || beatValue == 0)
            return 0;
        const double beat = std::round(32000.0 * (60.0 / double(tempo)) * (4.0 / beatValue));
        return beat >= 2147483647.0 ? 2147483647 : int64_t(beat);
    }
};

struct SMeterCase {
    const char* name;
    float tempo;
    uint8_t beatsPerBar, beatValue;
    double gridPeriodMs;
    bool valid;
};

TEST_F(SndMusicExtremesTest, AnyMeterPlaysTheSegmentWithItsBeatsAndBarsOnTheGrid)
{
    const SMeterCase cases[] = {
        {"120 bpm 4/4", 120.0f, 4, 4, 2000.0, true},
        {"tempo 0", 0.0f, 4, 4, 2000.0, false},
        {"negative tempo", -120.0f, 4, 4, 2000.0, false},
        {"NaN tempo", kNaN, 4, 4, 2000.0, false},
        {"infinite tempo", kInf, 4, 4, 2000.0, true},  // lines no sample apart: none
        {"1e9 bpm", 1e9f, 4, 4, 2000.0, true},
        {"100000 bpm", 1e5f, 4, 4, 2000.0, true},      // a beat every 19 samples
        {"0.001 bpm", 1e-3f, 4, 4, 2000.0, true},      // the bar saturates
        {"1e-30 bpm", 1e-30f, 4, 4, 2000.0, true},
        {"0/4", 120.0f, 0, 4, 2000.0, false},
        {"4/0", 120.0f, 4, 0, 2000.0, false},
        {"1/1", 120.0f, 1, 1, 2000.0, true},
        {"255/255", 120.0f, 255, 255, 2000.0, true},
        {"255/1", 60.0f, 255, 1, 2000.0, true},
        {"grid period 0", 120.0f, 4, 4, 0.0, false},
        {"negative grid period", 120.0f, 4, 4, -2000.0, false},
        {"NaN grid period", 120.0f, 4, 4, std::numeric_limits<double>::quiet_NaN(), false},
        {"grid period of a sample's fraction", 120.0f, 4, 4, 0.001, true},
    };
    for (const SMeterCase& c : cases) {
        SCOPED_TRACE(c.name);
        SMusicBankLayout layout;
        layout.clips = {clip(0.0, 150000 / 32.0)};
        layout.tempo = c.tempo;
        layout.beatsPerBar = c.beatsPerBar;
        layout.beatValue = c.beatValue;
        layout.gridPeriodMs = c.gridPeriodMs;
        mCalls.clear();
        ASSERT_NE(post(layout, kMeterFlags), 0u);
        frames(kWholeSegmentFrames + 4);
        const int64_t beat = c.valid ? beatOf(c.tempo, c.beatValue) : 0;
        const int64_t bar = std::min<int64_t>(beat * c.beatsPerBar, 2147483647);
        EXPECT_EQ(callsOf(SndCallback_MusicSyncBeat).size(), linesIn(beat));
        EXPECT_EQ(callsOf(SndCallback_MusicSyncBar).size(), linesIn(bar));
        EXPECT_EQ(callsOf(SndCallback_MusicSyncEntry).size(), 1u);
        EXPECT_EQ(callsOf(SndCallback_MusicSyncExit).size(), 1u);
        EXPECT_EQ(callsOf(SndCallback_MusicSyncUserCue).size(), 1u);
        EXPECT_GT(axPeakOfLastFrames(uint32_t(kWholeSegmentFrames)), 0);
        // The segment is over: nothing is left playing.
        {
            SMusicMainLock lock;
            EXPECT_TRUE(musicInstances().empty());
            EXPECT_EQ(CSndMusicRenderer::FirstContext(), nullptr);
        }
        SND::SoundEngine::UnregisterGameObj(kObject);
        mRegistered = false;
        sndRenderFrames(1);
        ASSERT_EQ(unload(), SND_Success);
    }
}

// The bank of a streamed segment unloaded while the segment plays, at its
// first frame, in its look-ahead, on its clip and in its post-exit: the
// music ends at once, its stream is closed, its voices are given back, and
// the bank loaded again plays the segment as before.
TEST_F(SndMusicExtremesTest, AStreamedSegmentWhoseBankGoesMidPlayEndsAndPlaysAgainAfterAReload)
{
    const size_t tone = 40000;
    CSndMemStreamDevice device;
    addStreamedTone(device, tone);
    SMusicBankLayout layout;
    layout.streamType = 1;
    layout.lookAheadMs = 250;
    layout.clips = {clip(samplesToMs(kPreEntry), tone / 32.0)};
    const uint32_t unloadAt[] = {0, 1, 30, 200, 700, 1500};
    uint32_t settled = 0;
    for (uint32_t at : unloadAt) {
        SCOPED_TRACE(at);
        ASSERT_NE(post(layout, 0, tone), 0u);
        frames(at);
        ASSERT_EQ(unload(), SND_Success);
        frames(20);
        {
            SMusicMainLock lock;
            EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
            EXPECT_TRUE(musicInstances().empty());
        }
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        EXPECT_EQ(device.live, 0);
        EXPECT_EQ(axPeakOfLastFrames(10), 0);
        SND::SoundEngine::UnregisterGameObj(kObject);
        mRegistered = false;
        sndRenderFrames(1);
        if (at == unloadAt[0])
            settled = poolUsedSteady();
        else
            EXPECT_EQ(poolUsedSettled(settled), settled);
    }
    // Loaded again, it is heard.
    ASSERT_NE(post(layout, 0, tone), 0u);
    frames(400);
    EXPECT_GT(axPeakOfLastFrames(200), 0);
    // The stream reads from this test's device: it ends before the device.
    ASSERT_EQ(SND::SoundEngine::StopAll(kObject), SND_Success);
    frames(20);
    EXPECT_EQ(device.live, 0);
}

// A switch over an endless playlist, its bank unloaded while it plays and
// then loaded again: the music ends with the unload and stays gone after
// the reload (it played on unheard and came back by itself, from the
// reloaded media).
class SndMusicUnloadExtremesTest : public musicswitchflow::MusicSwitchFlowTest {};

TEST_F(SndMusicUnloadExtremesTest, EndlessMusicWhoseBankGoesEndsAndStaysGoneAfterAReload)
{
    using namespace musicswitchflow;
    SFlowBank layout;
    layout.rules = {flowRule(SndSyncType_NextBar)};
    layout.barsB = 1;
    layout.barsC = 1;
    layout.playlistLoop = 0;
    const uint32_t unloadAt[] = {1, 30, 400, 1000};
    for (uint32_t at : unloadAt) {
        SCOPED_TRACE(at);
        // Posted afresh each round, it plays.
        ASSERT_NE(flowPost(layout, kFlValP), 0u);
        until(at);
        if (at > 20)
            EXPECT_GT(axPeakOfLastFrames(10), 0);
        ASSERT_EQ(unload(), SND_Success);
        until(at + 10);
        {
            SMusicMainLock lock;
            EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        }
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
        ASSERT_EQ(load(flowBank(layout)), SND_Success);
        until(at + 700);
        EXPECT_EQ(axPeakOfLastFrames(690), 0);
        {
            SMusicMainLock lock;
            EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        }
        stopAndExpectNothingLeft();
        SND::SoundEngine::UnregisterGameObj(kFlObject);
        mRegistered = false;
        ASSERT_EQ(unload(), SND_Success);
        ASSERT_EQ(unload(0xB99), SND_Success);
    }
}

// The switch's value changed in every frame for many bars, by each kind of
// transition: the switch keeps only a few transitions at a time, its memory
// stays level, the mix stays a tone or silence, and a stop leaves nothing.
class SndMusicSwitchExtremesTest : public musicswitchflow::MusicSwitchFlowTest {};

TEST_F(SndMusicSwitchExtremesTest, AChangeInEveryFrameKeepsTheSwitchBoundedAndStopsClean)
{
    using namespace musicswitchflow;
    const uint32_t syncs[] = {SndSyncType_Immediate, SndSyncType_NextBeat, SndSyncType_NextBar,
                              SndSyncType_ExitMarker};
    const uint32_t values[] = {kFlValB, kFlValC, kFlValP, kFlValNone, kFlValA, kFlValC, kFlValB};
    uint32_t settled = 0;
    for (uint32_t sync : syncs) {
        SCOPED_TRACE(sync);
        if (mRegistered) {
            SND::SoundEngine::UnregisterGameObj(kFlObject);
            mRegistered = false;
            ASSERT_EQ(unload(), SND_Success);
            ASSERT_EQ(unload(0xB99), SND_Success);
        }
        const uint32_t idle = poolUsedSteady();
        SFlowBank layout;
        layout.rules = {flowRule(sync, 20)};
        ASSERT_NE(flowPost(layout, kFlValA), 0u);
        until(20);
        uint32_t level = 0;
        for (uint32_t f = 0; f < 1200; ++f) {
            setValue(values[f % 7]);
            sndRenderFrames(1);
            if (f % 50 == 49) {
                SMusicMainLock lock;
                CSndMusicSwitchCtx* sw = top();
                ASSERT_NE(sw, nullptr) << f;
                EXPECT_LE(sw->TransitionCount(), 4u) << f;
                EXPECT_LE(CSndMusicRenderer::ContextCount(), 2u) << f;
            }
            if (f == 399)
                level = poolUsed();
        }
        // Memory reaches a level and stays there (within what the
        // transitions in flight at a given moment hold).
        EXPECT_LT(poolUsed(), level + 8192u);
        EXPECT_GT(level, idle);
        stopAndExpectNothingLeft();
        SND::SoundEngine::UnregisterGameObj(kFlObject);
        mRegistered = false;
        sndRenderFrames(2);
        ASSERT_EQ(unload(), SND_Success);
        ASSERT_EQ(unload(0xB99), SND_Success);
        // The first round may leave what the engine keeps for later ones
        // (grown tables); every later round ends where it ended.
        if (sync == syncs[0])
            settled = poolUsedSteady();
        else
            EXPECT_EQ(poolUsedSettled(settled), settled);
    }
}

}  // namespace snd_music_extremes
