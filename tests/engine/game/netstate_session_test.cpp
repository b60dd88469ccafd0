// The session state machine driven through a recording transport: class
// registration, the construction state without a network layer, the
// server's walk through a session, the client's command queue, readiness,
// level load failures and the listener operations.
#include "tests/engine/game/netstate_fixture.h"

#include "engine/core/codec/crc.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"

#include <algorithm>

namespace netstate_test {
namespace {

using Log = std::vector<std::string>;

// A station's load report (one at a time).
SClientEventBase* report(uint32_t checksum)
{
    // The event is static because the caller gets a pointer to it, which has to outlive this call.
    // Each call overwrites the same object, so a second report() changes what an earlier returned
    // pointer shows.
    static SClientEvent_FinishLoading event;
    event = SClientEvent_FinishLoading(checksum);
    return &event;
}

// Compares whole lines, not parts of them: "loadingEnd" is not found in a longer entry that merely
// begins that way.
bool contains(const Log& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Looking a class up by name must give the address of its own static registryEntry, which ties the
// parent chain together. Both classes are abstract to the registry, so createObject() yields null
// instead of an instance.
TEST_F(NetStateTest, BothClassesRegisterWithoutCreateFunctions)
{
    CEntityClassType* base = gActorClassRegistry->findByClassName("CNetworkStateMachine");
    CEntityClassType* demo = gActorClassRegistry->findByClassName("CDemoNetworkStateMachine");
    ASSERT_EQ(base, &CNetworkStateMachine::registryEntry);
    ASSERT_EQ(demo, &CDemoNetworkStateMachine::registryEntry);
    EXPECT_EQ(base->parent, &CEntity::registryEntry);
    EXPECT_EQ(demo->parent, base);
    EXPECT_TRUE(base->isAbstract());
    EXPECT_TRUE(demo->isAbstract());
    EXPECT_EQ(gActorClassRegistry->findByClassName("CNetworkStateMachine")->createObject(), nullptr);

    const CEntityProperty* roundTime = base->findPropertyByKey("roundTime");
    ASSERT_NE(roundTime, nullptr);
    // The registered index and the static propertyIndex have to agree, since the dirty masks are
    // addressed through the latter.
    EXPECT_EQ(roundTime->index, CNetworkStateMachine::CNetVar_roundTime::propertyIndex);
    // The derived class inherits the property.
    EXPECT_NE(demo->findPropertyByKey("roundTime"), nullptr);
    EXPECT_EQ(gNetworkStateMachine, &ourNetworkStateMachine);
}

TEST_F(NetStateTest, ASecondMachineIsFatal)
{
    // The death test runs the call in a child process, so the machine of this process survives it.
    // The text is matched against what the child writes to stderr before it dies.
    EXPECT_DEATH(CNetworkStateMachine::CreateFunc(), "There can only be one");
}

// Uses plain TEST, not the fixture, because the fixture would supply a network. The first
// assertion guards that premise: if another test left gNetwork set, the values below would mean
// nothing.
TEST(NetStateNoNetwork, TheStaticMachineStaysInItsConstructedState)
{
    ASSERT_EQ(gNetwork, nullptr);
    EXPECT_FALSE(gMultiplayer);
    CNetworkStateMachine* m = gNetworkStateMachine;
    ASSERT_EQ(m, &ourNetworkStateMachine);
    EXPECT_EQ(m->getState(), 0);
    EXPECT_EQ(m->getLevelIndex(), 0);
    EXPECT_EQ(m->getLevelList().n(), 0);
    EXPECT_EQ(m->getQueuedCommandCount(), 0);
    EXPECT_EQ(m->getRoundTime(), 0.0f);
    EXPECT_TRUE(m->isServer());
    EXPECT_EQ(m->getLocalRole(), 0);
    // Without a network layer no station exists, so no hero comes of it.
    ourNetworkStateMachine.createLocalHero();
    EXPECT_EQ(ourNetworkStateMachine.getHeroTemplateCount(), 0);
}

// An index of 0 means the first level is next, while -1 after kill() marks that there is no list
// to index.
TEST_F(NetStateTest, InitSetsTheTestLevelsAndKillEmptiesThem)
{
    const Array<FastString>& levels = machine().getLevelList();
    ASSERT_EQ(levels.n(), 3);
    EXPECT_STREQ(levels[0], "mp_test.lvl");
    EXPECT_STREQ(levels[1], "mp_stress_test.lvl");
    EXPECT_STREQ(levels[2], "demo_church.lvl");
    EXPECT_EQ(machine().getLevelIndex(), 0);
    machine().kill();
    EXPECT_EQ(machine().getLevelList().n(), 0);
    EXPECT_EQ(machine().getLevelIndex(), -1);
}

// Follows the states 1, 4, 5, 6, 7 and back to 4, one think per step, until the level list runs
// out and state 8 ends the walk. Entries of network.sent() read station handle, colon, state,
// parameter: "11:3,0" tells station 11 to load level 0. Each step relies on the state left by the
// one before, so the order of the blocks matters.
TEST_F(NetStateTest, ServerWalksASessionThroughLoadReadinessRoundsAndTheEnd)
{
    gMultiplayer = true;
    twoJoinedStations();
    local(1, 0);
    EXPECT_EQ(machine().getLocalRole(), 0);

    // A single think sends command 3 and also carries it out locally, so the state seen afterwards
    // is already 4, the wait for the stations.
    machine().think(0.1f);  // session started: load level 0
    EXPECT_EQ(machine().getState(), 4);
    EXPECT_EQ(network.sent(), (Log{"11:3,0"}));
    EXPECT_TRUE(contains(network.log, "loadingBegin 2,10"));
    EXPECT_TRUE(contains(network.log, "levelFileLoaded"));
    EXPECT_TRUE(contains(network.log, "loadingEnd"));
    EXPECT_TRUE(contains(game->log, "loadLevel mp_test.lvl"));
    EXPECT_STREQ(machine().getCurrentLevelName(), "mp_test.lvl");

    // The remote station has not reported: no round yet.
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 4);

    // The report carries the machine's own checksum, which is what makes the remote station count
    // as ready. The event alone does not start the round; the think after it does.
    machine().onClientEvent(network.stations[1].handle, report(machine().getSessionChecksum()));
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 5);
    EXPECT_TRUE(contains(network.log, "roundStart"));
    EXPECT_TRUE(contains(game->log, "gameLoopBegin"));

