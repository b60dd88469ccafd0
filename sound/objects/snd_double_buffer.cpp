// CSndDoubleBuffer (see snd_double_buffer.h).
#include "sound/objects/snd_double_buffer.h"

#include "sdk/os/os.h"
#include "sound/objects/snd_lengine.h"
#include "sound/snd_memory.h"

#include <cstring>

// Lays out the channels in one zeroed block and tracks which half the voice is playing. After
// Alloc, the source passes play positions to IsDataNeeded, which on a crossing sets the write
// offset that WriteHalf and ClearWriteHalf use. Channel 0's address stands for the whole block.
SNDRESULT CSndDoubleBuffer::Alloc(uint32_t channelSize, uint32_t channels)
{
    Free();
    if (channels == 0 || channels > kMaxChannels || channelSize < 2 || channelSize > 0x7FFFFFFFu / channels)
        return SND_InsufficientMemory;
    void* block = SND::MemoryMgr::Malign(g_LEngineDefaultPoolId, channelSize * channels, kAlignment);
    if (!block)
        return SND_InsufficientMemory;
    m_uChannelSize = channelSize;
    m_uChannels = channels;
    for (uint32_t c = 0; c < kMaxChannels; ++c)
        m_pChannel[c] = c < channels ? static_cast<uint8_t*>(block) + c * channelSize : nullptr;
    memset(block, 0, channelSize * channels);
    // The voice reads main memory, so the zeros must be written back from the CPU cache.
    DCStoreRange(block, channelSize * channels);
    Restart();
    return SND_Success;
}

void CSndDoubleBuffer::Restart()
{
    m_uLastPosition = OSCachedToPhysical(m_pChannel[0]);
    m_uHalfBoundary = m_uLastPosition + m_uChannelSize / 2;
    m_uWriteOffset = 0;
}

void CSndDoubleBuffer::Reset(uint32_t bytes)
{
    if (!m_pChannel[0])
        return;
    const uint32_t total = m_uChannelSize * m_uChannels;
    if (bytes > total)
        bytes = total;
    // Clears across channels: with two of 0x1000 bytes, 0x1800 covers channel 0 and half of
    // channel 1.
    memset(m_pChannel[0], 0, bytes);
    DCStoreRange(m_pChannel[0], bytes);
    Restart();
}

void CSndDoubleBuffer::Free()
{
    if (m_pChannel[0])
        SND::MemoryMgr::Falign(g_LEngineDefaultPoolId, m_pChannel[0]);
    m_pChannel[0] = m_pChannel[1] = nullptr;
    m_uChannelSize = m_uChannels = 0;
}

void CSndDoubleBuffer::ClearWriteHalf(uint32_t channels)
{
    for (uint32_t c = 0; c < channels && c < m_uChannels; ++c) {
        memset(m_pChannel[c] + m_uWriteOffset, 0, m_uChannelSize / 2);
        DCStoreRange(m_pChannel[c] + m_uWriteOffset, m_uChannelSize / 2);
    }
}

bool CSndDoubleBuffer::IsDataNeeded(uint32_t position)
{
    bool needed = false;
    if (position < m_uLastPosition) {
        // The voice wrapped to the first half: the second is free.
        m_uWriteOffset = m_uChannelSize / 2;
        needed = true;
    } else if (m_uLastPosition < m_uHalfBoundary && position >= m_uHalfBoundary) {
        // With size 0x1000, moving from offset 0x7F0 to 0x810 frees the first half; later
        // positions below the end give false until the voice wraps.
        m_uWriteOffset = 0;
        needed = true;
    }
    m_uLastPosition = position;
    return needed;
}
