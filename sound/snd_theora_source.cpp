// The video-audio source plug-in and its voices (see snd_theora_source.h).
#include "sound/snd_theora_source.h"

#include "sdk/os/os.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"

#include <cstring>
#include <new>

// Feeds queued float samples to the sound engine as a source plug-in. For each output channel,
// Execute picks a speaker and calls consumeStreamingData, which drains that speaker's voice into a
// scratch buffer that is then converted to 16 bits. Voices hold pointers to sample buffers and
// move each one from the queued list to the free list once it is read. Voice methods take
// streamingMutex themselves, while the plug-in's rate and channel count come from the globals
// here. The voices should be reset before use.
CTheoraVoice gTheoraVoices[kTheoraVoiceCount];
uint32_t gTheoraSourcePluginSampleRate = 44100;
uint32_t gTheoraSourcePluginChannelCount = 2;
CTheoraSourcePlugin* gTheoraSourcePlugin = nullptr;

namespace {

// The speaker fed into each output channel, in the engine's channel order.
const int kChannelMap[] = {0, 1, 2, 4, 5, 3};
const uint32_t kMappedChannels = sizeof(kChannelMap) / sizeof(kChannelMap[0]);
// Shared by all plug-in instances and channels, so calls to Execute must not overlap.
float tempAudioBuffer[kTheoraMaxFrames];

struct SStreamingLock {
    SStreamingLock() { OSLockMutex(&streamingMutex); }
    ~SStreamingLock() { OSUnlockMutex(&streamingMutex); }
};

// No scaling is done, so the floats must already be in 16-bit units: 1.9 gives 1, -1.9 gives -1
// and 40000 gives 32767. The limits are tested first because converting an out-of-range float is
// undefined.
int16_t toSample(float f)
{
    // Truncation toward zero, kept inside the 16-bit range.
    if (f >= 32767.0f)
        return 32767;
    if (f <= -32768.0f)
        return -32768;
    return int16_t(f);
}

}  // namespace

void CTheoraVoice::reset()
{
    SStreamingLock lock;
    // Works because the class is plain data; a virtual method or a member with a constructor would
    // make this invalid. It drops the buffer pointers without freeing them.
    memset(this, 0, sizeof(*this));
    maxBuffers = 8;
}

void CTheoraVoice::consumeData(int count, float* out)
{
    SStreamingLock lock;
    float* current = nullptr;
    for (int i = 0; i < count; ++i) {
        if (!current && queuedBuffers[0])
            current = queuedBuffers[0];
        if (!current) {
            out[i] = 0.0f;
            continue;
        }
        out[i] = current[readPosition++];
        // bufferSize is in bytes and readPosition in samples: with 4096 bytes, the 1024th read
        // reaches 1024 * 4 and ends the buffer. The 64-bit product cannot wrap.
        if (uint64_t(readPosition) * sizeof(float) >= bufferSize) {
            // Takes streamingMutex again while this thread holds it, which OS mutexes allow. The
            // queue moves down, so the next pass finds the following buffer in slot 0.
            releaseBuffer(current);
            readPosition = 0;
            current = nullptr;
        }
    }
}

bool CTheoraVoice::releaseBuffer(float* buffer)
{
    SStreamingLock lock;
    const uint32_t n = slotsInUse < kTheoraVoiceSlots ? slotsInUse : kTheoraVoiceSlots;
    uint32_t at = 0;
    while (at < n && queuedBuffers[at] != buffer)
        ++at;
    if (at == n)
        return false;
    // Closes the gap so queued buffers keep their playing order and the oldest stays in slot 0.
    for (; at + 1 < n; ++at)
        queuedBuffers[at] = queuedBuffers[at + 1];
    queuedBuffers[n - 1] = nullptr;
    // The buffer has already left the queue here, so a false result from this loop does not put it
    // back.
    for (uint32_t i = 0; i < n; ++i) {
        if (freeBuffers[i] == buffer)
            return false;
        if (!freeBuffers[i]) {
            freeBuffers[i] = buffer;
            return true;
        }
    }
    return false;
}

void resetTheoraVoices()
{
    for (CTheoraVoice& v : gTheoraVoices)
        v.reset();
}

void consumeStreamingData(int speaker, int count, float* out)
{
    if (speaker >= 0 && uint32_t(speaker) < gTheoraSourcePluginChannelCount && speaker < kTheoraVoiceCount)
        gTheoraVoices[speaker].consumeData(count, out);
}

