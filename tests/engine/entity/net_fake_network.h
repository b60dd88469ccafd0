// A transport stand-in for the network framework tests: a CNetworkBase whose
// operations answer fixed values, and a scope that installs one as gNetwork.
#pragma once

#include "engine/entity/net_network_base.h"

namespace net_test {

class CFakeNetwork : public CNetworkBase {
public:
    void onLevelFileLoaded() override {}
    void sendServerCommand(CNetStationHandle, const SServerCommand_GameState&) override {}
    void sendClientEvent(const SClientEvent_FinishLoading&) override {}
    void onRoundStart() override {}
    void onBetweenLevels() override {}
    void onLoadingBegin(int32_t, int32_t) override {}
    void onLoadingEnd() override {}
    int32_t getStationCount() override { return 0; }
    int32_t getStationIndex(CNetStationHandle) override { return -1; }
    CStationInfo* getStationInfo(int32_t) override { return nullptr; }
    CNetStationHandle getLocalStation() override { return CNetStationHandle(); }
    bool isServer() override { return true; }
    void setLastStateCommand(CNetStationHandle, const SServerCommand_GameState&) override {}
    void onHostMigrated(int32_t, int32_t) override {}
    void promoteStation(CNetStationHandle, int32_t) override {}
    int32_t getHostMigrationValue() override { return 0; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}
    void startStationJoin(CNetStationHandle) override {}
    bool isSendingNetworkCalls() override { return false; }
    void sendNetworkCall(CEntity*, int32_t, const void*, unsigned int) override {}

    // Station i gets the kind and the handle value i + 10.
    void setStation(int i, int32_t kind)
    {
        stations[i].kind = kind;
        stations[i].handle.unpack(i + 10);
    }
};

// Installs a network as gNetwork for its lifetime.
class CNetworkScope {
public:
    explicit CNetworkScope(CNetworkBase* network) { gNetwork = network; }
    ~CNetworkScope() { gNetwork = nullptr; }
    CNetworkScope(const CNetworkScope&) = delete;
    CNetworkScope& operator=(const CNetworkScope&) = delete;
};

}  // namespace net_test
