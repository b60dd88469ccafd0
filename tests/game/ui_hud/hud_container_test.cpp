// The HUD container loads its movie, its controls level by level, shows
// and updates them and follows the game loop's start, pause and stop.
#include "tests/game/ui_hud/hud_fixture.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/timefactor.h"

namespace {

// The count covers the log since it was last cleared, so a test that wants the calls of one phase
// clears the log before that phase.
int invokes(const char* name)
{
    return GFlashControlCount(eFlashLog_Invoke, name);
}

TEST_F(HudTest, AHudWithoutControlsRunsOnceTheIconLibraryIsIn)
{
    start();
    CProbeHud& h = makeHud({});
    // The start runs the whole load before it returns, so the state can be read straight after it
    // without any update from the test.
    h.vOnGameLoopStart();
    EXPECT_TRUE(h.isStarted());
    EXPECT_EQ(FlashHudContainerBase::eLoad_Running, h.getLoadState());
    // The icon library is asked for even with an empty control list, and it goes into a named clip
    // of the HUD movie instead of a level. That is why the level call count below stays 0.
    EXPECT_EQ(1, invokes("_root.vLoadHudControlIntoObject"));
    EXPECT_STREQ("\"WiiButtonIconLibrary.swf\", \"ButtonIcons\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.vLoadHudControlIntoObject"));
    EXPECT_EQ(0, invokes("_root.vLoadHudControlIntoLevel"));
}

TEST_F(HudTest, ControlsLoadIntoLevelsInListOrderAndBindToTheirRoots)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", false}, {"Meter.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted()) << GFlashControlLogText().c_str();
    EXPECT_EQ(3, h.getControlCount());
    EXPECT_EQ(3, h.getControlsLoaded());
    EXPECT_FALSE(h.getButtonIcons().IsUndefined());

    // The arguments are gathered in log order, so one comparison checks the names, the levels and
    // the order of the calls. Levels start at 1 because level 0 in Flash is the first movie
    // itself, here the HUD.
    std::vector<std::string> levelArgs;
    for (const SFlashLogEntry& e : GFlashControlGetLog())
        if (e.kind == eFlashLog_Invoke && e.name == "_root.vLoadHudControlIntoLevel")
            levelArgs.push_back(e.args.c_str());
    EXPECT_EQ((std::vector<std::string>{"\"Beat.swf\", 1", "\"Wheel.swf\", 2", "\"Meter.swf\", 3"}), levelArgs);

    const char* paths[] = {"_level1._root", "_level2._root", "_level3._root"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, h.made[i]->getLevel());
        EXPECT_STREQ(paths[i], h.made[i]->getClipPath());
        EXPECT_TRUE(h.made[i]->getClip().IsDisplayObject()) << i;
    }
    // Valid clips alone would not show that each control got its own root: two controls bound to
    // the same level would pass the loop above.
    EXPECT_NE(h.made[0]->getClip(), h.made[2]->getClip());

    // The disabled control is bound but neither shown nor updated.
    h.vUpdate(1.0f / 60.0f);
    // The second update tells the two counters apart: shows stays at 1 because the start already
    // did the showing, while updates rises by one with each call.
    h.vUpdate(1.0f / 60.0f);
    EXPECT_EQ(1, h.made[0]->shows);
    EXPECT_EQ(0, h.made[1]->shows);
    EXPECT_EQ(2, h.made[0]->updates);
    EXPECT_EQ(0, h.made[1]->updates);
    EXPECT_EQ(2, h.made[2]->updates);
}

TEST_F(HudTest, FrameTimeIsDividedByTheCheatTimeFactor)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    // The factor is global, so it is set back right after the update and before the check. With
    // 0.5 the control receives 0.1 / 0.5 = 0.2 s.
    gTimeFactor->setCheatTimeFactor(0.5f);
    h.vUpdate(0.1f);
    gTimeFactor->setCheatTimeFactor(1.0f);
    EXPECT_FLOAT_EQ(0.2f, h.made[0]->lastDt);
}

TEST_F(HudTest, HideStateHidesEveryEnabledControlOnce)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", false}});
    h.vOnGameLoopStart();
    // The probe writes the state directly, so the hide step is entered without an event. One
    // update carries it out and returns to running, which keeps a further update from hiding
    // again.
    h.setLoadState(FlashHudContainerBase::eLoad_Hide);
    h.vUpdate(0.1f);
    EXPECT_EQ(1, h.made[0]->hides);
    EXPECT_EQ(0, h.made[1]->hides);
    EXPECT_EQ(0, h.made[0]->updates);  // the hide step hands no time
    EXPECT_EQ(FlashHudContainerBase::eLoad_Running, h.getLoadState());
}

TEST_F(HudTest, EventsShowAndHideClipsAndSpareLockedOnesFromTenAndEleven)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    CProbeControl& free = *h.made[0];
    CProbeControl& locked = *h.made[1];
    // The lock matters only to the two UnlessLocked events. The plain hide still takes the locked
    // clip away, the next conditional show brings back only the free one, and the plain show is
    // needed to restore the locked one. Visibility is read from the movie's clip, not from the
    // probe's counters.
    locked.lock(true);

    h.vHandleEvent(FlashEvent(eHudEvent_HideUnlessLocked));
    EXPECT_FALSE(free.clipVisible());
    EXPECT_TRUE(locked.clipVisible());
    h.vHandleEvent(FlashEvent(eHudEvent_Hide));
    EXPECT_FALSE(locked.clipVisible());
    h.vHandleEvent(FlashEvent(eHudEvent_ShowUnlessLocked));
    EXPECT_TRUE(free.clipVisible());
    EXPECT_FALSE(locked.clipVisible());
    h.vHandleEvent(FlashEvent(eHudEvent_Show));
    EXPECT_TRUE(locked.clipVisible());
}

