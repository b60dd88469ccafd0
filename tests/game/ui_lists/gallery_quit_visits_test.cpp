// Whole visits of the badge gallery (badges earned between visits, browsed
// with the remote, left by Cancel and by Back) and of the quit confirmation
// (cancelled and confirmed from one pause menu, visit after visit).
#include "tests/game/ui_lists/badge_fixture.h"
#include "tests/game/ui_pause/pause_fixture.h"

namespace {

class GalleryVisitTest : public BadgeGalleryFixture {
protected:
    // Down on the remote, then one more frame.
    void down()
    {
        press(eMenuControl_ActionDown);
        frame();
    }
    // The locked flags handed with vAddAchievement, in order ("t"/"f").
    static std::string lockedOnShow()
    {
        std::string flags;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind != eFlashLog_Invoke || name.find(".vAddAchievement") == std::string::npos)
                continue;
            const std::string args = e.args.c_str();
            const size_t badge = args.rfind(", ");
            const size_t locked = args.rfind(", ", badge - 1);
            flags += args.compare(locked + 2, 4, "true") == 0 ? "t" : "f";
        }
        return flags;
    }
    std::vector<std::string> saidLines() const
    {
        std::vector<std::string> said;
        for (const CListServices::SLine& l : lists.lines)
            said.push_back(l.line);
        return said;
    }
    static bool icon0(const BadgeMenuScreen& screen)
    {
        return (screen.getHelpIconMask() & (1u << FlashScreenBase::eHelpIcon_Text1)) != 0;
    }
};

// Badge 2 earned: the gallery is browsed over the first badges, each name
// followed by its remark only once it has ended, and left with Cancel.
// Badges 1 and 16 are earned after it; the second visit shows them, opens
// on the first badge again, walks down to Back (no remark left pending)
// and leaves with OK there.
TEST_F(GalleryVisitTest, BadgesEarnedBetweenTwoVisitsShowAndBothWaysOutReturn)
{
    lists.awarded[2] = true;
    BadgeMenuScreen* gallery = openGallery();
    ASSERT_NE(nullptr, gallery);
    EXPECT_EQ("tfttttttttttttttf", lockedOnShow());
    // Down to badge 2 (entry 1): its name, then the earned remark once the
    // name has ended.
    lists.voFinished = false;
    down();
    EXPECT_EQ(1, gallery->getList().m_anSelection[CListScreenCore::kRightList]);
    EXPECT_EQ(std::vector<std::string>{"Name2"}, saidLines());
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(std::vector<std::string>{"Name2"}, saidLines());
    lists.voFinished = true;
    frame();
    EXPECT_EQ((std::vector<std::string>{"Name2", BadgeMenuScreen::c_szEarnedRemark}), saidLines());
    // Badge 3 (entry 2): not earned.
    lists.voFinished = false;
    down();
    lists.voFinished = true;
    frame();
    EXPECT_EQ((std::vector<std::string>{"Name2", BadgeMenuScreen::c_szEarnedRemark, "Name3",
                                        BadgeMenuScreen::c_szLockedRemark}),
              saidLines());
    EXPECT_FALSE(icon0(*gallery));
    press(eMenuControl_Cancel);
    stepUntilTopChanges(gallery);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());

    // Two more earned (by songs played in between).
    lists.awarded[1] = true;
    lists.awarded[16] = true;
    gallery = openGallery();
    ASSERT_NE(nullptr, gallery);
    EXPECT_EQ("fftttttttttttttff", lockedOnShow());
    EXPECT_EQ(0, gallery->getList().m_anSelection[CListScreenCore::kRightList]);
    EXPECT_STREQ("", gallery->getPendingLine());
    // Down over all sixteen badges while the names play: the last badge's
    // remark is pending until Back takes the focus, which drops it.
    lists.voFinished = false;
    for (int i = 0; i < 15; ++i)
        down();
    EXPECT_EQ(15, gallery->getList().m_anSelection[CListScreenCore::kRightList]);
    EXPECT_STREQ(BadgeMenuScreen::c_szEarnedRemark, gallery->getPendingLine());
    EXPECT_FALSE(icon0(*gallery));
    down();
    EXPECT_EQ(16, gallery->getList().m_anSelection[CListScreenCore::kRightList]);
    EXPECT_STREQ("", gallery->getPendingLine());
    EXPECT_TRUE(icon0(*gallery));
    lists.voFinished = true;
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(0, lists.said(BadgeMenuScreen::c_szEarnedRemark));
    EXPECT_EQ(0, lists.said(BadgeMenuScreen::c_szLockedRemark));
    EXPECT_EQ(1, lists.said("Play_OptionsPause_Lupa_39"));
    press(eMenuControl_Ok);
    stepUntilTopChanges(gallery);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ(GFxValue(3.0), rootMember("m_nDefaultSelection"));
}

