// The script face's animation methods on a character animated by the
// in-memory rig: the script animation by name, animation lengths and the
// turn range.
#include <gtest/gtest.h>

#include "game/actors/character_view_hooks.h"
#include "tests/game/actors/character_anim_fixture.h"

namespace {

class CharacterScriptAnim : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (who)
            rig.release(who);
    }
    charanimfix::CCharacterAnimRig rig;
    charanimfix::CAnimTestCharacter* who = nullptr;
};

TEST_F(CharacterScriptAnim, TheScriptAnimationStartsByNameAndOnlyRecordsWhatAlreadyPlays)
{
    who = rig.make("actor");
    CDeformableModelInstance* model = who->getModelInstance();
    who->setScriptAnimation("pose20", true);
    EXPECT_EQ(who->scriptAnimation, kPose20);
    EXPECT_TRUE(who->scriptAnimationUseSkelExit);
    ASSERT_GT(model->getChannelCount(), 0);
    EXPECT_EQ(model->channels[0].animation, kPose20);
    EXPECT_EQ(who->getCurrentAnimation().animation, kPose20);
    EXPECT_EQ(who->getCurrentAnimation().tweenTime, 0.0f);
    // It plays forwards at its own speed.
    EXPECT_EQ(who->getCurrentAnimation().speed, 1.0f);

    // Already playing: recorded again, not restarted.
    who->advanceAnimation(5.0f / 30.0f);
    const float frame = model->channels[0].frame;
    EXPECT_GT(frame, 0.0f);
    who->setScriptAnimation("pose20", false);
    EXPECT_EQ(model->channels[0].frame, frame);
    EXPECT_FALSE(who->scriptAnimationUseSkelExit);

    // A name the skeleton lacks changes nothing.
    who->setScriptAnimation("no such animation", true);
    EXPECT_EQ(who->scriptAnimation, kPose20);
    EXPECT_FALSE(who->scriptAnimationUseSkelExit);
    EXPECT_EQ(model->channels[0].animation, kPose20);
}

TEST_F(CharacterScriptAnim, AnimationLengthsAreFramesOverTheFrameRate)
{
    who = rig.make("timer");
    const CSkeleton* skeleton = who->getModelInstance()->skeleton;
    ASSERT_NE(skeleton, nullptr);
    const int walk = skeleton->findAnimationByName("walk", nullptr);
    ASSERT_GE(walk, 0);
    const float frames = float(skeleton->getAnimation(walk)->frameCount);
    EXPECT_GT(frames, 1.0f);
    EXPECT_NEAR(who->getAnimationLength("walk"), frames / 30.0f, 1e-5f);
    EXPECT_EQ(who->getAnimationLength("nothing"), 0.0f);
    EXPECT_EQ(who->getAnimationLength(nullptr), 0.0f);
    // Without a model there is nothing to measure.
    charanimfix::CAnimTestCharacter bare;
    EXPECT_EQ(bare.getAnimationLength("walk"), 0.0f);
}

TEST_F(CharacterScriptAnim, TurningIsPlayingAFrameOfTheTurnRange)
{
    who = rig.make("turner");
    EXPECT_FALSE(who->isPlayingTurnAni());  // the rig has no turn range
    // Use the walk's jump range (frames 10 to 20) as the turn range.
    who->animRanges[eAniRange_Turn] = charanimfix::kJumpRange;
    const struct {
        float frames;
        bool turning;
    } cases[] = {{5, false}, {12, true}, {25, false}};
    for (const auto& c : cases) {
        who->setAnimation(kWalk, 0.0f, 0.0f, 0);
        who->advanceAnimation(c.frames / 30.0f);
        who->getModelInstance()->poseToAnimation();
        EXPECT_EQ(who->isPlayingTurnAni(), c.turning) << c.frames;
    }
}

}  // namespace
