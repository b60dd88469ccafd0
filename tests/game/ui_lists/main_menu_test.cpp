// The main menu in the game's container over the list movie: the list it
// builds, the remote's input, the refused-entry delay, the random song, the
// screens each entry opens, the welcome and focus lines and gPastStartMenu.
#include "tests/game/ui_lists/list_fixture.h"

#include "engine/math/random.h"
#include "game/ui/screens/main_menu_screen.h"

namespace {

// Runs the main menu with simulated button presses and compares three records of what happened:
// the movie's invoke log, the calls and voice lines kept by the services in lists, and the
// screen's own list state. A test first opens the menu, which starts the kit and steps frames
// until the screen is active, and then uses press() for single buttons or choose() for a whole
// selection. Log counts run on until reopen() clears them, so tests note a count before an action
// and compare it afterwards.
class MainMenuTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        // The base goes first because it sets up the menus and the container that the list movie
        // is shown in.
        ListScreenTest::SetUp();
        addListMovie(listMovie());
    }
    // SetUp asks for the movie through this virtual, so a derived fixture can swap the movie
    // without repeating the set-up.
    virtual CMovieText listMovie() const { return CMovieText("list").param("lists", "r_list l_list"); }
    MainMenuScreen* openMainMenu()
    {
        FlashScreenBase* top = open(kScreen_MainMenu);
        return checked(top);
    }
    // Gives the screen back only when it is the main menu and active, which also makes the
    // downcast valid. Otherwise it adds a non-fatal failure with the movie log and returns null,
    // so callers must stop on null themselves.
    MainMenuScreen* checked(FlashScreenBase* top)
    {
        if (!top || top->eGetScreenType() != kScreen_MainMenu ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the main menu is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<MainMenuScreen*>(top);
    }
    static int selection(const MainMenuScreen& menu) { return menu.getList().m_anSelection[CListScreenCore::kRightList]; }
};

TEST_F(MainMenuTest, TheFirstVisitBuildsTheListAndFocusesEntryZero)
{
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
    EXPECT_TRUE(gPastStartMenu);
    EXPECT_EQ(1, lists.statusChecks);
    EXPECT_EQ(6, listInvokes("vAdd"));
    EXPECT_EQ(6, rootInvokes("vSetButtonLock"));
    // Entries count from 0, so the last of the six lock calls carries index 5.
    EXPECT_EQ("5, false", lastInvokeArgs(nullptr, "vSetButtonLock"));
    EXPECT_EQ("\"$Play_OptionsPause_Lupa_39\", true", lastInvokeArgs("r_list", "vAdd"));
    EXPECT_EQ("true", lastInvokeArgs("r_list", "vEnableRollAndLockMode"));
    EXPECT_EQ(1, rootInvokes("vInitialize"));
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(0, selection(*menu));
    EXPECT_STREQ("\"$Panel_MainMenu_1\"", GFlashControlLastArgs(eFlashLog_Text, "_root.screen1.header.dtText"));
    EXPECT_EQ(2, menu->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text1, menu->getHelpIcon(0));
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text3, menu->getHelpIcon(1));
    // The focus came during the intro: no label line for it.
    EXPECT_EQ(0, lists.said("Play_MainMenu_Lupa_19"));
}

