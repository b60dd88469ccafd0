// The engine's plug-in interfaces: source plug-ins produce a voice's
// samples, parameter objects carry their settings. The voices create a
// source plug-in through the factory registered for its company and
// plug-in IDs and call Execute once per audio buffer on the audio thread.
// Plug-ins allocate through the allocator they are given.
#pragma once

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

// One buffer of 16-bit samples, one area of uMaxFrames samples per channel.
struct SndAudioBuffer {
    uint32_t uChannelMask;
    uint16_t uMaxFrames;
    uint16_t uValidFrames;
    SNDRESULT eState;  // SND_DataReady when the plug-in filled it
    int16_t* pData;
    int16_t* GetChannel(uint32_t channel) { return pData + size_t(channel) * uMaxFrames; }
};

class ISndPluginParam {
public:
    virtual ~ISndPluginParam() {}
    virtual ISndPluginParam* Clone(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, const void* paramsBlock, uint32_t blockSize) = 0;
    virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
    virtual SNDRESULT SetParamsBlock(const void* paramsBlock, uint32_t blockSize) = 0;
    virtual SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) = 0;
};

class ISndSourcePluginContext;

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
    // A source that cannot seek or skip ignores both.
    virtual SNDRESULT Seek(uint32_t) { return SND_Success; }
    virtual SNDRESULT TimeSkip(uint32_t&) { return SND_Success; }
    virtual void Execute(SndAudioBuffer* buffer) = 0;
};

}  // namespace SND
