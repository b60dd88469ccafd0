// A rig with a neck, a head, two eyes and four lids, its model and one
// instance, for the look-at tests. The rig faces +Z in its home pose.
#pragma once

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/lookat_controller.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/support/bfm_builder.h"

namespace lookat_test {

// The values are bone numbers, so the order must match both the addBone calls and the rows of the
// origins table in CLookRig. The eyes and lids are the last six, which lets a test walk them all
// from kEyeL up to kLookBoneCount.
enum {
    kRoot, kHips, kSpine, kNeck, kHead, kEyeL, kEyeR, kLidLoL, kLidLoR, kLidUpL, kLidUpR, kLookBoneCount
};

// "eye_moves": frame 1 pitches both eyes down by kEyeDown with the lower
// lids turned by kLidDown, frame 2 up, frames 3 and 4 turn them right and
// left (left the wider).
constexpr float kEyeDown = 0.3f, kEyeUp = -0.2f, kEyeRight = 0.4f, kEyeLeft = -0.5f, kLidDown = 0.25f;

// Which optional parts the rig has.
struct SLookRigOptions {
    // The tests fill these options by position, so a new one belongs at the end: {false, true,
    // false, true} is a rig without lid names, but with eye_moves and a head.
    bool lids = true;
    bool eyeMoves = true;
    bool blink2 = false;
    // When false the bone is still added and keeps its number; just the rig's headBone entry
    // becomes -1.
    bool head = true;
};

// A failed build is reported with the builder's message but does not stop the test, since EXPECT
// lets the function go on to its return.
inline HostBytes lookAnimationBytes(const CAniBuilder& b)
{
    HostBytes bytes;
    HostString error;
    EXPECT_TRUE(b.build(bytes, error)) << error;
    return bytes;
}

// A rotation track of type 8 (heading, pitch, bank per key).
inline SAniBuildTrack turnTrack(const char* bone, HostVector<SAniBuildKey> keys)
{
    return {bone, {8, std::move(keys)}};
}

// Hands the built bytes straight to the handler for .ani files. The stream reads from the local
// buffer, so that buffer has to live until the handler returns.
inline void cacheLookAnimation(const char* name, const CAniBuilder& b)
{
    const HostBytes bytes = lookAnimationBytes(b);
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, name, stream);
}

