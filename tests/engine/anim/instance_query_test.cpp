// Model instance queries: bone matrices computed along the asked chain only,
// bone positions and orientations in parent, body and canonical space, the
// direct bone edits, the per-frame bone delta and the approximate tests.
#include <cmath>

#include "engine/anim/instance_query_services.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"
#include "engine/math/mathutil.h"
#include "engine/render/mini3d.h"
#include "tests/engine/anim/instance_fixture.h"

namespace instancequery {

// The spine rig: root(0) > hips(1) > spine(2) > head(3); hips > legL(4),
// legR(5); root > prop(6). The head plays the hand: a leaf three bones down.
enum { kRoot = 0, kHips = 1, kSpine = 2, kHead = 3, kLegL = 4, kLegR = 5, kProp = 6 };
const float kDegree = 3.14159265f / 180.0f;

::testing::AssertionResult sameRotation(const CXForm& a, const CXForm& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance)
                return ::testing::AssertionFailure() << "element " << r << "," << c << ": " << a.m[r][c] << " vs "
                                                     << b.m[r][c];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near(const CVector& a, const CVector& b, float tolerance = 1e-4f)
{
    if (std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance || std::fabs(a.z - b.z) > tolerance)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                             << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

// The rotation block of a quaternion, as a pose entry turns it.
CXForm rotationOf(const CQuat& q)
{
    SPoseBone bone;
    bone.rotation = q;
    bone.scale = CVector(1, 1, 1);
    bone.translation = CVector(0, 0, 0);
    CXForm x;
    x.identity();
    bone.computeBoneToParentMatrix(&x);
    return x;
}

class InstanceQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The head's canonical space is turned a quarter about z.
        rig.rig.bones[kHead].orientation[0] = 0;
        rig.rig.bones[kHead].orientation[1] = 1;
        rig.rig.bones[kHead].orientation[3] = -1;
        rig.rig.bones[kHead].orientation[4] = 0;
        rig.load();
        instance.setModelPtr(&rig.model);
    }

    // Every bone's matrix as the full update computes it from the pose.
    void fullMatrices(CXForm* out) const { rig.skeleton.computeMatricesForPose(out, instance.getPosePtr()); }

    // A pose with every bone turned and moved a little.
    void bendPose()
    {
        for (int b = 0; b < instance.getBoneCount(); ++b) {
            instance.setBoneOrientInParentBoneSpace(b, euler2quat_L2P(CEulerAngles(0.1f * b, 0.2f, -0.05f * b)));
            instance.pose[b].translation = instance.pose[b].translation + CVector(0.5f, 0, 0.25f * b);
        }
        instance.invalidateMatrices(nullptr);
    }

    CInstanceRig rig;
    CDeformableModelInstance instance;
};

TEST_F(InstanceQuery, AHandQueryComputesOnlyTheHandAndItsAncestors)
{
    bendPose();
    ASSERT_EQ(eMatrixState_Invalid, instance.getMatrixState());
    const CXForm& head = instance.getOneMatrix(kHead);
    for (int b : {kRoot, kHips, kSpine, kHead})
        EXPECT_EQ(0, instance.getBoneMatrixState(b)) << b;
    for (int b : {kLegL, kLegR, kProp})
        EXPECT_EQ(kBoneMatrixInvalid, instance.getBoneMatrixState(b)) << b;
    // The per-bone path never claims every matrix valid.
    EXPECT_EQ(eMatrixState_PerBone, instance.getMatrixState());
    CXForm full[MAX_BONES];
    fullMatrices(full);
    EXPECT_EQ(full[kHead], head);
    // Asked again, the cached matrix comes back: a pose change made behind
    // the instance's back is not seen.
    instance.pose[kHips].translation = CVector(100, 100, 100);
    EXPECT_EQ(full[kHead], instance.getOneMatrix(kHead));
}

TEST_F(InstanceQuery, ASetterRecomputesTheBoneAndItsSubtreeOnly)
{
    bendPose();
    instance.getOneMatrix(kHead);
    instance.getOneMatrix(kLegL);
    const CXForm hipsBefore = instance.getOneMatrix(kHips);
    instance.setBoneScale(kSpine, CVector(2, 2, 2));
    EXPECT_EQ(kBoneMatrixInvalid, instance.getBoneMatrixState(kSpine));
    EXPECT_EQ(kBoneMatrixInvalid, instance.getBoneMatrixState(kHead));
    for (int b : {kRoot, kHips, kLegL})
        EXPECT_EQ(0, instance.getBoneMatrixState(b)) << b;
    EXPECT_TRUE(instance.isDirty());
    const CXForm& head = instance.getOneMatrix(kHead);
    CXForm full[MAX_BONES];
    fullMatrices(full);
    EXPECT_EQ(full[kHead], head);
    EXPECT_EQ(hipsBefore, instance.getOneMatrix(kHips));
}