TEST_F(MainMenuTest, ComingBackFromTheOptionsFocusesEntryFour)
{
    ASSERT_NE(nullptr, openMainMenu());
    FlashScreenBase* options = choose(4);
    ASSERT_NE(nullptr, options);
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_Options}), chain());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, options->getScreenState());

    // The options menu hands back as a child does.
    options->getParent()->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    MainMenuScreen* menu = checked(stepUntilActive());
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(GFxValue(4.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(4, selection(*menu));
    // The log was not cleared between the visits: 6 entries from the first plus 6 from the second.
    EXPECT_EQ(12, listInvokes("vAdd"));  // the list was built again
    EXPECT_EQ(2, lists.statusChecks);
    // OK now chooses entry 4 again.
    FlashScreenBase* again = [&] {
        // The old top screen is noted before the press, because the stepping below waits for the
        // top to differ from it. No Down is pressed, so OK falls on the entry focused on return.
        FlashScreenBase* from = container->getTopScreen();
        press(eMenuControl_Ok);
        return stepUntilTopChanges(from);
    }();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(kScreen_Options, again->eGetScreenType());
}

TEST_F(MainMenuTest, OkAndCancelWaitForTheListToBeIdle)
{
    // Holds back the list's end-of-selection call, so the list is still busy when the buttons
    // below are pressed. It has to be set before the menu opens and loads the movie.
    addListMovie(CMovieText("list").param("lists", "r_list l_list").delay("list_select_finished", 20));
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    // The movie animates a selection of entry 3 on its own.
    GFxValue list = menu->getList().m_aoList[CListScreenCore::kRightList];
    const GFxValue args[2] = {GFxValue(3.0), GFxValue(true)};
    ASSERT_TRUE(list.Invoke("vChangeFocus", nullptr, args, 2));
    frame();
    // Counted after the direct invoke above, so a later rise could come only from the screen
    // reacting to a button.
    const int changes = listInvokes("vChangeFocus");
    press(eMenuControl_Cancel);
    press(eMenuControl_Ok);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, menu->getScreenState());
    EXPECT_EQ(changes, listInvokes("vChangeFocus"));
    // An accepted Cancel locks the input, as the next test shows; here the lock stays off because
    // both presses were dropped.
    EXPECT_FALSE(menu->getList().m_bInputLocked);
    // Up and Down still move the focus.
    const int moves = listInvokes("vFocusOnNext");
    press(eMenuControl_ActionUp);
    EXPECT_EQ(moves + 1, listInvokes("vFocusOnNext"));
    EXPECT_EQ("false", lastInvokeArgs("r_list", "vFocusOnNext"));

    // The movie's selection ends: the screen takes it as its own choice.
    for (int i = 0; i < 30 && menu->getScreenState() == FlashScreenBase::eScreenState_Active; ++i) {
        // Asks before stepping, so the loop ends at the first idle answer, or sooner if the screen
        // leaves the active state.
        GFxValue idle;
        list.Invoke("bIsIdle", &idle);
        if (idle.GetBool())
            break;
        frame();
    }
    // Outro is the way forward, OutroBack the way Cancel takes. If the list went idle with the
    // screen still active, the loop would stop there and this check would fail.
    EXPECT_EQ(FlashScreenBase::eScreenState_Outro, menu->getScreenState());
}

TEST_F(MainMenuTest, CancelIsTakenOnceAndLeavesForTheTitle)
{
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    press(eMenuControl_Cancel);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, menu->getScreenState());
    // The lock is what makes the Down and OK below fall flat while the outro plays.
    EXPECT_TRUE(menu->getList().m_bInputLocked);
    const int moves = listInvokes("vFocusOnNext");
    press(eMenuControl_ActionDown);
    press(eMenuControl_Ok);
    EXPECT_EQ(moves, listInvokes("vFocusOnNext"));
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
    // The menu is already in its outro, so the next active screen is the one it leaves for.
    FlashScreenBase* title = stepUntilActive();
    ASSERT_NE(nullptr, title);
    EXPECT_EQ((std::vector<int>{kScreen_Title}), chain());
}

TEST_F(MainMenuTest, ARefusedEntryHoldsOkAndCancelForATenthOfASecondOfIdleList)
{
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    // The movie shows entry 2 locked.
    GFxValue root = menu->getRoot();
    // The lock is set in the movie alone, behind the screen's back, so the refusal has to come
    // from the movie.
    const GFxValue lock[2] = {GFxValue(2.0), GFxValue(true)};
    ASSERT_TRUE(root.Invoke("vSetButtonLock", nullptr, lock, 2));
    press(eMenuControl_ActionDown);
    frame();
    press(eMenuControl_ActionDown);
    frame();
    ASSERT_EQ(2, selection(*menu));
    press(eMenuControl_Ok);
    // OK locks the input until the movie answers; the refusal then lifts the lock and the short
    // delay takes over.
    EXPECT_TRUE(menu->getList().m_bInputLocked);
    frame();  // "list_locked_item_selected"
    EXPECT_FALSE(menu->getList().m_bInputLocked);
    // Set to 0.1 s, and already counting in the frame that brought it.
    EXPECT_GT(menu->getList().m_fSelectDelay, 0.08f);
    // One frame of 1/60 s off 0.1 leaves about 0.083, which lies between the two bounds.
    EXPECT_LE(menu->getList().m_fSelectDelay, 0.1f);
    EXPECT_EQ(1, listInvokes("vSetFocusedButtonSlidePercentage"));
    EXPECT_EQ("0", lastInvokeArgs("r_list", "vSetFocusedButtonSlidePercentage"));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, menu->getScreenState());

    // 0.04 s frames: 0.083 -> 0.043 -> 0.003 -> -0.037, then buttons count again.
    const int changes = listInvokes("vChangeFocus");
    press(eMenuControl_Cancel, 0.04f);
    press(eMenuControl_Ok, 0.04f);
    // This press takes the delay from 0.003 to below zero and is still ignored; a button counts
    // from the frame after that.
    press(eMenuControl_Ok, 0.04f);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, menu->getScreenState());
    EXPECT_EQ(changes, listInvokes("vChangeFocus"));
    press(eMenuControl_Ok, 0.04f);
    // An accepted OK shows up as one vChangeFocus on the right list.
    EXPECT_EQ(changes + 1, listInvokes("vChangeFocus"));
}