TEST_F(HudTest, PauseThenStartReloadsTheMovieWithTheSameControls)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Meter.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    // A pause keeps the control objects and drops only the movie and the clips bound to it. The
    // copied addresses let the test prove after the restart that no control was rebuilt.
    const std::vector<CProbeControl*> before = h.made;

    h.vOnGameLoopPause();
    EXPECT_FALSE(h.isStarted());
    EXPECT_EQ(0, h.getLoadState());
    EXPECT_EQ(nullptr, h.getView());
    EXPECT_TRUE(before[0]->isUnloaded());
    EXPECT_TRUE(before[0]->getClip().IsUndefined());
    EXPECT_EQ(2, CProbeControl::sLive);

    // Without this the two level calls of the first start would be counted too, giving 4 instead
    // of 2.
    GFlashControlClearLog();
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    EXPECT_EQ(1, h.initialisations);
    EXPECT_EQ(before, h.made);
    EXPECT_EQ(2, invokes("_root.vLoadHudControlIntoLevel"));
    EXPECT_TRUE(before[1]->getClip().IsDisplayObject());
    // One show for each of the two starts: the reload goes through the show step again although
    // the controls are the old ones.
    EXPECT_EQ(2, before[0]->shows);
}

TEST_F(HudTest, StopDeletesTheControlsAndTheNextStartBuildsNewOnes)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    h.vOnGameLoopStop();
    // From here until the next start the pointers in h.made are dangling, so only counters and the
    // container itself are read. The next initialisation clears and refills the list.
    EXPECT_EQ(0, CProbeControl::sLive);
    EXPECT_FALSE(h.isInitialised());
    EXPECT_FALSE(h.isStarted());
    EXPECT_EQ(0, h.getControlCount());
    EXPECT_EQ(nullptr, h.getFirstControl());

    h.vOnGameLoopStart();
    EXPECT_TRUE(h.isStarted());
    // The first initialisation came from makeHud(), the second from this start, which finds the
    // container no longer initialised.
    EXPECT_EQ(2, h.initialisations);
    EXPECT_EQ(1, h.getControlCount());
    EXPECT_EQ(1, CProbeControl::sLive);
}

TEST_F(HudTest, ASecondLoadReportsTheMovieLoadedAndChangesNothing)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}});
    FastString error;
    CStrList warnings;
    // Caching only begins the load: the view exists and the icon library is requested, but the
    // controls wait for later steps.
    EXPECT_TRUE(h.cache(error, warnings));
    EXPECT_STREQ("", (const char*)error);
    GFxMovieView* view = h.getView();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(FlashHudContainerBase::eLoad_IconLibrary, h.getLoadState());

    // The message is the only effect. The same view pointer, the single icon library call and the
    // unchanged state show that a load in progress is not restarted.
    h.vLoadMovie(error, warnings);
    EXPECT_STREQ("Flash Hud movie already loaded.  Skipping load of movie.", (const char*)error);
    EXPECT_EQ(view, h.getView());
    EXPECT_EQ(1, invokes("_root.vLoadHudControlIntoObject"));
    EXPECT_EQ(FlashHudContainerBase::eLoad_IconLibrary, h.getLoadState());
}

TEST_F(HudTest, WithoutTheKitTheLoadReportsItAndTheStartDoesNothing)
{
    // start() is left out on purpose here: the container can be built and initialised without the
    // Flash system, and only loading needs it.
    CProbeHud& h = makeHud({{"Beat.swf", true}});
    FastString error;
    CStrList warnings;
    h.vLoadMovie(error, warnings);
    EXPECT_STREQ("Scaleform system not initialized.  Call CScaleformGFx::init first.", (const char*)error);
    h.vOnGameLoopStart();
    EXPECT_FALSE(h.isStarted());
    // No expectation follows, since the call only has to return when there is no view to draw.
    h.vDraw();
}

// A control movie that never reports, or a HUD movie that cannot be read,
// ends the start after a bounded wait: the song runs without the HUD.
TEST_F(HudTest, AStartWhoseMoviesNeverReportGivesUpWithoutTheHud)
{
    struct SCase {
        const char* hudMovie;
        const char* muted;
    };
    // The three cases stop the load at different points: at one of two controls, at the HUD movie
    // itself and at the icon library. All must end in the same state, 0 with no view.
    const SCase cases[] = {{"Hud.swf", "Meter"}, {"Missing.swf", nullptr}, {"Hud.swf", "WiiButtonIconLibrary"}};
    start();
    for (const SCase& c : cases) {
        GFlashControlReset();
        if (c.muted)
            GFlashControlMuteMovie(c.muted);
        // Built by hand because makeHud() always uses Hud.swf and one case needs another movie
        // name.
        hud.reset(new CProbeHud(c.hudMovie, {{"Beat.swf", true}, {"Meter.swf", true}}));
        hud->vInitialize();
        hud->vOnGameLoopStart();
        EXPECT_FALSE(hud->isStarted()) << c.hudMovie;
        EXPECT_EQ(0, hud->getLoadState()) << c.hudMovie;
        EXPECT_EQ(nullptr, hud->getView()) << c.hudMovie;
        // The controls outlive the failed start, so made[0] can still be read, but with no movie
        // running the update must not reach them.
        hud->vUpdate(0.1f);
        hud->vDraw();
        EXPECT_EQ(0, hud->made[0]->updates) << c.hudMovie;
    }
}

}  // namespace
