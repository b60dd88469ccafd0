// Extreme values reaching the animation core from outside: frame steps,
// speeds, weights, tween times and look targets that are zero, negative,
// huge, infinite or not a number; clips of zero or one frame; channel
// numbers and bone counts at and past their limits. None may hang, read out
// of bounds or leave a NaN in the pose, the bone matrices or the root motion
// that owners read.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace anim_core_extremes_test {

// A NaN fails ordered comparisons as well as equality with itself, so a range check such as x >= 0
// && x <= 60 rejects it without a separate test.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One NaN or infinite component is enough to fail the vector. The overload for rotations does the
// same over four components, but does not ask for unit length.
bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const CQuat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Reads the pose as it stands, so poseToAnimation or one of the blend calls must have run first.
// With zero bones the loop is skipped, the pose pointer is not dereferenced and the result is
// true.
bool finitePose(const CDeformableModelInstance& instance)
{
    const SPoseBone* pose = instance.getPosePtr();
    for (int b = 0; b < instance.getBoneCount(); ++b)
        if (!finite(pose[b].rotation) || !finite(pose[b].scale) || !finite(pose[b].translation)) return false;
    return true;
}

// Complements finitePose: a finite local pose can still give bad matrices, since these are read
// from a separate result of the instance. The bounds are four rows of three columns, so the
// translation is covered along with the axes.
bool finiteMatrices(const CDeformableModelInstance& instance)
{
    for (int b = 0; b < instance.getBoneCount(); ++b) {
        const CXForm& m = instance.getOneMatrix(b);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(m.m[r][c])) return false;
    }
    return true;
}

// tweenFrame counts only while tweenAnimation is above 0. Without a tween source it may hold a
// leftover value, which must not fail the check.
bool finiteChannel(const CBlendChannel& c)
{
    return std::isfinite(c.frame) && std::isfinite(c.tweenRemaining) &&
           (c.tweenAnimation <= 0 || std::isfinite(c.tweenFrame));
}

// ---------------------------------------------------------------------------
// Frame steps, speeds and weights on a playing, tweening channel

struct SStepCase {
    const char* what;
    // The step goes to advance three times in a row, while speed and weight travel in the
    // animation request.
    float dt;
    float speed;
    float weight;
};

TEST(AnimCoreExtremes, StepsSpeedsAndWeightsKeepPoseMotionAndChannelFinite)
{
    // One value is odd in each row and the other two stay ordinary, so a failure names its cause.
    // 3.4e38 lies just under the largest float, so even a small multiplication overflows to
    // infinity.
    const SStepCase cases[] = {
        {"zero step", 0.0f, 1.0f, 1.0f},
        {"negative step", -1.0f, 1.0f, 1.0f},
        {"huge step", 1e30f, 1.0f, 1.0f},
        {"largest step", 3.4e38f, 1.0f, 1.0f},
        {"infinite step", kInf, 1.0f, 1.0f},
        {"NaN step", kNaN, 1.0f, 1.0f},
        {"speed 0", 0.1f, 0.0f, 1.0f},
        {"negative speed", 0.1f, -2.0f, 1.0f},
        {"huge speed", 0.1f, 1e30f, 1.0f},
        {"infinite speed", 0.1f, kInf, 1.0f},
        {"NaN speed", 0.1f, kNaN, 1.0f},
        {"weight 0", 0.1f, 1.0f, 0.0f},
        {"weight above 1", 0.1f, 1.0f, 2.5f},
        {"negative weight", 0.1f, 1.0f, -1.0f},
        {"huge weight", 0.1f, 1.0f, 1e30f},
        {"infinite weight", 0.1f, 1.0f, kInf},
        {"NaN weight", 0.1f, 1.0f, kNaN},
    };
    for (const SStepCase& k : cases) {
        // Rig and instance are rebuilt for each row, because a NaN kept in a channel or in the
        // root motion would otherwise fail the rows after it.
        CInstanceRig rig;
        rig.load();
        CDeformableModelInstance instance;
        instance.setModelPtr(&rig.model);
        instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
        const int upper = instance.addChannel(1.0f, -1, "upper", eChannelType_Replace);
        // Gives the upper channel an animation before the walk is requested, so that the request
        // has something to tween from. A zero tween time puts this pose on at once.
        instance.setAnimation(kPose20, 0.0f, 0.0f, upper);
        // A walk tweening in over the pose: both the tween and the channel run.
        CAnimInfo request = animRequest(kWalk, 0.5f, upper);
        // Speed and weight replace what animRequest filled in, so they must be set before the
        // request is handed to setAnimation.
        request.speed = k.speed;
        request.weight = k.weight;
        instance.setAnimation(request);
        // Repeating the step lets a bad value stored by one frame feed the next. With a step of
        // 0.1 the three frames cover 0.3 s of the 0.5 s tween, so its source is still in use when
        // the channel is checked.
        for (int frame = 0; frame < 3; ++frame) {
            instance.advance(k.dt);
            instance.poseToAnimation();
        }
        EXPECT_TRUE(finiteChannel(*instance.getChannel(upper))) << k.what;
        EXPECT_TRUE(finite(instance.getMovement())) << k.what;
        EXPECT_TRUE(finite(instance.getRotation())) << k.what;
        EXPECT_TRUE(finitePose(instance)) << k.what;
        EXPECT_TRUE(finiteMatrices(instance)) << k.what;
    }
}

