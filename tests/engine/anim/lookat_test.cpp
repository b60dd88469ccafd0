// The look-at controller: its set-up on the instance, the head and eye
// turns, blinks and glances.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace lookat_test {
namespace {

// A pose of the instance and the body matrices of a pose.
struct SLookPose {
    SPoseBone bones[MAX_BONES];
    // Works out the bone's body matrix from the pose held here, so bones has to be filled with
    // getPose first. Calling it again after a look-at was applied gives the turned matrix.
    CXForm matrix(const CSkeleton& rig, int bone) { return computeMatrixHelper(&rig, bones, bone); }
};

// Builds the variables that the apply functions read, without going through the controller. The
// definitions must come in x, y, z order, as in headLookVars and eyeLookVars.
CAnimationVarContext targetContext(const SAnimationVarDef* const defs[3], const CVector& p)
{
    CAnimationVarContext vars;
    vars.setValue(defs[0], p.x);
    vars.setValue(defs[1], p.y);
    vars.setValue(defs[2], p.z);
    return vars;
}

class LookAt : public ::testing::Test {
protected:
    // Blinks and glances draw from this global generator, so a fixed seed makes each test repeat
    // exactly, whatever ran before it.
    void SetUp() override { gRandomNumber = 12345; }
};

// Checks what init leaves on the instance and skeleton before anything is switched on. The
// channels are looked up by name, then compared with the numbers that the instance keeps for
// itself.
TEST_F(LookAt, SetUpAddsTheFourChannelsTheVariablesAndTheEyeLimits)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    EXPECT_EQ(uint32_t(eLookatFlag_Head | eLookatFlag_Eyes), look.flags);
    EXPECT_EQ(&rig.instance, look.instance);

    struct {
        const char* name;
        EChannelType type;
        float priority;
        int root;
    } expected[] = {{"HeadLook", eChannelType_HeadLook, 70.0f, kNeck},
                    {"HeadAnimation", eChannelType_Additive, 71.0f, kNeck},
                    {"EyeLook", eChannelType_EyeLook, 72.0f, kNeck},
                    // Its set is narrowed from the head to the eyes and lids.
                    {"EyeAnimation", eChannelType_Additive, 73.0f, kEyeL}};
    for (const auto& e : expected) {
        const int channel = rig.instance.findChannelByName(e.name);
        ASSERT_GE(channel, 0) << e.name;
        const CBlendChannel& c = *rig.instance.getChannel(channel);
        EXPECT_EQ(e.type, c.type) << e.name;
        EXPECT_EQ(e.priority, c.priority) << e.name;
        // The first bone of the first block stands for the root of the channel's bone set.
        EXPECT_EQ(e.root, int(c.boneSet.block(0).first)) << e.name;
        EXPECT_FALSE(c.isActive()) << e.name;
    }
    EXPECT_EQ(rig.instance.findChannelByName("HeadLook"), rig.instance.headLookChannel);
    EXPECT_EQ(rig.instance.findChannelByName("EyeLook"), rig.instance.eyeLookChannel);

    // The blink channel covers the two eyes and four lids, not the head.
    const CBoneSet& blinkSet = rig.instance.getChannel(rig.instance.findChannelByName("EyeAnimation"))->boneSet;
    int covered = 0;
    for (int i = 0; i < blinkSet.count(); ++i) {
        const CBoneSet::Block& b = blinkSet.block(i);
        EXPECT_GE(int(b.first), int(kEyeL));
        EXPECT_EQ(1.0f, b.weight);
        // A block includes its last bone, hence the + 1. Whether the six bones come as one block
        // or several does not matter to the sum.
        covered += b.last - b.first + 1;
    }
    EXPECT_EQ(6, covered);

    const char* names[6] = {"lookAtPosX", "lookAtPosY", "lookAtPosZ", "eyeLookAtPosX", "eyeLookAtPosY", "eyeLookAtPosZ"};
    for (int i = 0; i < 6; ++i) {
        const SAnimationVarDef* def = rig.skeleton.getVariableDefByName(names[i]);
        ASSERT_NE(def, nullptr) << names[i];
        // Compares pointers, not names: the instance must hold the skeleton's own definitions,
        // because values are stored and fetched by definition.
        EXPECT_EQ(def, i < 3 ? rig.instance.headLookVars[i] : rig.instance.eyeLookVars[i - 3]);
        // The range is wide enough that no target position used here is clamped by its variable.
        EXPECT_EQ(-1e30f, def->minimum);
        EXPECT_EQ(1e30f, def->maximum);
        EXPECT_EQ(0.0f, def->value);
    }

