// CSndPBI: parameters, mute map, positioning, environment values (see
// snd_pbi.h).
#include "sound/objects/snd_pbi.h"

#include "sound/objects/snd_path.h"

#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_feedback_node.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_sound.h"

#include "sound/snd_bank_mgr.h"
#include "sound/snd_environments.h"
#include "sound/snd_registry.h"

#include <cstring>

namespace {

// Turns percentages into plain factors: a pan value is taken as a percentage of the maximum
// radius, and the centre share is kept as whole percents, so 0.5 is stored as 50 and read back as
// 0.5.
const float kPercent = 100.0f;
// Positioning values the attenuation's game-parameter curves drive.
const int16_t kParamConeOutsideVolume = 13;
const int16_t kParamConeLPF = 14;
// How far in front of its listener an attached sound is heard.
const float kAttachedDistance = 0.001f;

// Keeps a priority within 0 and kSndMaxPriority, since adding a distance part to a new base can
// leave that range.
float clampPriority(float p)
{
    return p < 0.0f ? 0.0f : p > kSndMaxPriority ? kSndMaxPriority : p;
}

// The 5-bit signed listener index the object keeps (-1: none).
int8_t listenerIndexOf(const CSndRegisteredObj* object)
{
    // Five bits in two's complement: 0x03 gives 3, while 0x1F has the sign bit 0x10 set and gives
    // 31 - 32 = -1. The bits above are the multi-position type and must be masked off first.
    int v = object->multiPositionAndListener & 0x1F;
    return int8_t(v & 0x10 ? v - 32 : v);
}

}  // namespace

// ---- parameters ----------------------------------------------------------------------------------

SNDRESULT CSndPBI::RefreshParameters(SndSoundParams& params)
{
    // Has to come before GetAudioParameters, which is handed the same map again; entries marked
    // persistent survive the refresh.
    m_muteMap.RemoveNonPersistent();
    // The result decides whether GetPositioningParams places a user-defined emitter from the pan
    // values in m_basePosParams.
    const bool fromPan = SoundNode()->UpdateBaseParams(m_pGameObj, &m_basePosParams);
    if (m_p3DSound)
        m_p3DSound->bFollowsRTPC = fromPan;
    params = SndSoundParams();
    // A motion instance starts from its source's volume offset; while a
    // device is served its motion values are collected too.
    if (m_bIsForFeedbackPipeline && m_pSound->NodeCategory() == eSndNodeCategory_FeedbackNode)
        params.Volume = static_cast<CSndFeedbackNode*>(m_pSound)->GetSourceVolumeOffset(m_pSource);
    // Null when no motion device is served or the collection failed, so the pitch step below tests
    // it again.
    const SndFeedbackParams* feedback = GetFeedbackParameters();
    // The flag built from m_bAreParametersComputedOnce is true on the first refresh only. m_ranges
    // lives in the instance, so its offsets can be added again at each later refresh.
    SNDRESULT result = SoundNode()->GetAudioParameters(params, eSndParamMask_All, m_muteMap, m_pGameObj,
                                                       !m_bAreParametersComputedOnce, m_ranges, true);
    m_bAreParametersComputedOnce = 1;
    // Pitch and LPF get their offset from m_ranges here. Volume and LFE are stored as the node
    // gave them, and CalculateMutedEffectiveVolume then derives the values GetParams hands out.
    m_fPitch = params.Pitch + m_ranges.Pitch;
    if (m_bIsForFeedbackPipeline && feedback)
        m_fPitch += feedback->m_fPitch;
    m_fLPF = params.LPF + m_ranges.LPF;
    m_fLFE = params.LFE;
    m_fVolume = params.Volume;
    CalculateMutedEffectiveVolume();
    const SndPriorityParams priority = SoundNode()->GetPriority(m_pGameObj);
    // Compared with the node's last values, not with the current priority, so a refresh doesn't
    // undo what distance did. With base 50 moved to 45 by distance, an unchanged node leaves 45; a
    // changed base or offset restarts from the new base until positions are read again.
    if (priority.priority != m_fBasePriority || priority.distanceOffset != m_fDistanceOffset) {
        m_fBasePriority = priority.priority;
        m_fDistanceOffset = priority.distanceOffset;
        UpdatePriority(priority.priority);
    }
    // Set whatever the result, so a failure is returned just to the call that did the refresh.
    // RecalcNotification and InvalidateFeedbackParameters clear it.
    m_bAreParametersValid = 1;
    return result;
}

