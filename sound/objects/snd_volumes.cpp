// CSndVPLSrcNode: the volumes, pitch, low-pass filter, remote outputs and
// AX priority of a source's voices.
//
// Volumes are computed once every 8 frames and only when their inputs
// changed; each computation ramps the AX mixer from the last volumes to the
// new ones over the 768 output samples until the next one. The AX mixer is
// left alone once 8 computations in a row changed nothing.
#include "sound/objects/snd_vpl_src.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_math.h"
#include "sound/snd_registry.h"

#include <cmath>
#include <cstring>

namespace {

// AX filter coefficient b0 for low-pass values 0, 5, 10 ... 100 (the last
// entry repeats so that 100 interpolates within the table).
const uint16_t g_LPF_conversion[22] = {0,     0,     14,    799,   2787,  5977,  10367, 16783,
                                       21778, 25991, 28416, 30355, 31726, 32244, 32570, 32668,
                                       32734, 32754, 32760, 32764, 32765, 32765};

// Pitch is in cents, 1200 to the octave, so the limits are two octaves either way: rate factors of
// 0.25 and 4.
const float kMinPitch = -2400.0f;
const float kMaxPitch = 2400.0f;
// An AX voice reads at most 8 input samples per output sample; a faster
// ratio plays at that one.
const double kMaxRateRatio = 8.0;
// Bits of a game object's activeControllers: this one is the main output, and the low four are the
// remotes, bit k for remote k.
const uint32_t kMainOutput = 0x1000;
const uint32_t kRemoteMask = 0xF;

// A value that is not a number (a corrupt bank's) clamps to the low end:
// every clamped value here is turned into an integer next.
float clampf(float v, float lo, float hi)
{
    // The negated test is what catches a value that is not a number: comparisons with it are
    // false, so v < lo would let it through.
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}

// Square root through the reciprocal-root estimate and two Newton steps,
// as the console's processor does it.
float fastSqrt(float x)
{
    // Zero, negative and not-a-number inputs leave here, before the estimate, which holds for
    // positive values alone.
    if (!(x > 0.0f))
        return 0.0f;
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    // Halving and negating the exponent through the bits gives a first guess at 1 / sqrt(x); the
    // two steps refine it, and x times the result is sqrt(x).
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

// The speaker volumes folded into what the output mode has: left, right,
// surround (left) and, in Pro Logic II, surround right.
struct SFold {
    // Linear volumes; s and sr stay zero in the modes that have no such channel.
    float l, r, s, sr;
};

// Speakers are summed by power, not amplitude. In the default mode the rears join the fronts at
// half power: fl 0.6 and rl 0.8 give sqrt(0.36 + 0.32), about 0.82. In Pro Logic II a rear speaker
// is split 0.75 to 0.25 between the two surrounds, so its total power is kept.
SFold fold(const SndSIMDSpeakerVolumes& v, uint32_t mode)
{
    const float fl = v.volumes[0], fr = v.volumes[1], rl = v.volumes[2], rr = v.volumes[3];
    switch (mode) {
    case AX_MODE_SURROUND:
        return {fl, fr, 0.5f * fastSqrt(rl * rl + rr * rr), 0.0f};
    case AX_MODE_DPL2:
        return {fl, fr, fastSqrt(0.75f * rl * rl + 0.25f * rr * rr), fastSqrt(0.25f * rl * rl + 0.75f * rr * rr)};
    default:
        return {fastSqrt(fl * fl + 0.5f * rl * rl), fastSqrt(fr * fr + 0.5f * rr * rr), 0.0f, 0.0f};
    }
}

// One mix field from its previous and next linear volume: the level and
// the per-sample delta of a ramp over 768 samples.
void field(float prev, float next, uint16_t& level, int16_t& delta)
{
    // Unity is 32768, so the level saturates just below a linear volume of 2.
    const float l = clampf(floorf(32768.0f * prev), 0.0f, 65535.0f);
    level = uint16_t(l);
    // From 0.5 to 1.0 the level is 16384 and the delta 21.33, cut to 21, which falls slightly
    // short of the target after 768 samples. The error does not build up, because the next
    // computation starts from the exact target. A change under about 0.023 gives a delta of 0 and
    // takes effect with that next computation.
    delta = int16_t(clampf(32768.0f * (next - prev) / float(CSndVPLSrcNode::kRampSamples), -32768.0f, 32767.0f));
}

// Control bits of one field of one bus: on when it sounds or ramps, its
// ramp when it ramps.
uint32_t ctrlBits(uint16_t level, int16_t delta, uint32_t onBit, uint32_t rampBit)
{
    // A level of zero with a delta still needs the on bit, or a fade-in from silence would not be
    // mixed.
    return (level || delta ? onBit : 0) | (delta ? rampBit : 0);
}

// A volume equal to the threshold still counts as below; one louder speaker on any of the channels
// is enough to make the mix audible.
bool isBelow(const SndAudioMix& mix, uint32_t channels, float threshold)
{
    for (uint32_t c = 0; c < channels; ++c)
        for (float v : mix.channel[c].volumes)
            if (v > threshold)
                return false;
    return true;
}

}  // namespace

// Maps 0 to 100 onto AX priorities 2 to 30; 50 gives 50 * 28 / 100 + 2 = 16.
uint8_t CSndVPLSrcNode::AXPriorityOf(float priority)
{
    const int32_t p = int32_t(clampf(priority, 0.0f, 100.0f));
    return uint8_t(p * 28 / 100 + 2);
}

uint16_t CSndVPLSrcNode::LPFCoefficient(float lowPass)
{
    const float v = clampf(lowPass, 0.0f, 100.0f);
    if (v == 0.0f)
        return 0;
    // The table has a step of 5, so 12.5 gives x = 2.5, halfway between entries 2 and 3: 14 + 785
    // * 0.5 = 406.5, cut to 406.
    const float x = 20.0f * v / 100.0f;
    const uint32_t i = uint32_t(x);
    const float t0 = g_LPF_conversion[i], t1 = g_LPF_conversion[i + 1];
    return uint16_t(floorf(t0 + (t1 - t0) * (x - float(i))));
}

// Returns 1 when the buffer's volumes were computed and 0 on the frames in between, when the mixes
// in the buffer are not filled. The result in below is set either way.
uint32_t CSndVPLSrcNode::GetVolumes(CSndPBI* P, SndAudioBufferCbx* buffer, bool& below)
{
    if (m_uVolumeCountdown) {
        // An instance forced virtual stays so until the next computation.
        if (P->IsForcedVirtual() && !P->IsForceVirtualRequested())
            P->ForceVirtualize(KickFrom(0));
        --m_uVolumeCountdown;
        below = (m_uSrcFlags & kSrc_Below) != 0;
        // The filter value last applied is put back, so UpdateAllSourceParams sees no filter
        // change between computations.
        m_params.LPF = m_fLastLPF;
        // The sends set up by ApplyVolumes go on feeding their buses between computations, so
        // those buses are marked as used on these frames too.
        for (uint32_t k = 0; k < CSndLEngine::EnvSlotCount(); ++k)
            if (m_uEnvBusMask & (1u << k))
                if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(k))
                    bus->MarkUsed();
        return 0;
    }
    m_uVolumeCountdown = kVolumeCountdown;
    SndSoundPositioningParams pos;
    memset(&pos, 0, sizeof pos);
    P->GetPositioningParams(&pos);
    const uint32_t channels = ChannelCount() ? ChannelCount() : 1;
    const CSndRegisteredObj* object = P->GetGameObjectPtr();
    // A source without a game object plays on the main output alone.
    const uint32_t controllers = object ? object->activeControllers : kMainOutput;
    const bool mixing = m_pNode->HasMixingBus();
    const bool motion = P->IsForFeedbackPipeline();
    const float env = mixing ? P->GetDryLevelValue() * CSndLEngine::m_fNextEnvVolume : 0.0f;
    if (P->IsForceVirtualRequested())
        m_params.Volume = kSndMinDB;
    const float threshold = SND::SoundEngine::g_fVolumeThreshold;
    SndAudioMix& dry = buffer->dryNext;
    SndAudioMix& envMix = buffer->envNext;
    if (pos.positioningType == eSndPositioning_2D || pos.positioningType == eSndPositioning_Undefined) {
        // The test uses the volume before the main output is muted on the next line, so a sound
        // routed to the remotes alone does not count as below merely because its main mix is
        // silent.
        below = m_params.Volume <= SND::SoundEngine::g_fVolumeThresholdDB;
        const float volume = (controllers & kMainOutput) || motion ? m_params.Volume : kSndMinDB;
        const BaseGenParams& pan = P->BasePosParams();
        // The cache holds the inputs of the 2D mix, compared exactly; when they match, the stored
        // result is reused without panning or converting from decibels again.
        const bool same = m_fCachePanLR == pan.m_fPAN_X_2D && m_fCachePanFR == pan.m_fPAN_Y_2D &&
                          m_bCachePanner == (pan.bIsPannerEnabled != 0) &&
                          m_fCacheCenter == float(pan.m_fCenterPct) && m_fCacheVolume == volume &&
                          m_fCacheEnv == env;
        if (same) {
            dry = m_storedDry;
            if (mixing)
                envMix = m_storedEnv;
            // ApplyVolumes reads this count to decide when the main levels can be left alone.
            ++m_uUnchangedCount;
        } else {
            m_uUnchangedCount = 0;
            m_fCachePanLR = pan.m_fPAN_X_2D;
            m_fCachePanFR = pan.m_fPAN_Y_2D;
            m_bCachePanner = pan.bIsPannerEnabled != 0;
            m_fCacheCenter = float(pan.m_fCenterPct);
            m_fCacheVolume = volume;
            m_fCacheEnv = env;
            // Pan values from -100 to 100 become 0 to 1: -100 gives 0, 0 gives 0.5 and 100 gives
            // 1.
            CSndSpeakerPan::GetSpeakerVolumes2DPan((pan.m_fPAN_X_2D + 100.0f) * 0.005f,
                                                   (pan.m_fPAN_Y_2D + 100.0f) * 0.005f, 0.0f, m_bCachePanner,
                                                   buffer->channelMask, dry);
            const float gain = SndMath::dBToLin(volume);
            for (SndSIMDSpeakerVolumes& set : dry.channel)
                for (float& v : set.volumes)
                    v *= gain;
            if (mixing) {
                // The sends copy the mix before the dry level is applied. Scaling dry first would
                // lower the sends by the dry level as well.
                envMix = dry;
                for (SndSIMDSpeakerVolumes& set : dry.channel)
                    for (float& v : set.volumes)
                        v *= env;
            }
        }
    } else {
        CSndListener::Get3DVolumes(P, m_params, pos, buffer->channelMask, envMix, dry, buffer->obstructionLPF,
                                   mixing);
        // A sound routed to the remotes alone may be silent on the main output yet heard there, so
        // its own volume has to be below the threshold too, not just its speaker volumes.
        below = true;
        if (!(controllers & kMainOutput) && !motion && (controllers & kRemoteMask))
            below = m_params.Volume <= SND::SoundEngine::g_fVolumeThresholdDB;
        if (mixing) {
            for (SndSIMDSpeakerVolumes& set : dry.channel)
                for (float& v : set.volumes)
                    v *= CSndLEngine::m_fNextEnvVolume;
            // With a mixing bus a quiet dry mix is not enough: the environment sends could still
            // be heard.
            below = below && isBelow(envMix, channels, threshold);
        }
        below = below && isBelow(dry, channels, threshold);
    }
    // The first computation has no earlier volumes to ramp from, so previous equals next and the
    // sound starts at its full level.
    if (m_uSrcFlags & kSrc_FirstUpdate) {
        buffer->dryPrevious = dry;
        buffer->envPrevious = envMix;
    } else {
        buffer->dryPrevious = m_storedDry;
        buffer->envPrevious = m_storedEnv;
    }
    // These copies serve twice: as the start of the next ramp and as the result to reuse when the
    // 2D inputs are unchanged.
    m_storedDry = dry;
    m_storedEnv = envMix;
    // Below twice in a row before it counts.
    if (below && !(m_uThresholdFlags & kThreshold_Below)) {
        // The first low result is reported as audible, which gives the ramp down to it time to
        // play before the source counts as below.
        below = false;
        m_uThresholdFlags = uint8_t(m_uThresholdFlags | kThreshold_Below);
    } else if (!below) {
        m_uThresholdFlags = uint8_t(m_uThresholdFlags & ~kThreshold_Below);
    }
    return 1;
}

