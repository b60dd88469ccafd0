// The motion-bus plug-in interface and the records of the motion pipeline.
//
// A motion device of a player is driven by a motion bus, a plug-in
// (ISndMotionMixBus) registered with the effects manager under type 4 and
// its company and plug-in IDs, whose creator answers an ISndMotionMixBus*
// (as void*) allocated with the allocator it is given, with its interface
// at the start of the block; the device manager makes one per device it
// adds and frees it with that allocator. Each buffer period the pipeline hands a rendered motion instance
// to the device manager as an SndRunningVPL; its samples are mixed per
// player and device and given to the device's bus, which then renders them
// to its device. Audio thread.
#pragma once

#include "sound/objects/snd_speaker_pan.h"
#include "sound/snd_plugin.h"

class CSndPBI;

// Motion samples: one area of `frames` f32 samples per channel of the mask.
struct SndMotionBuffer {
    static const uint32_t kMaxChannels = 2;
    float* data;
    uint32_t channelMask;
    uint16_t frames;
    const float* Channel(uint32_t i) const { return data + size_t(i) * frames; }
};

// A rendered motion instance: its instance, its samples, the linear gains
// its voice computed for each of its channels (the mix a non-3D instance
// uses), the pipeline's last result, and whether the samples are to be
// mixed this period.
struct SndRunningVPL {
    CSndPBI* pbi;
    SndMotionBuffer buffer;
    SndAudioMix mix;
    SNDRESULT lastResult;
    bool ready;
};

namespace SND {

class ISndMotionMixBus {
public:
    virtual ~ISndMotionMixBus() {}
    // Sets the bus up for the player's device; 1 or a failure.
    virtual SNDRESULT Init(ISndPluginMemAlloc* allocator, const void* platformSettings, uint8_t player,
                           void* deviceData) = 0;
    // Ends the bus; the caller frees it with the same allocator.
    virtual SNDRESULT Term(ISndPluginMemAlloc* allocator) = 0;
    // Frames of motion samples the bus takes per period.
    virtual uint16_t BufferFrames() const = 0;
    // One mixed buffer (channel mask 3) for the coming render.
    virtual void ConsumeBuffer(const SndMotionBuffer& buffer) = 0;
    // Sends what it was given this period to its device.
    virtual void RenderData() = 0;
    virtual void CommandTick() = 0;
    virtual void Stop() = 0;
    // Whether the device is there and accepts data.
    virtual bool IsActive() const = 0;
};

}  // namespace SND
