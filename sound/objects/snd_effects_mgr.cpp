/*
 * Makes plug-in instances through creator functions kept in one file-wide table and looked up by
 * key. RegisterPlugin fills the table; Alloc and AllocParams search it from the start and call the
 * stored function with the caller's allocator. AllocFeedbackBus goes through Alloc with the motion
 * bus type and then runs the bus's Init, and FreeFeedbackBus undoes both. The table takes no lock
 * here, so callers have to keep registration, lookup and Term apart.
 */
#include "sound/objects/snd_effects_mgr.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_motion_mix_bus.h"
#include "sound/snd_array.h"
#include "sound/snd_memory.h"

// Both allocators store the address of a pool ID and read it at each call, so they can be
// constructed before the pools exist.
SndFXMemAlloc SndFXMemAlloc::m_instanceLower(&g_LEngineDefaultPoolId);
SndFXMemAlloc SndFXMemAlloc::m_instanceUpper(&SND::SoundEngine::g_DefaultPoolId);

void* SndFXMemAlloc::Malloc(size_t size)
{
    const SndMemPoolId pool = *m_pPool;
    // The pool takes a 32-bit size, and without this test the cast would turn a request for
    // 0x100000010 bytes into one for 16.
    if (size > UINT32_MAX || SND::MemoryMgr::CheckPoolId(pool) != SND_Success)
        return nullptr;
    return SND::MemoryMgr::Malloc(pool, uint32_t(size));
}

void SndFXMemAlloc::Free(void* memory)
{
    const SndMemPoolId pool = *m_pPool;
    // Once the pool is gone the call does nothing, so a late Free is harmless to a caller.
    if (memory && SND::MemoryMgr::CheckPoolId(pool) == SND_Success)
        SND::MemoryMgr::Free(pool, memory);
}

namespace {

struct SRegisteredPlugin {
    uint32_t key;
    SND::SoundEngine::SndPluginCreateFunc create;
    SND::SoundEngine::SndPluginCreateFunc createParams;
};

CSndPodArray<SRegisteredPlugin> s_registered(5);

// The pointer leads into the array, so it must not be kept across an Add or Term.
const SRegisteredPlugin* find(uint32_t key)
{
    for (const SRegisteredPlugin& p : s_registered)
        if (p.key == key)
            return &p;
    return nullptr;
}

}  // namespace

SNDRESULT CSndEffectsMgr::Init()
{
    return SND_Success;
}

SNDRESULT CSndEffectsMgr::Term()
{
    s_registered.Term();
    return SND_Success;
}

SNDRESULT CSndEffectsMgr::RegisterPlugin(uint32_t type, uint32_t companyID, uint32_t pluginID,
                                         SND::SoundEngine::SndPluginCreateFunc create,
                                         SND::SoundEngine::SndPluginCreateFunc createParams)
{
    // Type 4, company 1 and plug-in 2 give the key 0x20014. The duplicate test comes first, so a
    // known key answers 2 even when a function is null.
    const uint32_t key = Key(type, companyID, pluginID);
    if (find(key))
        return SND_Fail;
    if (!create || !createParams)
        return SND_InvalidParameter;
    return s_registered.Add({key, create, createParams}) ? SND_Success : SND_Fail;
}

bool CSndEffectsMgr::IsRegistered(uint32_t key)
{
    return find(key) != nullptr;
}

SNDRESULT CSndEffectsMgr::Alloc(SND::ISndPluginMemAlloc* allocator, uint32_t key, void*& out)
{
    out = nullptr;
    const SRegisteredPlugin* p = find(key);
    if (!p)
        return SND_Fail;
    out = p->create(allocator);
    return out ? SND_Success : SND_Fail;
}

SNDRESULT CSndEffectsMgr::AllocParams(SND::ISndPluginMemAlloc* allocator, uint32_t key, SND::ISndPluginParam*& out)
{
    out = nullptr;
    const SRegisteredPlugin* p = find(key);
    if (!p)
        return SND_Fail;
    if (!p->createParams)
        return SND_Success;
    // The creator returns void*, so no pointer adjustment takes place: it must return the address
    // of the ISndPluginParam part itself.
    out = static_cast<SND::ISndPluginParam*>(p->createParams(allocator));
    return out ? SND_Success : SND_Fail;
}

SNDRESULT CSndEffectsMgr::AllocFeedbackBus(uint32_t companyID, uint32_t pluginID, const void* platformSettings,
                                           uint8_t player, SND::ISndMotionMixBus*& out, void* deviceData)
{
    out = nullptr;
    void* made = nullptr;
    if (Alloc(&SndFXMemAlloc::m_instanceLower, Key(kMotionBusType, companyID, pluginID), made) != SND_Success ||
        !made)
        return SND_Fail;
    SND::ISndMotionMixBus* bus = static_cast<SND::ISndMotionMixBus*>(made);
    if (bus->Init(&SndFXMemAlloc::m_instanceLower, platformSettings, player, deviceData) != SND_Success) {
        // The bus is ended even though its Init failed, so a bus's Term has to cope with a partly
        // set up object.
        FreeFeedbackBus(bus);
        return SND_Fail;
    }
    out = bus;
    return SND_Success;
}

void CSndEffectsMgr::FreeFeedbackBus(SND::ISndMotionMixBus* bus)
{
    if (!bus)
        return;
    bus->Term(&SndFXMemAlloc::m_instanceLower);
    // The bus lives in allocator memory, so its destructor is called by hand between Term and
    // Free. Free gets the interface pointer, which therefore has to be the start of the block.
    bus->~ISndMotionMixBus();
    SndFXMemAlloc::m_instanceLower.Free(bus);
}
