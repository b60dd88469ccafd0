// CSndEffectsMgr: the registry of plug-ins (effects, source plug-ins,
// codecs) and the factory of their instances. A plug-in is known by its key,
// (plug-in ID << 16) + (company ID << 4) + type, the form banks store.
//
// SndFXMemAlloc: the allocator handed to plug-ins. m_instanceLower draws
// from the low-level engine's pool (effect instances and their parameter
// copies), m_instanceUpper from the default pool (the parameter objects of
// effect sets). Either answers null while its pool does not exist.
#pragma once

#include "sound/snd_engine_api.h"
#include "sound/snd_plugin.h"

#include <cstdint>

namespace SND {
class ISndMotionMixBus;
}

class SndFXMemAlloc : public SND::ISndPluginMemAlloc {
public:
    // Follows the pool ID stored at `pool` (the engine's own variable).
    explicit SndFXMemAlloc(const SndMemPoolId* pool) : m_pPool(pool) {}
    void* Malloc(size_t size) override;
    void Free(void* memory) override;
    SndMemPoolId Pool() const { return *m_pPool; }

    static SndFXMemAlloc m_instanceLower;
    static SndFXMemAlloc m_instanceUpper;

private:
    const SndMemPoolId* m_pPool;
};

class CSndEffectsMgr {
public:
    // The plug-in type of motion buses (the players' motion devices).
    static const uint32_t kMotionBusType = 4;

    static uint32_t Key(uint32_t type, uint32_t companyID, uint32_t pluginID)
    {
        return (pluginID << 16) + (companyID << 4) + (type & 0xF);
    }

    static SNDRESULT Init();
    // Forgets every registered plug-in.
    static SNDRESULT Term();
    // 1; 2 for a key already registered or out of memory; 31 for a null
    // create or parameter-create function.
    static SNDRESULT RegisterPlugin(uint32_t type, uint32_t companyID, uint32_t pluginID,
                                    SND::SoundEngine::SndPluginCreateFunc create,
                                    SND::SoundEngine::SndPluginCreateFunc createParams);
    // A new instance of the plug-in: 1, or 2 (out null) when the key is not
    // registered or its creator gives nothing.
    static SNDRESULT Alloc(SND::ISndPluginMemAlloc* allocator, uint32_t key, void*& out);
    // A new parameter object of the plug-in, as Alloc.
    static SNDRESULT AllocParams(SND::ISndPluginMemAlloc* allocator, uint32_t key, SND::ISndPluginParam*& out);
    static bool IsRegistered(uint32_t key);
    // A motion bus (plug-in type 4 of that company and plug-in) made with
    // the low-level allocator and set up for the player's device: 1, or 2
    // (out null) when it is not registered, its creator gives nothing or
    // its Init fails (the bus is then ended and freed).
    static SNDRESULT AllocFeedbackBus(uint32_t companyID, uint32_t pluginID, const void* platformSettings,
                                      uint8_t player, SND::ISndMotionMixBus*& out, void* deviceData);
    // Ends a bus made by AllocFeedbackBus and gives its memory back.
    static void FreeFeedbackBus(SND::ISndMotionMixBus* bus);
};
