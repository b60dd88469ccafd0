// CSndListener (see snd_listener.h).
#include "sound/objects/snd_listener.h"

#include "sound/snd_playing_mgr.h"

#include "sound/objects/snd_attenuation.h"
#include "sound/objects/snd_gen3d_params.h"
#include "sound/objects/snd_parameter_node_base.h"
#include "sound/objects/snd_pbi.h"
#include "sound/snd_environments.h"
#include "sound/snd_registry.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// What is kept per listener. The rotation is derived from front and top, so whoever changes those
// must rebuild it, as SetListenerPosition does.
struct ListenerData {
    SndVector front;
    SndVector top;
    SndVector position;
    SndSpeakerVolumes volumes;  // dB, when not spatialised
    bool spatialised;
    float rotation[3][3];
    float scaling;
};

// Static storage starts zeroed, and a zero scaling would become a zero divisor in
// GetListenerVolume, so Init has to run before any volume is computed.
ListenerData sListeners[CSndListener::kMaxListeners];

// One unit ahead of the origin and facing back towards it; used when an instance brings no
// position of its own.
const SndSoundPosition kDefaultSoundPosition = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}};
// The starting value of a search for the minimum: the first lower filter value replaces it.
const float kMaxLPF = 100.0f;

SndVector toVector(const float v[3])
{
    return {v[0], v[1], v[2]};
}

float clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The last argument is the answer when the attenuation set has no such curve, so callers need no
// null check.
float curveAt(const CSndConversionTable* curve, float x, float without)
{
    return curve ? curve->Convert(x) : without;
}

// Without an environments manager the answer is 0, which means no volume change for a dB curve and
// no filtering for an LPF curve.
float envCurve(CSndEnvironmentsMgr::eCurveXType x, CSndEnvironmentsMgr::eCurveYType y, float value)
{
    using SND::SoundEngine::g_pEnvironmentMgr;
    return g_pEnvironmentMgr ? g_pEnvironmentMgr->GetCurveValue(x, y, value) : 0.0f;
}

// The 2D pan at the centre with the panner, in dB: what a listener hears of
// a sound that is not spatialised.
void centrePandB(uint32_t channelMask, SndSIMDSpeakerVolumes* out, uint32_t channels)
{
    SndAudioMix mix;
    CSndSpeakerPan::GetSpeakerVolumes2DPan(0.5f, 0.5f, 0.0f, true, channelMask, mix);
    for (uint32_t c = 0; c < channels; ++c) {
        // The panner returns linear gains, while the callers add their volumes in dB, so each
        // channel is converted here.
        out[c] = mix.channel[c];
        out[c].LinTodB();
    }
}

// Counts the channels in the mask and holds the result to 1 or 2, as the speaker arrays here have
// two entries. A mask of 4 has one bit and gives 1; an empty mask also gives 1; a mask with six
// bits gives 2.
uint32_t channelsOf(uint32_t mask)
{
    const uint32_t n = uint32_t(__builtin_popcount(mask));
    return n < 1 ? 1 : n > 2 ? 2 : n;
}

}  // namespace

// A turn of 45 degrees about the vertical axis. A sound straight ahead at (0, 0, 1) becomes
// (0.707, 0, 0.707), so the front direction falls midway between the panner's X and Z axes.
const float CSndListener::m_matRot[3][3] = {
    {0.7071068f, 0.0f, 0.7071068f}, {0.0f, 1.0f, 0.0f}, {-0.7071068f, 0.0f, 0.7071068f}};
// One bit per listener; Get3DVolumes mixes a listener of a game-defined sound only while its bit
// is set here. All bits start on.
uint32_t CSndListener::m_uAudioMask = 0xFFFFFFFFu;
uint32_t CSndListener::m_uFeedbackMask = 0;

