// Instance counts and limits on nodes: what travels up the tree when an
// instance starts, ends, goes virtual or comes back (CounterParameters), and
// the record a node keeps of the instances beneath it (SndActivityChunk):
// play, virtual and activity counts, the node's limiter, per-object limits
// and the node's own list of instances.
//
// A chunk is made on the first count and freed as soon as every count is 0,
// its instance list is empty and no per-object entry is left. Audio thread
// under g_csMain.
#pragma once

#include "sound/objects/snd_limiter.h"

class CSndPBI;
class CSndRegisteredObj;

// Priorities lie in 0..100; this one stands above every real priority, so a
// kick made with it always finds a candidate.
const float kSndMaxPriority = 100.0f;
const float kSndPriorityAboveAll = 101.0f;

// Why an instance was kicked.
enum KickFrom : uint32_t {
    eSndKickFrom_OverNodeLimit = 0,    // a node's or game object's instance limit
    eSndKickFrom_OverGlobalLimit = 1,  // the global limit of physical voices
    eSndKickFrom_OverMemoryLimit = 2,  // a pool above its ratio threshold
};

// An instance's priority: the sound's (base and distance offset) and the
// current one, moved by the distance to the nearest listener.
struct PriorityInfo {
    float priority;
    float distanceOffset;
};
struct PriorityInfoCurrent {
    PriorityInfo info;
    float current;
};

// Forwarding flags of a count walk.
enum : uint16_t {
    eSndCountToBus = 1,
    eSndCountToMotionBus = 2,
    eSndCountToAllBuses = 3,
};

// One value travels a whole walk.
struct CounterParameters {
    float fPriority;
    CSndRegisteredObj* pGameObj;
    CSndLimiter* pNodeLimiter;  // out: the limiter that counted the instance on the parent chain
    CSndLimiter* pBusLimiter;   // out: the one that counted it on the bus side
    uint16_t uiFlags;           // eSndCountTo*: callers start with 3
    uint16_t ui16NumKicked;     // kicks already asked for during this walk
    uint8_t bMaxConsidered;     // the limit step was taken on this chain
    uint8_t bAllowKick;         // a returning virtual instance may kick
};

// The parameters a walk starts with.
inline CounterParameters sndCounterParams(float priority, CSndRegisteredObj* object, bool allowKick)
{
    CounterParameters p = {priority, object, nullptr, nullptr, eSndCountToAllBuses, 0, 0, uint8_t(allowKick)};
    return p;
}

// Merges a forwarded count's answer into the running one: 1 changes
// nothing, 80 replaces only a 1, anything else replaces it.
void sndMergeCountResult(SNDRESULT& running, SNDRESULT result);

// Counts of one game object under a node that limits per object.
struct SndPerObjectCount {
    CSndRegisteredObj* pGameObj;
    CSndLimiter* pLimiter;  // owned; null when it could not be made: no limit
    uint16_t playCount;
    uint16_t virtualCount;
};

struct SndActivityChunk {
    static const uint32_t kPerObjectGrowth = 5;
    CSndPodArray<SndPerObjectCount> perObject{kPerObjectGrowth};
    CSndPBI* pFirstPBI = nullptr;     // the node's own instances
    CSndLimiter limiter;              // the node's limiter (global limit)
    uint16_t playCount = 0;           // instances at or below the node
    uint16_t activityCount = 0;
    uint16_t limitedPlayCount = 0;     // counted by the global limit
    uint16_t limitedVirtualCount = 0;  // of those, the virtual ones
    bool bIsGlobalLimit = true;

    SndActivityChunk(uint16_t max, bool killNewest, bool useVirtual, bool global)
        : limiter(max, killNewest, useVirtual), bIsGlobalLimit(global)
    {
    }
    ~SndActivityChunk();

    // Whether nothing is left to keep.
    bool IsEmpty() const
    {
        return !playCount && !activityCount && !limitedPlayCount && !limitedVirtualCount && !pFirstPBI &&
               !perObject.Count();
    }
    // The entry of the object, or null.
    SndPerObjectCount* Find(const CSndRegisteredObj* object);
};