// ---------------------------------------------------------------------------
// Look-at: targets and frame steps that are not numbers

// The rig idling with its look switched on at once.
void startLooking(lookat_test::CLookRig& rig, CLookatController& look)
{
    // The controller is initialised from the instance first, since its flags depend on the bones
    // found there; activation comes last, when an animation is already playing.
    look.init(rig.instance);
    rig.instance.setAnimation(1, 0.0f, 0.0f, 0);
    look.activateNewLookat(CVector(0, 0, 0), 0.0f, 1.0f);
}

// Targets at a joint of the look chain or not a point at all.
TEST(AnimCoreExtremes, LookTargetsAtTheJointsOrNaNLeaveHeadAndEyesFinite)
{
    // The first three rows put the target exactly on a joint, where the direction from that joint
    // to the target has length zero and cannot be normalised. The last two put a NaN in a single
    // component.
    const struct {
        const char* what;
        int bone;  // the target is this bone's origin, or `target` when -1
        CVector target;
    } cases[] = {
        {"left eye", lookat_test::kEyeL, CVector()},
        {"right eye", lookat_test::kEyeR, CVector()},
        {"neck", lookat_test::kNeck, CVector()},
        {"NaN x", -1, CVector(kNaN, 1.8f, 10.0f)},
        {"NaN z", -1, CVector(0.0f, 1.8f, kNaN)},
    };
    for (const auto& k : cases) {
        lookat_test::CLookRig rig;
        CLookatController look;
        startLooking(rig, look);
        // The joint's origin is read after startLooking and in body space, the same space as the
        // fixed targets, so that joint and target coincide when the look is first worked out.
        look.updateLookat(k.bone >= 0 ? rig.instance.getBoneOrgInBodySpace(k.bone) : k.target);
        rig.run(look, 0.1f);
        EXPECT_TRUE(finitePose(rig.instance)) << k.what;
        EXPECT_TRUE(finiteMatrices(rig.instance)) << k.what;
    }
}

TEST(AnimCoreExtremes, LookFrameStepsOutOfTheOrdinaryDoNotStopTheLook)
{
    const float steps[] = {0.0f, -1.0f, 1e30f, kInf, kNaN};
    for (float dt : steps) {
        // A new rig and controller for each step keep one step's timers out of the next.
        lookat_test::CLookRig rig;
        CLookatController look;
        startLooking(rig, look);
        // The target is almost square to the side: x 100 against z 1 is an angle of about 89
        // degrees from straight ahead. A head that still follows it shows a clear turn.
        look.updateLookat(CVector(100.0f, 1.8f, 1.0f));
        // The odd step is given once and then followed by an ordinary run of 0.2, so the checks
        // below see whether it left lasting damage in the controller's state.
        look.process(dt);
        rig.run(look, 0.2f);
        EXPECT_TRUE(finitePose(rig.instance)) << dt;
        // Together with the upper bound this also rejects a NaN interval, since both comparisons
        // are false for it. The timer has no such range here and needs its own isfinite check.
        EXPECT_GE(look.blinkInterval, 1.0f) << dt;
        EXPECT_LE(look.blinkInterval, 2.0f) << dt;
        EXPECT_TRUE(std::isfinite(look.blinkTimer)) << dt;
        // The head still turns toward the side target.
        const CVector forward = lookat_test::zAxis(rig.instance.getOneMatrix(lookat_test::kHead));
        // For an axis of unit length, an x of 0.1 is a turn of roughly 6 degrees: enough to tell a
        // working look from one that stopped, without fixing how fast the head turns.
        EXPECT_GT(forward.x, 0.1f) << dt;
    }
}

