// CSndSplitterBus and CSndFeedbackMixBus (see snd_splitter_bus.h).
#include "sound/objects/snd_splitter_bus.h"

#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_bank_mgr.h"

#include <cstring>

// ---- CSndFeedbackMixBus ------------------------------------------------------------------------

void* CSndFeedbackMixBus::operator new(size_t size) noexcept
{
    return sndBankAlloc(uint32_t(size));
}

void CSndFeedbackMixBus::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

// The frame count must fit the buffer's 16-bit field. It is stored before ReleaseBuffer, which
// uses it to know how much to zero.
bool CSndFeedbackMixBus::Init(uint32_t frames)
{
    if (frames == 0 || frames > 0xFFFF)
        return false;
    m_buffer.data = static_cast<float*>(sndBankAlloc(uint32_t(sizeof(float)) * kChannels * frames));
    if (!m_buffer.data)
        return false;
    m_buffer.frames = uint16_t(frames);
    m_buffer.channelMask = 3;
    ReleaseBuffer();
    return true;
}

void CSndFeedbackMixBus::Term()
{
    sndBankFree(m_buffer.data);
    m_buffer.data = nullptr;
}

// Zeroing is required between mixes because ConsumeBuffer adds to what is there.
void CSndFeedbackMixBus::ReleaseBuffer()
{
    if (m_buffer.data)
        memset(m_buffer.data, 0, sizeof(float) * kChannels * m_buffer.frames);
    m_uFilled = 0;
}

// Adds every input channel to every output channel, with a gain that climbs in steps from prev to
// next.
void CSndFeedbackMixBus::ConsumeBuffer(const SndMotionBuffer& input, const SndFeedbackGain* gains,
                                       uint32_t gainCount)
{
    const uint32_t frames = input.frames < m_buffer.frames ? input.frames : m_buffer.frames;
    if (!frames || !m_buffer.data)
        return;
    uint32_t inChannels = 0;
    // Each pass clears the lowest set bit, so a mask of binary 101 counts 2 channels.
    for (uint32_t mask = input.channelMask; mask; mask &= mask - 1)
        ++inChannels;
    if (inChannels > SndMotionBuffer::kMaxChannels)
        inChannels = SndMotionBuffer::kMaxChannels;
    // gains holds one entry per input channel; channels beyond it are dropped rather than read
    // past its end.
    if (inChannels > gainCount)
        inChannels = gainCount;
    // The ramp moves every 8 samples; a buffer shorter than a step moves
    // once.
    const uint32_t step = frames >= kRampStep ? kRampStep : frames;
    // Rounded up so that a partial last step counts: 20 frames make 3 steps, at samples 0, 8 and
    // 16.
    const uint32_t steps = (frames + step - 1) / step;
    for (uint32_t in = 0; in < inChannels; ++in) {
        const float* src = input.Channel(in);
        const SndFeedbackGain& g = gains[in];
        for (uint32_t out = 0; out < kChannels; ++out) {
            // Output channels lie one after the other at the full buffer length, even when fewer
            // frames are mixed.
            float* dst = m_buffer.data + size_t(out) * m_buffer.frames;
            const float delta = (g.next[out] - g.prev[out]) / float(steps);
            float gain = g.prev[out];
            for (uint32_t f = 0; f < frames; ++f) {
                // The gain moves before the first sample of a step, so the last step plays at
                // next. From 0 to 0.9 in 3 steps it takes 0.3, 0.6 and 0.9.
                if (f % step == 0)
                    gain += delta;
                dst[f] += src[f] * gain;
            }
        }
    }
    // Keeps the longest input mixed since the last ReleaseBuffer.
    if (frames > m_uFilled)
        m_uFilled = uint16_t(frames);
}

// ---- CSndSplitterBus ---------------------------------------------------------------------------

void* CSndSplitterBus::operator new(size_t size) noexcept
{
    return sndBankAlloc(uint32_t(size));
}

void CSndSplitterBus::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

