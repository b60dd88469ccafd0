// Sessions over many frames, driven the way a transport would drive them:
// each frame the pending network events are handed out through the event
// manager and then the machine thinks. A client follows the server's
// commands through every test level, a server runs a whole session with a
// remote station reporting its loads, sessions are shut down mid-round and
// started again, and a network error or a station that joins or leaves
// arrives in the middle of a round.
#include "tests/engine/game/netstate_fixture.h"

#include "engine/entity/net_event_manager.h"
#include "engine/game/demonetstate_hooks.h"

#include <algorithm>

namespace netstate_flow_test {

using netstate_test::NetStateTest;
using Log = std::vector<std::string>;

// A server command as the transport delivers it.
class CCommandEvent : public CNetEvent {
public:
    CCommandEvent(int32_t state, int32_t param) : command(state, param) {}
    void deliver(INetEventListener* listener) override { listener->onServerCommand(&command); }

    SServerCommand_GameState command;
};

// A station's load report.
class CReportEvent : public CNetEvent {
public:
    CReportEvent(CNetStationHandle from, uint32_t checksum) : station(from), event(checksum) {}
    void deliver(INetEventListener* listener) override { listener->onClientEvent(station, &event); }

    CNetStationHandle station;
    SClientEvent_FinishLoading event;
};

class CJoinedEvent : public CNetEvent {
public:
    explicit CJoinedEvent(CNetStationHandle joined) : station(joined) {}
    void deliver(INetEventListener* listener) override { listener->onStationJoined(station); }

    CNetStationHandle station;
};

class CErrorEvent : public CNetEvent {
public:
    explicit CErrorEvent(int32_t code) : error(static_cast<ENetworkError>(code)) {}
    void deliver(INetEventListener* listener) override { listener->onNetworkError(error); }

    ENetworkError error;
};

// What the load screen hooks were asked to do.
struct SLoadScreenCounts {
    int cached = 0;
    int removed = 0;
    int toggles = 0;
};
SLoadScreenCounts gLoadScreen;
alignas(8) char gLoadScreenTexture[16];

void countLoadScreen()
{
    gLoadScreen = SLoadScreenCounts{};
    gDemoNetStateRenderHooks.cacheLoadScreenTexture = [](const char*) {
        ++gLoadScreen.cached;
        return reinterpret_cast<textureStruct*>(gLoadScreenTexture);
    };
    gDemoNetStateRenderHooks.removeTexture = [](textureStruct* texture) {
        if (texture == reinterpret_cast<textureStruct*>(gLoadScreenTexture)) ++gLoadScreen.removed;
    };
    gDemoNetStateRenderHooks.toggle = [] { ++gLoadScreen.toggles; };
}

class NetStateFlowTest : public NetStateTest {
protected:
    static constexpr float kFrame = 1.0f / 30.0f;

    void TearDown() override
    {
        // Nothing a test left pending reaches the next test.
        while (gNetEventManager->broadcastOne()) {
        }
        NetStateTest::TearDown();
    }

    // One frame: every pending event is handed out, then the machine thinks.
    void frame(float dt = kFrame)
    {
        while (gNetEventManager->broadcastOne()) {
        }
        machine().think(dt);
    }
    void post(CNetEvent* event) { ASSERT_TRUE(gNetEventManager->postEvent(event)); }
    void command(int32_t state, int32_t param) { post(new CCommandEvent(state, param)); }

    int gameLog(const std::string& line) const
    {
        return static_cast<int>(std::count(game->log.begin(), game->log.end(), line));
    }
    std::vector<std::string> gameLogStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : game->log)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    int networkLogStartingWith(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : network.log)
            if (line.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    // Rounds begun and not ended.
    int openRounds() const { return gameLog("gameLoopBegin") - gameLog("gameLoopEnd"); }

    // The server's side of a remote station: answers every level load it
    // is sent with its report, carrying the given checksum.
    void remoteAnswersLoads(size_t& seen, uint32_t checksum)
    {
        const Log sent = network.sent();
        for (; seen < sent.size(); ++seen)
            if (sent[seen].compare(0, 5, "11:3,") == 0) post(new CReportEvent(network.stations[1].handle, checksum));
    }
};

TEST_F(NetStateFlowTest, AClientFollowsTheServerThroughEveryLevelOfTheSession)
{
    network.server = false;
    twoJoinedStations();
    command(1, 0);
    frame();
    EXPECT_EQ(machine().getState(), 1);
    EXPECT_EQ(machine().getLocalRole(), 1);

    const int kRoundFrames = 20;
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        command(3, level);
        frame();
        EXPECT_EQ(machine().getState(), 4);
        EXPECT_EQ(machine().getLevelIndex(), level);
        command(5, 0);
        for (int f = 0; f < kRoundFrames; ++f) frame();
        EXPECT_EQ(machine().getState(), 5);
        EXPECT_EQ(openRounds(), 1);
        command(6, 0);
        frame();
        // A client takes its next level from the server, not from its own count.
        EXPECT_EQ(machine().getLevelIndex(), level);
        command(7, 0);
        frame();
        EXPECT_EQ(machine().getState(), 7);
    }
    command(8, 0);
    frame();
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(machine().getLevelIndex(), 0);
    EXPECT_EQ(machine().getQueuedCommandCount(), 0);

