// The engine's plug-in interfaces: source plug-ins produce a voice's
// samples, parameter objects carry their settings. The voices create a
// source plug-in through the factory registered for its company and
// plug-in IDs and call Execute once per audio buffer on the audio thread.
// Plug-ins allocate through the allocator they are given.
#pragma once

#include "sdk/ax/ax.h"
#include "sound/snd_types.h"

#include <cstddef>

namespace SND {

class ISndPluginMemAlloc {
public:
    virtual ~ISndPluginMemAlloc() {}
    virtual void* Malloc(size_t size) = 0;
    virtual void Free(void* memory) = 0;
};

enum SndPluginType : uint32_t {
    SndPluginTypeNone = 0,
    SndPluginTypeCodec = 1,
    SndPluginTypeSource = 2,
    SndPluginTypeEffect = 3,
};

struct SndPluginInfo {
    SndPluginType eType;
    bool bIsInPlace;
    bool bIsAsynchronous;
};

// A sample rate, and a word whose top 18 bits are the channel mask.
struct SndAudioFormat {
    static constexpr uint32_t kChannelMaskShift = 14;
    uint32_t uSampleRate;
    uint32_t uChannelWord;
    uint32_t GetChannelMask() const { return uChannelWord >> kChannelMaskShift; }
    void SetChannelMask(uint32_t mask)
    {
        uChannelWord = (uChannelWord & ((1u << kChannelMaskShift) - 1)) | (mask << kChannelMaskShift);
    }
};

const uint32_t kSndChannelMaskCentre = 0x4;
const uint32_t kSndChannelMaskStereo = 0x3;
const uint32_t kSndChannelMask51 = 0x3F;

// One buffer of 16-bit samples, one area of uMaxFrames samples per channel,
// each channel uChannelStride samples after the one before (0: right after
// it, uMaxFrames).
struct SndAudioBuffer {
    uint32_t uChannelMask;
    uint16_t uMaxFrames;
    uint16_t uValidFrames;
    SNDRESULT eState;  // SND_DataReady when the plug-in filled it, SND_NoMoreData at its end
    int16_t* pData;
    uint32_t uChannelStride = 0;
    int16_t* GetChannel(uint32_t channel)
    {
        return pData + size_t(channel) * (uChannelStride ? uChannelStride : uMaxFrames);
    }
};

// What game-parameter curves drive: one plug-in parameter at a time.
class ISndRTPCSubscriber {
public:
    virtual ~ISndRTPCSubscriber() {}
    virtual SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) = 0;
};

// A plug-in's parameters. Term destroys the object (through the allocator
// it was made with); nothing may use it afterwards.
class ISndPluginParam : public ISndRTPCSubscriber {
public:
    virtual ISndPluginParam* Clone(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, const void* paramsBlock, uint32_t blockSize) = 0;
    virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT SetParamsBlock(const void* paramsBlock, uint32_t blockSize) = 0;
};

class ISndStreamMgr;

// What a source plug-in may ask about the instance it plays for.
class ISndSourcePluginContext {
public:
    virtual ~ISndSourcePluginContext() {}
    virtual uint16_t GetNumLoops() const = 0;  // 0: loops forever
    virtual ISndStreamMgr* GetStreamMgr() const = 0;
    virtual uint32_t GetPlayingID() const = 0;
    virtual uint16_t GetMaxBufferLength() const = 0;  // sample frames per call
};

class ISndSourcePlugin {
public:
    virtual ~ISndSourcePlugin() {}
    virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT Reset() = 0;
    virtual SNDRESULT GetPluginInfo(SndPluginInfo& info) = 0;
    virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, ISndSourcePluginContext* context, ISndPluginParam* params,
                           SndAudioFormat& format) = 0;
    virtual float GetDuration() const = 0;
    virtual SNDRESULT StopLooping() = 0;
    // A source that cannot seek ignores it. A skip answered with 0 is
    // rendered (unheard) by the voices instead.
    virtual SNDRESULT Seek(uint32_t) { return SND_Success; }
    virtual SNDRESULT TimeSkip(uint32_t&) { return 0; }
    // The playback speed (1 as recorded, 2 an octave up) of a plug-in whose
    // samples no voice resamples (the motion pipeline's), given before each
    // Execute there. Plug-ins heard through voices are pitched by them.
    virtual void SetPlaybackRate(float) {}
    virtual void Execute(SndAudioBuffer* buffer) = 0;
};

// What an effect plug-in may ask about the bus it runs on.
class ISndEffectPluginContext {
public:
    virtual ~ISndEffectPluginContext() {}
    // True on an environment (the sounds send to it), false as a bus's
    // insert effect.
    virtual bool IsSendModeEffect() const = 0;
    virtual ISndStreamMgr* GetStreamMgr() const = 0;
    virtual uint32_t GetPlayingID() const = 0;
    virtual uint16_t GetMaxBufferLength() const = 0;
    virtual SNDRESULT PostMonitorData(void* data, uint32_t size) = 0;
    virtual bool CanPostMonitorData() = 0;
    // The effect's media of that index (data of a loaded bank): null and 0
    // when there are none. The data stay valid while the context lives.
    virtual SNDRESULT GetPluginMedia(uint32_t index, uint8_t*& data, uint32_t& size) = 0;
};

// An effect on an AX auxiliary bus: AX runs its callback on the bus's
// summed sends in the AX interrupt each audio frame, in place. Term
// destroys the effect.
class ISndEffectPlugin {
public:
    virtual ~ISndEffectPlugin() {}
    virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT Reset() = 0;
    virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, ISndEffectPluginContext* context, ISndPluginParam* params,
                           SndAudioFormat& format) = 0;
    virtual AXAuxCallback GetFXCallback() = 0;
    virtual void* GetFXCallbackContext() = 0;
    // How long the effect still sounds once nothing is sent to it.
    virtual uint32_t GetTailLengthMs() = 0;
};

}  // namespace SND
