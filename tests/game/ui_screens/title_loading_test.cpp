// The title screen and the loading screen in the game's menu container:
// the title's single button, its one selection on OK, the main menu it
// opens and the flag it clears; the loading screen's movie by the session,
// its text and its loading line.
#include "tests/game/ui_screens/front_end_screens_fixture.h"

#include "engine/math/random.h"
#include "game/ui/screens/loading_screen.h"
#include "game/ui/screens/splash_screen.h"
#include "game/ui/ui_localization.h"

namespace {

// Common ground of the title tests. A test calls openTitle first, which leaves the title active
// with its intro over, then steps frames with or without a button and reads the result from the
// screen itself, the Flash log and the recorded voice lines.
class TitleScreenTest : public FrontEndScreenTest {
protected:
    void SetUp() override
    {
        FrontEndScreenTest::SetUp();
        addMovie("SplashScreen.gfx",
                 CMovieText("list").param("lists", "list").param("select_flag", "number"));
        addMovie("ScrollingListScreen.gfx", CMovieText("list").param("lists", "r_list l_list"));
    }
    void TearDown() override
    {
        // The flag is a global that the main menu sets, and a test may end with that menu open, so
        // it is put back here or it would carry over into the next test.
        gPastStartMenu = false;
        FrontEndScreenTest::TearDown();
    }
    // The title screen comes up and plays its intro to the end.
    void openTitle()
    {
        startOnce();
        // Raised by hand before the title is prepared: a later false then proves that the title
        // cleared it, not that nobody had set it.
        gPastStartMenu = true;
        ASSERT_TRUE(gMenuController->prepTitleMenu());
        gMenuController->activateMenuSystem();
        ASSERT_TRUE(runUntil([&] { return top() && top()->getScreenState() == FlashScreenBase::eScreenState_Active; }));
        title = static_cast<SplashScreen*>(top());
        ASSERT_EQ(kScreen_Title, title->eGetScreenType());
    }
    static int invokes(const char* path) { return GFlashControlCount(eFlashLog_Invoke, path); }
    // The log gives null when the path was never invoked; that becomes an empty string, so a
    // missing call fails the comparison instead of building a std::string from null.
    static std::string lastArgs(const char* path)
    {
        const char* args = GFlashControlLastArgs(eFlashLog_Invoke, path);
        return args ? args : "";
    }

    SplashScreen* title = nullptr;
};

TEST_F(TitleScreenTest, TheTitleBuildsItsButtonAndClearsThePastStartFlag)
{
    openTitle();
    EXPECT_FALSE(gPastStartMenu);
    EXPECT_EQ("\"$Panel_SplashScreen_2\", true", lastArgs("_root.screen1.list.vAdd"));
    EXPECT_EQ(1, invokes("_root.screen1.list.vAdd"));
    EXPECT_EQ("\"$Panel_SplashScreen_1\"", lastArgs("_root.screen1.vSetInstructionText"));
    GFxValue selection;
    container->getContainerView()->GetVariable(&selection, "_root.screen1.m_nDefaultSelection");
    EXPECT_EQ(GFxValue(-1), selection);
    EXPECT_EQ("true", lastArgs("_root.screen1.list.vEnableRollAndLockMode"));
    // Focus set while the screen is built is logged as "0, true", while the focus change of an OK
    // press is logged as "0, 1", so the arguments tell the two apart.
    EXPECT_EQ("0, true", lastArgs("_root.screen1.list.vChangeFocus"));
    ASSERT_EQ(1, title->getList().getItemCount());
    EXPECT_STREQ("$Panel_SplashScreen_2", title->getList().getItem(0).m_szLabel);
    EXPECT_TRUE(title->getList().getItem(0).m_bEnabled);
    // The intro's end says the prompt; focusing the button selected nothing.
    ASSERT_FALSE(voice.lines.empty());
    EXPECT_EQ("Play_Enrollment_Lupa_16", voice.lines.back().line);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, title->getScreenState());
    EXPECT_EQ(-1, title->getSelection());
}