void CSndVPLSrcNode::ApplyVolumes(CSndPBI* P, SndAudioBufferCbx* buffer)
{
    const uint32_t mode = AXGetMode();
    const bool mixing = m_pNode->HasMixingBus();
    SndMergedEnvironmentValue merged[kSndMaxEnvSends];
    int32_t slots[kSndMaxEnvSends] = {-1, -1, -1};
    uint32_t sends = 0;
    if (mixing) {
        // The mask is rebuilt from the sends of this computation; GetVolumes reads it on the
        // frames that follow.
        m_uEnvBusMask = 0;
        SndEnvironmentValue current[kSndMaxEnvSends + 1];
        memset(current, 0, sizeof current);
        P->GetEnvironmentValues(current);
        // The merge pairs each environment's last value with its current one, so a send can ramp
        // between them; the current values become the last ones only afterwards.
        MergeLastAndCurrentValues(m_lastEnv, current, merged);
        for (; sends < kSndMaxEnvSends && merged[sends].environmentID; ++sends)
            slots[sends] = CSndLEngine::GetEnvironmentalBus(merged[sends].environmentID, P);
        memcpy(m_lastEnv, current, sizeof m_lastEnv);
    }
    const bool writeMain = m_uUnchangedCount < kUnchangedLimit;
    // With steady main levels and no sends there is nothing to write, and AX keeps the mix it has.
    if (!writeMain && !sends)
        return;
    for (uint32_t c = 0; c < kMaxChannels; ++c) {
        AXVPB* voice = m_pVoice[c];
        if (!voice)
            continue;
        AXPBMIX mix = {};
        uint32_t ctrl = 0;
        const SFold prev = fold(buffer->dryPrevious.channel[c], mode);
        const SFold next = fold(buffer->dryNext.channel[c], mode);
        // Past 8 unchanged computations the main levels stay as they are.
        const SFold& from = writeMain ? prev : next;
        // The mix is handed to AX as a whole, so the main fields are filled in even when only the
        // sends need writing; from and next are then equal and no ramp results.
        field(from.l, next.l, mix.vL, mix.vDeltaL);
        field(from.r, next.r, mix.vR, mix.vDeltaR);
        ctrl |= ctrlBits(mix.vL, mix.vDeltaL, AX_MIXCTRL_L, AX_MIXCTRL_LR_RAMP) |
                ctrlBits(mix.vR, mix.vDeltaR, AX_MIXCTRL_R, AX_MIXCTRL_LR_RAMP);
        if (mode == AX_MODE_SURROUND || mode == AX_MODE_DPL2) {
            field(from.s, next.s, mix.vS, mix.vDeltaS);
            ctrl |= ctrlBits(mix.vS, mix.vDeltaS, AX_MIXCTRL_S, AX_MIXCTRL_S_RAMP);
        }
        // Pro Logic II needs a fourth main channel: the right surround travels in aux C's left
        // field, with that field's own control bits.
        if (mode == AX_MODE_DPL2) {
            field(from.sr, next.sr, mix.vAuxCL, mix.vDeltaAuxCL);
            ctrl |= ctrlBits(mix.vAuxCL, mix.vDeltaAuxCL, AX_MIXCTRL_AUXC_L, AX_MIXCTRL_AUXC_LR_RAMP);
            ctrl |= AX_MIXCTRL_DPL2;
        }
        for (uint32_t i = 0; i < sends; ++i) {
            const int32_t k = slots[i];
            // A send that was given no bus is skipped, and its fields stay zero.
            if (k < 0)
                continue;
            if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(uint32_t(k)))
                bus->MarkUsed();
            m_uEnvBusMask |= 1u << k;
            const SFold ep = fold(buffer->envPrevious.channel[c], mode);
            const SFold en = fold(buffer->envNext.channel[c], mode);
            const float last = merged[i].lastValue, now = merged[i].currentValue;
            // Indexed by bus (0 for aux A, 1 for B, 2 for C) and then by left, right and surround,
            // so one piece of code serves all three buses.
            uint16_t* levels[3][3] = {{&mix.vAuxAL, &mix.vAuxAR, &mix.vAuxAS},
                                      {&mix.vAuxBL, &mix.vAuxBR, &mix.vAuxBS},
                                      {&mix.vAuxCL, &mix.vAuxCR, &mix.vAuxCS}};
            int16_t* deltas[3][3] = {{&mix.vDeltaAuxAL, &mix.vDeltaAuxAR, &mix.vDeltaAuxAS},
                                     {&mix.vDeltaAuxBL, &mix.vDeltaAuxBR, &mix.vDeltaAuxBS},
                                     {&mix.vDeltaAuxCL, &mix.vDeltaAuxCR, &mix.vDeltaAuxCS}};
            // Shift index 0 would be the main mix, hence k + 1 for the aux buses.
            const uint32_t shift = AX_MIXCTRL_BUS_SHIFT(uint32_t(k) + 1);
            // The ramp follows the product of volume and send value: a steady volume of 0.5 with a
            // send going from 0 to 1 starts at level 0 with a delta of 16384 / 768, cut to 21.
            field(ep.l * last, en.l * now, *levels[k][0], *deltas[k][0]);
            field(ep.r * last, en.r * now, *levels[k][1], *deltas[k][1]);
            ctrl |= ctrlBits(*levels[k][0], *deltas[k][0], AX_MIXCTRL_L << shift, AX_MIXCTRL_LR_RAMP << shift) |
                    ctrlBits(*levels[k][1], *deltas[k][1], AX_MIXCTRL_R << shift, AX_MIXCTRL_LR_RAMP << shift);
            if (mode == AX_MODE_SURROUND || mode == AX_MODE_DPL2) {
                field(ep.s * last, en.s * now, *levels[k][2], *deltas[k][2]);
                ctrl |= ctrlBits(*levels[k][2], *deltas[k][2], AX_MIXCTRL_S << shift, AX_MIXCTRL_S_RAMP << shift);
            }
            if (mode == AX_MODE_DPL2 && k < 2) {
                // Bus A's right surround rides in aux C's right, bus B's in
                // aux C's surround.
                const uint32_t sub = k == 0 ? 1 : 2;
                const uint32_t cShift = AX_MIXCTRL_BUS_SHIFT(3);
                field(ep.sr * last, en.sr * now, *levels[2][sub], *deltas[2][sub]);
                ctrl |= ctrlBits(*levels[2][sub], *deltas[2][sub],
                                 (sub == 1 ? AX_MIXCTRL_R : AX_MIXCTRL_S) << cShift,
                                 (sub == 1 ? AX_MIXCTRL_LR_RAMP : AX_MIXCTRL_S_RAMP) << cShift);
            }
        }
        AXSetVoiceMix(voice, &mix);
        AXSetVoiceMixerCtrl(voice, ctrl);
    }
}

