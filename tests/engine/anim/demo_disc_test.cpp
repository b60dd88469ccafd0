// The demo disc's dancer: its skeleton, transitions and animations load
// through the caches from the generated disc folder.
#include "engine/anim/character_info.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/lookat_controller.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/file/dosio.h"
#include "engine/math/quat.h"
#include "sdk/dvd/control.h"
#include "tests/support/tool_runner.h"

#include "sdk/os/hostmem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>

namespace {

// Checks one generated character from rig data up to a moving, looking and dressed instance, with
// exact numbers taken from its source data. SetUp points the disc layer at the generated folder
// and starts the animation classes before the skeletal system. The tests then load a skeleton by
// name, ask it for poses, events and root motion, or bind a model to it and drive an instance in
// 1/30 second steps. Loads share the error and warnings members. Each test gives back the
// references it took, and TearDown then sweeps the caches, so the next test starts from the disc
// again.
class DemoDancer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two path parts come off the tool's path: /b/tools/vadiv gives /b/tools, then /b, and so
        // /b/data/demo_disc. The lookup therefore depends on the tool's folder and data being
        // neighbours.
        HostString bin = toolPath("vadiv").c_str();
        bin = bin.substr(0, bin.rfind('/'));
        const HostString disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
        struct stat st;
        // One known file stands for the whole disc. The skip leaves SetUp at once and the test
        // body does not run, but TearDown still does, so its sweeps have to cope with caches that
        // were never filled.
        if (stat((disc + "/skeletal/dancer.skb").c_str(), &st) != 0)
            GTEST_SKIP() << "the demo disc is not built";
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        ASSERT_TRUE(DVDControlSetRoot(disc.c_str()));
        // Scratch memory is global and outlives a single test, so only the first test to get here
        // sets it up.
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
    }
    void TearDown() override
    {
        // Users go before what they use: models, then skeletons, then animation files. Something
        // held only by an entry dropped in one sweep can then go in the next one.
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
    }
    // The dancer's skeleton and its model bound to it.
    ::testing::AssertionResult loadDancer(CSkeleton*& dancer, CDeformableModel& m)
    {
        // The skeleton comes from its cache and counts a reference the caller must give back,
        // while the model is read straight into the caller's object and must be released with
        // freeMemory.
        dancer = CSkeletonCache::load("dancer", error, warnings);
        if (!dancer) return ::testing::AssertionFailure() << "no dancer skeleton";
        if (!m.load("dancer", error) || !m.setSkeletonPtr(dancer, error))
            return ::testing::AssertionFailure() << static_cast<const char*>(error);
        return ::testing::AssertionSuccess();
    }
    // GoogleTest builds a new fixture object for each test, so text left here by one test cannot
    // show up in another.
    FastString error;
    CStrList warnings;
};

TEST_F(DemoDancer, SkeletonWithMirroredLimbsAndTransitions) {
    CSkeleton* s = CSkeletonCache::load("dancer", error, warnings);
    ASSERT_NE(s, nullptr) << static_cast<const char*>(error);
    EXPECT_TRUE(error.isEmpty()) << static_cast<const char*>(error);
    EXPECT_EQ(s->getBoneCount(), 26);
    const int handL = s->findBoneByName("handL", nullptr);
    // mirrorBone holds a bone index, not a name, so both sides of the pair are looked up by name
    // and compared as numbers.
    EXPECT_EQ(s->getBone(handL).mirrorBone, s->findBoneByName("handR", nullptr));
    EXPECT_EQ(s->headBone, s->findBoneByName("head", nullptr));
    EXPECT_EQ(s->boneBranchLevel(handL, 0), 7);
    EXPECT_EQ(s->getTransitionCount(), 2);
    EXPECT_NE(s->getVariableDefByName("danceSpeed"), nullptr);
    CSkeletonCache::removeReference(s);

    // A rig the disc lacks is the placeholder under the requested name.
    CSkeleton* missing = CSkeletonCache::load("ghost", error, warnings);
    // A failed lookup gives a usable skeleton rather than null, so a null check alone does not
    // tell a caller that the rig was found.
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing->getName(), "ghost.skl");
    EXPECT_EQ(missing->getBoneCount(), 1);
    // The placeholder comes from the same load call, so its reference is returned just like the
    // dancer's.
    CSkeletonCache::removeReference(missing);
}

