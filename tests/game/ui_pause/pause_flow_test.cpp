// The pause menu over several visits the way a level uses it: menus left
// by the game in mid-flight (a result not yet collected, a child screen up,
// an outro playing), paused again; the menu facade and the Flash kit shut
// down and started again while a pause is up; the level's movie files read
// from the asset cache, or from the disc when the cache is full; and the
// idle lines over a visit to a child screen.
#include "tests/game/ui_pause/pause_fixture.h"

#include "engine/core/newmsg.h"
#include "engine/game/menu_controls.h"
#include "engine/render/texture.h"
#include "game/ui/scaleform.h"
#include "game/ui/ui_localization.h"
#include "sdk/flash/gfx_view.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

using PauseFlowTest = PauseScreensTest;

// Every screen slot of the container is empty and nothing is stacked.
void expectNoScreensLeft(const FlashScreenContainerBase& box)
{
    for (int id = 0; id < FlashScreenContainerBase::kScreenTableSize; ++id)
        EXPECT_EQ(nullptr, box.getScreen(id)) << "screen id " << id;
    EXPECT_EQ(nullptr, box.getTopScreen());
}

// A resume the game never collected (it left the menus first) must not end
// the next pause before the player has done anything.
TEST_F(PauseFlowTest, AnUncollectedResultDoesNotEndTheNextPause)
{
    ASSERT_NE(nullptr, openPause());
    FlashEvent resume(eFlashEvent_MenuResult);
    resume.nValue1 = TarnScreenContainer::eMenuResult_Resume;
    container->vHandleEvent(resume);
    gMenuController->exitMenuSystem();
    EXPECT_FALSE(gMenuController->isMenuActive());
    expectNoScreensLeft(*container);

    PauseMenuScreen* again = openPause();
    ASSERT_NE(nullptr, again);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(0, frame()) << "frame " << i;
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(again, container->getTopScreen());

    // The player's own resume still ends it, once.
    std::vector<int> results;
    if (const int r = press(eMenuControl_Cancel))
        results.push_back(r);
    for (int r : runToResult())
        results.push_back(r);
    EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, results);
}

// The game leaves the menus while a child of the pause menu is up, or while
// the pause menu's outro towards a child plays: every screen goes, and the
// next pause is a fresh pause menu that resumes with one result.
TEST_F(PauseFlowTest, LeavingTheMenusInMidFlightThenPausingAgainStartsAfresh)
{
    struct SCase {
        const char* name;
        int entry;
        bool waitForChild;  // false: leave during the pause menu's outro
        int child;
    };
    const SCase cases[] = {
        {"options up", PauseMenuScreen::eEntry_Options, true, kScreen_Options},
        {"quit confirmation up", PauseMenuScreen::eEntry_Quit, true, kScreen_QuitConfirmation},
        {"outro towards the options", PauseMenuScreen::eEntry_Options, false, kScreen_Options},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PauseMenuScreen* pause = openPause();
        ASSERT_NE(nullptr, pause);
        if (c.waitForChild) {
            FlashScreenBase* child = choose(c.entry);
            ASSERT_NE(nullptr, child);
            ASSERT_EQ(c.child, child->eGetScreenType());
            ASSERT_EQ((std::vector<int>{kScreen_Pause, c.child}), chain());
        } else {
            for (int i = 0; i < c.entry; ++i) {
                press(eMenuControl_ActionDown);
                frame();
            }
            press(eMenuControl_Ok);
            for (int i = 0; i < 40 && pause->getScreenState() != FlashScreenBase::eScreenState_Outro; ++i)
                frame();
            ASSERT_EQ(FlashScreenBase::eScreenState_Outro, pause->getScreenState());
        }
        gMenuController->exitMenuSystem();
        expectNoScreensLeft(*container);
        EXPECT_EQ(0, getMenuControlMode());
        EXPECT_EQ(nullptr, gScaleform->getController(0).view);

        PauseMenuScreen* again = openPause();
        ASSERT_NE(nullptr, again);
        EXPECT_EQ((std::vector<int>{kScreen_Pause}), chain());
        EXPECT_EQ(PauseMenuScreen::eEntry_Resume, again->getSelection());
        EXPECT_EQ(3, listInvokes("vAdd"));
        EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
        EXPECT_EQ(nullptr, container->getScreen(c.child));
        press(eMenuControl_Cancel);
        EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, runToResult());
        EXPECT_EQ(FlashScreenContainerBase::kNoScreen, container->getReturnScreen());
    }
}