    // Minimum heading and its frame, maximum heading, minimum pitch, maximum pitch.
    const float limits[8] = {kEyeLeft, 4, kEyeRight, 3, kEyeUp, 2, kEyeDown, 1};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(limits[i], rig.instance.eyeLimits[i], 1e-3f) << i;

    // A second instance of the same rig reuses the variables.
    const int definitions = rig.skeleton.getVariableDefinitionCount();
    CDeformableModelInstance other;
    other.setModelPtr(&rig.model);
    CLookatController second;
    second.init(other);
    EXPECT_EQ(definitions, rig.skeleton.getVariableDefinitionCount());
    EXPECT_EQ(rig.instance.headLookVars[0], other.headLookVars[0]);
    // Detached here because the model belongs to rig, whose destructor frees it.
    other.setModelPtr(nullptr);
}

// Each case leaves out one part of the rig and checks how far init got. Without a head nothing is
// added, without lids just the head part is, and without eye_moves both parts are there but the
// limits stay zero.
TEST_F(LookAt, SetUpStopsWhereTheRigRunsOut)
{
    struct {
        const char* what;
        SLookRigOptions options;
        uint32_t flags;
        bool headChannels;
        bool eyeChannels;
    } cases[] = {
        {"no head bone", {true, true, false, false}, 0u, false, false},
        {"no lid bones", {false, true, false, true}, uint32_t(eLookatFlag_Head), true, false},
        {"no eye_moves", {true, false, false, true}, uint32_t(eLookatFlag_Head | eLookatFlag_Eyes), true, true},
    };
    for (const auto& c : cases) {
        CLookRig rig(c.options);
        CLookatController look;
        look.init(rig.instance);
        EXPECT_EQ(c.flags, look.flags) << c.what;
        EXPECT_EQ(c.headChannels, rig.instance.findChannelByName("HeadLook") >= 0) << c.what;
        EXPECT_EQ(c.eyeChannels, rig.instance.findChannelByName("EyeLook") >= 0) << c.what;
        EXPECT_EQ(c.eyeChannels, rig.instance.findChannelByName("EyeAnimation") >= 0) << c.what;
        if (!c.options.eyeMoves) {
            for (float limit : rig.instance.eyeLimits) EXPECT_EQ(0.0f, limit) << c.what;
        }

        // Switching on and running never touches what was not set up.
        look.activateNewLookat(CVector(0, 0, 0), 0.2f, 1.0f);
        look.updateLookat(CVector(5, 1.8f, 1));
        rig.run(look, 0.5f);
        if (c.eyeChannels) {
            EXPECT_TRUE(rig.instance.getChannel(rig.instance.eyeLookChannel)->isActive()) << c.what;
        } else {
            EXPECT_EQ(-1, rig.instance.eyeLookChannel) << c.what;
        }
    }
}

// Checks the clamp with a cone of 30 degrees to each side, where tan is about 0.577. The forward
// part is first raised to at least 0.1, then the sideways part is cut to 0.577 times that. So (3,
// 0, 1) becomes (0.577, 0, 1), and (1, 0, -1), which points backwards, becomes (0.0577, 0, 0.1).
TEST_F(LookAt, ConeKeepsADirectionWithinItsAngleOfForward)
{
    const float t30 = std::tan(kPi / 6.0f);
    struct {
        CVector in;
        CVector out;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 1}},
        {{0.2f, -0.1f, 1}, {0.2f, -0.1f, 1}},
        {{3, 0, 1}, {t30, 0, 1}},
        {{0, -4, 2}, {0, -2 * t30, 2}},
        {{0, 0, -5}, {0, 0, 0.1f}},
        {{1, 0, -1}, {0.1f * t30, 0, 0.1f}},
        {{0.01f, 0, 0.05f}, {0.01f, 0, 0.1f}},
    };
    for (const auto& c : cases) {
        const CVector v = constrainLookVector(kPi / 6.0f, c.in, nullptr);
        EXPECT_NEAR(c.out.x, v.x, 1e-5f);
        EXPECT_NEAR(c.out.y, v.y, 1e-5f);
        EXPECT_NEAR(c.out.z, v.z, 1e-5f);
    }
    // The arguments are minimum, value, maximum, with the value in the middle.
    EXPECT_EQ(2.0f, limit(1.0f, 3.0f, 2.0f));
    EXPECT_EQ(1.0f, limit(1.0f, -3.0f, 2.0f));
    EXPECT_EQ(1.5f, limit(1.0f, 1.5f, 2.0f));
}