TEST_F(MainMenuTest, TheRandomSongDrawsSeededSongsUntilOneIsUnlocked)
{
    struct SCase {
        const char* name;
        std::vector<int> unlocked;
    };
    const SCase cases[] = {
        {"every song unlocked", {}},  // filled below
        {"only song 17", {17}},
        {"two songs", {3, 28}},
        {"none", {}},
    };
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(cases[c].name);
        // Case 0 unlocks all 30 songs; the others start from none and add just the songs they
        // name.
        for (bool& u : lists.unlocked)
            u = c == 0;
        for (int song : cases[c].unlocked)
            lists.unlocked[song] = true;
        lists.sessionSongs.clear();
        // Cleared before the menu opens, so the match with draws below also shows that opening it
        // queries no song.
        lists.unlockQueries = 0;
        ASSERT_NE(nullptr, checked(c == 0 ? open(kScreen_MainMenu) : reopen(kScreen_MainMenu)));

        // A different seed for each case: 12345, 13122, 13899 and 14676.
        const uint32_t seed = 12345u + 777u * unsigned(c);
        // The draws the menu should make.
        gRandomNumber = seed;
        int draws = 0;
        int song = -1;
        // Plays the draw through in advance with the same generator and range, stopping at the
        // first unlocked song or at the limit.
        while (draws < MainMenuScreen::kMaxSongDraws) {
            song = iRand(0, 29);
            ++draws;
            if (lists.unlocked[song])
                break;
        }
        const uint32_t after = gRandomNumber;

        // Winds the generator back so the menu meets the same sequence. A random draw elsewhere
        // during choose() would break the comparison.
        gRandomNumber = seed;
        FlashScreenBase* next = choose(0);
        ASSERT_NE(nullptr, next);
        EXPECT_EQ(kScreen_SongSelect, next->eGetScreenType());
        EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu, kScreen_SongSelect}), chain());
        ASSERT_EQ(1u, lists.sessionSongs.size());
        // With no song unlocked this is the last one drawn: after the limit the menu goes on with
        // a locked song.
        EXPECT_EQ(song, lists.sessionSongs[0]);
        EXPECT_EQ(draws, lists.unlockQueries);
        // Equal generator state means the menu drew exactly as many numbers as the rehearsal.
        EXPECT_EQ(after, gRandomNumber);
        if (c == 3) {
            EXPECT_EQ(1000, draws);
        }
    }
}

TEST_F(MainMenuTest, EachEntryOpensItsScreen)
{
    struct SCase {
        int entry;
        int startMode;
        std::vector<int> chain;
        std::vector<std::string> calls;
    };
    const SCase cases[] = {
        {1, 1, {kScreen_Title, kScreen_MainMenu, kScreen_DifficultySelect}, {"mode 0", "difficulty 0"}},
        {2, 0, {kScreen_Title, kScreen_MainMenu, kScreen_SongSelect}, {"mode 1"}},
        {3, 0, {kScreen_Title, kScreen_MainMenu, kScreen_Badges}, {}},
        {4, 0, {kScreen_Title, kScreen_MainMenu, kScreen_Options}, {}},
        {5, 0, {kScreen_Title}, {}},
    };
    bool first = true;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.entry);
        // The starting values differ from those the entry sets: entry 1 goes from mode 1 to 0 and
        // from difficulty 2 to 0, entry 2 from mode 0 to 1. Writing the fields directly leaves
        // nothing in calls.
        lists.gameMode = c.startMode;
        lists.difficulty = 2;
        // reopen() empties calls, so each row is compared with its own calls alone.
        ASSERT_NE(nullptr, checked(first ? open(kScreen_MainMenu) : reopen(kScreen_MainMenu)));
        first = false;
        ASSERT_TRUE(gPastStartMenu);
        FlashScreenBase* next = choose(c.entry);
        ASSERT_NE(nullptr, next);
        EXPECT_EQ(c.chain, chain());
        EXPECT_EQ(c.calls, lists.calls);
        // Entry 5 goes back to the title, which is the one case here that clears the flag.
        EXPECT_EQ(c.entry != 5, gPastStartMenu);
        EXPECT_TRUE(lists.sessionSongs.empty());
    }
}

