// A level cinematic that turns a character's head and plays a gesture on an
// upper channel, played frame by frame the way the game plays it: skipped
// half way, ended half way and begun again, and run to its end. The
// character is given back as the cinematic found it each time.
#include <gtest/gtest.h>

#include "engine/anim/cinemat.h"
#include "engine/core/strlist.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/actors/cinemat_character_events.h"
#include "tests/game/actors/cinemat_character_fixture.h"

namespace cinemat_character_flow_test {

using namespace lookat_test;

class CharacterCinematFlow : public cinemat_character_test::CharacterCinematEvents {
protected:
    void SetUp() override
    {
        CharacterCinematEvents::SetUp();
        dancer->lookAtSetting = 5;
        partner = new CActor;
        partner->pos = CVector(10, 1.8f, 1);
        buildCinematic();
    }
    void TearDown() override
    {
        cinemat.freeMemory();
        deleteActor(partner);
        CharacterCinematEvents::TearDown();
    }

    // From 0 s to 2 s the dancer looks at the partner with its own look-at
    // switched off, and waves on channel 1.
    void buildCinematic()
    {
        cinemat.setName("greeting");
        cinemat.events.n(2);
        look = new CCinematEventLookat;
        look->me = CEntityHandle<CActor>(dancer);
        look->actor = CEntityHandle<CActor>(partner);
        look->disableLookAt = true;
        look->duration = 2.0f;
        wave = new CCinematEventAnimation;
        wave->actor = CEntityHandle<CActor>(dancer);
        std::snprintf(wave->animationName, sizeof wave->animationName, "%s", "blink");
        std::snprintf(wave->channelName, sizeof wave->channelName, "%s", rig.instance.channels[1].name);
        wave->duration = 2.0f;
        wave->exitTweenTime = 0.4f;
        cinemat.events[0] = look;
        cinemat.events[1] = wave;
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(cinemat.setup(error, warnings));
        ASSERT_EQ(1, wave->channelNumber);
    }
    void runUntil(float until)
    {
        while (cinemat.time < until - 0.05f)
            cinemat.process(0.1f);
    }
    // Mid-cinematic: head on the partner, own look-at off, waving.
    void expectTaken(const char* when)
    {
        EXPECT_EQ(partner, dancer->getLookAtTarget()) << when;
        EXPECT_EQ(1, dancer->lookAtSetting) << when;
        EXPECT_EQ(2, dancer->getCurrentAnimation().animation) << when;
        EXPECT_EQ(1, dancer->getCurrentAnimation().channel) << when;
    }
    // As the cinematic found it: own look-at back, channel 1 let go over the
    // exit tween.
    void expectGivenBack(const char* when)
    {
        EXPECT_EQ(nullptr, dancer->getLookAtTarget()) << when;
        EXPECT_EQ(5, dancer->lookAtSetting) << when;
        EXPECT_EQ(0, dancer->getCurrentAnimation().animation) << when;
        EXPECT_EQ(1, dancer->getCurrentAnimation().channel) << when;
        EXPECT_EQ(0.4f, dancer->getCurrentAnimation().tweenTime) << when;
    }

    // The fixture's character, named for its part here.
    CCharacter*& dancer = who;
    CActor* partner = nullptr;
    CCinemat cinemat;
    CCinematEventLookat* look = nullptr;
    CCinematEventAnimation* wave = nullptr;
};

TEST_F(CharacterCinematFlow, SkippedEndedOrPlayedThroughTheCharacterIsGivenBack)
{
    FastString error;
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(1.0f);
    expectTaken("playing");
    ASSERT_TRUE(cinemat.onSkip(error));
    expectGivenBack("skipped half way");

    // Ended half way by the level loop and begun again: played through, it
    // gives back the setting found before the first run.
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(1.0f);
    ASSERT_TRUE(cinemat.end(error));
    ASSERT_TRUE(cinemat.begin(error));
    runUntil(1.0f);
    expectTaken("begun again");
    runUntil(2.5f);
    expectGivenBack("played through");

    // A skip after the end, or before the events start, leaves what the
    // level did with the character since.
    dancer->lookAtSetting = 3;
    dancer->setAnimation(2, 0.0f, 0.0f, 1);
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_EQ(3, dancer->lookAtSetting);
    EXPECT_EQ(2, dancer->getCurrentAnimation().animation);
    ASSERT_TRUE(cinemat.begin(error));
    ASSERT_TRUE(cinemat.onSkip(error));
    EXPECT_EQ(3, dancer->lookAtSetting);
    EXPECT_EQ(2, dancer->getCurrentAnimation().animation);
}

}  // namespace cinemat_character_flow_test
