// The game's frame loop: frames run until the frame limit, a restart or a
// quit ends them, with the actors processed once per frame on the fake
// clock of the deterministic mode.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/heroes.h"
#include "engine/platform/frametime.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/quitflag.h"
#include "game/vadiv/game.h"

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
    }
    void TearDown() override
    {
        gHeroList[0] = nullptr;
        gHeroCount = 0;
        deleteActor(actor);
        gGame.setFrameLimit(-1);
        gGame.requestRestart(false);
        gQuitFlag = 0;
        VeskoVirtualMachine::kill();
    }

    CTickActor* actor = nullptr;
};

TEST_F(GameLoopRunTest, FrameLimitEndsTheLoopAfterItsFrames)
{
    gGame.setFrameLimit(5);
    gGame.run();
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
    gGame.run();
    actor->onProcess = nullptr;
    EXPECT_EQ((std::vector<int>{0, 0}), seen);
    EXPECT_EQ(0, gDynamicLightQueue->count);
}

TEST_F(GameLoopRunTest, DeveloperFrameLimiterIsOffByDefault)
{
    EXPECT_FALSE(gGame.getFrameLimiterEnable());
}

TEST_F(GameLoopRunTest, WithoutAFrameLimitNothingRuns)
{
    gGame.run();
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

}  // namespace
