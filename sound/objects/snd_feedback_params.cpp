// SndFeedbackParams (see snd_feedback_params.h).
#include "sound/objects/snd_feedback_params.h"

#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_gen3d_params.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_speaker_pan.h"
#include "sound/snd_math.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"

#include <new>

namespace {

// Makes and updates the gain record of a motion instance, one aligned block with the gain entries
// right behind the header. Create fixes the player and channel counts in m_bits, and the other
// methods take their loop bounds and entry positions from there. ComputePlayerVolumes writes the
// new gains, and StampOldVolumes later turns them into the start of the next ramp.
const uint32_t kAlignment = 16;

uint32_t headerSize()
{
    // Rounds up to a multiple of 16, so a 50-byte header would take 64. Create and gains() must
    // both use this size, or the entries would overlap the header or run past the block.
    return uint32_t((sizeof(SndFeedbackParams) + kAlignment - 1) / kAlignment * kAlignment);
}

uint32_t bitCount(uint32_t v)
{
    // Each round clears the lowest set bit, so 0b1010 takes two rounds.
    uint32_t n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}

}  // namespace

SndFeedbackGain* SndFeedbackParams::gains()
{
    return reinterpret_cast<SndFeedbackGain*>(reinterpret_cast<uint8_t*>(this) + headerSize());
}

SndFeedbackParams* SndFeedbackParams::Create(uint16_t players, uint32_t channelMask, uint32_t positioning)
{
    // Outside type 3 a single set of gains serves all the players, so one entry per channel is
    // enough.
    if (positioning != eSndPositioning_3DGameDef)
        players = 1;
    if (players > kMaxPlayers)
        players = kMaxPlayers;
    // Mask 0x0B loses bit 8 and becomes 0x03, two channels; a mask of 8 alone leaves none and
    // gives no record.
    const uint16_t mask = uint16_t(channelMask & ~uint32_t(kLFEBit));
    const uint32_t channels = bitCount(mask);
    // The field holds 3 bits of channels; a motion source has at most two.
    if (channels == 0 || channels > 7 || players == 0)
        return nullptr;
    const SndMemPoolId pool = SND::SoundEngine::g_DefaultPoolId;
    if (pool == kSndInvalidPoolId)
        return nullptr;
    const uint32_t size = headerSize() + uint32_t(sizeof(SndFeedbackGain)) * players * channels;
    void* block = SND::MemoryMgr::Malign(pool, size, kAlignment);
    if (!block)
        return nullptr;
    SndFeedbackParams* p = new (block) SndFeedbackParams();
    p->m_pBus = nullptr;
    p->m_fMotionVolume = p->m_fAudioBusVolume = p->m_fMotionLPF = p->m_fPitch = 0.0f;
    for (float& o : p->m_fPlayerOffset)
        o = 0.0f;
    p->m_companyID = p->m_deviceID = 0;
    p->m_channelMask = mask;
    // Two channels and four players give 0x4000 | 0x1000 | 0x200 = 0x5200.
    p->m_bits = uint16_t((channels << 13) | (uint32_t(players) << 10) | kCreatedBit);
    p->m_setupMarker = 0;
    for (uint32_t i = 0; i < players * channels; ++i)
        p->gains()[i] = SndFeedbackGain();
    return p;
}

void SndFeedbackParams::Destroy()
{
    const SndMemPoolId pool = SND::SoundEngine::g_DefaultPoolId;
    if (pool != kSndInvalidPoolId)
        SND::MemoryMgr::Falign(pool, this);
}

void SndFeedbackParams::ZeroNewVolumes()
{
    // The previous gains stay as they are, so the next mix ramps down from them instead of cutting
    // off.
    const uint32_t entries = PlayerCount() * ChannelCount();
    for (uint32_t i = 0; i < entries; ++i)
        for (float& g : gains()[i].next)
            g = 0.0f;
    for (float& o : m_fPlayerOffset)
        o = kSilentOffset;
}

void SndFeedbackParams::StampOldVolumes()
{
    // Run before the mix, this would make both ends of the ramp equal and lose the transition.
    const uint32_t entries = PlayerCount() * ChannelCount();
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            gains()[i].prev[c] = gains()[i].next[c];
}

void SndFeedbackParams::ComputePlayerVolumes(CSndPBI* pbi, const SndAudioMix* mix)
{
    const CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Get();
    // Without a manager no player is served: the gains stay unchanged and the record ends up
    // marked as under the threshold.
    const uint32_t players = devices ? devices->GetActivePlayers(pbi) : 0;
    const bool perPlayer = pbi && pbi->GetPositioningType() == eSndPositioning_3DGameDef;
    const uint32_t channels = ChannelCount();
    const float ownVolume = perPlayer ? SndMath::dBToLin(pbi->GetVolume()) : 1.0f;
    bool allUnder = true;
    // The channel gains a player starts from: its own, or the mix's.
    auto source = [&](uint32_t p, uint32_t c, uint32_t k) {
        // Channels past the second take the mix's second set; without a mix the entry's own gains
        // are used.
        return perPlayer || !mix ? Gain(p, c).next[k] : mix->channel[c < 2 ? c : 1].volumes[k];
    };
    for (uint32_t p = 0; p < PlayerCount(); ++p) {
        // One set serves every player unless each has its own.
        if (!(perPlayer ? (players >> p) & 1 : players != 0))
            continue;
        if (!perPlayer)
            m_fPlayerOffset[p] = 0.0f;
        const float level = m_fMotionVolume + m_fPlayerOffset[p] - m_fAudioBusVolume;
        float gain;
        // A boost is the reciprocal of the matching cut: +6 dB converts -6 to about 0.5 and gives
        // about 2. A cut that converts to 0 is capped at 65535 instead of dividing by zero.
        if (level > 0.0f) {
            const float down = SndMath::dBToLin(-level);
            gain = down != 0.0f ? 1.0f / down : 65535.0f;
        } else {
            gain = SndMath::dBToLin(level);
        }
        gain *= ownVolume;
        // If two channels hold 0.5 and 0.3 in their loudest shared component, the sum is 0.8; at
        // gain 1 the scale is 1.25, and they become 0.625 and 0.375, which add up to 1. All-zero
        // gains get scale 0, which avoids a division by zero.
        float largest = 0.0f;
        for (uint32_t k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < channels; ++c)
                sum += source(p, c, k);
            largest = sum > largest ? sum : largest;
        }
        const float scale = largest > 0.0f ? gain / largest : 0.0f;
        // Scaling needs its own pass after the sums, because for type 3 the gains read are the
        // very ones overwritten here.
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < 4; ++k) {
                Gain(p, c).next[k] = source(p, c, k) * scale;
                allUnder = allUnder && Gain(p, c).next[k] <= SND::SoundEngine::g_fVolumeThreshold;
            }
    }
    // One gain above the threshold clears the bit; players skipped above have no say in it.
    m_bits = uint16_t(allUnder ? m_bits | kUnderThresholdBit : m_bits & ~kUnderThresholdBit);
}
