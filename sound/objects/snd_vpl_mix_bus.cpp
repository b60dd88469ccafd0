// CSndVPLMixBusNode (see snd_vpl_mix_bus.h).
#include "sound/objects/snd_vpl_mix_bus.h"

#include "sound/objects/snd_lengine.h"

void* CSndVPLMixBusNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLMixBusNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

bool CSndVPLMixBusNode::Init(uint32_t channelMask)
{
    m_uChannelMask = channelMask;
    m_uIdleMs = 0;
    return true;
}

void CSndVPLMixBusNode::Term()
{
    m_pBus = nullptr;
    m_uEnvID = 0;
}

uint32_t CSndVPLMixBusNode::SetInsertFx(uint32_t environmentID, uint32_t slot)
{
    m_uEnvID = environmentID;
    m_uSlot = slot;
    return SND_Success;
}

bool CSndVPLMixBusNode::IsExpired(uint32_t elapsedMs)
{
    m_uIdleMs += elapsedMs;
    return m_uIdleMs >= kExpiryMs;
}
