// CSndRegistryMgr (see snd_registry.h).
#include "sound/snd_registry.h"

#include "sound/snd_memory.h"

#include <cstring>
#include <new>

CSndRegisteredObj::CSndRegisteredObj(SndGameObjectID objectID)
    : id(objectID), refCount(1), next(nullptr), position(), listenerIndex(kSndInvalidGameObject),
      activeControllers(0), environments(), environmentCount(0), dryLevel(1.0f)
{
}

void CSndRegisteredObj::AddRef()
{
    __atomic_add_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
}

void CSndRegisteredObj::Release()
{
    if (__atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL) == 0) {
        this->~CSndRegisteredObj();
        SND::MemoryMgr::Free(SND::SoundEngine::g_DefaultPoolId, this);
    }
}

void CSndRegisteredObj::SetPosition(const SndSoundPosition& p, uint32_t listener)
{
    position = p;
    listenerIndex = listener;
}

void CSndRegisteredObj::SetEnvironmentValues(const SndEnvironmentValue* values, uint32_t count)
{
    environmentCount = count > 3 ? 3 : count;
    memcpy(environments, values, environmentCount * sizeof *values);
}

SNDRESULT CSndRegistryMgr::Init()
{
    OSInitMutex(&m_lock);
    m_head = nullptr;
    m_count = 0;
    return SND_Success;
}

void CSndRegistryMgr::Term()
{
    UnregisterAll();
}

SNDRESULT CSndRegistryMgr::RegisterObject(SndGameObjectID id)
{
    if (CSndRegisteredObj* known = GetObjAndAddref(id)) {
        known->Release();
        return SND_Success;
    }
    void* memory = SND::MemoryMgr::Malloc(SND::SoundEngine::g_DefaultPoolId, sizeof(CSndRegisteredObj));
    if (!memory)
        return SND_InsufficientMemory;
    CSndRegisteredObj* obj = new (memory) CSndRegisteredObj(id);
    OSLockMutex(&m_lock);
    obj->next = m_head;
    m_head = obj;
    ++m_count;
    OSUnlockMutex(&m_lock);
    return SND_Success;
}

void CSndRegistryMgr::UnregisterObject(SndGameObjectID id)
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* found = nullptr;
    for (CSndRegisteredObj** link = &m_head; *link; link = &(*link)->next) {
        if ((*link)->id == id) {
            found = *link;
            *link = found->next;
            --m_count;
            break;
        }
    }
    OSUnlockMutex(&m_lock);
    if (found)
        found->Release();
}

void CSndRegistryMgr::UnregisterAll()
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* list = m_head;
    m_head = nullptr;
    m_count = 0;
    OSUnlockMutex(&m_lock);
    while (list) {
        CSndRegisteredObj* next = list->next;
        list->Release();
        list = next;
    }
}

CSndRegisteredObj* CSndRegistryMgr::GetObjAndAddref(SndGameObjectID id)
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* obj = m_head;
    while (obj && obj->id != id)
        obj = obj->next;
    if (obj)
        obj->AddRef();
    OSUnlockMutex(&m_lock);
    return obj;
}

uint32_t CSndRegistryMgr::GetCount()
{
    OSLockMutex(&m_lock);
    uint32_t n = m_count;
    OSUnlockMutex(&m_lock);
    return n;
}
