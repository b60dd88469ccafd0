// The quit confirmation as the pause menu's child in the game's container
// over the list movie: its question and entries, staying, leaving with one
// menu result 17, and the remote it needs.
#include "tests/game/ui_pause/pause_fixture.h"

namespace {

using QuitConfirmationTest = PauseScreensTest;

TEST_F(QuitConfirmationTest, TheQuestionAndTwoEntriesComeUpOnStay)
{
    QuitConfirmationScreen* quit = openQuit();
    ASSERT_NE(nullptr, quit);
    EXPECT_EQ((std::vector<int>{kScreen_Pause, kScreen_QuitConfirmation}), chain());
    EXPECT_EQ(3 + 2, listInvokes("vAdd"));  // the pause menu's, then its own
    EXPECT_EQ("\"$Panel_Options_12\", true", lastInvokeArgs("r_list", "vAdd"));
    EXPECT_EQ(2, rootInvokes("vSetButtonLock"));
    EXPECT_EQ("1, false", lastInvokeArgs(nullptr, "vSetButtonLock"));
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(QuitConfirmationScreen::eEntry_Stay, quit->getSelection());
    // The question in the text and in its shadow.
    EXPECT_EQ("\"$Panel_Options_11\"", shownBelowTop("DescriptiveText.contents.dtText"));
    EXPECT_EQ("\"$Panel_Options_11\"", shownBelowTop("DescriptiveText.contents.dtShadowText"));
    EXPECT_EQ("\"$Panel_Options_16\"", shownBelowTop("header.dtText"));
    EXPECT_EQ("intro", labelBelowTop("DescriptiveText"));
    EXPECT_EQ(1, lists.said("xIntroVO", eVOPriority_Medium));
    ASSERT_EQ(2, quit->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text1, quit->getHelpIcon(0));
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text3, quit->getHelpIcon(1));
}

TEST_F(QuitConfirmationTest, AMovieWithoutTheQuestionClipStillBuildsTheList)
{
    writeListMovie("GFXMOVIE 1\nbehaviour list\nparam lists r_list l_list\nclip _root.DescriptiveText\n");
    QuitConfirmationScreen* quit = openQuit();
    ASSERT_NE(nullptr, quit);
    EXPECT_EQ(3 + 2, listInvokes("vAdd"));
    EXPECT_EQ("", shownBelowTop("DescriptiveText.contents.dtText"));
    EXPECT_EQ("intro", labelBelowTop("DescriptiveText"));
}

// Staying, by OK on the first entry, by Cancel or after moving the focus
// back, hands control back to the pause menu, which loads again on its
// quit entry; nothing ends the menus.
TEST_F(QuitConfirmationTest, StayAndCancelReturnToThePauseMenu)
{
    const struct {
        const char* name;
        std::vector<int> presses;
    } cases[] = {
        {"OK at once", {eMenuControl_Ok}},
        {"Cancel", {eMenuControl_Cancel}},
        {"Cancel on the leave entry", {eMenuControl_ActionDown, eMenuControl_Cancel}},
        {"down, up, OK", {eMenuControl_ActionDown, eMenuControl_ActionUp, eMenuControl_Ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuitConfirmationScreen* quit = openQuit();
        ASSERT_NE(nullptr, quit);
        for (int control : c.presses) {
            press(control);
            frame();
        }
        EXPECT_EQ("\"outro\"", lastInvokeArgs("DescriptiveText", "gotoAndPlay"));
        FlashScreenBase* back = stepUntilTopChanges(quit);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(kScreen_Pause, back->eGetScreenType());
        EXPECT_EQ(FlashScreenBase::eScreenState_Active, back->getScreenState());
        EXPECT_EQ((std::vector<int>{kScreen_Pause}), chain());
        EXPECT_EQ(nullptr, container->getScreen(kScreen_QuitConfirmation));
        EXPECT_EQ(PauseMenuScreen::eEntry_Quit, static_cast<PauseMenuScreen*>(back)->getSelection());
        EXPECT_TRUE(runToResult(10).empty());
        EXPECT_TRUE(gMenuController->isMenuActive());
    }
}

// The leave entry: one menu result 17 with the song select as the screen
// after the next loading screen; the menus close and the queued level is
// forgotten.
TEST_F(QuitConfirmationTest, LeavingGivesExactlyOneResult17WithTheSongSelectNext)
{
    QuitConfirmationScreen* quit = openQuit();
    ASSERT_NE(nullptr, quit);
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "demo.lvl");
    press(eMenuControl_ActionDown);
    frame();
    ASSERT_EQ(QuitConfirmationScreen::eEntry_Leave, quit->getSelection());
    std::vector<int> results;
    const auto keep = [&results](int result) {
        if (result != 0)
            results.push_back(result);
    };
    keep(press(eMenuControl_Ok));
    EXPECT_TRUE(quit->getList().m_bInputLocked);
    // More presses while the choice plays change nothing.
    keep(press(eMenuControl_Cancel));
    keep(press(eMenuControl_Ok));
    for (int result : runToResult())
        keep(result);
    EXPECT_EQ((std::vector<int>{TarnScreenContainer::eMenuResult_LeaveLevel}), results);
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ(kScreen_SongSelect, container->getReturnScreen());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    EXPECT_EQ(0, frame());
    EXPECT_EQ(nullptr, container->getScreen(kScreen_QuitConfirmation));
    EXPECT_EQ(nullptr, container->getScreen(kScreen_Pause));
    // When the menus come back, the chain down to the song select does.
    lists.gameMode = 0;
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect, kScreen_SongSelect}),
              showReturnScreen());
    EXPECT_EQ(FlashScreenContainerBase::kNoScreen, container->getReturnScreen());
}

// Without a controller on player 1's control instance the screen takes no
// input and skips the base step (its idle cycle stands still).
TEST_F(QuitConfirmationTest, WithoutAControllerTheScreenStandsStill)
{
    QuitConfirmationScreen* quit = openQuit();
    ASSERT_NE(nullptr, quit);
    SNoControllerForPlayerOne noController;
    const float idle = quit->getIdleTimer();
    for (int control : {eMenuControl_Cancel, eMenuControl_Ok, eMenuControl_ActionDown})
        press(control);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, quit->getScreenState());
    EXPECT_FALSE(quit->getList().m_bInputLocked);
    EXPECT_EQ(idle, quit->getIdleTimer());
}

// A quit confirmation with no parent: staying and Cancel only play the
// outro; the screen stays where it is and nothing ends the menus.
TEST_F(QuitConfirmationTest, WithoutAParentStayingOnlyPlaysTheOutro)
{
    for (int control : {eMenuControl_Ok, eMenuControl_Cancel}) {
        SCOPED_TRACE(control);
        ASSERT_NE(nullptr, openPause());
        QuitConfirmationScreen* quit = new QuitConfirmationScreen;  // the container's table owns it
        quit->vLoad();
        ASSERT_EQ(quit, stepUntilActive());
        press(control);
        EXPECT_TRUE(runToResult(20).empty());
        EXPECT_EQ(quit, container->getTopScreen());
        EXPECT_EQ(FlashScreenBase::eScreenState_Finished, quit->getScreenState());
        EXPECT_EQ(quit, container->getScreen(kScreen_QuitConfirmation));
    }
}

}  // namespace
