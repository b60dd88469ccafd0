// The demo session machine: hero templates from loaded hero actors, the load
// screen drawn before a session's level load, and the local hero made from
// the template that the local station's place picks.
#include "tests/engine/game/actorlist_fixture.h"
#include "tests/engine/game/netstate_fixture.h"

#include "engine/entity/actor.h"
#include "engine/entity/net_entity.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/heroes.h"

namespace netstate_test {
namespace {

// The fake drawing hooks and the lambdas of the load screen test all append here, so one list
// shows their order across both hook tables. It outlives a test, so a test clears it before use.
std::vector<std::string> gDrawLog;
// Stands in for the renderer's texture record; only its address is used.
alignas(8) char gTextureRecord[16];
textureStruct* const gTexture = reinterpret_cast<textureStruct*>(gTextureRecord);

textureStruct* cacheTexture(const char* name)
{
    gDrawLog.push_back(std::string("cache ") + name);
    // Handing out the one known pointer lets the later hooks tell whether they got the same
    // texture back; any other pointer is logged with a question mark, which fails the comparison.
    return gTexture;
}

// The game base's load screen selects the texture through the overlay systems.
void selectTexture(textureStruct* texture)
{
    gDrawLog.push_back(texture == gTexture ? "render" : "render ?");
}

void removeTexture(textureStruct* texture)
{
    gDrawLog.push_back(texture == gTexture ? "remove" : "remove ?");
}

TEST_F(NetStateTest, LoadedHeroActorsBecomeTemplatesUpToTwo)
{
    bool flag = false;
    // A null handle is accepted with true but takes no template slot.
    EXPECT_TRUE(machine().onHeroActorLoaded(flag, CEntityHandle<CActor>(), 0));
    EXPECT_EQ(machine().getHeroTemplateCount(), 0);

    CActor* actors[3] = {new CActor, new CActor, new CActor};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(machine().onHeroActorLoaded(flag, CEntityHandle<CActor>(actors[i]), 7));
        // Every hero actor becomes a proxy, the third included.
        EXPECT_EQ(asActorBase(actors[i])->getLocalRole(), 1);
        EXPECT_EQ(asActorBase(actors[i])->getEntityFlag(), 1);
    }
    // The third actor was accepted above yet finds both slots taken, so the first two stay, in
    // load order.
    EXPECT_EQ(machine().getHeroTemplateCount(), 2);
    EXPECT_EQ(machine().getHeroTemplate(0), asActorBase(actors[0]));
    EXPECT_EQ(machine().getHeroTemplate(1), asActorBase(actors[1]));
    EXPECT_FALSE(flag);

