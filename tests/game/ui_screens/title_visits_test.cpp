// The title screen over several trips to the main menu and back: each trip
// selects once, opens one main menu and brings back a title that behaves
// like the first, its prompt and idle line included.
#include "tests/game/ui_screens/front_end_screens_fixture.h"

#include "game/ui/screens/splash_screen.h"

namespace {

// Keeps one title screen through whole round trips, where what an earlier visit left behind could
// show. The title pointer stays the same throughout, and active() tells whether a given screen is
// back on top and past its intro.
class TitleVisitTest : public FrontEndScreenTest {
protected:
    void SetUp() override
    {
        FrontEndScreenTest::SetUp();
        addMovie("SplashScreen.gfx", CMovieText("list").param("lists", "list").param("select_flag", "number"));
        addMovie("ScrollingListScreen.gfx", CMovieText("list").param("lists", "r_list l_list"));
    }
    void TearDown() override
    {
        gPastStartMenu = false;
        FrontEndScreenTest::TearDown();
    }
    // The state is read only once the screen is known to be the top one. A null screen must be
    // ruled out by the caller, as the wait for the child does.
    bool active(FlashScreenBase* screen) const
    {
        return top() == screen && screen->getScreenState() == FlashScreenBase::eScreenState_Active;
    }
    // Asks the movie for the clip's path instead of writing it out, so the counts follow the title
    // wherever its clip sits on that trip.
    std::string titlePath() const { return title->getRoot().GetObjectNode()->GetPath(); }

    SplashScreen* title = nullptr;
};

TEST_F(TitleVisitTest, ThreeTripsToTheMainMenuEachSelectOnceAndComeBackTheSame)
{
    startOnce();
    ASSERT_TRUE(gMenuController->prepTitleMenu());
    gMenuController->activateMenuSystem();
    ASSERT_TRUE(runUntil([&] { return top() && top()->getScreenState() == FlashScreenBase::eScreenState_Active; }));
    title = static_cast<SplashScreen*>(top());
    ASSERT_EQ(kScreen_Title, title->eGetScreenType());

    for (int trip = 0; trip < 3; ++trip) {
        SCOPED_TRACE(trip);
        ASSERT_TRUE(active(title));
        EXPECT_FALSE(gPastStartMenu);
        EXPECT_EQ(1, container->getStackCount());
        EXPECT_EQ(nullptr, title->getChild());
        // The prompt was said as this intro ended.
        ASSERT_FALSE(voice.lines.empty());
        EXPECT_EQ("Play_Enrollment_Lupa_16", voice.lines.back().line);
        EXPECT_EQ(0.0f, title->getSlidePercent());
        const std::string list = titlePath() + ".list.";
        // The log is cleared before each return, so on later trips this counts only the calls of
        // the title's rebuilding: the button is added again, once, while the list still holds a
        // single item.
        EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, (list + "vAdd").c_str()));
        EXPECT_EQ(1, title->getList().getItemCount());

        // Two presses in a row select once.
        frame(0, kOkButton);
        frame(0, kOkButton);
        EXPECT_EQ(2, GFlashControlCount(eFlashLog_Invoke, (list + "vChangeFocus").c_str()));  // init + OK
        EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, (list + "vSetFocusedButtonSlidePercentage").c_str()));
        ASSERT_TRUE(runUntil([&] { return title->getChild() && active(title->getChild()); }, 40));
        FlashScreenBase* mainMenu = title->getChild();
        EXPECT_EQ(kScreen_MainMenu, mainMenu->eGetScreenType());
        EXPECT_EQ(title, mainMenu->getParent());
        EXPECT_EQ(0, title->getSelection());
        EXPECT_TRUE(gPastStartMenu);
        EXPECT_EQ(1, container->getStackCount());

        // Back from the main menu.
        GFlashControlClearLog();
        // Emptied before Cancel, so the prompt checked at the top of the next trip must have been
        // said anew.
        voice.lines.clear();
        frame(0, kCancelButton);
        ASSERT_TRUE(runUntil([&] { return active(title); }, 40));
    }
    // After the last trip the idle prompt comes again after the quiet time.
    const size_t said = voice.lines.size();
    for (int i = 0; i < 250; ++i)
        frame();
    // The last return has already said this same line, so only a grown count shows that the idle
    // prompt came.
    ASSERT_GT(voice.lines.size(), said);
    EXPECT_EQ("Play_Enrollment_Lupa_16", voice.lines.back().line);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, title->getScreenState());
}

TEST_F(TitleVisitTest, OkDuringTheIntroIsNotHeard)
{
    startOnce();
    ASSERT_TRUE(gMenuController->prepTitleMenu());
    gMenuController->activateMenuSystem();
    ASSERT_TRUE(runUntil([&] { return top() && top()->getScreenState() == FlashScreenBase::eScreenState_Intro; }));
    title = static_cast<SplashScreen*>(top());
    frame(0, kOkButton);
    // Confirms that the press fell within the intro; had the intro ended in that frame, the test
    // would prove nothing.
    ASSERT_EQ(FlashScreenBase::eScreenState_Intro, title->getScreenState());
    EXPECT_EQ(0.0f, title->getSlidePercent());
    ASSERT_TRUE(runUntil([&] { return title->getScreenState() == FlashScreenBase::eScreenState_Active; }));
    EXPECT_EQ(nullptr, title->getChild());
    // Further frames after the intro, in case the early press was kept and acted on late.
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(nullptr, title->getChild());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, title->getScreenState());
}

}  // namespace