// Puts every listener at the origin looking along +Z. With that orientation the listener's own
// basis is the identity, so the rotation is simply m_matRot, the same result SetListenerPosition
// would compute.
void CSndListener::Init()
{
    for (ListenerData& l : sListeners) {
        l.front = {0.0f, 0.0f, 1.0f};
        l.top = {0.0f, 1.0f, 0.0f};
        l.position = {0.0f, 0.0f, 0.0f};
        l.volumes.Set(0.0f);
        l.spatialised = true;
        memcpy(l.rotation, m_matRot, sizeof l.rotation);
        l.scaling = 1.0f;
    }
    m_uAudioMask = 0xFFFFFFFFu;
    m_uFeedbackMask = 0;
}

// The listeners live in static storage, so there is nothing to free; their values stay until the
// next Init.
void CSndListener::Term() {}

// Stores the position and rebuilds the rotation that TransformSoundPosition applies. An index out
// of range changes nothing and is reported as an invalid parameter.
SNDRESULT CSndListener::SetListenerPosition(uint32_t index, const SndListenerPosition& position)
{
    if (index >= kMaxListeners)
        return SND_InvalidParameter;
    ListenerData& l = sListeners[index];
    l.position = toVector(position.position);
    SndVector top = toVector(position.orientationTop);
    SndVector front = toVector(position.orientationFront);
    // Takes out of front the part that lies along top, so that the two are at right angles; top is
    // expected to have unit length and not to be parallel to front. With top (0, 1, 0) and front
    // (0, 1, 1), along is 1 and front becomes (0, 0, 1).
    const float along = SndMath::DotProduct(front, top);
    front = {front.X - along * top.X, front.Y - along * top.Y, front.Z - along * top.Z};
    SndMath::Normalise(front);
    SndMath::Normalise(top);
    l.front = front;
    l.top = top;
    const SndVector side = SndMath::CrossProduct(top, front);
    // The rows are the listener's side, top and front, so multiplying an offset by this matrix
    // gives its coordinates as the listener sees them. The 45 degree turn is folded in once here
    // rather than for each sound.
    const float basis[3][3] = {{side.X, side.Y, side.Z}, {top.X, top.Y, top.Z}, {front.X, front.Y, front.Z}};
    SndMath::MatrixMul3by3(m_matRot, basis, l.rotation);
    return SND_Success;
}

// Returns the axes as SetListenerPosition adjusted them, so front may differ from what was passed
// in. An index out of range gives an all-zero result.
SndListenerPosition CSndListener::GetListenerPosition(uint32_t index)
{
    SndListenerPosition out = {};
    if (index >= kMaxListeners)
        return out;
    const ListenerData& l = sListeners[index];
    const SndVector* parts[3] = {&l.front, &l.top, &l.position};
    float* fields[3] = {out.orientationFront, out.orientationTop, out.position};
    for (int i = 0; i < 3; ++i) {
        fields[i][0] = parts[i]->X;
        fields[i][1] = parts[i]->Y;
        fields[i][2] = parts[i]->Z;
    }
    return out;
}

void CSndListener::SetScalingFactor(uint32_t index, float factor)
{
    if (index < kMaxListeners)
        sListeners[index].scaling = factor;
}

// An unknown listener gets the neutral factor 1, which leaves distances unchanged.
float CSndListener::GetScalingFactor(uint32_t index)
{
    return index < kMaxListeners ? sListeners[index].scaling : 1.0f;
}

SNDRESULT CSndListener::SetListenerSpatialization(uint32_t index, bool spatialised, const SndSpeakerVolumes* volumes)
{
    if (index >= kMaxListeners)
        return SND_InvalidParameter;
    sListeners[index].spatialised = spatialised;
    // A null pointer keeps the volumes set earlier, so spatialisation can be switched without
    // giving them again.
    if (volumes)
        sListeners[index].volumes = *volumes;
    return SND_Success;
}

void CSndListener::SetListenerPipeline(uint32_t index, bool audio, bool motion)
{
    // The masks have 32 bits, and shifting by 32 or more is undefined in C++. This bound is about
    // the masks, not about kMaxListeners.
    if (index >= 32)
        return;
    const uint32_t bit = 1u << index;
    m_uAudioMask = audio ? m_uAudioMask | bit : m_uAudioMask & ~bit;
    m_uFeedbackMask = motion ? m_uFeedbackMask | bit : m_uFeedbackMask & ~bit;
}