TEST_F(InstanceQuery, BodyOrientationsAgreeWithTheBoneMatrices)
{
    bendPose();
    for (int b : {kRoot, kSpine, kHead, kProp}) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(sameRotation(instance.getOneMatrix(b), rotationOf(instance.calcBoneOrientInBodySpace(b))));
    }
    EXPECT_EQ(instance.getPosePtr()[kSpine].translation, instance.getBoneOrgInParentBoneSpace(kSpine));
    const CQuat q = instance.getBoneOrientInParentBoneSpace(kSpine);
    EXPECT_EQ(instance.getPosePtr()[kSpine].rotation.w, q.w);
    SPoseBone copy[MAX_BONES];
    instance.getPose(copy);
    EXPECT_EQ(0, std::memcmp(copy, instance.getPosePtr(), sizeof(SPoseBone) * size_t(instance.getBoneCount())));
}

TEST_F(InstanceQuery, BodySpaceSettersPutTheBoneWhereAsked)
{
    bendPose();
    const CQuat turn = euler2quat_L2P(CEulerAngles(0.3f, -0.7f, 0.2f));
    const CVector point(1.5f, -2.0f, 3.25f);
    for (int b : {kRoot, kHead}) {
        SCOPED_TRACE(b);
        instance.setBoneOrientInBodySpace(b, turn);
        EXPECT_TRUE(sameRotation(rotationOf(turn), instance.getOneMatrix(b)));
        instance.setBoneOrgInBodySpace(b, point);
        EXPECT_TRUE(near(point, instance.getBoneOrgInBodySpace(b)));
    }
}

TEST_F(InstanceQuery, CanonicalSpaceIsTheBonesCanonicalOrientationBeforeItsMatrix)
{
    bendPose();
    CXForm canonicalToBody;
    instance.getBoneCanonicalToBodyMatrix(kHead, &canonicalToBody);
    // The canonical x axis is the bone's y axis.
    const CXForm& bone = instance.getOneMatrix(kHead);
    EXPECT_TRUE(near(CVector(bone.m[1][0], bone.m[1][1], bone.m[1][2]),
                     CVector(canonicalToBody.m[0][0], canonicalToBody.m[0][1], canonicalToBody.m[0][2])));
    EXPECT_TRUE(near(bone.extractTrans(), canonicalToBody.extractTrans()));

    // Set in canonical body space, read back the same.
    CXForm wanted;
    wanted.setupLocalToParent(CVector(0, 0, 0), CEulerAngles(0.4f, 1.1f, -0.3f));
    CMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = wanted.m[r][c];
    instance.setBoneOrientInCanonicalBodySpace(kHead, m);
    instance.getBoneCanonicalToBodyMatrix(kHead, &canonicalToBody);
    EXPECT_TRUE(sameRotation(wanted, canonicalToBody, 1e-4f));

    // In the world: followed by the owner's placement.
    const CVector position(10, 0, -4);
    const CEulerAngles facing(0, 90 * kDegree, 0);
    CMatrix orientation;
    orientation.genMatrix(facing);
    CXForm owner;
    owner.setupLocalToParent(position, facing);
    const CXForm world = instance.getCanonicalToWorldTransform(kHead, position, orientation);
    const CXForm expected = canonicalToBody * owner;
    EXPECT_TRUE(sameRotation(expected, world));
    EXPECT_TRUE(near(expected.extractTrans(), world.extractTrans()));
}

