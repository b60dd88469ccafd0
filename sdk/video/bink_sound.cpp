// The video kit's sound voices on the AX stand-in.
#include "sdk/video/bink_sound.h"

#include "sdk/ax/ax.h"
#include "sdk/os/os.h"

#include <cstring>

namespace {

// Voice priority: above effects the game may drop, below what never drops.
const u32 kVoicePriority = AX_PRIORITY_NODROP - 1;
// Shared by all open movies; at 16 tracks each, four full movies use it up.
const u32 kMaxVoices = 64;

// The open tracks by slot, so that a voice AX takes away is forgotten.
SBinkTrackVoice* gVoiceSlots[kMaxVoices];

// The slot number stored with the voice leads back to its track. Comparing the voice as well
// protects a slot that has passed to another track. Only the pointer is cleared: the slot and
// samples stay held until binkSoundClose.
void voiceDropped(AXVPB* voice)
{
    const u32 slot = AXGetVoiceUserContext(voice);
    if (slot < kMaxVoices && gVoiceSlots[slot] && gVoiceSlots[slot]->voice == voice)
        gVoiceSlots[slot]->voice = nullptr;
}

s32 takeSlot(SBinkTrackVoice* track)
{
    // Finding and claiming a slot must not be interrupted, or two tracks could get the same one.
    // The result is -1 when none is free.
    BOOL level = OSDisableInterrupts();
    s32 found = -1;
    for (u32 i = 0; i < kMaxVoices && found < 0; ++i) {
        if (!gVoiceSlots[i]) {
            gVoiceSlots[i] = track;
            found = s32(i);
        }
    }
    OSRestoreInterrupts(level);
    return found;
}

u16 voiceVolume(s32 volume)
{
    // -5 becomes 0 and 40000 becomes 32768, which still fits in 16 bits.
    return u16(volume < 0 ? 0 : volume > BINK_MAX_VOLUME ? BINK_MAX_VOLUME : volume);
}

// Copies a track into kit memory and starts a stopped voice on it; false
// (nothing held) when memory or a voice cannot be had.
bool openTrack(SBinkTrackVoice* track, const BinkMovie* movie, u32 id, BINKMEMALLOC alloc, BINKMEMFREE free)
{
    // The caller has checked that id exists and that its count is not zero; the end address below
    // relies on both.
    const u32 count = movie->soundCount[id];
    u8* samples = static_cast<u8*>(alloc(count * 2));
    if (!samples)
        return false;
    const u32 physical = OSCachedToPhysical(samples);
    // Memory that does not map back to the same pointer cannot be addressed by AX. An odd address
    // is refused because voices count in 16-bit samples.
    if (OSPhysicalToCached(physical) != samples || (physical & 1)) {
        free(samples);
        return false;
    }
    memcpy(samples, movie->bytes.data() + movie->soundOffset[id], count * 2);
    // Moves the copied samples out of the CPU cache, so the voice reads them from memory.
    DCFlushRange(samples, count * 2);
    track->trackId = id;
    track->samples = samples;
    track->count = count;
    // Byte address 0x1000 becomes sample address 0x800.
    track->start = physical / 2;
    track->voice = nullptr;
    // The slot comes before the voice because its number is handed over when the voice is
    // acquired.
    track->slot = takeSlot(track);
    if (track->slot >= 0)
        track->voice = AXAcquireVoice(kVoicePriority, voiceDropped, u32(track->slot));
    if (!track->voice) {
        if (track->slot >= 0)
            gVoiceSlots[track->slot] = nullptr;
        free(samples);
        return false;
    }
    AXPBADDR addr;
    memset(&addr, 0, sizeof addr);
    addr.looping = 0;
    addr.format = AX_FORMAT_PCM16;
    addr.loopAddress = track->start;
    // The end is the last sample itself: start 0x800 with 100 samples ends at 0x863.
    addr.endAddress = track->start + count - 1;
    addr.currentAddress = track->start;
    AXSetVoiceAddr(track->voice, &addr);
    AXSetVoiceSrcType(track->voice, AX_SRC_TYPE_LINEAR);
    // A movie at AX's own rate gives AX_SRC_UNITY, and one at half that rate gives half of it.
    AXSetVoiceSrcRatio(track->voice, u32(u64(movie->sampleRate) * AX_SRC_UNITY / AX_SAMPLE_RATE));
    AXPBMIX mix;
    memset(&mix, 0, sizeof mix);
    mix.vL = mix.vR = AX_VOLUME_UNITY;
    AXSetVoiceMix(track->voice, &mix);
    AXPBVE ve = {AX_VOLUME_UNITY, 0};
    AXSetVoiceVe(track->voice, &ve);
    AXSetVoiceState(track->voice, AX_VOICE_STOP);
    return true;
}

}  // namespace

