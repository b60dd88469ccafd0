// Platforms, spinners and belts placed by a level, through the game as the
// program brings it up (CGame::init on a copy of the demo disc, nothing
// installed by the test): a platform with a body rides its path under the
// game's own frames and physics step, and the contact processing finds
// the belt through the hook the actor library fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/actors/conbelt.h"
#include "engine/actors/platform.h"
#include "engine/actors/spinner.h"
#include "engine/physics/contact_material.h"
#include "game/vadiv/game.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// A 2 s rail along +z, a cart with a box body that sets off at once, a
// fan and a belt turned a quarter turn.
std::string railLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Rail", "CCameraPathActor", {{"pos", "0, 0, 0"}});
    level.actor("Cart", "CPlatform",
                {{"modelInstance", "demo_swing.smf"},
                 {"hPathActor", "Rail"},
                 {"geomType", "1"},
                 {"toEndCondition", "true"}});
    level.actor("Fan", "CSpinner", {{"pos", "0, 5, 0"}, {"rpm", "30"}, {"axisOfRotationType", "1"}});
    level.actor("Conveyor", "CConbelt", {{"pos", "6, 0, 0"}, {"orient", "90, 0, 0"}, {"currentDirection", "2"}});
    level.hero(0, "Fan");
    return withActorBlockText(level.build(), "Rail",
                              splineKeysText({{"Here", "0, 0, 0", "2", ""}, {"There", "0, 0, 10", "", ""}}));
}

// A spinner whose axis is in no known space.
std::string bogusLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Wobbly", "CSpinner", {{"axisOfRotationType", "3"}});
    level.hero(0, "Wobbly");
    return level.build();
}

class MoverStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("moversdisc", "world/movers.lvl"))
            return;
        if (!writeHostFile(disc + "/world/Rails.lvl", railLevel()) ||
            !writeHostFile(disc + "/world/Rails.vesko", veskoInitOnlyProgram("Rails")) ||
            !writeHostFile(disc + "/world/Bogus.lvl", bogusLevel()) ||
            !writeHostFile(disc + "/world/Bogus.vesko", veskoInitOnlyProgram("Bogus"))) {
            disc.clear();
            return;
        }
        startGame();
    }
};

TEST_F(MoverStartup, ACartWithABodyRidesItsRailUnderTheGamesFramesAndPhysics)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_actors")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    ASSERT_TRUE(prepare("Rails.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* cartActor = gGame.findActorByName("Cart");
    ASSERT_NE(cartActor, nullptr);
    ASSERT_EQ(cartActor->getClassType(), &CPlatform::registryEntry);
    CPlatform* cart = static_cast<CPlatform*>(cartActor);
    ASSERT_NE(cart->body, nullptr);
    EXPECT_EQ(asActorBase(cart->getPath())->getName(), std::string("Rail"));
    // No room holds the level's actors: they process at any distance.
    cart->actorFlags |= kActorFlagAlwaysProcess;
    CSpinner* fan = static_cast<CSpinner*>(gGame.findActorByName("Fan"));
    ASSERT_NE(fan, nullptr);
    fan->actorFlags |= kActorFlagAlwaysProcess;
    fan->enableSpin(true);

    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    float farthest = 0;
    for (int frame = 0; frame < 90; ++frame) {
        gGame.simulate();
        farthest = std::max(farthest, asActorBase(cart)->pos.z);
    }
    EXPECT_EQ(cart->state, ePlatformState_AtEnd);
    EXPECT_GT(farthest, 5.0f);
    EXPECT_NEAR(asActorBase(cart)->pos.z, 10.0f, 0.5f);
    EXPECT_NE(fan->spinAngle, 0.0f);

    CConbelt* belt = static_cast<CConbelt*>(gGame.findActorByName("Conveyor"));
    ASSERT_NE(belt, nullptr);
    ASSERT_NE(belt->geom, nullptr);
    SConveyorState state = {};
    ASSERT_NE(gContactActorHooks.getConveyor, nullptr);
    ASSERT_TRUE(gContactActorHooks.getConveyor(belt, &state));
    EXPECT_EQ(state.currentDirection, 2);
    EXPECT_FALSE(gContactActorHooks.getConveyor(cart, &state));
    gGame.gameLoopStop(false);
}

TEST_F(MoverStartup, ASpinnerWithABogusAxisTypeFailsTheLevelInsteadOfStoppingTheProgram)
{
    EXPECT_FALSE(prepare("Bogus.lvl"));
    bool named = std::string(static_cast<const char*>(error)).find("Bogus axis of rotation type") != std::string::npos;
    for (int i = 0; i < errors.count; ++i)
        named = named || std::string(errors[i]).find("Bogus axis of rotation type") != std::string::npos;
    EXPECT_TRUE(named) << (const char*)error << (errors.count ? errors[0] : "");
}

}  // namespace
