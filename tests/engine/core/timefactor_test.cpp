// Time factor: defaults, script ramps (set, ramp, interrupt, hand back),
// the cheat factor, per-type queries and the per-object view.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/timefactor.h"
#include "engine/platform/frametime.h"

namespace {

// Checks the factor that scales game time: script ramps, a cheat multiplier, the object types and
// the per-object view. Here real time enters through process, which advances the clock that ramps
// are read against, and a query gives the factor at that moment. Most checks therefore start a
// ramp, run some seconds and query again. Per-object factors read a global pointer and a global
// frame step, so their fixture swaps in its own factor and restores both afterwards.
const ETimeFactorObjectType kAllTypes[] = {eTimeFactorObjectType_0, eTimeFactorObjectType_1,
                                           eTimeFactorObjectType_2, eTimeFactorObjectType_3,
                                           eTimeFactorObjectType_4, eTimeFactorObjectType_5};

// Runs `seconds` of real time in frames of `step`.
void run(CTimeFactor& tf, float seconds, float step = 0.125f)
{
    // The small tolerance stops rounding in t from adding one frame too many. The default step of
    // 0.125 is exact in binary, so one second is exactly eight frames and the equality checks on
    // ramp values can hold.
    for (float t = 0.0f; t < seconds - 1e-6f; t += step)
        tf.process(step);
}

// A fresh factor installed as gTimeFactor for the per-object tests.
class TimeFactorGlobal : public ::testing::Test {
protected:
    void SetUp() override
    {
        mSaved = gTimeFactor;
        gTimeFactor = &mFactor;
        // The frame step is only saved here; a test that needs a known step sets its own.
        mSavedVideoDeltaT = videoDeltaT;
    }
    void TearDown() override
    {
        // mFactor dies with the fixture, so the global pointer must stop naming it here.
        gTimeFactor = mSaved;
        videoDeltaT = mSavedVideoDeltaT;
    }
    CTimeFactor mFactor;

private:
    CTimeFactor* mSaved = nullptr;
    float mSavedVideoDeltaT = 0.0f;
};

TEST(TimeFactor, Defaults)
{
    CTimeFactor tf;
    EXPECT_EQ(-1, tf.getCurrentType());
    // Holds only while fixtures that replace the pointer put it back.
    EXPECT_EQ(&the_time_factor_master, gTimeFactor);
    for (ETimeFactorObjectType type : kAllTypes) {
        EXPECT_EQ(1.0f, tf.getRealTimeFactor(type)) << type;
        // A query records the type it was asked for as the current one, which was -1 until then.
        EXPECT_EQ(type, tf.getCurrentType());
        EXPECT_EQ(type == eTimeFactorObjectType_3 ? 10.0f : 0.0f, tf.getTypeRamp(type).duration);
    }
    EXPECT_EQ(1.0f, tf.getCheatTimeFactor());
    EXPECT_FALSE(tf.isOverrideActive());

    tf.setCheatTimeFactor(3.0f);
    tf.setTimeFactor(0.25f, 0.0f);
    run(tf, 1.0f);
    // Reset undoes the cheat, the override and the clock advanced above. It leaves the current
    // type at 5, not at the -1 of a new object.
    tf.reset();
    EXPECT_EQ(eTimeFactorObjectType_5, tf.getCurrentType());
    EXPECT_EQ(0.0f, tf.getClock());
    EXPECT_EQ(1.0f, tf.getCheatTimeFactor());
    EXPECT_FALSE(tf.isOverrideActive());
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_2));
}