void binkSoundOpen(SBinkSound* sound, const BinkMovie* movie, const u32* trackIds, u32 trackCount,
                   BINKMEMALLOC alloc, BINKMEMFREE free)
{
    // Zeroed before the early return, so later calls find no tracks to work on.
    memset(sound, 0, sizeof *sound);
    sound->free = free;
    if (!movie || !alloc || !free || !AXIsInit())
        return;
    for (u32 i = 0; i < trackCount && i < BINK_MAX_TRACKS; ++i) {
        const u32 id = trackIds[i];
        if (id >= movie->trackCount || movie->soundCount[id] == 0)
            continue;
        // A track that fails is not counted, so the next one reuses its entry and the open tracks
        // stay packed at the front.
        if (openTrack(&sound->tracks[sound->trackCount], movie, id, alloc, free))
            ++sound->trackCount;
    }
}

void binkSoundFrame(SBinkSound* sound, const BinkMovie* movie, u32 frameNum)
{
    if (sound->paused || sound->trackCount == 0 || frameNum == 0)
        return;
    const u64 rate = movie->sampleRate;
    // Samples per frame, rounded up: 48000 Hz at 30000 / 1001 gives 1601.6, so 1602. Below, frame
    // 31 then belongs to sample 48048.
    const u64 perFrame = (rate * movie->frameRateDiv + movie->frameRate - 1) / movie->frameRate;
    const u64 at = u64(frameNum - 1) * movie->frameRateDiv * rate / movie->frameRate;
    for (u32 i = 0; i < sound->trackCount; ++i) {
        SBinkTrackVoice& track = sound->tracks[i];
        // A track shorter than the movie is left alone once the frame's time is past its end.
        if (!track.voice || at >= track.count)
            continue;
        const bool running = AXGetVoiceState(track.voice) == AX_VOICE_RUN;
        const u64 played = u64(AXGetVoiceCurrentAddr(track.voice) - track.start);
        const u64 gap = played > at ? played - at : at - played;
        // With 1602 samples per frame, a voice 200 away plays on undisturbed, while one 5000 away
        // is moved. A stopped voice is always placed anew.
        if (running && gap <= perFrame)
            continue;
        AXSetVoiceCurrentAddr(track.voice, track.start + u32(at));
        AXSetVoiceState(track.voice, AX_VOICE_RUN);
    }
}

void binkSoundPause(SBinkSound* sound, bool pause)
{
    sound->paused = pause;
    // Pausing stops the voices where they are; the next decoded frame starts
    // them again in step.
    if (pause)
        for (u32 i = 0; i < sound->trackCount; ++i)
            if (sound->tracks[i].voice)
                AXSetVoiceState(sound->tracks[i].voice, AX_VOICE_STOP);
}

void binkSoundVolume(SBinkSound* sound, u32 trackId, s32 volume)
{
    for (u32 i = 0; i < sound->trackCount; ++i) {
        SBinkTrackVoice& track = sound->tracks[i];
        // An id chosen twice has two voices, and both get the volume.
        if (track.trackId == trackId && track.voice) {
            AXPBVE ve = {voiceVolume(volume), 0};
            AXSetVoiceVe(track.voice, &ve);
        }
    }
}

void binkSoundClose(SBinkSound* sound)
{
    for (u32 i = 0; i < sound->trackCount; ++i) {
        SBinkTrackVoice& track = sound->tracks[i];
        // The voice and slot are cleared together with interrupts off, so voiceDropped cannot meet
        // a half-closed track.
        BOOL level = OSDisableInterrupts();
        AXVPB* voice = track.voice;
        track.voice = nullptr;
        if (track.slot >= 0)
            gVoiceSlots[track.slot] = nullptr;
        OSRestoreInterrupts(level);
        if (voice)
            AXFreeVoice(voice);
        // Freed after the voice, so nothing plays from released memory, and also when AX had
        // already taken the voice.
        sound->free(track.samples);
    }
    sound->trackCount = 0;
}