// ---------------------------------------------------------------------------
// Clips of unusual lengths, and one made for another skeleton

struct SClipCase {
    const char* what;
    // Signed 32-bit, so the same struct can carry the negative counts that the reader must refuse
    // as well as the largest count.
    int32_t frames;
    const char* bone;
};

// The hips track has a single key with x 5, so its value does not depend on the frame reached. The
// root track has a second key at frame 1, which lies past the end of clips with zero or one frame:
// the root motion has to cope with keys outside the clip.
HostBytes clipBytes(const SClipCase& k)
{
    CAniBuilder b;
    b.frameCount = k.frames;
    b.tracks.push_back({k.bone, {0, {key(0, 5.0f, 0, 0)}}});
    b.rootTranslation = {0, {key(0, 0, 0, 0), key(1, 0, 0, 1.0f)}};
    return builtAnimation(b);
}

TEST(AnimCoreExtremes, ClipsOfNoOneOrMostFramesOrForAnotherSkeletonPlayAndTweenFinitely)
{
    const SClipCase cases[] = {
        {"zero frames", 0, "hips"},
        {"one frame", 1, "hips"},
        {"most frames", std::numeric_limits<int32_t>::max(), "hips"},
        {"another skeleton's bones", 31, "tail"},
    };
    for (const SClipCase& k : cases) {
        CInstanceRig rig;
        // The clip's bytes and its entry in the skeleton's outputs must both be in place before
        // rig.load, or the lookup by name below finds nothing.
        cacheInstanceAnimation("clip.ani", clipBytes(k));
        rig.rig.outputs.push_back(skbRawTree("clip", "clip.ani"));
        rig.load();
        const int clip = rig.skeleton.findAnimationByName("clip", nullptr);
        // Animation numbers of 0 or less do not stand for a playing clip in these checks, so a
        // lookup that fails ends the test here instead of exercising the wrong thing.
        ASSERT_GT(clip, 0) << k.what;
        CDeformableModelInstance instance;
        instance.setModelPtr(&rig.model);
        // The instance is kept across the steps, so root motion and channel state from one step
        // carry into the next. The infinite step comes last.
        const float steps[] = {1.0f / 30.0f, 0.0f, 1e30f, kInf};
        for (float dt : steps) {
            instance.setAnimation(clip, 0.0f, 0.0f, 0);
            // Leaves the clip at whatever frame this step reaches; that frame then becomes the
            // source of the tween started below.
            instance.advance(dt);
            // Away from the clip with a tween: the clip is the tween source.
            instance.setAnimation(kWalk, 0.0f, 0.5f, 0);
            // The same step now drives the tween and the walk together. An ordinary step of 1/30 s
            // stays well inside the 0.5 s tween, while 1e30 and infinity run far past it.
            instance.advance(dt);
            instance.poseToAnimation();
            const CBlendChannel& c = *instance.getChannel(0);
            EXPECT_TRUE(finiteChannel(c)) << k.what << ", step " << dt;
            EXPECT_TRUE(finitePose(instance)) << k.what << ", step " << dt;
            EXPECT_TRUE(finite(instance.getMovement())) << k.what << ", step " << dt;
        }
        // Played to its end, a looping clip of at most one frame stays on frame 0.
        instance.setAnimation(clip, 0.0f, 0.0f, 0);
        instance.advance(1.0f);
        // The comparison is exact: wrapping by a length of zero must not turn the frame into a NaN
        // or a small remainder.
        if (k.frames <= 1) EXPECT_EQ(0.0f, instance.getChannel(0)->frame) << k.what;
        // The clip's hips key shows; a clip without the rig's bones leaves
        // them at rest.
        instance.poseToAnimation();
        // The hips key gives 5 at whatever frame the clip stands, even with the largest frame
        // count. The track named tail matches no bone of the rig, so the hips keep their rest
        // value of 0.
        const float hipsX = instance.getPosePtr()[kHipsBone].translation.x;
        EXPECT_EQ(std::string(k.bone) == "hips" ? 5.0f : 0.0f, hipsX) << k.what;
        instance.setModelPtr(nullptr);
    }
}

