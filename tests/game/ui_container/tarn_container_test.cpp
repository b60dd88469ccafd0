// The game's container and the menu facade: screens built by id, the
// dependencies each screen asks for, menu results and the return screen,
// and the facade without a container.
#include "tests/game/ui_container/container_fixture.h"

#include "engine/game/gamebase.h"
#include "game/ui/overlay.h"
#include "game/ui/quitflag.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "sdk/flash/gfx_renderer.h"

#include <cstdio>

namespace {

// Drives the menu facade and its container through whole menu sessions and checks what comes out:
// the chain of screens, the logged Flash calls, the result codes and the globals. A fixture test
// starts a container movie, chooses a screen, activates the menus and steps frames, because the
// movie's answers arrive only while processInput runs. The screen has to be chosen before
// activation, since running menus ignore a new choice. The quit flag, the overlay and the level
// name are shared globals, so they are put in a known state around the tests. The last test builds
// a facade of its own and needs none of this.
class TarnContainerTest : public MenuContainerTest {
protected:
    void SetUp() override
    {
        MenuContainerTest::SetUp();
        gMenuController->setupMenus();
        container = gMenuController->getTarnContainer();
        ASSERT_NE(nullptr, container);
        gQuitFlag = 0;
        gOverlay->setEnable(false);
        // The name starts non-empty so that a result which empties it can be told from one which
        // leaves it alone.
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "song.lvl");
    }
    void TearDown() override
    {
        // The menus close before the base fixture is torn down, while what they were started with
        // is still there.
        gMenuController->exitMenuSystem();
        gQuitFlag = 0;
        gLevelToLoad[0] = '\0';
        MenuContainerTest::TearDown();
    }
    // The front-end container movie that answers by itself.
    void startWithDemoMovie(const CMovieText& movie = CMovieText("container"))
    {
        addMovie("FrontEndContainer.gfx", movie);
        start();
    }
    // Activates and steps until the screens have loaded.
    void open(int frames = 4)
    {
        gMenuController->activateMenuSystem();
        // Activation alone only sends the dependency requests. The answers, the push and the
        // screen's own loading need frames, hence several steps.
        for (int i = 0; i < frames; ++i)
            gMenuController->processInput(1.0f / 60.0f);
    }
    // The chain from the top screen down to its first ancestor, as ids.
    std::vector<int> chain() const
    {
        std::vector<int> ids;
        // The walk goes from child to parent, so each id is put in at the front and the oldest
        // ancestor ends up first: song select over 19, 1 and 0 reads {0, 1, 19, 22}.
        for (FlashScreenBase* s = container->getTopScreen(); s; s = s->getParent())
            ids.insert(ids.begin(), s->eGetScreenType());
        return ids;
    }
    void postResult(int code, bool withReturn = false, int returnScreen = -1)
    {
        // The first value carries the result code, the second the screen to return to, which is -1
        // when there is none. The tests look for the effects after the next processInput.
        FlashEvent event(eFlashEvent_MenuResult);
        event.nValue1 = code;
        event.bFlag = withReturn;
        event.nValue2 = returnScreen;
        container->vHandleEvent(event);
    }

    // Borrowed from gMenuController. It stays usable after exitMenuSystem, which the tests rely on
    // to choose the next screen.
    TarnScreenContainer* container = nullptr;
};

TEST_F(TarnContainerTest, ScreensAreBuiltById)
{
    struct SCase {
        int id;
        int gameMode;
        std::vector<int> chain;
        const char* flashName;
    };
    // Ids 20 and 7 end at the splash screen, chain {0}. Id 22 appears twice because its parents
    // depend on the game mode: 19 is in the chain in mode 0 and left out in mode 1.
    const SCase cases[] = {
        {0, 0, {0}, "SplashScreen.swf"},
        {1, 0, {0, 1}, "ScrollingListScreen.swf"},
        {3, 0, {3}, "ScrollingListScreen.swf"},
        {4, 0, {4}, "ScrollingListScreen.swf"},
        {12, 0, {12}, "LoadingScreen_Generic.swf"},
        {15, 0, {15}, "AfterActionReviewScreen.swf"},
        {22, 0, {0, 1, 19, 22}, "SongSelectScreen.swf"},
        {22, 1, {0, 1, 22}, "SongSelectScreen.swf"},
        {20, 0, {0}, "SplashScreen.swf"},
        {7, 0, {0}, "SplashScreen.swf"},
    };
    startWithDemoMovie();
    for (const SCase& c : cases) {
        services.gameMode = c.gameMode;
        // The previous case's menus must be closed first, or the activation in open() would change
        // nothing. The log is cleared next so that the push count of 1 belongs to this case alone.
        gMenuController->exitMenuSystem();
        GFlashControlClearLog();
        container->setScreenToLoad(c.id);
        open();
        EXPECT_EQ(c.chain, chain()) << "screen " << c.id << " mode " << c.gameMode;
        // Only the shown screen is pushed; the others wait as parents.
        EXPECT_EQ(1, container->getStackCount()) << c.id;
        EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen")) << c.id;
        // The log keeps string arguments in quotes, so the expected name is wrapped in them too.
        EXPECT_STREQ(("\"" + std::string(c.flashName) + "\"").c_str(),
                     GFlashControlLastArgs(eFlashLog_Invoke, "_root.vPushScreen"))
            << c.id;
        for (int id : c.chain)
            EXPECT_NE(nullptr, container->getScreen(id)) << c.id << " " << id;
    }
}

