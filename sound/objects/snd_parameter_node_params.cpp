// CSndParameterNode: what a node contributes to its instances' values
// (see snd_parameter_node.h).
#include "sound/objects/snd_parameter_node.h"

#include "sound/objects/snd_attenuation.h"
#include "sound/objects/snd_layer_cntr.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

namespace {

// Works out what a node and the nodes above it contribute to a playing instance, and hands
// game-parameter changes to the instances below. GetAudioParameters sums volume, pitch and filter
// values while it climbs the parents and one bus chain. Priority, positioning and virtual-voice
// settings are not summed: a decider method climbs to one node, and the getters read that node's
// settings. In the other direction, SetParamComplexFromRTPCManager stores a new parameter value in
// m_syncs and then notifies by kind of parameter. Both directions meet in m_syncs, which
// GetAudioParameters reads back at the next refresh.
const float kMaxPriority = 100.0f;
const float kRandomMax = 32767.0f;
const float kPercent = 100.0f;

// Adds one set of action values onto the running sums. GetAudioParameters uses it twice, for the
// values held for no particular object and for those of the instance's own object, so the two sets
// add up.
void addOffsets(SndSoundParams& params, const CSndSIS& sis)
{
    params.Volume += sis.m_volume;
    params.LFE += sis.m_lfe;
    params.LPF += sis.m_lpf;
    params.Pitch += sis.m_pitch;
}

}  // namespace

float sndDrawRange(const SndRange& range)
{
    // Equal ends return without drawing, so a fixed value uses up no random number. Otherwise, for
    // a range of -6 to 6, a draw of 0 gives -6 and a draw of 32767 gives 6.
    if (range.max == range.min)
        return range.min;
    return range.min + (float(SNDRANDOM::Random()) / kRandomMax) * (range.max - range.min);
}

SNDRESULT CSndParameterNode::GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                                CSndRegisteredObj* object, bool firstRefresh,
                                                SndPBIModValues& offsets, bool followBus)
{
    GetAudioStateParams(params, mask);
    AddBaseValues(params, mask, object);
    // Action values reach all four members whatever the mask says.
    if (const CSndSIS* all = m_syncs.SIS(nullptr)) {
        // A mute ratio goes into the map under a key made of the node and a scope, apart from the
        // summed volume. A ratio of 1 changes nothing and gets no entry. The global key here and
        // the 0 key used for the object's own values keep the two ratios of one node from
        // overwriting each other.
        addOffsets(params, *all);
        if (all->m_muteRatio != 1.0f)
            muteMap.Set({this, kSndMutedMapGlobal}, all->m_muteRatio);
    }
    if (object) {
        if (const CSndSIS* own = m_syncs.SIS(object)) {
            addOffsets(params, *own);
            if (own->m_muteRatio != 1.0f)
                muteMap.Set({this, 0}, own->m_muteRatio);
        }
    }
    // Random offsets are drawn on the first refresh alone and kept by the caller in offsets.
    // Drawing again at a later refresh would add a second random amount to a value that is already
    // playing. The flag is passed upwards, so the parents draw their own ranges in the same pass.
    if (firstRefresh && m_pRanges) {
        offsets.LFE += sndDrawRange(m_pRanges->lfe);
        offsets.Pitch += sndDrawRange(m_pRanges->pitch);
        offsets.LPF += sndDrawRange(m_pRanges->lpf);
        offsets.Volume += sndDrawRange(m_pRanges->volume);
    }
    CSndParameterNodeBase* parent = static_cast<CSndParameterNodeBase*>(m_pParentNode);
    if (followBus && m_pParentBus) {
        // The node's own bus: its chain replaces the one above the parent.
        if (parent)
            parent->GetAudioParameters(params, mask, muteMap, object, firstRefresh, offsets, false);
        // The parent above was called with followBus false, so its own bus is left out and the bus
        // chain is counted once. Without a bus here, followBus passes up unchanged and the nearest
        // ancestor with a bus supplies the chain.
        static_cast<CSndParameterNodeBase*>(m_pParentBus)
            ->GetAudioParameters(params, mask, muteMap, object, firstRefresh, offsets, false);
    } else if (parent) {
        parent->GetAudioParameters(params, mask, muteMap, object, firstRefresh, offsets, followBus);
    }
    for (uint32_t i = 0; i < m_syncs.LayerCount(); ++i)
        m_syncs.Layer(i)->GetAudioParameters(this, params, mask, muteMap, object);
    return SND_Success;
}