TEST_F(DemoDancer, TreesPlayTheDancersAnimations) {
    CSkeleton* s = CSkeletonCache::load("dancer", error, warnings);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getLibraryCount(), 1);
    // Output 0 is the "no animation" stand-in; the playable trees follow.
    const char* names[] = {"none", "idle", "step", "groove", "accent", "lean_hold", "encore"};
    // The names pin outputs 0 to 6 of the nine. Their order matters beyond this loop, because the
    // lines below use the plain indexes 1, 2, 3 and 6.
    ASSERT_EQ(s->getAnimationCount(), 9);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(s->findAnimationByName(names[i], nullptr), i) << names[i];
    const int hips = s->findBoneByName("hips", nullptr);
    CAnimationVarContext vars;
    SPoseBone idle[MAX_BONES], pose[MAX_BONES];
    // The fields are filled by position: output 1 is the idle, 15 the frame, and the idle array
    // receives the bones. The arrays have MAX_BONES entries, so they hold more than the dancer's
    // 26.
    SGetPoseInfo info = {1, 15.0f, false, nullptr, idle, -1, &vars};
    s->getPoseFrame(info);
    // The idle plays the library sway: the hips at frame 15 of its keys.
    EXPECT_NEAR(idle[hips].translation.y, 3.1f, 1e-4f);
    // The encore replays the groove, whose crossfade at the lowest dance
    // speed is the idle sway.
    vars.setValue(s->getVariableDefByName("danceSpeed"), 0.5f);
    // Only the output and the target array change. Frame 15 and the variable context carry over,
    // which is why the encore can be held to the same hip height of 3.1 as the idle.
    info.animation = 6;
    info.pose = pose;
    s->getPoseFrame(info);
    EXPECT_NEAR(pose[hips].translation.y, 3.1f, 1e-4f);
    // Output 1 is the idle, so a finished step leads back to rest. The instance test further down
    // plays this link through.
    EXPECT_EQ(s->getAnimation(2)->nextAnimation, 1);
    EXPECT_EQ(s->getAnimation(3)->frameCount, 31);

    // The step lands with a sound at the left foot, then a sparkle on the
    // right hand.
    const CSkeletalAnimationHierarchyOutput* step = s->getAnimation(2);
    // Events 0 and 1 are read next, so a wrong count has to end the test here.
    ASSERT_EQ(step->getEventCount(), 2);
    const SAnimationEvent& sound = step->getEvent(0);
    EXPECT_EQ(sound.frame, 5);
    // The type tells which payload pointer applies. It is asserted, not just expected, so that
    // sound.sound is not followed on another kind of event.
    ASSERT_EQ(sound.type, eAnimationEvent_Sound);
    EXPECT_STREQ(sound.sound->soundName, "Play_Menu_Select");
    EXPECT_EQ(sound.sound->bone, s->findBoneByName("footL", nullptr));
    const SAnimationEvent& effect = step->getEvent(1);
    EXPECT_EQ(effect.frame, 6);
    ASSERT_EQ(effect.type, eAnimationEvent_Effect);
    EXPECT_STREQ(effect.effect->effectName, "DanceSparkle");
    EXPECT_EQ(effect.effect->bone, s->findBoneByName("handR", nullptr));
    CSkeletonCache::removeReference(s);
}