TEST_F(InstanceQuery, BoneDeltaIsTheMoveSinceTheLastFramesMatrices)
{
    const struct {
        const char* what;
        CEulerAngles from, to, delta;
        CVector move;
    } cases[] = {
        {"a step along x", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"heading across the back", {0, 179 * kDegree, 0}, {0, -179 * kDegree, 0}, {0, 2 * kDegree, 0}, {0, 0, 0}},
        {"heading the other way", {0, -179 * kDegree, 0}, {0, 179 * kDegree, 0}, {0, -2 * kDegree, 0}, {0, 0, 0}},
        {"a small pitch", {0.1f, 0, 0}, {0.25f, 0, 0}, {0.15f, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The spine: a bone below two others, its canonical space its own.
        const CVector start(2, 3, 4);
        instance.setBoneOrientInBodySpace(kSpine, euler2quat_L2P(c.from));
        instance.setBoneOrgInBodySpace(kSpine, start);
        instance.getOneMatrix(kSpine);
        ++gFrameNumber;
        instance.setBoneOrientInBodySpace(kSpine, euler2quat_L2P(c.to));
        instance.setBoneOrgInBodySpace(kSpine, start + c.move);
        CVector move;
        CEulerAngles delta;
        instance.getBoneDelta(kSpine, &move, &delta);
        EXPECT_TRUE(near(c.move, move));
        EXPECT_NEAR(c.delta.pitch, delta.pitch, 1e-4f);
        EXPECT_NEAR(c.delta.heading, delta.heading, 1e-4f);
        EXPECT_NEAR(c.delta.bank, delta.bank, 1e-4f);
        // Later in the same frame nothing more is saved: still the same move.
        instance.getBoneDelta(kSpine, &move, nullptr);
        EXPECT_TRUE(near(c.move, move));
        ++gFrameNumber;
    }
}

TEST_F(InstanceQuery, RayAndDistanceTestsUseThePosedParts)
{
    // The head's box follows the head, moved to z 5.
    instance.setBoneOrgInBodySpace(kHead, CVector(0, 0, 5));
    const CVector start(0, 0, -10), end(0, 0, 10), away(0, 20, -10);
    CDeformableModel::intersectedPart = 42;
    EXPECT_FLOAT_EQ(1.01f, instance.approxRayTrace(&start, &away));
    EXPECT_EQ(42, CDeformableModel::intersectedPart);
    // The fraction runs from the start to the end point given.
    instance.setPartStatus(0, false);
    EXPECT_FLOAT_EQ(14.5f / 20, instance.approxRayTrace(&start, &end));
    EXPECT_EQ(1, CDeformableModel::intersectedPart);
    CVector closest;
    EXPECT_FLOAT_EQ(1.5f, instance.approxFindDistanceToPoint(CVector(0, 0, 7), &closest));
    EXPECT_TRUE(near(CVector(0, 0, 5.5f), closest));
}

TEST_F(InstanceQuery, BonesOutsideTheSkeletonAreRefusedByName)
{
    bendPose();
    SPoseBone before[MAX_BONES];
    instance.getPose(before);
    const struct {
        const char* call;
        void (*ask)(CDeformableModelInstance&, int);
    } cases[] = {
        {"getOneMatrix", [](CDeformableModelInstance& i, int b) {
             EXPECT_EQ(CVector(0, 0, 0), i.getOneMatrix(b).extractTrans());
             EXPECT_EQ(CVector(0, 0, 0), i.getBoneOrgInBodySpace(b));
         }},
        {"getBoneOrgInParentBoneSpace",
         [](CDeformableModelInstance& i, int b) { EXPECT_EQ(CVector(0, 0, 0), i.getBoneOrgInParentBoneSpace(b)); }},
        {"getBoneOrientInParentBoneSpace",
         [](CDeformableModelInstance& i, int b) { EXPECT_EQ(1.0f, i.getBoneOrientInParentBoneSpace(b).w); }},
        {"calcBoneOrientInBodySpace",
         [](CDeformableModelInstance& i, int b) { EXPECT_EQ(1.0f, i.calcBoneOrientInBodySpace(b).w); }},
        {"getBoneCanonicalToBodyMatrix", [](CDeformableModelInstance& i, int b) {
             CXForm x;
             i.getBoneCanonicalToBodyMatrix(b, &x);
             EXPECT_EQ(1.0f, x.m[0][0]);
         }},
        {"setBoneOrgInBodySpace", [](CDeformableModelInstance& i, int b) { i.setBoneOrgInBodySpace(b, CVector(1, 2, 3)); }},
        {"setBoneScale", [](CDeformableModelInstance& i, int b) { i.setBoneScale(b, CVector(2, 2, 2)); }},
        {"setBoneOrientInParentBoneSpace",
         [](CDeformableModelInstance& i, int b) { i.setBoneOrientInParentBoneSpace(b, CQuat(0, 1, 0, 0)); }},
        {"setBoneOrientInBodySpace",
         [](CDeformableModelInstance& i, int b) { i.setBoneOrientInBodySpace(b, CQuat(0, 1, 0, 0)); }},
        {"setBoneOrientInCanonicalBodySpace", [](CDeformableModelInstance& i, int b) {
             CMatrix m;
             m.identity();
             i.setBoneOrientInCanonicalBodySpace(b, m);
         }},
        {"getBoneDelta", [](CDeformableModelInstance& i, int b) {
             CVector move(5, 5, 5);
             CEulerAngles turn(5, 5, 5);
             i.getBoneDelta(b, &move, &turn);
             EXPECT_EQ(CVector(0, 0, 0), move);
             EXPECT_EQ(0.0f, turn.heading);
         }},
    };
    for (const auto& c : cases) {
        for (int bone : {-1, 7, 1000}) {
            SCOPED_TRACE(testing::Message() << c.call << " " << bone);
            CWarningCapture warnings;
            c.ask(instance, bone);
            const HostString expected = HostString("CDeformableModelInstance::") + c.call + " - bogus bone " +
                                        hostNumber(bone) + " (7 in skeleton)";
            EXPECT_NE(HostString::npos, warnings.text().find(expected)) << warnings.text();
        }
    }
    EXPECT_EQ(0, std::memcmp(before, instance.getPosePtr(), sizeof(SPoseBone) * 7));
}

TEST_F(InstanceQuery, TheActorsCollisionSeamsReachThePosedInstance)
{
    const SActorCollideHooks saved = gActorCollideHooks;
    installModelInstanceQueryServices();
    instance.setBoneOrgInBodySpace(kHead, CVector(0, 0, 5));
    instance.setPartStatus(0, false);
    EXPECT_FLOAT_EQ(14.5f / 20, gActorCollideHooks.dfmApproxRayTrace(&instance, CVector(0, 0, -10), CVector(0, 0, 10)));
    EXPECT_EQ(1, gActorCollideHooks.dfmIntersectedPart(&instance));
    EXPECT_EQ(CVector(0, 0, -1), gActorCollideHooks.dfmIntersectionNormal(&instance));
    CVector closest;
    EXPECT_FLOAT_EQ(1.5f, gActorCollideHooks.dfmApproxDistanceToPoint(&instance, CVector(0, 0, 7), &closest));
    CXForm direct;
    instance.getBoneCanonicalToBodyMatrix(kHead, &direct);
    EXPECT_EQ(direct, gActorCollideHooks.dfmBoneCanonicalToBody(&instance, kHead));
    gActorCollideHooks = saved;
}

// ---- Tags ----

// An 11-frame animation whose body-space tag "grip" stands at x.
HostBytes gripAnimation(float x)
{
    CAniBuilder b;
    b.frameCount = 11;
    b.tracks.push_back({"hips", {0, {key(0, 0, 0, 0), key(10, 0, 0, 0)}}});
    SAniBuildTag grip;
    grip.name = "grip";
    grip.translation = {0, {key(0, x, 0, 0)}};
    b.tags = {grip};
    return builtAnimation(b);
}

class InstanceTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        cacheInstanceAnimation("grip2.ani", gripAnimation(2.0f));
        cacheInstanceAnimation("grip6.ani", gripAnimation(6.0f));
        cacheInstanceAnimation("grip8.ani", gripAnimation(8.0f));
        // Output 0 (no animation) and output 1 (what a look channel switched
        // on holds) carry a grip at x 8 that no tag query may show.
        rig.rig.outputs[kNone] = skbRawTree("none", "grip8.ani");
        rig.rig.outputs[kWalk] = skbRawTree("walk", "grip8.ani");
        rig.rig.outputs.push_back(skbRawTree("grip2", "grip2.ani"));
        rig.rig.outputs.push_back(skbRawTree("grip6", "grip6.ani"));
        rig.load();
        grip2 = rig.skeleton.findAnimationByName("grip2", nullptr);
        grip6 = rig.skeleton.findAnimationByName("grip6", nullptr);
        // The model's own "grip" sits 1 above the spine; "mark" is in body
        // space at z 9.
        CBfmBuilder b = smallBfm();
        SBfmBuildTag grip;
        grip.name = "grip";
        grip.bone = kSpine;
        grip.transform[13] = 1;
        SBfmBuildTag mark;
        mark.name = "mark";
        mark.bone = kUnboundTagBone;
        mark.transform[14] = 9;
        b.tags.push_back(grip);
        b.tags.push_back(mark);
        rig.bindModel(model, b, "tagged.bfm");
        instance.setModelPtr(&model);
        instance.setBoneOrgInBodySpace(kSpine, CVector(3, 0, 0));
    }

    // Puts a channel on `animation`, fading from `from` with `remaining`
    // of the tween left (no fade when `from` is kNone).
    void play(int channel, int animation, int from = kNone, float remaining = 0.0f)
    {
        CBlendChannel& c = instance.channels[channel];
        c.animation = animation;
        c.frame = 0.0f;
        c.tweenAnimation = from;
        c.tweenFrame = 0.0f;
        c.tweenRemaining = from == kNone ? 0.0f : remaining;
        c.flags = 0;
    }

    // The tag's x and weight, or NAN for no answer.
    std::pair<float, float> tagX(const char* tag, int channel = -1)
    {
        CXForm out;
        out.identity();
        float weight = -1.0f;
        if (!instance.getTagToBodyMatrix(tag, &out, &weight, channel))
            return {NAN, weight};
        return {out.m[3][0], weight};
    }

    CInstanceRig rig;
    CDeformableModel model;
    CDeformableModelInstance instance;
    int grip2 = -1, grip6 = -1;
};