float CSndVPLSrcNode::GetPitchSRRatio()
{
    // m_fLastPitch is left alone here, so UpdateAllSourceParams still sees the change and passes
    // the new ratio to the voices through SetPitch.
    if (!m_bPitchKnown || m_params.Pitch != m_fLastPitch) {
        const uint32_t rate = m_pCtx->SampleRate() ? m_pCtx->SampleRate() : AX_SAMPLE_RATE;
        const float p = clampf(m_params.Pitch, kMinPitch, kMaxPitch);
        // A 48000 Hz source raised by 1200 cents gives 96000 / 32000 = 3 input samples per output
        // sample.
        const double ratio = double(rate) * exp2(double(p) / 1200.0) / AX_SAMPLE_RATE;
        m_fRateRatio = float(ratio < kMaxRateRatio ? ratio : kMaxRateRatio);
    }
    return m_fRateRatio;
}

uint32_t CSndVPLSrcNode::FrameAdvance()
{
    // Rounded up so that the count covers a fractional advance: at 44100 Hz and no pitch change a
    // frame of 96 samples takes 132.3 input samples, counted as 133.
    return uint32_t(ceil(double(AX_FRAME_SAMPLES) * GetPitchSRRatio()));
}

// The factor from pitch alone, without the media's sample rate or the cap on the ratio: 1200 cents
// give 2.
float CSndVPLSrcNode::GetPitchRate() const
{
    return float(exp2(double(clampf(m_params.Pitch, kMinPitch, kMaxPitch)) / 1200.0));
}