// Refreshes only when the cache was invalidated. The output comes from the members and not from
// the local params, because the members also hold random offsets, mutes and later notifications. A
// null out asks for the refresh alone.
SNDRESULT CSndPBI::GetParams(SndSoundParams* out)
{
    SNDRESULT result = SND_Success;
    if (!m_bAreParametersValid) {
        SndSoundParams params;
        result = RefreshParameters(params);
    }
    if (out) {
        out->Volume = m_fMutedEffectiveVolume;
        out->LFE = m_fMutedEffectiveLFE;
        out->Pitch = m_fPitch;
        out->LPF = m_fLPF;
    }
    return result;
}

float CSndPBI::GetVolume()
{
    GetParams(nullptr);
    return m_fMutedEffectiveVolume;
}

float CSndPBI::GetPitch()
{
    GetParams(nullptr);
    return m_fPitch;
}

// Applies changes straight to the cached values, without a refresh. Volume, LFE, pitch and LPF
// arrive as differences to add; priority arrives as a new absolute base.
void CSndPBI::ParamNotification(NotifParams& params)
{
    const float delta = params.fValue;
    switch (params.eParamID) {
    case eSndParam_Volume:
        // A volume change from a bus doesn't reach a motion instance.
        if (m_bIsForFeedbackPipeline && params.bIsFromBus)
            break;
        m_fVolume += delta;
        CalculateMutedEffectiveVolume();
        break;
    case eSndParam_LFE:
        m_fLFE += delta;
        CalculateMutedEffectiveVolume();
        break;
    case eSndParam_Pitch:
        m_fPitch += delta;
        break;
    case eSndParam_LPF:
        m_fLPF += delta;
        break;
    case eSndParam_Priority: {
        // The value is the new base priority; the current priority keeps the
        // part the distance added to the old base.
        const float priority = clampPriority(delta + m_fCurrentPriority - m_fBasePriority);
        // With base 50 lowered to 40 by distance, a new base of 60 gives 60 + 40 - 50 = 50. The
        // old base is part of that sum, so m_fBasePriority may change only afterwards.
        UpdatePriority(priority);
        m_fBasePriority = delta;
        break;
    }
    default:
        break;
    }
}

SNDRESULT CSndPBI::SetMuteMapEntry(const SndMutedMapItem& item, float ratio)
{
    SNDRESULT result = SND_Success;
    // A ratio of 1 mutes nothing, so its entry is removed instead of stored; removing an absent
    // entry does nothing.
    if (ratio == 1.0f) {
        uint32_t i = m_muteMap.Find(item);
        if (i < m_muteMap.Count())
            m_muteMap.Remove(i);
    } else if (!m_muteMap.Set(item, ratio)) {
        result = SND_Fail;
    }
    CalculateMutedEffectiveVolume();
    return result;
}

void CSndPBI::MuteNotification(float ratio, const SndMutedMapItem& item, bool prioritizeGameObjectItems)
{
    if (prioritizeGameObjectItems) {
        SndMutedMapItem opposite = item;
        // Flipping the global flag gives the key of the counterpart: the object's entry for a
        // node-wide item, and the reverse.
        opposite.flags ^= kSndMutedMapGlobal;
        uint32_t i = m_muteMap.Find(opposite);
        if (i < m_muteMap.Count()) {
            // The game object's own mute wins over a node-wide one.
            if (item.flags & kSndMutedMapGlobal)
                return;
            // Reached only for an object's item, which replaces the node-wide entry so that both
            // ratios don't apply together. With a ratio of 1 neither entry remains, and the object
            // is heard unmuted by this item.
            m_muteMap.Remove(i);
        }
    }
    SetMuteMapEntry(item, ratio);
}

