// The frame clock: engine clock counts to 16.16 seconds, its limits, movie
// capture and the time factor. The tests drive the fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "engine/core/timefactor.h"
#include "engine/game/gamebase.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/frametime.h"
#include "engine/platform/rezuv.h"
#include "sdk/os/control.h"

namespace {

// OS time base ticks per engine clock count.
const OSTime kTicksPerCount = OS_TIMER_CLOCK / kEngineClockRate;
const unsigned kStartCount = 1000000;

// Makes the protected clock reading of the last frame available, from which the tests build the
// next one.
class CClockGame : public CGameBase {
public:
    unsigned lastClock() const { return lastFrameTime; }
};

// Runs the frame clock on fake time and gives the clock back as it was found. frame() sets the
// time relative to the game's last reading, so a frame has the wanted length even if an earlier
// one waited and moved the clock on.
class FrameTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasFake = OSControlIsFakeClock();
        savedTime = OSGetTime();
        OSControlUseFakeClock(TRUE);
        // The clock has to be set before initFrameTime(), which takes the current reading as the
        // start of the first frame.
        setCount(kStartCount);
        game = new CClockGame;
        game->initFrameTime();
    }
    void TearDown() override
    {
        delete game;
        // The time factor is a global object that outlives the game, so a factor set by one test
        // would otherwise scale the frames of the next.
        gTimeFactor->reset();
        OSControlSetFakeTime(savedTime);
        OSControlUseFakeClock(wasFake);
    }
    static void setCount(unsigned count) { OSControlSetFakeTime(OSTime(count) * kTicksPerCount); }
    // One frame that took `counts` engine clock counts.
    void frame(unsigned counts, float fps = 1024.0f)
    {
        setCount(game->lastClock() + counts);
        game->computeFrameTime(fps);
    }

    CClockGame* game = nullptr;
    BOOL wasFake = FALSE;
    OSTime savedTime = 0;
};

TEST_F(FrameTimeTest, StartsAtAThirtiethOfASecond)
{
    // Odd values that initFrameTime() has to overwrite; a call that left them alone would fail the
    // checks.
    deltaT = 1;
    prevDeltaT = 2;
    game->initFrameTime();
    // 65536 / 30 = 2184.5, truncated.
    EXPECT_EQ(2184, deltaT);
    EXPECT_EQ(clipDeltaT, prevDeltaT);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, videoDeltaT);
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getFrameTime());
    EXPECT_FLOAT_EQ(1.0f / 30.0f, game->getUnscaledFrameTime());
    EXPECT_EQ(kStartCount, game->lastClock());
}

// There are 18 * 65536 = 1179648 counts in a second, so deltaT is the counts divided by 18: 18 *
// 1092 + 17 counts still give 1092. Above 4096, a sixteenth of a second, the result is held:
// 117965 / 18 = 6553 becomes 4096.
TEST_F(FrameTimeTest, ClockCountsBecomeSixteenSixteenSeconds)
{
    struct {
        const char* what;
        unsigned counts;
        int deltaT;
    } cases[] = {
        {"1/30 s at 18 x 65536 counts a second", 18 * 2184, 2184},
        {"1/60 s", 18 * 1092 + 17, 1092},  // truncated
        {"shortest frame, 1/1024 s", 1152, 64},
        {"exactly the limit", 18 * 4096, 4096},
        {"100 ms is limited to 1/16 s", 117965, 4096},
        {"a whole second", 18 * 65536, 4096},
    };
    for (const auto& c : cases) {
        const int previous = deltaT;
        frame(c.counts);
        EXPECT_EQ(c.deltaT, deltaT) << c.what;
        EXPECT_EQ(previous, prevDeltaT) << c.what;
        EXPECT_FLOAT_EQ(float(c.deltaT) / 65536.0f, game->getFrameTime()) << c.what;
        EXPECT_FLOAT_EQ(game->getFrameTime(), videoDeltaT) << c.what;
        // The raw frame time is not limited, so the whole second reads as 1.0 here while deltaT
        // stays at 4096.
        EXPECT_FLOAT_EQ(float(c.counts) / (18.0f * 65536.0f), game->getRawFrameTime()) << c.what;
    }
}

