// CNetworkStateMachine: the session state machine that steers a networked
// session through level loads, station readiness, rounds and the session's
// end. The server decides the game state and sends it to the stations as
// commands; a client queues the commands it receives and runs one per think;
// stations report their loaded level with a checksum and the server starts
// the round once every station is ready.
//
// There is one instance (gNetworkStateMachine); constructing a second is
// fatal. Everything that talks to the transport goes through gNetwork, so
// the machine is only driven (init, think, listener calls) when a network
// layer exists; without one only its construction and class registration
// run. The state field changes only in executeLocalStateCommand (and goes
// back to no session in reset and kill, which end a running round). Not locked:
// everything runs on the thread that calls think and broadcastOne.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/net_event_manager.h"
#include "engine/entity/net_messages.h"

class CActor;
class CEntityClassTypeRegistry;
class CNetEntityClassType;
class CSynchronizedProperty;
class CStationInfo;
class CStrList;

// How a server sends a command.
enum ENetExecuteType : int32_t {
    eNetExecute_JoinedAndJoining = 0,
    eNetExecute_JoinedOnly = 1,
};

class CNetworkStateMachine : public CEntity, public INetEventListener {
public:
    // Game states.
    enum EGameState : int32_t {
        eState_NoSession = 0,
        eState_SessionStarted = 1,
        eState_WaitingForNextLevel = 2,
        eState_Loading = 3,
        eState_Loaded = 4,
        eState_RoundRunning = 5,
        eState_RoundOver = 6,
        eState_BetweenLevels = 7,
        eState_SessionOver = 8,
    };
    // Reasons a session ends (param of a state-8 command, and pending reasons).
    enum EEndReason : int32_t {
        eEnd_Ordinary = 0,
        eEnd_ChecksumMismatch = 3,
        eEnd_LoadFailed = 4,
        eEnd_LoadTimeout = 5,
        eEnd_HostLeftAlone = 6,
        ePending_HostMigrated = 7,  // not an end: the host changed, players remain
        eEnd_NoStations = 8,
        eEnd_NetworkError0 = 9,
        eEnd_JoinedTooLate = 11,
        eEnd_NetworkError2 = 12,
    };
    // Param of a state-6 command: play the same level again.
    static constexpr int32_t kReplayLevel = 2;
    // Commands a client can queue.
    static constexpr int kMaxQueuedCommands = 64;
    // Seconds the server waits for the stations' load reports.
    static constexpr float kReadyWaitSeconds = 10.0f;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCNetworkStateMachine_networkPropertyList;

    class CNetVar_roundTime {
    public:
        static int32_t propertyIndex;  // -1 until registration
    };

    CNetworkStateMachine();
    ~CNetworkStateMachine() override;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    int32_t getLocalRole() const override;
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    void sync(float dt, unsigned int flags) override;

    virtual void init();
    virtual void kill();
    virtual void reset();
    virtual void initSession();
    virtual bool stationReadyToGo();
    virtual bool loadLevel(const char* name, CStrList& errors, CStrList& warnings);
    virtual bool onHeroActorLoaded(bool& flag, CEntityHandle<CActor> actor, int index);

    // Listener operations.
    void onServerCommand(SServerCommandBase* command) override;
    void onClientEvent(CNetStationHandle station, SClientEventBase* event) override;
    void onStationInfoUpdate(const CNetBuffer&) override {}
    void onStationJoined(CNetStationHandle station) override;
    void onPlayerJoined(CNetStationHandle, CNetPlayerHandle) override {}
    void onStationLeft(CNetStationHandle) override {}
    void onPlayerLeft(CNetStationHandle, CNetPlayerHandle) override {}
    void onSessionTerminated() override {}
    void onHostMigration(CNetStationHandle oldHost, CNetStationHandle newHost) override;
    void onNetworkError(ENetworkError error) override;

    virtual void think(float dt);

    bool isServer() const;
    void executeRemoteStateCommand(const SServerCommand_GameState& command, ENetExecuteType type);
    void executeLocalStateCommand(const SServerCommand_GameState& command);
    bool areStationsReady(bool waitExpired);
    void updateJIPStation(const CStationInfo& station, const SServerCommand_GameState& command);

    // Read access for the session's users and tests.
    int32_t getState() const { return state; }
    int32_t getLevelIndex() const { return levelIndex; }
    const Array<FastString>& getLevelList() const { return levelList; }
    uint32_t getSessionChecksum() const { return sessionChecksum; }
    int32_t getPendingReason() const { return pendingReason; }
    int32_t getQueuedCommandCount() const { return queuedCommandCount; }
    const SServerCommand_GameState& getQueuedCommand(int i) const { return commandQueue[i]; }
    const char* getCurrentLevelName() const { return currentLevelName; }
    float getRoundTime() const { return roundTime; }

    float roundTime;

protected:
    // Marks roundTime changed in both dirty masks and stores the value.
    void setRoundTime(float value);
    // roundTime back to 0.0, marked only when it was not 0.0 already.
    void resetRoundTime();
    // Replaces the level list with a copy of the names.
    void setLevelList(const Array<FastString>& names);
    // Drops every level name and cuts the storage back.
    void clearLevelList();

    bool loadingRoleServer;
    uint32_t sessionChecksum;
    int32_t levelIndex;
    Array<FastString> levelList;
    int32_t state;
    int32_t pendingReason;
    float readyTime;
    int32_t queuedCommandCount;
    SServerCommand_GameState commandQueue[kMaxQueuedCommands];
    const char* currentLevelName;

private:
    // The reset of this class only (construction calls it before the
    // derived class's table is in place).
    void resetBase();
    // Ends the game loop of a running round and leaves the session state.
    void endRunningRound();
    // Sends a command to one station (unless it is the local one).
    void sendToStation(const CStationInfo& station, const SServerCommand_GameState& command);
    // The record of a station the network layer knows, or null.
    CStationInfo* findStation(CNetStationHandle station);
    // Removes the oldest queued command.
    void popQueuedCommand();

    CNetworkStateMachine(const CNetworkStateMachine&) = delete;
    CNetworkStateMachine& operator=(const CNetworkStateMachine&) = delete;
};

// The one state machine; null before it is built and after it is destroyed.
extern CNetworkStateMachine* gNetworkStateMachine;

// roundTime is sent once per whole second: true when its whole part differs
// from the one at the start of the property's current history record.
bool CNetworkStateMachine_roundTime_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float dt,
                                                 unsigned slot, float tolerance, int mode);
void CNetworkStateMachine_roundTime_recv(const CEntity* entity, const CSynchronizedProperty* property,
                                         const void* data, bool reliable);
