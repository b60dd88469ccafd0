// The beat clock under frame times a running game meets now and then: a
// frame of no time (a script freezing the time factor), a time step too
// small to move the song time, a NaN or negative step, and a huge one.
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"
#include "tests/game/vadiv_song/song_fixture.h"

#include <cmath>
#include <limits>
#include <string>

namespace song_extremes_test {

struct SClockRig {
    SClockRig() : chart(buildSongChart(songChartOf(4, {1, 2})))
    {
        metronome->setMusicTrack("Play_NoSuchSong");
        metronome->vInitialize();
        metronome->vActivate();
        // The frame of activation reports the start of the song.
        metronome->process(1.0f / 60.0f);
        metronome->process(1.0f / 60.0f);
    }
    ~SClockRig() { delete metronome; }
    SReadChart chart;
    CMetronome* metronome = new CMetronome;
};

// A beat is reported in the one frame after it arrived, however little
// time the frames that follow it take: a reader counting beats (the
// grading's measure step, the dancers' measure switch) counts it once.
TEST(ClockExtremes, ABeatIsReportedOnceWhateverTheFrameTimesAfterIt)
{
    const float kTiny = std::numeric_limits<float>::denorm_min();
    const float cases[] = {0.0f, kTiny, -0.0f};
    for (float dt : cases) {
        SCOPED_TRACE(dt);
        SClockRig rig;
        CMetronome& m = *rig.metronome;
        m.soundMarkerCallback("Measure");
        m.process(dt);
        EXPECT_TRUE(m.m_bOnBeat);
        EXPECT_EQ(m.m_nMeasure, 1);
        for (int frame = 0; frame < 5; ++frame) {
            m.process(dt);
            EXPECT_FALSE(m.m_bOnBeat) << frame;
        }
        // The next beat is reported again, also in a frame of no time.
        m.soundMarkerCallback("B");
        m.process(dt);
        EXPECT_TRUE(m.m_bOnBeat);
        EXPECT_EQ(m.m_nBeat, 1);
        m.process(1.0f / 60.0f);
        EXPECT_FALSE(m.m_bOnBeat);
    }
}

// A frame time that is not a time (NaN, infinite, negative) moves the song
// time by nothing: the clock, its beat phase and the key hand-over stay
// usable for the rest of the song.
TEST(ClockExtremes, AFrameTimeThatIsNotATimeLeavesTheSongTimeFinite)
{
    const float cases[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -5.0f};
    for (float dt : cases) {
        SCOPED_TRACE(dt);
        SClockRig rig;
        CMetronome& m = *rig.metronome;
        const float before = m.m_fTime;
        m.process(dt);
        EXPECT_FLOAT_EQ(m.m_fTime, before);
        m.soundMarkerCallback("Measure");
        m.process(0.1f);
        EXPECT_TRUE(m.m_bOnBeat);
        m.process(0.1f);
        EXPECT_TRUE(std::isfinite(m.m_fBeatPhase));
        EXPECT_NEAR(m.m_fBeatPhase, 0.1f / m.m_fBeatLength, 1e-4f);
        gGame.setKeysEnabled(false);
        for (int i = 0; i < 30; ++i)
            m.process(0.1f);
        EXPECT_TRUE(gGame.getKeysEnabled());
    }
}

// A huge step (a frame that stalled for hours) moves the song time on; the
// next beat still comes once and its phase runs from 0 again.
TEST(ClockExtremes, AHugeFrameTimeKeepsBeatsCountingOnce)
{
    SClockRig rig;
    CMetronome& m = *rig.metronome;
    m.process(1e30f);
    EXPECT_TRUE(std::isfinite(m.m_fTime));
    m.soundMarkerCallback("Measure");
    m.process(1.0f / 60.0f);
    EXPECT_TRUE(m.m_bOnBeat);
    m.process(1.0f / 60.0f);
    EXPECT_FALSE(m.m_bOnBeat);
    EXPECT_TRUE(std::isfinite(m.m_fBeatPhase));
}


// A marker file whose times run backwards, whose measures begin before the
// last one is complete, that runs far past the chart and that carries the
// largest time a line can write: it loads with warnings, keeps its times in
// the chart's measures only, and a rewind seeks to what was stored.
TEST(ClockExtremes, AMarkerFileOutOfOrderOverlappingAndTooLongStillLoads)
{
    CWarningCatcher warnings;
    SClockRig rig;
    CMetronome& m = *rig.metronome;
    std::string text = "00:00:05.000 Measure\n00:00:04.000 Beat\n"  // backwards
                       "00:00:03.000 Measure\n"                       // before measure 0 is complete
                       "99:99:99.999 Measure\n00:00:00.000 Beat\n";
    for (int i = 0; i < 50; ++i)
        text += "00:00:01.000 Measure\n";
    m.vLoadBeatsFromMemory("odd.txt", text.data(), long(text.size()));
    EXPECT_EQ(m.m_nMarkerMeasures, 53);
    EXPECT_GE(warnings.count("received new measure request before finishing previous measure"), 1);
    const SSongMoveBlock& first = *rig.chart.actor->measureAt(0);
    EXPECT_EQ(first.anBeatTime[0], 5000);
    EXPECT_EQ(first.anBeatTime[1], 4000);
    EXPECT_EQ(rig.chart.actor->measureAt(2)->anBeatTime[0], ((99 * 60 + 99) * 60 + 99) * 1000 + 999);
    // Measure 3 of the chart took the fourth measure line's time.
    EXPECT_EQ(rig.chart.actor->measureAt(3)->anBeatTime[0], 1000);
    m.soundMarkerCallback("Measure");
    m.soundMarkerCallback("Measure");
    m.soundMarkerCallback("Measure");
    m.process(1.0f / 60.0f);
    m.vResetToStartOfCurrentBar();
    EXPECT_EQ(m.m_nMeasure, 2);
    EXPECT_EQ(m.m_nBeat, 3);
}

// The song paused on a beat (no frames run while the menu is up), a restart
// on the song's last beat and a quit on it: the beat that waited is taken
// once on resume, a restart starts from the top without the old song's
// marker, and a beat after the end moves nothing the readers act on.
TEST(ClockExtremes, PauseRestartAndQuitOnABeat)
{
    SClockRig rig;
    CMetronome& m = *rig.metronome;
    m.soundMarkerCallback("Measure");
    // Paused: no process until the menu closes; the first frame after it is
    // at most 1/16 s.
    m.process(1.0f / 16.0f);
    EXPECT_TRUE(m.m_bOnBeat);
    EXPECT_EQ(m.m_nMeasure, 1);
    m.process(1.0f / 60.0f);
    EXPECT_FALSE(m.m_bOnBeat);

    // Restart on the last beat of the song: the marker that arrived with it
    // belongs to the old run.
    m.soundMarkerCallback("B");
    m.vInitialize();
    m.vActivate();
    m.process(1.0f / 60.0f);
    EXPECT_EQ(m.m_nMeasure, 0);
    EXPECT_EQ(m.m_nBeat, -1);
    EXPECT_FLOAT_EQ(m.m_fTime, 1.0f / 60.0f);

    // Quit on the last beat: the song has ended, later markers report no beat.
    m.soundMarkerCallback("Measure");
    m.endSong();
    m.soundMarkerCallback("B");
    for (int i = 0; i < 3; ++i) {
        m.process(0.0f);
        EXPECT_FALSE(m.m_bOnBeat);
        EXPECT_FALSE(m.m_bRunning);
    }
}

}  // namespace song_extremes_test
