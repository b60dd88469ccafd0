// The demo disc's stage assets: the score star's spin model and the blob
// shadow's material load from the generated disc folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/file/dosio.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/circle_shadow.h"
#include "game/vadiv/game_model_instance.h"
#include "sdk/dvd/control.h"
#include "sdk/os/hostmem.h"
#include "tests/engine/render/render_fixture.h"

namespace stagedisctest {

class StageDemoDisc : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        struct stat st;
        if (stat(VADIV_DEMO_DISC "/skeletal/fx/starspin/starspin.bfm", &st) != 0)
            GTEST_SKIP() << "the demo disc is not built";
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        savedRoot = DVDControlGetRoot();
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        if (!gScratchMemory)
            initScratchMemory();
        VeskoVirtualMachine::init();
        // The model's material takes its texture from the texture table.
        cacheTwoDTexturesForTest();
        initAnimationSystemClasses();
        initSkeletalSystem();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return RenderTest::TearDown();
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
        VeskoVirtualMachine::kill();
        // The other tests of the program run without a disc.
        DVDControlSetRoot(savedRoot.c_str());
        RenderTest::TearDown();
    }
    HostString savedRoot;
    FastString error;
    CStrList warnings;
};

TEST_F(StageDemoDisc, TheStarModelSpinsItsTwoStarBones)
{
    CActor* lead = new CActor;
    {
        CGameDefModelInstance stars;
        stars.setModelName("fx\\starspin\\starspin.dfm");
        ASSERT_TRUE(stars.setup(lead, error, warnings)) << static_cast<const char*>(error);
        ASSERT_GE(stars.nBone_GetIndex("D_P1"), 0);
        ASSERT_GE(stars.nBone_GetIndex("D_P2"), 0);
        const CVector before = stars.vecBone_GetPos("D_P1");
        // The lead dancer plays it at one animation per flight time.
        ASSERT_TRUE(stars.bAnimation_PlayByName("starsanim", 0, false, 0.0f, 0.0f, true, 1.0f / 1.5f, -2));
        EXPECT_FALSE(stars.bAnimation_Complete(0, false));
        for (int i = 0; i < 30; ++i)
            stars.process(1.0f / 30.0f);
        stars.poseToAnimation();
        EXPECT_GT(stars.vecBone_GetPos("D_P1").y, before.y + 0.2f);
        for (int i = 0; i < 30; ++i)
            stars.process(1.0f / 30.0f);
        EXPECT_TRUE(stars.bAnimation_Complete(0, false));
        // The model folder in front of the name is cut wherever it stands.
        EXPECT_TRUE(stars.bSetDFMModel("skeletal\\fx\\starspin\\starspin.dfm"));
        EXPECT_STREQ("fx\\starspin\\starspin.dfm", stars.getModelName());
    }
    delete lead;
}

TEST_F(StageDemoDisc, TheShadowMaterialIsOnTheDisc)
{
    CMaterial material;
    ASSERT_TRUE(material.load(c_szDefaultCircleShadowMaterialName, error)) << static_cast<const char*>(error);
    EXPECT_NE(0, material.blendFunction);
}

}  // namespace stagedisctest