    // The think that entered state 5 adds nothing to the round time, so after this one the time is
    // 0.5 and not 0.6.
    machine().think(0.5f);
    EXPECT_FLOAT_EQ(machine().getRoundTime(), 0.5f);

    // The level index moves on as state 6 is entered, not when the next level is loaded. It is
    // therefore 1 here while the level just played was 0.
    game->frameContinues = false;  // the round ends normally
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 6);
    EXPECT_EQ(machine().getLevelIndex(), 1);
    EXPECT_TRUE(contains(game->log, "gameLoopEnd"));

    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 7);
    EXPECT_TRUE(contains(network.log, "betweenLevels"));
    // Clears the earlier traffic so that sent() holds just the command for the next level.
    network.log.clear();
    machine().think(0.1f);  // next level
    EXPECT_EQ(machine().getState(), 4);
    EXPECT_EQ(network.sent(), (Log{"11:3,1"}));
    EXPECT_TRUE(contains(game->log, "loadLevel mp_stress_test.lvl"));

    // Past the last level the session ends for everyone.
    local(7, 0);
    machine().executeLocalStateCommand(SServerCommand_GameState(6, 0));  // index 1 -> 2
    machine().executeLocalStateCommand(SServerCommand_GameState(6, 0));  // index 2 -> 3
    machine().executeLocalStateCommand(SServerCommand_GameState(7, 0));
    network.log.clear();
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(machine().getLevelIndex(), 0);
    EXPECT_EQ(network.sent(), (Log{"11:8,0"}));
}

