// CSndDoubleBuffer: the looping two-half buffer through which streamed and
// generated sources feed their AX voices. Each channel's buffer is two
// halves; the voice loops over the whole of it while the source refills the
// half it has just left. All channels lie in one block from the low-level
// engine's pool, channel 1 after channel 0.
#pragma once

#include "sound/snd_types.h"

#include <cstdint>

class CSndDoubleBuffer {
public:
    static const uint32_t kMaxChannels = 2;
    static const uint32_t kAlignment = 32;

    // One block of channelSize × channels bytes, zeroed: 1, or 52 when the
    // pool has no room (or the sizes make no buffer).
    SNDRESULT Alloc(uint32_t channelSize, uint32_t channels);
    // Zeroes the first `bytes` bytes of the block and starts over.
    void Reset(uint32_t bytes);
    void Free();
    // Zeroes the half to fill next of the first `channels` buffers.
    void ClearWriteHalf(uint32_t channels);
    // position: voice 0's play position as a physical byte address. True
    // once each time the voice crosses into the other half; the half it
    // left becomes the one to fill.
    bool IsDataNeeded(uint32_t position);
    // The voice starts in the first half (just written): the next
    // IsDataNeeded asks for the second.
    void MarkFirstHalfPlaying() { m_uLastPosition = m_uHalfBoundary; }
    void SetWriteOffset(uint32_t offset) { m_uWriteOffset = offset; }

    uint8_t* Channel(uint32_t c) const { return c < kMaxChannels ? m_pChannel[c] : nullptr; }
    uint32_t ChannelSize() const { return m_uChannelSize; }
    uint32_t WriteOffset() const { return m_uWriteOffset; }
    uint8_t* WriteHalf(uint32_t c) const { return Channel(c) ? Channel(c) + m_uWriteOffset : nullptr; }

private:
    void Restart();

    uint8_t* m_pChannel[kMaxChannels] = {nullptr, nullptr};
    uint32_t m_uChannelSize = 0;
    uint32_t m_uHalfBoundary = 0;  // physical address of the middle of channel 0
    uint32_t m_uLastPosition = 0;  // physical byte address last given to IsDataNeeded
    uint32_t m_uWriteOffset = 0;   // 0 or channel size / 2
    uint32_t m_uChannels = 0;
};
