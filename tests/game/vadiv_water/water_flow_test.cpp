// Water patches over levels' lives, through the game as the program brings
// it up: two patches in one level both join the water list, a patch deleted
// mid-level leaves it while the other keeps simulating, and after the level
// is unloaded and loaded again the list holds the new patches only, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/actors/water_actor.h"
#include "game/vadiv/game.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

std::string twoPondLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Post", "CWayPoint", {{"pos", "0, 3, 0"}});
    level.actor("North", "CWaterActor", {{"pos", "0, 0, 20"}, {"size", "8, 4, 8"}, {"isReflective", "0"}});
    level.actor("South", "CWaterActor", {{"pos", "0, 0, -20"}, {"size", "8, 4, 8"}, {"isReflective", "0"}});
    level.hero(0, "Post");
    return level.build();
}

class WaterFlow : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("waterflowdisc", "world/demo.lvl"))
            return;
        if (!writeHostFile(disc + "/world/Ponds.lvl", twoPondLevel()) ||
            !writeHostFile(disc + "/world/Ponds.vesko", veskoInitOnlyProgram("Ponds"))) {
            disc.clear();
            return;
        }
        startGame();
    }

    // The water list after the game's first steps of a frame.
    static std::vector<CActor*> listedWater()
    {
        gGame.simStepPrePhysics();
        const SGameBaseActorLists& lists = gGame.getActorLists();
        return std::vector<CActor*>(lists.water, lists.water + lists.waterCount);
    }
    static CWaterActor* patch(const char* name)
    {
        CActor* actor = gGame.findActorByName(name);
        return actor ? static_cast<CWaterActor*>(asActorBase(actor)) : nullptr;
    }
    static bool ripples(CWaterActor* water)
    {
        std::vector<float> before(water->heights, water->heights + 64);
        asActorBase(water)->markVisible();
        water->process(1.0f / 30.0f);
        return !std::equal(before.begin(), before.end(), water->heights);
    }
};

TEST_F(WaterFlow, ADeletedPatchLeavesTheListAndAReloadListsEachNewPatchOnce)
{
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        ASSERT_TRUE(prepare("Ponds.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
        ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
        CWaterActor* north = patch("North");
        CWaterActor* south = patch("South");
        ASSERT_NE(nullptr, north);
        ASSERT_NE(nullptr, south);
        ASSERT_EQ(&CWaterActor::registryEntry, north->getClassType());
        std::vector<CActor*> water = listedWater();
        ASSERT_EQ(2u, water.size());
        EXPECT_NE(water[0], water[1]);
        float height = 0;
        EXPECT_TRUE(north->getWaterHeight(CVector(1, 0, 21), &height));
        EXPECT_TRUE(ripples(south));

        // The north pond goes mid-level; the south one keeps its waves.
        CActor* gone = gGame.findActorByName("North");
        asActorBase(gone)->deleteThis();
        water = listedWater();
        ASSERT_EQ(1u, water.size());
        EXPECT_EQ(gGame.findActorByName("South"), water[0]);
        EXPECT_EQ(nullptr, gGame.findActorByName("North"));
        EXPECT_TRUE(ripples(south));

        gGame.unloadLevel();
        EXPECT_EQ(0, gGame.getActorLists().waterCount);
    }
}

}  // namespace
