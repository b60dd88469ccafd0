// The game's frame loop: frames run until the frame limit, a restart or a
// quit ends them, with the actors processed once per frame on the fake
// clock of the deterministic mode; the start without a hero, the frame
// clock's time factor, the in-level menu's results (resume eats the Plus
// that paused), a script's quit that shows the menus at once, and a second
// exit request from a level's last frame that the next level does not see.
#include "engine/actors/physics_object_base.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "engine/core/timefactor.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/heroes.h"
#include "engine/platform/controller.h"
#include "engine/platform/frametime.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/quitflag.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_globals.h"
#include "sdk/os/control.h"

namespace {

class CTickActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CTickActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float dt) override
    {
        ++processed;
        if (onProcess)
            onProcess(processed);
    }
    int processed = 0;
    std::function<void(int)> onProcess;
};

CEntityClassType CTickActor::registryEntry("CTickActor", &CTickActor::create, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CTickActor), nullptr);

class GameLoopRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            CActorBase::initClass(gActorClassRegistry);
            CActor::initClass(gActorClassRegistry);
            CTickActor::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CTickActor::registryEntry);
        }
        actor = new CTickActor;
        asActorBase(actor)->createStatus = kCreateStatusEnabled;
        asActorBase(actor)->actorFlags |= kActorFlagAlwaysProcess;
        gGame.addActorToList(actor);
        gHeroList[0] = actor;
        gHeroCount = 1;
        gLevelToLoad[0] = 0;
        gMenuController->setupMenus();
    }
    void TearDown() override
    {
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        deleteActor(actor);
        gGame.setFrameLimit(-1);
        gGame.requestRestart(false);
        gQuitFlag = 0;
        gMenuController->setupMenus();
        gLevelToLoad[0] = 0;
        gController[0].pressed[eButton_Plus] = 0;
        gTimeFactor->reset();
        VeskoVirtualMachine::kill();
    }

    // One level loop: frames until an exit or the frame limit.
    void playLevel(int frameLimit)
    {
        actor->processed = 0;
        gGame.setFrameLimit(frameLimit);
        gGame.restartFrameCount();
        gGame.playLoop();
    }

    CTickActor* actor = nullptr;
};

TEST_F(GameLoopRunTest, FrameLimitEndsTheLoopAfterItsFrames)
{
    gGame.setFrameLimit(5);
    gGame.restartFrameCount();
    gGame.playLoop();
    EXPECT_EQ(5, gGame.getFramesRun());
    EXPECT_EQ(5, actor->processed);
    EXPECT_EQ(CGameBase::eGameLoopQuitLevel, gGame.getLastLoopResult());
    EXPECT_FALSE(gGame.isLoopRunning());
    // Every frame after the first measured the clock: at least 1/1024 s.
    EXPECT_GE(deltaT, 64);
    EXPECT_LE(deltaT, 4096);
}

// A light queued while the actors are processed lives for its frame: the
// next frame's simulation starts from an empty queue though nobody queued.
TEST_F(GameLoopRunTest, EachFrameStartsWithAnEmptyDynamicLightQueue)
{
    std::vector<int> seen;
    actor->onProcess = [&seen](int frame) {
        seen.push_back(gDynamicLightQueue->count);
        if (frame == 1) {
            const CVector at(0, 0, 0);
            gDynamicLightQueue->addGlowNextFrame(&at, 2.0f, 0xFFFFFF, 0, 0, 0);
        }
    };
    gDynamicLightQueue->count = 3;
    gGame.setFrameLimit(2);
    gGame.restartFrameCount();
    gGame.playLoop();
    actor->onProcess = nullptr;
    EXPECT_EQ((std::vector<int>{0, 0}), seen);
    EXPECT_EQ(0, gDynamicLightQueue->count);
}

TEST_F(GameLoopRunTest, DeveloperFrameLimiterIsOffByDefault)
{
    EXPECT_FALSE(gGame.getFrameLimiterEnable());
}

