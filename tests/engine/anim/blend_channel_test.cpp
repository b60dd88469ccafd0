// Animation channels of a model instance: adding and ordering them,
// starting animations, and advancing time with tweens, end actions, root
// motion and the poser's calls.
#include <cmath>

#include "tests/engine/anim/instance_fixture.h"

namespace {

class Channels : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        instance.setModelPtr(&rig.model);
    }
    CBlendChannel& channel(int i) { return instance.channels[i]; }

    CInstanceRig rig;
    CDeformableModelInstance instance;
};

TEST_F(Channels, EqualPrioritiesKeepTheirOrderOfAddition)
{
    EXPECT_EQ(1, instance.addChannel(10.0f, -1, "a", eChannelType_Replace));
    EXPECT_EQ(2, instance.addChannel(5.0f, -1, "b", eChannelType_Replace));
    EXPECT_EQ(3, instance.addChannel(10.0f, -1, "c", eChannelType_Replace));
    const int expected[] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], instance.getChannelOrder(i)) << i;
    EXPECT_EQ(3, instance.findChannelByName("C"));
    EXPECT_EQ(-1, instance.findChannelByName("d"));
}

TEST_F(Channels, RefusesATenthChannelAndSecondLookOrExternalChannels)
{
    EXPECT_GE(instance.addChannel(1.0f, -1, "HeadLook", eChannelType_HeadLook), 0);
    EXPECT_EQ(-1, instance.addChannel(1.0f, -1, "headlook", eChannelType_HeadLook));
    EXPECT_GE(instance.addChannel(1.0f, -1, "EyeLook", eChannelType_EyeLook), 0);
    EXPECT_EQ(-1, instance.addChannel(1.0f, -1, "again", eChannelType_EyeLook));
    EXPECT_GE(instance.addChannel(1.0f, -1, "pose", eChannelType_ExternalPose), 0);
    EXPECT_EQ(-1, instance.addChannel(1.0f, -1, "pose2", eChannelType_ExternalPose));
    while (instance.getChannelCount() < kMaxBlendChannels)
        ASSERT_GE(instance.addChannel(2.0f, 3, "upper", eChannelType_Replace), 0);
    EXPECT_EQ(-1, instance.addChannel(2.0f, -1, "tenth", eChannelType_Replace));
    EXPECT_EQ(kMaxBlendChannels, instance.getChannelCount());
}

TEST_F(Channels, RefusesBadIndicesWithAMessageNamingThem)
{
    CWarningCapture warnings;
    EXPECT_EQ(-1, instance.addChannel(1.0f, 7, "past the rig", eChannelType_Replace));
    instance.setAnimation(kWalk, 0.0f, 0.0f, 4);
    instance.setAnimation(kAnimationCount, 0.0f, 0.0f, 0);
    instance.setAnimation(-2, 0.0f, 0.0f, 0);
    EXPECT_EQ(nullptr, instance.getChannel(1));
    EXPECT_EQ(0, channel(0).animation);
    const HostString& text = CWarningCapture::text();
    EXPECT_NE(HostString::npos, text.find("bogus root bone 7")) << text;
    EXPECT_NE(HostString::npos, text.find("bogus channel 4")) << text;
    EXPECT_NE(HostString::npos, text.find("bogus animation 5")) << text;
    EXPECT_NE(HostString::npos, text.find("bogus animation -2")) << text;
    EXPECT_NE(HostString::npos, text.find("bogus channel 1")) << text;
}

TEST_F(Channels, StartFramePastTheEndStartsAtZero)
{
    instance.setAnimation(kWalk, 100.0f, 0.0f, -1);
    EXPECT_EQ(kWalk, channel(0).animation);
    EXPECT_EQ(0.0f, channel(0).frame);
    instance.setAnimation(kWalk, 60.0f, 0.0f, 0);
    EXPECT_EQ(60.0f, channel(0).frame);
    // Neither a negative frame nor one that is not a number is a frame.
    instance.setAnimation(kWalk, -5.0f, 0.0f, 0);
    EXPECT_EQ(0.0f, channel(0).frame);
    instance.setAnimation(kWalk, NAN, 0.0f, 0);
    EXPECT_EQ(0.0f, channel(0).frame);
}

