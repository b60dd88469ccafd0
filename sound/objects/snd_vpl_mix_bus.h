// CSndVPLMixBusNode: an environmental bus. It owns one AX auxiliary bus
// (A, B or C: its slot in the low-level engine) while sounds send to an
// environment or pass through a mixing bus with an effect: it instantiates
// that effect's plug-in, hands the plug-in's callback to AX for its
// auxiliary bus, forwards bypass changes, and expires once nothing has sent
// to it for longer than the effect's tail.
//
// Allocated from the low-level pool; audio thread, under g_csMain. The AX
// callback runs in the AX interrupt and touches only the plug-in's state.
#pragma once

#include "sound/objects/snd_bus.h"
#include "sound/snd_plugin.h"

#include <cstddef>
#include <cstdint>

class CSndBusFXContext;

// A bus an effect runs on, as the effect's context sees it.
class CSndBusFX {
public:
    virtual ~CSndBusFX() {}
    virtual uint32_t GetBusNodeID() const = 0;
};

class CSndVPLMixBusNode : public CSndBusFX {
public:
    static constexpr int32_t kNoAuxBus = -1;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // 1.
    SNDRESULT Init(uint32_t channelMask);
    // Gives AX's auxiliary bus back and drops the effect; 1.
    SNDRESULT Term();
    // The mixing bus the first sending instance passes through.
    void SetBusContext(CSndAudioNode* bus);
    // Sets up the environment's (or the mixing bus's) effect on AX auxiliary
    // bus auxBus (0 A, 1 B, 2 C): 1, also when there is no effect object;
    // else the failure of the plug-in or its set-up.
    SNDRESULT SetInsertFx(uint32_t environmentID, uint32_t auxBus);
    void DropFx();
    // Stored only while there is an effect; 1.
    SNDRESULT SetInsertFxByPass(bool bypass);
    // A source sent to the bus this frame.
    void MarkUsed() { m_bUsed = true; }
    // Called every frame with its length: true once no source has sent for
    // longer than the effect's tail.
    bool IsExpired(uint32_t ms);

    uint32_t GetBusNodeID() const override { return m_mixingBus.ID(); }
    uint32_t EnvironmentID() const { return m_uEnvID; }
    bool IsBypassed() const { return m_bBypass; }
    bool HasEffect() const { return m_pEffect != nullptr; }
    uint32_t EffectTypeID() const { return m_uEffectTypeID; }
    int32_t AuxBus() const { return m_iAuxBus; }
    uint32_t TailMs() const { return m_uExpiryReload; }

private:
    CSndBusFXContext* m_pContext = nullptr;
    uint32_t m_uEffectTypeID = 0xFFFFFFFFu;
    bool m_bBypass = false;
    SND::CSndBusCtx m_mixingBus;
    SND::ISndEffectPlugin* m_pEffect = nullptr;
    uint32_t m_uChannelMask = 0;
    uint32_t m_uEnvID = 0;
    SND::ISndPluginParam* m_pParams = nullptr;
    int32_t m_iAuxBus = kNoAuxBus;
    uint32_t m_uExpiryReload = 0;
    uint32_t m_uExpiryRemaining = 0;
    bool m_bUsed = false;
};