// The program's run goes on until the player quits; a limit of 0 frames
// lets the level loop run none.
TEST_F(GameLoopRunTest, AFrameLimitOfZeroRunsNoFrame)
{
    gGame.setFrameLimit(0);
    gGame.restartFrameCount();
    gGame.playLoop();
    EXPECT_EQ(0, gGame.getFramesRun());
    EXPECT_EQ(0, actor->processed);
}

TEST_F(GameLoopRunTest, ExitsEndTheLoopWithTheirResult)
{
    struct {
        const char* what;
        std::function<void()> trigger;
        CGameBase::EGameLoopResult result;
    } cases[] = {
        {"restart", [] { gGame.requestRestart(); }, CGameBase::eGameLoopRestart},
        {"quit the level", [] { gGame.requestQuitLevel(); }, CGameBase::eGameLoopQuitLevel},
        {"quit the program", [] { gQuitFlag = 1; }, CGameBase::eGameLoopQuitLevel},
    };
    for (auto& c : cases) {
        gGame.setFrameLimit(100);
        gGame.requestRestart(false);
        gQuitFlag = 0;
        actor->processed = 0;
        actor->onProcess = [&c](int frame) {
            if (frame == 3)
                c.trigger();
        };
        FastString error;
        ASSERT_TRUE(gGame.gameLoopStart(false, error));
        EXPECT_EQ(c.result, gGame.gameLoop()) << c.what;
        gGame.gameLoopStop(false);
        EXPECT_EQ(3, actor->processed) << c.what;
    }
    actor->onProcess = nullptr;
}

// Stopping the loop to quit forgets the queued level and the save and
// checkpoint ids; stopping it otherwise keeps them.
TEST_F(GameLoopRunTest, StoppingToQuitForgetsTheQueuedLevelAndTheSaveIds)
{
    for (const bool quit : {false, true}) {
        std::snprintf(gLevelToLoad, kLevelToLoadLength, "%s", "Next.lvl");
        gSaveGameId = 4;
        gCheckpointId = 2;
        FastString error;
        ASSERT_TRUE(gGame.gameLoopStart(false, error));
        gGame.gameLoopStop(quit);
        EXPECT_EQ(quit, gLevelToLoad[0] == 0) << quit;
        EXPECT_EQ(quit ? -1 : 4, gSaveGameId) << quit;
        EXPECT_EQ(quit ? -1 : 2, gCheckpointId) << quit;
    }
    gSaveGameId = gCheckpointId = -1;
}

// Run-time physics objects are named from "TPO0" again in every run.
TEST_F(GameLoopRunTest, AGameLoopStartRestartsTheTransientPhysicsObjectNames)
{
    CPhysicsObjectBase::nextTransientID = 7;
    FastString error;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << static_cast<const char*>(error);
    EXPECT_EQ(0, CPhysicsObjectBase::nextTransientID);
    gGame.gameLoopStop(false);
}

TEST_F(GameLoopRunTest, ALevelWithoutAHeroCannotStartItsLoop)
{
    gHeroList[0] = nullptr;
    gHeroCount = 0;
    FastString error;
    EXPECT_FALSE(gGame.gameLoopStart(false, error));
    EXPECT_STREQ("No heroes in level.", static_cast<const char*>(error));
    EXPECT_DEATH(gGame.gameLoop(), "Can't start game loop.  No heroes in level.");
}

// The same measured frame with factors 1 and 0.5: deltaT halves
// (truncated), the real frame time stays.
TEST_F(GameLoopRunTest, TimeFactorHalvesDeltaTButNotTheRealTime)
{
    const bool fake = OSControlIsFakeClock();
    OSControlUseFakeClock(TRUE);
    struct Frame {
        int deltaT;
        float frameTime;
        float realTime;
    };
    auto measure = [](float factor) {
        gTimeFactor->reset();
        gTimeFactor->setTimeFactor(factor, 0.0f);
        gGame.initFrameTime();
        // 1/40 s on the engine clock, well above the shortest frame.
        OSControlAdvanceFakeTime(OS_TIMER_CLOCK / 40);
        gGame.computeFrameTime(1024.0f);
        return Frame{deltaT, gGame.getFrameTime(), gGame.getUnscaledFrameTime()};
    };
    const Frame full = measure(1.0f);
    const Frame half = measure(0.5f);
    OSControlUseFakeClock(fake ? TRUE : FALSE);
    ASSERT_GT(full.deltaT, 1000);
    EXPECT_EQ(full.deltaT / 2, half.deltaT);
    EXPECT_FLOAT_EQ(half.deltaT / 65536.0f, half.frameTime);
    EXPECT_FLOAT_EQ(full.realTime, half.realTime);
}

