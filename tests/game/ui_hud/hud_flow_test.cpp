// The HUD container and the overlay over a level's whole life: loads that
// arrive over several frames, a pause in the middle of loading, song end,
// stop and the next level, with counts checked after every step.
#include "tests/game/ui_hud/hud_fixture.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/render/texture.h"
#include "game/ui/overlay.h"

namespace {

int levelLoads()
{
    return GFlashControlCount(eFlashLog_Invoke, "_root.vLoadHudControlIntoLevel");
}

class HudFlowTest : public HudTest {
protected:
    // Controls that report after 1, 3 and 5 frames.
    void slowControls()
    {
        addMovie("Beat.gfx", CMovieText("control").delay("control_loaded", 1));
        addMovie("Wheel.gfx", CMovieText("control").delay("control_loaded", 3));
        addMovie("Meter.gfx", CMovieText("control").delay("control_loaded", 5));
    }
    // Steps the HUD with a time of 0 until the state is reached (at most
    // `limit` steps); the steps taken.
    int stepUntil(int state, int limit = 50)
    {
        int steps = 0;
        while (hud->getLoadState() != state && steps < limit) {
            hud->vUpdate(0.0f);
            ++steps;
        }
        return steps;
    }
};

// The movie is loaded with the level's assets; the controls then report
// one by one over later frames. Only the last report moves the HUD on.
TEST_F(HudFlowTest, ControlsReportingOverSeveralFramesAreCountedOneByOne)
{
    slowControls();
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", true}, {"Meter.swf", false}});
    FastString error;
    CStrList warnings;
    h.cache(error, warnings);
    ASSERT_EQ(FlashHudContainerBase::eLoad_IconLibrary, h.getLoadState());
    stepUntil(FlashHudContainerBase::eLoad_Controls);
    ASSERT_EQ(FlashHudContainerBase::eLoad_Controls, h.getLoadState());
    EXPECT_EQ(3, levelLoads());
    EXPECT_EQ(0, h.getControlsLoaded());

    std::vector<int> counts;
    while (h.getLoadState() == FlashHudContainerBase::eLoad_Controls && counts.size() < 20) {
        h.vUpdate(0.0f);
        counts.push_back(h.getControlsLoaded());
    }
    // Reports after 1, 3 and 5 frames: 1, 1, 2, 2, 3.
    EXPECT_EQ((std::vector<int>{1, 1, 2, 2, 3}), counts);
    // The last report came within the step's advance: the same step binds
    // the clips; the next one shows them.
    EXPECT_EQ(FlashHudContainerBase::eLoad_Show, h.getLoadState());
    EXPECT_TRUE(h.made[2]->getClip().IsDisplayObject());
    EXPECT_EQ(0, h.made[0]->shows);
    EXPECT_FALSE(h.getButtonIcons().IsUndefined());

    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    EXPECT_EQ(3, levelLoads());  // the cached movie is used, nothing is loaded again
    for (CProbeControl* c : h.made) {
        EXPECT_TRUE(c->getClip().IsDisplayObject());
        EXPECT_EQ(0, c->updates);
    }
    EXPECT_EQ(1, h.made[0]->shows);
    EXPECT_EQ(0, h.made[2]->shows);
    h.vUpdate(0.05f);
    EXPECT_EQ(1, h.made[1]->updates);
    EXPECT_EQ(0, h.made[2]->updates);
}

// A pause while two of three controls are still loading: the next start
// loads the movie again and waits for every control afresh, so the
// reports of the first load are not counted twice.
TEST_F(HudFlowTest, APauseInTheMiddleOfLoadingStartsTheCountAfresh)
{
    slowControls();
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", true}, {"Meter.swf", true}});
    FastString error;
    CStrList warnings;
    h.cache(error, warnings);
    stepUntil(FlashHudContainerBase::eLoad_Controls);
    h.vUpdate(0.0f);
    ASSERT_EQ(1, h.getControlsLoaded());

    h.vOnGameLoopPause();
    EXPECT_EQ(0, h.getLoadState());
    EXPECT_EQ(nullptr, h.getView());
    EXPECT_EQ(3, CProbeControl::sLive);
    h.vUpdate(0.1f);  // nothing to step
    EXPECT_EQ(0, h.made[0]->updates);

    GFlashControlClearLog();
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    EXPECT_EQ(3, h.getControlsLoaded());
    EXPECT_EQ(3, levelLoads());
    EXPECT_EQ(1, h.initialisations);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, h.made[i]->getLevel());
        EXPECT_EQ(1, h.made[i]->shows) << i;
        EXPECT_TRUE(h.made[i]->getClip().IsDisplayObject()) << i;
    }
}

