// The player select in the game's menu container: enrolment of one or two
// players (meters, rumble, ding, lines, the frozen half second), the spoken
// countdown on the screen's active time, the menu result that plays the
// song, and Cancel back to the song select.
#include "tests/game/ui_screens/player_select_fixture.h"

namespace {

class PlayerSelectTest : public PlayerSelectFixture {
protected:
    // The song select's chain comes up; then the player select opens as the
    // song select's child and plays its intro.
    void openPlayerSelect(const CMovieText& movie = CMovieText("clip").clip("_root.m_mcScoreMeterContainer"))
    {
        addMovie("WiiPlayerSelectScreen.gfx", movie);
        openSongSelect();
        if (HasFatalFailure())
            return;
        visitPlayerSelect();
    }
    // The countdown clip's last call of the method, or "".
    static std::string countdownArgs(const char* method)
    {
        const char* args = GFlashControlLastArgs(eFlashLog_Invoke, (std::string("_level1000.") + method).c_str());
        return args ? args : "";
    }
    static int meterCalls(const char* method)
    {
        return GFlashControlCount(eFlashLog_Invoke,
                                  (std::string("_root.screen2.m_mcScoreMeterContainer.") + method).c_str());
    }
    const CScreenServices::SLine* said(const char* line) const
    {
        for (const CScreenServices::SLine& l : voice.lines)
            if (l.line == line)
                return &l;
        return nullptr;
    }
};

TEST_F(PlayerSelectTest, TheCountdownTableIsTheScreens)
{
    const PlayerSelectScreen::SCountdownStep expected[] = {
        {8.0f, "Play_Enrollment_Lupa_11", -1}, {10.0f, "Play_Enrollment_Lupa_12", 3},
        {11.0f, "Play_Enrollment_Lupa_13", 2}, {12.0f, "Play_Enrollment_Lupa_14", 1},
        {13.0f, "Play_Enrollment_Lupa_15", -1},
    };
    for (int i = 0; i < PlayerSelectScreen::kCountdownSteps; ++i) {
        EXPECT_EQ(expected[i].fTime, PlayerSelectScreen::c_sLupaCountdown[i].fTime) << i;
        EXPECT_STREQ(expected[i].szLine, PlayerSelectScreen::c_sLupaCountdown[i].szLine) << i;
        EXPECT_EQ(expected[i].nNumber, PlayerSelectScreen::c_sLupaCountdown[i].nNumber) << i;
    }
}

TEST_F(PlayerSelectTest, PlayerOneIsEnrolledWhenTheIntroEnds)
{
    openPlayerSelect();
    EXPECT_TRUE(screen->isPlayerActive(0));
    EXPECT_FALSE(screen->isPlayerActive(1));
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_STREQ("\"ScoreMeterControl.swf\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.loadMovie"));
    EXPECT_STREQ("2", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.vSetNumPlayers"));
    EXPECT_STREQ("0, 1", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.vSetFill"));
    EXPECT_STREQ("0, false",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.vPlayIntro"));
    EXPECT_STREQ("0", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.vActivateController"));
    GFxValue reposition;
    container->getContainerView()->GetVariable(&reposition,
                                               "_root.screen2.m_mcScoreMeterContainer.m_bRepositionForStandardDef");
    EXPECT_EQ(GFxValue(false), reposition);
    // Remote 1 rumbles, remote 2 does not.
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    EXPECT_FALSE(WPADControlIsMotorOn(1));
    ASSERT_EQ(1u, voice.lines.size());
    EXPECT_EQ("Play_Enrollment_Lupa_17", voice.lines[0].line);
    // The help icons: join (12) and back (2).
    EXPECT_EQ(2, screen->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::EHelpIcon(12), screen->getHelpIcon(0));
    EXPECT_EQ(FlashScreenBase::EHelpIcon(2), screen->getHelpIcon(1));
}

TEST_F(PlayerSelectTest, WithOnePlayerTheCountdownRunsOnActiveTimeAndPlaysTheSong)
{
    openPlayerSelect();
    // The half second after enrolment is frozen: no active time passes.
    EXPECT_GT(screen->getInputDelay(), 0.0f);
    int frozen = 1;  // the intro's last frame counted the first
    while (screen->getInputDelay() > 0.0f && frozen < 40) {
        frame();
        ++frozen;
    }
    EXPECT_NEAR(30, frozen, 1);
    EXPECT_EQ(0.0f, screen->getElapsed());

    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 1200)) << GFlashControlLogText().c_str();
    const char* const lines[] = {"Play_Enrollment_Lupa_11", "Play_Enrollment_Lupa_12", "Play_Enrollment_Lupa_13",
                                 "Play_Enrollment_Lupa_14", "Play_Enrollment_Lupa_15"};
    const float times[] = {8.0f, 10.0f, 11.0f, 12.0f, 13.0f};
    ASSERT_EQ(6u, voice.lines.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i], voice.lines[size_t(i) + 1].line) << i;
        EXPECT_GT(voice.lines[size_t(i) + 1].elapsed, times[i]) << i;
        EXPECT_LE(voice.lines[size_t(i) + 1].elapsed, times[i] + 2 * kFrame) << i;
    }
    // The numbers 3, 2, 1 and the closing key; the first step shows nothing.
    EXPECT_EQ(3, GFlashControlCount(eFlashLog_Invoke, "_level1000.vShowCountdownNumber"));
    EXPECT_EQ("1", countdownArgs("vShowCountdownNumber"));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_level1000.vShowCountdownString"));
    EXPECT_EQ("\"$Play_Enrollment_Lupa_15\"", countdownArgs("vShowCountdownString"));
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_FALSE(gMenuController->isMenuActive());
}