TEST_F(GameLoopRunTest, InLevelMenuResultsEndOrContinueTheLoop)
{
    struct {
        int menuResult;
        bool goesOn;
        CGameBase::EGameLoopResult holder;
    } cases[] = {
        {1, false, CGameBase::eGameLoopQuitLevel},   {10, false, CGameBase::eGameLoopQuitLevel},
        {17, false, CGameBase::eGameLoopQuitLevel},  {2, false, CGameBase::eGameLoopRestart},
        {3, false, CGameBase::eGameLoopContinue},    {5, false, CGameBase::eGameLoopInGameMenu},
        {4, true, CGameBase::eGameLoopRestart},      {0, true, CGameBase::eGameLoopRestart},
    };
    for (const auto& c : cases) {
        gMenuController->prepPauseMenu();
        gMenuController->activateMenuSystem();
        gMenuController->setMenuResult(c.menuResult);
        // A holder the step leaves alone keeps its value.
        CGameBase::EGameLoopResult holder = CGameBase::eGameLoopRestart;
        EXPECT_EQ(c.goesOn, gGame.processGameMenu(&holder)) << c.menuResult;
        EXPECT_EQ(c.holder, holder) << c.menuResult;
    }
    // Without an active menu system nothing is asked.
    gMenuController->exitMenuSystem();
    gMenuController->setMenuResult(1);
    EXPECT_TRUE(gGame.processGameMenu(nullptr));
}

TEST_F(GameLoopRunTest, ResumeEatsPlayerOnesPlusAndResumesAPausedLoop)
{
    for (bool pausedFirst : {true, false}) {
        gGame.gameLoopGo(false, false);
        if (pausedFirst)
            gGame.gameLoopPause(false, true);
        ASSERT_EQ(pausedFirst, gGame.isLoopPaused());
        gController[0].pressed[eButton_Plus] = 1;
        gController[1].pressed[eButton_Plus] = 1;
        gMenuController->prepPauseMenu();
        gMenuController->activateMenuSystem();
        gMenuController->setMenuResult(6);
        EXPECT_TRUE(gGame.processGameMenu(nullptr));
        EXPECT_FALSE(gGame.isLoopPaused()) << pausedFirst;
        EXPECT_EQ(0, gController[0].pressed[eButton_Plus]) << pausedFirst;
        // Leaving the menus debounces every control, player 2's too.
        EXPECT_EQ(0, gController[1].pressed[eButton_Plus]) << pausedFirst;
    }
}

// A script's quitLevel ends the loop after its frame; with nothing queued
// the menus come up in that same frame, with a level queued they do not.
TEST_F(GameLoopRunTest, QuitLevelWithNothingQueuedActivatesTheMenus)
{
    for (const char* queued : {"", "Next.lvl"}) {
        gMenuController->setupMenus();
        actor->processed = 0;
        actor->onProcess = [queued](int frame) {
            if (frame == 2) {
                std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", queued);
                gGame.requestQuitLevel();
            }
        };
        gGame.setFrameLimit(50);
        gGame.restartFrameCount();
        gGame.playLoop();
        EXPECT_EQ(CGameBase::eGameLoopQuitLevel, gGame.getLastLoopResult()) << queued;
        EXPECT_EQ(2, actor->processed) << queued;
        EXPECT_EQ(queued[0] == 0, gMenuController->isMenuActive()) << queued;
    }
    actor->onProcess = nullptr;
}