// Pause and start three times in a row, then the song ends and the next
// level is prepared and started: each start shows every control once
// more, the end deletes them and the next level builds new ones.
TEST_F(HudFlowTest, RepeatedPausesThenTheNextLevelBehaveLikeTheFirstStart)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}, {"Wheel.swf", true}, {"Meter.swf", true}, {"Lyrics.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    const std::vector<CProbeControl*> first = h.made;
    for (int round = 1; round <= 3; ++round) {
        h.vUpdate(0.02f);
        h.vOnGameLoopPause();
        h.vOnGameLoopStart();
        ASSERT_TRUE(h.isStarted()) << round;
        EXPECT_EQ(1, GFlashControlGetViewCount()) << round;  // the paused view is gone
        EXPECT_EQ(4, h.getControlCount());
        EXPECT_EQ(4, h.getControlsLoaded());
        for (CProbeControl* c : first) {
            EXPECT_EQ(round + 1, c->shows) << round;
            EXPECT_EQ(round, c->updates) << round;
        }
    }
    EXPECT_EQ(4, CProbeControl::sLive);
    EXPECT_EQ(first, h.made);

    h.vOnGameLoopStop();
    EXPECT_EQ(0, CProbeControl::sLive);
    EXPECT_EQ(0, GFlashControlGetViewCount());
    // Stopping twice, or pausing after the stop, changes nothing more.
    h.vOnGameLoopStop();
    h.vOnGameLoopPause();
    EXPECT_EQ(0, CProbeControl::sLive);
    EXPECT_FALSE(h.isInitialised());

    FastString error;
    CStrList warnings;
    GFlashControlClearLog();
    h.cache(error, warnings);
    EXPECT_STREQ("", (const char*)error);
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    EXPECT_EQ(2, h.initialisations);
    EXPECT_EQ(4, h.getControlCount());
    EXPECT_EQ(4, levelLoads());
    EXPECT_EQ(4, CProbeControl::sLive);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, h.made[i]->getLevel());
        EXPECT_EQ(1, h.made[i]->shows);
        EXPECT_EQ(0, h.made[i]->updates);
    }
}

// The HUD takes the controller while it runs and gives it back when it
// pauses or stops.
TEST_F(HudFlowTest, TheHudHoldsTheControllerOnlyWhileItRuns)
{
    start();
    CProbeHud& h = makeHud({{"Beat.swf", true}});
    h.vOnGameLoopStart();
    ASSERT_TRUE(h.isStarted());
    EXPECT_EQ(h.getView(), gScaleform->getController(0).view);
    h.vOnGameLoopPause();
    EXPECT_EQ(nullptr, gScaleform->getController(0).view);
    h.vOnGameLoopStart();
    EXPECT_EQ(h.getView(), gScaleform->getController(0).view);
    h.vOnGameLoopStop();
    EXPECT_EQ(nullptr, gScaleform->getController(0).view);
}

// ---- the overlay over a level ----

class CFlowGame : public CGameBase {
public:
    bool init() override { return true; }
    void run() override {}
    void kill() override {}
    void setLoopRunning(bool running) { loopRunning = running ? 1 : 0; }
};

class CFlowServices : public CFakeUIGameServices {
public:
    FlashHudContainerBase* createHudContainer() override
    {
        made = new CProbeHud("Hud.swf", {{"Beat.swf", true}, {"Lyrics.swf", true}});
        ++creations;
        return made;
    }
    CProbeHud* made = nullptr;
    int creations = 0;
};

class OverlayFlowTest : public HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        if (!slotList)
            initTexture(kTextureTableSize);
        setUIGameServices(&services);
        savedGame = gGameBase;
        game.reset(new CFlowGame);
        start();
        overlay.reset(new COverlay);
    }
    void TearDown() override
    {
        overlay.reset();
        game.reset();
        gGameBase = savedGame;
        HudTest::TearDown();
    }
    int updates(int i) const { return services.made->made[i]->updates; }

    CFlowServices services;
    CGameBase* savedGame = nullptr;
    std::unique_ptr<CFlowGame> game;
    std::unique_ptr<COverlay> overlay;
};

// Start-up, a level (cache, start, frames, a pause with frames, resume,
// song end with frames on the results), stop, the next level, shut-down
// and a second start-up in the same process.
TEST_F(OverlayFlowTest, TwoLevelsAndASecondStartUpInOneProcess)
{
    for (int startUp = 0; startUp < 2; ++startUp) {
        overlay->init();
        ASSERT_NE(nullptr, overlay->getHudContainer());
        CProbeHud* hud = services.made;
        EXPECT_EQ(2, hud->getControlCount()) << startUp;
        EXPECT_EQ(2, overlay->getRoot().getChildCount());

        for (int level = 0; level < 2; ++level) {
            FastString error;
            CStrList warnings;
            EXPECT_TRUE(overlay->cache(error, warnings));
            EXPECT_STREQ("", (const char*)error) << startUp << level;
            overlay->onGameLoopStart();
            game->setLoopRunning(true);
            ASSERT_TRUE(hud->isStarted());
            EXPECT_EQ(2, hud->getControlCount());
            EXPECT_EQ(2, CProbeControl::sLive);
            for (int f = 0; f < 7; ++f)
                overlay->process(1.0f / 60.0f);
            EXPECT_EQ(7, updates(0));
            EXPECT_EQ(7, updates(1));

            overlay->onGameLoopPause();
            EXPECT_EQ(0, GFlashControlGetViewCount());
            for (int f = 0; f < 3; ++f)
                overlay->process(1.0f / 60.0f);
            EXPECT_EQ(7, updates(1));
            overlay->onGameLoopStart();
            for (int f = 0; f < 2; ++f)
                overlay->process(1.0f / 60.0f);
            EXPECT_EQ(9, updates(1));
            EXPECT_EQ(2, hud->made[0]->shows);

            // The song ends: the results screen takes over while the loop
            // still runs.
            overlay->releaseAssets();
            EXPECT_EQ(0, CProbeControl::sLive);
            EXPECT_FALSE(overlay->isActive());
            for (int f = 0; f < 3; ++f)
                overlay->process(1.0f / 60.0f);
            overlay->render();
            EXPECT_EQ(nullptr, hud->getView());
            EXPECT_EQ(0, GFlashControlGetViewCount());

            overlay->onGameLoopStop();
            game->setLoopRunning(false);
            EXPECT_FALSE(hud->isInitialised());
            EXPECT_EQ(0, CProbeControl::sLive);
        }
        overlay->kill();
        EXPECT_EQ(nullptr, overlay->getHudContainer());
        EXPECT_EQ(0, CProbeControl::sLive);
    }
    EXPECT_EQ(2, services.creations);
}

}  // namespace
