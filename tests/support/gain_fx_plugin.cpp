// The gain effect plug-in for tests (see gain_fx_plugin.h).
#include "tests/support/gain_fx_plugin.h"

#include "engine/core/byteorder.h"

#include <new>

// Constructors and destructors keep the two alive counts, so clearing this while objects live
// would make their later destruction wrap the counts below zero.
SGainFxStats gGainFxStats = {};

namespace {

class CGainFxParams : public SND::ISndPluginParam {
public:
    CGainFxParams() { ++gGainFxStats.params; }
    ~CGainFxParams() override { --gGainFxStats.params; }
    // The copy goes through the constructor and so is counted in params. Without an allocator or
    // memory the result is null.
    SND::ISndPluginParam* Clone(SND::ISndPluginMemAlloc* allocator) override
    {
        void* memory = allocator ? allocator->Malloc(sizeof(CGainFxParams)) : nullptr;
        if (!memory)
            return nullptr;
        CGainFxParams* copy = new (memory) CGainFxParams();
        copy->gain = gain;
        copy->tailMs = tailMs;
        return copy;
    }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, const void* block, uint32_t size) override
    {
        return SetParamsBlock(block, size);
    }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override
    {
        // The object was built by placement new in the allocator's memory, so it is destroyed by
        // hand and then given back. No member may be touched after this.
        this->~CGainFxParams();
        allocator->Free(this);
        return SND_Success;
    }
    SNDRESULT SetParamsBlock(const void* block, uint32_t size) override
    {
        // Checked before either field is written, so a refused block changes nothing.
        if (!block || size != kGainFxBlockSize)
            return SND_InvalidParameter;
        const uint8_t* at = static_cast<const uint8_t*>(block);
        gain = bitsToFloat(readBE32(at));
        tailMs = readBE32(at + 4);
        return SND_Success;
    }
    // The value is a float in the host's own byte order, unlike the big-endian block.
    SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override
    {
        if (paramID != kGainFxParamGain || size != sizeof(float) || !value)
            return SND_InvalidParameter;
        gain = *static_cast<const float*>(value);
        return SND_Success;
    }
    volatile float gain = 1.0f;
    uint32_t tailMs = 0;
};

// Keeps a pointer to its parameter object, not a copy, so a new gain is heard from the next
// callback. That object must outlive the processing.
class CGainFxPlugin : public SND::ISndEffectPlugin {
public:
    CGainFxPlugin() { ++gGainFxStats.instances; }
    ~CGainFxPlugin() override { --gGainFxStats.instances; }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override
    {
        this->~CGainFxPlugin();
        allocator->Free(this);
        return SND_Success;
    }
    SNDRESULT Reset() override { return SND_Success; }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndEffectPluginContext* context, SND::ISndPluginParam* params,
                   SND::SndAudioFormat&) override
    {
        // The cast is unchecked: params must be a CGainFxParams, as gainFxCreateParams and Clone
        // make them.
        m_pParams = static_cast<CGainFxParams*>(params);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (context)
            context->GetPluginMedia(0, data, size);
        gGainFxStats.contextMedia = data ? size : 0;
        return m_pParams ? SND_Success : SND_Fail;
    }
    AXAuxCallback GetFXCallback() override { return process; }
    void* GetFXCallbackContext() override { return this; }
    uint32_t GetTailLengthMs() override { return m_pParams ? m_pParams->tailMs : 0; }

private:
    // Needs an Init that was given params, since m_pParams is used without a check. The gain is
    // read once, so one value holds for the whole frame.
    static void process(s32** data, void* context)
    {
        const float gain = static_cast<CGainFxPlugin*>(context)->m_pParams->gain;
        // Scales three channels in place. The cast drops the fraction towards zero: 5 at gain 0.5
        // becomes 2, and -5 becomes -2.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < AX_FRAME_SAMPLES; ++i)
                data[c][i] = s32(float(data[c][i]) * gain);
        ++gGainFxStats.callbacks;
        gGainFxStats.lastGain = gain;
    }
    CGainFxParams* m_pParams = nullptr;
};

template <class T>
void* make(void* allocator)
{
    SND::ISndPluginMemAlloc* a = static_cast<SND::ISndPluginMemAlloc*>(allocator);
    void* memory = a ? a->Malloc(sizeof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

}  // namespace

void* gainFxCreate(void* allocator)
{
    // make returns the address of the concrete class, so it is cast back to that first; the caller
    // then gets the address of the interface.
    return static_cast<SND::ISndEffectPlugin*>(static_cast<CGainFxPlugin*>(make<CGainFxPlugin>(allocator)));
}

void* gainFxCreateParams(void* allocator)
{
    return static_cast<SND::ISndPluginParam*>(static_cast<CGainFxParams*>(make<CGainFxParams>(allocator)));
}

// Gain 1 and tail 500 give 3F 80 00 00 00 00 01 F4.
HostBytes gainFxBlock(float gain, uint32_t tailMs)
{
    HostBytes out(kGainFxBlockSize);
    writeBE32(out.data(), floatToBits(gain));
    writeBE32(out.data() + 4, tailMs);
    return out;
}
