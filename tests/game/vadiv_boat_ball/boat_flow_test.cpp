// A boat over a run of the game while the set's water comes and goes: it
// floats, sinks to the yard's floor when the water is let out, rises and
// floats again when it comes back, and is deleted with its six contacts.
#include <gtest/gtest.h>

#include <string>

#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/platform/controller.h"
#include "engine/world/portal_set.h"
#include "game/actors/boat.h"
#include "game/vadiv/game.h"
#include "tests/game/actors/boat_ball_models.h"
#include "tests/game/vadiv_boat_ball/boat_ball_disc.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

class BoatFlow : public BoatBallDisc {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("boatflowdisc", "world/demo.lvl"))
            return;
        CLevelBuilder level;
        level.version(19);
        level.setFilename("demo.bst");
        level.actor("Tug", "CBoat", {{"pos", "40, 3, 14"}, {"modelInstance", "bt_tug.smf"}, {"weightLBS", "300"}});
        level.actor("Buoy", "CPhysBallActor", {{"pos", "26, 0.1, 8"}, {"modelInstance", "bt_drum.smf"}});
        level.hero(0, "Buoy");
        const bool written = writeHostFile(disc + "/models/bt_tug.smb", buildSmb(boat_ball::tugModel())) &&
                             writeHostFile(disc + "/models/bt_drum.smb", buildSmb(boat_ball::drumModel())) &&
                             writeHostFile(disc + "/world/Dock.lvl", level.build()) &&
                             writeHostFile(disc + "/world/Dock.vesko", veskoInitOnlyProgram("Dock"));
        if (!written) {
            disc.clear();
            return;
        }
        startGame();
    }
};

TEST_F(BoatFlow, TheBoatSinksWhenTheWaterGoesAndFloatsWhenItComesBack)
{
    ASSERT_TRUE(prepare("Dock.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* found = gGame.findActorByName("Tug");
    ASSERT_NE(found, nullptr);
    CBoat* boat = static_cast<CBoat*>(asActorBase(found));
    boat->actorFlags |= kActorFlagAlwaysProcess;
    gPortalSet->waterEnabled = 1;
    gPortalSet->waterHeight = 2.0f;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;

    frames(120);
    const float floating = boat->pos.y;
    EXPECT_NEAR(floating, 0.75f, 0.3f);

    // The water let out: no lift, the hull comes down to the floor.
    gPortalSet->waterEnabled = 0;
    frames(90);
    EXPECT_LT(boat->pos.y, floating - 0.3f);
    EXPECT_GT(boat->pos.y, -1.0f);

    // Back in: it rises to the same water line.
    gPortalSet->waterEnabled = 1;
    frames(150);
    EXPECT_NEAR(boat->pos.y, floating, 0.3f);

    // Deleted: the hull and its six contacts go with it.
    const int bodies = gPhysics->mainWorld->bodyCount;
    deleteActor(found);
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies - 7);
    frames(10);
    gGame.gameLoopStop(false);
}

}  // namespace