void CSndListener::TransformSoundPosition(const SndVector& listener, const SndVector& sound,
                                          const float rotation[3][3], SndVector* out)
{
    const SndVector d = {sound.X - listener.X, sound.Y - listener.Y, sound.Z - listener.Z};
    out->X = rotation[0][0] * d.X + rotation[0][1] * d.Y + rotation[0][2] * d.Z;
    // Panning happens in the horizontal plane, so height is dropped here; it still counts in the
    // distance, which GetListenerVolume takes from all three axes.
    out->Y = 0.0f;
    out->Z = rotation[2][0] * d.X + rotation[2][1] * d.Y + rotation[2][2] * d.Z;
}

// Adds the cone's share to dry, in dB, and lowers coneFactor to the smallest value met so far, so
// over several listeners the one best placed within the cone decides the filter. With f at 0.5 and
// an outside volume of -12 dB, dry drops by 6 dB. The attenuation set must exist: it is used
// without a check.
void CSndListener::ComputeConeEffect(CSndGen3DParams* params, const SndSoundPosition& sound,
                                     const SndVector& toListener, float, float& coneFactor, float& dry)
{
    CSndAttenuation* set = params->GetAttenuation();
    // The angle between the sound's facing and the listener; the length is
    // the unscaled one so that the cosine stays a cosine whatever the scaling.
    const float length = SndMath::Magnitude(toListener);
    // A listener exactly at the sound has no direction; the cosine of 1 treats it as straight in
    // front and avoids dividing by zero.
    float cosine = 1.0f;
    if (length > 0.0f)
        cosine = clamp(SndMath::DotProduct(toListener, toVector(sound.orientation)) / length, -1.0f, 1.0f);
    // Rounding could push the quotient just past 1, where acosf gives NaN, hence the clamp above.
    // The angle is then mapped so that the inside half-angle gives 0 and the outside one gives 1.
    const float f =
        SndMath::Interpolate(set->m_coneInsideHalfAngle, 0.0f, set->m_coneOutsideHalfAngle, 1.0f, acosf(cosine));
    coneFactor = f < coneFactor ? f : coneFactor;
    dry += f * params->coneOutsideVolume;
}

// Computes the scaled distance and looks up the dry and wet volumes for one pair of sound and
// listener, both in dB. The cone is added to dry only, never to wet.
void CSndListener::GetListenerVolume(CSndGen3DParams* params, const SndSoundPosition& sound,
                                     const SndVector& listener, float& coneFactor, float& distance, float& dry,
                                     float& wet, float scaling)
{
    const SndVector diff = {listener.X - sound.position[0], listener.Y - sound.position[1],
                            listener.Z - sound.position[2]};
    // A larger factor brings sounds nearer: 10 units with a scaling of 2 are looked up on the
    // curves as 5. The factor must not be zero.
    distance = SndMath::Magnitude(diff) / scaling;
    dry = wet = 0.0f;
    CSndAttenuation* set = params->GetAttenuation();
    // Without an attenuation set, distance changes nothing: both volumes stay at 0 dB, and a cone
    // factor of 0 means no cone filtering.
    if (!set) {
        coneFactor = 0.0f;
        return;
    }
    const CSndConversionTable* dryCurve = set->GetCurve(eSndAttenuationCurve_DryVolume);
    const CSndConversionTable* wetCurve = set->GetCurve(eSndAttenuationCurve_WetVolume);
    dry = curveAt(dryCurve, distance, 0.0f);
    // When both volumes share one curve, or neither has any, the value already found is reused
    // instead of converting again.
    wet = wetCurve == dryCurve ? dry : curveAt(wetCurve, distance, 0.0f);
    // A user-defined sound gets its cone here only if it follows the orientation; for the others
    // Get3DVolumes works out the cone per listener.
    const bool cone = set->m_bConeEnabled &&
                      (params->positioningType == eSndPositioning_3DGameDef ||
                       (params->positioningType == eSndPositioning_3DUserDef && params->bFollowOrientation));
    if (cone)
        ComputeConeEffect(params, sound, diff, distance, coneFactor, dry);
    else
        coneFactor = 0.0f;
}