void CSndVPLSrcNode::SetPitch()
{
    // A sample rate of zero is taken as AX's own rate.
    const uint32_t rate = m_pCtx->SampleRate() ? m_pCtx->SampleRate() : AX_SAMPLE_RATE;
    const float p = clampf(m_params.Pitch, kMinPitch, kMaxPitch);
    double scaled = double(rate) * exp2(double(p) / 1200.0);
    // At 32000 Hz output the cap is 256000: a 96000 Hz source two octaves up would need 384000 and
    // is held there.
    if (scaled > kMaxRateRatio * AX_SAMPLE_RATE)
        scaled = kMaxRateRatio * AX_SAMPLE_RATE;
    m_fRateRatio = float(scaled / AX_SAMPLE_RATE);
    // 16.16 input samples per output sample: 65536 / 32000 = 2.048.
    const uint32_t ratio = uint32_t(floor(scaled * 65536.0 / AX_SAMPLE_RATE));
    for (AXVPB* voice : m_pVoice) {
        if (!voice)
            continue;
        // At exactly one input sample per output sample no conversion is needed, so the converter
        // is switched off and no ratio is written.
        if (ratio == AX_SRC_UNITY) {
            AXSetVoiceSrcType(voice, AX_SRC_TYPE_NONE);
        } else {
            AXSetVoiceSrcType(voice, AX_SRC_TYPE_LINEAR);
            AXSetVoiceSrcRatio(voice, ratio);
        }
    }
    // The pitch is kept unclamped. A clamped copy would differ from an out-of-range m_params.Pitch
    // on each comparison and have the voices set again every time.
    m_fLastPitch = m_params.Pitch;
    m_bPitchKnown = true;
}