// ---- deciding nodes ------------------------------------------------------------------------

const CSndParameterNode* CSndParameterNode::PriorityDecider() const
{
    // Climbs until a node overrides its parent's priority or has no parent, so the result is never
    // null: a tree without overrides is decided by its root. SetParamComplexFromRTPCManager
    // compares the result with this to see whether a priority change here counts.
    const CSndParameterNode* node = this;
    while (!node->m_bPriorityOverrideParent && node->ParentNode())
        node = node->ParentNode();
    return node;
}

const CSndParameterNode* CSndParameterNode::PositioningDecider() const
{
    // Having 3D parameters is enough to decide, even without the override flag. A node with the
    // flag and no 3D parameters also ends the climb, which is how a 2D node shuts out the 3D
    // settings above it.
    const CSndParameterNode* node = this;
    while (!node->m_p3DParameters && !node->m_bPositioningOverrideParent && node->ParentNode())
        node = node->ParentNode();
    return node;
}

const CSndParameterNode* CSndParameterNode::VirtualDecider() const
{
    // The same climb for the virtual-voice settings. GetVirtualBehavior takes the queue behaviour
    // and the below-threshold behaviour from this one node, so the pair is never mixed from two
    // levels.
    const CSndParameterNode* node = this;
    while (!node->m_bVVoicesOptOverrideParent && node->ParentNode())
        node = node->ParentNode();
    return node;
}

SndPriorityParams CSndParameterNode::GetPriority(CSndRegisteredObj* object) const
{
    const CSndParameterNode* decider = PriorityDecider();
    SndPriorityParams out;
    // A game parameter bound to the decider replaces its stored priority instead of adding to it,
    // and is read for the given object. When the distance factor is off the offset is returned as
    // 0, which PriorityAtDistance takes as a sign to leave the priority alone.
    out.priority = decider->HasRTPC(eSndParam_Priority) ? decider->RTPCValue(eSndParam_Priority, object)
                                                        : decider->m_fPriority;
    out.distanceOffset = decider->m_bPriorityApplyDistFactor ? decider->m_fPriorityDistOffset : 0.0f;
    return out;
}

float CSndParameterNode::PriorityAtDistance(const SndPriorityParams& priority, bool hasRadius, float radius,
                                            float distance)
{
    // Without a radius there is nothing to scale by, so the plain priority is returned, unclamped.
    if (!hasRadius || priority.distanceOffset == 0.0f)
        return priority.priority;
    float result = priority.priority + priority.distanceOffset;
    // The offset grows linearly with distance and applies in full from the radius outwards. With
    // priority 50, offset -10 and radius 100, a distance of 25 gives 47.5 and a distance of 100 or
    // more gives 40. The strict comparison also keeps a radius of 0 out of the division for
    // distances of 0 and up.
    if (distance < radius)
        result = priority.priority + priority.distanceOffset * distance / radius;
    return result < 0.0f ? 0.0f : result > kMaxPriority ? kMaxPriority : result;
}

int16_t CSndParameterNode::GetLoopMod() const
{
    if (!m_pRanges)
        return 0;
    const int16_t min = m_pRanges->loopMin, max = m_pRanges->loopMax;
    if (min == max)
        return min;
    const float r = float(SNDRANDOM::Random()) / kRandomMax;
    // Adding 0.5 before the cast rounds to the nearest whole step, so both ends can be drawn,
    // though each has about half the chance of an inner value. With 0 to 3, r = 0.1 gives 0, r =
    // 0.5 gives 2 and r = 1 gives 3.
    return int16_t(min + int32_t(0.5f + r * float(max - min)));
}

bool CSndParameterNode::GetMaxRadius(float& radius) const
{
    radius = 0.0f;
    for (const CSndParameterNode* node = this; node; node = node->ParentNode()) {
        // The nearest node with 3D parameters settles the answer, even if its attenuation cannot
        // be found; the climb does not go on to look for another one.
        if (node->m_p3DParameters) {
            // The radius is the last point of the attenuation's dry curve.
            CSndIndexable* found = SND::SoundEngine::g_pIndex
                                       ? SND::SoundEngine::g_pIndex->tables[eSndIndex_Attenuations].GetPtrAndAddRef(
                                             node->m_p3DParameters->attenuationID)
                                       : nullptr;
            if (!found)
                return false;
            const bool known = static_cast<CSndAttenuation*>(found)->GetMaxDistance(radius);
            // The lookup took a reference, so it is given back once the radius has been copied
            // out.
            found->Release();
            return known;
        }
        if (node->m_bPositioningOverrideParent)
            return false;  // a 2D node
    }
    return false;
}

