#include "engine/entity/net_event_manager.h"

#include "engine/platform/rezuv.h"

void* CNetEventManager::eventMutex = createMutex();

namespace {

CNetEventManager ourNetEventManager;

}  // namespace

CNetEventManager* gNetEventManager = &ourNetEventManager;

CNetEventManager::CNetEventManager() : readPosition(0), writePosition(-1), listenerCount(0)
{
    for (CNetEvent*& slot : pending) slot = nullptr;
    for (INetEventListener*& listener : listeners) listener = nullptr;
}

CNetEventManager::~CNetEventManager()
{
    while (broadcastOne()) {
    }
    // Listeners destroyed later at exit find no manager to leave.
    if (gNetEventManager == this) gNetEventManager = nullptr;
}

bool CNetEventManager::isListener(const INetEventListener* listener) const
{
    for (int i = 0; i < listenerCount; ++i)
        if (listeners[i] == listener) return true;
    return false;
}

bool CNetEventManager::addListener(INetEventListener* listener)
{
    if (!listener || listenerCount >= kMaxListeners || isListener(listener)) return false;
    listeners[listenerCount++] = listener;
    return true;
}

bool CNetEventManager::removeListener(INetEventListener* listener)
{
    if (!listener) return false;
    for (int i = 0; i < listenerCount; ++i) {
        if (listeners[i] != listener) continue;
        for (int j = i + 1; j < listenerCount; ++j) listeners[j - 1] = listeners[j];
        listeners[--listenerCount] = nullptr;
        return true;
    }
    return false;
}

bool CNetEventManager::postEvent(CNetEvent* event)
{
    if (!event) return false;
    lockMutex(eventMutex);
    const int32_t slot = (writePosition + 1) % kMaxPendingEvents;
    // The slot after the last written one still pending means every slot is:
    // overwriting it would lose an event.
    if (pending[slot]) {
        unlockMutex(eventMutex);
        return false;
    }
    pending[slot] = event;
    writePosition = slot;
    unlockMutex(eventMutex);
    return true;
}

bool CNetEventManager::broadcastOne()
{
    lockMutex(eventMutex);
    CNetEvent* event = pending[readPosition];
    if (!event) {
        unlockMutex(eventMutex);
        return false;
    }
    pending[readPosition] = nullptr;
    readPosition = (readPosition + 1) % kMaxPendingEvents;
    unlockMutex(eventMutex);

    // Listeners may register or leave while the event is delivered: the ones
    // registered now receive it, in order, unless they have left by their turn.
    INetEventListener* receivers[kMaxListeners];
    const int32_t receiverCount = listenerCount;
    for (int i = 0; i < receiverCount; ++i) receivers[i] = listeners[i];
    for (int i = 0; i < receiverCount; ++i)
        if (isListener(receivers[i])) event->deliver(receivers[i]);
    delete event;
    return true;
}