TEST(TimeFactor, RampValueIsGeometric)
{
    STimeFactorRamp ramp;
    // The ramp goes from 1 to 4 in 2 seconds, starting at clock 0, and equal times multiply by
    // equal amounts: after 0.5 s it is 4^0.25, the square root of 2, and after 1 s it is 4^0.5 =
    // 2.
    ramp.set(1.0f, 4.0f, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, ramp.valueAt(0.0f));
    EXPECT_FLOAT_EQ(std::sqrt(2.0f), ramp.valueAt(0.5f));
    EXPECT_FLOAT_EQ(2.0f, ramp.valueAt(1.0f));
    EXPECT_EQ(4.0f, ramp.valueAt(2.0f));
    EXPECT_EQ(4.0f, ramp.valueAt(5.0f));
    EXPECT_EQ(4.0f, ramp.valueAt(-0.1f));  // before its start: the end
    ramp.set(3.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(0.5f, ramp.value());  // no duration: the end at once
    // The logarithms of both ends are filled in even when the ramp has no duration.
    EXPECT_FLOAT_EQ(std::log(3.0f), ramp.lnStart);
    EXPECT_FLOAT_EQ(std::log(0.5f), ramp.lnEnd);
}

TEST(TimeFactor, SetThenRampBackHandsControlBack)
{
    CTimeFactor tf;
    tf.setTimeFactor(0.5f, 0.0f);
    EXPECT_TRUE(tf.isOverrideActive());
    // No type has been queried yet, so setting the factor moved the current type from -1 to 5 by
    // itself.
    EXPECT_EQ(eTimeFactorObjectType_5, tf.getCurrentType());
    for (ETimeFactorObjectType type : kAllTypes)
        EXPECT_EQ(0.5f, tf.getRealTimeFactor(type));

    // From 0.5 to 1.0 in 2 seconds: after one second the factor is 0.5^0.5, about 0.7071, where a
    // straight line would give 0.75.
    tf.rampTimeFactor(1.0f, 2.0f);
    EXPECT_FLOAT_EQ(0.5f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    run(tf, 1.0f);
    EXPECT_NEAR(0.70710678f, tf.getRealTimeFactor(eTimeFactorObjectType_5), 1e-6f);
    run(tf, 1.0f);
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    // The hand-back is seen by the next frame.
    EXPECT_TRUE(tf.isOverrideActive());
    tf.process(1.0f / 60.0f);
    EXPECT_FALSE(tf.isOverrideActive());
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_3));
}

TEST(TimeFactor, RampUpPassesTheGeometricMidpoint)
{
    CTimeFactor tf;
    // A fresh factor stands at 1.0, so this ramp starts there and reads 4^0.5 = 2 after the first
    // of its two seconds.
    tf.rampTimeFactor(4.0f, 2.0f);
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    run(tf, 1.0f);
    EXPECT_FLOAT_EQ(2.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    run(tf, 5.0f);
    // A ramp ending elsewhere than 1.0 holds its factor.
    EXPECT_EQ(4.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    EXPECT_TRUE(tf.isOverrideActive());
}

TEST(TimeFactor, InterruptedRamp)
{
    // setTimeFactor(1.0) jumps at once.
    CTimeFactor jump;
    jump.rampTimeFactor(4.0f, 2.0f);
    run(jump, 1.0f);
    jump.setTimeFactor(1.0f, 0.0f);
    EXPECT_EQ(1.0f, jump.getRealTimeFactor(eTimeFactorObjectType_5));

    // A new ramp continues from where the old one stands.
    CTimeFactor smooth;
    smooth.rampTimeFactor(4.0f, 2.0f);
    run(smooth, 1.0f);
    // The old ramp stands at 2.0 after one of its two seconds. The new one falls from there to 1.0
    // in one second, so half a second later it reads 2^0.5.
    smooth.rampTimeFactor(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(2.0f, smooth.getRealTimeFactor(eTimeFactorObjectType_5));
    EXPECT_FLOAT_EQ(2.0f, smooth.getGlobalRamp().start);
    run(smooth, 0.5f);
    EXPECT_FLOAT_EQ(std::sqrt(2.0f), smooth.getRealTimeFactor(eTimeFactorObjectType_5));
    // Six more frames of 0.125 s: the first four finish the ramp, and the two after it give
    // process the chance to end the override.
    run(smooth, 0.75f);
    EXPECT_FALSE(smooth.isOverrideActive());
    EXPECT_EQ(1.0f, smooth.getRealTimeFactor(eTimeFactorObjectType_5));
}

TEST(TimeFactor, CheatFactorMultipliesEveryQuery)
{
    CTimeFactor tf;
    tf.setCheatTimeFactor(2.0f);
    EXPECT_EQ(2.0f, tf.getCheatTimeFactor());
    for (ETimeFactorObjectType type : kAllTypes)
        EXPECT_EQ(2.0f, tf.getRealTimeFactor(type));
    tf.setTimeFactor(0.5f, 0.0f);
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_0));
    // The new ramp starts from the already multiplied value.
    tf.rampTimeFactor(0.5f, 2.0f);
    EXPECT_EQ(1.0f, tf.getGlobalRamp().start);
    // The start of 1.0 is multiplied by the cheat factor on reading, which gives 2.0. The end is
    // stored as 0.5, so after two seconds the query gives 0.5 * 2 = 1.0.
    EXPECT_EQ(2.0f, tf.getRealTimeFactor(eTimeFactorObjectType_0));
    run(tf, 2.0f);
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_0));
}