TEST_F(TarnContainerTest, EachScreenAsksForItsDependencies)
{
    struct SCase {
        int id;
        unsigned mask;
    };
    // The mask has one bit per dependency: 0x83 is 0x80 + 0x02 + 0x01, three of them, which
    // matches the three requests the title makes in the next test.
    const SCase cases[] = {{0, 0x83}, {1, 0x83}, {22, 0x83}, {12, 0x02}, {3, 0x03}, {15, 0x03}, {4, 0}, {19, 0}};
    startWithDemoMovie(MenuContainerTest::silentContainer());
    for (const SCase& c : cases) {
        gMenuController->exitMenuSystem();
        container->setScreenToLoad(c.id);
        gMenuController->activateMenuSystem();
        EXPECT_EQ(c.mask, container->getDependencyMask()) << c.id;
    }
    // Activating the running menus for another screen changes nothing.
    container->setScreenToLoad(kScreen_Title);
    gMenuController->activateMenuSystem();
    // The last case, id 19, left the mask at 0. The title would have made it 0x83, so a 0 here
    // shows that the second activation was ignored.
    EXPECT_EQ(0u, container->getDependencyMask());
}

TEST_F(TarnContainerTest, TheTitleAsksForIconsBackgroundAndCountdownBeforeTheSplashLoads)
{
    startWithDemoMovie();
    EXPECT_TRUE(gMenuController->prepTitleMenu());
    gMenuController->activateMenuSystem();
    ASSERT_EQ(2, GFlashControlCount(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));
    EXPECT_STREQ("\"Countdown.swf\", 1000", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vLoadDependencyIntoLevel"));
    // The push is held back until the dependencies have answered.
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    gMenuController->processInput(1.0f / 60.0f);  // the three answers come in this frame
    EXPECT_EQ(3, container->getDependenciesLoaded());
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    // The log shows every request before the push.
    const HostVector<SFlashLogEntry>& log = GFlashControlGetLog();
    // Index of the last request and of the first push. If no push is found, push stays -1 and the
    // comparison below fails.
    int lastRequest = -1, push = -1;
    for (int i = 0; i < int(log.size()); ++i) {
        if (log[size_t(i)].kind != eFlashLog_Invoke)
            continue;
        if (log[size_t(i)].name.find("vLoadDependency") != HostString::npos)
            lastRequest = i;
        if (log[size_t(i)].name == "_root.vPushScreen" && push < 0)
            push = i;
    }
    EXPECT_LT(lastRequest, push);
}

TEST_F(TarnContainerTest, MenuResultsActAsTheTableSays)
{
    struct SCase {
        int code;
        bool deactivates;
        int overlay;  // -1 unchanged
        bool quits;
        bool emptiesLevel;
    };
    const SCase cases[] = {
        {1, true, 1, false, false},  {2, true, 1, false, false},   {6, true, -1, false, false},
        {9, true, -1, false, false}, {10, true, 0, true, true},    {17, true, 0, false, true},
        {18, true, 1, false, false}, {5, false, -1, false, false}, {-3, false, -1, false, false},
    };
    startWithDemoMovie();
    for (const SCase& c : cases) {
        gQuitFlag = 0;
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "song.lvl");
        // Code 10 must switch the overlay off, so it starts on. Code 1 must switch it on, so it
        // starts off. With -1 it starts off and has to stay so.
        const bool overlayBefore = (c.overlay == 0);  // start from the other state
        gOverlay->setEnable(overlayBefore);
        gMenuController->exitMenuSystem();
        gMenuController->prepPauseMenu();
        open();
        ASSERT_TRUE(gMenuController->isMenuActive()) << c.code;
        postResult(c.code);
        EXPECT_EQ(c.code, gMenuController->processInput(1.0f / 60.0f)) << c.code;
        EXPECT_EQ(!c.deactivates, gMenuController->isMenuActive()) << c.code;
        EXPECT_EQ(c.overlay < 0 ? overlayBefore : c.overlay == 1, gOverlay->isEnabled()) << c.code;
        EXPECT_EQ(c.quits ? 1 : 0, gQuitFlag) << c.code;
        EXPECT_EQ(c.emptiesLevel, gLevelToLoad[0] == '\0') << c.code;
        // A code the container does not act on stays pending and comes
        // back every frame; the others are handed over once.
        EXPECT_EQ(c.deactivates ? 0 : c.code, gMenuController->processInput(1.0f / 60.0f)) << c.code;
    }
    gQuitFlag = 0;
}