// Each way a round can end maps to a next state and to whether the other station is told. A normal
// end and a restart both lead to state 6, but the restart keeps the level index. Quitting the
// level changes the state without sending anything.
TEST_F(NetStateTest, RoundEndResultsPickTheNextCommand)
{
    struct Case {
        CGameBase::EGameLoopResult result;
        int32_t state;
        int32_t param;
        bool sent;
    } cases[] = {
        {CGameBase::eGameLoopContinue, 6, 0, true},
        {CGameBase::eGameLoopRestart, 6, 2, true},
        {CGameBase::eGameLoopInGameMenu, 8, 0, true},
        {CGameBase::eGameLoopQuitLevel, 8, 0, false},
    };
    gMultiplayer = true;
    twoJoinedStations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        local(5, 0);
        network.log.clear();
        game->frameContinues = false;
        game->frameResult = c.result;
        // Read afresh in each pass because earlier cases move the index: the first case raises it
        // by one, and the restart must leave it at that value.
        const int32_t before = machine().getLevelIndex();
        machine().think(0.1f);
        EXPECT_EQ(machine().getState(), c.state);
        EXPECT_EQ(network.sent().size(), c.sent ? 1u : 0u);
        if (c.state == 6) {
            EXPECT_EQ(machine().getLevelIndex(), before + (c.param == 2 ? 0 : 1));
        }
        // Puts the machine back to state 0 so that the next case does not start from the end state
        // of this one.
        local(0, 0);
    }
}

// Covers the two ways a remote station fails to become ready: silence, which ends in parameter 5,
// and a wrong checksum, which ends in parameter 3. In both cases the station is sent command 8
// first and the round command follows.
TEST_F(NetStateTest, ReadinessChecksEachStationsChecksumAndWait)
{
    gMultiplayer = true;
    twoJoinedStations();
    local(1, 0);
    machine().think(0.1f);
    ASSERT_EQ(machine().getState(), 4);
    network.log.clear();

    // A station that never reports is sent off once the wait has run out.
    for (int i = 0; i < 10; ++i) machine().think(1.0f);
    EXPECT_EQ(machine().getState(), 4);
    machine().think(1.0f);
    EXPECT_EQ(machine().getState(), 5);
    EXPECT_EQ(network.sent(), (Log{"11:8,5", "11:5,0"}));

    // A station with another checksum is sent off and does not hold the round.
    local(1, 0);
    machine().think(0.1f);
    network.log.clear();
    machine().onClientEvent(network.stations[1].handle,
                            report(machine().getSessionChecksum() + 1));
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 5);
    EXPECT_EQ(network.sent(), (Log{"11:8,3", "11:5,0"}));
}

TEST_F(NetStateTest, NoStationLeftEndsAMultiplayerSession)
{
    gMultiplayer = true;
    twoJoinedStations();
    network.stationCount = 0;
    // Enters the waiting state directly, with the station count already zero, so the next think
    // finds nobody to wait for and ends the session with parameter 8.
    local(4, 0);
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(network.sent(), (Log{"11:8,8"}));
}