using QuitVisitTest = PauseScreensTest;

// One pause menu: the quit confirmation cancelled, stayed on, then
// confirmed; each visit comes up the same (question, entry 0, welcome
// line) and only the last gives a result, exactly one. The next song's
// pause menu does it all again.
TEST_F(QuitVisitTest, CancelledStayedThenConfirmedFromOnePauseMenuTwice)
{
    for (int song = 0; song < 2; ++song) {
        SCOPED_TRACE(song);
        ASSERT_NE(nullptr, openPause());
        lists.lines.clear();
        const std::vector<int> ways[] = {{eMenuControl_Cancel}, {eMenuControl_Ok}};
        int downs = PauseMenuScreen::eEntry_Quit;  // the pause menu opens on its first entry
        for (const std::vector<int>& way : ways) {
            FlashScreenBase* pause = container->getTopScreen();
            ASSERT_EQ(kScreen_Pause, pause->eGetScreenType());
            GFlashControlClearLog();
            FlashScreenBase* top = choose(downs);
            downs = 0;  // the pause menu comes back on its quit entry
            ASSERT_NE(nullptr, top);
            ASSERT_EQ(kScreen_QuitConfirmation, top->eGetScreenType());
            QuitConfirmationScreen* quit = static_cast<QuitConfirmationScreen*>(top);
            EXPECT_EQ(QuitConfirmationScreen::eEntry_Stay, quit->getSelection());
            EXPECT_EQ("\"$Panel_Options_11\"", shownBelowTop("DescriptiveText.contents.dtShadowText"));
            for (int control : way)
                press(control);
            FlashScreenBase* back = stepUntilTopChanges(quit);
            ASSERT_EQ(pause, back);
            EXPECT_EQ(PauseMenuScreen::eEntry_Quit, static_cast<PauseMenuScreen*>(back)->getSelection());
            EXPECT_TRUE(runToResult(10).empty());
        }
        EXPECT_EQ(2, lists.said("xIntroVO", eVOPriority_Medium));
        // Confirmed: exactly one result, the menus down.
        QuitConfirmationScreen* quit = static_cast<QuitConfirmationScreen*>(choose(0));
        ASSERT_NE(nullptr, quit);
        ASSERT_EQ(kScreen_QuitConfirmation, quit->eGetScreenType());
        press(eMenuControl_ActionDown);
        frame();
        std::vector<int> results;
        const int first = press(eMenuControl_Ok);
        if (first)
            results.push_back(first);
        for (int r : runToResult(60))
            results.push_back(r);
        EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_LeaveLevel}, results);
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_EQ(kScreen_SongSelect, container->getReturnScreen());
        EXPECT_EQ(3, lists.said("xIntroVO", eVOPriority_Medium));
        // The menus come back at the song select before the next song.
        lists.gameMode = 0;
        EXPECT_EQ(kScreen_SongSelect, showReturnScreen().back());
    }
}

}  // namespace