void CSndVPLSrcNode::UpdateLPF()
{
    const float v = clampf(m_params.LPF, 0.0f, 100.0f);
    const uint16_t b0 = LPFCoefficient(v);
    for (AXVPB* voice : m_pVoice) {
        if (!voice)
            continue;
        if (v == 0.0f) {
            const AXPBLPF off = {0, 0, AX_VOLUME_UNITY, 0};
            // The two coefficients add up to unity, so the filter passes a constant signal at full
            // level.
            AXSetVoiceLpf(voice, &off);
        } else if (m_fLastLPF == 0.0f || !m_bLPFKnown) {
            const AXPBLPF on = {1, 0, uint16_t(AX_VOLUME_UNITY - b0), b0};
            AXSetVoiceLpf(voice, &on);
        } else {
            // With the filter already on, just the coefficients change; writing the whole block
            // would reset its history in the middle of the sound.
            AXSetVoiceLpfCoefs(voice, uint16_t(AX_VOLUME_UNITY - b0), b0);
        }
    }
    // Stored after the loop because the test above needs the old value for both voices; otherwise
    // the second would not be switched on.
    m_fLastLPF = v;
    m_bLPFKnown = true;
}

void CSndVPLSrcNode::UpdateRemoteControllers(AXVPB* voice)
{
    float level = 32768.0f * SndMath::dBToLin(m_params.Volume);
    if (m_pNode->HasMixingBus())
        level *= CSndLEngine::m_fNextEnvVolume;
    // Starting from zero mutes the remotes whose bit is not set, so a voice goes silent on a
    // remote its object has left.
    AXPBRMTMIX mix = {};
    const CSndRegisteredObj* object = m_pCtx->GetGameObjectPtr();
    const uint32_t controllers = object ? object->activeControllers : 0;
    for (int k = 0; k < AX_REMOTES && k < CSndWiimoteMgr::kRemotes; ++k)
        if (controllers & (1u << k))
            mix.vMain[k] = uint16_t(clampf(floorf(level * CSndWiimoteMgr::m_info[k].gain), 0.0f, 65535.0f));
    AXSetVoiceRmtMix(voice, &mix);
    if ((controllers & kRemoteMask) && CSndWiimoteMgr::m_bIIRDirty)
        CSndWiimoteMgr::SetupRmtIIR(voice);
}

