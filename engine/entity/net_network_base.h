// The network layer's object (CNetworkBase, reached through gNetwork) as the
// framework sees it: its table of station records, its list of entities to
// remove, the iterator over its stations, the scope of the network thread's
// critical section, and the operations a transport must provide.
//
// This program has no transport: gNetwork stays null for the whole run, so
// a station iterator finds no station and nothing calls the operations. A
// transport derives from CNetworkBase, fills the station table and answers
// the operations. The station table has kMaxStations records; an iterator's
// position is -1 before the first advance and kMaxStations at the end, so
// current() is a record of the table or null. Main thread only, apart from
// whatever the transport does behind its operations.
#pragma once

#include <cstdint>

#include "engine/entity/net_entity.h"
#include "engine/entity/net_messages.h"

// Which stations a CStationIterator visits.
enum EStationSelectionType : int32_t {
    eStationSelection_Joining = 0,  // stations of kind eStationKind_Joining
    eStationSelection_Joined = 1,   // stations of kind eStationKind_Joined
    eStationSelection_All = 2,      // every station that is present
};

// The kind of a station record.
enum EStationKind : int32_t {
    eStationKind_None = 0,     // no station in this record
    eStationKind_Joining = 1,  // joined during a running session, being brought up to date
    eStationKind_Joined = 2,
};

// The player of a station.
class CPlayerNetInfo {
public:
    // Player validity comes from the network layer; without one no player is.
    bool isPlayerValid() const { return false; }

    CNetPlayerHandle handle;
};

// One station of the session.
class CStationInfo {
public:
    CStationInfo() : kind(eStationKind_None) {}

    SServerCommand_GameState getLastStateCommand() const { return lastStateCommand; }
    // 1 when the station's player is valid, else 0.
    int32_t getPlayerCount() const { return player.isPlayerValid() ? 1 : 0; }

    CNetStationHandle handle;
    CPlayerNetInfo player;
    SServerCommand_GameState lastStateCommand;  // the last state command sent to the station
    int32_t kind;                               // EStationKind
};

class CNetworkBase {
public:
    static constexpr int kMaxStations = 2;

    // Walks gNetwork's station table, visiting the stations the selection
    // takes, in table order. Without a network layer it is at its end at once.
    class CStationIterator {
    public:
        explicit CStationIterator(EStationSelectionType selection);
        // To the next station the selection takes, or to the end.
        void next();
        bool end() const { return position >= kMaxStations; }
        // The station at the position, or null outside the table.
        CStationInfo* current() const;

    private:
        bool takes(const CStationInfo& station) const;

        int32_t position;
        int32_t selection;  // EStationSelectionType
    };

    // Marks a section that would hold the network thread's lock; it takes no
    // lock, since no network thread exists.
    struct SScopedNetThreadCS {
        SScopedNetThreadCS() {}
        ~SScopedNetThreadCS() {}
        SScopedNetThreadCS(const SScopedNetThreadCS&) = delete;
        SScopedNetThreadCS& operator=(const SScopedNetThreadCS&) = delete;
    };

    // Every station record empty, nothing to remove.
    CNetworkBase();
    virtual ~CNetworkBase();

    void resetToRemoveEntityList()
    {
        toRemoveCount = 0;
        toRemoveData = 0;
    }

    // ---- What a transport provides ----------------------------------------
    // Session progress, as the session state machine reports it.
    virtual void onLevelFileLoaded() = 0;
    virtual void sendServerCommand(CNetStationHandle station, const SServerCommand_GameState& command) = 0;
    virtual void sendClientEvent(const SClientEvent_FinishLoading& event) = 0;
    virtual void onRoundStart() = 0;
    virtual void onBetweenLevels() = 0;
    virtual void onLoadingBegin(int32_t first, int32_t second) = 0;
    virtual void onLoadingEnd() = 0;
    // Stations.
    virtual int32_t getStationCount() = 0;
    // -1 when the handle names no station.
    virtual int32_t getStationIndex(CNetStationHandle station) = 0;
    // Null for an index outside the table.
    virtual CStationInfo* getStationInfo(int32_t index) = 0;
    virtual CNetStationHandle getLocalStation() = 0;
    virtual bool isServer() = 0;
    virtual void setLastStateCommand(CNetStationHandle station, const SServerCommand_GameState& command) = 0;
    // Change of host: the value of getHostMigrationValue is handed back with 2.
    virtual void onHostMigrated(int32_t value, int32_t mode) = 0;
    virtual void promoteStation(CNetStationHandle station, int32_t kind) = 0;
    virtual int32_t getHostMigrationValue() = 0;
    // Entities and their network calls.
    virtual void createNetworkEntity(ENetCreateMode mode, CEntity* entity) = 0;
    virtual void startStationJoin(CNetStationHandle station) = 0;
    // Whether actor calls go out to the other stations (false: the local role
    // decides whether the call runs again locally).
    virtual bool isSendingNetworkCalls() = 0;
    // Sends one network call of an entity: the call's property index and its
    // packed arguments.
    virtual void sendNetworkCall(CEntity* entity, int32_t propertyIndex, const void* payload,
                                 unsigned int size) = 0;

    CStationInfo stations[kMaxStations];
    // The list of entities to remove: its count and a second word.
    int32_t toRemoveCount;
    int32_t toRemoveData;

private:
    CNetworkBase(const CNetworkBase&) = delete;
    CNetworkBase& operator=(const CNetworkBase&) = delete;
};