    EXPECT_EQ(gameLogStartingWith("loadLevel "),
              (Log{"loadLevel mp_test.lvl", "loadLevel mp_stress_test.lvl", "loadLevel demo_church.lvl"}));
    EXPECT_EQ(networkLogStartingWith("finishLoading "), 3);
    EXPECT_EQ(gameLog("gameLoopBegin"), 3);
    EXPECT_EQ(openRounds(), 0);
    // Every frame of a running round was played, the first one included.
    EXPECT_EQ(gameLog("frame"), 3 * kRoundFrames);
    // A client sends no commands of its own.
    EXPECT_TRUE(network.sent().empty());
}

TEST_F(NetStateFlowTest, AServerRunsAWholeSessionWithARemoteStationReportingItsLoads)
{
    gMultiplayer = true;
    twoJoinedStations();
    countLoadScreen();
    machine().executeRemoteStateCommand(SServerCommand_GameState(1, 0), eNetExecute_JoinedAndJoining);

    const int kRoundFrames = 15;
    size_t seen = 0;
    int roundFrames = 0;
    std::vector<float> roundTimes;
    for (int f = 0; f < 400 && machine().getState() != 8; ++f) {
        remoteAnswersLoads(seen, machine().getSessionChecksum());
        // The game ends each round after kRoundFrames frames.
        if (machine().getState() == 5) {
            game->frameContinues = ++roundFrames < kRoundFrames;
            if (!game->frameContinues) {
                roundTimes.push_back(machine().getRoundTime() + kFrame);
                roundFrames = 0;
            }
        }
        frame();
    }
    ASSERT_EQ(machine().getState(), 8);
    EXPECT_EQ(network.sent(), (Log{"11:1,0", "11:3,0", "11:5,0", "11:6,0", "11:7,0", "11:3,1", "11:5,0", "11:6,0",
                                   "11:7,0", "11:3,2", "11:5,0", "11:6,0", "11:7,0", "11:8,0"}));
    EXPECT_EQ(gameLogStartingWith("loadLevel "),
              (Log{"loadLevel mp_test.lvl", "loadLevel mp_stress_test.lvl", "loadLevel demo_church.lvl"}));
    EXPECT_EQ(openRounds(), 0);
    EXPECT_EQ(gameLog("gameLoopBegin"), 3);
    ASSERT_EQ(roundTimes.size(), 3u);
    // Every round's clock starts again at zero.
    for (float t : roundTimes) EXPECT_NEAR(t, kRoundFrames * kFrame, 1e-4f);
    EXPECT_EQ(network.stations[1].lastStateCommand.state, 8);
    // Each level's load screen stood in every frame buffer and was let go.
    EXPECT_EQ(gLoadScreen.cached, 3);
    EXPECT_EQ(gLoadScreen.removed, 3);
    EXPECT_EQ(gLoadScreen.toggles, 9);
}

TEST_F(NetStateFlowTest, ASessionShutDownMidRoundStartsAfreshInTheSameProcess)
{
    gMultiplayer = true;
    twoJoinedStations();
    size_t seen = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        machine().executeRemoteStateCommand(SServerCommand_GameState(1, 0), eNetExecute_JoinedAndJoining);
        for (int f = 0; f < 10; ++f) {
            remoteAnswersLoads(seen, machine().getSessionChecksum());
            frame();
        }
        ASSERT_EQ(machine().getState(), 5);
        EXPECT_GT(machine().getRoundTime(), 0.0f);

        // Shut down while the round runs; the level's loop does not outlive
        // the session that started it.
        machine().kill();
        EXPECT_EQ(openRounds(), 0);
        // The names it played are released with the list.
        EXPECT_EQ(machine().getCurrentLevelName(), nullptr);
        EXPECT_EQ(gNetEventManager->getListenerCount(), 0);

        machine().init();
        EXPECT_EQ(machine().getState(), 0);
        EXPECT_EQ(machine().getLevelIndex(), 0);
        EXPECT_EQ(machine().getLevelList().n(), 3);
        EXPECT_EQ(machine().getQueuedCommandCount(), 0);
        EXPECT_EQ(gNetEventManager->getListenerCount(), 1);
        // A machine that was never started does nothing on its frames.
        const size_t logged = game->log.size();
        frame();
        EXPECT_EQ(game->log.size(), logged);
    }
    EXPECT_EQ(gameLog("gameLoopBegin"), 3);
    EXPECT_EQ(gameLog("gameLoopEnd"), 3);

    // A new session begun over a running round ends that round too.
    machine().executeRemoteStateCommand(SServerCommand_GameState(1, 0), eNetExecute_JoinedAndJoining);
    for (int f = 0; f < 10; ++f) {
        remoteAnswersLoads(seen, machine().getSessionChecksum());
        frame();
    }
    ASSERT_EQ(machine().getState(), 5);
    machine().init();
    EXPECT_EQ(machine().getState(), 0);
    EXPECT_EQ(openRounds(), 0);
}