    // The test still owns the actors, so the machine has to let go of its template pointers before
    // they are deleted.
    machine().reset();
    EXPECT_EQ(machine().getHeroTemplateCount(), 0);
    for (CActor* a : actors) delete a;
}

TEST_F(NetStateTest, TheLoadScreenStandsInEveryFrameBufferBeforeTheLoad)
{
    gDrawLog.clear();
    gDemoNetStateRenderHooks.getLoadScreenFilename = [] { return "loading_church.tpl"; };
    gDemoNetStateRenderHooks.cacheLoadScreenTexture = cacheTexture;
    gDemoNetStateRenderHooks.beginScene = [] { gDrawLog.push_back("begin"); };
    // The fixture's set-up puts the render hooks back to their defaults but not this global table,
    // so the test saves it here and restores it at the end.
    const SGameOverlaySystems savedOverlay = gGameOverlaySystems;
    gGameOverlaySystems = SGameOverlaySystems{};
    gGameOverlaySystems.selectTextureClamped = selectTexture;
    gDemoNetStateRenderHooks.endScene = [] { gDrawLog.push_back("end"); };
    gDemoNetStateRenderHooks.toggle = [] { gDrawLog.push_back("toggle"); };
    gDemoNetStateRenderHooks.removeTexture = removeTexture;

    CActor* hero = new CActor;
    bool flag = false;
    // Gives the machine one template beforehand, so that the zero count after the load shows that
    // the load dropped it.
    machine().onHeroActorLoaded(flag, CEntityHandle<CActor>(hero), 0);
    CStrList errors, warnings;
    ASSERT_TRUE(machine().loadLevel("demo_church.lvl", errors, warnings));

    std::vector<std::string> expected = {"cache loading_church.tpl"};
    // Three frame buffers with four steps each, between one cache and one remove, make 14 entries.
    for (int i = 0; i < 3; ++i)
        for (const char* step : {"begin", "render", "end", "toggle"}) expected.push_back(step);
    expected.push_back("remove");
    EXPECT_EQ(gDrawLog, expected);
    EXPECT_EQ(machine().getHeroTemplateCount(), 0);
    EXPECT_EQ(game->log.front(), "unloadEverything");
    gGameOverlaySystems = savedOverlay;
    delete hero;
}

TEST_F(NetStateTest, WithoutARendererTheLoadGoesAheadAndAFailureIsPassedOn)
{
    CStrList errors, warnings;
    EXPECT_TRUE(machine().loadLevel("mp_test.lvl", errors, warnings));
    // The scripted failure writes its text to the game's single error string; the machine has to
    // return false and add that text as one entry to the caller's list.
    game->loadFails = true;
    EXPECT_FALSE(machine().loadLevel("mp_test.lvl", errors, warnings));
    ASSERT_EQ(errors.count, 1);
    EXPECT_STREQ(errors.get(0), "no such level");
}

// The hero tests need the engine's actor classes and a game that lists actors.
class DemoHeroTest : public actorlist_test::ActorListTest {
protected:
    void SetUp() override
    {
        ActorListTest::SetUp();
        gNetwork = &network;
        ourNetworkStateMachine.init();
        for (CActor*& t : templates) {
            t = new actorlist_test::CSpawnable;
            bool flag = false;
            ourNetworkStateMachine.onHeroActorLoaded(flag, CEntityHandle<CActor>(t), 0);
        }
    }
    void TearDown() override
    {
        // The machine is killed while its network is still set, and reset before the templates are
        // deleted, so that it keeps no pointer to a freed actor.
        ourNetworkStateMachine.kill();
        ourNetworkStateMachine.reset();
        gNetwork = nullptr;
        for (CActor* t : templates) delete t;
        ActorListTest::TearDown();
    }

    CRecordingNetwork network;
    CActor* templates[2] = {};
};

TEST_F(DemoHeroTest, TheLocalStationsPlacePicksTheTemplate)
{
    struct Case {
        int stations;
        int templateUsed;
    } cases[] = {{2, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stations);
        // Slots past the case's count are emptied as well; otherwise the second case, with one
        // station, would still find station 1 joined from the first.
        for (int i = 0; i < CNetworkBase::kMaxStations; ++i)
            network.setStation(i, i < c.stations ? eStationKind_Joined : eStationKind_None);
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
        ourNetworkStateMachine.createLocalHero();
        ASSERT_EQ(gHeroCount, 1);
        ASSERT_NE(gHeroList[0], nullptr);
        EXPECT_EQ(asActorBase(gHeroList[0])->getTemplateEntity(), asActorBase(templates[c.templateUsed]));
    }
}

TEST_F(DemoHeroTest, AStationReadyToGoGetsItsHeroUnlessTheListIsFull)
{
    network.setStation(0, eStationKind_Joined);
    EXPECT_TRUE(ourNetworkStateMachine.stationReadyToGo());
    EXPECT_EQ(ourNetworkStateMachine.getState(), 4);
    EXPECT_EQ(gHeroCount, 1);

    CActor* first = gHeroList[0];
    // Listing the same hero twice fills both places without a second actor, and createLocalHero
    // must then leave the count at 2.
    gHeroList[1] = first;
    gHeroCount = 2;
    ourNetworkStateMachine.createLocalHero();
    EXPECT_EQ(gHeroCount, 2);
    gHeroList[1] = nullptr;
    gHeroCount = 1;
}

}  // namespace
}  // namespace netstate_test