TEST_F(Channels, AnAnimationWithoutARateConsumesItsTimeWithoutMoving)
{
    CSkeletalAnimationHierarchyOutput* walk = rig.skeleton.getAnimation(kWalk);
    static_cast<CSkeletalAnimationRaw*>(walk->nodes[0])->rate = 0.0f;
    instance.setAnimation(kWalk, 10.0f, 0.5f, 0);
    instance.advance(0.25f);
    EXPECT_EQ(10.0f, channel(0).frame);
    EXPECT_NEAR(0.5f, channel(0).tweenRemaining, 1e-4f);
    EXPECT_TRUE(std::isfinite(instance.getMovement().z));
}

TEST_F(Channels, TweenTimeComesFromTheRequestOrTheAnimation)
{
    instance.setAnimation(kPose10, 3.0f, 0.0f, 0);
    instance.setAnimation(kWalk, 0.0f, -1.0f, 0);  // entryTweenTime 0.2
    EXPECT_EQ(1.0f, channel(0).tweenRemaining);
    EXPECT_FLOAT_EQ(5.0f, channel(0).tweenRate);
    EXPECT_EQ(kPose10, channel(0).tweenAnimation);
    EXPECT_EQ(3.0f, channel(0).tweenFrame);
    instance.setAnimation(kPose20, 0.0f, 0.0f, 0);  // a cut
    EXPECT_EQ(0.0f, channel(0).tweenRemaining);
    EXPECT_EQ(-1, channel(0).tweenAnimation);
    EXPECT_TRUE(channel(0).isActive());
}

TEST_F(Channels, MirrorModesFollowThePreviousAnimation)
{
    struct Case {
        bool wasMirrored;
        float tweenTime;
        int mode;
        bool expected;
    } cases[] = {
        {true, 0.5f, 1, false},  // toggles the old animation's value
        {true, 0.0f, 1, true},   // no tween: previous counts as false
        {true, 0.0f, 0, false},
        {true, 0.5f, 0, true},
        {false, 0.5f, 2, true},
        {true, 0.5f, 3, false},
    };
    for (const Case& c : cases) {
        instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
        channel(0).mirrored = c.wasMirrored;
        CAnimInfo request = animRequest(kWalk, c.tweenTime);
        request.mirrorMode = c.mode;
        instance.setAnimation(request);
        EXPECT_EQ(c.expected, channel(0).mirrored) << c.wasMirrored << " " << c.tweenTime << " " << c.mode;
    }
}

TEST_F(Channels, AdvanceMovesFramesByTimeAndSpeed)
{
    CAnimInfo request = animRequest(kWalk, 0.0f);
    request.speed = 2.0f;
    instance.setAnimation(request);
    instance.advance(0.5f);  // 30 fps x 2 x 0.5 s
    EXPECT_FLOAT_EQ(30.0f, channel(0).frame);
    // Root motion: +1 z per frame.
    EXPECT_NEAR(30.0f, instance.getMovement().z, 1e-3f);
    instance.resetMovement();
    EXPECT_EQ(CVector(0, 0, 0), instance.getMovement());
}

TEST_F(Channels, ALoopLosesNoTime)
{
    instance.setAnimation(kWalk, 55.0f, 0.0f, 0);  // loops (nextAnimation -3)
    instance.advance(10.0f / 30.0f);
    // Five frames to the end (60), the other five from frame 0.
    EXPECT_NEAR(5.0f, channel(0).frame, 1e-3f);
    EXPECT_NEAR(10.0f, instance.getMovement().z, 1e-3f);
}

TEST_F(Channels, ATweenThatEndsWithinAStepLeavesTheStepAllItsRootMotion)
{
    // The step of 4.5 frames outlasts the 0.1 s tween: the tween is over, so
    // the walk's root motion of the step counts in full, eased or not.
    for (uint32_t flags : {0u, uint32_t(eChannelFlag_EasedTween)}) {
        instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
        instance.resetMovement();
        CAnimInfo request = animRequest(kWalk, 0.1f);
        request.flags = flags;
        instance.setAnimation(request);
        instance.advance(0.15f);
        EXPECT_EQ(0.0f, channel(0).tweenRemaining) << flags;
        EXPECT_NEAR(4.5f, channel(0).frame, 1e-3f) << flags;
        EXPECT_NEAR(4.5f, instance.getMovement().z, 1e-3f) << flags;
    }
}