TEST_F(NetStateTest, ClientDropsQueuedLoadsAtTheFrontAndReportsItsLoad)
{
    // As a client the machine takes its steps from the queue filled by onServerCommand() and does
    // not choose them itself. The queue here is (3,0), (3,1), (5,0).
    network.server = false;
    for (SServerCommand_GameState c : {SServerCommand_GameState(3, 0), SServerCommand_GameState(3, 1),
                                       SServerCommand_GameState(5, 0)})
        machine().onServerCommand(&c);
    ASSERT_EQ(machine().getQueuedCommandCount(), 3);

    // Runs (3,0), which is why the level index is 0, then discards (3,1), the load now at the
    // front. What remains is (5,0), and the load is reported with the client's checksum.
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 4);
    EXPECT_EQ(machine().getLevelIndex(), 0);
    ASSERT_EQ(machine().getQueuedCommandCount(), 1);
    EXPECT_EQ(machine().getQueuedCommand(0).state, 5);
    EXPECT_TRUE(contains(network.log, "finishLoading " + std::to_string(machine().getSessionChecksum())));

    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 5);
    EXPECT_EQ(machine().getQueuedCommandCount(), 0);

    // Quitting the level on a client ends its session.
    game->frameContinues = false;
    game->frameResult = CGameBase::eGameLoopQuitLevel;
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 8);
}

TEST_F(NetStateTest, ClientWithALoadQueuedBehindDoesNotReport)
{
    network.server = false;
    SServerCommand_GameState load(3, 0);
    SServerCommand_GameState round(5, 0);
    machine().onServerCommand(&load);
    machine().onServerCommand(&round);
    // This load lies behind a round command, so it is not at the front when the first load
    // finishes and is not discarded. The queue is worked through as load, round, load, one command
    // per think.
    machine().onServerCommand(&load);
    machine().think(0.1f);  // loads; the queue's front is now (5, 0)
    EXPECT_TRUE(contains(network.log, "finishLoading " + std::to_string(machine().getSessionChecksum())));
    network.log.clear();
    machine().think(0.1f);  // (5, 0)
    machine().think(0.1f);  // load again with nothing behind it
    EXPECT_EQ(machine().getState(), 4);
}

TEST_F(NetStateTest, TheCommandQueueIgnoresOtherMessagesAndStopsWhenFull)
{
    machine().onServerCommand(nullptr);
    // Has the size of a game state command but another type value, so the size alone must not get
    // a message into the queue.
    SServerCommandBase other(kServerCommandGameStateSize, 1);
    machine().onServerCommand(&other);
    EXPECT_EQ(machine().getQueuedCommandCount(), 0);
    // Offers five commands more than fit. Each parameter equals its position, so finding
    // kMaxQueuedCommands - 1 in the last slot shows that the newest commands are refused and the
    // oldest are kept.
    for (int i = 0; i < CNetworkStateMachine::kMaxQueuedCommands + 5; ++i) {
        SServerCommand_GameState c(2, i);
        machine().onServerCommand(&c);
    }
    EXPECT_EQ(machine().getQueuedCommandCount(), CNetworkStateMachine::kMaxQueuedCommands);
    EXPECT_EQ(machine().getQueuedCommand(CNetworkStateMachine::kMaxQueuedCommands - 1).param,
              CNetworkStateMachine::kMaxQueuedCommands - 1);
}

// Four ways for command 3 to fail: the load itself, the readiness step after it, and a level index
// above or below the list of three. All of them must end in state 8 with the index back at 0.
TEST_F(NetStateTest, AFailedLoadReportsAndEndsTheSession)
{
    struct Case {
        bool loadFails;
        bool readyFails;
        int32_t levelIndex;
    } cases[] = {{true, false, 0}, {false, true, 1}, {false, false, 99}, {false, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelIndex);
        game->loadFails = c.loadFails;
        game->readyFails = c.readyFails;
        network.log.clear();
        local(3, c.levelIndex);
        EXPECT_EQ(machine().getState(), 8);
        EXPECT_EQ(machine().getLevelIndex(), 0);
        // The closing call has to be made on failure too, or the network layer would stay in its
        // loading phase.
        EXPECT_EQ(network.log.back(), "loadingEnd");
        local(0, 0);
    }
}

