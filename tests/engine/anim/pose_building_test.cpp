// Building an instance's pose from its channels: replace and additive
// channels, tweens from snapshots or from the old animation, and the shared
// snapshot pool.
#include <memory>

#include "tests/engine/anim/instance_fixture.h"

namespace {

// Plays animations on an instance's channels and checks the pose they build, nearly always by the
// x of the hips: 0 at home, 10 in kPose10 and 20 in kPose20. The order is to start an animation
// with setAnimation (or the fixture's play), move time with advance, and call poseToAnimation
// before reading the pose. A tween starts either from a snapshot or from the animation that was
// playing. Snapshots come from one pool shared by all instances, so free nodes are counted here to
// show that each one taken is given back.
int freeTweenPoses()
{
    int n = 0;
    for (const CTweenPoseHeap::Node* node = gTweenPoseHeap.freeList; node; node = node->next) ++n;
    return n;
}

class PoseBuilding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool is global: a snapshot still held from an earlier test would upset the counts
        // below, so the test stops here if any node is missing.
        ASSERT_EQ(kTweenPoseHeapSize, freeTweenPoses());
        rig.load();
        instance.setModelPtr(&rig.model);
    }
    float hipsX() const { return instance.getPosePtr()[kHipsBone].translation.x; }
    // Starts an animation on a channel with a tween and a snapshot mode.
    void play(CDeformableModelInstance& on, int animation, float tweenTime, EPrevTweenPoseFlag mode, int ch = 0)
    {
        CAnimInfo request = animRequest(animation, tweenTime, ch);
        request.prevPoseMode = mode;
        on.setAnimation(request);
    }

    // Outlives the instance declared after it, which uses this rig's model until it is destroyed.
    CInstanceRig rig;
    CDeformableModelInstance instance;
};

TEST_F(PoseBuilding, AnIdleBaseLeavesTheHomePose)
{
    instance.poseToAnimation();
    EXPECT_EQ(CVector(0, kHipsRestY, 0), instance.getPosePtr()[kHipsBone].translation);
    EXPECT_EQ(eMatrixState_Invalid, instance.getMatrixState());
}

TEST_F(PoseBuilding, AReplaceChannelOfHalfWeightOverIdleIsHalfway)
{
    // A root bone of -1 makes the channel cover the whole skeleton.
    const int upper = instance.addChannel(1.0f, -1, "upper", eChannelType_Replace);
    CAnimInfo request = animRequest(kPose10, 0.0f, upper);
    request.weight = 0.5f;
    instance.setAnimation(request);
    instance.poseToAnimation();
    // Home has the hips at x = 0 and the animation at 10, so half weight gives 5. Both agree on y,
    // which therefore stays at rest height.
    EXPECT_FLOAT_EQ(5.0f, hipsX());
    EXPECT_FLOAT_EQ(kHipsRestY, instance.getPosePtr()[kHipsBone].translation.y);
}

TEST_F(PoseBuilding, AChannelDrivesOnlyItsBones)
{
    // A channel rooted at the spine leaves the hips at home.
    const int upper = instance.addChannel(1.0f, 2, "upper", eChannelType_Replace);
    instance.setAnimation(kPose10, 0.0f, 0.0f, upper);
    instance.poseToAnimation();
    EXPECT_EQ(0.0f, hipsX());
}

TEST_F(PoseBuilding, TheFirstTweenFrameShowsExactlyTheSnapshot)
{
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    instance.poseToAnimation();
    SPoseBone before[7];
    std::memcpy(before, instance.getPosePtr(), sizeof before);

    // Always takes a snapshot of the pose on show (x = 10), even though no tween is running.
    play(instance, kPose20, 0.5f, ePrevTweenPose_Always);
    ASSERT_NE(nullptr, instance.channels[0].snapshot());
    instance.poseToAnimation();
    // Compared byte for byte: at the start of a tween the snapshot must come through exactly,
    // without rounding, or the model would jump.
    EXPECT_EQ(0, std::memcmp(before, instance.getPosePtr(), sizeof before));

    instance.advance(0.25f);
    instance.poseToAnimation();
    // 0.25 of a 0.5 tween is halfway from 10 to 20.
    EXPECT_NEAR(15.0f, hipsX(), 1e-4f);
    // 0.25 + 0.3 passes the tween's 0.5, and advance itself gives the snapshot back to the pool,
    // before any pose is built.
    instance.advance(0.3f);
    EXPECT_EQ(nullptr, instance.channels[0].snapshot());
    EXPECT_EQ(kTweenPoseHeapSize, freeTweenPoses());
    instance.poseToAnimation();
    EXPECT_FLOAT_EQ(20.0f, hipsX());
}

TEST_F(PoseBuilding, WithoutASnapshotTheTweenBlendsFromTheOldAnimation)
{
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    play(instance, kPose20, 0.5f, ePrevTweenPose_IfTweening);  // not tweening: none taken
    EXPECT_EQ(nullptr, instance.channels[0].snapshot());
    instance.poseToAnimation();
    // Nothing has advanced yet, so the old animation still shows in full although the new one is
    // already set.
    EXPECT_FLOAT_EQ(10.0f, hipsX());
    instance.advance(0.25f);
    instance.poseToAnimation();
    EXPECT_NEAR(15.0f, hipsX(), 1e-4f);
}

