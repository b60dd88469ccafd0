// The options menu in the game's container over the list movie: its
// entries in the front end and in a song, the toggles and their delay, the
// focus lines, the videos and the save at every unload.
#include "tests/game/ui_lists/list_fixture.h"

#include "game/ui/screens/options_menu_screen.h"

namespace {

// Drives the real options screen through the list movie and checks what reaches the movie, the
// voice lines, the video list and the save counter. Each test first goes through openOptions,
// which shows the main menu, picks its options entry and hands back the active screen. From there
// a test either calls the movie's callbacks directly with focus and toggle, or goes through the
// controls with choose and press. The lists member of the fixture is the shared state: it supplies
// the game's settings and records what the screen did with them, so tests set it before opening
// and reset its counters just before the step they measure.
class OptionsMenuTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
    }
    // The main menu's options entry (4).
    OptionsMenuScreen* openOptions(bool keepLog = false)
    {
        // A test may open the menu several times in one process: only the first visit starts the
        // game, later ones go back to the main menu.
        FlashScreenBase* menu = started ? reopen(kScreen_MainMenu) : open(kScreen_MainMenu);
        if (!menu)
            return nullptr;
        FlashScreenBase* top = choose(4);
        // The type is checked before the cast below, and the state as well, so a test never works
        // on a screen that is still loading.
        if (!top || top->eGetScreenType() != kScreen_Options ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the options menu is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        // Dropping the log of the way here lets tests count invokes from zero; keepLog is for
        // tests that look at what the load itself sent.
        if (!keepLog)
            GFlashControlClearLog();
        lists.lines.clear();
        return static_cast<OptionsMenuScreen*>(top);
    }
    void focus(OptionsMenuScreen* screen, int index)
    {
        // The movie passes the list object first and the index as a number, hence the cast to
        // double.
        movieCalls("list_focus_gained", {screen->getList().m_aoList[CListScreenCore::kRightList], GFxValue(double(index))});
    }
    // The callback carries no index: the toggle lands on whichever entry was focused last, so call
    // focus first.
    void toggle() { movieCalls("list_option_item_toggled", {}); }
};

TEST_F(OptionsMenuTest, TheCreditsAreOnlyInTheFrontEndAndBackIsLast)
{
    struct {
        bool inSong;
        int count;
    } cases[] = {{false, 6}, {true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inSong);
        lists.inSong = c.inSong;
        OptionsMenuScreen* screen = openOptions();
        ASSERT_NE(nullptr, screen);
        EXPECT_EQ(c.count, screen->getList().getItemCount());
        EXPECT_EQ(OptionsMenuScreen::eAction_Back, screen->getOption(c.count - 1).m_nActionId);
        EXPECT_STREQ("$Play_OptionsPause_Lupa_39", screen->getList().getItem(c.count - 1).m_szLabel);
        // One past the last entry is a valid question and answers -1 rather than a real action.
        EXPECT_EQ(-1, screen->getOption(c.count).m_nActionId);
        // Ids equal positions up to Back. In the front end entries 0 to 4 are compared; in a song
        // only 0 to 3, because position 4 is then Back.
        const int actions[] = {0, 1, 2, 3, 4, 5};
        for (int i = 0; i < c.count - 1; ++i)
            EXPECT_EQ(actions[i], screen->getOption(i).m_nActionId) << i;
    }
}

TEST_F(OptionsMenuTest, TheTwoOptionsShowTheirValuesAndOffThenOn)
{
    lists.coaching = false;
    lists.lyrics = true;
    OptionsMenuScreen* options = openOptions(true);
    ASSERT_NE(nullptr, options);
    EXPECT_EQ(6 + 6, listInvokes("vAdd"));  // the main menu's and the options'
    EXPECT_EQ("\"$Play_OptionsPause_Lupa_39\", true", lastInvokeArgs("r_list", "vAdd"));
    // Two option entries with two value texts each make four; the last one sent is the on text of
    // entry 1.
    EXPECT_EQ(4, rootInvokes("vAddOptions"));
    // One call per option, as entry and value: "1, 1" is lyrics switched on.
    EXPECT_EQ(2, rootInvokes("vSetOption"));
    EXPECT_EQ("1, \"$Play_OptionsPause_Lupa_9\"", lastInvokeArgs(nullptr, "vAddOptions"));
    EXPECT_EQ("1, 1", lastInvokeArgs(nullptr, "vSetOption"));
    EXPECT_FALSE(options->getOption(0).m_bOptionValue);
    EXPECT_TRUE(options->getOption(1).m_bOptionValue);
    EXPECT_FALSE(options->getOption(2).m_bIsOption);
}