TEST_F(Channels, EndActionsHoldLoopAndChain)
{
    struct Case {
        int endAction;
        float seconds;
        int animation;
        float frame;
    } cases[] = {
        {eEndAction_Hold, 5.0f, kWalk, 60.0f},
        {eEndAction_Loop, 61.0f / 30.0f, kWalk, 1.0f},
        {kPose20, 65.0f / 30.0f, kPose20, 5.0f},
    };
    for (const Case& c : cases) {
        CAnimInfo request = animRequest(kWalk, 0.0f);
        request.endAction = c.endAction;
        instance.setAnimation(request);
        instance.advance(c.seconds);
        instance.advance(0.0f);
        EXPECT_EQ(c.animation, channel(0).animation) << c.endAction;
        EXPECT_NEAR(c.frame, channel(0).frame, 1e-3f) << c.endAction;
    }
    // Holding stays at the end frame on later calls.
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    channel(0).endAction = eEndAction_Hold;
    for (int i = 0; i < 4; ++i) instance.advance(1.0f);
    EXPECT_EQ(60.0f, channel(0).frame);
}

TEST_F(Channels, AFrozenChannelKeepsItsFrameWhileItsTweenFades)
{
    instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
    CAnimInfo request = animRequest(kWalk, 0.5f);
    request.startFrame = 12.0f;
    request.flags = eChannelFlag_FrozenFrame;
    instance.setAnimation(request);
    instance.advance(0.25f);
    EXPECT_EQ(12.0f, channel(0).frame);
    EXPECT_NEAR(0.5f, channel(0).tweenRemaining, 1e-4f);
    instance.advance(0.3f);
    EXPECT_EQ(12.0f, channel(0).frame);
    EXPECT_EQ(0.0f, channel(0).tweenRemaining);
    EXPECT_EQ(-1, channel(0).tweenAnimation);
}

TEST_F(Channels, AFrozenChannelsTweenRunsOnItsTimeWhereverItsFrameStands)
{
    // The frozen frame consumes none of the step: at or near the end frame
    // the tween still fades by the whole step.
    for (float start : {60.0f, 59.5f, 12.0f}) {
        instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
        CAnimInfo request = animRequest(kWalk, 0.5f);
        request.startFrame = start;
        request.flags = eChannelFlag_FrozenFrame;
        instance.setAnimation(request);
        instance.advance(0.25f);
        EXPECT_EQ(start, channel(0).frame) << start;
        EXPECT_NEAR(0.5f, channel(0).tweenRemaining, 1e-4f) << start;
        EXPECT_NEAR(7.5f, channel(0).tweenFrame, 1e-3f) << start;  // the old animation went on
        instance.advance(0.3f);
        EXPECT_EQ(start, channel(0).frame) << start;
        EXPECT_EQ(0.0f, channel(0).tweenRemaining) << start;
    }
}

TEST_F(Channels, ALookChannelsTweenRunsOnRealTime)
{
    const int look = instance.addChannel(5.0f, -1, "HeadLook", eChannelType_HeadLook);
    CAnimInfo request = animRequest(kWalk, 0.4f, look);
    request.speed = 0.0f;
    instance.setAnimation(request);
    instance.advance(0.2f);
    EXPECT_NEAR(0.5f, channel(look).tweenRemaining, 1e-4f);
    EXPECT_EQ(0.0f, channel(look).frame);
    instance.advance(0.25f);
    EXPECT_EQ(0.0f, channel(look).tweenRemaining);
}

TEST_F(Channels, ClearChannelsKeepsTheBaseUnlessAll)
{
    const int upper = instance.addChannel(1.0f, 2, "upper", eChannelType_Replace);
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    instance.setAnimation(kPose10, 0.0f, 0.5f, upper);
    instance.clearChannels(false);
    EXPECT_EQ(kWalk, channel(0).animation);
    EXPECT_FALSE(channel(upper).isActive());
    EXPECT_STREQ("upper", channel(upper).name);
    instance.clearChannels(true);
    EXPECT_FALSE(channel(0).isActive());
    EXPECT_EQ(2, instance.getChannelCount());
}

// Records what the instance tells its poser, and may move requests.
class CRecordingPoser : public IDeformableModelPoser {
public:
    void onAnimationChanging(CAnimInfo& request) override
    {
        if (redirectTo >= 0) request.channel = redirectTo;
    }
    void onAnimationChanged(int channel) override { changed.push_back(channel); }

    int redirectTo = -1;
    HostVector<int> changed;
};

