// A level's exit requests over two level loops in a row: when one exit ends
// a level's loop, a second request made in that same frame (a script's
// restart and quit together, or a script's request while the menus end the
// loop) belongs to the level that ended. The next level's loop runs its
// frames as if nothing had been asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/quitflag.h"
#include "game/vadiv/game.h"

namespace {

class CRequestActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CRequestActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float) override
    {
        ++processed;
        if (onProcess)
            onProcess(processed);
    }
    int processed = 0;
    std::function<void(int)> onProcess;
};

CEntityClassType CRequestActor::registryEntry("CRequestActor", &CRequestActor::create, nullptr, 1,
                                              &CActor::registryEntry, sizeof(CRequestActor), nullptr);

class LevelRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        static bool registered = false;
        if (!registered) {
            registered = true;
            CActorBase::initClass(gActorClassRegistry);
            CActor::initClass(gActorClassRegistry);
            CRequestActor::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CRequestActor::registryEntry);
        }
        actor = new CRequestActor;
        asActorBase(actor)->createStatus = kCreateStatusEnabled;
        asActorBase(actor)->actorFlags |= kActorFlagAlwaysProcess;
        gGame.addActorToList(actor);
        gHeroList[0] = actor;
        gHeroCount = 1;
        gLevelToLoad[0] = 0;
        gQuitFlag = 0;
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

    CRequestActor* actor = nullptr;
};

TEST_F(LevelRequests, ARequestLeftFromTheEndingFrameDoesNotEndTheNextLevel)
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