TEST_F(OptionsMenuTest, ATogglePutsTheNewValueEverywhereAndOnlyOptionsToggle)
{
    OptionsMenuScreen* screen = openOptions();
    ASSERT_NE(nullptr, screen);
    // Coaching (entry 0) off, then lyrics (entry 1) off.
    focus(screen, 0);
    toggle();
    EXPECT_FALSE(lists.coaching);
    EXPECT_FALSE(screen->getOption(0).m_bOptionValue);
    EXPECT_EQ(1, lists.said("Play_OptionsPause_Lupa_10", eVOPriority_Normal));
    // Entry 0 now shows value 0, so the movie, the game's setting and the screen's own copy agree.
    EXPECT_EQ("0, 0", lastInvokeArgs(nullptr, "vSetOption"));
    EXPECT_FLOAT_EQ(OptionsMenuScreen::kToggleSelectDelay, screen->getList().m_fSelectDelay);
    EXPECT_EQ(1, listInvokes("vSetFocusedButtonSlidePercentage"));
    EXPECT_TRUE(lists.lyrics);
    focus(screen, 1);
    toggle();
    EXPECT_FALSE(lists.lyrics);
    EXPECT_EQ("1, 0", lastInvokeArgs(nullptr, "vSetOption"));
    // A video entry and Back do not toggle anything.
    for (int entry : {2, 5, 9}) {
        focus(screen, entry);
        // Cleared after the focus call, so that only an invoke caused by the toggle could be
        // counted.
        GFlashControlClearLog();
        toggle();
        EXPECT_EQ(0, rootInvokes("vSetOption")) << entry;
    }
    EXPECT_FALSE(lists.coaching);
    EXPECT_FALSE(lists.lyrics);
    // Toggling changes the game's setting at once but does not save; saving waits for the unload.
    EXPECT_EQ(0, lists.optionSaves);
}

TEST_F(OptionsMenuTest, AfterAToggleOkAndCancelWaitForATenthOfASecondOfIdleList)
{
    OptionsMenuScreen* screen = openOptions();
    ASSERT_NE(nullptr, screen);
    focus(screen, 0);
    toggle();
    press(eMenuControl_Ok);
    press(eMenuControl_Cancel);
    // Both presses fall inside the delay set by the toggle and have no effect. They are not kept
    // for later either, as the count of one at the end covers this whole stretch.
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
    for (int i = 0; i < 5; ++i)
        frame();
    // 0.1 s of idle list has passed: the second toggle's OK is taken.
    toggle();
    // No new focus call was made, so this toggle flips coaching, entry 0, back on.
    EXPECT_TRUE(lists.coaching);
    for (int i = 0; i < 7; ++i)
        frame();
    press(eMenuControl_Ok);
    EXPECT_EQ(1, listInvokes("vChangeFocus"));
}