TEST(AnimCoreExtremes, NegativeFrameCountsAreRefusedByTheReader)
{
    const int32_t counts[] = {-1, -5, std::numeric_limits<int32_t>::min()};
    for (int32_t frames : counts) {
        // Tracks and keys are the same as in the playable clips, so the frame count is what the
        // reader refuses.
        const HostBytes bytes = clipBytes({"negative", frames, "hips"});
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CSkeletalAnimationFile file;
        FastString error;
        EXPECT_FALSE(file.loadStreamBinary(stream, error)) << frames;
        EXPECT_STREQ(FastString("CSkeletalAnimationFile::loadStreamBinary - bad frame count %d", frames), error);
        // A refused file must look empty: with no frames, no tracks and no key data, a caller that
        // ignores the result has no half-read clip to walk through.
        EXPECT_EQ(0, file.frameCount) << frames;
        EXPECT_EQ(0, file.trackCount) << frames;
        EXPECT_EQ(nullptr, file.keyData) << frames;
    }
}

// ---------------------------------------------------------------------------
// Request values: start frames, tween times and reference frames

struct SRequestCase {
    const char* what;
    float startFrame;
    float tweenTime;
    float referenceFrame;
};

TEST(AnimCoreExtremes, RequestValuesOutOfTheOrdinaryStartFinitely)
{
    // 1e-40 is above zero, so a test for tween time > 0 lets it through, yet its reciprocal of
    // 1e40 exceeds the float limit of about 3.4e38 and becomes infinite. The reference-frame rows
    // keep start and tween ordinary.
    const SRequestCase cases[] = {
        {"negative start", -10.0f, 0.2f, 0.0f},
        {"NaN start", kNaN, 0.2f, 0.0f},
        {"infinite start", kInf, 0.2f, 0.0f},
        {"tween 0", 0.0f, 0.0f, 0.0f},
        {"negative tween", 0.0f, -5.0f, 0.0f},
        {"tiny tween", 0.0f, 1e-40f, 0.0f},
        {"huge tween", 0.0f, 1e30f, 0.0f},
        {"infinite tween", 0.0f, kInf, 0.0f},
        {"NaN tween", 0.0f, kNaN, 0.0f},
        {"NaN reference frame", 0.0f, 0.2f, kNaN},
        {"infinite reference frame", 0.0f, 0.2f, -kInf},
    };
    for (const SRequestCase& k : cases) {
        CInstanceRig rig;
        rig.load();
        CDeformableModelInstance instance;
        instance.setModelPtr(&rig.model);
        instance.setAnimation(kPose10, 0.0f, 0.0f, 0);
        const int add = instance.addChannel(2.0f, -1, "add", eChannelType_Additive);
        // The replacing channel runs first and keeps its request while the additive one is tried,
        // so the pose checked after the loop blends both.
        for (int channel : {0, add}) {
            CAnimInfo request = animRequest(kWalk, k.tweenTime, channel);
            request.startFrame = k.startFrame;
            request.referenceAnimation = kPose20;
            request.referenceFrame = k.referenceFrame;
            instance.setAnimation(request);
            const CBlendChannel& c = *instance.getChannel(channel);
            // Checked before the first advance: setAnimation itself must bring the start into
            // range. A start of -10 may not survive until the next step corrects it, and a NaN
            // fails both comparisons.
            EXPECT_TRUE(c.frame >= 0.0f && c.frame <= 60.0f) << k.what;
            // Five frames of 1/30 s make about 0.167 s, less than the ordinary tween of 0.2 s, so
            // the tween source is still being read in those rows.
            for (int frame = 0; frame < 5; ++frame) {
                instance.advance(1.0f / 30.0f);
                instance.poseToAnimation();
            }
            EXPECT_TRUE(finiteChannel(c)) << k.what << ", channel " << channel;
        }
        EXPECT_TRUE(finitePose(instance)) << k.what;
        EXPECT_TRUE(finiteMatrices(instance)) << k.what;
        EXPECT_TRUE(finite(instance.getMovement())) << k.what;
    }
}