TEST_F(PoseBuilding, ASnapshotDuringATweenCapturesTheVisibleBlend)
{
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    play(instance, kPose20, 1.0f, ePrevTweenPose_Never);
    instance.advance(0.5f);
    instance.poseToAnimation();
    ASSERT_NEAR(15.0f, hipsX(), 1e-4f);
    // The channel is halfway through its tween here, so this mode does take a snapshot, unlike in
    // the test above.
    play(instance, kWalk, 0.5f, ePrevTweenPose_IfTweening);
    ASSERT_NE(nullptr, instance.channels[0].snapshot());
    instance.poseToAnimation();
    // 15 is the blend that was on show. Starting from either animation alone would give 10 or 20,
    // a visible jump.
    EXPECT_NEAR(15.0f, hipsX(), 1e-4f);
}

TEST_F(PoseBuilding, ATweenThatTakesNoSnapshotDropsTheOldOne)
{
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    play(instance, kPose20, 1.0f, ePrevTweenPose_Always);  // snapshot of x = 10
    play(instance, kWalk, 0.5f, ePrevTweenPose_Never);
    EXPECT_EQ(nullptr, instance.channels[0].snapshot());
    instance.poseToAnimation();
    // The tween starts from what was playing (x = 20), not the older pose.
    EXPECT_FLOAT_EQ(20.0f, hipsX());
}

TEST_F(PoseBuilding, WithTenSnapshotsHeldAChannelWithoutOneTakesNone)
{
    // Nine other instances take a snapshot each and the fixture's instance takes the tenth, which
    // empties the pool.
    std::unique_ptr<CDeformableModelInstance> others[kTweenPoseHeapSize - 1];
    for (auto& other : others) {
        other.reset(new CDeformableModelInstance);
        other->setModelPtr(&rig.model);
        play(*other, kPose10, 0.0f, ePrevTweenPose_Never);
        play(*other, kPose20, 0.5f, ePrevTweenPose_Always);
        ASSERT_NE(nullptr, other->channels[0].snapshot());
    }
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    play(instance, kPose20, 0.5f, ePrevTweenPose_Always);
    const SPoseBone* held = instance.channels[0].snapshot();
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(0, freeTweenPoses());

    CDeformableModelInstance last;
    last.setModelPtr(&rig.model);
    play(last, kPose10, 0.0f, ePrevTweenPose_Never);
    play(last, kPose20, 0.5f, ePrevTweenPose_Always);
    // An empty pool is no error: the channel goes without a snapshot and tweens from its old
    // animation, so x starts at 10.
    EXPECT_EQ(nullptr, last.channels[0].snapshot());
    last.poseToAnimation();
    EXPECT_FLOAT_EQ(10.0f, last.getPosePtr()[kHipsBone].translation.x);

    // A channel that holds one reuses it.
    instance.advance(0.25f);
    // The pool is still empty, so this works only because the channel refills the node it already
    // holds. No pose was built after advance, yet the new snapshot holds 15, halfway from 10 to
    // 20.
    play(instance, kWalk, 0.5f, ePrevTweenPose_IfTweening);
    EXPECT_EQ(held, instance.channels[0].snapshot());
    instance.poseToAnimation();
    EXPECT_NEAR(15.0f, hipsX(), 1e-4f);

    // Destroying an instance returns its snapshot, and clearChannels does the same for the one
    // that stays alive. The last instance never held one.
    for (auto& other : others) other.reset();
    instance.clearChannels(true);
    EXPECT_EQ(kTweenPoseHeapSize, freeTweenPoses());
}

TEST_F(PoseBuilding, AnAdditiveChannelAddsItsDifferenceByWeight)
{
    play(instance, kPose10, 0.0f, ePrevTweenPose_Never);
    const int add = instance.addChannel(1.0f, -1, "add", eChannelType_Additive);
    struct Case {
        float weight;
        float x;
    } cases[] = {{0.0f, 10.0f}, {1.0f, 20.0f}, {0.5f, 15.0f}};
    for (const Case& c : cases) {
        CAnimInfo request = animRequest(kPose20, 0.0f, add);
        // The additive amount is the animation minus this reference: 20 - 10 = 10. The result is
        // 10 + weight * 10, so a weight of 0.5 gives 15.
        request.referenceAnimation = kPose10;  // +10 on the hips
        request.weight = c.weight;
        instance.setAnimation(request);
        instance.poseToAnimation();
        EXPECT_NEAR(c.x, hipsX(), 1e-4f) << c.weight;
    }
}

TEST_F(PoseBuilding, AnExternalPoseChannelFadesItsPoseIn)
{
    const int external = instance.addChannel(1.0f, -1, "ragdoll", eChannelType_ExternalPose);
    SPoseBone outside[7];
    std::memcpy(outside, instance.getPosePtr(), sizeof outside);
    outside[kHipsBone].translation.x = 8.0f;
    // Without an external pose the channel adds nothing.
    instance.setAnimation(kPose10, 0.0f, 0.5f, external);
    instance.poseToAnimation();
    EXPECT_EQ(0.0f, hipsX());

    instance.setExternalPose(outside);
    instance.advance(0.25f);
    instance.poseToAnimation();
    // Halfway through the 0.5 fade, the hips are halfway from 0 at home to the outside pose's 8.
    EXPECT_NEAR(4.0f, hipsX(), 1e-4f);
    instance.advance(0.25f);
    instance.poseToAnimation();
    EXPECT_FLOAT_EQ(8.0f, hipsX());
}

}  // namespace