TEST_F(OptionsMenuTest, FocusingAnOptionSaysItsCurrentValue)
{
    struct {
        // For entries 0 and 1 the line depends on the value; the video entry and Back have a line
        // of their own.
        int entry;
        bool on;
        const char* line;
    } cases[] = {
        {0, true, "Play_OptionsPause_Lupa_27"},  {0, false, "Play_OptionsPause_Lupa_28"},
        {1, true, "Play_OptionsPause_Lupa_29"},  {1, false, "Play_OptionsPause_Lupa_30"},
        {2, true, "Play_OptionsPause_Lupa_16"},  {5, false, "Play_OptionsPause_Lupa_39"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Set before opening, so the screen loads with the value whose line is expected.
        lists.coaching = lists.lyrics = c.on;
        OptionsMenuScreen* screen = openOptions();
        ASSERT_NE(nullptr, screen);
        focus(screen, c.entry);
        EXPECT_EQ(1, lists.said(c.line, eVOPriority_Normal));
        EXPECT_EQ(c.entry, screen->getList().m_anSelection[CListScreenCore::kRightList]);
    }
}

TEST_F(OptionsMenuTest, TheCreditsPickTheirPalFileOnlyForPal)
{
    struct {
        bool wide;
        // Only format 1 adds the "_pal" suffix; 0 and 2 share the plain file. The screen shape
        // picks "wide" or "full" independently of it.
        int tv;
        const char* video;
    } cases[] = {
        {true, 0, "video\\Credits_wii_wide front-end"},     {true, 1, "video\\Credits_wii_wide_pal front-end"},
        {true, 2, "video\\Credits_wii_wide front-end"},     {false, 1, "video\\Credits_wii_full_pal front-end"},
        {false, 0, "video\\Credits_wii_full front-end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        lists.wideScreen = c.wide;
        lists.tvFormat = c.tv;
        lists.videos.clear();
        ASSERT_NE(nullptr, openOptions());
        // Reset after opening, so the count holds just the unload made for the credits.
        lists.optionSaves = 0;
        FlashScreenBase* back = choose(4);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(kScreen_Options, back->eGetScreenType());
        EXPECT_EQ((std::vector<std::string>{c.video}), lists.videos);
        EXPECT_EQ(1, lists.optionSaves);
        // The screen comes back on the entry chosen.
        EXPECT_EQ(GFxValue(4.0), rootMember("m_nDefaultSelection"));
    }
}

TEST_F(OptionsMenuTest, TutorialsAreLocalisedAndInASongLeaveTheSoundAlone)
{
    struct {
        bool inSong;
        bool wide;
        int entry;
        // In a song the "front-end" mark is missing from the record, while "localised" stays. The
        // comparison is exact, including the differing "wii" and "Wii" in the two names.
        const char* video;
    } cases[] = {
        {false, true, 2, "video\\Menu_Tutorial_wii_wide localised front-end"},
        {false, false, 3, "video\\Gameplay_Tutorial_Wii_full localised front-end"},
        {true, false, 2, "video\\Menu_Tutorial_wii_full localised"},
        {true, true, 3, "video\\Gameplay_Tutorial_Wii_wide localised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        lists.inSong = c.inSong;
        lists.wideScreen = c.wide;
        lists.videos.clear();
        ASSERT_NE(nullptr, openOptions());
        choose(c.entry);
        EXPECT_EQ((std::vector<std::string>{c.video}), lists.videos);
    }
}

TEST_F(OptionsMenuTest, OkOnAnOptionTogglesItThroughTheMovie)
{
    // The list movie answers OK on an option entry with its toggle.
    OptionsMenuScreen* screen = openOptions();
    ASSERT_NE(nullptr, screen);
    FlashScreenBase* after = choose(1);
    // The same screen is still on top: OK on an option neither leaves nor reloads it, which is why
    // no save is counted below.
    EXPECT_EQ(screen, after);
    EXPECT_FALSE(lists.lyrics);
    EXPECT_TRUE(lists.coaching);
    // The same line is spoken for lyrics off as for coaching off.
    EXPECT_EQ(1, lists.said("Play_OptionsPause_Lupa_10"));
    EXPECT_EQ(0, lists.optionSaves);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen->getScreenState());
}

TEST_F(OptionsMenuTest, EveryWayOutSavesTheOptions)
{
    // An option entry selected (a movie that selects rather than toggles):
    // the screen reloads in place on the same entry.
    OptionsMenuScreen* screen = openOptions();
    ASSERT_NE(nullptr, screen);
    lists.optionSaves = 0;
    const GFxValue list = screen->getList().m_aoList[CListScreenCore::kRightList];
    // Calling the callback directly skips the movie's own answer to OK, which would be a toggle.
    movieCalls("list_select_finished", {list, GFxValue(1.0)});
    FlashScreenBase* again = stepUntilActive(80);
    // The screen object survives the reload, so pointers to it stay valid, yet the unload still
    // saves once.
    EXPECT_EQ(screen, again);
    EXPECT_EQ(1, lists.optionSaves);
    EXPECT_EQ(GFxValue(1.0), rootMember("m_nDefaultSelection"));
    EXPECT_TRUE(lists.videos.empty());
    // Back: the main menu again.
    lists.optionSaves = 0;
    // The count is relative to the focused entry: the reload left the focus on 1, and four down is
    // 5, Back.
    choose(4);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_EQ(1, lists.optionSaves);
    // Cancel, with nothing changed.
    ASSERT_NE(nullptr, openOptions());
    lists.optionSaves = 0;
    press(eMenuControl_Cancel);
    // The press only begins the way out; the chain and the save are checked once another screen is
    // on top.
    stepUntilTopChanges(container->getTopScreen());
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    // The save does not depend on a change having been made.
    EXPECT_EQ(1, lists.optionSaves);
}

}  // namespace
