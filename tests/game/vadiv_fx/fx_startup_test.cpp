// The demo disc's effects through the program's own start-up (CGame::init on
// the demo disc, nothing installed by the test): the "_qnt" effect of a
// package is cached and started by name and runs its frames, and a missing
// effect file is answered by the disc's placeholder.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "engine/fx/particle_fx.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoEffectStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("package/demo_effects.pkg"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoEffectStartup, ThePackagedEffectStartsByNameAndThePlaceholderStandsInForMissingOnes)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strncmp(kSeamEntries[i].library, "engine_fx", 9)) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }

    ASSERT_TRUE(loadPackage("demo_effects.pkg"));
    CEffect* sparkle = gQuintara->getEffect("Demo_Sparkle");
    ASSERT_NE(nullptr, sparkle);
    EXPECT_FALSE(sparkle->isCached) << "a package effect waits for cacheEffect";
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(gFx->cacheEffect("demo_sparkle", error, warnings)) << (const char*)error;
    EXPECT_EQ(2.0f, sparkle->duration);
    EXPECT_EQ(4, sparkle->variables.n());
    EXPECT_EQ(3, sparkle->frames.getFrameCount());

    const int handle = gFx->startEffect("demo_sparkle", 0, true);
    ASSERT_NE(0, handle);
    EXPECT_TRUE(gFx->setEffectPosition(handle, CVector(0, 0, 10)));
    // The pre-run of 0.1 s has aged it already; a second more and it runs
    // on, two and it is released, and the next step frees it.
    CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    EXPECT_GT(instance->age, 0.09f);
    for (int i = 0; i < 30; ++i)
        gFx->process(1.0f / 30, 0);
    EXPECT_TRUE(gFx->isEffectActive(handle));
    // The child frame sits 1.5 above the instance.
    const SQntFrameInstance* child = instance->frameInstances.getFrameInstance(1);
    ASSERT_NE(nullptr, child);
    EXPECT_NEAR(1.5f, child->localToParent.m[3][1], 1e-4f);
    EXPECT_NEAR(10.0f, child->localToParent.m[3][2], 1e-4f);
    for (int i = 0; i < 30 && gFx->isEffectActive(handle); ++i)
        gFx->process(1.0f / 30, 0);
    EXPECT_FALSE(gFx->isEffectActive(handle));

    // An effect the disc does not have is the placeholder under its name.
    ASSERT_TRUE(gFx->cacheEffect("no_such_effect", error, warnings)) << (const char*)error;
    const CEffect* stand_in = gQuintara->getEffect("no_such_effect");
    ASSERT_NE(nullptr, stand_in);
    EXPECT_EQ(0, stand_in->variables.n());
    EXPECT_NE(0, gFx->startEffect("no_such_effect", 0, true));
}

}  // namespace