TEST_F(FrameTimeTest, ShortFramesWaitForTheMinimum)
{
    // 1024 frames a second at most by default; 60 with the developer limiter.
    struct {
        // The minimum is the counts in a second divided by the frame rate: 1179648 / 1024 = 1152
        // and 1179648 / 60 = 19660.
        float fps;
        unsigned minimum;
    } cases[] = {{1024.0f, 1152}, {60.0f, 19660}};
    for (const auto& c : cases) {
        const unsigned before = game->lastClock();
        // Ten counts are far below either minimum, so computeFrameTime() has to wait until the
        // fake clock has moved far enough.
        frame(10, c.fps);
        const unsigned waited = game->lastClock() - before;
        EXPECT_GE(waited, c.minimum);
        // The wait ends at the first reading past the minimum, so it may overshoot by the clock's
        // step; the margin is a twentieth of the minimum plus 20 counts.
        EXPECT_LT(waited, c.minimum + c.minimum / 20 + 20);
        EXPECT_EQ(int(waited / 18), deltaT);
    }
}

// The new reading lies 5000 counts before the last one, and an unsigned difference would wrap to a
// huge frame held at 4096. Instead the frame starts at the new reading and waits for the minimum
// of 1152 counts, which gives a deltaT of 64 or slightly more.
TEST_F(FrameTimeTest, ClockGoingBackMeasuresFromTheNewReading)
{
    setCount(kStartCount - 5000);
    game->computeFrameTime(1024.0f);
    EXPECT_GE(deltaT, 64);
    EXPECT_LT(deltaT, 70);
    EXPECT_GE(game->lastClock(), kStartCount - 5000 + 1152);
}

TEST_F(FrameTimeTest, MovieCaptureFixesEveryFrame)
{
    game->setMovieCaptureEnable(true);
    // Without capture these frames would give 64, 2184 and the limit of 4096; with it the measured
    // time has no influence.
    for (unsigned counts : {1152u, 18u * 2184u, 200000u}) {
        frame(counts);
        EXPECT_EQ(2186, deltaT);
    }
    game->setMovieCaptureEnable(false);
    // 1800 / 18 = 100 shows that measuring resumes with the first frame after the capture.
    frame(18 * 100);
    EXPECT_EQ(100, deltaT);
}

// deltaT and the frame time scale together (deltaT truncated); the real
// frame time and the time factor's own clock do not.
TEST_F(FrameTimeTest, TimeFactorScalesDeltaTAndTheFrameTimeOnly)
{
    gTimeFactor->setTimeFactor(0.5f, 0.0f);
    const float clockBefore = gTimeFactor->getClock();
    // An odd deltaT makes the truncation visible: 2185 * 0.5 = 1092.5 becomes 1092, and the frame
    // time follows the truncated value.
    frame(18 * 2185);
    game->applyTimeFactor();
    EXPECT_EQ(1092, deltaT);
    EXPECT_FLOAT_EQ(1092.0f / 65536.0f, game->getFrameTime());
    frame(18 * 2184);
    game->applyTimeFactor();
    EXPECT_EQ(1092, deltaT);
    EXPECT_FLOAT_EQ(2184.0f / 65536.0f, game->getUnscaledFrameTime());
    EXPECT_FLOAT_EQ(2184.0f / 65536.0f, videoDeltaT);
    EXPECT_FLOAT_EQ(0.5f * 2184.0f / 65536.0f, game->getFrameTime());
    // The clock adds up both frames unscaled, 2185 + 2184, although the factor was 0.5 throughout.
    EXPECT_FLOAT_EQ(clockBefore + (2185.0f + 2184.0f) / 65536.0f, gTimeFactor->getClock());
}

TEST_F(FrameTimeTest, AFactorThatIsNoNumberStopsTheFrameAndAHugeOneHoldsAtTheTop)
{
    const struct {
        // Converting a float that is no number or out of range to int is undefined in C++, so
        // these factors need limits before the conversion. The lower limit is -INT32_MAX, not
        // INT32_MIN, so the result can be negated without overflow. The factor 2 shows that
        // ordinary values pass unchanged: 2 * 2185 = 4370.
        float factor;
        int deltaT;
    } cases[] = {{NAN, 0}, {1e30f, INT32_MAX}, {-1e30f, -INT32_MAX}, {2.0f, 2 * 2185}};
    for (const auto& c : cases) {
        gTimeFactor->setTimeFactor(c.factor, 0.0f);
        frame(18 * 2185);
        game->applyTimeFactor();
        EXPECT_EQ(c.deltaT, deltaT) << c.factor;
    }
    gTimeFactor->setTimeFactor(1.0f, 0.0f);
}

}  // namespace