void CSndPBI::RecalcNotification()
{
    // Nothing is computed here; the next GetParams or GetFeedbackParameters call rebuilds its
    // values, so several notifications in a row cost one refresh.
    m_bAreParametersValid = 0;
    m_bFeedbackParametersValid = 0;
}

void CSndPBI::PositioningChangeNotification(float value, uint32_t paramID)
{
    // Pan, centre and panner values are kept for 2D instances too; the second switch writes to the
    // 3D copy and needs one.
    switch (paramID) {
    case eSndParam_PanLR:
    case eSndParam_PanFR: {
        float radius = 0.0f;
        // With a maximum radius of 200, a pan of 50 becomes 100. When the node gives no radius,
        // the value is used as it is.
        const float scaled = SoundNode()->GetMaxRadius(radius) ? value * radius / kPercent : value;
        (paramID == eSndParam_PanLR ? m_basePosParams.m_fPAN_X_2D : m_basePosParams.m_fPAN_Y_2D) = scaled;
        return;
    }
    case eSndParam_CenterPct:
        m_basePosParams.m_fCenterPct = sndClampToField<uint16_t>(value * kPercent);
        return;
    case eSndParam_Positioning33:
        m_basePosParams.bIsPannerEnabled = value > 0.0f;
        return;
    default:
        break;
    }
    if (!m_p3DSound)
        return;
    switch (paramID) {
    case eSndParam_Positioning32:
        m_p3DSound->positioningType = sndClampToField<uint32_t>(value);
        break;
    case eSndParam_Positioning34:
        m_p3DSound->bIsPositionDynamic = value != 0.0f;
        break;
    case eSndParam_Positioning35:
        m_p3DSound->bIsLooping = value != 0.0f;
        break;
    case eSndParam_Positioning36:
        m_p3DSound->SetTransition(sndClampToField<int32_t>(value));
        break;
    case eSndParam_Positioning37:
        m_p3DSound->pathMode = sndClampToField<uint32_t>(value);
        break;
    default:
        break;
    }
}

SNDRESULT CSndPBI::SetParam(int16_t paramID, const void* value, uint32_t size)
{
    // The attenuation's game-parameter curves move the instance's cone values.
    if (!m_p3DSound || !value || size < sizeof(float))
        return SND_Success;
    // The value comes as an untyped pointer, so it is copied out bytewise and needs no alignment.
    // Other parameter IDs, short values and 2D instances are ignored and still report success.
    float v;
    memcpy(&v, value, sizeof v);
    if (paramID == kParamConeOutsideVolume)
        m_p3DSound->coneOutsideVolume = v;
    else if (paramID == kParamConeLPF)
        m_p3DSound->coneLPF = v;
    return SND_Success;
}

// ---- positioning -------------------------------------------------------------------------------

uint32_t CSndPBI::GetPositioningType() const
{
    return m_p3DSound ? m_p3DSound->positioningType : uint32_t(eSndPositioning_2D);
}

