// A spinner with its three sounds over a run of frames: spun up, held at
// speed, spun down and spun up again part-way down, then stopped; what it
// posts, what keeps playing and how far it turns.
#include "engine/actors/spinner.h"
#include "tests/engine/actors/mover_fixture.h"
#include "tests/engine/actors/posted_sounds.h"

namespace {

using namespace mover_test;

class SpinnerScenarioTest : public MoverTest {
protected:
    void SetUp() override
    {
        MoverTest::SetUp();
        posted.start(0x5B2, "FanSounds", {"Whine", "Hum", "Wind"});
    }
    void TearDown() override
    {
        MoverTest::TearDown();
        posted.stop();
    }
    static void frames(CSpinner* s, int count)
    {
        for (int i = 0; i < count; ++i)
            s->process(kStep);
    }
    static constexpr float kStep = 0.1f;
    CPostedSounds posted;
};

TEST_F(SpinnerScenarioTest, SpunUpDownAndUpAgainItPostsEachSoundOnceAndStopsTheHumWhenDown)
{
    if (HasFatalFailure())
        return;
    CSpinner* s = make<CSpinner>("Fan");
    s->modelType = 2;
    s->rpm = 60.0f;
    s->spinUpTime = 1.0f;
    s->spinDownTime = 2.0f;
    s->spinUpWavName = "Whine";
    s->loopWavName = "Hum";
    s->spinDownWavName = "Wind";
    ASSERT_TRUE(setUp(s)) << lastError();
    posted.since();

    // Standing still: nothing turns, nothing is posted.
    frames(s, 5);
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
    EXPECT_EQ(s->spinAngle, 0.0f);
    EXPECT_EQ(posted.since(), 0);

    // Spun up: the whine, then the hum from the first turning frame on.
    s->enableSpin(true);
    frames(s, 12);
    EXPECT_EQ(s->spinState, eSpinState_Spinning);
    EXPECT_FLOAT_EQ(s->currentRpm, 60.0f);
    EXPECT_TRUE(s->loopSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 2);
    // Asked again at full speed: nothing new.
    s->enableSpin(true);
    frames(s, 10);
    EXPECT_EQ(posted.since(), 0);

    // Half-way down: the wind, the hum stopped, the speed at half.
    s->enableSpin(false);
    frames(s, 10);
    EXPECT_EQ(s->spinState, eSpinState_SpinningDown);
    EXPECT_NEAR(s->currentRpm, 30.0f, 1e-3f);
    EXPECT_FALSE(s->loopSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 1);

    // Up again from there: the whine again, the wind cut, the hum back.
    s->enableSpin(true);
    EXPECT_FALSE(s->spinDownSoundInstance.isActive());
    frames(s, 12);
    EXPECT_EQ(s->spinState, eSpinState_Spinning);
    EXPECT_TRUE(s->loopSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 2);

    // All the way down: it stands still and the hum stays off.
    s->enableSpin(false);
    frames(s, 25);
    EXPECT_EQ(s->spinState, eSpinState_Stopped);
    const float restAngle = s->spinAngle;
    frames(s, 10);
    EXPECT_EQ(s->spinAngle, restAngle);
    EXPECT_FALSE(s->loopSoundInstance.isActive());
    EXPECT_EQ(posted.since(), 1);
}

}  // namespace