class CLookRig {
public:
    explicit CLookRig(const SLookRigOptions& options = SLookRigOptions())
    {
        // One test process builds many rigs, so the scratch memory is set up just once.
        if (!gScratchMemory) initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();

        // Holds the hips at their rest angles on both frames, so "none" and "idle" leave the rig
        // facing forward and a turn seen in a test comes from the look-at.
        CAniBuilder still;
        still.frameCount = 2;
        still.tracks.push_back(turnTrack("hips", {key(0), key(1)}));
        cacheLookAnimation("still.ani", still);
        CAniBuilder moves;
        moves.frameCount = 5;
        moves.tracks.push_back(turnTrack(
            "eyeL", {key(0), key(1, 0, kEyeDown), key(2, 0, kEyeUp), key(3, kEyeRight), key(4, kEyeLeft)}));
        moves.tracks.push_back(turnTrack(
            "eyeR", {key(0), key(1, 0, kEyeDown), key(2, 0, kEyeUp), key(3, kEyeRight), key(4, kEyeLeft)}));
        // The lids are back at zero on frame 2, so of the four extremes of the eyes only looking
        // down carries a lid turn.
        moves.tracks.push_back(turnTrack("bone_L_eye_lolid", {key(0), key(1, 0, kLidDown), key(2)}));
        moves.tracks.push_back(turnTrack("bone_R_eye_lolid", {key(0), key(1, 0, kLidDown), key(2)}));
        cacheLookAnimation("eye_moves.ani", moves);
        CAniBuilder blink;
        blink.frameCount = 7;
        blink.tracks.push_back(turnTrack("bone_L_eye_uplid", {key(0), key(3, 0, 0.5f), key(6)}));
        blink.tracks.push_back(turnTrack("bone_R_eye_uplid", {key(0), key(3, 0, 0.5f), key(6)}));
        cacheLookAnimation("blink.ani", blink);

        // Parents are given by enum value, so these calls must keep the order of the enum, with a
        // parent before its children.
        rig.addBone("root", -1);
        rig.addBone("hips", kRoot);
        rig.addBone("spine", kHips);
        rig.addBone("neck", kSpine);
        rig.addBone("head", kNeck);
        rig.addBone("eyeL", kHead, kEyeR);
        rig.addBone("eyeR", kHead, kEyeL);
        const char* lids[4] = {"bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid", "bone_R_eye_uplid"};
        // Without lids the bones get an "x" in front of their names instead of being left out.
        // Looking them up by name then fails, while the bone count and numbers stay the same.
        for (const char* lid : lids) rig.addBone(options.lids ? lid : (HostString("x") + lid).c_str(), kHead);
        rig.headBone = options.head ? kHead : -1;
        rig.eyeBone1 = kEyeL;
        rig.eyeBone2 = kEyeR;
        // The position in this list is the number passed to setAnimation: 0 is "none" and 1 is
        // "idle". The optional trees go at the end so that these numbers hold for each set of
        // options.
        rig.outputs = {skbRawTree("none", "still.ani"), skbRawTree("idle", "still.ani"),
                       skbRawTree("blink", "blink.ani")};
        if (options.eyeMoves) rig.outputs.push_back(skbRawTree("eye_moves", "eye_moves.ani"));
        if (options.blink2) rig.outputs.push_back(skbRawTree("blink2", "blink.ani"));

        loadSkeleton(skeleton, rig.build());
        CStrList warnings;
        FastString error;
        EXPECT_FALSE(skeleton.postLoadResolveReferences(error, warnings)) << (const char*)error;

        CBfmBuilder b = smallBfm();
        b.bones.resize(kLookBoneCount);
        // Offsets from the parent bone. Summed up the chain, the head joint sits at 0 + 1 + 0.4 +
        // 0.3 + 0.1 = 1.8, which is why targets at height 1.8 are level with it.
        const float origins[kLookBoneCount][3] = {{0, 0, 0},       {0, 1, 0},       {0, 0.4f, 0},   {0, 0.3f, 0},
                                                  {0, 0.1f, 0},    {0.03f, 0.05f, 0.08f}, {-0.03f, 0.05f, 0.08f},
                                                  {0.03f, 0.03f, 0.09f}, {-0.03f, 0.03f, 0.09f},
                                                  {0.03f, 0.07f, 0.09f}, {-0.03f, 0.07f, 0.09f}};
        for (int i = 0; i < kLookBoneCount; ++i)
            for (int k = 0; k < 3; ++k) b.bones[i].origin[k] = origins[i][k];
        b.bones[1].orientingChild = -1;
        bindBuiltModel(model, b, "look.bfm", skeleton);
        instance.setModelPtr(&model);
    }
    ~CLookRig()
    {
        // The instance lets go of the model first, while model and skeleton still hold their data.
        instance.setModelPtr(nullptr);
        skeleton.freeMemory();
        model.freeMemory();
        releaseAnimationFiles();
    }

    // Advances and poses the instance for `seconds` in steps of 1/30 s,
    // running the controller first each step.
    void run(CLookatController& look, float seconds)
    {
        const float dt = 1.0f / 30.0f;
        // The step count is rounded up: 1/30 s gives exactly one step, and zero gives none.
        for (float t = 0.0f; t < seconds; t += dt) {
            look.process(dt);
            instance.advance(dt);
            instance.poseToAnimation();
        }
    }

    CSkbBuilder rig;
    CSkeleton skeleton;
    CDeformableModel model;
    CDeformableModelInstance instance;
};

// Angle in degrees between two directions.
inline float degreesBetween(CVector a, CVector b)
{
    a.normalize();
    b.normalize();
    float c = a * b;
    // Rounding can leave the product of two unit vectors just above 1 or below -1, where acos
    // returns NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c) * 180.0f / kPi;
}

// The rig faces +Z, so the z axis of a bone's body matrix is the direction in which that bone
// looks.
inline CVector zAxis(const CXForm& x) { return x.getZAxis_L2P(); }

}  // namespace lookat_test
