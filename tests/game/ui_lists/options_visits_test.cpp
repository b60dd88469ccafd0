// Whole visits of the options menu over many frames: options changed, a
// video watched in the middle, backed out of and opened again in the same
// process, from the main menu and from the pause menu during a song.
#include "tests/game/ui_lists/list_fixture.h"

#include "game/ui/screens/options_menu_screen.h"

namespace {

class OptionsVisitTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
    }
    // The options entry of the parent screen shown for the id, active.
    OptionsMenuScreen* openFrom(int parentId, int entry)
    {
        FlashScreenBase* parent = started ? reopen(parentId) : open(parentId);
        if (!parent)
            return nullptr;
        FlashScreenBase* top = choose(entry);
        if (!top || top->eGetScreenType() != kScreen_Options ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the options menu is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<OptionsMenuScreen*>(top);
    }
    // OK on the focused option entry (the list movie answers with its
    // toggle); then the select delay runs out on the idle list.
    void toggleFocused()
    {
        press(eMenuControl_Ok);
        for (int i = 0; i < 10; ++i)
            frame();
    }
    void down()
    {
        press(eMenuControl_ActionDown);
        frame();
    }
    // What the movie was last told to show for the option entry ("" none).
    std::string shownValue(int index) const
    {
        std::string args;
        const std::string prefix = std::to_string(index) + ", ";
        for (const SFlashLogEntry& e : GFlashControlGetLog()) {
            const std::string name = e.name.c_str();
            const std::string a = e.args.c_str();
            if (e.kind == eFlashLog_Invoke && name.size() > 11 &&
                name.compare(name.size() - 11, std::string::npos, ".vSetOption") == 0 && a.rfind(prefix, 0) == 0)
                args = a.substr(prefix.size());
        }
        return args;
    }
};

// Front end: both options changed, the gameplay tutorial watched, Back;
// then a second visit shows the changed values, changes one back and
// leaves by Cancel. Each unload saves once; the values reach the game once.
TEST_F(OptionsVisitTest, ChangedWatchedBackedOutAndOpenedAgain)
{
    lists.coaching = true;
    lists.lyrics = false;
    OptionsMenuScreen* screen = openFrom(kScreen_MainMenu, 4);
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ("1", shownValue(0));
    EXPECT_EQ("0", shownValue(1));
    lists.optionSaves = 0;
    toggleFocused();
    down();
    toggleFocused();
    EXPECT_FALSE(lists.coaching);
    EXPECT_TRUE(lists.lyrics);
    EXPECT_EQ(0, lists.optionSaves);

    // The gameplay tutorial (entry 3, two down from the lyrics entry).
    GFlashControlClearLog();
    FlashScreenBase* back = choose(2);
    ASSERT_EQ(screen, back);
    EXPECT_EQ(std::vector<std::string>{"video\\Gameplay_Tutorial_Wii_wide localised front-end"}, lists.videos);
    EXPECT_EQ(1, lists.optionSaves);
    EXPECT_EQ(-1, screen->getPendingVideo());
    // Reloaded with the new values, on the same entry.
    EXPECT_EQ("0", shownValue(0));
    EXPECT_EQ("1", shownValue(1));
    EXPECT_FALSE(screen->getOption(0).m_bOptionValue);
    EXPECT_TRUE(screen->getOption(1).m_bOptionValue);
    EXPECT_EQ(GFxValue(3.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(6, screen->getList().getItemCount());
    // No second video plays later.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(1u, lists.videos.size());

    // Back (two down): the main menu, saved once more.
    choose(2);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ(2, lists.optionSaves);

    // Second visit in the same process.
    lists.lines.clear();
    screen = openFrom(kScreen_MainMenu, 4);
    ASSERT_NE(nullptr, screen);
    EXPECT_EQ(0, screen->getList().m_anSelection[CListScreenCore::kRightList]);
    EXPECT_FALSE(screen->getOption(0).m_bOptionValue);
    EXPECT_EQ("0", shownValue(0));
    lists.optionSaves = 0;
    toggleFocused();
    EXPECT_TRUE(lists.coaching);
    EXPECT_EQ("1", shownValue(0));
    press(eMenuControl_Cancel);
    stepUntilTopChanges(screen);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ(1, lists.optionSaves);
    EXPECT_TRUE(lists.coaching);
    EXPECT_TRUE(lists.lyrics);
    EXPECT_EQ(1u, lists.videos.size());
}

// During a song (from the pause menu): five entries, the menu tutorial
// plays without touching the music, the list comes back on it, and Back
// (entry 4) returns to the pause menu; a second visit behaves the same.
TEST_F(OptionsVisitTest, FromThePauseMenuTwiceWithAVideoBetween)
{
    lists.inSong = true;
    lists.wideScreen = false;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        lists.videos.clear();
        lists.optionSaves = 0;
        OptionsMenuScreen* screen = openFrom(kScreen_Pause, 1);
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(5, screen->getList().getItemCount());
        FlashScreenBase* back = choose(2);
        ASSERT_EQ(screen, back);
        EXPECT_EQ(std::vector<std::string>{"video\\Menu_Tutorial_wii_full localised"}, lists.videos);
        EXPECT_EQ(GFxValue(2.0), rootMember("m_nDefaultSelection"));
        choose(2);  // Back, two below
        EXPECT_EQ(std::vector<int>{kScreen_Pause}, chain());
        EXPECT_EQ(2, lists.optionSaves);
        EXPECT_EQ(1u, lists.videos.size());
    }
}

}  // namespace