TEST_F(PlayerSelectTest, PlayerOnesOkJumpsTheCountdownToEightSeconds)
{
    openPlayerSelect();
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() > 1.0f; }));
    frame(0, kOkButton);
    EXPECT_EQ(PlayerSelectScreen::kCountdownStart, screen->getElapsed());
    frame();
    ASSERT_NE(nullptr, said("Play_Enrollment_Lupa_11"));
    EXPECT_EQ(1, screen->getCountdownStep());

    // Once past 8 s, OK changes nothing.
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() > 9.0f; }));
    const float before = screen->getElapsed();
    frame(0, kOkButton);
    EXPECT_FLOAT_EQ(before + kFrame, screen->getElapsed());
    EXPECT_EQ(1, screen->getCountdownStep());
}

TEST_F(PlayerSelectTest, ALineStillPlayingHoldsTheCountdown)
{
    voice.linesEndAtOnce = false;
    openPlayerSelect();
    // Line 17 goes on well past the first step's time.
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() > 9.5f; }));
    EXPECT_EQ(0, screen->getCountdownStep());
    EXPECT_EQ(nullptr, said("Play_Enrollment_Lupa_11"));
    voice.endLine();
    frame();
    ASSERT_NE(nullptr, said("Play_Enrollment_Lupa_11"));
    // Line 11 holds the next step past 10 s as well.
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() > 10.5f; }));
    EXPECT_EQ(nullptr, said("Play_Enrollment_Lupa_12"));
    voice.endLine();
    frame();
    EXPECT_NE(nullptr, said("Play_Enrollment_Lupa_12"));
    // The closing line, while it plays, holds the leaving too.
    ASSERT_TRUE(runUntil([&] {
        if (said("Play_Enrollment_Lupa_15"))
            return true;
        voice.endLine();
        return false;
    }));
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    voice.endLine();
    EXPECT_TRUE(runUntil([&] { return leftForwards(); }, 10));
}

TEST_F(PlayerSelectTest, PlayerTwoJoinsOnceAndThenTheSongStartsWithTwoPlayers)
{
    openPlayerSelect();
    ASSERT_TRUE(runUntil([&] { return screen->getElapsed() > 2.0f; }));
    const int rumblesBefore = int(WPADControlGetMotorCommandCount(1));
    frame(1, kOkButton);
    EXPECT_TRUE(screen->isPlayerActive(1));
    EXPECT_EQ("Play_Enrollment_Lupa_15", voice.lines.back().line);
    EXPECT_TRUE(WPADControlIsMotorOn(1));
    EXPECT_EQ(rumblesBefore + 1, int(WPADControlGetMotorCommandCount(1)));
    EXPECT_STREQ("1, 1", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.vSetFill"));
    EXPECT_STREQ("1", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen2.vActivateController"));
    // The join icon goes; the back icon stays.
    ASSERT_EQ(1, screen->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::EHelpIcon(2), screen->getHelpIcon(0));
    EXPECT_FLOAT_EQ(PlayerSelectScreen::kEnrolInputDelay, screen->getInputDelay());

    // A second OK, even after the frozen half second, does nothing: the
    // screen leaves as soon as the joining line has ended.
    voice.linesEndAtOnce = false;
    voice.playing = voice.lastHandle;
    for (int i = 0; i < 40; ++i)
        frame(1, kOkButton);
    EXPECT_EQ(1, voice.count("Play_Enrollment_Lupa_15"));
    EXPECT_EQ(rumblesBefore + 1, int(WPADControlGetMotorCommandCount(1)));
    EXPECT_EQ(2, meterCalls("vSetFill"));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    voice.endLine();
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 10));
    EXPECT_EQ(2, voice.numPlayers);
    // No countdown step was reached.
    EXPECT_EQ(nullptr, said("Play_Enrollment_Lupa_11"));
}

