// The player select over whole visits: player 2 joining partway through the
// countdown or in the frame a step fires, presses while the screen is
// frozen, and a second visit after Cancel that starts like the first.
#include "tests/game/ui_screens/player_select_fixture.h"

namespace {

class PlayerSelectVisitTest : public PlayerSelectFixture {
protected:
    void SetUp() override
    {
        PlayerSelectFixture::SetUp();
        addMovie("WiiPlayerSelectScreen.gfx", CMovieText("clip").clip("_root.m_mcScoreMeterContainer"));
    }
    // Frames until the screen's active time passes the seconds (lines end
    // as they are said).
    bool runTo(float seconds) { return runUntil([&] { return screen->getElapsed() > seconds; }); }
    std::vector<std::string> saidLines() const
    {
        std::vector<std::string> out;
        for (const CScreenServices::SLine& l : voice.lines)
            out.push_back(l.line);
        return out;
    }
    static int countdownCalls(const char* method)
    {
        return GFlashControlCount(eFlashLog_Invoke, (std::string("_level1000.") + method).c_str());
    }
};

TEST_F(PlayerSelectVisitTest, PlayerTwoJoiningMidCountdownCutsTheLineAndEndsTheCountdown)
{
    openSongSelect();
    visitPlayerSelect();
    voice.linesEndAtOnce = false;
    voice.endLine();  // line 17
    // Steps 0 and 1: line 11, then "3" with line 12, which goes on playing.
    ASSERT_TRUE(runUntil([&] { return screen->getCountdownStep() == 1; }));
    voice.endLine();
    ASSERT_TRUE(runUntil([&] { return screen->getCountdownStep() == 2; }));
    ASSERT_EQ("Play_Enrollment_Lupa_12", voice.lines.back().line);
    const uint32_t line12 = voice.lastHandle;
    ASSERT_EQ(line12, voice.playing);
    EXPECT_EQ(1, countdownCalls("vShowCountdownNumber"));
    ASSERT_TRUE(runTo(11.5f));  // past step 2's time, held by line 12

    frame(1, kOkButton);
    const float joinedAt = screen->getElapsed();
    EXPECT_TRUE(screen->isPlayerActive(1));
    // Line 12 was cut for the joining line.
    EXPECT_NE(line12, voice.playing);
    EXPECT_EQ("Play_Enrollment_Lupa_15", voice.lines.back().line);
    // The half second is frozen: no active time, no step.
    for (int i = 0; i < 29; ++i)
        frame();
    EXPECT_EQ(joinedAt, screen->getElapsed());
    EXPECT_EQ(2, screen->getCountdownStep());
    // The joining line still plays: the screen stays, counting time only.
    ASSERT_TRUE(unfrozen());
    for (int i = 0; i < 90; ++i)
        frame();
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    EXPECT_EQ(2, screen->getCountdownStep());
    voice.endLine();
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 20));
    EXPECT_EQ((std::vector<std::string>{"Play_Enrollment_Lupa_17", "Play_Enrollment_Lupa_11",
                                        "Play_Enrollment_Lupa_12", "Play_Enrollment_Lupa_15"}),
              saidLines());
    EXPECT_EQ(1, countdownCalls("vShowCountdownNumber"));
    EXPECT_EQ(0, countdownCalls("vShowCountdownString"));
    EXPECT_EQ(2, voice.numPlayers);
}

TEST_F(PlayerSelectVisitTest, PlayerTwoJoiningInTheFrameAStepFiresIsHeardAfterTheStep)
{
    openSongSelect();
    visitPlayerSelect();
    ASSERT_TRUE(runTo(9.0f));  // step 0 said, lines end at once
    ASSERT_EQ(1, screen->getCountdownStep());
    // Bring the active time to just below step 1's (10 s): the next frame
    // both fires the step and hears player 2.
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() + kFrame > 10.0f; }));
    ASSERT_EQ(1, screen->getCountdownStep());
    voice.linesEndAtOnce = false;
    frame(1, kOkButton);
    EXPECT_EQ(2, screen->getCountdownStep());
    EXPECT_TRUE(screen->isPlayerActive(1));
    ASSERT_GE(voice.lines.size(), 2u);
    EXPECT_EQ("Play_Enrollment_Lupa_12", voice.lines[voice.lines.size() - 2].line);
    EXPECT_EQ("Play_Enrollment_Lupa_15", voice.lines.back().line);
    EXPECT_EQ(voice.lastHandle, voice.playing);
    EXPECT_EQ(1, countdownCalls("vShowCountdownNumber"));
    voice.endLine();
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 40));
    EXPECT_EQ(2, voice.numPlayers);
    EXPECT_EQ(0, voice.count("Play_Enrollment_Lupa_13"));
}

