// The characters' level cinematic events: an animation on a channel of the
// character's model, looking at an actor for the event's time, and a line
// of dialogue; and the registration of every event class.
#include <gtest/gtest.h>

#include "engine/anim/cinemat.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "game/actors/cinemat_character_events.h"
#include "tests/game/actors/cinemat_character_fixture.h"

namespace cinemat_character_test {

// The event runs here without a cinematic, so setup gets a null owner and has no neighbours to
// link. It turns the animation name into a number that execute then uses, and the upper-case
// "IDLE" finds the skeleton's "idle", so the match ignores case.
TEST_F(CharacterCinematEvents, AnAnimationEventStartsItsAnimationByName)
{
    CCinematEventAnimation event;
    event.actor = CEntityHandle<CActor>(who);
    std::snprintf(event.animationName, sizeof event.animationName, "%s", "IDLE");
    event.entryFrame = 0.5f;
    event.targetBlendPct = 0.75f;
    ASSERT_TRUE(event.setup(nullptr, 0));
    EXPECT_EQ(1, event.animationNumber);
    EXPECT_EQ(0, event.channelNumber);
    EXPECT_EQ(eCinematEvent_Running, event.execute());
    EXPECT_STREQ("idle", rig.instance.getCurrentAnimationName(0));
    const CAnimInfo& started = who->getCurrentAnimation();
    EXPECT_EQ(1, started.animation);
    EXPECT_EQ(0.5f, started.startFrame);
    EXPECT_EQ(0.75f, started.weight);
    // With the playback type left at its default the request carries end action -1; the two types
    // tried below both give -3.
    EXPECT_EQ(-1, started.endAction);

    // Playback 1 plays at its speed, 2 fits its count into the duration.
    struct SCase {
        int playbackType;
        float scale2, scale3, duration, speed;
    } cases[] = {{1, 2.0f, 1.0f, 1.0f, 2.0f}, {2, 1.0f, 3.0f, 0.0f, 1.0f}};
    // Setup is not repeated between the cases, so execute must read the playback fields afresh.
    // Type 1 takes its speed from animationScale2: 2.0 gives 2.0. Type 2 has a count of 3 but a
    // duration of 0, which leaves nothing to divide by, and the speed expected is the plain 1.0.
    for (const SCase& c : cases) {
        event.playbackType = c.playbackType;
        event.animationScale2 = c.scale2;
        event.animationScale3 = c.scale3;
        event.duration = c.duration;
        event.execute();
        EXPECT_EQ(-3, who->getCurrentAnimation().endAction) << c.playbackType;
        EXPECT_EQ(c.speed, who->getCurrentAnimation().speed) << c.playbackType;
    }
}

TEST_F(CharacterCinematEvents, AnAnimationNotInTheSkeletonChangesNothing)
{
    // Animation 2 ("blink") is set first so that a request wrongly started by the event would show
    // up as a change.
    who->setAnimation(2, 0.0f, 0.0f, 0);
    CCinematEventAnimation event;
    event.actor = CEntityHandle<CActor>(who);
    std::snprintf(event.animationName, sizeof event.animationName, "%s", "cartwheel");
    // An unknown name does not fail setup: the number becomes -1, and execute still reports
    // Running while leaving the character's request alone. One misspelt name therefore does not
    // stop a cinematic from being set up.
    ASSERT_TRUE(event.setup(nullptr, 0));
    EXPECT_EQ(-1, event.animationNumber);
    EXPECT_EQ(eCinematEvent_Running, event.execute());
    EXPECT_EQ(2, who->getCurrentAnimation().animation);
    EXPECT_STREQ("blink", rig.instance.getCurrentAnimationName(0));

    // An actor without a skinned model cannot be animated.
    CActor* prop = new CActor;
    CCinematEventAnimation onProp;
    onProp.actor = CEntityHandle<CActor>(prop);
    EXPECT_FALSE(onProp.setup(nullptr, 0));
    deleteActor(prop);
}

TEST_F(CharacterCinematEvents, AnimationNeighboursShareTheirTweenAndTheLastReleasesItsChannel)
{
    // The channel's name is read from index 1 next, so the rig must have a second channel.
    ASSERT_GT(rig.instance.getChannelCount(), 1);
    const char* channel = rig.instance.channels[1].name;
    CCinemat cinemat;
    cinemat.events.n(3);
    CCinematEventAnimation* first = new CCinematEventAnimation;
    CCinematEventAnimation* second = new CCinematEventAnimation;
    cinemat.events[0] = first;
    cinemat.events[1] = second;
    cinemat.events[2] = nullptr;
    for (CCinematEventAnimation* e : {first, second}) {
        e->actor = CEntityHandle<CActor>(who);
        std::snprintf(e->animationName, sizeof e->animationName, "%s", "blink");
        std::snprintf(e->channelName, sizeof e->channelName, "%s", channel);
        e->duration = 2.0f;
    }
    // Neighbours are given as indices into the cinematic's events, and its setup turns them into
    // pointers. Of the three slots, 1 and 0 hold events, 2 is empty and 7 is out of range; the
    // last two must both come out as null rather than as errors.
    first->rightEventIndex = 1;
    first->leftEventIndex = 2;  // an empty slot: no neighbour
    second->leftEventIndex = 0;
    second->rightEventIndex = 7;  // outside the cinematic: none
    second->tweenTime = 0.5f;
    second->exitTweenTime = 0.25f;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(cinemat.setup(error, warnings));
    EXPECT_EQ(1, first->channelNumber);
    EXPECT_EQ(second, first->right);
    EXPECT_EQ(nullptr, first->left);
    EXPECT_EQ(first, second->left);
    EXPECT_EQ(nullptr, second->right);

    // The first ends where the second's entry tween begins and leaves the
    // channel to it.
    first->execute();
    // The first event lasts 2.0 s and its right neighbour tweens in over 0.5 s, so it ends at 2.0
    // - 0.5 = 1.5.
    EXPECT_EQ(eCinematEvent_Running, first->process(1.4f));
    EXPECT_EQ(eCinematEvent_Finished, first->process(1.5f));
    // Still the first event's animation: with a right neighbour it does not clear the channel,
    // which would otherwise drop out just before the second event takes over.
    EXPECT_EQ(2, who->getCurrentAnimation().animation);
    // The last one fades its channel out over its exit tween.
    second->execute();
    // Without a right neighbour the event's own exit tween counts instead: 2.0 - 0.25 = 1.75.
    // Release shows as a request for animation 0 on channel 1 with that tween time.
    EXPECT_EQ(eCinematEvent_Running, second->process(1.7f));
    EXPECT_EQ(eCinematEvent_Finished, second->process(1.75f));
    EXPECT_EQ(0, who->getCurrentAnimation().animation);
    EXPECT_EQ(1, who->getCurrentAnimation().channel);
    EXPECT_EQ(0.25f, who->getCurrentAnimation().tweenTime);
}

TEST_F(CharacterCinematEvents, ALookAtEventLooksForItsTimeAndRestoresTheSetting)
{
    CActor* target = new CActor;
    target->pos = CVector(10, 1.8f, 1);
    // The value 5 differs from the 1 that disableLookAt puts in during the event, so the restored
    // setting can be told from the temporary one.
    who->lookAtSetting = 5;
    CCinematEventLookat event;
    // The one who looks is "me"; "actor" is the one looked at.
    event.me = CEntityHandle<CActor>(who);
    event.actor = CEntityHandle<CActor>(target);
    event.disableLookAt = true;
    event.duration = 1.0f;
    EXPECT_EQ(eCinematEvent_Running, event.execute());
    EXPECT_EQ(target, who->getLookAtTarget());
    EXPECT_EQ(1, who->lookAtSetting);
    EXPECT_EQ(eCinematEvent_Running, event.process(0.5f));
    EXPECT_EQ(eCinematEvent_Finished, event.process(1.0f));
    EXPECT_EQ(nullptr, who->getLookAtTarget());
    EXPECT_EQ(5, who->lookAtSetting);

    // Looking at someone else by then is left alone.
    CActor* other = new CActor;
    // The event can be executed again after finishing. When its time is up it clears the look if
    // the character still looks at the event's own actor, and here the target has been replaced
    // meanwhile.
    event.execute();
    who->lookAt(other);
    event.process(1.0f);
    EXPECT_EQ(other, who->getLookAtTarget());
    who->lookAt(nullptr);

    // Without a character there is nothing to do.
    CCinematEventLookat nobody;
    // The handle holds a plain CActor, not a CCharacter, so execute finishes at once instead of
    // running for a duration.
    nobody.me = CEntityHandle<CActor>(target);
    EXPECT_EQ(eCinematEvent_Finished, nobody.execute());
    deleteActor(target);
    deleteActor(other);
}

TEST_F(CharacterCinematEvents, ADialogueEventWaitsForItsTime)
{
    CCinematEventDialog event;
    event.actor = CEntityHandle<CActor>(who);
    std::snprintf(event.dialogString, sizeof event.dialogString, "%s", "NO_SUCH_LINE");
    event.duration = 1.0f;
    // This step resolves the actor handle to the character and comes before execute.
    event.preExecute();
    EXPECT_EQ(who, event.character);
    EXPECT_EQ(eCinematEvent_Running, event.execute());
    // No dialogue starts for a line that does not exist, yet the event still lasts its full 1.0 s,
    // so the cinematic's timing does not depend on the line being found.
    EXPECT_EQ(nullptr, who->getCurrentDialog());
    EXPECT_EQ(eCinematEvent_Running, event.process(0.5f));
    EXPECT_EQ(eCinematEvent_Finished, event.process(1.0f));
}

TEST_F(CharacterCinematEvents, EveryEventClassIsRegisteredInOrder)
{
    const char* classes[] = {"CCinematEventBase",       "CCinematEventScript", "CCinematEventSound",
                             "CCinematEventPlaySound",  "CCinematEventFade",   "CCinematEventCameraPath",
                             "CCinematEventDOF",        "CCinematEventQuintaraEffect", "CCinematEventDialog",
                             "CCinematEventAnimation",  "CCinematEventLookat"};
    // Checked with an assert because the loop below dereferences what each of the 11 indices
    // returns. The order of registration is part of the expectation, so a new event class needs
    // its place in the list as well as a new count.
    ASSERT_EQ(11, gCinematEventRegistry->getCount());
    for (int i = 0; i < 11; ++i)
        EXPECT_STREQ(classes[i], gCinematEventRegistry->findByIndex(i)->name);
    EXPECT_EQ(17, CCinematEventAnimation::registryEntry.propertyCount);
    EXPECT_TRUE(CCinematEventAnimation::registryEntry.findPropertyByKey("animationScale3")->hasFlag(
        CEntityProperty::eFlag_NoWrite));
    FastString error;
    // The registry creates the object from its class name alone, and the caller owns the result.
    // Its class type must be the very record that the class registered, hence the comparison of
    // addresses.
    CEntity* made = gCinematEventRegistry->createByClassName("CCinematEventLookat", error);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(&CCinematEventLookat::registryEntry, made->getClassType());
    delete made;
}

}  // namespace cinemat_character_test
