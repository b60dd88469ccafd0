// The demo level's light bulbs through the program's own start-up
// (CGame::init on the demo disc, nothing installed by the test): both bulb
// classes are registered with their script classes, the demo level places
// one of each from its text, they set up on the disc's bulb model and
// textures, and each frame queues their lights.
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulbfast.h"
#include "engine/script/vesko_vm.h"
#include "tests/game/demo_startup.h"

namespace {

// The start-up runs once for the whole suite, not per test, because both hooks are the static
// suite-level ones.
class DemoBulbStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("world/demo.lvl"); }
    static void TearDownTestSuite()
    {
        // The test unloads the level itself, so this unload also covers a test that a failed
        // ASSERT ended early. It has to come before stopGame, and it is skipped when the start
        // never succeeded.
        if (started)
            gGame.unloadLevel();
        stopGame();
    }
};

TEST_F(DemoBulbStartup, TheDemoLevelPlacesBothBulbsAndEachFrameQueuesTheirLights)
{
    // The addresses are compared, so another entry registered under the same name would fail too.
    EXPECT_EQ(&CLiteBulb::registryEntry, gActorClassRegistry->findByClassName("CLiteBulb"));
    EXPECT_EQ(&CLiteBulbFast::registryEntry, gActorClassRegistry->findByClassName("CLiteBulbFast"));
    for (const char* className : {"CLiteBulb", "CLiteBulbFast"})
        for (const char* method : {"void activate(bool flag)", "void activateFlicker(bool flag)"}) {
            // Two classes with two methods each give four lookups. The ASSERT stops the test
            // before an unbuilt key is searched for.
            char key[512];
            ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, method, key, sizeof key));
            EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(key)) << className << " " << method;
        }

    FastString error;
    ASSERT_TRUE(gGame.loadLevel("demo.lvl", error)) << (const char*)error;
    CActor* gobo = gGame.findActorByName("Bulb_Gobo");
    CActor* flicker = gGame.findActorByName("Bulb_Flicker");
    ASSERT_NE(nullptr, gobo);
    ASSERT_NE(nullptr, flicker);
    // These class checks are what make the static_casts below valid.
    ASSERT_EQ(&CLiteBulb::registryEntry, gobo->getClassType());
    ASSERT_EQ(&CLiteBulbFast::registryEntry, flicker->getClassType());
    CLiteBulb& goboBulb = *static_cast<CLiteBulb*>(gobo);
    CLiteBulbFast& flickerBulb = *static_cast<CLiteBulbFast*>(flicker);
    EXPECT_EQ(2, goboBulb.goboCount);
    EXPECT_EQ(6, flickerBulb.lightInfo.lightType);

    CStrList warnings;
    ASSERT_TRUE(goboBulb.setup(error, warnings)) << (const char*)error;
    ASSERT_TRUE(flickerBulb.setup(error, warnings)) << (const char*)error;
    EXPECT_TRUE(goboBulb.bulb.partsValid);
    EXPECT_TRUE(flickerBulb.bulb.partsValid);
    EXPECT_GT(goboBulb.goboList[1].slot, 0);

    for (int frame = 0; frame < 6; ++frame) {
        // Each frame starts from an empty queue, so a count of 2 means one light per bulb. The
        // gobo bulb is processed first, which fixes it at index 0 and the flickering one at index
        // 1.
        gDynamicLightQueue->count = 0;
        goboBulb.process(1.0f / 30);
        flickerBulb.process(1.0f / 30);
        ASSERT_EQ(2, gDynamicLightQueue->count) << frame;
        EXPECT_STREQ("Bulb_Gobo", gDynamicLightQueue->lights[0].name);
        EXPECT_EQ(0x00FFA040u, gDynamicLightQueue->lights[0].colour);
        EXPECT_EQ(CVector(-2, 3, 0), gDynamicLightQueue->lights[0].position);
        EXPECT_STREQ("Bulb_Flicker", gDynamicLightQueue->lights[1].name);
        EXPECT_NE(0u, gDynamicLightQueue->lights[1].colour);
    }
    // The light must point at the bulb's own list entry for the current frame, not at a copy of
    // it.
    EXPECT_EQ(&goboBulb.goboList[goboBulb.getGoboFrame()], goboBulb.lightInfo.goboTexture);
    gDynamicLightQueue->count = 0;
    gGame.unloadLevel();
}

}  // namespace