void CSndPBI::GetPositioningParams(SndSoundPositioningParams* out)
{
    out->positions = &m_positionRef;
    // For a 2D instance, pan, centre and cone in out are not written; the caller must not read
    // them.
    if (!m_p3DSound) {
        out->positioningType = eSndPositioning_2D;
        return;
    }
    out->positioningType = m_p3DSound->positioningType;
    out->panLR = m_basePosParams.m_fPAN_X_2D;
    out->panFR = m_basePosParams.m_fPAN_Y_2D;
    out->centerPct = m_basePosParams.m_fCenterPct / kPercent;
    const float kTwoPi = 6.2831853f;
    // Both angles span the full circle, so no direction lies outside the cone.
    out->cone = {kTwoPi, kTwoPi, 0.0f, 0.0f};
    if (out->positioningType == eSndPositioning_3DGameDef) {
        // A dynamic emitter is read from its object at each call; a static one is read once and
        // then keeps those positions.
        if (m_pGameObj && (m_p3DSound->bIsPositionDynamic || !m_bGameObjPositionCached))
            ReadGameObjectPositions();
        return;
    }
    if (out->positioningType == eSndPositioning_3DUserDef) {
        // The emitter follows the pan game parameters, or the path that
        // writes the copy's position.
        if (m_pPath) {
            // The loop flag can change while playing, so it is passed on before the restart test
            // below. A path that loops, is continuous and has gone idle is started again.
            m_pPath->SetIsLooping(m_p3DSound->bIsLooping);
            if (m_pPath->IsLooping() && m_pPath->IsContinuous() && m_pPath->IsIdle() && g_pPathManager)
                g_pPathManager->Start(m_pPath, SoundNode()->GetPathState(), CSndPathManager::CurrentTick());
        }
        // Left-right pan becomes X and front-rear pan becomes Z, with height 0: pans of 30 and -20
        // give (30, 0, -20). This overrides a position the path wrote.
        if (m_p3DSound->bFollowsRTPC)
            m_p3DSound->position = {m_basePosParams.m_fPAN_X_2D, 0.0f, m_basePosParams.m_fPAN_Y_2D};
        SndSoundPosition emitter = {};
        emitter.position[0] = m_p3DSound->position.X;
        emitter.position[1] = m_p3DSound->position.Y;
        emitter.position[2] = m_p3DSound->position.Z;
        emitter.orientation[2] = -1.0f;
        if (SetPositionCount(1))
            m_positionRef.positions[0] = emitter;
        // Positions in the listener's own frame are for listener 0 alone.
        m_positionRef.listenerMask =
            m_p3DSound->bFollowOrientation || !m_pGameObj ? 1 : m_pGameObj->activeListeners;
    }
}

bool CSndPBI::SetPositionCount(uint16_t count)
{
    // An unchanged count keeps the array and its old contents, so repeated reads allocate nothing.
    // A new array is not filled; the caller writes each entry.
    if (count != m_positionRef.count) {
        if (m_positionRef.positions)
            sndBankFree(m_positionRef.positions);
        // Pointer and count are cleared before allocating, so a failed allocation leaves an empty
        // list and not a freed pointer.
        m_positionRef.positions = nullptr;
        m_positionRef.count = 0;
        if (count) {
            void* block = sndBankAlloc(uint32_t(sizeof(SndSoundPosition)) * count);
            if (!block)
                return false;  // the voice uses the default position
            m_positionRef.positions = static_cast<SndSoundPosition*>(block);
            m_positionRef.count = count;
        }
    }
    return count != 0;
}

void CSndPBI::ReadGameObjectPositions()
{
    const CSndRegisteredObj* object = m_pGameObj;
    // m_pGameObj must not be null here; GetPositioningParams checks it before the call.
    m_positionRef.listenerMask = object->activeListeners;
    const int8_t listener = listenerIndexOf(object);
    if (listener >= 0) {
        // Attached to a listener: just in front of it, facing back.
        const SndListenerPosition at = CSndListener::GetListenerPosition(uint32_t(listener));
        if (SetPositionCount(1)) {
            SndSoundPosition& p = m_positionRef.positions[0];
            for (int i = 0; i < 3; ++i) {
                // A listener at (5, 0, 0) with front (0, 0, 1) puts the sound at (5, 0, 0.001),
                // facing (0, 0, -1). The small step gives the sound a direction, which a distance
                // of zero would not have.
                p.position[i] = at.position[i] + at.orientationFront[i] * kAttachedDistance;
                p.orientation[i] = -at.orientationFront[i];
            }
        }
        m_positionRef.listenerIndex = listener;
        // This branch returns before the distance part, so an attached sound keeps its priority.
        m_bGameObjPositionCached = 1;
        return;
    }
    m_positionRef.listenerIndex = listener;
    // The bits above the listener index: 0x5F holds type 2 and listener -1.
    m_positionRef.multiPositionType = object->multiPositionAndListener >> 5;
    if (SetPositionCount(object->positionCount))
        for (uint16_t i = 0; i < object->positionCount; ++i)
            m_positionRef.positions[i] = object->positions[i];
    if (m_fDistanceOffset != 0.0f) {
        // Distance and radius are divided by the same factor, so 50 of 100 at scale 2 becomes 25
        // of 50. A factor of zero or less counts as 1, which also avoids dividing by zero.
        const float scaling = object->scalingFactor > 0.0f ? object->scalingFactor : 1.0f;
        const float d = CSndURenderer::GetMinDistance(m_positionRef) / scaling;
        const float radius = m_fMaxDistance / scaling;
        const float priority = CSndParameterNode::PriorityAtDistance({m_fBasePriority, m_fDistanceOffset},
                                                                     radius > 0.0f, radius, d);
        // The limiters are told only when the value moved. The flag describes this latest read, so
        // an unchanged priority clears it.
        if (priority != m_fCurrentPriority) {
            UpdatePriority(priority);
            m_bPriorityChanged = 1;
        } else {
            m_bPriorityChanged = 0;
        }
    }
    m_bGameObjPositionCached = 1;
}

