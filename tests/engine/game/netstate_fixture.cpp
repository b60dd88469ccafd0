/*
 * Turns what the session machine tells its network and its game into lines of text, kept in two
 * separate logs in call order, so that tests can compare whole sequences. Station lookups answer
 * from the fake network's table, while game calls answer from flags the test sets. The fixture
 * starts the script machine, clears the shared globals and puts game and network in place before
 * it initialises the session machine, then takes them down after killing it.
 */
#include "tests/engine/game/netstate_fixture.h"

#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>

namespace netstate_test {

namespace {

std::string commandText(const SServerCommand_GameState& c)
{
    return std::to_string(c.state) + "," + std::to_string(c.param);
}

}  // namespace

void CRecordingNetwork::sendServerCommand(CNetStationHandle station, const SServerCommand_GameState& c)
{
    // State 3 with param 1 for the station with handle 11 is logged as "send 11:3,1"; sent()
    // relies on this prefix.
    log.push_back("send " + std::to_string(station.getValue()) + ":" + commandText(c));
}

void CRecordingNetwork::sendClientEvent(const SClientEvent_FinishLoading& event)
{
    log.push_back("finishLoading " + std::to_string(event.checksum));
}

void CRecordingNetwork::onLoadingBegin(int32_t a, int32_t b)
{
    log.push_back("loadingBegin " + std::to_string(a) + "," + std::to_string(b));
}

// Empty slots are skipped, so a handle still stored in the slot of a station that has left gives
// -1.
int32_t CRecordingNetwork::getStationIndex(CNetStationHandle station)
{
    for (int i = 0; i < kMaxStations; ++i)
        if (stations[i].kind != eStationKind_None && stations[i].handle == station) return i;
    return -1;
}

CStationInfo* CRecordingNetwork::getStationInfo(int32_t index)
{
    // The bound is the table size, not stationCount, so an empty slot still yields a valid
    // pointer.
    return index >= 0 && index < kMaxStations ? &stations[index] : nullptr;
}

void CRecordingNetwork::setLastStateCommand(CNetStationHandle station, const SServerCommand_GameState& c)
{
    const int32_t i = getStationIndex(station);
    // A command for an unknown station is not stored, but it is logged all the same.
    if (i >= 0) stations[i].lastStateCommand = c;
    log.push_back("last " + std::to_string(station.getValue()) + ":" + commandText(c));
}

void CRecordingNetwork::onHostMigrated(int32_t value, int32_t mode)
{
    log.push_back("hostMigrated " + std::to_string(value) + "," + std::to_string(mode));
}

void CRecordingNetwork::promoteStation(CNetStationHandle station, int32_t kind)
{
    log.push_back("promote " + std::to_string(station.getValue()) + "," + std::to_string(kind));
}

void CRecordingNetwork::startStationJoin(CNetStationHandle station)
{
    log.push_back("startJoin " + std::to_string(station.getValue()));
}

std::vector<std::string> CRecordingNetwork::sent() const
{
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.compare(0, 5, "send ") == 0) out.push_back(line.substr(5));
    return out;
}

bool CSessionGame::loadLevel(const char* name, String& error)
{
    log.push_back(std::string("loadLevel ") + name);
    if (loadFails) error = "no such level";
    return !loadFails;
}

bool CSessionGame::getReady(CStrList& errors, CStrList& warnings, bool restart)
{
    log.push_back("getReady");
    // The warning is added on success too, so a test can see it passed on without a failure.
    warnings.add("a warning");
    if (readyFails) errors.add("not ready");
    return !readyFails;
}

bool CSessionGame::gameLoopProcess(EGameLoopResult* result)
{
    log.push_back("frame");
    if (result) *result = frameResult;
    return frameContinues;
}

void CSessionGame::setSetActors(const std::vector<CActor*>& actors)
{
    actorLists.setCount = static_cast<int>(actors.size());
    for (size_t i = 0; i < actors.size(); ++i) actorLists.set[i] = actors[i];
}

void NetStateTest::SetUp()
{
    // Classes are registered once per process, though the script machine restarts for each test;
    // the lookups skip classes that are already registered.
    static bool registered = false;
    VeskoVirtualMachine::init();
    if (!registered) {
        registered = true;
        if (!gActorClassRegistry->findByClassName("CNetworkStateMachine"))
            CNetworkStateMachine::initClass(gActorClassRegistry);
        if (!gActorClassRegistry->findByClassName("CDemoNetworkStateMachine"))
            CDemoNetworkStateMachine::initClass(gActorClassRegistry);
    }
    gDemoNetStateRenderHooks = SDemoNetStateRenderHooks{};
    for (CActor*& hero : gHeroList) hero = nullptr;
    gHeroCount = 0;
    game = new CSessionGame;
    gNetwork = &network;
    machine().init();
}

void NetStateTest::TearDown()
{
    // Killing the machine mid-round ends the game's loop, so the game must still exist here and is
    // deleted only further down.
    machine().kill();
    machine().reset();
    machine().roundTime = 0.0f;
    gNetwork = nullptr;
    gMultiplayer = false;
    delete game;
    game = nullptr;
    VeskoVirtualMachine::kill();
}

void NetStateTest::twoJoinedStations()
{
    network.setStation(0, eStationKind_Joined);
    network.setStation(1, eStationKind_Joined);
    network.localStation = network.stations[0].handle;
}

}  // namespace netstate_test
