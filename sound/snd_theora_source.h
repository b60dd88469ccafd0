// The video-audio source plug-in and its voices. A video player would
// queue float sample buffers on the voices (one per speaker); the plug-in
// drains them on the audio thread into the engine's 16-bit buffers, and a
// voice with nothing queued plays silence. Nothing queues buffers yet, so
// a bank sound that uses the plug-in is silent. The voices are guarded by
// streamingMutex.
#pragma once

#include "sound/snd_plugin.h"

const int kTheoraVoiceCount = 8;
const uint32_t kTheoraVoiceSlots = 10;
const uint32_t kTheoraMaxFrames = 1024;

// One speaker's queue of float sample buffers.
class CTheoraVoice {
public:
    void reset();
    // Writes count samples: the queued data in order, 0.0 where none is left;
    // a buffer read to its end is handed back to the free list.
    void consumeData(int count, float* out);
    // Moves a queued buffer to the free list; false when it is not queued,
    // already free, or the free list is full.
    bool releaseBuffer(float* buffer);

    uint32_t bufferSize;   // bytes in each buffer
    uint32_t slotsInUse;
    uint32_t maxBuffers;
    float unused;
    float* freeBuffers[kTheoraVoiceSlots];
    float* queuedBuffers[kTheoraVoiceSlots];
    uint32_t readPosition;  // samples read of the first queued buffer
};

extern CTheoraVoice gTheoraVoices[kTheoraVoiceCount];
extern uint32_t gTheoraSourcePluginSampleRate;
extern uint32_t gTheoraSourcePluginChannelCount;

// Resets every voice (sound start-up).
void resetTheoraVoices();
// count samples of one speaker into out; a speaker without a voice leaves out as it is.
void consumeStreamingData(int speaker, int count, float* out);

class CTheoraSourcePlugin : public SND::ISndSourcePlugin {
public:
    static SND::ISndSourcePlugin* CreatePlugin(SND::ISndPluginMemAlloc* allocator);

    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
    SNDRESULT Reset() override { return SND_Success; }
    SNDRESULT GetPluginInfo(SND::SndPluginInfo& info) override;
    // The format the voices produce; SND_Fail for a channel count other than 1, 2 or 6.
    SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndSourcePluginContext* context,
                   SND::ISndPluginParam* params, SND::SndAudioFormat& format) override;
    float GetDuration() const override { return 0.0f; }
    SNDRESULT StopLooping() override { return SND_Success; }
    void Execute(SND::SndAudioBuffer* buffer) override;

    uint32_t sampleRate = 48000;
    uint32_t channelCount = 6;
};

class CTheoraSourcePluginParams : public SND::ISndPluginParam {
public:
    static SND::ISndPluginParam* CreatePluginParams(SND::ISndPluginMemAlloc* allocator);

    SND::ISndPluginParam* Clone(SND::ISndPluginMemAlloc* allocator) override { return CreatePluginParams(allocator); }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, const void*, uint32_t) override { return SND_Success; }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override;
    SNDRESULT SetParamsBlock(const void*, uint32_t) override { return SND_Success; }
    SNDRESULT SetParam(uint16_t, const void*, uint32_t) override { return SND_Success; }
};

extern CTheoraSourcePlugin* gTheoraSourcePlugin;

// Registers the plug-in as source plug-in 1 of company 1 (sound start-up).
SNDRESULT registerTheoraSourcePlugin();