// Event 25 while a child is on top is not the pause menu's to answer; once
// the child has handed back, the pause menu resumes on it.
TEST_F(PauseFlowTest, ResumeEventsReachThePauseMenuOnlyWhenItIsOnTop)
{
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    FlashScreenBase* options = choose(PauseMenuScreen::eEntry_Options);
    ASSERT_NE(nullptr, options);
    ASSERT_EQ(kScreen_Options, options->eGetScreenType());
    container->vHandleEvent(FlashEvent(eFlashEvent_ResumeGame));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(0, frame());
    EXPECT_EQ(options, container->getTopScreen());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, options->getScreenState());

    press(eMenuControl_Cancel);
    ASSERT_EQ(pause, stepUntilTopChanges(options));
    container->vHandleEvent(FlashEvent(eFlashEvent_ResumeGame));
    EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, runToResult());
}

// The facade shut down while a pause is up takes the menus out of the
// controller routing; set up again, it shows the pause menu as before.
TEST_F(PauseFlowTest, AShutDownWithThePauseUpAndASecondSetUp)
{
    ASSERT_NE(nullptr, openPause());
    gMenuController->kill();
    container = nullptr;
    EXPECT_FALSE(gMenuController->isMenuActive());
    EXPECT_EQ(0, gMenuController->processInput(kFrame));
    EXPECT_EQ(0, getMenuControlMode());
    EXPECT_EQ(nullptr, gScaleform->getController(0).view);

    gMenuController->setupMenus();
    container = gMenuController->getTarnContainer();
    ASSERT_NE(nullptr, container);
    GFlashControlClearLog();
    lists.lines.clear();
    PauseMenuScreen* again = openPause();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(3, listInvokes("vAdd"));
    EXPECT_EQ(container->getContainerView(), gScaleform->getController(0).view);
    press(eMenuControl_Start);
    EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, runToResult());
}

// A level's menus are cached before the level and read from memory: the
// pause menu comes up with its list movie gone from the disc, and leaving
// the level gives the cached files back.
TEST_F(PauseFlowTest, TheLevelsMenusComeFromTheCacheUntilTheLevelIsLeft)
{
    // The menus' caching also caches the tagged-text icons.
    if (!slotList)
        initTexture(kTextureTableSize);
    CScaleformGFx::unloadAssetCache();
    start();
    started = true;
    gMenuController->CacheInGameMenus();
    void* data = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\ScrollingListScreen.gfx", &data, &size));
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(0, std::remove((root + "/flash/ScrollingListScreen.gfx").c_str()));

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        PauseMenuScreen* pause = openPause();
        ASSERT_NE(nullptr, pause);
        EXPECT_EQ(3, listInvokes("vAdd"));
        press(eMenuControl_Cancel);
        EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, runToResult());
    }

    gMenuController->ReleaseInGame();
    int used = 0;
    for (const SScaleformAssetCache& entry : gasAssetCache)
        used += entry.path[0] != 0 || entry.data != nullptr;
    EXPECT_EQ(0, used);
}