TEST_F(TarnContainerTest, LeavingTheResultsComesBackAtSongSelectAfterLoading)
{
    startWithDemoMovie();
    services.gameMode = 0;
    ASSERT_TRUE(gMenuController->prepAfterActionReviewScreen());
    // Twelve frames instead of four, because the screen must have become Active and not merely
    // been built.
    open(12);
    ASSERT_EQ(std::vector<int>{15}, chain());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, container->getTopScreen()->getScreenState());

    postResult(17, true, 22);
    EXPECT_EQ(17, gMenuController->processInput(1.0f / 60.0f));
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ('\0', gLevelToLoad[0]);
    // Acting on the result must itself destroy the screens, as exitMenuSystem has not been called
    // yet.
    EXPECT_EQ(0, CProbeScreen::sLive);

    // The loading screen keeps its own id.
    gMenuController->prepLoadingScreen();
    open();
    EXPECT_EQ(std::vector<int>{12}, chain());
    gMenuController->exitMenuSystem();

    // The next menus come up at the return screen.
    gMenuController->prepMainMenu();
    open();
    // Without a stored return screen the main menu gives {0, 1}, as the end of this test shows.
    // The 22 posted with the result has outlived the loading screen and takes its place.
    EXPECT_EQ((std::vector<int>{0, 1, 19, 22}), chain());
    EXPECT_STREQ("\"SongSelectScreen.swf\"", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vPushScreen"));
    // The return screen is used once.
    EXPECT_EQ(-1, container->getReturnScreen());
    gMenuController->exitMenuSystem();
    gMenuController->prepMainMenu();
    open();
    EXPECT_EQ((std::vector<int>{0, 1}), chain());
}

TEST_F(TarnContainerTest, TheFacadeForwardsAndTheGameIsDrawnBehind)
{
    startWithDemoMovie();
    EXPECT_TRUE(gMenuController->getRenderGameBehindMenu());
    EXPECT_FALSE(container->bSimGameBehindMenu());
    EXPECT_FALSE(gMenuController->isMenuActive());
    gMenuController->prepPauseMenu();
    EXPECT_EQ(MenuWrapper::kScreenPause, gMenuController->getNextScreen());
    open();
    EXPECT_TRUE(gMenuController->isMenuActive());
    GRenderer* renderer = CScaleformGFx::getRenderer();
    ASSERT_NE(nullptr, renderer);
    renderer->ClearRecords();
    gMenuController->render();
    EXPECT_EQ(1, renderer->CountRecords(GRenderer::Rec_Display));
    gMenuController->exitMenuSystem();
    gMenuController->renderScreen();  // inactive: nothing
    gMenuController->render();        // no movie: nothing
    // The count is still the 1 from the render above, so neither call after the exit drew
    // anything.
    EXPECT_EQ(1, renderer->CountRecords(GRenderer::Rec_Display));
    EXPECT_EQ(0, services.dialogRenders);
}

TEST(MenuFacade, WithoutAContainerEverythingIsANoOp)
{
    MenuWrapper facade;
    // The constructor already makes a container, so kill() is needed to reach the state under
    // test.
    ASSERT_NE(nullptr, facade.getContainer());
    facade.kill();
    EXPECT_EQ(nullptr, facade.getContainer());
    EXPECT_EQ(0, facade.processInput(0.1f));
    EXPECT_TRUE(facade.prepTitleMenu());
    EXPECT_EQ(-1, facade.getNextScreen());
    facade.activateMenuSystem();
    EXPECT_FALSE(facade.isMenuActive());
    EXPECT_FALSE(facade.getRenderGameBehindMenu());
    facade.ReleaseFrontEnd();
    facade.ReleaseInGame();
    facade.render();
    facade.renderScreen();
    facade.setMenuResult(1);
    // The result set without a container is dropped, not kept: this returns 0 and not 1.
    EXPECT_EQ(0, facade.processInput(0.1f));
    // Starting again makes a new container.
    facade.setupMenus();
    EXPECT_NE(nullptr, facade.getContainer());
    facade.kill();
}

}  // namespace