TEST_F(NetStateFlowTest, ANetworkErrorMidRoundEndsTheRoundOnceAndTheNextSessionRuns)
{
    network.server = false;
    twoJoinedStations();
    command(1, 0);
    command(3, 0);
    command(5, 0);
    for (int f = 0; f < 5; ++f) frame();
    ASSERT_EQ(machine().getState(), 5);

    post(new CErrorEvent(0));
    for (int f = 0; f < 10; ++f) frame();
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(machine().getPendingReason(), 9);
    EXPECT_EQ(openRounds(), 0);
    EXPECT_EQ(gameLog("gameLoopEnd"), 1);

    // A new session starts clean.
    machine().kill();
    machine().init();
    EXPECT_EQ(machine().getPendingReason(), 0);
    command(1, 0);
    command(3, 1);
    command(5, 0);
    for (int f = 0; f < 5; ++f) frame();
    EXPECT_EQ(machine().getState(), 5);
    EXPECT_EQ(gameLogStartingWith("loadLevel ").back(), "loadLevel mp_stress_test.lvl");
    EXPECT_EQ(openRounds(), 1);
}

TEST_F(NetStateFlowTest, AStationJoiningMidRoundIsBroughtInAndItsLeavingEndsTheSession)
{
    gMultiplayer = true;
    network.setStation(0, eStationKind_Joined);
    network.localStation = network.stations[0].handle;
    network.stationCount = 1;
    machine().executeRemoteStateCommand(SServerCommand_GameState(1, 0), eNetExecute_JoinedAndJoining);
    for (int f = 0; f < 3; ++f) frame();
    ASSERT_EQ(machine().getState(), 5);

    network.setStation(1, eStationKind_Joining);
    network.stationCount = 2;
    network.log.clear();
    post(new CJoinedEvent(network.stations[1].handle));
    frame();
    EXPECT_EQ(network.sent(), (Log{"11:1,0", "11:3,0"}));
    post(new CReportEvent(network.stations[1].handle, machine().getSessionChecksum()));
    frame();
    EXPECT_EQ(std::count(network.log.begin(), network.log.end(), "startJoin 11"), 1);
    EXPECT_EQ(machine().getState(), 5);

    // Both stations leave: the session ends for everyone left and the round with it.
    network.stationCount = 0;
    network.setStation(1, eStationKind_None);
    frame();
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_EQ(openRounds(), 0);
    // A report of the station that left, still on its way, finds no station.
    network.log.clear();
    post(new CReportEvent(network.stations[1].handle, machine().getSessionChecksum()));
    frame();
    EXPECT_EQ(machine().getState(), 8);
    EXPECT_TRUE(network.log.empty());
}

// A machine that goes away while it still listens (the exit of a program
// whose session was never killed) leaves the listeners, so the events that
// arrive afterwards never reach it.
TEST_F(NetStateFlowTest, AMachineDestroyedWhileListeningGetsNoMoreEvents)
{
    ASSERT_EQ(gNetEventManager->getListenerCount(), 1);
    CNetworkStateMachine* const system = gNetworkStateMachine;
    gNetworkStateMachine = nullptr;
    CNetworkStateMachine* other = static_cast<CNetworkStateMachine*>(CNetworkStateMachine::CreateFunc());
    other->init();
    EXPECT_EQ(gNetEventManager->getListenerCount(), 2);
    delete other;
    gNetworkStateMachine = system;
    EXPECT_EQ(gNetEventManager->getListenerCount(), 1);

    // The system's machine still gets what arrives.
    network.server = false;
    command(2, 0);
    frame();
    EXPECT_EQ(machine().getState(), 2);
}

}  // namespace netstate_flow_test
