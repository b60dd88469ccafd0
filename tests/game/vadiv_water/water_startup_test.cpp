// Water patches placed by a level, through the game as the program brings
// it up (CGame::init on a copy of the demo disc, nothing installed by the
// test): the registry makes a CWaterActor from the level text with its
// shade and older colour key, the patch joins the game's water list, the
// game's own display list and renderer draw it in the demo set's hall and
// it simulates once drawn, and the abstract base is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/actors/water_actor_base.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/processlist.h"
#include "game/actors/water_actor.h"
#include "engine/render/base_view.h"
#include "engine/render/mini3d.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/game_views.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// A 10 x 8 grid (set-up rounds it to 16 x 8) with its 80 shade values.
std::string pondLevel()
{
    std::string shade;
    for (int i = 0; i < 80; ++i)
        shade += (i ? "\n" : "") + std::to_string(0.5 + i / 200.0);
    CLevelBuilder level;
    level.version(19);
    level.actor("Post", "CWayPoint", {{"pos", "0, 3, 0"}});
    level.actor("Pond", "CWaterActor",
                {{"pos", "0, 0, 0"},
                 {"size", "8, 4, 8"},
                 {"maxWaterX", "10"},
                 {"maxWaterZ", "8"},
                 {"isReflective", "0"},
                 {"waterR", "300"},
                 {"waterShadow", shade}});
    level.hero(0, "Post");
    return level.build();
}

// The demo set's hall with a pool ahead of the view's spot.
std::string hallLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.setFilename("demo.bst");
    level.actor("Post", "CWayPoint", {{"pos", "3, 1, 10"}});
    level.actor("Pool", "CWaterActor", {{"pos", "12, 1, 10"}, {"size", "6, 2, 6"}, {"isReflective", "0"}});
    level.hero(0, "Post");
    return level.build();
}

std::string abstractLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Post", "CWayPoint", {{"pos", "0, 3, 0"}});
    level.actor("Base", "CWaterActorBase", {{"pos", "0, 0, 0"}});
    level.hero(0, "Post");
    return level.build();
}

class WaterStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("waterdisc", "world/demo.lvl"))
            return;
        if (!writeHostFile(disc + "/world/Pond.lvl", pondLevel()) ||
            !writeHostFile(disc + "/world/Pond.vesko", veskoInitOnlyProgram("Pond")) ||
            !writeHostFile(disc + "/world/Abstract.lvl", abstractLevel()) ||
            !writeHostFile(disc + "/world/Hall.lvl", hallLevel()) ||
            !writeHostFile(disc + "/world/Hall.vesko", veskoInitOnlyProgram("Hall")) ||
            !writeHostFile(disc + "/world/Abstract.vesko", veskoInitOnlyProgram("Abstract"))) {
            disc.clear();
            return;
        }
        startGame();
    }
};

TEST_F(WaterStartup, ALevelPlacesAWaterPatchThatSimulatesOnceDrawn)
{
    ASSERT_TRUE(prepare("Pond.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Pond");
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->getClassType(), &CWaterActor::registryEntry);
    CWaterActor* pond = static_cast<CWaterActor*>(asActorBase(actor));
    EXPECT_EQ(pond->maxWaterX, 16);
    EXPECT_EQ(pond->maxWaterZ, 8);
    EXPECT_EQ(pond->color, 0xFF5240u);
    // The shade read for 10 x 8 keeps its cells on the rounded grid.
    EXPECT_NEAR(pond->shade[pond->cellIndex(9, 7)], 0.5 + 79 / 200.0, 1e-4);
    EXPECT_FLOAT_EQ(pond->shade[pond->cellIndex(12, 3)], 1.0f);
    float height = 0;
    EXPECT_TRUE(pond->getWaterHeight(CVector(1, 0, 1), &height));

    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    gGame.simStepPrePhysics();
    bool listed = false;
    for (int i = 0; i < gGame.getActorLists().waterCount; ++i)
        listed |= gGame.getActorLists().water[i] == actor;
    EXPECT_TRUE(listed);
    // Drawn in one frame, the waves move in the next.
    std::vector<float> before(pond->heights, pond->heights + 128);
    asActorBase(actor)->markVisible();
    pond->process(1.0f / 30.0f);
    EXPECT_FALSE(std::equal(before.begin(), before.end(), pond->heights));
}

TEST_F(WaterStartup, TheGamesOwnFramesDrawThePatchAndThenMoveItsWaves)
{
    ASSERT_TRUE(prepare("Hall.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* actor = gGame.findActorByName("Pool");
    ASSERT_NE(actor, nullptr);
    CWaterActor* pool = static_cast<CWaterActor*>(asActorBase(actor));
    ASSERT_NE(gRenderView, nullptr);
    // The game's view in the hall, looking along +x at the pool below it.
    CGameView& view = *gRenderView;
    view.position = view.visibilityPosition = CVector(3, 5, 10);
    view.orientation = CEulerAngles(0, 1.5707964f, 0);
    CBaseView* const savedView = gGameViewList[0];
    const int savedCount = gGameViewCount;
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    const int drawnBefore = asActorBase(actor)->lastVisibleFrame;
    CMini3D::acquireThreadOwnership();
    gGame.createDisplayList();
    gGame.renderDisplayList();
    CMini3D::toggle();
    CMini3D::releaseThreadOwnership();
    gGameViewList[0] = savedView;
    gGameViewCount = savedCount;
    EXPECT_NE(asActorBase(actor)->lastVisibleFrame, drawnBefore);
    // Drawn, the patch simulates in the next frame.
    std::vector<float> before(pool->heights, pool->heights + 64);
    pool->process(1.0f / 30.0f);
    EXPECT_FALSE(std::equal(before.begin(), before.end(), pool->heights));
}

TEST_F(WaterStartup, TheAbstractBaseIsNotCreatedFromALevel)
{
    FastString message;
    EXPECT_EQ(gActorClassRegistry->createByClassName("CWaterActorBase", message), nullptr);
    EXPECT_NE(std::string((const char*)message).find("abstract"), std::string::npos);
    prepare("Abstract.lvl");
    EXPECT_EQ(gGame.findActorByName("Base"), nullptr);
}

}  // namespace