TEST_F(InstanceTags, AnimatedTagsBlendIntoTheModelsTagByTheChannelWeights)
{
    // The model's grip follows the spine (x 3); kPose10 has no tags.
    play(0, kPose10);
    EXPECT_EQ(std::make_pair(3.0f, 1.0f), tagX("grip"));
    // Half way into grip2 from an animation without the tag: half the
    // animation's, half the model's.
    play(0, grip2, kPose10, 0.5f);
    EXPECT_EQ(std::make_pair(2.5f, 1.0f), tagX("grip"));
    play(0, grip2, kPose10, 0.75f);
    EXPECT_EQ(std::make_pair(2.75f, 1.0f), tagX("grip"));
    // From grip6 into grip2: the two animations' tags alone.
    play(0, grip2, grip6, 0.5f);
    EXPECT_EQ(std::make_pair(4.0f, 1.0f), tagX("grip"));
    play(0, grip2, grip6, 0.75f);
    EXPECT_EQ(std::make_pair(5.0f, 1.0f), tagX("grip"));
    // Fully in grip2.
    play(0, grip2);
    EXPECT_EQ(std::make_pair(2.0f, 1.0f), tagX("grip"));
}

TEST_F(InstanceTags, TwoHalfChannelsMakeAWholeAndTheModelsTagIsNotBlendedIn)
{
    instance.addChannel(1.0f, -1, "upper", eChannelType_Replace);
    play(0, grip2, kPose10, 0.5f);
    play(1, grip6, kPose10, 0.5f);
    EXPECT_EQ(std::make_pair(4.0f, 1.0f), tagX("grip"));
    // One channel asked alone: its half, the rest the model's.
    EXPECT_EQ(std::make_pair(4.5f, 1.0f), tagX("grip", 1));
    // A channel outside those in use has nothing to say.
    CWarningCapture warnings;
    EXPECT_EQ(std::make_pair(3.0f, 1.0f), tagX("grip", 7));
    EXPECT_NE(HostString::npos, warnings.text().find("7")) << warnings.text();
}