// Error 1 leaves the reason at 0, error 2 sets 12 and error 0 then sets 9, so a later error
// replaces an earlier reason. The reason is not used up when a session ends: it stays until
// reset() and ends whatever is started meanwhile.
TEST_F(NetStateTest, APendingReasonEndsTheSessionOnEveryThinkAndRefusesReadiness)
{
    machine().onNetworkError(static_cast<ENetworkError>(1));
    EXPECT_EQ(machine().getPendingReason(), 0);
    machine().onNetworkError(static_cast<ENetworkError>(2));
    EXPECT_EQ(machine().getPendingReason(), 12);
    machine().onNetworkError(static_cast<ENetworkError>(0));
    EXPECT_EQ(machine().getPendingReason(), 9);

    local(5, 0);
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_FALSE(machine().stationReadyToGo());

    // A load that succeeds is not reported ready; the next think ends it again.
    local(3, 0);
    // State 3 and not 4: the level has loaded, but the pending reason keeps the machine from
    // moving on to the wait for the stations.
    EXPECT_EQ(machine().getState(), 3);
    machine().think(0.1f);
    EXPECT_EQ(machine().getState(), 8);
    // A failed load takes the pending reason as its end reason.
    game->loadFails = true;
    network.log.clear();
    local(3, 0);
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(machine().getPendingReason(), 9);
    machine().reset();
    EXPECT_EQ(machine().getPendingReason(), 0);
}

TEST_F(NetStateTest, HostMigrationWithNoPlayerLeftEndsTheSession)
{
    twoJoinedStations();
    machine().onHostMigration(network.stations[1].handle, network.stations[0].handle);
    EXPECT_EQ(machine().getPendingReason(), 0);  // no session yet
    // The two migration calls are identical and the state is the one thing changed between them.
    // In state 0 the call leaves no reason behind; during a round it sets reason 6.
    local(5, 0);
    machine().onHostMigration(network.stations[1].handle, network.stations[0].handle);
    EXPECT_EQ(machine().getPendingReason(), 6);
}

// A newcomer has missed the earlier commands, so it is sent them in order: 1 to start the session,
// then 3 with the current level. What its load report leads to depends on the state: promotion in
// state 4, joining the round in state 5.
TEST_F(NetStateTest, AStationJoiningMidSessionIsBroughtUpToDate)
{
    gMultiplayer = true;
    network.setStation(0, eStationKind_Joined);
    network.localStation = network.stations[0].handle;
    local(1, 0);
    machine().think(0.1f);
    ASSERT_EQ(machine().getState(), 4);

    network.setStation(1, eStationKind_Joining);
    network.log.clear();
    machine().onStationJoined(network.stations[1].handle);
    EXPECT_EQ(network.sent(), (Log{"11:1,0", "11:3,0"}));
    EXPECT_EQ(network.stations[1].lastStateCommand.state, 3);

    // Its load report with the right checksum promotes it.
    network.log.clear();
    machine().onClientEvent(network.stations[1].handle, report(machine().getSessionChecksum()));
    EXPECT_TRUE(contains(network.log, "promote 11,2"));

    // During a round it joins the round; a wrong checksum sends it off.
    local(5, 0);
    network.log.clear();
    machine().onClientEvent(network.stations[1].handle, report(machine().getSessionChecksum()));
    EXPECT_TRUE(contains(network.log, "startJoin 11"));
    network.log.clear();
    // Flipping the lowest bit gives a value that surely differs from the right checksum. The
    // station is sent off with parameter 3, as it is when the check fails before a round.
    machine().onClientEvent(network.stations[1].handle,
                            report(machine().getSessionChecksum() ^ 1));
    EXPECT_EQ(network.sent(), (Log{"11:8,3"}));
}