TEST_F(TitleScreenTest, OkSelectsOnceAndOpensTheMainMenuWhichSetsThePastStartFlag)
{
    openTitle();
    // The title's own setup already called vChangeFocus once. Clearing the log here leaves only
    // what the presses cause, so the count below is 1 and not 2.
    GFlashControlClearLog();
    frame(0, kOkButton);
    EXPECT_EQ(1.0f, title->getSlidePercent());
    frame(0, kOkButton);  // while the button slides: ignored
    EXPECT_EQ(1, invokes("_root.screen1.list.vChangeFocus"));
    EXPECT_EQ("0, 1", lastArgs("_root.screen1.list.vChangeFocus"));
    EXPECT_EQ("1", lastArgs("_root.screen1.list.vSetFocusedButtonSlidePercentage"));

    ASSERT_TRUE(runUntil([&] { return top() && top() != title && top()->eGetScreenType() == kScreen_MainMenu; }, 20))
        << GFlashControlLogText().c_str();
    EXPECT_EQ(0, title->getSelection());
    // The main menu hangs under the title as its child and both links must agree. That is also why
    // the container's stack count stays at 1 below, although two screens exist.
    EXPECT_EQ(title, top()->getParent());
    EXPECT_EQ(top(), title->getChild());
    ASSERT_TRUE(runUntil([&] { return top()->getScreenState() == FlashScreenBase::eScreenState_Active; }, 20));
    EXPECT_TRUE(gPastStartMenu);
    EXPECT_EQ(1, container->getStackCount());
}

TEST_F(TitleScreenTest, TheMainMenusReturnBringsTheTitleBackAndClearsTheFlag)
{
    openTitle();
    frame(0, kOkButton);
    ASSERT_TRUE(runUntil([&] { return top() && top()->eGetScreenType() == kScreen_MainMenu &&
                                      top()->getScreenState() == FlashScreenBase::eScreenState_Active; }, 30));
    // Checked before going back, so that the false at the end is a real change made by the title's
    // return.
    ASSERT_TRUE(gPastStartMenu);
    frame(0, kCancelButton);
    ASSERT_TRUE(runUntil([&] { return top() == title && title->getScreenState() == FlashScreenBase::eScreenState_Active; },
                         30));
    EXPECT_EQ(nullptr, title->getChild());
    EXPECT_FALSE(gPastStartMenu);
    // The title is new again: one OK selects once more.
    EXPECT_EQ(0.0f, title->getSlidePercent());
}

TEST_F(TitleScreenTest, WithoutAControllerTheTitleIgnoresTheFrameItsIdleLinesIncluded)
{
    openTitle();
    // Ends the prompt that the intro's end started, so that the title is in its quiet time with
    // the idle timer above zero when the controller goes away.
    voice.endLine();
    game->controls[0].controllerIndex = -1;
    const float idle = title->getIdleTimer();
    ASSERT_GT(idle, 0.0f);
    // OK is sent in each of the 600 frames, more than twice the 250 that bring the idle prompt
    // further down. A timer that still ran, or a press that was still heard, would show in the
    // values compared next.
    for (int i = 0; i < 600; ++i)
        frame(0, kOkButton);
    EXPECT_EQ(idle, title->getIdleTimer());
    EXPECT_EQ(0.0f, title->getSlidePercent());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, title->getScreenState());
    // The remote comes back: the idle prompt follows 4 s of quiet.
    game->controls[0].controllerIndex = 0;
    // The idle prompt has the same name as the one said after the intro, so the name alone proves
    // nothing; the count has to grow past this value as well.
    const size_t said = voice.lines.size();
    for (int i = 0; i < 250; ++i)
        frame();
    ASSERT_GT(voice.lines.size(), said);
    EXPECT_EQ("Play_Enrollment_Lupa_16", voice.lines.back().line);
}

TEST_F(TitleScreenTest, ARepeatedEndOfTheOutroOpensOneMainMenu)
{
    openTitle();
    frame(0, kOkButton);
    ASSERT_TRUE(runUntil([&] { return title->getChild() != nullptr; }, 20));
    FlashScreenBase* mainMenu = title->getChild();
    const int stack = container->getStackCount();
    // State 2 is the report that the outro has ended. The movie has already sent it once, as the
    // child exists, and here it is handed straight to the callback a second time.
    const GFxValue state(2);
    title->vFlashCallback(container->getContainerView(), "set_screen_state", &state, 1);
    // Compares the pointer and not just the screen type, since a second main menu in place of the
    // first would have the same type.
    EXPECT_EQ(mainMenu, title->getChild());
    EXPECT_EQ(stack, container->getStackCount());
}

// Adds to the front end what the loading screen depends on: an English text file on the scratch
// disc and the global random number. Language, random number and text database outlive a test, so
// TearDown puts them back or destroys them before the base cleans up.
class LoadingScreenTest : public FrontEndScreenTest {
protected:
    void SetUp() override
    {
        FrontEndScreenTest::SetUp();
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
        ::mkdir((root + "/world").c_str(), 0755);
        ::mkdir((root + "/world/en").c_str(), 0755);
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before a test loads it.
        std::ofstream(root + "/world/en/ui.txt") << "Panel_Loading_1, Loading...\n";
        savedRandom = gRandomNumber;
    }
    void TearDown() override
    {
        gRandomNumber = savedRandom;
        UILocalization::destroyInstance();
        setCurrentLanguage(savedLanguage);
        FrontEndScreenTest::TearDown();
    }
    void openLoading()
    {
        // Leaves the menus first so that each call builds a new screen; the movie and the line are
        // chosen at that point. The log is cleared next, so the last arguments read later belong
        // to this screen.
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        ASSERT_TRUE(gMenuController->prepLoadingScreen());
        gMenuController->activateMenuSystem();
        ASSERT_TRUE(runUntil([&] { return top() && top()->getScreenState() == FlashScreenBase::eScreenState_Active; }));
    }

