// The dance light over a whole song on the song's own clock: the music's
// markers drive the metronome frame by frame, the light flashes once on the
// first beat of each measure, stays still after the song's end marker while
// the level goes on, and flashes again when the song is started over.
#include <memory>

#include "tests/game/vadiv_stage/stage_fixture.h"

namespace {

class DanceLightFlow : public stagerig::StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        light.reset(new CVadivLight);
        setUp(*light);
        startSong();
    }
    void TearDown() override
    {
        light.reset();
        StageTest::TearDown();
    }
    // The clock as the song's start leaves it: running, before its first beat.
    void startSong()
    {
        if (!metronome)
            useMetronome(120.0f);
        metronome->vInitialize();
        metronome->m_bRunning = true;
        metronome->m_nBeat = -1;
    }
    // One frame at 30 a second: the markers the music reached, the clock (it
    // runs first), then the light. Counts the frame when the light flashed.
    void frame(const char* marker = nullptr)
    {
        if (marker)
            metronome->soundMarkerCallback(marker);
        metronome->process(kFrame);
        const float before = light->m_fFlash;
        gDynamicLightQueue->count = 0;
        light->process(kFrame);
        if (light->m_fFlash > before)
            ++flashes;
    }
    // A 4/4 measure at 120 beats a minute: a beat every 15 frames.
    void measure()
    {
        for (int beat = 0; beat < 4; ++beat) {
            frame(beat == 0 ? "Measure" : "B");
            for (int i = 1; i < 15; ++i)
                frame();
        }
    }

    static constexpr float kFrame = 1.0f / 30.0f;
    std::unique_ptr<CVadivLight> light;
    int flashes = 0;
};

TEST_F(DanceLightFlow, OneFlashAMeasureNoneAfterTheSongEndsAndAgainWhenItStartsOver)
{
    for (int m = 0; m < 4; ++m)
        measure();
    EXPECT_EQ(4, flashes);
    EXPECT_EQ(1.0f, light->bulb.onIntensity);

    // The last measure starts and the end marker comes a frame later; the
    // level goes on (the results come up over it).
    frame("Measure");
    EXPECT_EQ(5, flashes);
    frame("ThisIsTheEnd");
    EXPECT_FALSE(metronome->m_bRunning);
    const uint32_t colour = light->bulb.onRGB;
    const uint32_t random = gRandomNumber;
    for (int i = 0; i < 90; ++i)
        frame();
    EXPECT_EQ(5, flashes);
    EXPECT_EQ(colour, light->bulb.onRGB);
    EXPECT_EQ(random, gRandomNumber) << "the light drew colours after the song";
    EXPECT_EQ(1.0f, light->bulb.onIntensity);

    // Started over: the first measure flashes again.
    startSong();
    measure();
    EXPECT_EQ(6, flashes);
}

}  // namespace
