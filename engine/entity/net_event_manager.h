// The network event manager: a ring of pending network events that a
// transport posts (from any thread) and the main thread hands, one at a time,
// to up to kMaxListeners listeners in registration order.
//
// Invariants: the ring holds kMaxPendingEvents slots; readPosition is the
// slot of the oldest pending event (0 at start) and writePosition the slot
// last written (-1 at start); pending events fill the slots from the read
// position on, and an empty slot at the read position means none is
// pending. The ring and both positions are guarded by the static
// CNetEventManager::eventMutex (made by the static initialiser, never
// destroyed); an event is delivered outside the lock, so listeners may post
// further events. Listener registration is not locked: listeners register,
// leave and receive events on the thread that calls broadcastOne. The
// manager owns a pending event and destroys it once delivered.
//
// This program has no transport, so nothing is ever posted; the manager
// exists from static initialisation to the end of the program.
#pragma once

#include <cstdint>

#include "engine/entity/net_entity.h"

class CNetBuffer;
struct SClientEventBase;
struct SServerCommandBase;

// An error code of the transport; the session reacts to codes 0 and 2.
enum ENetworkError : int32_t {};

// What the network tells its listeners.
class INetEventListener {
public:
    virtual ~INetEventListener() {}
    virtual void onServerCommand(SServerCommandBase* command) = 0;
    virtual void onClientEvent(CNetStationHandle station, SClientEventBase* event) = 0;
    virtual void onStationInfoUpdate(const CNetBuffer& buffer) = 0;
    virtual void onStationJoined(CNetStationHandle station) = 0;
    virtual void onPlayerJoined(CNetStationHandle station, CNetPlayerHandle player) = 0;
    virtual void onStationLeft(CNetStationHandle station) = 0;
    virtual void onPlayerLeft(CNetStationHandle station, CNetPlayerHandle player) = 0;
    virtual void onSessionTerminated() = 0;
    virtual void onHostMigration(CNetStationHandle oldHost, CNetStationHandle newHost) = 0;
    virtual void onNetworkError(ENetworkError error) = 0;
};

// A pending network event: it knows which listener operation it calls.
class CNetEvent {
public:
    virtual ~CNetEvent() {}
    virtual void deliver(INetEventListener* listener) = 0;
};

class CNetEventManager {
public:
    static constexpr int kMaxPendingEvents = 24;
    static constexpr int kMaxListeners = 4;

    // Guards the ring and its positions.
    static void* eventMutex;

    CNetEventManager();
    // Delivers every event still pending.
    ~CNetEventManager();

    // False for null, a registered listener or a full table; else appends.
    bool addListener(INetEventListener* listener);
    // False for null or an unregistered listener; else removes it, keeping
    // the order of the others.
    bool removeListener(INetEventListener* listener);
    int32_t getListenerCount() const { return listenerCount; }

    // Queues an event into the slot after the last written one; any thread.
    // On success the manager owns the event. False, with the event left to
    // the caller, for null or when all kMaxPendingEvents slots are pending.
    bool postEvent(CNetEvent* event);

    // Delivers the oldest pending event to every listener registered when
    // delivery starts (skipping any that leave meanwhile) and destroys it;
    // false when none is pending.
    bool broadcastOne();

private:
    CNetEventManager(const CNetEventManager&) = delete;
    CNetEventManager& operator=(const CNetEventManager&) = delete;

    bool isListener(const INetEventListener* listener) const;

    CNetEvent* pending[kMaxPendingEvents];
    int32_t readPosition;
    int32_t writePosition;
    INetEventListener* listeners[kMaxListeners];
    int32_t listenerCount;
};

// The program's event manager; null once it is destroyed at program exit.
extern CNetEventManager* gNetEventManager;