// The entries hold plain pointers, so each mix bus must give back its samples and be deleted
// before the array goes.
CSndSplitterBus::~CSndSplitterBus()
{
    for (SPlayerEntry& e : m_entries) {
        e.entry.mix->Term();
        delete e.entry.mix;
    }
    m_entries.Term();
}

// The result points into m_entries; do not keep it across AddBus or RemoveBus.
CSndSplitterBus::SPlayerEntry* CSndSplitterBus::Find(uint8_t player, uint32_t deviceKey)
{
    for (SPlayerEntry& e : m_entries)
        if (e.player == player && e.entry.deviceKey == deviceKey)
            return &e;
    return nullptr;
}

// A player and device key pair has one entry at most. Adding it again succeeds and changes
// nothing, even if the frame count or device bus differs.
SNDRESULT CSndSplitterBus::AddBus(uint8_t player, uint32_t deviceKey, uint32_t bufferFrames,
                                  SND::ISndMotionMixBus* deviceBus)
{
    if (Find(player, deviceKey))
        return SND_Success;
    CSndFeedbackMixBus* mix = new CSndFeedbackMixBus();
    if (!mix)
        return SND_Fail;
    // The buffer is made before the entry is added, so no entry lacks one. If either fails, the
    // mix bus is still unlisted and is freed here.
    if (!mix->Init(bufferFrames) || !m_entries.Add({player, {deviceBus, mix, deviceKey, nullptr}})) {
        mix->Term();
        delete mix;
        return SND_Fail;
    }
    return SND_Success;
}

void CSndSplitterBus::RemoveBus(uint8_t player, uint32_t deviceKey)
{
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        SPlayerEntry& e = m_entries[i];
        if (e.player != player || e.entry.deviceKey != deviceKey)
            continue;
        e.entry.mix->Term();
        delete e.entry.mix;
        m_entries.Erase(i);
        // Erasing ends the use of e and the index; stopping is enough because the pair is unique.
        return;
    }
}

// Sends one instance's motion to the mix buses of its target device, for the players in the mask.
// The key holds the device ID in the high half and the company ID in the low: 2 and 5 give
// 0x00020005.
void CSndSplitterBus::MixFeedbackBuffer(SndRunningVPL& vpl, uint32_t playerMask)
{
    SndFeedbackParams* params = vpl.pbi ? vpl.pbi->GetFeedbackParameters() : nullptr;
    if (!params)
        return;
    // The device the instance's source targets: plug-in ID = device ID.
    const uint32_t key = (uint32_t(params->m_deviceID) << 16) | params->m_companyID;
    // Bit n of the mask stands for player n, so a mask of 5 reaches players 0 and 2. Player
    // numbers must stay below 32 for the shift.
    for (SPlayerEntry& e : m_entries) {
        if (!(playerMask & (1u << e.player)) || e.entry.deviceKey != key)
            continue;
        // One set of gains serves every player unless they have their own.
        const uint32_t set = e.player < params->PlayerCount() ? e.player : 0;
        // The address of the set's first gain is passed as an array, so one set's gains must lie
        // in a row, one per channel.
        e.entry.mix->ConsumeBuffer(vpl.buffer, &params->Gain(set, 0), params->ChannelCount());
    }
    // Done after the loop because several players may share set 0, and each must ramp from the
    // same old gains.
    params->StampOldVolumes();
}

// Gives null when the pair has no bus; second is always null. Use the result before ReleaseBuffers
// zeroes the samples.
void CSndSplitterBus::GetBuffer(uint8_t player, uint32_t deviceKey, const SndMotionBuffer*& first,
                                const SndMotionBuffer*& second)
{
    SPlayerEntry* e = Find(player, deviceKey);
    first = e ? e->entry.mix->GetResultingBuffer() : nullptr;
    second = nullptr;
}

// Belongs between reading one frame's mix and adding the next; without it the new sums would pile
// onto the old.
void CSndSplitterBus::ReleaseBuffers()
{
    for (SPlayerEntry& e : m_entries)
        e.entry.mix->ReleaseBuffer();
}
