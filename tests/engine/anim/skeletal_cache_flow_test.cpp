// The skeletal caches over a game's life: a level's chunks, a dancer that
// plays while the caches are reset under it, the level's end, a shut-down
// and a second start-up with the same level.
#include "engine/anim/skeletal_cache.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/engine/file/file_test_disc.h"

namespace {

void addChunk(void (*handler)(int, const char*, CInStream&), const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    handler(0, name, stream);
}

// What a level's packages bring: the animations, the rig, the dancer's model
// and one animation nothing uses; the rig may come before its animations.
void loadLevelChunks(bool rigFirst)
{
    CSkbBuilder rig = spineRig();
    rig.outputs = {skbRawTree("none", "x10.ani"), skbRawTree("walk", "walk.ani"), skbRawTree("pose10", "x10.ani"),
                   skbRawTree("pose20", "x20.ani"), skbRawTree("one", "one.ani")};
    if (rigFirst) addChunk(CSkeletonCache::packageHandler__skl, "rig.skl", rig.build());
    addChunk(CSkeletalAnimationFileCache::packageHandler__ani, "walk.ani", instanceAnimationBytes(61, 0, 60, true));
    addChunk(CSkeletalAnimationFileCache::packageHandler__ani, "x10.ani", instanceAnimationBytes(31, 10, 10, false));
    addChunk(CSkeletalAnimationFileCache::packageHandler__ani, "x20.ani", instanceAnimationBytes(31, 20, 20, false));
    addChunk(CSkeletalAnimationFileCache::packageHandler__ani, "one.ani", instanceAnimationBytes(1, 7, 7, false));
    addChunk(CSkeletalAnimationFileCache::packageHandler__ani, "spare.ani", instanceAnimationBytes(2, 0, 1, false));
    if (!rigFirst) addChunk(CSkeletonCache::packageHandler__skl, "rig.skl", rig.build());
    addChunk(CDeformableModelCache::packageHandler__dfm, "dancer.bfm", smallBfm().build());
}

void resetCaches()
{
    CDeformableModelCache::removeUnused(false);
    CSkeletonCache::removeUnused(false);
    CSkeletalAnimationFileCache::removeUnused(false);
}

class SkeletalCacheFlow : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        if (!gScratchMemory) initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        releaseSkeletalCaches();
        mountDisc();
    }
    void TearDown() override
    {
        initSkeletalSystem();
        releaseSkeletalCaches();
        FileTestDisc::TearDown();
    }
    // A dancer of the level walks for half a second; the caches are reset
    // while it plays.
    void playLevel()
    {
        FastString error;
        CStrList warnings;
        CDeformableModelInstance dancer;
        dancer.setModelName("dancer.bfm");
        ASSERT_TRUE(dancer.cache(error, warnings, false)) << static_cast<const char*>(error);
        dancer.setAnimation(kWalk, 0.0f, 0.0f, 0);
        for (int frame = 1; frame <= 30; ++frame) {
            dancer.advance(1.0f / 60.0f);
            dancer.poseToAnimation();
            if (frame == 10) resetCaches();
            ASSERT_NEAR(frame * 0.5f, dancer.getPosePtr()[kHipsBone].translation.x, 1e-3f) << frame;
        }
        // Only what nothing uses went.
        EXPECT_EQ(nullptr, CSkeletalAnimationFileCache::findByName("spare.ani"));
        EXPECT_NE(nullptr, CSkeletalAnimationFileCache::findByName("walk.ani"));
        EXPECT_EQ(1, CDeformableModelCache::count);
        EXPECT_EQ(1, CSkeletonCache::count);
    }
};

TEST_F(SkeletalCacheFlow, TwoLevelsAroundAShutDownLoadPlayAndFreeAlike)
{
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        loadLevelChunks(level == 1);
        // The song is played twice: the second dancer takes the model that
        // the first one left unreferenced but not yet freed.
        playLevel();
        playLevel();
        // The level is over: its dancer is gone and the caches empty out.
        resetCaches();
        EXPECT_EQ(0, CDeformableModelCache::count);
        EXPECT_EQ(0, CSkeletonCache::count);
        EXPECT_EQ(0, CSkeletalAnimationFileCache::count);
        killSkeletalSystem();
        initSkeletalSystem();
    }
}