// ---------------------------------------------------------------------------
// Channel numbers at and past the limit

TEST(AnimCoreExtremes, ChannelNumbersAtAndPastTheLimitAreRefused)
{
    CInstanceRig rig;
    rig.load();
    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    // Channel 0 exists from the start, so the loop begins at 1 and fills the rest. The numbers
    // come back in order, and the next addChannel finds no free slot and returns -1.
    for (int i = 1; i < kMaxBlendChannels; ++i)
        EXPECT_EQ(i, instance.addChannel(float(i), -1, "extra", eChannelType_Replace));
    EXPECT_EQ(-1, instance.addChannel(99.0f, -1, "tenth", eChannelType_Replace));
    EXPECT_EQ(kMaxBlendChannels, instance.getChannelCount());

    CWarningCapture capture;
    // kMaxBlendChannels is the first number past the end, as the last valid channel is one lower.
    // The smallest int covers range checks that test only the upper side.
    const int bad[] = {kMaxBlendChannels, kMaxBlendChannels + 1, 1000, -2, std::numeric_limits<int>::min()};
    for (int channel : bad) {
        // Both forms of setAnimation are tried, the one with separate arguments and the one taking
        // a request, since each takes a channel number from its caller.
        instance.setAnimation(kWalk, 0.0f, 0.0f, channel);
        CAnimInfo request = animRequest(kWalk, 0.2f, channel);
        instance.setAnimation(request);
        EXPECT_EQ(nullptr, instance.getChannel(channel)) << channel;
        EXPECT_FALSE(instance.isInRange(1, channel)) << channel;
        EXPECT_EQ(nullptr, instance.getCurrentAnimationPtr(channel)) << channel;
        CXForm out;
        float weight = 0.0f;
        EXPECT_FALSE(instance.getTagToBodyMatrixForChannel(channel, "hat", &out, weight)) << channel;
    }
    // After the refusals the instance must still play: a write through a bad channel number could
    // have damaged a neighbouring channel or the pose without failing the checks above.
    instance.advance(0.1f);
    instance.poseToAnimation();
    EXPECT_TRUE(finitePose(instance));
}

// ---------------------------------------------------------------------------
// Bone counts at the format's limits, and crafted bone tables

// A model bound to a skeleton read from `file`; both freed on destruction.
class CBoneRig {
public:
    explicit CBoneRig(const CSkbBuilder& file, const CBfmBuilder& modelFile = smallBfm())
    {
        // Scratch memory is shared by the process, so it is set up only when no earlier test has
        // done so, and this class leaves it in place. The skeleton is loaded next because the
        // model is bound to it, and the instance comes last because it needs the model.
        if (!gScratchMemory) initScratchMemory();
        loadSkeleton(skeleton, file.build(), "bones.skb");
        bindBuiltModel(model, modelFile, "bones.bfm", skeleton);
        instance.setModelPtr(&model);
    }
    ~CBoneRig()
    {
        // The instance lets go of the model before the skeleton and model memory is freed, so that
        // it holds no pointer into freed data when its own destructor runs. The cached animation
        // files are released last.
        instance.setModelPtr(nullptr);
        skeleton.freeMemory();
        model.freeMemory();
        releaseAnimationFiles();
    }

    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
};

TEST(AnimCoreExtremes, SkeletonWithoutBonesPlaysAndLooksAtNothing)
{
    // The skeletal system is set up and the animation cached before CBoneRig loads the skeleton,
    // whose outputs name that animation file.
    initSkeletalSystem();
    cacheInstanceAnimation("x10.ani", instanceAnimationBytes(31, 10.0f, 10.0f, true));
    CSkbBuilder file;
    file.outputs = {skbRawTree("none", "x10.ani"), skbRawTree("pose", "x10.ani")};
    // A model that names no bone: no parts, tags or packets.
    CBfmBuilder bare = smallBfm();
    bare.parts.clear();
    bare.tags.clear();
    bare.bones.clear();
    bare.palettes.clear();
    for (SBfmBuildLevel& level : bare.levels) level.packets.clear();
    CBoneRig rig(file, bare);
    EXPECT_EQ(0, rig.instance.getBoneCount());
    CLookatController look;
    look.init(rig.instance);
    look.updateLookat(CVector(1, 2, 3));
    look.process(0.1f);
    // With no bones to turn, init leaves the flags at 0, and the update and process calls must
    // neither set them nor index a bone.
    EXPECT_EQ(0u, look.flags);
    // Bone 0 is already out of range in an empty skeleton and is refused. The next call passes -1,
    // which names no single bone, and must still succeed.
    EXPECT_EQ(-1, rig.instance.addChannel(1.0f, 0, "bone 0", eChannelType_Replace));
    const int upper = rig.instance.addChannel(1.0f, -1, "all", eChannelType_Additive);
    EXPECT_GT(upper, 0);
    rig.instance.setAnimation(1, 0.0f, 0.2f, 0);
    rig.instance.setAnimation(1, 5.0f, 0.2f, upper);
    rig.instance.advance(1.0f / 30.0f);
    rig.instance.poseToAnimation();
    EXPECT_TRUE(finite(rig.instance.getMovement()));
    EXPECT_TRUE(std::isfinite(rig.instance.getGoodBoundingBox().max.x));
}