TEST_F(DemoDancer, AnimationsMixEncodingsWithTagsAndRootMotion) {
    CSkeleton* s = CSkeletonCache::load("dancer", error, warnings);
    ASSERT_NE(s, nullptr);
    for (const char* name : {"dancer_idle.ani", "dancer_step.ani"}) {
        CSkeletalAnimationFile* f = CSkeletalAnimationFileCache::load(name, error, warnings);
        ASSERT_NE(f, nullptr) << name << ": " << static_cast<const char*>(error);
        EXPECT_GE(f->tagCount, 1) << name;
        // One flag per key encoding. Tracks that share an encoding set the same flag, so the sum
        // below counts different encodings and not tracks.
        bool types[eKeyFrame_Count] = {};
        for (int i = 0; i < f->trackCount; ++i) {
            types[f->tracks[i].list.type] = true;
            // Every track drives a bone of the dancer.
            EXPECT_GE(s->findBoneByNameHash(f->tracks[i].nameHash, nullptr), 0) << name;
        }
        int distinct = 0;
        for (bool t : types)
            distinct += t;
        EXPECT_GE(distinct, 4) << name;
        CVector moved;
        CQuat turned;
        // The result is a set of bits: 3 is 1 + 2, and the instance test below checks bit 1 before
        // it uses the movement. The range ends at frameCount - 1 because frames count from 0.
        EXPECT_EQ(f->sumCanceledMovement(0, float(f->frameCount - 1), &moved, &turned), 3) << name;
        CSkeletalAnimationFileCache::removeReference(f);
    }
    // This looks the file up in the cache instead of loading it, and nothing is released for it
    // here. The pointer is therefore used only while the skeleton is held and before TearDown
    // sweeps unused files.
    const CSkeletalAnimationFile* step = CSkeletalAnimationFileCache::findByName("dancer_step.ani");
    CVector moved;
    CQuat turned;
    step->sumCanceledMovement(0, 20, &moved, &turned);
    // Comparing the length keeps the check independent of the direction of travel: 20 frames cover
    // 2 units, or 0.1 per frame on average.
    EXPECT_NEAR(moved.length(), 2.0f, 1e-3f);
    EXPECT_EQ(step->findTagByName("floor"), 0);
    EXPECT_EQ(step->tags[0].boneHash, 0);
    CSkeletonCache::removeReference(s);
}

TEST_F(DemoDancer, ModelBindsToTheDancerAndThePlaceholderStandsIn) {
    // Read and bound without the caches' material step, which needs the
    // texture system.
    CSkeleton* dancer = CSkeletonCache::load("dancer", error, warnings);
    ASSERT_NE(dancer, nullptr);
    CDeformableModel m;
    ASSERT_TRUE(m.load("dancer", error)) << static_cast<const char*>(error);
    EXPECT_STREQ("dancer.skb", m.getSkeletonName());
    EXPECT_TRUE(m.setSkeletonPtr(dancer, error));
    EXPECT_EQ(26, m.getBoneCountInFile());
    EXPECT_EQ(3, m.getPartCount());
    EXPECT_GE(m.findTagByName("handL"), 0);
    // The jacket does not count for bounds (flag 0) but has its packet.
    EXPECT_EQ(0, m.getPartFlags(m.findPartByName("jacket", nullptr)));
    EXPECT_EQ(3, m.getLevel().packetCount);
    // The model is bound to the skeleton, so it is freed while the skeleton's reference is still
    // held.
    m.freeMemory();
    CDeformableModel ghost;
    // Loading a model the disc lacks succeeds too. It keeps the requested name, and only the
    // skeleton name shows that the placeholder was used.
    ASSERT_TRUE(ghost.load("ghost", error)) << static_cast<const char*>(error);
    EXPECT_STREQ("ghost", ghost.getName());
    EXPECT_STREQ("placeholder.skb", ghost.getSkeletonName());
    ghost.freeMemory();
    CSkeletonCache::removeReference(dancer);
}