TEST_F(PlayerSelectTest, PlayerTwoCannotJoinOnceTheScreenIsLeaving)
{
    openPlayerSelect();
    frame(0, kOkButton);
    ASSERT_TRUE(runUntil([&] { return screen->getScreenState() == FlashScreenBase::eScreenState_Outro; }));
    frame(1, kOkButton);
    EXPECT_FALSE(screen->isPlayerActive(1));
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 10));
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_EQ(1, voice.count("Play_Enrollment_Lupa_15"));  // only the countdown's
}

TEST_F(PlayerSelectTest, CancelReturnsToTheSongSelectWithOnePlayer)
{
    openPlayerSelect();
    ASSERT_TRUE(unfrozen());
    frame(1, kOkButton);  // player 2 joins first
    ASSERT_TRUE(screen->isPlayerActive(1));
    ASSERT_TRUE(unfrozen());
    voice.linesEndAtOnce = false;
    voice.playing = voice.lastHandle;  // line 15 still plays: the screen stays
    frame(0, kCancelButton);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, screen->getScreenState());
    EXPECT_FALSE(screen->isPlayerActive(0));
    EXPECT_FALSE(screen->isPlayerActive(1));
    EXPECT_EQ(2, meterCalls("vPlayOutro"));
    EXPECT_EQ(0u, voice.playing);  // the screen's line was stopped
    ASSERT_TRUE(runUntil([&] { return top() == songSelect; }, 10));
    EXPECT_EQ(nullptr, songSelect->getChild());
    EXPECT_EQ(1, voice.numPlayers);
    EXPECT_EQ(0, lastResult);
    EXPECT_TRUE(gMenuController->isMenuActive());
}

TEST_F(PlayerSelectTest, WithoutAControllerTheButtonsAreNotHeardButTheCountdownRuns)
{
    // The buttons are read with no controller check: an empty slot simply
    // never answers "just pressed".
    openPlayerSelect();
    ASSERT_TRUE(unfrozen());
    game->controls[0].controllerIndex = -1;
    game->controls[1].controllerIndex = -1;
    frame(0, kOkButton);
    frame(1, kOkButton);
    frame(0, kCancelButton);
    EXPECT_LT(screen->getElapsed(), 1.0f);
    EXPECT_FALSE(screen->isPlayerActive(1));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 1200));
    EXPECT_EQ(1, voice.numPlayers);
}

TEST_F(PlayerSelectTest, AMovieWithoutTheScoreMeterStillEnrolsAndCountsDown)
{
    openPlayerSelect(CMovieText("clip"));
    EXPECT_TRUE(screen->getScoreMeterContainer().IsUndefined());
    EXPECT_TRUE(screen->isPlayerActive(0));
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.screen2.m_mcScoreMeterContainer.vSetFill"));
    ASSERT_TRUE(unfrozen());
    frame(1, kOkButton);
    EXPECT_TRUE(screen->isPlayerActive(1));
    ASSERT_TRUE(runUntil([&] { return leftForwards(); }, 100));
    EXPECT_EQ(2, voice.numPlayers);
}

TEST_F(PlayerSelectTest, EachEnrolmentDingsOnce)
{
    addPostedBank("Ding.bnk", kPostedBankBase + 1, {"Play_Ding"});
    startOnce();
    startSound();
    ASSERT_TRUE(gSound->loadBank("Ding.bnk"));
    drain();
    openPlayerSelect();
    EXPECT_EQ(1, posts());  // player 1, as the intro ended
    drain();
    ASSERT_TRUE(unfrozen());
    frame(1, kOkButton);
    EXPECT_EQ(1, posts());  // player 2
    drain();
    ASSERT_TRUE(unfrozen());
    voice.linesEndAtOnce = false;
    voice.playing = voice.lastHandle;
    frame(1, kOkButton);
    EXPECT_EQ(0, posts());  // already enrolled
}

}  // namespace
