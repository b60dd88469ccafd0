// Animation trees whose files arrive after their skeleton: a level package
// that holds the skeleton chunk before the animation chunks, played on a
// model instance over many frames, unloaded and loaded again.
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/strlist.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

namespace blend_tree_scenario_test {

enum { kStillAnimation = 0, kWalkAnimation = 1 };

class LateAnimationFiles : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        mountDisc();  // an empty disc: no animation file can be loaded from it
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        releaseSkeletalCaches();
    }
    void TearDown() override
    {
        releaseSkeletalCaches();
        FileTestDisc::TearDown();
    }

    // One level's package: the skeleton chunk first, then the walk's file.
    CSkeleton* loadLevelPackage()
    {
        CSkbBuilder rig = spineRig();
        rig.outputs = {skbRawTree("still", "x10.ani"), skbRawTree("walk", "walk.ani")};
        const HostBytes bytes = rig.build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        CWarningCapture quiet;  // the files are not on the disc yet
        CSkeletonCache::packageHandler__skl(0, "rig.skb", stream);
        cacheInstanceAnimation("walk.ani", instanceAnimationBytes(61, 0.0f, 60.0f, false));
        cacheInstanceAnimation("x10.ani", instanceAnimationBytes(31, 10.0f, 10.0f, false));
        CSkeleton* skeleton = CSkeletonCache::findByName("rig.skb");
        EXPECT_NE(skeleton, nullptr);
        return skeleton;
    }

    // The hips' x in a pose of the walk at `frame`.
    float hipsX(const CSkeleton* skeleton, int animation, float frame)
    {
        SPoseBone pose[7];
        for (SPoseBone& b : pose)
            b.translation = CVector(-99, -99, -99);
        SGetPoseInfo info = {animation, frame, false, nullptr, pose, -1, nullptr};
        skeleton->getPoseFrame(info);
        return pose[kHipsBone].translation.x;
    }
};

// The files that arrive after the skeleton are taken by the trees that name
// them: a model instance then plays the walk through its 61 frames and
// loops, and the tree's frame count is the file's.
TEST_F(LateAnimationFiles, TreesTakeFilesThatArriveAfterTheSkeleton)
{
    CSkeleton* skeleton = loadLevelPackage();
    ASSERT_NE(skeleton, nullptr);
    const CSkeletalAnimationHierarchyOutput* walk = skeleton->getAnimation(kWalkAnimation);
    EXPECT_EQ(walk->frameCount, 61);
    EXPECT_EQ(skeleton->getAnimation(kStillAnimation)->frameCount, 31);
    EXPECT_NEAR(hipsX(skeleton, kWalkAnimation, 30.0f), 30.0f, 1e-3f);
    EXPECT_NEAR(hipsX(skeleton, kStillAnimation, 5.0f), 10.0f, 1e-3f);

    CDeformableModel model;
    {
        const HostBytes bytes = smallBfm().build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        model.loadHeader(stream, "model.bfm");
        model.loadData(stream);
        FastString error;
        ASSERT_TRUE(model.setSkeletonPtr(skeleton, error)) << (const char*)error;
    }
    {
        CDeformableModelInstance instance;
        instance.setModelPtr(&model);
        instance.setAnimation(kWalkAnimation, 0.0f, 0.0f, 0);
        for (int frame = 0; frame < 30; ++frame)
            instance.advance(1.0f / 30.0f);
        EXPECT_NEAR(instance.getChannel(0)->frame, 30.0f, 1e-2f) << "a second of the walk plays 30 frames";
        for (int frame = 0; frame < 40; ++frame)
            instance.advance(1.0f / 30.0f);
        EXPECT_NEAR(instance.getChannel(0)->frame, 10.0f, 1e-2f) << "past frame 60 the walk loops";
    }
    model.freeMemory();
}

// Unloaded and loaded again in the same order, the second level's skeleton
// takes the second level's files; the first level's files are freed once
// their skeleton is gone.
TEST_F(LateAnimationFiles, ASecondLevelTakesItsOwnFilesAgain)
{
    CSkeleton* first = loadLevelPackage();
    ASSERT_NE(first, nullptr);
    CSkeletalAnimationFile* firstWalk = CSkeletalAnimationFileCache::findByName("walk.ani");
    ASSERT_NE(firstWalk, nullptr);
    EXPECT_EQ(firstWalk->refCount, 1) << "held by the walk's tree";

    releaseSkeletalCaches();
    EXPECT_EQ(CSkeletonCache::count, 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::count, 0);

    CSkeleton* second = loadLevelPackage();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getAnimation(kWalkAnimation)->frameCount, 61);
    EXPECT_NEAR(hipsX(second, kWalkAnimation, 60.0f), 60.0f, 1e-3f);
}

}  // namespace blend_tree_scenario_test
