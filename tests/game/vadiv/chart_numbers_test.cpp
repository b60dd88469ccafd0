// Out-of-range numbers in a song chart: camera measures that fit no int and
// tempos that are not finite must not reach the camera or the beat clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/vadiv/metronome.h"
#include "game/vadiv/song_move_block.h"

namespace {

// Feeds bad numbers through an in-memory chart and checks what the actor and the metronome make of
// them. The text has three measures; the caller fills in the song's camera zoom and the tempo of
// the second measure. SNumbersChart parses it into an actor that it owns and deletes, so a chart
// lasts for one pass of a test's loop.
std::string chartWith(const char* cameraZoom, const char* bpm)
{
    std::string text = "<Root><SongInfo><BaseAnimSpeed>1.0</BaseAnimSpeed><NumberMeasures>3</NumberMeasures>"
                       "<BackgroundMovie>Demo</BackgroundMovie><CameraZoom>";
    text += cameraZoom;
    text += "</CameraZoom></SongInfo><Animations><Animation>Step</Animation></Animations>"
            "<Measures><Measure><Animation>Step</Animation></Measure><Measure><Animation>Step</Animation><BPM>";
    text += bpm;
    text += "</BPM></Measure><Measure><Animation>Step</Animation></Measure></Measures></Root>";
    return text;
}

struct SNumbersChart {
    SNumbersChart(const char* cameraZoom, const char* bpm)
    {
        const std::string text = chartWith(cameraZoom, bpm);
        actor->ReadXMLDataFromMemory("numbers.xml", text.c_str(), long(text.size()));
        actor->m_bLoaded = true;
    }
    ~SNumbersChart() { delete actor; }
    CSongMoveBlockActor* actor = new CSongMoveBlockActor;
};

TEST(ChartNumbers, CameraMeasuresOutsideAnyChartReadAsMissing)
{
    // Chart measures count from 1 and the getters from 0, so 5 reads as 4, and -1 means missing. A
    // bad number leaves its neighbours alone. 4294967301 is 2^32 + 5: cut to 32 bits it would pass
    // for measure 5.
    struct {
        const char* text;
        int expect[4];
    } cases[] = {
        {"5 9 20 24", {4, 8, 19, 23}},
        {"-2147483648 5 6 7", {-1, 4, 5, 6}},
        {"0x80000000 99999999999 -99999999999 3", {-1, -1, -1, 2}},
        {"4294967301 1 1 1", {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SNumbersChart chart(c.text, "120");
        EXPECT_EQ(chart.actor->nGetZoomOutStartMeasure(), c.expect[0]) << c.text;
        EXPECT_EQ(chart.actor->nGetZoomOutEndMeasure(), c.expect[1]) << c.text;
        EXPECT_EQ(chart.actor->nGetZoomInStartMeasure(), c.expect[2]) << c.text;
        EXPECT_EQ(chart.actor->nGetZoomInEndMeasure(), c.expect[3]) << c.text;
    }
}

TEST(ChartNumbers, ATempoThatIsNotFiniteKeepsTheBeat)
{
    // 1e39 is a finite number in the text but too large for a float. Zero and negative tempos are
    // refused as well.
    for (const char* bpm : {"inf", "1e39", "nan", "-5", "0"}) {
        SNumbersChart chart("1 2 3 3", bpm);
        CMetronome* metronome = new CMetronome;
        metronome->setMusicTrack("Play_NoSuchSong");
        metronome->vInitialize();
        metronome->vActivate();
        metronome->vHandleMarker("Measure");  // opens measure 1, which carries the tempo
        EXPECT_EQ(metronome->m_nMeasure, 1) << bpm;
        // 60 / 120 gives 0.5 seconds a beat, the tempo held before the marker.
        EXPECT_FLOAT_EQ(metronome->m_fBeatLength, 0.5f) << bpm;
        EXPECT_FLOAT_EQ(metronome->m_fBPM, 120.0f) << bpm;
        metronome->process(0.1f);
        metronome->process(0.1f);
        EXPECT_TRUE(std::isfinite(metronome->m_fBeatPhase)) << bpm;
        delete metronome;
    }
    // The script's tempo is held to the same rule; a real tempo still applies.
    CMetronome metronome;
    metronome.setBaseBPM(INFINITY);
    EXPECT_FLOAT_EQ(metronome.m_fBeatLength, 0.5f);
    metronome.setBaseBPM(100.0f);
    // 60 / 100 gives 0.6.
    EXPECT_FLOAT_EQ(metronome.m_fBeatLength, 0.6f);
}

}  // namespace