bool CSndParameterNode::Get3DParams(CSndGen3DParams*& copy, CSndRegisteredObj* object, bool keepCopy,
                                    BaseGenParams* base) const
{
    // The climb below follows the same parents as PositioningDecider and therefore meets the
    // decider. Nodes passed before it have no 3D parameters, so at most one node fills the copy.
    const CSndParameterNode* decider = PositioningDecider();
    for (const CSndParameterNode* node = this; node; node = node->ParentNode()) {
        if (node->m_p3DParameters) {
            // The copy is allocated on first need and handed to the caller through the reference.
            // If memory runs out the method returns false before base is written. A false result
            // may also just mean that no pan parameter is bound.
            if (!copy) {
                void* block = sndBankAlloc(sizeof(CSndGen3DParams));
                if (!block)
                    return false;
                copy = new (block) CSndGen3DParams();
            }
            // With keepCopy set, the contents of the caller's copy stay as they are and base alone
            // is refreshed.
            if (!keepCopy)
                copy->CopyFrom(*node->m_p3DParameters);
        }
        if (node == decider)
            return node->UpdateBaseParamsFromRTPC(object, base);
    }
    return false;
}

bool CSndParameterNode::UpdateBaseParams(CSndRegisteredObj* object, BaseGenParams* base) const
{
    return PositioningDecider()->UpdateBaseParamsFromRTPC(object, base);
}

bool CSndParameterNode::UpdateBaseParamsFromRTPC(CSndRegisteredObj* object, BaseGenParams* base) const
{
    if (!base)
        return false;
    // The stored pan values are written first and replaced below where a game parameter is bound.
    // The return value tells whether such a parameter was applied, not whether base was filled.
    base->m_fPAN_X_2D = m_fPAN_RL;
    base->m_fPAN_Y_2D = m_fPAN_FR;
    base->bIsPannerEnabled = m_bPositioningEnablePanner;
    base->m_fCenterPct = m_uCenterPct;
    bool applied = false;
    float radius = 0.0f;
    const bool hasRadius = m_p3DParameters && GetMaxRadius(radius);
    if (HasRTPC(eSndParam_PanLR)) {
        base->m_fPAN_X_2D = RTPCValue(eSndParam_PanLR, object);
        // With a known radius the parameter is a percentage of it: 50 with a radius of 200 gives
        // 100. Without one, the parameter's value is used as it is.
        if (hasRadius)
            base->m_fPAN_X_2D *= radius / kPercent;
        applied = true;
    }
    if (HasRTPC(eSndParam_PanFR)) {
        base->m_fPAN_Y_2D = RTPCValue(eSndParam_PanFR, object);
        if (hasRadius)
            base->m_fPAN_Y_2D *= radius / kPercent;
        applied = true;
    }
    return applied;
}

SndPathState* CSndParameterNode::GetPathState() const
{
    // Returns a pointer into the node's own 3D parameters, not a copy, so sounds below that node
    // share one path state and a change made through the pointer is seen by the next play.
    for (const CSndParameterNode* node = this; node; node = node->ParentNode())
        if (node->m_p3DParameters)
            return &node->m_p3DParameters->pathState;
    return nullptr;
}

SndBelowThresholdBehavior CSndParameterNode::GetVirtualBehavior(SndVirtualQueueBehavior& queue) const
{
    const CSndParameterNode* decider = VirtualDecider();
    queue = SndVirtualQueueBehavior(decider->m_eVirtualQueueBehavior);
    return SndBelowThresholdBehavior(decider->m_eBelowThresholdBehavior);
}

// ---- the tree ----------------------------------------------------------------------------------

bool CSndParameterNode::IsOrIsChildOf(uint32_t id, bool) const
{
    // Remembers the bus of the nearest node that has one. If the ID is not found among the
    // parents, the search goes on from that bus alone; buses set higher up are ignored, unlike in
    // RoutesTo.
    const CSndAudioNode* firstBus = nullptr;
    for (const CSndAudioNode* node = this; node; node = node->Parent()) {
        if (node->key == id)
            return true;
        if (!firstBus)
            firstBus = node->ParentBus();
    }
    return firstBus && firstBus->IsOrIsChildOf(id);
}