TEST(TimeFactor, ZeroFactorStopsTimeWithoutNaN)
{
    CTimeFactor tf;
    tf.setTimeFactor(0.0f, 0.0f);
    EXPECT_EQ(0.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    tf.rampTimeFactor(1.0f, 1.0f);  // from 0: 0 while it runs
    EXPECT_EQ(0.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    run(tf, 0.5f);
    EXPECT_EQ(0.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));
    // This completes the second, and the factor goes from 0 straight to the end value without
    // passing anything between.
    run(tf, 0.5f);
    EXPECT_EQ(1.0f, tf.getRealTimeFactor(eTimeFactorObjectType_5));

    CTimeFactor both;
    both.setTimeFactor(0.0f, 0.0f);
    // The logarithm of 0 is minus infinity. Blending two of them at the very start would multiply
    // one by zero and give NaN, so this case needs its own check.
    both.rampTimeFactor(0.0f, 1.0f);  // 0 to 0: both logarithms missing
    EXPECT_EQ(0.0f, both.getRealTimeFactor(eTimeFactorObjectType_5));
}

TEST(TimeFactor, ClockAccumulatesRealTime)
{
    CTimeFactor tf;
    tf.setTimeFactor(0.25f, 0.0f);  // scaling does not slow the clock
    // Six frames of 0.25 s make 1.5 s; a clock slowed by the factor would show 0.375.
    run(tf, 1.5f, 0.25f);
    EXPECT_FLOAT_EQ(1.5f, tf.getClock());
}

TEST_F(TimeFactorGlobal, LocalFactorWithoutTypeBehavesAsType5)
{
    CLocalTimeFactor local;
    EXPECT_EQ(-1, local.getObjType());
    // The first read is what turns the unset type -1 into type 5, as the next check shows.
    EXPECT_EQ(1.0f, local.getTimeFactor());
    EXPECT_EQ(eTimeFactorObjectType_5, local.getObjType());

    CLocalTimeFactor odd;
    // 9 lies outside the known types; reading the factor replaces it with type 5 as well.
    odd.setObjType(static_cast<ETimeFactorObjectType>(9));
    mFactor.setTimeFactor(0.5f, 0.0f);
    EXPECT_EQ(0.5f, odd.getTimeFactor());
    EXPECT_EQ(eTimeFactorObjectType_5, odd.getObjType());
}

TEST_F(TimeFactorGlobal, LocalFactorFollowsTheGlobalOne)
{
    CLocalTimeFactor local;
    local.setObjType(eTimeFactorObjectType_2);
    run(mFactor, 0.75f, 0.25f);
    // The start time is taken from the global clock, which three frames of 0.25 s have brought to
    // 0.75.
    local.resetStartTime();
    EXPECT_FLOAT_EQ(0.75f, local.getStartTime());

    videoDeltaT = 1.0f / 30.0f;
    EXPECT_FLOAT_EQ(1.0f / 30.0f, local.getDt());
    // Halfway from 1 to 4 the factor is 2, so an object's step becomes twice the frame step: 2/30
    // s.
    mFactor.rampTimeFactor(4.0f, 2.0f);
    run(mFactor, 1.0f);
    EXPECT_FLOAT_EQ(2.0f, local.getTimeFactor());
    EXPECT_FLOAT_EQ(2.0f / 30.0f, local.getDt());
    // Reading the local factor leaves the current type alone.
    EXPECT_EQ(eTimeFactorObjectType_5, mFactor.getCurrentType());

    local.reset();
    EXPECT_EQ(-1, local.getObjType());
    EXPECT_EQ(0.0f, local.getStartTime());
}

} // namespace