    ELanguage savedLanguage = eLanguage_English;
    uint32_t savedRandom = 0;
};

TEST_F(LoadingScreenTest, TheMovieFollowsTheSessionWhenTheScreenIsBuilt)
{
    struct SCase {
        bool firstLoad;
        int brand;
        const char* movie;
    };
    // The first load wins over the brand: brand 3 gives the generic movie there and the Temmo one
    // otherwise. Brands outside 0 to 3, here 4 and -1, fall back to the movie of brand 0.
    const SCase cases[] = {
        {true, 3, "LoadingScreen_Generic.swf"}, {false, 0, "LoadingScreen_Lupa.swf"},
        {false, 1, "LoadingScreen_Rafto.swf"},  {false, 2, "LoadingScreen_KWF.swf"},
        {false, 3, "LoadingScreen_Temmo.swf"},  {false, 4, "LoadingScreen_Lupa.swf"},
        {false, -1, "LoadingScreen_Lupa.swf"},
    };
    startOnce();
    for (const SCase& c : cases) {
        voice.firstLoad = c.firstLoad;
        voice.brand = c.brand;
        // The choice is asked for directly before any screen of this case exists, then compared
        // with what the built screen names and what was pushed to the movie's root.
        EXPECT_STREQ(c.movie, LoadingScreen::szChooseFlashAssetName()) << c.brand;
        openLoading();
        EXPECT_EQ(kScreen_Loading, top()->eGetScreenType());
        EXPECT_STREQ(c.movie, top()->getFlashName()) << c.brand;
        EXPECT_EQ("\"" + std::string(c.movie) + "\"",
                  std::string(GFlashControlLastArgs(eFlashLog_Invoke, "_root.vPushScreen")))
            << c.brand;
    }
}

TEST_F(LoadingScreenTest, BeforeASongOneSeededDrawPicksTheLineInTheFrontEndThereIsNone)
{
    // Each bank holds one of the two lines: a post shows only when the
    // screen said that one. Seed 1 draws 1103527590 (even: line 3), seed 2
    // draws 59559187 (odd: line 2).
    addPostedBank("Line2.bnk", kPostedBankBase + 2, {"Play_LoadingScreen_Lupa_2"});
    addPostedBank("Line3.bnk", kPostedBankBase + 3, {"Play_LoadingScreen_Lupa_3"});
    startOnce();
    startSound();
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    struct SCase {
        bool firstLoad;
        uint32_t seed;
        const char* bank;
        int draws;
        int posts;
    };
    // The two first-load rows load the very bank whose line their seed would pick, so zero posts
    // there means that no line was said, not that it was missing from the bank.
    const SCase cases[] = {
        {true, 1u, "Line3.bnk", 0, 0},  {true, 2u, "Line2.bnk", 0, 0},  {false, 1u, "Line3.bnk", 1, 1},
        {false, 1u, "Line2.bnk", 1, 0}, {false, 2u, "Line2.bnk", 1, 1}, {false, 2u, "Line3.bnk", 1, 0},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(gSound->loadBank(c.bank));
        // Lets earlier posts run out, so that posts() counts this case alone.
        drain();
        voice.firstLoad = c.firstLoad;
        voice.brand = 3;
        gRandomNumber = c.seed;
        // Repeats the generator's step once for each expected draw. With no draws it stays the
        // seed itself, so a first load must leave the random number untouched; a second draw in
        // the other rows would fail the comparison too.
        uint32_t expected = c.seed;
        for (int i = 0; i < c.draws; ++i)
            expected = (expected * 1103515245u + 12345u) & 0x7FFFFFFFu;
        openLoading();
        const std::string what = std::string(c.bank) + " seed " + std::to_string(c.seed);
        EXPECT_EQ(expected, gRandomNumber) << what;
        EXPECT_EQ(c.posts, posts()) << what;
        EXPECT_STREQ("\"Loading...\"", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.vSetText")) << what;
        // The screen is closed before its bank is unloaded, and the unload leaves the next case
        // with only its own bank, on which the post counts rely.
        gMenuController->exitMenuSystem();
        EXPECT_TRUE(gSound->unloadBank(c.bank));
    }
}

}  // namespace