// With levels still to come, the station is started and then told to wait by command 2. Once the
// index has reached 2, the last of the three levels, it gets command 8 with parameter 11 instead.
TEST_F(NetStateTest, AStationJoiningBetweenLevelsWaitsOrIsTooLate)
{
    network.setStation(1, eStationKind_Joining);
    local(7, 0);
    machine().onStationJoined(network.stations[1].handle);
    EXPECT_EQ(network.sent(), (Log{"11:1,0", "11:2,0"}));

    network.log.clear();
    local(6, 0);  // level index 0 -> 1
    local(6, 0);  // -> 2, the last level
    machine().onStationJoined(network.stations[1].handle);
    EXPECT_EQ(network.sent(), (Log{"11:1,0", "11:8,11"}));
    EXPECT_EQ(network.stations[1].lastStateCommand.param, 11);

    // Unknown stations, null and other events are ignored.
    network.log.clear();
    CNetStationHandle unknown;
    // No station carries the handle 99, so the lookup fails and both calls must return without
    // sending or promoting.
    unknown.unpack(99);
    machine().onStationJoined(unknown);
    machine().onClientEvent(unknown, report(0));
    machine().onClientEvent(network.stations[1].handle, nullptr);
    SClientEventBase other(kClientEventFinishLoadingSize, 1);
    machine().onClientEvent(network.stations[1].handle, &other);
    EXPECT_TRUE(network.log.empty());
}

TEST_F(NetStateTest, TheSessionChecksumFollowsTheSetActors)
{
    CActor* a = new CActor;
    CActor* b = new CActor;
    CStrList errors, warnings;

    game->setSetActors({});
    // Naming CNetworkStateMachine explicitly runs that class's loadLevel() even if the type of
    // machine() overrides it, so the checksum logic is tested on its own.
    ASSERT_TRUE(machine().CNetworkStateMachine::loadLevel("x.lvl", errors, warnings));
    CCrcCalc empty;
    // With no set actors the checksum is the CRC of this string alone. Changing the string gives
    // another checksum for every level, and stations that disagree on it are sent off.
    empty.calcString("6142");
    EXPECT_EQ(machine().getSessionChecksum(), empty.value);

    // The null entry checks that gaps in the list are tolerated. Loading twice must give the same
    // value, so the calculation has to start anew on each load instead of carrying on from the
    // last.
    game->setSetActors({a, nullptr, b});
    ASSERT_TRUE(machine().CNetworkStateMachine::loadLevel("x.lvl", errors, warnings));
    const uint32_t first = machine().getSessionChecksum();
    ASSERT_TRUE(machine().CNetworkStateMachine::loadLevel("x.lvl", errors, warnings));
    EXPECT_EQ(machine().getSessionChecksum(), first);

    // The same two actors in the other order must give another value, so the order of the list is
    // part of the checksum.
    game->setSetActors({b, a});
    ASSERT_TRUE(machine().CNetworkStateMachine::loadLevel("x.lvl", errors, warnings));
    EXPECT_NE(machine().getSessionChecksum(), first);
    // Empties the list before the actors are deleted, so the game does not keep pointers to freed
    // objects.
    game->setSetActors({});
    delete a;
    delete b;
}

TEST_F(NetStateTest, RoundTimeIsMarkedChangedAndNotReckonedWithoutHistory)
{
    const int32_t index = CNetworkStateMachine::CNetVar_roundTime::propertyIndex;
    // A negative index would address memory before the masks, hence a fatal assertion and not an
    // expectation.
    ASSERT_GE(index, 0);
    // Index / 32 picks the mask word, so index 35 would lie in word 1. Both words are cleared
    // first, so that a bit found set below must come from the round that follows.
    machine().dirtyMaskA[index / 32] = 0;
    machine().dirtyMaskB[index / 32] = 0;
    local(5, 0);
    machine().think(0.25f);
    EXPECT_NE(machine().dirtyMaskA[index / 32] & CEntity::dirtyMaskBit(index), 0u);
    EXPECT_NE(machine().dirtyMaskB[index / 32] & CEntity::dirtyMaskBit(index), 0u);
    EXPECT_FALSE(CNetworkStateMachine_roundTime_shouldUpdate(&machine(), nullptr, 0.0f, 0, 0.0f, -1));
}

}  // namespace
}  // namespace netstate_test