TEST(AnimCoreExtremes, FiftyFiveBonesPlayUpToTheLastBone)
{
    initSkeletalSystem();
    CAniBuilder clip;
    clip.frameCount = 31;
    // Translation x runs from 0 at frame 0 to 3 at frame 30, which is 0.1 a frame. A second track
    // drives the same bone, so the last slot of the bone tables is reached by two kinds of key.
    clip.tracks.push_back({"b54", {0, {key(0, 0, 0, 0), key(30, 3.0f, 0, 0)}}});
    clip.tracks.push_back({"b54", {8, {key(0), key(30, 0.5f, 0, 0)}}});
    cacheInstanceAnimation("tip.ani", builtAnimation(clip));
    CSkbBuilder file;
    file.addBone("b0", -1);
    // The bones form one chain, b1 under b0 up to b54 under b53, which gives the deepest hierarchy
    // the limit of 55 allows. The last bone is also the head, so the look-at works on the highest
    // index.
    for (int i = 1; i < MAX_BONES; ++i) file.addBone("b" + hostNumber(i), i - 1);
    file.headBone = MAX_BONES - 1;
    file.outputs = {skbRawTree("none", "tip.ani"), skbRawTree("tip", "tip.ani")};
    CBoneRig rig(file);
    ASSERT_EQ(MAX_BONES, rig.instance.getBoneCount());
    const int tip = rig.instance.addChannel(1.0f, MAX_BONES - 1, "tip", eChannelType_Replace);
    ASSERT_GT(tip, 0);
    // Valid bones end at MAX_BONES - 1, the one used just above, so this is the first number to be
    // refused.
    EXPECT_EQ(-1, rig.instance.addChannel(1.0f, MAX_BONES, "past the last", eChannelType_Replace));
    CLookatController look;
    look.init(rig.instance);
    EXPECT_EQ(uint32_t(eLookatFlag_Head), look.flags);
    look.activateNewLookat(CVector(0, 0, 0), 0.0f, 1.0f);
    look.updateLookat(CVector(50.0f, 0.0f, 10.0f));
    rig.instance.setAnimation(1, 0.0f, 0.0f, tip);
    // Half way through the clip (it loops back to 0 at its end).
    for (int frame = 0; frame < 15; ++frame) {
        look.process(1.0f / 30.0f);
        rig.instance.advance(1.0f / 30.0f);
        rig.instance.poseToAnimation();
    }
    // Fifteen steps of 1/30 s reach frame 15 of 30, so x is 3 * 15 / 30 = 1.5. The tolerance of
    // 0.01 is a tenth of a frame's movement and absorbs the rounding of the summed steps.
    EXPECT_NEAR(1.5f, rig.instance.getPosePtr()[MAX_BONES - 1].translation.x, 0.01f);
    EXPECT_TRUE(finitePose(rig.instance));
    EXPECT_TRUE(finiteMatrices(rig.instance));
}

