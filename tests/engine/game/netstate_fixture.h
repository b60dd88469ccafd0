// Shared set-up of the session state machine tests: a transport that
// records what the machine tells it and keeps the station table the way a
// network layer would, a game object whose level loads and frames are
// scripted, and a fixture that hands the system's machine over clean.
#pragma once

#include "engine/core/strlist.h"
#include "engine/game/demonetstate.h"
#include "engine/game/gamebase.h"
#include "tests/engine/entity/net_fake_network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netstate_test {

// Records every call as a short text; station i has the handle value i + 10.
class CRecordingNetwork : public net_test::CFakeNetwork {
public:
    void onLevelFileLoaded() override { log.push_back("levelFileLoaded"); }
    void sendServerCommand(CNetStationHandle station, const SServerCommand_GameState& c) override;
    void sendClientEvent(const SClientEvent_FinishLoading& event) override;
    void onRoundStart() override { log.push_back("roundStart"); }
    void onBetweenLevels() override { log.push_back("betweenLevels"); }
    void onLoadingBegin(int32_t a, int32_t b) override;
    void onLoadingEnd() override { log.push_back("loadingEnd"); }
    int32_t getStationCount() override { return stationCount; }
    int32_t getStationIndex(CNetStationHandle station) override;
    CStationInfo* getStationInfo(int32_t index) override;
    CNetStationHandle getLocalStation() override { return localStation; }
    bool isServer() override { return server; }
    void setLastStateCommand(CNetStationHandle station, const SServerCommand_GameState& c) override;
    void onHostMigrated(int32_t value, int32_t mode) override;
    void promoteStation(CNetStationHandle station, int32_t kind) override;
    void startStationJoin(CNetStationHandle station) override;

    // Commands sent so far, as "station:state,param".
    std::vector<std::string> sent() const;

    std::vector<std::string> log;
    int32_t stationCount = 2;
    bool server = true;
    CNetStationHandle localStation;
};

// A game whose level loads and frames answer as the test says.
class CSessionGame : public CGameBase {
public:
    bool loadLevel(const char* name, String& error) override;
    bool getReady(CStrList& errors, CStrList& warnings, bool restart) override;
    void unloadEverything() override { log.push_back("unloadEverything"); }
    void gameLoopBegin() override { log.push_back("gameLoopBegin"); }
    void gameLoopEnd() override { log.push_back("gameLoopEnd"); }
    bool gameLoopProcess(EGameLoopResult* result) override;
    // The level's set actor list.
    void setSetActors(const std::vector<CActor*>& actors);

    std::vector<std::string> log;
    bool loadFails = false;
    bool readyFails = false;
    bool frameContinues = true;
    EGameLoopResult frameResult = eGameLoopContinue;
};

class NetStateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The system's machine, registered, initialised with its test levels.
    CDemoNetworkStateMachine& machine() { return ourNetworkStateMachine; }
    // Station 0 is the local one, station 1 a remote one; both joined.
    void twoJoinedStations();
    // executeLocalStateCommand of (state, param).
    void local(int32_t state, int32_t param) { machine().executeLocalStateCommand(SServerCommand_GameState(state, param)); }

    CRecordingNetwork network;
    CSessionGame* game = nullptr;
};

}  // namespace netstate_test