// ---- environment and feedback values ---------------------------------------------------------------

void CSndPBI::GetEnvironmentValues(SndEnvironmentValue* out) const
{
    // Packs the environments that aren't bypassed to the front of out, which needs room for
    // kMaxEnvironments entries: IDs 4, 7, 9 with 7 bypassed give 4, 9 and an end mark.
    uint32_t n = 0;
    if (m_pGameObj)
        for (uint32_t i = 0; i < CSndRegisteredObj::kMaxEnvironments; ++i) {
            const SndEnvironmentValue& v = m_pGameObj->environments[i];
            // A zero ID ends the object's list; later slots are not looked at.
            if (!v.environmentID)
                break;
            if (SND::SoundEngine::g_pEnvironmentMgr && SND::SoundEngine::g_pEnvironmentMgr->IsBypassed(v.environmentID))
                continue;
            out[n++] = v;
        }
    // A full list has no end mark, so readers must also stop at kMaxEnvironments.
    if (n < CSndRegisteredObj::kMaxEnvironments)
        out[n] = {0, 0.0f};
}

float CSndPBI::GetObstructionValue(uint32_t listener) const
{
    if (!m_pGameObj || listener >= CSndRegisteredObj::kMaxListeners)
        return 0.0f;
    // Scales the stored value to a fraction: 51 gives 0.2 and 255 gives 1.
    return m_pGameObj->obstruction[listener] / 255.0f;
}

float CSndPBI::GetOcclusionValue(uint32_t listener) const
{
    if (!m_pGameObj || listener >= CSndRegisteredObj::kMaxListeners)
        return 0.0f;
    return m_pGameObj->occlusion[listener] / 255.0f;
}

float CSndPBI::GetDryLevelValue() const
{
    return m_pGameObj ? m_pGameObj->dryLevel : 1.0f;
}

SndFeedbackParams* CSndPBI::GetFeedbackParameters()
{
    // Only while some player has a motion device.
    const CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Get();
    if (!devices || !devices->IsFeedbackEnabled())
        return nullptr;
    if (m_bFeedbackParametersValid)
        return m_pFeedbackParams;
    // Created on first need, for a motion instance or one with a motion bus above it, and then
    // reused. Player count, channel mask and positioning type are those of that moment.
    if (!m_pFeedbackParams && (m_bIsForFeedbackPipeline || SoundNode()->MotionBusUpTree()))
        m_pFeedbackParams = SndFeedbackParams::Create(devices->PlayerCount(), m_uChannelMask, GetPositioningType());
    if (!m_pFeedbackParams)
        return nullptr;
    // Collected afresh: the first level with a motion bus fills it again.
    SndFeedbackParams& p = *m_pFeedbackParams;
    p.m_fMotionVolume = p.m_fAudioBusVolume = p.m_fMotionLPF = p.m_fPitch = 0.0f;
    p.m_setupMarker = 0;
    // On failure the valid flag stays clear, so the next call collects again into the same record.
    if (m_pSound->GetFeedbackParameters(p, m_pSource, m_pGameObj, true) != SND_Success)
        return nullptr;
    m_bFeedbackParametersValid = 1;
    return m_pFeedbackParams;
}

void CSndPBI::InvalidateFeedbackParameters()
{
    // The record stays for the next collection; it goes with the instance.
    m_bFeedbackParametersValid = 0;
    // RefreshParameters adds the feedback pitch into m_fPitch, so the cached audio parameters
    // become stale along with the motion values.
    m_bAreParametersValid = 0;
}