void CSndVPLSrcNode::UpdateAllSourceParams()
{
    // The known flags are false until the first setting, which forces it even when the value
    // happens to equal the remembered one.
    if (!m_bPitchKnown || m_params.Pitch != m_fLastPitch)
        SetPitch();
    if (!m_bLPFKnown || m_params.LPF != m_fLastLPF)
        UpdateLPF();
    if (m_pCtx->IsPriorityChanged()) {
        m_pCtx->ClearPriorityChanged();
        m_uAXPriority = AXPriorityOf(m_pCtx->CurrentPriority());
        for (uint32_t c = 0; c < kMaxChannels; ++c) {
            if (!m_pVoice[c])
                continue;
            AXSetVoicePriority(m_pVoice[c], m_uAXPriority);
            // The holder keeps one entry per voice. m_uVoicePriority remembers the value entered
            // for this voice, so the old entry is removed exactly before the new one is added.
            CSndLEngine::m_priorityHolder.Remove(m_uVoicePriority[c]);
            CSndLEngine::m_priorityHolder.Add(m_uAXPriority);
            m_uVoicePriority[c] = m_uAXPriority;
        }
    }
    const CSndRegisteredObj* object = m_pCtx->GetGameObjectPtr();
    // The flag is set here but not cleared when the object leaves the remotes, so the levels go on
    // being written and drop to zero.
    if (object && (object->activeControllers & kRemoteMask))
        SetSrcFlag(kSrc_Remote, true);
    if ((m_uSrcFlags & kSrc_Remote) && m_pVoice[0])
        for (AXVPB* voice : m_pVoice)
            if (voice)
                UpdateRemoteControllers(voice);
}
