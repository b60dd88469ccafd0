// The tone source plug-in for tests (see tone_source_plugin.h).
#include "tests/support/tone_source_plugin.h"

#include "engine/core/byteorder.h"

#include <cmath>
#include <new>

SToneStats gToneStats = {};

namespace {

// Test plug-in objects live in the allocator they are given.
template <class T>
T* makeIn(SND::ISndPluginMemAlloc* allocator)
{
    void* memory = allocator ? allocator->Malloc(sizeof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

template <class T>
SNDRESULT endIn(T* object, SND::ISndPluginMemAlloc* allocator)
{
    object->~T();
    allocator->Free(object);
    return SND_Success;
}

struct SToneSettings {
    float hz = 1000.0f;
    float amplitude = 0.5f;
    uint32_t frames = 0;  // 0: for ever
    uint32_t mask = 4;
};

class CToneParams : public SND::ISndPluginParam {
public:
    CToneParams() { ++gToneStats.params; }
    ~CToneParams() override { --gToneStats.params; }
    SND::ISndPluginParam* Clone(SND::ISndPluginMemAlloc* allocator) override
    {
        CToneParams* copy = makeIn<CToneParams>(allocator);
        if (copy)
            copy->settings = settings;
        return copy;
    }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, const void* block, uint32_t size) override
    {
        return SetParamsBlock(block, size);
    }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override { return endIn(this, allocator); }
    SNDRESULT SetParamsBlock(const void* block, uint32_t size) override
    {
        if (!block || size != kToneBlockSize)
            return SND_InvalidParameter;
        const uint8_t* at = static_cast<const uint8_t*>(block);
        settings = {readBEFloat(at), readBEFloat(at + 4), readBE32(at + 8), readBE32(at + 12)};
        return SND_Success;
    }
    SNDRESULT SetParam(uint16_t, const void*, uint32_t) override { return SND_InvalidParameter; }
    SToneSettings settings;
};

class CTonePlugin : public SND::ISndSourcePlugin {
public:
    CTonePlugin() { ++gToneStats.instances; }
    ~CTonePlugin() override { --gToneStats.instances; }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override { return endIn(this, allocator); }
    SNDRESULT Reset() override
    {
        ++gToneStats.resets;
        m_uDone = 0;
        m_dTime = 0.0;
        return SND_Success;
    }
    SNDRESULT GetPluginInfo(SND::SndPluginInfo& info) override
    {
        info.eType = SND::SndPluginTypeSource;
        info.bIsInPlace = false;
        info.bIsAsynchronous = gToneStats.asynchronous;
        return SND_Success;
    }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, SND::ISndSourcePluginContext*, SND::ISndPluginParam* params,
                   SND::SndAudioFormat& format) override
    {
        m_pParams = static_cast<CToneParams*>(params);
        if (!m_pParams)
            return SND_Fail;
        // Block align: 2 bytes a channel for masks 3 and 4.
        const uint32_t channels = m_pParams->settings.mask == 3 ? 2 : 1;
        format.SetChannelMask(m_pParams->settings.mask);
        format.uChannelWord = (format.uChannelWord & ~(0x1Fu << 3)) | ((channels * 2) << 3);
        return SND_Success;
    }
    float GetDuration() const override
    {
        return m_pParams ? float(m_pParams->settings.frames) / 32.0f : 0.0f;
    }
    SNDRESULT StopLooping() override { return SND_Success; }
    void SetPlaybackRate(float rate) override
    {
        gToneStats.lastRate = rate;
        m_fRate = rate;
    }
    void Execute(SND::SndAudioBuffer* buffer) override
    {
        ++gToneStats.executes;
        gToneStats.lastMaxFrames = buffer->uMaxFrames;
        gToneStats.lastChannelMask = buffer->uChannelMask;
        const uint32_t total = m_pParams->settings.frames;
        uint32_t n = buffer->uMaxFrames;
        if (total && total - m_uDone < n)
            n = total - m_uDone;
        const uint32_t channels = buffer->uChannelMask == 3 ? 2 : 1;
        for (uint32_t i = 0; i < n; ++i) {
            const double phase = 2.0 * M_PI * m_pParams->settings.hz * (m_dTime + double(i) * m_fRate) / 32000.0;
            const int16_t s = int16_t(std::lround(32767.0 * m_pParams->settings.amplitude * std::sin(phase)));
            for (uint32_t c = 0; c < channels; ++c)
                buffer->GetChannel(c)[i] = s;
        }
        m_uDone += n;
        m_dTime += double(n) * m_fRate;
        buffer->uValidFrames = uint16_t(n);
        buffer->eState = total && m_uDone >= total ? SND_NoMoreData : SND_DataReady;
    }

private:
    CToneParams* m_pParams = nullptr;
    uint32_t m_uDone = 0;  // frames rendered
    double m_dTime = 0.0;  // the tone's own time, in frames at 32 kHz
    float m_fRate = 1.0f;
};

}  // namespace

void* toneCreate(void* allocator)
{
    return makeIn<CTonePlugin>(static_cast<SND::ISndPluginMemAlloc*>(allocator));
}

void* toneCreateParams(void* allocator)
{
    return static_cast<SND::ISndPluginParam*>(makeIn<CToneParams>(static_cast<SND::ISndPluginMemAlloc*>(allocator)));
}

HostBytes toneBlock(float hz, float amplitude, uint32_t frames, uint32_t channelMask)
{
    HostBytes out(kToneBlockSize);
    writeBE32(out.data(), floatToBits(hz));
    writeBE32(out.data() + 4, floatToBits(amplitude));
    writeBE32(out.data() + 8, frames);
    writeBE32(out.data() + 12, channelMask);
    return out;
}