// Applies the head look straight to a copy of the pose, with no channel or fade in between, so the
// angles are those of the full turn. The neck may give up to 15 degrees and the head up to 30 more
// on top of it.
TEST_F(LookAt, HeadLookTurnsTheNeckByHalfAndTheHeadWithinItsCone)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    const CVector forward(0, 0, 1);
    struct {
        const char* what;
        CVector target;
        bool farOut;  // beyond both cones
    } cases[] = {
        {"far right", {100, 1.8f, 1}, true},
        {"far left", {-100, 1.8f, 1}, true},
        {"behind and right", {1, 1.8f, -100}, true},
        {"far above", {0, 200, 1}, true},
        {"a little right", {0.2f, 1.8f, 2}, false},
        {"up and right", {0.5f, 2.3f, 2}, false},
        {"well up and right", {0.9f, 2.8f, 2}, false},
    };
    for (const auto& c : cases) {
        SLookPose pose;
        rig.instance.getPose(pose.bones);
        const CAnimationVarContext vars = targetContext(rig.instance.headLookVars, c.target);
        rig.instance.applyHeadLookAt(pose.bones, &vars);
        const CXForm neck = pose.matrix(rig.skeleton, kNeck);
        const CXForm head = pose.matrix(rig.skeleton, kHead);
        const float neckTurn = degreesBetween(zAxis(neck), forward);
        // Measured against the turned neck, not against forward, so that the head's own share is
        // checked apart from the neck's.
        const float headTurn = degreesBetween(zAxis(head), zAxis(neck));
        EXPECT_LE(neckTurn, 15.0f + 0.05f) << c.what;
        EXPECT_LE(headTurn, 30.0f + 0.05f) << c.what;
        if (c.farOut) {
            EXPECT_NEAR(15.0f, neckTurn, 0.1f) << c.what;
            EXPECT_NEAR(30.0f, headTurn, 0.1f) << c.what;
        } else {
            // Within the cones the head points straight at the target.
            EXPECT_LT(degreesBetween(zAxis(head), c.target - head.extractTrans()), 0.2f) << c.what;
        }
        // The turn goes toward the target's side.
        if (c.target.x != 0.0f) {
            // The product is positive just when both lie on the same side, so one check serves
            // left and right. The target behind the rig must also be approached from its own side.
            EXPECT_GT(zAxis(head).x * c.target.x, 0.0f) << c.what;
        }
        if (c.target.y > 100.0f) {
            EXPECT_GT(zAxis(head).y, 0.0f) << c.what;
        }
    }
}

// Runs the whole path: the controller sets the targets, the channels fade in, and the angles are
// read from the posed matrices.
TEST_F(LookAt, SwitchingOnTurnsTheHeadThroughTheChannelsAndOffTurnsItBack)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
    // Shows that an idle rig looks straight ahead, so the angles measured below are due to the
    // look-at alone.
    rig.run(look, 0.1f);
    EXPECT_LT(degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 0.01f);

    look.activateNewLookat(CVector(0, 0, 0), 0.5f, 1.0f);
    look.updateLookat(CVector(100, 1.8f, 1));
    // updateLookat moves head and eyes to the same target.
    EXPECT_EQ(look.headTarget, look.eyeTarget);
    // 0.2 s lies inside the fade of 0.5 s, so the turn must be under way but not finished. The
    // next run goes well past its end.
    rig.run(look, 0.2f);
    const float midway = degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1));
    rig.run(look, 1.0f);
    const CVector head = zAxis(rig.instance.getOneMatrix(kHead));
    const float full = degreesBetween(head, CVector(0, 0, 1));
    // The target is beyond both cones, so the neck's 15 and the head's 30 degrees add up to 45.
    EXPECT_NEAR(45.0f, full, 1.0f);
    EXPECT_GT(head.x, 0.0f);
    EXPECT_GT(midway, 1.0f);
    EXPECT_LT(midway, full - 1.0f);
    // The eyes follow the target too.
    EXPECT_GT(zAxis(rig.instance.getOneMatrix(kEyeL)).x, 0.0f);

    look.deactivateLookat(0.5f);
    // Twice the fade time, so the channel has to be switched off by the end and not just faded to
    // nothing.
    rig.run(look, 1.0f);
    EXPECT_LT(degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 0.01f);
    EXPECT_FALSE(rig.instance.getChannel(rig.instance.headLookChannel)->isActive());
}