// A dancer that changes costume (model and rig) between songs, in mid-tween,
// keeps one reference on what it shows and none on what it showed; the
// level's end then frees everything.
TEST_F(SkeletalCacheFlow, ChangingModelsInMidTweenKeepsTheCountsTrue)
{
    loadLevelChunks(false);
    CSkbBuilder other = spineRig("base");
    other.outputs = {skbRawTree("none", "x10.ani"), skbRawTree("walk", "walk.ani")};
    addChunk(CSkeletonCache::packageHandler__skl, "other.skl", other.build());
    CBfmBuilder costume = smallBfm();
    costume.skeleton = "other.skb";
    addChunk(CDeformableModelCache::packageHandler__dfm, "costume.bfm", costume.build());

    FastString error;
    CStrList warnings;
    {
        CDeformableModelInstance dancer;
        const char* models[] = {"dancer.bfm", "costume.bfm"};
        for (int change = 0; change < 6; ++change) {
            SCOPED_TRACE(change);
            dancer.setModelName(models[change % 2]);
            ASSERT_TRUE(dancer.cache(error, warnings, false)) << static_cast<const char*>(error);
            dancer.setAnimation(kWalk, 0.0f, 0.0f, 0);
            CAnimInfo request = animRequest(kNone, 0.5f);
            request.prevPoseMode = ePrevTweenPose_Always;
            for (int frame = 0; frame < 10; ++frame) {
                dancer.advance(1.0f / 60.0f);
                dancer.poseToAnimation();
                if (frame == 5) dancer.setAnimation(request);
            }
            CDeformableModelCacheEntry* shown = CDeformableModelCache::findByName(models[change % 2]);
            CDeformableModelCacheEntry* shed = CDeformableModelCache::findByName(models[1 - change % 2]);
            ASSERT_NE(nullptr, shown);
            ASSERT_NE(nullptr, shed);
            EXPECT_EQ(1, shown->refCount);
            EXPECT_EQ(0, shed->refCount);
            // Each rig: one reference from its model (once bound), one from
            // the dancer when it is the one shown.
            EXPECT_EQ(2, CSkeletonCache::findByName(change % 2 ? "other.skl" : "rig.skl")->refCount);
            if (change > 0) {
                EXPECT_EQ(1, CSkeletonCache::findByName(change % 2 ? "rig.skl" : "other.skl")->refCount);
            }
        }
    }
    resetCaches();
    EXPECT_EQ(0, CDeformableModelCache::count);
    EXPECT_EQ(0, CSkeletonCache::count);
    EXPECT_EQ(0, CSkeletalAnimationFileCache::count);
    killSkeletalSystem();
}

// A script that keeps asking for an animation the disc lacks fills the cache
// with empty entries; once full, even a file on the disc is refused, and the
// next reset gives every slot back while keeping what is used.
TEST_F(SkeletalCacheFlow, FailedLoadsFillTheCacheUntilTheNextReset)
{
    addFile("animations/real.ani", instanceAnimationBytes(4, 0, 3, false));
    mountDisc();
    FastString error;
    CStrList warnings;
    CSkeletalAnimationFile* kept = CSkeletalAnimationFileCache::load("real.ani", error, warnings);
    ASSERT_NE(nullptr, kept) << static_cast<const char*>(error);
    for (int i = 1; i < kAnimationFileCacheSize; ++i)
        ASSERT_EQ(nullptr, CSkeletalAnimationFileCache::load("missing.ani", error, warnings)) << i;
    EXPECT_EQ(kAnimationFileCacheSize, CSkeletalAnimationFileCache::count);
    // Full: a new name fails, the cached one is still handed out.
    EXPECT_EQ(nullptr, CSkeletalAnimationFileCache::load("other.ani", error, warnings));
    EXPECT_STREQ("Animation file cache full. The cache can store a maximum of 800 files.\n", error);
    EXPECT_EQ(kept, CSkeletalAnimationFileCache::load("REAL.ANI", error, warnings));
    resetCaches();
    EXPECT_EQ(1, CSkeletalAnimationFileCache::count);
    EXPECT_EQ(kept, CSkeletalAnimationFileCache::findByName("real.ani"));
    EXPECT_EQ(2, kept->refCount);
    EXPECT_EQ(nullptr, CSkeletalAnimationFileCache::load("missing.ani", error, warnings));
    EXPECT_EQ(2, CSkeletalAnimationFileCache::count);
}

}  // namespace
