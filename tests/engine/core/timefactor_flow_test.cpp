// The time factor over many frames as the game drives it: process once per
// frame, then scale the frame's step; slow motion, a ramp back, the cheat
// factor and objects that start mid-run.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/timefactor.h"
#include "engine/platform/frametime.h"

namespace timefactor_flow {

constexpr float kFrame = 1.0f / 60.0f;

// Runs `frames` frames and returns the simulated seconds (each frame's step
// times the factor the frame sees after process).
double simulate(CTimeFactor& tf, int frames, ETimeFactorObjectType type = eTimeFactorObjectType_5)
{
    double simulated = 0.0;
    for (int i = 0; i < frames; ++i) {
        tf.process(kFrame);
        simulated += double(kFrame) * tf.getRealTimeFactor(type);
    }
    return simulated;
}

}  // namespace timefactor_flow

using namespace timefactor_flow;

// One second at half speed, a one-second ramp back and a second at normal
// speed: simulated time follows the geometric ramp, the override ends by
// itself, and a second slow motion later starts cleanly from 1.0.
TEST(TimeFactorFlow, SlowMotionAndBackOverFrames)
{
    CTimeFactor tf;
    tf.setTimeFactor(0.5f, 0.0f);
    EXPECT_NEAR(0.5, simulate(tf, 60), 1e-4);
    tf.rampTimeFactor(1.0f, 1.0f);
    // The integral of 0.5^(1-u) over one second is 0.5 / ln 2.
    EXPECT_NEAR(0.5 / std::log(2.0), simulate(tf, 60), 0.01);
    EXPECT_NEAR(1.0, simulate(tf, 60), 1e-4);
    EXPECT_FALSE(tf.isOverrideActive());

    tf.rampTimeFactor(0.25f, 2.0f);
    EXPECT_FLOAT_EQ(1.0f, tf.getGlobalRamp().start);
    simulate(tf, 120);
    EXPECT_NEAR(0.25f, tf.getRealTimeFactor(eTimeFactorObjectType_5), 1e-4f);
    simulate(tf, 600);  // a ramp that ends elsewhere holds its factor
    EXPECT_TRUE(tf.isOverrideActive());
    EXPECT_FLOAT_EQ(0.25f, tf.getRealTimeFactor(eTimeFactorObjectType_0));
}

// Ramps restarted every few frames never jump: each new ramp starts where
// the factor stood, frame to frame the factor moves smoothly.
TEST(TimeFactorFlow, RestartedRampsNeverJump)
{
    CTimeFactor tf;
    float previous = tf.getRealTimeFactor(eTimeFactorObjectType_5);
    const float targets[] = {0.2f, 3.0f, 0.5f, 1.0f, 0.1f, 2.0f};
    for (int call = 0; call < 60; ++call) {
        tf.rampTimeFactor(targets[call % 6], 0.5f);
        EXPECT_FLOAT_EQ(previous, tf.getRealTimeFactor(eTimeFactorObjectType_5)) << call;
        for (int frame = 0; frame < 7; ++frame) {
            tf.process(kFrame);
            const float now = tf.getRealTimeFactor(eTimeFactorObjectType_5);
            ASSERT_TRUE(std::isfinite(now)) << call;
            // A half-second ramp between these targets moves less than 20 %
            // a frame.
            EXPECT_LT(std::fabs(std::log(now / previous)), 0.2f) << call << " " << frame;
            previous = now;
        }
    }
}

// Objects started at different moments read the same global factor, the
// cheat factor multiplies all of them, and their steps follow the frame.
TEST(TimeFactorFlow, ObjectsStartedMidRunFollowTheGlobalFactor)
{
    CTimeFactor tf;
    CTimeFactor* saved = gTimeFactor;
    const float savedDeltaT = videoDeltaT;
    gTimeFactor = &tf;
    videoDeltaT = kFrame;

    CLocalTimeFactor early, late;
    early.reset();
    early.setObjType(eTimeFactorObjectType_3);
    early.resetStartTime();
    simulate(tf, 90);
    late.reset();  // never given a type: behaves as type 5
    late.resetStartTime();
    EXPECT_NEAR(1.5f, late.getStartTime(), 1e-4f);

    tf.setCheatTimeFactor(2.0f);
    EXPECT_FLOAT_EQ(2.0f * kFrame, early.getDt());
    EXPECT_FLOAT_EQ(2.0f * kFrame, late.getDt());
    tf.setTimeFactor(0.5f, 0.0f);  // from 2.0, already doubled, doubled again
    simulate(tf, 10);
    EXPECT_FLOAT_EQ(tf.getRealTimeFactor(eTimeFactorObjectType_5), late.getTimeFactor());
    EXPECT_FLOAT_EQ(1.0f, early.getTimeFactor());
    tf.setCheatTimeFactor(1.0f);
    EXPECT_FLOAT_EQ(0.5f * kFrame, early.getDt());
    EXPECT_EQ(eTimeFactorObjectType_5, late.getObjType());

    gTimeFactor = saved;
    videoDeltaT = savedDeltaT;
}