TEST_F(DemoDancer, AnInstancePlaysTheStepAndChainsBackToRest) {
    CSkeleton* dancer = nullptr;
    CDeformableModel m;
    ASSERT_TRUE(loadDancer(dancer, m));
    {
        // The inner block ends the instance's life before the model is freed and the skeleton
        // released, since it works with both.
        CDeformableModelInstance instance;
        instance.setModelPtr(&m);
        ASSERT_EQ(26, instance.getBoneCount());
        const int step = dancer->findAnimationByName("step", nullptr);
        instance.setAnimation(step, 0.0f, 0.0f, 0);
        // Animations run at 30 frames per second, so 10/30 of a second takes channel 0 from frame
        // 0 to frame 10.
        instance.advance(10.0f / 30.0f);
        EXPECT_NEAR(10.0f, instance.channels[0].frame, 1e-3f);
        // The step's events at frames 5 and 6 split the advance, and the
        // root motion is gathered piece by piece between them.
        const float cuts[] = {0.0f, 5.0f, 6.0f, 10.0f};
        CVector expectedMove(0, 0, 0);
        // The three pieces run over frames 0 to 5, 5 to 6 and 6 to 10. Summing them the way the
        // instance does keeps the comparison within 1e-4.
        for (int i = 0; i < 3; ++i) {
            CVector piece(0, 0, 0);
            CQuat turn;
            if (dancer->getAnimation(step)->sumCanceledMovement(cuts[i], cuts[i + 1], &piece, &turn, false,
                                                                instance.channels[0].variables, dancer) & 1)
                expectedMove = expectedMove + piece;
        }
        // The step file moves 2 units in 20 frames, so about 1 is due after 10. Without this
        // bound, two zero movements would pass the next check.
        EXPECT_GT(instance.getMovement().length(), 0.9f);
        EXPECT_NEAR(0.0f, (instance.getMovement() - expectedMove).length(), 1e-4f);
        instance.poseToAnimation();
        const int hips = dancer->findBoneByName("hips", nullptr);
        SPoseBone expected[MAX_BONES];
        // The same output, frame and channel variables are evaluated a second time into a separate
        // array. Equal inputs must give the same hips, so the comparison is exact.
        SGetPoseInfo info = {step, instance.channels[0].frame, false, nullptr, expected, -1,
                             &instance.channels[0].variables};
        instance.getPoseFrameRaw(info);
        EXPECT_EQ(expected[hips].translation, instance.getPosePtr()[hips].translation);
        EXPECT_TRUE(std::isfinite(instance.getGoodBoundingBox().max.x));

        // At its end (frame 17, before its exit tween) the step chains to
        // idle and the channel goes on playing it.
        const int idle = dancer->findAnimationByName("idle", nullptr);
        // Index 0 is the "none" output, so the idle must lie above it for the chaining check to
        // mean anything.
        ASSERT_GT(idle, 0);
        // From frame 10 the step needs about seven of these ticks to reach frame 17. The remaining
        // ones show that the idle keeps running after the change.
        for (int i = 0; i < 30; ++i)
            instance.advance(1.0f / 30.0f);
        EXPECT_EQ(idle, instance.channels[0].animation);
        EXPECT_TRUE(instance.channels[0].isActive());
    }
    m.freeMemory();
    CSkeletonCache::removeReference(dancer);
}