TEST(AnimCoreExtremesDeath, BoneTablesThatAreNoTreeStopWithTheirReports)
{
    // A parent must be -1 or a bone with a lower number, so the allowed range ends at bone - 1:
    // for bone 2 it is -1..1. EXPECT_DEATH treats the message as a regular expression, in which
    // the dots match themselves among other characters.
    struct SCase {
        const char* what;
        int bone;
        int parent;
        const char* message;
    } cases[] = {
        {"own parent", 2, 2, "bone 2 has parent 2, outside -1..1"},
        {"parent below -1", 3, -2, "bone 3 has parent -2, outside -1..2"},
        {"last bone's parent after it", 6, 7, "bone 6 has parent 7, outside -1..5"},
    };
    for (const SCase& k : cases) {
        CSkbBuilder b = spineRig();
        // Subtrees given outright: the builder cannot derive them from a loop.
        const int subtreeEnds[] = {6, 5, 3, 3, 4, 5, 6};
        // Each entry is the last bone in that bone's subtree: bone 1 covers 1 to 5, bone 2 covers
        // 2 to 3, and bones 3 to 6 have no children. Setting them before the parent is spoiled
        // keeps the rest of the table consistent.
        for (int i = 0; i < 7; ++i) b.bones[size_t(i)].lastDescendant = subtreeEnds[i];
        b.bones[size_t(k.bone)].parent = k.parent;
        CSkeleton s;
        EXPECT_DEATH(loadSkeleton(s, b.build()), k.message) << k.what;
    }
    // A negative bone count: the builder writes only counts of 0 or more, so
    // a marker count is written and then replaced.
    CSkbBuilder marked = spineRig();
    marked.boneCountOverride = 0x12345678;
    HostBytes bytes = marked.build();
    // The marker 0x12345678 as it lies in the file, lowest byte first.
    const uint8_t marker[4] = {0x78, 0x56, 0x34, 0x12};
    const auto at = std::search(bytes.begin(), bytes.end(), marker, marker + 4);
    // Stops the test if the marker was not written, since the fill below would otherwise run past
    // the end of the buffer.
    ASSERT_NE(bytes.end(), at);
    // Four bytes of 0xFF read back as the signed 32-bit value -1, the count named in the expected
    // message.
    std::fill(at, at + 4, uint8_t(0xFF));
    CSkeleton s;
    EXPECT_DEATH(loadSkeleton(s, bytes), "has -1 bones, the limit is 55");
}

// ---------------------------------------------------------------------------
// Pose blends asked for by other systems (soft bodies, cloth) with weights
// out of the ordinary

TEST(AnimCoreExtremes, PoseBlendWeightsOutOfTheOrdinaryKeepThePoseFinite)
{
    // The weight is held to 0..1: 4 gives an offset of 10 and not 40, -3 gives 0 and not -30, and
    // a NaN counts as 0.
    const struct {
        const char* what;
        float t;
        float hipsX;  // expected hips x: 0 home, 10 the source pose
    } cases[] = {
        {"zero", 0.0f, 0.0f},   {"negative", -3.0f, 0.0f},    {"NaN", kNaN, 0.0f},
        {"minus infinite", -kInf, 0.0f}, {"above 1", 4.0f, 10.0f}, {"infinite", kInf, 10.0f},
    };
    for (const auto& k : cases) {
        CInstanceRig rig;
        rig.load();
        CDeformableModelInstance instance;
        instance.setModelPtr(&rig.model);
        instance.poseToAnimation();
        const float home = instance.getPosePtr()[kHipsBone].translation.x;
        SPoseBone source[MAX_BONES];
        instance.getPose(source);
        // Source and current pose differ in this one number, so the hips x after the blend shows
        // directly which weight was used.
        source[kHipsBone].translation.x = home + 10.0f;
        instance.tweenToPose(source, k.t, nullptr);
        EXPECT_EQ(home + k.hipsX, instance.getPosePtr()[kHipsBone].translation.x) << k.what;

        // The same weight through a frame of an animation.
        SPoseBone out[MAX_BONES];
        // The output buffer starts as a copy of the current pose, so the blend toward the frame
        // has valid bones to start from. It is separate from the instance's own pose, which is
        // checked again afterwards.
        instance.getPose(out);
        SGetPoseInfo info = {kPose20, 0.0f, false, nullptr, out, -1, nullptr};
        instance.tweenPoseToFrame(info, k.t);
        EXPECT_TRUE(std::isfinite(out[kHipsBone].translation.x)) << k.what;
        EXPECT_TRUE(finitePose(instance)) << k.what;
        EXPECT_TRUE(finiteMatrices(instance)) << k.what;
    }
}

}  // namespace anim_core_extremes_test