bool CSndParameterNode::RoutesTo(uint32_t busID) const
{
    // Tests the bus of this node and of each ancestor, so one match at any level is enough.
    for (const CSndAudioNode* node = this; node; node = node->Parent())
        if (const CSndAudioNode* bus = node->ParentBus())
            if (bus->IsOrIsChildOf(busID))
                return true;
    return false;
}

// ---- game parameters ---------------------------------------------------------------------------

void CSndParameterNode::SetParamComplexFromRTPCManager(void* subscription, uint32_t paramID, uint32_t rtpcID,
                                                       float value, CSndRegisteredObj* object,
                                                       const CSndPodArray<CSndRegisteredObj*>* exceptions)
{
    // The value is stored before the notifications go out, so code they reach already finds the
    // new value in m_syncs.
    m_syncs.SetRTPCValue(paramID, value, object, exceptions);
    // Notifications take the exception list as an untyped pointer. The list still belongs to the
    // caller and is const there, so receivers must not change it.
    void* except = const_cast<CSndPodArray<CSndRegisteredObj*>*>(exceptions);
    switch (paramID) {
    case eSndParam_Volume:
    case eSndParam_LFE:
    case eSndParam_Pitch:
    case eSndParam_LPF:
    case eSndParam_FeedbackVolume:
    case eSndParam_FeedbackLPF: {
        // The instances below apply the change as a delta from the
        // subscription's present output.
        CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
        const float current = rtpc && subscription ? rtpc->GetRTPCConvertedValue(subscription, object, rtpcID) : 0.0f;
        // The delta is the new value minus the present one: going from -10 to -3 sends 7. Without
        // a manager or a subscription the present value counts as 0 and the whole value is sent.
        CSndAudioNode::Notification(paramID, value - current, object);
        break;
    }
    case eSndParam_MaxNumInstances:
        // The curve moves the limiters' maximum; the node keeps its own.
        ApplyMaxNumInstances(sndClampToField<uint16_t>(value), object, exceptions, true);
        break;
    case eSndParam_Priority:
        // If another node decides the priority, instances below do not use this node's value and
        // nothing is sent.
        if (PriorityDecider() == this)
            PriorityNotification(value, object, except);
        break;
    case eSndParam_CenterPct:
    case eSndParam_PanLR:
    case eSndParam_PanFR:
    case eSndParam_Positioning32:
        PositioningChangeNotification(value, paramID, object, except);
        break;
    case eSndParam_BypassAllFX:
        // The all-effects bypass has bit 4 to itself, while the per-slot parameters below start at
        // bit 0. The second argument names the bit being changed, so a value of 0 can clear it
        // without touching the others.
        NotifyBypass(value != 0.0f ? 16u : 0u, 16u, object, except);
        break;
    default:
        if (paramID >= eSndParam_PositioningFirst && paramID <= eSndParam_PositioningLast)
            PositioningChangeNotification(value, paramID, object, except);
        else if (paramID >= eSndParam_Positioning34 && paramID <= eSndParam_Positioning37)
            PositioningChangeNotification(value, paramID, object, except);
        else if (paramID >= eSndParam_BypassFX0 && paramID <= eSndParam_BypassFX3) {
            const uint32_t bit = 1u << (paramID - eSndParam_BypassFX0);
            NotifyBypass(value != 0.0f ? bit : 0u, bit, object, except);
        }
        break;
    }
}

void CSndParameterNode::UnsetRTPC(uint32_t paramID, uint32_t curveID)
{
    // The base class drops the curve first. The stored pan value is then sent for a null object,
    // so that playing instances return to it instead of staying at the curve's last output.
    CSndParameterNodeBase::UnsetRTPC(paramID, curveID);
    if (m_p3DParameters && (paramID == eSndParam_PanLR || paramID == eSndParam_PanFR))
        PositioningChangeNotification(paramID == eSndParam_PanLR ? m_fPAN_RL : m_fPAN_FR, paramID, nullptr, nullptr);
}

void CSndParameterNode::NotifyRTPCChanged()
{
    if (m_p3DParameters && (HasRTPC(eSndParam_PanLR) || HasRTPC(eSndParam_PanFR)))
        m_p3DParameters->bFollowsRTPC = true;
}