// Fills the dry and env speaker gains for an instance. Volumes are gathered in dB and turned into
// linear gains at the end of each branch. Game-defined sounds are measured against every listener
// in their mask; other sounds are placed relative to a listener at the origin. params.LPF is only
// ever raised, and the filter for obstruction is returned separately. With mixing off, env comes
// back all zero and the dry level is not applied.
void CSndListener::Get3DVolumes(CSndPBI* ctx, SndSoundParams& params, const SndSoundPositioningParams& pos,
                                uint32_t channelMask, SndAudioMix& env, SndAudioMix& dry, float& obstructionLPF,
                                bool mixing)
{
    memset(&env, 0, sizeof env);
    const uint32_t channels = channelsOf(channelMask);
    // Only attenuation passes: a volume above 0 dB is treated as 0 dB.
    const float v = params.Volume < 0.0f ? params.Volume : 0.0f;
    CSndGen3DParams* record = ctx->Get3DSound();
    if (!record) {
        memset(&dry, 0, sizeof dry);
        obstructionLPF = 0.0f;
        return;
    }
    CSndAttenuation* set = record->GetAttenuation();
    const CSndConversionTable* spreadCurve = set ? set->GetCurve(eSndAttenuationCurve_Spread) : nullptr;
    const CSndConversionTable* lpfCurve = set ? set->GetCurve(eSndAttenuationCurve_LPF) : nullptr;
    const CSndRegisteredObj* object = ctx->GetGameObjectPtr();
    const float objectScaling = object ? object->scalingFactor : 1.0f;
    const float dryLevel = ctx->GetDryLevelValue();
    const SndSoundPositionRef* ref = pos.positions;
    float coneFactor = 1.0f;
    SndSIMDSpeakerVolumes speakers[2];

    if (pos.positioningType == eSndPositioning_3DGameDef) {
        // The results are merged with Max below, so they must start at silence; zeros would mean 0
        // dB, full level.
        for (uint32_t c = 0; c < 2; ++c) {
            dry.channel[c].Set(CSndSpeakerPan::kSilentdB);
            env.channel[c].Set(CSndSpeakerPan::kSilentdB);
        }
        const uint8_t multi = ref ? ref->multiPositionType : 0;
        const SndSoundPosition* positions = &kDefaultSoundPosition;
        uint32_t count = 1;
        // Type 1 sums the positions and type 2 takes the loudest. Any other type uses just the
        // first position, however many there are.
        if (multi == 1 || multi == 2) {
            // A multi-position sound with no positions is silent, so it returns before any filter
            // or notification.
            if (!ref->count) {
                memset(&dry, 0, sizeof dry);
                memset(&env, 0, sizeof env);
                obstructionLPF = 0.0f;
                return;
            }
            positions = ref->positions;
            count = ref->count;
        } else if (ref && ref->count && ref->positions) {
            positions = ref->positions;
        }
        // All three look for the minimum over the listeners: the least filtered path decides what
        // is heard.
        float occlusionMin = 1.0f, obstructionMin = 1.0f, distanceLPF = kMaxLPF;
        const uint8_t mask = ref ? ref->listenerMask : 1;
        const bool motion = ctx->IsForFeedbackPipeline();
        for (uint32_t l = 0; l < kMaxListeners; ++l) {
            if (!(mask >> l & 1))
                continue;
            const ListenerData& listener = sListeners[l];
            const float o = ctx->GetOcclusionValue(l), b = ctx->GetObstructionValue(l);
            // The curves take percentages, so a stored occlusion of 0.25 is looked up at 25.
            const float occlusionVolume =
                envCurve(CSndEnvironmentsMgr::eCurveX_Occlusion, CSndEnvironmentsMgr::eCurveY_Volume, 100.0f * o);
            const float obstructionVolume =
                envCurve(CSndEnvironmentsMgr::eCurveX_Obstruction, CSndEnvironmentsMgr::eCurveY_Volume, 100.0f * b);
            occlusionMin = o < occlusionMin ? o : occlusionMin;
            obstructionMin = b < obstructionMin ? b : obstructionMin;
            // An instance of the feedback pipeline is mixed for no listener here, yet the loop
            // still runs for it, because the filter values are gathered in it too.
            const bool heard = !motion && (m_uAudioMask >> l & 1);
            SndSIMDSpeakerVolumes drySum[2] = {}, envSum[2] = {};
            for (uint32_t p = 0; p < count; ++p) {
                float distance, dryVolume, wetVolume;
                GetListenerVolume(record, positions[p], listener.position, coneFactor, distance, dryVolume, wetVolume,
                                  listener.scaling * objectScaling);
                if (listener.spatialised && record->bIsSpatialized) {
                    SndVector at;
                    TransformSoundPosition(listener.position, toVector(positions[p].position), listener.rotation,
                                           &at);
                    const float spread = curveAt(spreadCurve, distance, 0.0f);
                    const float lpf = curveAt(lpfCurve, distance, 0.0f);
                    distanceLPF = lpf < distanceLPF ? lpf : distanceLPF;
                    CSndSpeakerPan::GetSpeakerVolumes(at.X, at.Z, pos.centerPct, spread, speakers, channels);
                } else {
                    if (listener.spatialised)
                        centrePandB(channelMask, speakers, channels);
                    else
                        speakers[0] = speakers[1] = listener.volumes;
                    // A path without spatialisation has no distance filter, and as the minimum
                    // wins, one such path removes it for the whole instance.
                    distanceLPF = 0.0f;
                }
                if (!heard)
                    continue;
                for (uint32_t c = 0; c < channels; ++c) {
                    SndSIMDSpeakerVolumes dryC = speakers[c], envC = speakers[c];
                    // Obstruction weakens only the direct sound, while occlusion weakens both.
                    // With a dry volume of -6, obstruction of -3 and occlusion of -2, dry gets -11
                    // dB; a wet volume of -4 becomes -6 dB.
                    dryC.Add(dryVolume + obstructionVolume + occlusionVolume);
                    envC.Add(wetVolume + occlusionVolume);
                    // Levels add up only as linear gains. Two positions at about -6 dB each are
                    // 0.5 + 0.5 = 1, which is 0 dB after the conversion back.
                    if (multi == 1) {
                        dryC.dBToLin();
                        envC.dBToLin();
                        for (int s = 0; s < 4; ++s) {
                            drySum[c].volumes[s] += dryC.volumes[s];
                            envSum[c].volumes[s] += envC.volumes[s];
                        }
                    } else {
                        dry.channel[c].Max(dryC);
                        env.channel[c].Max(envC);
                    }
                }
            }
            if (heard && multi == 1)
                for (uint32_t c = 0; c < channels; ++c) {
                    // The logarithm of zero is minus infinity, so a speaker that received nothing
                    // is set to the silent level instead. The sums then compete by Max, so
                    // listeners are not added together.
                    for (SndSIMDSpeakerVolumes* sum : {&drySum[c], &envSum[c]})
                        for (float& x : sum->volumes)
                            x = x > 0.0f ? 20.0f * log10f(x) : CSndSpeakerPan::kSilentdB;
                    dry.channel[c].Max(drySum[c]);
                    env.channel[c].Max(envSum[c]);
                }
        }
        params.LPF = distanceLPF > params.LPF ? distanceLPF : params.LPF;
        for (uint32_t c = 0; c < channels; ++c) {
            dry.channel[c].Add(v);
            dry.channel[c].dBToLin();
            // The dry level is a linear factor, so it is applied after the conversion. With mixing
            // off, env is left in dB, and the clearing further down removes it.
            if (mixing) {
                for (float& x : dry.channel[c].volumes)
                    x *= dryLevel;
                env.channel[c].Add(v);
                env.channel[c].dBToLin();
            }
        }
        const float occlusionLPF =
            envCurve(CSndEnvironmentsMgr::eCurveX_Occlusion, CSndEnvironmentsMgr::eCurveY_LPF, 100.0f * occlusionMin);
        params.LPF = occlusionLPF > params.LPF ? occlusionLPF : params.LPF;
        obstructionLPF =
            envCurve(CSndEnvironmentsMgr::eCurveX_Obstruction, CSndEnvironmentsMgr::eCurveY_LPF, 100.0f * obstructionMin);
    } else {
        const SndSoundPosition& at = ref && ref->count && ref->positions ? ref->positions[0] : kDefaultSoundPosition;
        const SndVector origin = {0.0f, 0.0f, 0.0f};
        float distance, dryVolume, wetVolume;
        // The sound's position is already relative to the listener, so distance is measured from
        // the origin and only the object's scaling counts.
        GetListenerVolume(record, at, origin, coneFactor, distance, dryVolume, wetVolume, objectScaling);
        SndSIMDSpeakerVolumes wetSpeakers[2];
        if (record->bIsSpatialized) {
            const float spread = curveAt(spreadCurve, distance, 0.0f);
            if (lpfCurve) {
                const float lpf = lpfCurve->Convert(distance);
                params.LPF = lpf > params.LPF ? lpf : params.LPF;
            }
            const uint8_t mask = ref ? ref->listenerMask : 0;
            const bool relative = record->bFollowOrientation;
            // For a user-defined sound that follows the orientation, GetListenerVolume has already
            // put the cone into dryVolume; adding it here as well would count it twice.
            const bool cone = set && set->m_bConeEnabled && !relative;
            for (uint32_t c = 0; c < 2; ++c) {
                speakers[c].Set(CSndSpeakerPan::kSilentdB);
                wetSpeakers[c].Set(CSndSpeakerPan::kSilentdB);
            }
            for (uint32_t l = 0; l < kMaxListeners; ++l) {
                // With no listener mask, or when following the orientation, one pass with m_matRot
                // is enough, since no listener's own orientation matters. Otherwise a mask of 5
                // makes passes for listeners 0 and 2, each with its own rotation.
                const bool own = mask == 0 || relative;
                if (own ? l != 0 : !(mask >> l & 1))
                    continue;
                const float(*rotation)[3] = own ? m_matRot : sListeners[l].rotation;
                SndVector turned;
                TransformSoundPosition(origin, toVector(at.position), rotation, &turned);
                SndSIMDSpeakerVolumes heard[2];
                CSndSpeakerPan::GetSpeakerVolumes(turned.X, turned.Z, pos.centerPct, spread, heard, channels);
                float coneVolume = 0.0f;
                if (cone) {
                    const SndVector toListener = {-at.position[0], 0.0f, -at.position[2]};
                    ComputeConeEffect(record, at, toListener, distance, coneFactor, coneVolume);
                }
                for (uint32_t c = 0; c < channels; ++c) {
                    // The wet speakers take the pan before the cone volume is added, which keeps
                    // the cone out of the wet signal. Over several listeners the loudest value per
                    // speaker wins.
                    wetSpeakers[c].Max(heard[c]);
                    heard[c].Add(coneVolume);
                    speakers[c].Max(heard[c]);
                }
            }
        } else {
            centrePandB(channelMask, speakers, channels);
            wetSpeakers[0] = speakers[0];
            wetSpeakers[1] = speakers[1];
        }
        memset(&dry, 0, sizeof dry);
        for (uint32_t c = 0; c < channels; ++c) {
            dry.channel[c] = speakers[c];
            dry.channel[c].Add(v + dryVolume);
            dry.channel[c].dBToLin();
            if (mixing) {
                for (float& x : dry.channel[c].volumes)
                    x *= dryLevel;
                env.channel[c] = wetSpeakers[c];
                env.channel[c].Add(v + wetVolume);
                env.channel[c].dBToLin();
            }
        }
        obstructionLPF = 0.0f;
    }
    // Only the channels in use were converted, so channel 1 of a mono sound may still hold the
    // silent level in dB, which would be wrong as a gain.
    if (channels < 2) {
        memset(&dry.channel[1], 0, sizeof dry.channel[1]);
        memset(&env.channel[1], 0, sizeof env.channel[1]);
    }
    if (!mixing)
        memset(&env, 0, sizeof env);
    // The filter grows with the cone factor: a coneLPF of 40 at a factor of 0.5 gives 20, which
    // counts only if it exceeds the filter already set.
    if (set && set->m_bConeEnabled && record->coneLPF > 0.0f) {
        const float lpf = record->coneLPF * clamp(coneFactor, 0.0f, 1.0f);
        params.LPF = lpf > params.LPF ? lpf : params.LPF;
    }
    // Comes last so that the listener of the callback sees the finished gains.
    if (ctx->RegisteredNotifications() & SndCallback_SpeakerVolumeMatrix)
        DoSpeakerVolumeMatrixCallback(ctx->GetPlayingID(), channels, channelMask, mixing, env, dry);
}