TEST_F(DemoDancer, LooksBlinksAndMovesItsEyesWithinEyeMoves) {
    CSkeleton* dancer = nullptr;
    CDeformableModel m;
    ASSERT_TRUE(loadDancer(dancer, m));
    {
        CDeformableModelInstance instance;
        instance.setModelPtr(&m);
        CLookatController look;
        look.init(instance);
        EXPECT_EQ(uint32_t(eLookatFlag_Head | eLookatFlag_Eyes), look.flags);
        // The eyes reach 25 degrees either way, 20 down and 15 up.
        const float limits[8] = {-25, 4, 25, 3, -15, 2, 20, 1};
        // Even entries are angles, written in degrees and held in radians; odd ones are compared
        // as they stand. So -25 is expected as about -0.436, and the 4 after it as 4.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(i % 2 ? limits[i] : limits[i] * kDegToRad, instance.eyeLimits[i], 1e-3f) << i;

        instance.setAnimation(dancer->findAnimationByName("idle", nullptr), 0.0f, 0.0f, 0);
        look.activateNewLookat(CVector(0, 0, 0), 0.3f, 1.0f);
        // Seen from the origin this target lies about 84 degrees below the horizontal, far past
        // the 20 degree limit, so the eye has to be stopped by its limit.
        look.updateLookat(CVector(0, -5, 0.5f));
        const int eye = dancer->eyeBone1;
        const int uplid = dancer->findBoneByName("bone_L_eye_uplid", nullptr);
        // Thirty ticks make one second. The look is processed before the instance advances, and
        // poseToAnimation comes last because the checks below read the finished pose.
        for (int i = 0; i < 30; ++i) {
            look.process(1.0f / 30.0f);
            instance.advance(1.0f / 30.0f);
            instance.poseToAnimation();
        }
        // Looking far down: the eye stops at 20 degrees, the upper lid
        // follows it.
        EXPECT_NEAR(20.0f * kDegToRad, quat2euler_L2P(instance.getPosePtr()[eye].rotation).pitch, 0.02f);
        // Downward pitch is positive, as in the limits above, so a lid that follows the eye down
        // must turn by a positive angle as well.
        EXPECT_GT(quat2euler_L2P(instance.getPosePtr()[uplid].rotation).pitch, 5.0f * kDegToRad);
        // The test itself starts only the idle, so this channel and its blink come from the code
        // under test.
        EXPECT_STREQ("blink", instance.getCurrentAnimationName(instance.findChannelByName("EyeAnimation")));
    }
    m.freeMemory();
    CSkeletonCache::removeReference(dancer);
}

// The dancer's two looks, used in the order every actor uses them.
TEST_F(DemoDancer, LooksComeFromItsCharacterInfo) {
    CCharacterInfo* info = CCharacterInfoManager::getCharacterInfo("dancer.cit", nullptr, 0, error, warnings);
    ASSERT_NE(info, nullptr) << static_cast<const char*>(error);
    ASSERT_EQ(info->getVariantCount(), 2);
    CSkeleton* dancer = nullptr;
    CDeformableModel m;
    ASSERT_TRUE(loadDancer(dancer, m));
    {
        CDeformableModelInstance instance;
        const CCharacterInfoVariant* rehearsal = info->getVariant("Rehearsal");
        ASSERT_NE(rehearsal, nullptr);
        // The variant's data is cached before setupVariantModelInstance applies it to an instance.
        ASSERT_TRUE(rehearsal->cache(error, warnings)) << static_cast<const char*>(error);
        // The instance's own cache stands in: the model comes from the disc.
        instance.setModelName(rehearsal->modelName);
        instance.setModelPtr(&m);
        ASSERT_TRUE(info->setupVariantModelInstance(rehearsal, &instance, error)) << static_cast<const char*>(error);
        // The count is asserted first because parts 0 to 2 are then read by index.
        ASSERT_EQ(instance.getPartCount(), 3);
        EXPECT_TRUE(instance.getPartStatus(0));
        EXPECT_TRUE(instance.getPartStatus(1));
        EXPECT_FALSE(instance.getPartStatus(2));
        EXPECT_STREQ(rehearsal->getVoiceBone(), "head");
        EXPECT_FALSE(rehearsal->hasLipsync());

        // The show look wears the jacket or not, at random.
        const CCharacterInfoVariant* show = info->getVariant("show");
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->hasLipsync());
        bool seen[2] = {false, false};
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(info->setupVariantModelInstance(show, &instance, error));
            // The part's status serves as the index: false marks seen[0], true marks seen[1].
            seen[instance.getPartStatus(2)] = true;
        }
        // Both outcomes must turn up in 40 draws. At even odds, missing one of them would happen
        // about twice in a trillion runs.
        EXPECT_TRUE(seen[0] && seen[1]);
    }
    m.freeMemory();
    CSkeletonCache::removeReference(dancer);
    // The variants belong to the manager's character info, so it is shut down only after their
    // last use.
    CCharacterInfoManager::kill();
}

}  // namespace