TEST_F(Channels, ThePoserMayMoveARequestToAnotherChannel)
{
    CRecordingPoser poser;
    const int upper = instance.addChannel(1.0f, 2, "upper", eChannelType_Replace);
    instance.setPoser(&poser);
    poser.redirectTo = upper;
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    EXPECT_EQ(0, channel(0).animation);
    EXPECT_EQ(kWalk, channel(upper).animation);
    EXPECT_EQ(HostVector<int>{upper}, poser.changed);
    instance.setPoser(nullptr);
    EXPECT_EQ(&theDefaultDeformableModelPoser, instance.getPoser());
}

TEST(TweenWeight, SnapsNearTheEndsAndEasesOnRequest)
{
    EXPECT_EQ(0.0f, tweenInterpFunctionOverride(0.0005f, 0));
    EXPECT_EQ(1.0f, tweenInterpFunctionOverride(0.9995f, 0));
    EXPECT_EQ(0.25f, tweenInterpFunctionOverride(0.25f, 0));
    EXPECT_NEAR(0.5f, tweenInterpFunctionOverride(0.5f, eChannelFlag_EasedTween), 1e-6f);
    EXPECT_NEAR(0.146447f, tweenInterpFunctionOverride(0.25f, eChannelFlag_EasedTween), 1e-5f);
}

// Counts the events the instance hands its poser.
class CEventCountingPoser : public IDeformableModelPoser {
public:
    void animationEventHandler(const SAnimationEvent*) override { ++events; }
    int events = 0;
};

// Output 0 stands for "no animation", whatever tree the skeleton keeps there:
// a channel stopped with a tween fades out its old animation and plays
// nothing of output 0 meanwhile: no root motion, no events, no end action.
TEST(ChannelStop, AStoppedChannelPlaysNothingWhileItsTweenFades)
{
    CInstanceRig rig;
    SSkbBuildTree none = skbRawTree("none", "walk.ani");  // 61 frames, root motion
    none.self.nextAnimation = kPose20;
    SSkbBuildEvent event;
    event.frame = 5;
    none.self.events = {event};
    rig.rig.outputs[kNone] = none;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    CEventCountingPoser poser;
    instance.setPoser(&poser);

    instance.setAnimation(kPose10, 0.0f, 0.0f, 0);  // no root motion
    instance.setAnimation(kNone, 0.0f, 2.5f, 0);    // stop, fading over 2.5 s
    for (int i = 0; i < 4; ++i) instance.advance(0.5f);
    EXPECT_EQ(kNone, instance.channels[0].animation);
    EXPECT_NEAR(0.2f, instance.channels[0].tweenRemaining, 1e-4f);
    instance.advance(0.6f);
    EXPECT_FALSE(instance.channels[0].isActive());
    EXPECT_EQ(0, poser.events);
    EXPECT_EQ(CVector(0, 0, 0), instance.getMovement());

    // Started on the idle channel with a tween, an animation fades in from
    // nothing: output 0 is no tween source either.
    instance.setAnimation(kPose10, 0.0f, 0.5f, 0);
    EXPECT_EQ(kNone, instance.channels[0].tweenAnimation);
    instance.advance(0.25f);
    EXPECT_NEAR(0.5f, instance.channels[0].tweenRemaining, 1e-4f);
    instance.advance(0.5f);
    EXPECT_EQ(0.0f, instance.channels[0].tweenRemaining);
    EXPECT_EQ(0, poser.events);
    EXPECT_EQ(CVector(0, 0, 0), instance.getMovement());
    instance.setPoser(nullptr);
}