TEST_F(InstanceTags, UnknownTagsAreRefusedAndBodySpaceTagsStayPut)
{
    play(0, grip2);
    const std::pair<float, float> none = tagX("nothing");
    EXPECT_TRUE(std::isnan(none.first));
    EXPECT_EQ(0.0f, none.second);
    CXForm out;
    out.identity();
    EXPECT_TRUE(instance.getTagToBodyMatrix("mark", &out, nullptr, -1));
    EXPECT_EQ(CVector(0, 0, 9), out.extractTrans());
    // On a model without the tag, the animation answers with its weight.
    instance.setModelPtr(&rig.model);
    play(0, grip2, kPose10, 0.75f);
    EXPECT_EQ(std::make_pair(2.0f, 0.25f), tagX("grip"));
}

// A stopped channel, an idle one and one fading in from nothing play no
// animation: only the animation they fade from (or to) and the model answer.
TEST_F(InstanceTags, AChannelWithoutAnAnimationReadsNoTagOfOutputZero)
{
    const int kGrip2 = kAnimationCount;
    ASSERT_EQ(kGrip2, grip2);
    struct Case {
        const char* what;
        int animation;
        int from;  // tween source, -1 for none
        float remaining;
        bool modelHasTag;
        int asked;  // channel index, -1 for all
        float x;    // NAN: no answer
        float weight;
    };
    const float none = NAN;
    const Case cases[] = {
        {"idle, asked by index", kNone, -1, 0.0f, true, 0, 3.0f, 1.0f},
        {"idle, asked by index, model without the tag", kNone, -1, 0.0f, false, 0, none, 0.0f},
        {"stopped, half way out of grip2", kNone, kGrip2, 0.5f, true, -1, 2.5f, 1.0f},
        {"stopped, a quarter out of grip2, asked by index", kNone, kGrip2, 0.75f, true, 0, 2.25f, 1.0f},
        {"stopped, a quarter out of grip2, model without the tag", kNone, kGrip2, 0.75f, false, -1, 2.0f, 0.75f},
        {"stopped, fading out of an animation without the tag", kNone, kPose10, 0.5f, true, -1, 3.0f, 1.0f},
        {"stopped, fading out, model without the tag either", kNone, kPose10, 0.5f, false, -1, none, 0.0f},
        {"half way into grip2 from nothing", kGrip2, kNone, 0.5f, true, -1, 2.5f, 1.0f},
        {"half way into grip2 from nothing, model without the tag", kGrip2, kNone, 0.5f, false, 0, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        instance.setModelPtr(c.modelHasTag ? &model : &rig.model);
        instance.setBoneOrgInBodySpace(kSpine, CVector(3, 0, 0));
        CBlendChannel& channel = instance.channels[0];
        channel.animation = c.animation;
        channel.frame = 0.0f;
        channel.tweenAnimation = c.from;
        channel.tweenFrame = 0.0f;
        channel.tweenRemaining = c.remaining;
        channel.flags = 0;
        const std::pair<float, float> got = tagX("grip", c.asked);
        if (std::isnan(c.x))
            EXPECT_TRUE(std::isnan(got.first)) << c.what << ": " << got.first;
        else
            EXPECT_NEAR(c.x, got.first, 1e-5f) << c.what;
        EXPECT_NEAR(c.weight, got.second, 1e-5f) << c.what;
    }
}

// The animation index of a look or external-pose channel only switches it on
// or off: such a channel moves no animated tag, switched on or fading.
TEST_F(InstanceTags, LookAndExternalPoseChannelsReadNoAnimationsTag)
{
    struct Case {
        const char* what;
        EChannelType type;
        int animation;
        int from;
        float remaining;
    };
    const Case cases[] = {
        {"head look on", eChannelType_HeadLook, 1, -1, 0.0f},
        {"head look switching off", eChannelType_HeadLook, 0, 1, 0.5f},
        {"eye look switching on", eChannelType_EyeLook, 1, 0, 0.5f},
        {"external pose fading in", eChannelType_ExternalPose, 1, 0, 0.25f},
    };
    for (const Case& c : cases) {
        instance.setModelPtr(&model);
        instance.setBoneOrgInBodySpace(kSpine, CVector(3, 0, 0));
        play(0, grip2);
        const int look = instance.addChannel(5.0f, -1, c.what, c.type);
        ASSERT_EQ(1, look) << c.what;
        CBlendChannel& channel = instance.channels[look];
        channel.animation = c.animation;
        channel.tweenAnimation = c.from;
        channel.tweenFrame = 0.0f;
        channel.tweenRemaining = c.remaining;
        ASSERT_TRUE(channel.isActive()) << c.what;
        EXPECT_EQ(std::make_pair(2.0f, 1.0f), tagX("grip")) << c.what;
        EXPECT_EQ(std::make_pair(3.0f, 1.0f), tagX("grip", look)) << c.what;
    }
}

TEST_F(InstanceTags, TheActorsTagSeamAsksEveryChannel)
{
    const SActorModelHooks saved = gActorModelHooks;
    installModelInstanceQueryServices();
    play(0, grip2, kPose10, 0.5f);
    CXForm out;
    ASSERT_TRUE(gActorModelHooks.dfmTagToBody(&instance, "grip", &out));
    EXPECT_EQ(2.5f, out.m[3][0]);
    CDeformableModelInstance empty;
    EXPECT_FALSE(gActorModelHooks.dfmTagToBody(&empty, "grip", &out));
    gActorModelHooks = saved;
}

}  // namespace instancequery
