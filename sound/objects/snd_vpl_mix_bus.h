// CSndVPLMixBusNode: an environmental bus: the AX auxiliary bus (A, B or C,
// its slot) that carries the sends of the sounds passing through a mixing
// bus to one environment's effect.
//
// This is the least the voice engine needs: a slot that knows the
// environment it serves, its bypass, and when it last carried a send, so
// the engine can let it go once unused.
#pragma once

#include <cstddef>
#include <cstdint>

class CSndAudioNode;

class CSndVPLMixBusNode {
public:
    // Frames a bus lives on without a send.
    static const uint32_t kExpiryMs = 3000;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    bool Init(uint32_t channelMask);
    void Term();
    void SetBusContext(CSndAudioNode* bus) { m_pBus = bus; }
    // 1 when the environment's effect is set up on AX auxiliary bus slot.
    uint32_t SetInsertFx(uint32_t environmentID, uint32_t slot);
    void SetInsertFxByPass(bool bypass) { m_bBypass = bypass; }
    bool IsBypassed() const { return m_bBypass; }
    uint32_t EnvironmentID() const { return m_uEnvID; }
    // A send this frame keeps the bus alive.
    void MarkUsed() { m_uIdleMs = 0; }
    // Ages the bus by elapsedMs; true once unused for kExpiryMs.
    bool IsExpired(uint32_t elapsedMs);

private:
    CSndAudioNode* m_pBus = nullptr;
    uint32_t m_uEnvID = 0;
    uint32_t m_uSlot = 0;
    uint32_t m_uChannelMask = 0;
    uint32_t m_uIdleMs = 0;
    bool m_bBypass = false;
};
