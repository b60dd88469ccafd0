// A boat and a physics ball placed by a level, through the game as the
// program brings it up (CGame::init on a copy of the demo disc, nothing
// installed by the test): the registry makes both from the level text,
// the ball is the hero that player 1 drives, a scripted remote holding the
// jump button for many frames jumps it once and a second press again, the
// boat floats on the level set's water in the game's own frames, and a
// boat model without "body" fails the level with its reason instead of
// stopping the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/strlist.h"
#include "engine/game/controls.h"
#include "engine/physics/body.h"
#include "engine/platform/controller.h"
#include "engine/world/portal_set.h"
#include "game/actors/boat.h"
#include "game/actors/phys_ball_actor.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_controls.h"
#include "sdk/wpad/control.h"
#include "tests/game/actors/boat_ball_models.h"
#include "tests/game/vadiv_boat_ball/boat_ball_disc.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

namespace {

// The yard of the demo set (floor at y = 0), the ball resting on it as the
// hero and the boat over the water the test lets in.
std::string harbourLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.setFilename("demo.bst");
    level.actor("Ball", "CPhysBallActor",
                {{"pos", "30, 0.1, 10"}, {"modelInstance", "bb_drum.smf"}, {"jumpForce", "2000"}});
    level.actor("Boat", "CBoat", {{"pos", "48, 3, 10"}, {"modelInstance", "bb_tug.smf"}, {"weightLBS", "300"}});
    level.hero(0, "Ball");
    return level.build();
}

std::string raftLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.setFilename("demo.bst");
    level.actor("Ball", "CPhysBallActor", {{"pos", "30, 0.1, 10"}, {"modelInstance", "bb_drum.smf"}});
    level.actor("Raft", "CBoat", {{"pos", "48, 3, 10"}, {"modelInstance", "bb_raft.smf"}});
    level.hero(0, "Ball");
    return level.build();
}

// Remote 1 holds A from frame 3 to 22, lets go, and presses it again from
// 28 to 32.
std::string jumpScript()
{
    std::string script = "WPADSCRIPT 1\n0 0 connect core\n";
    for (int f = 1; f <= 60; ++f) {
        const bool down = (f >= 3 && f <= 22) || (f >= 28 && f <= 32);
        script += std::to_string(f) + " 0 sample " + (down ? "buttons=A " : "") + "acc=0,-1,0\n";
    }
    return script;
}

class BoatBallStartup : public BoatBallDisc {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("boatballdisc", "world/demo.lvl"))
            return;
        const bool written = writeHostFile(disc + "/models/bb_drum.smb", buildSmb(boat_ball::drumModel())) &&
                             writeHostFile(disc + "/models/bb_tug.smb", buildSmb(boat_ball::tugModel())) &&
                             writeHostFile(disc + "/models/bb_raft.smb", buildSmb(boat_ball::raftModel())) &&
                             writeHostFile(disc + "/world/Harbour.lvl", harbourLevel()) &&
                             writeHostFile(disc + "/world/Harbour.vesko", veskoInitOnlyProgram("Harbour")) &&
                             writeHostFile(disc + "/world/Raft.lvl", raftLevel()) &&
                             writeHostFile(disc + "/world/Raft.vesko", veskoInitOnlyProgram("Raft"));
        if (!written) {
            disc.clear();
            return;
        }
        startGame();
    }
    void TearDown() override
    {
        WPADControlUnloadScript();
        BoatBallDisc::TearDown();
    }
};

TEST_F(BoatBallStartup, AHeldJumpJumpsTheHeroBallOnceWhileTheBoatFloats)
{
    ASSERT_TRUE(prepare("Harbour.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* ballActor = gGame.findActorByName("Ball");
    CActor* boatActor = gGame.findActorByName("Boat");
    ASSERT_NE(ballActor, nullptr);
    ASSERT_NE(boatActor, nullptr);
    ASSERT_EQ(ballActor->getClassType(), &CPhysBallActor::registryEntry);
    ASSERT_EQ(boatActor->getClassType(), &CBoat::registryEntry);
    CPhysBallActor* ball = static_cast<CPhysBallActor*>(asActorBase(ballActor));
    CBoat* boat = static_cast<CBoat*>(asActorBase(boatActor));
    EXPECT_EQ(ball->jumpForce, 2000.0f);
    EXPECT_EQ(boat->weightLBS, 300.0f);
    ASSERT_NE(ball->body, nullptr);
    ASSERT_NE(boat->body, nullptr);
    for (const SBoatContact& c : boat->contacts)
        ASSERT_NE(c.body, nullptr);

    // The set lets its water in at y = 2 over the yard.
    gPortalSet->waterEnabled = 1;
    gPortalSet->waterHeight = 2.0f;
    // Player 1 on remote 1, the jump on A.
    gGame.defaultControls();
    gGame.setPlayerPhysicalControllerPort(0, 0);
    SControlMapping& jump = gGame.getControlInstance(0)->mappings[eControlAction3];
    jump.sourceType = eControlSource_Button;
    jump.index = eButton_A;
    const std::string script = jumpScript();
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScriptText(script.data(), u32(script.size()), scriptError, sizeof scriptError))
        << scriptError;

    gGame.setFrameLimit(-1);
    gGame.gameLoopBegin();
    EXPECT_EQ(ball->getLocalPlayerIndex(), 0);
    int jumps = 0, framesHeld = 0;
    float rest = 0, highest = -1000;
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(gGame.gameLoopProcess(&result)) << frame;
        jumps += ball->jumpNow;
        framesHeld += ball->jumpButtonDown;
        if (frame == 2)
            rest = ball->pos.y;
        if (jumps == 1 && frame < 25)
            highest = std::max(highest, ball->pos.y);
    }
    gGame.gameLoopEnd();
    gMenuController->exitMenuSystem();

    // The script counts time, the game frames: the button is seen down on
    // many frames either way.
    EXPECT_GE(framesHeld, 10);
    EXPECT_EQ(jumps, 2);
    // A jump of 2000 for one frame lifts the 5-unit ball by feet.
    EXPECT_GT(highest, rest + 2.0f);
    // Six contacts carry the hull: they sit a quarter foot under the
    // surface, the hull's bottom a foot lower, well off the yard's floor.
    EXPECT_NEAR(boat->pos.y, 0.75f, 0.3f);
    for (const SBoatContact& c : boat->contacts)
        EXPECT_NEAR(BodyGetPosition(c.body)[1], 1.75f, 0.3f);
}

TEST_F(BoatBallStartup, ABoatModelWithoutABodyPartFailsTheLevelWithItsReason)
{
    EXPECT_FALSE(prepare("Raft.lvl"));
    bool named = false;
    for (int i = 0; i < errors.count; ++i)
        named |= std::string(errors[i]).find("Raft - model bb_raft.smf doesn't have a part 'body'") !=
                 std::string::npos;
    EXPECT_TRUE(named) << (errors.count ? errors[0] : "no error");
    CActor* raft = gGame.findActorByName("Raft");
    ASSERT_NE(raft, nullptr);
    EXPECT_EQ(static_cast<CBoat*>(asActorBase(raft))->body, nullptr);
}

}  // namespace
