// CSndRegistryMgr: the registered game objects, by ID, each with what the
// game set for it (position, Wii Remotes, environments, dry level).
//
// Changed only by the audio thread (queued messages). Objects are
// reference-counted; an unregistered object lives until its last reference
// is released.
#pragma once

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"

class CSndRegisteredObj {
public:
    explicit CSndRegisteredObj(SndGameObjectID objectID);
    void AddRef();
    void Release();
    void SetPosition(const SndSoundPosition& position, uint32_t listenerIndex);
    void SetEnvironmentValues(const SndEnvironmentValue* values, uint32_t count);

    SndGameObjectID id;
    volatile int32_t refCount;
    CSndRegisteredObj* next;
    SndSoundPosition position;
    uint32_t listenerIndex;
    uint32_t activeControllers;
    SndEnvironmentValue environments[3];
    uint32_t environmentCount;
    float dryLevel;
};

class CSndRegistryMgr {
public:
    SNDRESULT Init();
    void Term();
    // 1, or 52 when the object cannot be allocated; registering twice keeps
    // the object.
    SNDRESULT RegisterObject(SndGameObjectID id);
    void UnregisterObject(SndGameObjectID id);
    void UnregisterAll();
    CSndRegisteredObj* GetObjAndAddref(SndGameObjectID id);
    uint32_t GetCount();

private:
    OSMutex m_lock;  // the list: the audio thread changes it, any thread may look
    CSndRegisteredObj* m_head = nullptr;
    uint32_t m_count = 0;
};