// Counts the snapshots that are free by walking the heap's free list. The same count before and
// after a piece of work shows that it returned as many as it took.
int freeLookTweenPoses()
{
    int n = 0;
    for (const CTweenPoseHeap::Node* node = gTweenPoseHeap.freeList; node; node = node->next) ++n;
    return n;
}

// Switched off halfway through its fade-in, the look fades out from the turn
// it showed, not from a full one, and gives back its snapshots at the end.
TEST_F(LookAt, SwitchingOffMidwayFadesOutFromTheVisibleTurn)
{
    // Counted before the rig exists and again after the inner block has destroyed it, so a
    // snapshot still held by a channel would show as a difference.
    const int freeBefore = freeLookTweenPoses();
    {
        CLookRig rig;
        CLookatController look;
        look.init(rig.instance);
        rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
        look.activateNewLookat(CVector(0, 0, 0), 0.6f, 1.0f);
        look.updateLookat(CVector(100, 1.8f, 1));
        rig.run(look, 0.2f);
        const float midway = degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1));
        ASSERT_GT(midway, 1.0f);
        // The full turn is 45 degrees, so staying under 44 proves that the fade was still running
        // when it was cut short. Without that the rest of the test would prove nothing.
        ASSERT_LT(midway, 44.0f);

        look.deactivateLookat(0.4f);
        const CBlendChannel* head = rig.instance.getChannel(rig.instance.headLookChannel);
        // Switching off puts the channel on animation 0 at once. What is still seen of the turn
        // comes from the snapshot, whose share starts at 1 and has yet to run down.
        EXPECT_EQ(0, head->animation);
        EXPECT_EQ(1.0f, head->tweenRemaining);
        // The snapshot holds the midway turn: posing again shows it unchanged.
        rig.instance.poseToAnimation();
        EXPECT_NEAR(midway, degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 0.05f);
        // Partway out it lies between the midway turn and forward.
        rig.run(look, 0.2f);
        const float fading = degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1));
        EXPECT_GT(fading, 0.01f);
        EXPECT_LT(fading, midway);
        rig.run(look, 0.3f);
        EXPECT_LT(degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 0.01f);
        EXPECT_FALSE(head->isActive());
        EXPECT_FALSE(rig.instance.getChannel(rig.instance.eyeLookChannel)->isActive());

        // Switched on again, it turns the whole way like the first time.
        look.activateNewLookat(CVector(0, 0, 0), 0.3f, 1.0f);
        rig.run(look, 0.5f);
        // The full angle shows that nothing of the earlier snapshot is still mixed in.
        EXPECT_NEAR(45.0f, degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 1.0f);
    }
    EXPECT_EQ(freeBefore, freeLookTweenPoses());
}

// A fade of no length must not leave a remaining share to count down or divide by its zero time.
// The state is checked before any step runs, then the angle after a single step.
TEST_F(LookAt, ATweenTimeOfZeroSwitchesAtOnce)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    look.activateNewLookat(CVector(0, 0, 0), 0.0f, 1.0f);
    look.updateLookat(CVector(100, 1.8f, 1));
    const CBlendChannel* head = rig.instance.getChannel(rig.instance.headLookChannel);
    EXPECT_EQ(1, head->animation);
    EXPECT_EQ(0.0f, head->tweenRemaining);
    // Exactly one step of run, so the full turn has to be there in the first pose.
    rig.run(look, 1.0f / 30.0f);
    EXPECT_NEAR(45.0f, degreesBetween(zAxis(rig.instance.getOneMatrix(kHead)), CVector(0, 0, 1)), 1.0f);
    // Row 2 is the z axis that the angle was measured from; a bad division would show up here as
    // NaN or infinity.
    for (float v : rig.instance.getOneMatrix(kHead).m[2]) EXPECT_TRUE(std::isfinite(v));
}