// Stopping a channel (animation 0) takes none of output 0's data: not its
// flags (eased, frozen), its entry tween time, its next animation, its frame
// count or its events. A negative tween time fades over the default entry
// tween time, 0.2 s; the request's own values count.
TEST(ChannelStop, AStopTakesNothingFromOutputZero)
{
    CInstanceRig rig;
    SSkbBuildTree none = skbRawTree("none", "walk.ani");  // 61 frames
    none.self.flags = eChannelFlag_EasedTween | eChannelFlag_FrozenFrame;
    none.self.entryTweenTime = 0.5f;
    none.self.nextAnimation = kPose20;
    SSkbBuildEvent early, late;
    early.frame = 5;
    late.frame = 20;
    none.self.events = {early, late};
    rig.rig.outputs[kNone] = none;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);

    struct Case {
        const char* what;
        float tweenTime;
        float startFrame;
        uint32_t requestFlags;
        int32_t requestEndAction;
        float tweenRate;  // 0: no tween
        uint32_t flags;
        int32_t endAction;
    };
    const Case cases[] = {
        {"default tween: 0.2 s", -1.0f, 0.0f, 0, eEndAction_Default, 5.0f, 0, eEndAction_Hold},
        {"default tween from frame 10", -1.0f, 10.0f, 0, eEndAction_Default, 5.0f, 0, eEndAction_Hold},
        {"fade over 0.25 s", 0.25f, 10.0f, 0, eEndAction_Default, 4.0f, 0, eEndAction_Hold},
        {"fade eased on request", 0.25f, 0.0f, eChannelFlag_EasedTween, eEndAction_Default, 4.0f,
         eChannelFlag_EasedTween, eEndAction_Hold},
        {"the request's end action", 0.0f, 0.0f, 0, eEndAction_Loop, 0.0f, 0, eEndAction_Loop},
    };
    for (const Case& k : cases) {
        instance.setModelPtr(&rig.model);
        instance.setAnimation(kWalk, 30.0f, 0.0f, 0);
        CAnimInfo stop = animRequest(kNone, k.tweenTime);
        stop.startFrame = k.startFrame;
        stop.flags = k.requestFlags;
        stop.endAction = k.requestEndAction;
        instance.setAnimation(stop);
        const CBlendChannel& c = instance.channels[0];
        EXPECT_EQ(kNone, c.animation) << k.what;
        EXPECT_EQ(0.0f, c.frame) << k.what;
        EXPECT_EQ(0, c.nextEvent) << k.what;
        EXPECT_EQ(k.flags, c.flags) << k.what;
        EXPECT_EQ(k.endAction, c.endAction) << k.what;
        EXPECT_FLOAT_EQ(k.tweenRate, c.tweenRate) << k.what;
        if (k.tweenRate > 0.0f) {
            EXPECT_EQ(kWalk, c.tweenAnimation) << k.what;
            // A quarter of the way in, the fade follows the request's curve
            // only: linear 0.75, or sin^2(3/8 pi) when eased.
            instance.advance(0.25f / k.tweenRate);
            EXPECT_NEAR(0.75f, c.tweenRemaining, 1e-4f) << k.what;
            const float expected = (k.flags & eChannelFlag_EasedTween) ? 0.853553f : 0.75f;
            EXPECT_NEAR(expected, tweenInterpFunctionOverride(c.tweenRemaining, c.flags), 1e-4f) << k.what;
            instance.advance(0.2f);
        }
        EXPECT_EQ(0.0f, c.tweenRemaining) << k.what;
        EXPECT_FALSE(c.isActive()) << k.what;
    }
}

// Output 0 stands for "no animation" in the queries of a channel's current
// and tween animation too, and a look channel's index only switches it on.
// Output 0 is in range 4 over all its frames, walk over frames 0 to 20.
class ChannelQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.rig.ranges.push_back({"hit", 4});
        rig.rig.outputs[kNone].self.ranges.push_back({4, 0.0f, 60.0f});
        rig.rig.outputs[kWalk].self.ranges.push_back({4, 0.0f, 20.0f});
        rig.load();
        instance.setModelPtr(&rig.model);
    }

    CInstanceRig rig;
    CDeformableModelInstance instance;
};

TEST_F(ChannelQueries, AChannelWithoutAnAnimationHasNoCurrentAnimationAndNoRange)
{
    struct Case {
        const char* what;
        int animation;    // started on channel 0 after walk at frame 15, or
        float tweenTime;  // -1 for none: the channel stays idle
        float startFrame;
        bool inRange;
        const char* current;
        const char* tween;  // "" for none
    };
    const Case cases[] = {
        {"idle", -1, 0.0f, 0.0f, false, "", ""},
        {"stopped, fading out of walk", kNone, 0.5f, 0.0f, false, "", "walk"},
        {"stopped at once", kNone, 0.0f, 0.0f, false, "", ""},
        {"walk inside its range", kWalk, 0.0f, 15.0f, true, "walk", ""},
        {"walk past its range", kWalk, 0.0f, 25.0f, false, "walk", ""},
        {"pose10 fading in from walk", kPose10, 0.5f, 0.0f, false, "pose10", "walk"},
    };
    auto name = [](const CSkeletalAnimation* a) { return a ? static_cast<const char*>(a->name) : ""; };
    for (const Case& c : cases) {
        instance.setModelPtr(&rig.model);
        if (c.animation >= 0) {
            instance.setAnimation(kWalk, 15.0f, 0.0f, 0);
            instance.setAnimation(c.animation, c.startFrame, c.tweenTime, 0);
        }
        EXPECT_EQ(c.inRange, instance.isInRange(4, 0)) << c.what;
        EXPECT_EQ(c.inRange, instance.isInRange(4, -1)) << c.what;
        EXPECT_STREQ(c.current, name(instance.getCurrentAnimationPtr(0))) << c.what;
        EXPECT_STREQ(c.current, instance.getCurrentAnimationName(0)) << c.what;
        EXPECT_STREQ(c.tween, name(instance.getTweenAnimationPtr(0))) << c.what;
    }

    // Started from the idle channel with a tween, walk fades in from nothing.
    instance.setModelPtr(&rig.model);
    instance.setAnimation(kWalk, 15.0f, 0.5f, 0);
    EXPECT_EQ(kNone, instance.channels[0].tweenAnimation);
    EXPECT_EQ(nullptr, instance.getTweenAnimationPtr(0));
    EXPECT_TRUE(instance.isInRange(4, 0));
}