SND::ISndSourcePlugin* CTheoraSourcePlugin::CreatePlugin(SND::ISndPluginMemAlloc* allocator)
{
    void* memory = allocator ? allocator->Malloc(sizeof(CTheoraSourcePlugin)) : nullptr;
    if (!memory)
        return nullptr;
    gTheoraSourcePlugin = new (memory) CTheoraSourcePlugin;
    return gTheoraSourcePlugin;
}

SNDRESULT CTheoraSourcePlugin::Term(SND::ISndPluginMemAlloc* allocator)
{
    // The global follows the latest instance, so an older one that ends must not clear it.
    if (gTheoraSourcePlugin == this)
        gTheoraSourcePlugin = nullptr;
    this->~CTheoraSourcePlugin();
    allocator->Free(this);
    return SND_Success;
}

SNDRESULT CTheoraSourcePlugin::GetPluginInfo(SND::SndPluginInfo& info)
{
    info.eType = SND::SndPluginTypeSource;
    info.bIsInPlace = true;
    info.bIsAsynchronous = false;
    return SND_Success;
}

SNDRESULT CTheoraSourcePlugin::Init(SND::ISndPluginMemAlloc*, SND::ISndSourcePluginContext*, SND::ISndPluginParam*,
                                    SND::SndAudioFormat& format)
{
    // Only these three counts have a mask; Execute later gets its channel count back from the bits
    // of the buffer's mask.
    uint32_t mask;
    switch (gTheoraSourcePluginChannelCount) {
    case 1:
        mask = SND::kSndChannelMaskCentre;
        break;
    case 2:
        mask = SND::kSndChannelMaskStereo;
        break;
    case 6:
        mask = SND::kSndChannelMask51;
        break;
    default:
        return SND_Fail;
    }
    format.uSampleRate = gTheoraSourcePluginSampleRate;
    format.SetChannelMask(mask);
    return SND_Success;
}

void CTheoraSourcePlugin::Execute(SND::SndAudioBuffer* buffer)
{
    const uint32_t channels = uint32_t(__builtin_popcount(buffer->uChannelMask));
    const uint32_t frames = buffer->uMaxFrames < kTheoraMaxFrames ? buffer->uMaxFrames : kTheoraMaxFrames;
    for (uint32_t c = 0; c < channels; ++c) {
        // A channel without a speaker, or a speaker without a voice, is
        // silent rather than a copy of the channel before it.
        memset(tempAudioBuffer, 0, sizeof(float) * frames);
        if (c < kMappedChannels)
            consumeStreamingData(kChannelMap[c], int(frames), tempAudioBuffer);
        int16_t* samples = buffer->GetChannel(c);
        for (uint32_t i = 0; i < frames; ++i)
            samples[i] = toSample(tempAudioBuffer[i]);
    }
    // Missing data was filled with silence, so the block counts as full and the sound does not end
    // by itself when the voices run dry.
    buffer->uValidFrames = uint16_t(frames);
    buffer->eState = SND_DataReady;
}

SND::ISndPluginParam* CTheoraSourcePluginParams::CreatePluginParams(SND::ISndPluginMemAlloc* allocator)
{
    void* memory = allocator ? allocator->Malloc(sizeof(CTheoraSourcePluginParams)) : nullptr;
    return memory ? new (memory) CTheoraSourcePluginParams : nullptr;
}

SNDRESULT CTheoraSourcePluginParams::Term(SND::ISndPluginMemAlloc* allocator)
{
    this->~CTheoraSourcePluginParams();
    allocator->Free(this);
    return SND_Success;
}

SNDRESULT registerTheoraSourcePlugin()
{
    // The engine passes its allocator as a plain pointer, and the casts are unchecked, so it must
    // really point to an ISndPluginMemAlloc.
    return SND::SoundEngine::RegisterPlugin(
        SND::SndPluginTypeSource, 1, 1,
        [](void* allocator) -> void* {
            return CTheoraSourcePlugin::CreatePlugin(static_cast<SND::ISndPluginMemAlloc*>(allocator));
        },
        [](void* allocator) -> void* {
            return CTheoraSourcePluginParams::CreatePluginParams(static_cast<SND::ISndPluginMemAlloc*>(allocator));
        });
}