// Applies the eye look to a fresh pose for each target and reads the angles back from the bones.
// Positive pitch is down and positive heading is toward +X.
TEST_F(LookAt, EyesFollowTheTargetWithinTheLimitsOfEyeMovesAndTheLidsGoWithThem)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    SLookPose home;
    rig.instance.getPose(home.bones);
    // Targets are laid out from the left eye's own position, so the angle wanted for that eye
    // follows directly from the offset.
    const CVector eye = home.matrix(rig.skeleton, kEyeL).extractTrans();

    struct {
        const char* what;
        CVector target;
        float pitch, heading;
        float lowerLid;  // pitch of the lower lids
    } cases[] = {
        {"ahead", eye + CVector(0, 0, 50), 0.0f, 0.0f, 0.0f},
        {"far down", eye + CVector(0, -100, 1), kEyeDown, 0.0f, kLidDown},
        {"a little down", eye + CVector(0, -std::tan(kEyeDown / 2) * 50, 50), kEyeDown / 2, 0.0f, kLidDown / 2},
        {"far up", eye + CVector(0, 100, 1), kEyeUp, 0.0f, 0.0f},
        {"far right", eye + CVector(100, 0, 1), 0.0f, kEyeRight, 0.0f},
        {"far left", eye + CVector(-100, 0, 1), 0.0f, kEyeLeft, 0.0f},
    };
    for (const auto& c : cases) {
        SLookPose pose;
        rig.instance.getPose(pose.bones);
        const CAnimationVarContext vars = targetContext(rig.instance.eyeLookVars, c.target);
        rig.instance.applyEyeLookAt(pose.bones, &vars);
        const CEulerAngles e = quat2euler_L2P(pose.bones[kEyeL].rotation);
        EXPECT_NEAR(c.pitch, e.pitch, 0.02f) << c.what;
        EXPECT_NEAR(c.heading, e.heading, 0.02f) << c.what;
        EXPECT_NEAR(c.lowerLid, quat2euler_L2P(pose.bones[kLidLoL].rotation).pitch, 0.02f) << c.what;
        EXPECT_NEAR(c.lowerLid, quat2euler_L2P(pose.bones[kLidLoR].rotation).pitch, 0.02f) << c.what;
        // eye_moves has no track for the upper lids, so following a target must leave them alone.
        EXPECT_NEAR(0.0f, quat2euler_L2P(pose.bones[kLidUpL].rotation).pitch, 1e-4f) << c.what;
    }
}

// Limits that are all zero mean that there are none, not that the eyes are fixed.
TEST_F(LookAt, WithoutEyeMovesTheEyesTurnFreelyAndTheLidsStay)
{
    SLookRigOptions options;
    options.eyeMoves = false;
    CLookRig rig(options);
    CLookatController look;
    look.init(rig.instance);
    SLookPose pose;
    rig.instance.getPose(pose.bones);
    const CVector eye = pose.matrix(rig.skeleton, kEyeL).extractTrans();
    const CAnimationVarContext vars = targetContext(rig.instance.eyeLookVars, eye + CVector(0, -100, 1));
    rig.instance.applyEyeLookAt(pose.bones, &vars);
    // 100 down at 1 ahead is a pitch of about 1.56. Anything above 1.4 is far past kEyeDown, so no
    // limit was applied.
    EXPECT_GT(quat2euler_L2P(pose.bones[kEyeL].rotation).pitch, 1.4f);
    for (int lid : {kLidLoL, kLidLoR, kLidUpL, kLidUpR})
        EXPECT_NEAR(1.0f, std::fabs(pose.bones[lid].rotation.w), 1e-6f) << lid;
}