TEST_F(ChannelQueries, ALookChannelSwitchedOnPlaysNoAnimation)
{
    for (EChannelType type : {eChannelType_HeadLook, eChannelType_EyeLook, eChannelType_ExternalPose}) {
        instance.setModelPtr(&rig.model);
        instance.setAnimation(kWalk, 25.0f, 0.0f, 0);
        const int look = instance.addChannel(5.0f, -1, "look", type);
        ASSERT_EQ(1, look);
        // What the look controller does to switch it on: index 1, frame 0,
        // fading in from off.
        CBlendChannel& c = instance.channels[look];
        c.animation = 1;
        c.tweenAnimation = 0;
        c.tweenRemaining = 0.5f;
        EXPECT_FALSE(instance.isInRange(4, look)) << type;
        EXPECT_FALSE(instance.isInRange(4, -1)) << type;
        EXPECT_EQ(nullptr, instance.getCurrentAnimationPtr(look)) << type;
        EXPECT_STREQ("", instance.getCurrentAnimationName(look)) << type;
        EXPECT_EQ(nullptr, instance.getTweenAnimationPtr(look)) << type;
        // Switching off: index 0, fading out of on.
        c.animation = 0;
        c.tweenAnimation = 1;
        EXPECT_FALSE(instance.isInRange(4, -1)) << type;
        EXPECT_EQ(nullptr, instance.getTweenAnimationPtr(look)) << type;
    }
}

}  // namespace

namespace {

// A walk that leaves early (exit tween 0.1 s = 3 frames) and chains into the
// second pose: the chained request fades from the walk, which runs on to its
// last frame as the tween source.
TEST(ChannelChain, TheChainedAnimationFadesFromTheWalkPlayingOut)
{
    CInstanceRig rig;
    rig.rig.outputs[kWalk].self.nextAnimation = kPose20;
    rig.rig.outputs[kWalk].self.exitTweenTime = 0.1f;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    const CBlendChannel& c = instance.channels[0];

    instance.setAnimation(kWalk, 50.0f, 0.0f, 0);
    instance.advance(6.0f / 30.0f);  // to frame 56, short of the early end (57)
    EXPECT_EQ(kWalk, c.animation);
    EXPECT_NEAR(56.0f, c.frame, 1e-3f);
    EXPECT_NEAR(6.0f, instance.getMovement().z, 1e-3f);

    instance.advance(2.5f / 30.0f);  // one frame to 57, then 1.5 of the chain
    EXPECT_EQ(kPose20, c.animation);
    EXPECT_NEAR(1.5f, c.frame, 1e-3f);
    EXPECT_EQ(kWalk, c.tweenAnimation);
    EXPECT_NEAR(58.5f, c.tweenFrame, 1e-3f);
    EXPECT_NEAR(0.5f, c.tweenRemaining, 1e-4f);
    // The walk's own 7 frames in full, then its 1.5 tween frames at weight 0.5.
    EXPECT_NEAR(7.0f + 0.75f, instance.getMovement().z, 1e-3f);
    // The chained pose keeps its own next animation (loop) and end frame.
    EXPECT_EQ(eEndAction_Loop, c.endAction);

    instance.advance(1.0f);  // the tween ends; the pose loops (30 frames)
    EXPECT_FALSE(c.tweenRemaining > 0.0f);
    EXPECT_EQ(-1, c.tweenAnimation);
    EXPECT_EQ(kPose20, c.animation);
    EXPECT_NEAR(1.5f, c.frame, 1e-3f);
    EXPECT_NEAR(7.75f, instance.getMovement().z, 1e-3f);
}

}  // namespace