void CSndListener::DoSpeakerVolumeMatrixCallback(uint32_t playingID, uint32_t channelCount, uint32_t channelMask,
                                                 bool auxSends, SndAudioMix& env, SndAudioMix& dry)
{
    CSndPlayingMgr* playing = SND::SoundEngine::g_pPlayingMgr;
    if (!playing)
        return;
    SndSpeakerVolumeMatrixCallbackInfo info = {};
    // The info points into the caller's mixes rather than holding copies. Pointers for a missing
    // second channel, or for env without auxiliary sends, stay null.
    for (uint32_t c = 0; c < channelCount && c < 2; ++c) {
        info.pVolumesDry[c] = &dry.channel[c];
        info.pVolumesAux[c] = auxSends ? &env.channel[c] : nullptr;
    }
    info.uChannelMask = channelMask;
    info.bIsEnvironmental = auxSends;
    playing->NotifySpeakerVolumeMatrix(playingID, &info);
}

// Tells whether an instance would start too quiet to hear. Sounds without 3D positioning compare
// their volume in dB; 3D sounds are run through Get3DVolumes and compared as linear gains. A level
// equal to the threshold counts as under it.
bool CSndListener::IsInitiallyUnderThreshold(CSndPBI* ctx, const SndSoundParams& params, bool auxSends)
{
    SndSoundPositioningParams pos = {};
    ctx->GetPositioningParams(&pos);
    const CSndRegisteredObj* object = ctx->GetGameObjectPtr();
    const bool remotes = object && (object->activeControllers & 0xF);
    if (pos.positioningType != eSndPositioning_3DGameDef && pos.positioningType != eSndPositioning_3DUserDef)
        return params.Volume <= SND::SoundEngine::g_fVolumeThresholdDB;
    // An object with any of the four lowest controller bits set is judged by its volume alone,
    // without its position.
    if (remotes)
        return params.Volume <= SND::SoundEngine::g_fVolumeThresholdDB;
    // Get3DVolumes raises the LPF in the params it is given, so it works on a copy and the
    // caller's values stay as they were.
    SndSoundParams copy = params;
    SndAudioMix env, dry;
    float obstructionLPF;
    // The mask 4 has a single bit, so one channel is computed and checking channel 0 is enough.
    Get3DVolumes(ctx, copy, pos, 4, env, dry, obstructionLPF, auxSends);
    const float threshold = SND::SoundEngine::g_fVolumeThreshold;
    // One speaker above the threshold is enough to be heard, and the env gains count only with
    // auxiliary sends.
    for (int s = 0; s < 4; ++s)
        if (dry.channel[0].volumes[s] > threshold || (auxSends && env.channel[0].volumes[s] > threshold))
            return false;
    return true;
}