// Covers limits where some extremes are zero and others are not. The lids go by the share of the
// extreme that the eyes have reached, and a share of zero must not be worked out by dividing.
TEST_F(LookAt, AnExtremeThatEyeMovesNeverReachedLeavesTheLidsAlone)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    // As if eye_moves never turned the eyes sideways or up.
    for (int i : {0, 2, 4}) rig.instance.eyeLimits[i] = 0.0f;
    SLookPose home;
    rig.instance.getPose(home.bones);
    const CVector eye = home.matrix(rig.skeleton, kEyeL).extractTrans();
    // Straight ahead, to the right and up: the last two lead toward extremes that were just
    // cleared.
    for (const CVector& offset : {CVector(0, 0, 50), CVector(30, 0, 50), CVector(0, 30, 50)}) {
        SLookPose pose;
        rig.instance.getPose(pose.bones);
        const CAnimationVarContext vars = targetContext(rig.instance.eyeLookVars, eye + offset);
        rig.instance.applyEyeLookAt(pose.bones, &vars);
        for (int bone = kEyeL; bone < kLookBoneCount; ++bone) {
            const CQuat& q = pose.bones[bone].rotation;
            // Checked for both eyes and all four lids, because a single NaN would pass unseen
            // through most comparisons made later.
            EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << bone;
        }
        for (int lid : {kLidLoL, kLidLoR, kLidUpL, kLidUpR})
            EXPECT_NEAR(1.0f, std::fabs(pose.bones[lid].rotation.w), 1e-6f) << lid;
    }
}

// Blinks of a run: the blink timer set by each, and the interval before it.
struct SBlinkLog {
    HostVector<float> timers;
    HostVector<float> intervals;
};

// Runs just the controller, without advancing or posing the instance, and notes each blink by
// predicting from the timer when the next call will fire one.
SBlinkLog runBlinks(uint32_t seed, float seconds)
{
    // Set before the rig is built, so that draws made during init come from this seed as well.
    gRandomNumber = seed;
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    SBlinkLog log;
    const float dt = 0.05f;
    for (float t = 0.0f; t < seconds; t += dt) {
        // What the timer will hold once process has taken dt off it. At zero or below, this call
        // blinks and sets a new time.
        const float before = look.blinkTimer - dt;
        // The interval as process has it when drawing: it shrinks by a fifth of the elapsed time,
        // but not below 1. It has to be worked out before the call, which may change it.
        const float interval = std::fmax(1.0f, look.blinkInterval - dt / 5.0f);
        look.process(dt);
        EXPECT_GE(look.blinkInterval, 1.0f);
        EXPECT_LE(look.blinkInterval, 2.0f);
        if (before <= 0.0f) {
            log.timers.push_back(look.blinkTimer);
            log.intervals.push_back(interval);
        }
    }
    return log;
}

// The bounds on the count follow from the ranges. The longest wait is 5 * 2 = 10 s and the
// shortest 1 * 1 = 1 s, so 120 s hold between 12 and 120 blinks.
TEST_F(LookAt, BlinkIntervalStaysWithinOneToTwoAndTheNextBlinkComesOneToFiveIntervalsLater)
{
    const SBlinkLog a = runBlinks(12345, 120.0f);
    ASSERT_GE(a.timers.size(), 12u);
    ASSERT_LE(a.timers.size(), 120u);
    float shortest = 1e9f, longest = 0.0f;
    for (size_t i = 0; i < a.timers.size(); ++i) {
        // Each time is compared with the interval it was drawn from, with a little room for
        // rounding.
        EXPECT_GE(a.timers[i], a.intervals[i] - 1e-5f) << i;
        EXPECT_LE(a.timers[i], 5.0f * a.intervals[i] + 1e-5f) << i;
        shortest = std::fmin(shortest, a.timers[i]);
        longest = std::fmax(longest, a.timers[i]);
    }
    // The draws spread over the range.
    EXPECT_LT(shortest, 3.0f);
    EXPECT_GT(longest, 4.0f);

    // The same seed blinks the same; another seed differently.
    const SBlinkLog b = runBlinks(12345, 120.0f);
    // Compared exactly, as the same seed must give the same draws in the same order.
    EXPECT_EQ(a.timers, b.timers);
    const SBlinkLog c = runBlinks(999, 120.0f);
    EXPECT_NE(a.timers, c.timers);
}

