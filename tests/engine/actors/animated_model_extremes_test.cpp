// Animated models with the speeds a script or a level can hand them now and
// then: not a number, infinite, negative and huge, ramps of no length and
// frames of no length. Whatever the speed, a model that is asked to stop
// stops, a speed that is not a number never stays in the model, and an
// ordinary play afterwards runs as usual.
#include "tests/engine/actors/animated_model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace animated_model_extremes_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kFrame = 1.0f / 30;

class AnimatedModelExtremes : public AnimatedModelFixture {
protected:
    // A model "clock" of 31 frames at 30 a second (one second long).
    void SetUp() override
    {
        AnimatedModelFixture::SetUp();
        SSmbBuild b = oneMeshModel();
        b.frameCount = 31;
        b.framesPerSecond = 30.0f;
        b.partTree.assign(b.totalParts(), 0);
        for (int f = 0; f < b.frameCount; ++f)
            for (int p = 0; p < b.totalParts(); ++p)
                b.keys.push_back(smbTurnKey(0, 0, 0, float(f)));
        addModel("clock", b);
        mountDisc();
    }
    // An ordinary play once through: it takes about a second and ends on
    // the last frame.
    static void expectPlaysOnceThrough(CAnimatedModel& m)
    {
        m.setFrame(0);
        m.play(true, eAnimatedModelPlayPattern_None, 1.0f, 0.0f);
        const int frames = framesUntilStopped(m, kFrame, 100);
        EXPECT_GE(frames, 30);
        EXPECT_LE(frames, 32);
        EXPECT_EQ(m.getFrame(), m.getLastFrame());
    }
};

// play with a speed that is not a number: the model does not play on for
// ever at no frame in particular, and its speed does not stay NaN; for
// every pattern.
TEST_F(AnimatedModelExtremes, APlayAtASpeedThatIsNotANumberEndsAndLeavesNoNaN)
{
    const int patterns[] = {eAnimatedModelPlayPattern_None, eAnimatedModelPlayPattern_Saw,
                            eAnimatedModelPlayPattern_Triangle, eAnimatedModelPlayPattern_Sine};
    const float ramps[] = {0.0f, 1.0f};
    for (int pattern : patterns)
        for (float ramp : ramps) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << " ramp " << ramp);
            CAnimatedModel m;
            ASSERT_TRUE(setUp(m, "clock")) << (const char*)error;
            m.setFrame(10);
            m.play(true, pattern, kNaN, ramp);
            EXPECT_FALSE(std::isnan(m.speed));
            EXPECT_NE(framesUntilStopped(m, kFrame, 100), -1);
            EXPECT_FALSE(std::isnan(m.speed));
            EXPECT_TRUE(m.getFrame() >= 0.0f && m.getFrame() <= m.getLastFrame()) << m.getFrame();
            expectPlaysOnceThrough(m);
        }
}

// A level that stores a speed that is not a number and starts the model
// playing: it stops instead of playing for ever.
TEST_F(AnimatedModelExtremes, ALevelSpeedThatIsNotANumberDoesNotPlayForEver)
{
    CAnimatedModel m;
    m.speed = kNaN;
    m.playing = true;
    m.playPattern = eAnimatedModelPlayPattern_Saw;
    ASSERT_TRUE(setUp(m, "clock")) << (const char*)error;
    EXPECT_NE(framesUntilStopped(m, kFrame, 100), -1);
    EXPECT_FALSE(std::isnan(m.speed));
    expectPlaysOnceThrough(m);
}

// A ramped stop from an infinite speed: the model stops (infinite minus
// infinite must not leave the speed NaN and the model playing for ever).
TEST_F(AnimatedModelExtremes, ARampedStopFromAnInfiniteSpeedStops)
{
    const int patterns[] = {eAnimatedModelPlayPattern_Saw, eAnimatedModelPlayPattern_Sine};
    for (int pattern : patterns) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        CAnimatedModel m;
        ASSERT_TRUE(setUp(m, "clock")) << (const char*)error;
        m.play(true, pattern, kInf, 0.0f);
        for (int i = 0; i < 5; ++i)
            m.process(kFrame);
        EXPECT_TRUE(m.isPlaying());
        m.stop(0.5f);
        EXPECT_NE(framesUntilStopped(m, kFrame, 100), -1);
        EXPECT_FALSE(std::isnan(m.speed));
        EXPECT_TRUE(m.getFrame() >= 0.0f && m.getFrame() <= m.getLastFrame()) << m.getFrame();
        expectPlaysOnceThrough(m);
    }
}

// A ramp too short to be seen (its rate is infinite) followed by a frame
// of no length: the model keeps playing at its new speed rather than
// reading infinity times zero as a reason to stop.
TEST_F(AnimatedModelExtremes, AnInfinitelyFastRampSurvivesAFrameOfNoLength)
{
    CAnimatedModel m;
    ASSERT_TRUE(setUp(m, "clock")) << (const char*)error;
    m.play(true, eAnimatedModelPlayPattern_Saw, 2.0f, 1e-40f);
    m.process(0.0f);
    EXPECT_TRUE(m.isPlaying());
    EXPECT_EQ(m.speed, 2.0f);
    for (int i = 0; i < 30; ++i)
        m.process(kFrame);
    EXPECT_TRUE(m.isPlaying());
    EXPECT_EQ(m.speed, 2.0f);
}

// Speeds and ramp times at their ends: the model plays, stops when asked
// (at once or after a ramp), keeps its frame on the animation, and plays
// normally afterwards.
TEST_F(AnimatedModelExtremes, OddSpeedsAndRampsStopWhenAskedAndKeepTheFrameOnTheAnimation)
{
    const struct {
        int pattern;
        float speed, ramp, stopRamp, dt;
    } cases[] = {
        {eAnimatedModelPlayPattern_None, -5.0f, 0.0f, 0.0f, kFrame},
        {eAnimatedModelPlayPattern_Saw, -kInf, 0.0f, 0.0f, kFrame},
        {eAnimatedModelPlayPattern_Saw, kInf, 1.0f, 0.25f, kFrame},
        {eAnimatedModelPlayPattern_Triangle, 3e38f, 0.0f, 0.25f, kFrame},
        {eAnimatedModelPlayPattern_Sine, 2.0f, kNaN, kNaN, kFrame},
        {eAnimatedModelPlayPattern_Saw, 2.0f, kInf, 1e-40f, kFrame},
        {eAnimatedModelPlayPattern_Saw, 2.0f, 1e-40f, 1e-40f, 0.0f},
        {eAnimatedModelPlayPattern_Triangle, 1.0f, 1.0f, 0.5f, 3e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " speed " << c.speed << " ramp " << c.ramp
                                        << " stop " << c.stopRamp << " dt " << c.dt);
        CAnimatedModel m;
        ASSERT_TRUE(setUp(m, "clock")) << (const char*)error;
        m.play(true, c.pattern, c.speed, c.ramp);
        for (int i = 0; i < 10 && m.isPlaying(); ++i) {
            m.process(c.dt);
            ASSERT_FALSE(std::isnan(m.speed)) << "frame " << i;
            ASSERT_TRUE(m.getFrame() >= 0.0f && m.getFrame() <= m.getLastFrame()) << m.getFrame();
        }
        m.stop(c.stopRamp);
        // A ramped stop needs a frame with time in it to get anywhere.
        EXPECT_NE(framesUntilStopped(m, kFrame, 1000), -1);
        EXPECT_FALSE(std::isnan(m.speed));
        expectPlaysOnceThrough(m);
    }
}

}  // namespace animated_model_extremes_test
