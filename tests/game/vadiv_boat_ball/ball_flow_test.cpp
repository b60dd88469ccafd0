// The hero ball over a run of the game: set up again mid-roll it keeps one
// body and rolls on; the camera follows it frame after frame, and when the
// ball is deleted mid-run the game's views let go of it and the frames run
// on; the level prepared again follows the new ball.
#include <gtest/gtest.h>

#include <string>

#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/platform/controller.h"
#include "game/actors/phys_ball_actor.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_view.h"
#include "game/vadiv/game_views.h"
#include "tests/game/actors/boat_ball_models.h"
#include "tests/game/vadiv_boat_ball/boat_ball_disc.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

class BallFlow : public BoatBallDisc {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("ballflowdisc", "world/demo.lvl"))
            return;
        CLevelBuilder level;
        level.version(19);
        level.setFilename("demo.bst");
        level.actor("Drum", "CPhysBallActor", {{"pos", "34, 0.1, 12"}, {"modelInstance", "bf_drum.smf"}});
        level.hero(0, "Drum");
        const bool written = writeHostFile(disc + "/models/bf_drum.smb", buildSmb(boat_ball::drumModel())) &&
                             writeHostFile(disc + "/world/Rolling.lvl", level.build()) &&
                             writeHostFile(disc + "/world/Rolling.vesko", veskoInitOnlyProgram("Rolling"));
        if (!written) {
            disc.clear();
            return;
        }
        startGame();
    }
    static CGameView* firstView() { return dynamic_cast<CGameView*>(gGameViewList[0]); }
    CPhysBallActor* start()
    {
        if (!prepare("Rolling.lvl")) {
            ADD_FAILURE() << (const char*)error << (errors.count ? errors[0] : "");
            return nullptr;
        }
        CActor* found = gGame.findActorByName("Drum");
        if (!found || !gGame.gameLoopStart(false, error)) {
            ADD_FAILURE() << (const char*)error;
            return nullptr;
        }
        CPhysBallActor* ball = static_cast<CPhysBallActor*>(asActorBase(found));
        ball->actorFlags |= kActorFlagAlwaysProcess;
        return ball;
    }
};

TEST_F(BallFlow, SetUpAgainMidRollTheBallKeepsOneBodyAndRollsOn)
{
    CPhysBallActor* ball = start();
    ASSERT_NE(ball, nullptr);
    const int bodies = gPhysics->mainWorld->bodyCount;
    BodySetLinearVel(ball->body, 6.0f, 0, 0);
    frames(10);
    const CVector rolled = ball->pos;
    EXPECT_GT(rolled.x, 34.2f);

    // Every set-up builds a new body where the ball is now.
    CStrList setupWarnings;
    ASSERT_TRUE(ball->setup(error, setupWarnings)) << (const char*)error;
    EXPECT_EQ(gPhysics->mainWorld->bodyCount, bodies);
    EXPECT_NEAR(ball->pos.x, rolled.x, 1e-3f);
    BodySetLinearVel(ball->body, 6.0f, 0, 0);
    frames(10);
    EXPECT_GT(ball->pos.x, rolled.x + 0.2f);
    EXPECT_GT(ball->pos.y, -0.5f);
    gGame.gameLoopStop(false);
}

TEST_F(BallFlow, ADeletedHeroBallIsLetGoOfByTheViewsAndTheGameRunsOn)
{
    CPhysBallActor* ball = start();
    ASSERT_NE(ball, nullptr);
    CGameView* view = firstView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->followActor, gGame.findActorByName("Drum"));
    EXPECT_EQ(ball->gameView, view);
    frames(10);
    EXPECT_EQ(view->cameraMode, CGameView::eCamMode_Controlled);

    // Deleted mid-run (as a level script may do): no view keeps it.
    CActor* gone = gGame.findActorByName("Drum");
    deleteActor(gone);
    for (CBaseView* baseView : gGameViewList)
        if (CGameView* v = dynamic_cast<CGameView*>(baseView)) {
            EXPECT_NE(v->followActor, gone);
            EXPECT_NE(v->cameraTarget, gone);
        }
    frames(10);
    gGame.gameLoopStop(false);

    // The level prepared again: the view follows the new ball.
    gGame.unloadLevel();
    ball = start();
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(firstView()->followActor, gGame.findActorByName("Drum"));
    frames(10);
    EXPECT_EQ(firstView()->cameraMode, CGameView::eCamMode_Controlled);
    gGame.gameLoopStop(false);
}

}  // namespace