// The frame after the menus come up simulates nothing.
TEST_F(GameLoopRunTest, ActiveMenusHoldTheSimulation)
{
    actor->onProcess = [](int frame) {
        if (frame == 3)
            gMenuController->activateMenuSystem();
    };
    gGame.setFrameLimit(8);
    gGame.restartFrameCount();
    gGame.playLoop();
    actor->onProcess = nullptr;
    EXPECT_EQ(8, gGame.getFramesRun());
    EXPECT_EQ(3, actor->processed);
}

// Under the menus and in the blank frames that start a level the set is
// told the camera jumped, so that its next streaming step loads every
// visible room at once; other frames leave the flag alone.
TEST_F(GameLoopRunTest, MenusAndTheBlankFramesOfALevelsStartMarkACameraJump)
{
    gGame.setFrameLimit(1);
    gGame.restartFrameCount();
    gGame.playLoop();
    ASSERT_GT(gGame.getBlankFrames(), 0);
    // Off the renderer's thread the streaming step waits, so the flag
    // stays for the test to read.
    CMini3D::releaseThreadOwnership();
    struct SCase {
        bool menu;
        bool blankFrames;
        int jumped;
    } cases[] = {{false, true, 1}, {true, false, 1}, {false, false, 0}};
    for (const SCase& c : cases) {
        while (!c.blankFrames && gGame.getBlankFrames() > 0) {
            CMini3D::acquireThreadOwnership();
            gGame.renderDisplayList();
            CMini3D::releaseThreadOwnership();
        }
        if (c.menu)
            gMenuController->activateMenuSystem();
        else
            gMenuController->exitMenuSystem();
        gPortalSet->cameraJumped = 0;
        gGame.simStuffThatCannotRunParallelWithRendering();
        EXPECT_EQ(c.jumped, gPortalSet->cameraJumped) << c.menu << c.blankFrames;
    }
    gMenuController->exitMenuSystem();
}

// A level's exit requests over two level loops in a row: when one exit ends
// a level's loop, a second request made in that same frame (a script's
// restart and quit together, or a script's request while the menus end the
// loop) belongs to the level that ended. The next level's loop runs its
// frames as if nothing had been asked.
TEST_F(GameLoopRunTest, ARequestLeftFromTheEndingFrameDoesNotEndTheNextLevel)
{
    struct {
        const char* what;
        std::function<void()> inFrameThree;
        CGameBase::EGameLoopResult firstResult;
    } cases[] = {
        {"a script's restart and quit together",
         [] {
             gGame.requestRestart();
             gGame.requestQuitLevel();
         },
         CGameBase::eGameLoopRestart},
        {"the menus leave the level while a script quits it",
         [] {
             gMenuController->prepPauseMenu();
             gMenuController->activateMenuSystem();
             gMenuController->setMenuResult(17);
             gGame.requestQuitLevel();
         },
         CGameBase::eGameLoopQuitLevel},
        {"the menus restart the level while a script restarts it",
         [] {
             gMenuController->prepPauseMenu();
             gMenuController->activateMenuSystem();
             gMenuController->setMenuResult(2);
             gGame.requestRestart();
         },
         CGameBase::eGameLoopRestart},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        gMenuController->setupMenus();
        actor->onProcess = [&c](int frame) {
            if (frame == 3)
                c.inFrameThree();
        };
        playLevel(40);
        EXPECT_EQ(3, actor->processed);
        EXPECT_EQ(c.firstResult, gGame.getLastLoopResult());

        // The next level (from the front end: nothing queued) runs all its
        // seven frames, and no menu comes up over it.
        actor->onProcess = nullptr;
        gMenuController->setupMenus();
        playLevel(7);
        EXPECT_EQ(7, actor->processed);
        EXPECT_EQ(7, gGame.getFramesRun());
        EXPECT_FALSE(gMenuController->isMenuActive());
        // And a request of its own still ends it.
        actor->onProcess = [](int frame) {
            if (frame == 2)
                gGame.requestQuitLevel();
        };
        playLevel(40);
        EXPECT_EQ(2, actor->processed);
        EXPECT_EQ(CGameBase::eGameLoopQuitLevel, gGame.getLastLoopResult());
    }
    actor->onProcess = nullptr;
}

}  // namespace