TEST_F(MainMenuTest, TheWelcomeWaitsForTheSaveSystemAndTheTutorialAndComesOncePerVisit)
{
    // Each condition is withheld in turn, starting before the menu opens, so neither one alone can
    // let the welcome through.
    lists.saveSetUp = false;
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    for (int i = 0; i < 5; ++i)
        frame();
    lists.saveSetUp = true;
    lists.welcomeReady = false;
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(0, lists.said("Play_MainMenu_Lupa_2"));
    EXPECT_FALSE(menu->isWelcomeSaid());
    lists.welcomeReady = true;
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
    // The focused entry's line follows after a quiet second.
    for (int i = 0; i < 70; ++i)
        frame();
    // 70 frames are about 1.17 s, just past the second. The services report speech as finished at
    // once, so the welcome does not hold the line up.
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_31", eVOPriority_Low));
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2"));

    // A new visit (back from the badges) says it again.
    FlashScreenBase* badges = choose(3);
    ASSERT_NE(nullptr, badges);
    badges->getParent()->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    ASSERT_NE(nullptr, checked(stepUntilActive()));
    frame();
    // The lines were not cleared, so this is one welcome from each visit.
    EXPECT_EQ(2, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
}

TEST_F(MainMenuTest, AFocusChangeSaysTheLabelAndQueuesTheEntryLine)
{
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    for (int i = 0; i < 3; ++i)
        frame();
    // Drops what was said on arrival, the welcome included, so the counts below start from the
    // focus change.
    lists.lines.clear();
    press(eMenuControl_ActionDown);
    frame();
    EXPECT_EQ(1, selection(*menu));
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_3", eVOPriority_Normal));
    // The entry's line waits for 4 s of quiet after the label line.
    for (int i = 0; i < 200; ++i)
        frame();
    // 200 frames are about 3.3 s, still short of the 4 s; the 50 that follow bring it to about 4.2
    // s.
    EXPECT_EQ(0, lists.said("Play_MainMenu_Lupa_32"));
    for (int i = 0; i < 50; ++i)
        frame();
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_32", eVOPriority_Low));

    // A focus the entries do not have says nothing.
    lists.lines.clear();
    GFxValue list = menu->getList().m_aoList[CListScreenCore::kRightList];
    movieCalls("list_focus_gained", {list, GFxValue(9.0)});
    // The screen takes over the index the movie reports even though its entries end at 5; only the
    // speech is held back.
    EXPECT_EQ(9, selection(*menu));
    EXPECT_TRUE(lists.lines.empty());
}

TEST_F(MainMenuTest, WithoutAControllerThePlayerOneInputIsIgnored)
{
    // Port -1 leaves player one without a controller. press() still sets the buttons on the first
    // remote, but they no longer reach the player.
    gGame.setPlayerPhysicalControllerPort(0, -1);
    MainMenuScreen* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    press(eMenuControl_ActionDown);
    press(eMenuControl_Ok);
    press(eMenuControl_Cancel);
    EXPECT_EQ(0, listInvokes("vFocusOnNext"));
    EXPECT_EQ(0, listInvokes("vChangeFocus"));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, menu->getScreenState());
    // The base step is skipped too: no idle line in 5 s.
    for (int i = 0; i < 300; ++i)
        frame();
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2"));  // the welcome comes all the same
    // The welcome is the single line in 5 s, though the entry line normally follows after one
    // quiet second.
    EXPECT_EQ(1u, lists.lines.size());
    gGame.setPlayerPhysicalControllerPort(0, 0);
    for (int i = 0; i < 70; ++i)
        frame();
    // With the port back, the entry line arrives within 70 frames: it was held up, not lost.
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_31"));
}

}  // namespace