// With the asset cache already full the level's menus are not cached; the
// pause menu is read from the disc instead, and leaving the level empties
// the cache all the same.
TEST_F(PauseFlowTest, AFullAssetCacheLeavesThePauseMenuOnTheDisc)
{
    if (!slotList)
        initTexture(kTextureTableSize);
    CScaleformGFx::unloadAssetCache();
    start();
    started = true;
    char path[64];
    for (int i = 0; i < 100; ++i) {
        std::snprintf(path, sizeof path, "flash\\Filler%d.gfx", i);
        ASSERT_TRUE(CScaleformGFx::addAssetCache(path));
    }
    gMenuController->CacheInGameMenus();
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\ScrollingListScreen.gfx", nullptr, nullptr));

    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    EXPECT_EQ(3, listInvokes("vAdd"));
    press(eMenuControl_Start);
    EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, runToResult());

    gMenuController->ReleaseInGame();
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Filler0.gfx", nullptr, nullptr));
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\ScrollingListScreen.gfx"));
    CScaleformGFx::unloadAssetCache();
}

// The kit stopped and started again with a pause up, as a second start-up
// does: the menus go down with the kit, and the next pause shows its texts
// from the database again, not their keys.
TEST_F(PauseFlowTest, AKitRestartWithThePauseUpShowsTheTextsAgain)
{
    const ELanguage savedLanguage = getCurrentLanguage();
    setCurrentLanguage(eLanguage_English);
    ::mkdir((root + "/world").c_str(), 0755);
    ::mkdir((root + "/world/en").c_str(), 0755);
    {
        std::ofstream out(root + "/world/en/ui.txt", std::ios::binary);
        out << "Panel_Pause_Title, Paused\n";
    }
    if (!slotList)
        initTexture(kTextureTableSize);
    UILocalization::destroyInstance();

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run > 0) {
            CScaleformGFx::kill();
            EXPECT_FALSE(gMenuController->isMenuActive());
            EXPECT_EQ(nullptr, container->getContainerView());
            EXPECT_EQ(nullptr, container->getTopScreen());
        }
        start();
        started = true;
        gMenuController->CacheInGameMenus();
        GFlashControlClearLog();
        container->setScreenToLoad(kScreen_Pause);
        gMenuController->activateMenuSystem();
        FlashScreenBase* pause = stepUntilActive();
        ASSERT_NE(nullptr, pause);
        ASSERT_EQ(kScreen_Pause, pause->eGetScreenType());
        const std::string header = std::string(pause->getRoot().GetObjectNode()->GetPath()) + ".header.dtText";
        EXPECT_STREQ("Paused", container->getContainerView()->GetShownText(header.c_str()).c_str());
        gMenuController->ReleaseInGame();
    }
    gMenuController->exitMenuSystem();
    UILocalization::destroyInstance();
    setCurrentLanguage(savedLanguage);
}

// The idle lines over a visit to the options and back: while the options
// are up only they speak; once back, the pause menu says the chosen entry's
// line once and then its idle prompts, and nothing of the options follows.
TEST_F(PauseFlowTest, IdleLinesFollowWhicheverScreenIsUp)
{
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    press(eMenuControl_ActionDown);
    FlashScreenBase* options = choose(0);
    ASSERT_NE(nullptr, options);
    ASSERT_EQ(kScreen_Options, options->eGetScreenType());
    lists.lines.clear();
    for (int i = 0; i < 600; ++i)
        frame();
    EXPECT_FALSE(lists.lines.empty());
    for (const CListServices::SLine& l : lists.lines)
        EXPECT_EQ(std::string::npos, l.line.find("PauseMenu")) << l.line;

    press(eMenuControl_Cancel);
    ASSERT_EQ(pause, stepUntilTopChanges(options));
    lists.lines.clear();
    for (int i = 0; i < 900; ++i)
        frame();
    EXPECT_EQ(1, lists.said("Play_PauseMenu_Lupa_4", eVOPriority_Low));
    EXPECT_GE(lists.said("Play_Enrollment_Lupa_3") + lists.said("Play_Enrollment_Lupa_4"), 2);
    for (const CListServices::SLine& l : lists.lines)
        EXPECT_EQ(std::string::npos, l.line.find("OptionsPause")) << l.line;
    EXPECT_TRUE(gMenuController->isMenuActive());
}

}  // namespace
