// The stage reverb effect plug-in (see snd_reverb_fx.h).
#include "sound/snd_reverb_fx.h"

#include "engine/core/byteorder.h"
#include "sound/snd_engine_api.h"

#include <cstring>
#include <new>

namespace {

// Mixes the sends of an auxiliary bus into one signal, runs it through a bank of delay lines per
// side and writes the wet result back over the bus. The engine makes a parameter object and an
// effect object through the two factories given at registration. The effect keeps a pointer to its
// parameters from Init and reads them in the callback, so Init must have succeeded before the
// callback runs. Both objects live in the engine's allocator until their Term destroys them. The
// counters in sStats are shared by the effect instances.
SReverbFxStats sStats = {};

// Delay lengths in samples at the mixer's 32 kHz: the classic room
// reverb's comb and all-pass lengths scaled from 44.1 kHz; the right side's
// are kStereoSpread longer so the two sides do not ring alike.
const uint32_t kCombCount = 4;
const uint32_t kAllPassCount = 2;
const uint32_t kCombLengths[kCombCount] = {810, 862, 927, 984};
const uint32_t kAllPassLengths[kAllPassCount] = {403, 320};
const uint32_t kStereoSpread = 17;
const float kAllPassFeedback = 0.5f;
// A comb's loop gain has to stay below 1, or its tail would never die away.
const float kMaxFeedback = 0.98f;
// The input's share going into the combs, so their sum stays in range.
const float kInputGain = 0.12f;

// Counts the stereo spread for both sides, though Init adds it on the right alone. The result is 2
// * 3651 + 2 * 757 = 8816 floats, of which the lines take 8714, so the layout made in Init cannot
// run past the block.
uint32_t lineSamples()
{
    uint32_t n = 0;
    for (uint32_t len : kCombLengths)
        n += 2 * (len + kStereoSpread);
    for (uint32_t len : kAllPassLengths)
        n += 2 * (len + kStereoSpread);
    return n;
}

class CReverbFxParams : public SND::ISndPluginParam {
public:
    SND::ISndPluginParam* Clone(SND::ISndPluginMemAlloc* allocator) override
    {
        void* memory = allocator ? allocator->Malloc(sizeof(CReverbFxParams)) : nullptr;
        if (!memory)
            return nullptr;
        CReverbFxParams* copy = new (memory) CReverbFxParams();
        copy->settings = settings;
        // Copied apart from the settings, since SetParam may have moved the gain away from the
        // block's value.
        copy->wetGain = wetGain;
        return copy;
    }
    SNDRESULT Init(SND::ISndPluginMemAlloc*, const void* block, uint32_t size) override
    {
        return SetParamsBlock(block, size);
    }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override
    {
        // The object was made by placement new, so its destructor is called by hand before the
        // memory goes back. Nothing may touch the object afterwards.
        this->~CReverbFxParams();
        allocator->Free(this);
        return SND_Success;
    }
    SNDRESULT SetParamsBlock(const void* block, uint32_t size) override
    {
        // A refused block leaves both the settings and the current gain as they were; an accepted
        // one replaces a gain that SetParam had set.
        if (!reverbFxReadBlock(block, size, settings))
            return SND_InvalidParameter;
        wetGain = settings.wetGain;
        return SND_Success;
    }
    SNDRESULT SetParam(uint16_t paramID, const void* value, uint32_t size) override
    {
        if (paramID != kReverbFxParamWetGain || size != sizeof(float) || !value)
            return SND_InvalidParameter;
        float gain;
        memcpy(&gain, value, sizeof gain);
        // Negated so that a NaN is refused along with negative gains.
        if (!(gain >= 0.0f))
            return SND_InvalidParameter;
        wetGain = gain;
        return SND_Success;
    }
    SReverbFxSettings settings;
    // Set from the game thread's curves, read by the AX frame.
    volatile float wetGain = 0.3f;
};

// One delay line in the plug-in's block.
struct SLine {
    float* data;
    uint32_t length;
    // The slot to be read and then overwritten, from 0 to length - 1; it holds the line's oldest
    // sample.
    uint32_t at;
    float store;  // a comb's damping filter
};

class CReverbFxPlugin : public SND::ISndEffectPlugin {
public:
    CReverbFxPlugin() { ++sStats.instances; }
    ~CReverbFxPlugin() override { --sStats.instances; }
    SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override
    {
        // Null when Init failed or never ran.
        if (m_pLines)
            allocator->Free(m_pLines);
        this->~CReverbFxPlugin();
        allocator->Free(this);
        return SND_Success;
    }
    SNDRESULT Reset() override
    {
        if (m_pLines)
            memset(m_pLines, 0, sizeof(float) * lineSamples());
        for (SLine& l : m_combs)
            l.at = 0, l.store = 0.0f;
        for (SLine& l : m_allPasses)
            l.at = 0, l.store = 0.0f;
        return SND_Success;
    }
    SNDRESULT Init(SND::ISndPluginMemAlloc* allocator, SND::ISndEffectPluginContext*, SND::ISndPluginParam* params,
                   SND::SndAudioFormat&) override
    {
        m_pParams = static_cast<CReverbFxParams*>(params);
        if (!m_pParams || !allocator)
            return SND_Fail;
        m_pLines = static_cast<float*>(allocator->Malloc(sizeof(float) * lineSamples()));
        if (!m_pLines)
            return SND_InsufficientMemory;
        float* at = m_pLines;
        // The left side's four combs and two all-passes come first in the block, then the right
        // side's. The right side's first comb is m_combs[4], with 810 + 17 = 827 samples.
        for (uint32_t side = 0; side < 2; ++side) {
            for (uint32_t i = 0; i < kCombCount; ++i)
                at = place(m_combs[side * kCombCount + i], at, kCombLengths[i] + side * kStereoSpread);
            for (uint32_t i = 0; i < kAllPassCount; ++i)
                at = place(m_allPasses[side * kAllPassCount + i], at, kAllPassLengths[i] + side * kStereoSpread);
        }
        // The new memory may hold anything, so it is silenced before the first callback.
        return Reset();
    }
    AXAuxCallback GetFXCallback() override { return process; }
    void* GetFXCallbackContext() override { return this; }
    uint32_t GetTailLengthMs() override { return m_pParams ? m_pParams->settings.tailMs : 0; }

private:
    static float* place(SLine& line, float* at, uint32_t length)
    {
        line.data = at;
        line.length = length;
        return at + length;
    }
    // Returns the sample written one line length ago and feeds it back through a one-pole
    // low-pass. With damping 0 the echo returns at full bandwidth; the nearer damping is to 1, the
    // more slowly store follows it.
    static float comb(SLine& l, float in, float feedback, float damping)
    {
        const float out = l.data[l.at];
        l.store = out * (1.0f - damping) + l.store * damping;
        l.data[l.at] = in + l.store * feedback;
        l.at = l.at + 1 == l.length ? 0 : l.at + 1;
        return out;
    }
    // Spreads an impulse into a train of echoes: an input of 1 gives -1 at once, then 1, 0.5, 0.25
    // and so on, one line length apart.
    static float allPass(SLine& l, float in)
    {
        const float delayed = l.data[l.at];
        l.data[l.at] = in + delayed * kAllPassFeedback;
        l.at = l.at + 1 == l.length ? 0 : l.at + 1;
        return delayed - in;
    }
    static s32 toSample(float v)
    {
        // The aux buses carry 32-bit sums; keep the return within them.
        const float limit = 8388607.0f;
        // Clamped before the cast, because converting a float outside the range of s32 is
        // undefined.
        return s32(v > limit ? limit : (v < -limit ? -limit : v));
    }
    // One AX frame of the bus: the sends of both sides (and the surround)
    // summed into the combs, each side's wet output back in place.
    static void process(s32** data, void* context)
    {
        CReverbFxPlugin* self = static_cast<CReverbFxPlugin*>(context);
        const SReverbFxSettings& s = self->m_pParams->settings;
        // Read once, so a change from the game thread takes effect between frames and not within
        // one.
        const float gain = self->m_pParams->wetGain;
        int32_t peak = 0;
        for (int i = 0; i < AX_FRAME_SAMPLES; ++i) {
            // Taken before the outputs below overwrite the same three samples.
            const float in = float(data[0][i] + data[1][i] + data[2][i]) * kInputGain;
            float out[2];
            for (uint32_t side = 0; side < 2; ++side) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < kCombCount; ++c)
                    sum += comb(self->m_combs[side * kCombCount + c], in, s.feedback, s.damping);
                for (uint32_t a = 0; a < kAllPassCount; ++a)
                    sum = allPass(self->m_allPasses[side * kAllPassCount + a], sum);
                out[side] = sum * gain;
            }
            data[0][i] = toSample(out[0]);
            data[1][i] = toSample(out[1]);
            data[2][i] = toSample(0.5f * (out[0] + out[1]));
            // The surround need not be measured: as the mean of both sides it cannot exceed the
            // louder one.
            for (int c = 0; c < 2; ++c)
                peak = data[c][i] > peak ? data[c][i] : (-data[c][i] > peak ? -data[c][i] : peak);
        }
        ++sStats.frames;
        sStats.lastPeak = peak;
    }
    CReverbFxParams* m_pParams = nullptr;
    float* m_pLines = nullptr;
    SLine m_combs[2 * kCombCount] = {};
    SLine m_allPasses[2 * kAllPassCount] = {};
};