// Switching on plays "blink2" if the rig has it, and otherwise the plain blink at half speed.
// Switching off plays the plain blink at normal speed.
TEST_F(LookAt, BlinksPlayOnTheEyeChannelAndSwitchingOnPlaysTheSlowOrSecondBlink)
{
    struct {
        const char* what;
        bool blink2;
        bool on;
        const char* animation;
        float speed;
    } cases[] = {
        {"on without blink2", false, true, "blink", 0.5f},
        {"on with blink2", true, true, "blink2", 1.0f},
        {"off", false, false, "blink", 1.0f},
    };
    for (const auto& c : cases) {
        SLookRigOptions options;
        options.blink2 = c.blink2;
        CLookRig rig(options);
        CLookatController look;
        look.init(rig.instance);
        look.pushAnimationState(c.on ? 1 : 0, 0.3f, 1.0f);
        const int channel = rig.instance.findChannelByName("EyeAnimation");
        EXPECT_STREQ(c.animation, rig.instance.getCurrentAnimationName(channel)) << c.what;
        const CBlendChannel& eye = *rig.instance.getChannel(channel);
        // The speed of a blink varies a little at random, so up to 0.075 to either side is
        // accepted.
        EXPECT_NEAR(c.speed, eye.speed, 0.075f + 1e-5f) << c.what;
        // A blink starts at its first frame with no fade, even though the state was pushed with a
        // fade of 0.3 s.
        EXPECT_EQ(0.0f, eye.frame) << c.what;
        EXPECT_EQ(0.0f, eye.tweenRemaining) << c.what;
    }

    // The blink closes the upper lids halfway through.
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
    look.blink(true);
    // Advances the instance without the controller, so no other blink can start in between.
    rig.instance.advance(0.1f);
    rig.instance.poseToAnimation();
    EXPECT_GT(quat2euler_L2P(rig.instance.getPosePtr()[kLidUpL].rotation).pitch, 0.3f);
    // The channel's bone set leaves the head out, so a blink must not turn it.
    EXPECT_NEAR(1.0f, std::fabs(rig.instance.getPosePtr()[kHead].rotation.w), 1e-6f);
}

// The eye target is pushed 10 units past the real one along the line from the head, then shifted
// by the glance. From a head joint at (0, 1.8, 0) the push is about (5.53, -0.83, 8.29), so glance
// 0, which adds 0.8 up, aims at (7.53, 1.47, 11.29).
TEST_F(LookAt, GlancesMoveTheEyeTargetByDirectionAndChangeEveryOneToTwoSeconds)
{
    CLookRig rig;
    CLookatController look;
    look.init(rig.instance);
    const CVector target(2, 1.5f, 3);
    look.activateNewLookat(CVector(0, 0, 0), 0.2f, 1.0f);
    look.updateLookat(target);
    const CVector origin = rig.instance.getBoneOrgInBodySpace(kHead);
    CVector aim = target - origin;
    aim = aim * (10.0f / aim.length());

    struct {
        int direction;
        CVector offset;
    } cases[] = {{0, {0, 0.8f, 0}}, {1, {1, 0, 0}}, {2, {0, -2, 0}}, {3, {-1, 0, 0}}, {4, {0, 0, 0}}};
    const CBlendChannel& eyes = *rig.instance.getChannel(rig.instance.eyeLookChannel);
    for (const auto& c : cases) {
        // The time is set well above zero and process is not called, so the direction given here
        // is the one that gets applied.
        look.glanceTimer = 5.0f;
        look.glanceDirection = c.direction;
        look.applyToModelInstance();
        const CVector want = target + aim + c.offset;
        const float want3[3] = {want.x, want.y, want.z};
        // Reads what was written to the channel's variables, which is what posing the eyes works
        // from.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(want3[i], *eyes.variables.getValue(rig.instance.eyeLookVars[i]), 1e-4f) << c.direction;
    }

    // A seeded run picks every direction, each held one to two seconds.
    look.glanceTimer = 0.0f;
    bool seen[5] = {};
    const float dt = 0.05f;
    int changes = 0;
    for (float t = 0.0f; t < 60.0f; t += dt) {
        // Foretells, as for the blinks, whether this call will pick a new glance. It must be
        // worked out before process resets the time.
        const bool due = look.glanceTimer - dt <= 0.0f;
        look.process(dt);
        EXPECT_LE(look.glanceTimer, 2.0f);
        if (due) {
            EXPECT_GE(look.glanceTimer, 1.0f);
            ++changes;
        }
        // These two stop the test at once, because the direction is used as an index into seen
        // right after.
        ASSERT_GE(look.glanceDirection, 0);
        ASSERT_LE(look.glanceDirection, 4);
        seen[look.glanceDirection] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
    // Glances held for one to two seconds give 30 to 60 changes in 60 s, and the one due at the
    // start makes 61.
    EXPECT_GE(changes, 30);
    EXPECT_LE(changes, 61);
}

}  // namespace
}  // namespace lookat_test
