// The badge gallery in the game's container over a gallery movie: its
// sixteen badges and Back, the help icon on Back, the remark said after a
// badge's name and the only choice, Back.
#include "tests/game/ui_lists/badge_fixture.h"

namespace {

class BadgeMenuTest : public BadgeGalleryFixture {
protected:
    // Plays the movie's part by sending the callback it makes when an entry gains focus. The list
    // object comes from the screen, so the gallery must be up. The index is passed as a double, as
    // Flash numbers are.
    void focus(BadgeMenuScreen* screen, int index)
    {
        movieCalls("list_focus_gained", {screen->getList().m_aoList[CListScreenCore::kRightList], GFxValue(double(index))});
    }
    static bool showsIcon0(const BadgeMenuScreen& screen)
    {
        return (screen.getHelpIconMask() & (1u << FlashScreenBase::eHelpIcon_Text1)) != 0;
    }
    // The locked flags handed with vAddAchievement, in order ("t" or "f").
    static std::string lockedFlags()
    {
        // openGallery clears the log once the main menu is up, so the calls found here belong to
        // the gallery opened last.
        std::string flags;
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            if (e.kind != eFlashLog_Invoke || name.find(".vAddAchievement") == std::string::npos)
                continue;
            const std::string args = e.args.c_str();
            // name, description, icon, locked, badge
            const size_t badge = args.rfind(", ");
            // Searching back from badge - 1 skips the separator already found. For arguments
            // ending in "true, false" the first search stops before "false" and this one before
            // "true", and the comparison then starts two characters on, past the comma and space.
            const size_t locked = args.rfind(", ", badge - 1);
            flags += args.compare(locked + 2, 4, "true") == 0 ? "t" : "f";
        }
        return flags;
    }
};

TEST_F(BadgeMenuTest, SixteenBadgesLockedByWhatIsEarnedThenBackAtSixteen)
{
    // The flags string has 17 letters, one for each badge and a last one for Back, which is never
    // locked. In the "some" case badges 1 and 16 give the first and the sixteenth "f", and Back
    // gives the final one.
    struct {
        const char* name;
        std::vector<int> earned;
        const char* flags;
    } cases[] = {
        {"none", {}, "ttttttttttttttttf"},
        {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, "fffffffffffffffff"},
        {"some", {1, 16}, "fttttttttttttttff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so what the previous case awarded has to be cleared before
        // this one's badges are set.
        for (bool& a : lists.awarded)
            a = false;
        for (int id : c.earned)
            lists.awarded[id] = true;
        BadgeMenuScreen* screen = openGallery();
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(c.flags, lockedFlags());
        EXPECT_EQ(17, screen->getItemCount());
        EXPECT_EQ(16, screen->getBackIndex());
        // Entries count from 0 and achievement ids from 1, so entry 15 holds badge 16.
        EXPECT_EQ(1, screen->getBadge(0).m_nAchievement);
        EXPECT_EQ(16, screen->getBadge(15).m_nAchievement);
        EXPECT_STREQ("AI_icon16.swf", screen->getBadge(15).m_szIcon);
        // The last call is Back's: it has no description, is not locked, and its final argument
        // marks it as no badge.
        EXPECT_EQ("\"$Play_OptionsPause_Lupa_39\", \"\", \"empty\", false, false",
                  lastInvokeArgs(nullptr, "vAddAchievement"));
        EXPECT_EQ(GFxValue("AI_locked.swf"), rootMember("m_szLockedAchievementIcon"));
        EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
        GFxValue labelIndex;
        screen->getList().m_aoList[CListScreenCore::kRightList].GetMember("m_nButtonLabelIndex", &labelIndex);
        EXPECT_EQ(GFxValue(1.0), labelIndex);
        // The gallery must fill its list through vAddAchievement alone. The main menu's own
        // entries are not counted, as the log was cleared after it came up.
        EXPECT_EQ(0, listInvokes("vAdd"));
    }
}

TEST_F(BadgeMenuTest, BacksFocusShowsHelpIconZeroAndABadgeHidesIt)
{
    BadgeMenuScreen* screen = openGallery();
    ASSERT_NE(nullptr, screen);
    EXPECT_FALSE(showsIcon0(*screen));
    focus(screen, 16);
    EXPECT_TRUE(showsIcon0(*screen));
    // Back has a name line but no remark to follow it, so nothing is left pending.
    EXPECT_STREQ("", screen->getPendingLine());
    EXPECT_EQ(1, lists.said("Play_OptionsPause_Lupa_39", eVOPriority_Normal));
    focus(screen, 3);
    EXPECT_FALSE(showsIcon0(*screen));
    EXPECT_EQ(1, lists.said("Name4", eVOPriority_Normal));
}

TEST_F(BadgeMenuTest, MovingFastLeavesOnlyTheLastRemarkForAfterTheLastName)
{
    // Badge 3 is entry 2, the last one focused below, while entries 0 and 1 stay locked. A locked
    // remark would therefore betray a leftover from an entry passed on the way.
    lists.awarded[3] = true;
    BadgeMenuScreen* screen = openGallery();
    ASSERT_NE(nullptr, screen);
    // Holding the voice as unfinished keeps the name playing, which is what makes a remark wait.
    lists.voFinished = false;
    focus(screen, 0);
    frame();
    focus(screen, 1);
    frame();
    focus(screen, 2);
    // Frames alone must not release the remark; it waits for the voice to end.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_STREQ(BadgeMenuScreen::c_szEarnedRemark, screen->getPendingLine());
    EXPECT_EQ(0, lists.said(BadgeMenuScreen::c_szEarnedRemark));
    EXPECT_EQ(0, lists.said(BadgeMenuScreen::c_szLockedRemark));
    lists.voFinished = true;
    frame();
    frame();
    EXPECT_EQ(1, lists.said(BadgeMenuScreen::c_szEarnedRemark, eVOPriority_Normal));
    EXPECT_EQ(0, lists.said(BadgeMenuScreen::c_szLockedRemark));
    EXPECT_STREQ("", screen->getPendingLine());
    // A locked badge's remark.
    focus(screen, 5);
    // The voice still counts as finished here, so a single frame is enough for the remark to
    // follow.
    frame();
    EXPECT_EQ(1, lists.said(BadgeMenuScreen::c_szLockedRemark, eVOPriority_Normal));
}

TEST_F(BadgeMenuTest, OnlyBackCanBeChosen)
{
    BadgeMenuScreen* screen = openGallery();
    ASSERT_NE(nullptr, screen);
    GFlashControlClearLog();
    // On a badge, OK is swallowed: the movie is not told to change focus and the screen stays
    // active.
    focus(screen, 2);
    press(eMenuControl_Ok);
    frame();
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    focus(screen, 16);
    press(eMenuControl_Ok);
    EXPECT_EQ(1, listInvokes("vChangeFocus"));
    stepUntilTopChanges(screen);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    // The main menu comes back on entry 3, the one openGallery chose.
    EXPECT_EQ(GFxValue(3.0), rootMember("m_nDefaultSelection"));
}

TEST_F(BadgeMenuTest, CancelReturnsAndTheGalleryOpensOnTheFirstBadgeAgain)
{
    BadgeMenuScreen* screen = openGallery();
    ASSERT_NE(nullptr, screen);
    focus(screen, 7);
    press(eMenuControl_Cancel);
    stepUntilTopChanges(screen);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    screen = openGallery();
    ASSERT_NE(nullptr, screen);
    // The gallery was left on entry 7, so a remembered selection would show here.
    EXPECT_EQ(0, screen->getList().m_anSelection[CListScreenCore::kRightList]);
}

}  // namespace