TEST_F(PlayerSelectVisitTest, PressesWhileFrozenAreNotHeard)
{
    openSongSelect();
    visitPlayerSelect();
    // Player 1's enrolment froze the screen: player 2's OK, player 1's OK
    // and Cancel all go unheard.
    ASSERT_GT(screen->getInputDelay(), 0.0f);
    frame(1, kOkButton);
    frame(0, kOkButton);
    frame(0, kCancelButton);
    EXPECT_FALSE(screen->isPlayerActive(1));
    EXPECT_EQ(0.0f, screen->getElapsed());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    ASSERT_TRUE(unfrozen());
    frame(1, kOkButton);
    ASSERT_TRUE(screen->isPlayerActive(1));
    // Player 2's enrolment froze it again: Cancel goes unheard until it thaws.
    voice.linesEndAtOnce = false;
    voice.playing = voice.lastHandle;
    frame(0, kCancelButton);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    EXPECT_TRUE(screen->isPlayerActive(1));
    ASSERT_TRUE(unfrozen());
    frame(0, kCancelButton);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, screen->getScreenState());
    ASSERT_TRUE(runUntil([&] { return top() == songSelect; }, 20));
    EXPECT_EQ(1, voice.numPlayers);
}

TEST_F(PlayerSelectVisitTest, PlayerOnesOkBeatsPlayerTwosInTheSameFrame)
{
    openSongSelect();
    visitPlayerSelect();
    ASSERT_TRUE(unfrozen());
    gController[1].setButtonState(kOkButton, 1);
    frame(0, kOkButton);
    gController[1].setButtonState(kOkButton, 0);
    EXPECT_EQ(PlayerSelectScreen::kCountdownStart, screen->getElapsed());
    EXPECT_FALSE(screen->isPlayerActive(1));
}

TEST_F(PlayerSelectVisitTest, PlayerTwoJoiningDuringTheClosingLineStillCounts)
{
    openSongSelect();
    visitPlayerSelect();
    voice.linesEndAtOnce = false;
    ASSERT_TRUE(runUntil([&] {
        if (screen->getCountdownStep() == PlayerSelectScreen::kCountdownSteps)
            return true;
        voice.endLine();
        return false;
    }));
    ASSERT_EQ("Play_Enrollment_Lupa_15", voice.lines.back().line);
    frame(1, kOkButton);  // while the closing line plays
    EXPECT_TRUE(screen->isPlayerActive(1));
    EXPECT_EQ(2, voice.count("Play_Enrollment_Lupa_15"));
    voice.endLine();
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 40));
    EXPECT_EQ(2, voice.numPlayers);
}

TEST_F(PlayerSelectVisitTest, ASecondVisitAfterCancelStartsLikeTheFirst)
{
    openSongSelect();
    const int songSelectStack = container->getStackCount();
    // Visit 1: player 1's OK starts the countdown, player 2 joins while its
    // line goes on, then Cancel.
    visitPlayerSelect();
    ASSERT_TRUE(unfrozen());
    frame(0, kOkButton);
    frame();
    ASSERT_EQ(1, screen->getCountdownStep());
    voice.linesEndAtOnce = false;
    frame(1, kOkButton);
    ASSERT_TRUE(screen->isPlayerActive(1));
    ASSERT_TRUE(unfrozen());
    frame(0, kCancelButton);
    ASSERT_TRUE(runUntil([&] { return top() == songSelect &&
                                      songSelect->getScreenState() == FlashScreenBase::eScreenState_Active; }, 40));
    EXPECT_EQ(0, lastResult);
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_EQ(nullptr, songSelect->getChild());
    EXPECT_EQ(songSelectStack, container->getStackCount());

    // Visit 2: only player 1, both icons back, the countdown from the start.
    voice.linesEndAtOnce = true;
    voice.endLine();
    visitPlayerSelect();
    EXPECT_TRUE(screen->isPlayerActive(0));
    EXPECT_FALSE(screen->isPlayerActive(1));
    EXPECT_EQ(0, screen->getCountdownStep());
    EXPECT_EQ(0.0f, screen->getElapsed());
    ASSERT_EQ(2, screen->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::EHelpIcon(12), screen->getHelpIcon(0));
    EXPECT_EQ(FlashScreenBase::EHelpIcon(2), screen->getHelpIcon(1));
    const std::string meter = std::string(screen->getRoot().GetObjectNode()->GetPath()) + ".m_mcScoreMeterContainer.";
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, (meter + "loadMovie").c_str()));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, (meter + "vSetFill").c_str()));
    EXPECT_STREQ("0, 1", GFlashControlLastArgs(eFlashLog_Invoke, (meter + "vSetFill").c_str()));
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 1200));
    const char* const expected[] = {"Play_Enrollment_Lupa_17", "Play_Enrollment_Lupa_11", "Play_Enrollment_Lupa_12",
                                    "Play_Enrollment_Lupa_13", "Play_Enrollment_Lupa_14", "Play_Enrollment_Lupa_15"};
    const float times[] = {0.0f, 8.0f, 10.0f, 11.0f, 12.0f, 13.0f};
    ASSERT_EQ(6u, voice.lines.size());
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i], voice.lines[i].line) << i;
        EXPECT_GE(voice.lines[i].elapsed, times[i]) << i;
        EXPECT_LE(voice.lines[i].elapsed, times[i] + 2 * kFrame) << i;
    }
    EXPECT_EQ(3, countdownCalls("vShowCountdownNumber"));
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_FALSE(gMenuController->isMenuActive());
}

}  // namespace