template <class T, class I>
void* make(void* allocator)
{
    SND::ISndPluginMemAlloc* a = static_cast<SND::ISndPluginMemAlloc*>(allocator);
    void* memory = a ? a->Malloc(sizeof(T)) : nullptr;
    // Cast to the interface before it becomes void*, so that the pointer is valid when the
    // receiver casts it back to I*.
    return memory ? static_cast<I*>(new (memory) T()) : nullptr;
}

}  // namespace

bool reverbFxReadBlock(const void* block, uint32_t size, SReverbFxSettings& out)
{
    if (!block || size != kReverbFxBlockSize)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(block);
    // Filled apart from the caller's settings, which change only once the ranges have been
    // checked.
    SReverbFxSettings s;
    s.feedback = bitsToFloat(readBE32(at));
    s.damping = bitsToFloat(readBE32(at + 4));
    s.wetGain = bitsToFloat(readBE32(at + 8));
    s.tailMs = readBE32(at + 12);
    // Written so that NaNs fail too.
    if (!(s.feedback >= 0.0f && s.feedback <= kMaxFeedback) || !(s.damping >= 0.0f && s.damping <= 1.0f) ||
        !(s.wetGain >= 0.0f && s.wetGain <= 16.0f))
        return false;
    out = s;
    return true;
}

void reverbFxWriteBlock(const SReverbFxSettings& settings, uint8_t out[kReverbFxBlockSize])
{
    writeBE32(out, floatToBits(settings.feedback));
    writeBE32(out + 4, floatToBits(settings.damping));
    writeBE32(out + 8, floatToBits(settings.wetGain));
    writeBE32(out + 12, settings.tailMs);
}

const SReverbFxStats& reverbFxStats()
{
    return sStats;
}

SNDRESULT registerReverbFxPlugin()
{
    // These two IDs are the ones packed into kReverbFxKey, so changing either also changes the key
    // that banks must use.
    return SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeEffect, kReverbFxCompanyID, kReverbFxPluginID,
                                            make<CReverbFxPlugin, SND::ISndEffectPlugin>,
                                            make<CReverbFxParams, SND::ISndPluginParam>);
}
