// The motion values of nodes: the motion record, the effective motion
// volume and low-pass, the per-object motion volume and the collection of
// a motion instance's values up the tree (see snd_parameter_node_base.h).
#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_feedback_bus.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_parameter_node.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_rtpc.h"

// Holds the motion settings of a node and sums them along the tree for one motion instance. The
// record is created only when first needed, and readers treat a missing one as zero.
// GetFeedbackParameters starts at the playing node with collect set, takes that node's motion bus
// and values, then adds those of the bus and of the parents through calls with collect off.
// CSndParameterNode adds its ranges and its per-object motion volume on top of the base results.
SndFeedbackInfo* CSndParameterNodeBase::FeedbackInfoOrNew()
{
    if (!m_pFeedbackInfo) {
        m_pFeedbackInfo = static_cast<SndFeedbackInfo*>(sndBankAlloc(sizeof(SndFeedbackInfo)));
        if (m_pFeedbackInfo)
            *m_pFeedbackInfo = SndFeedbackInfo();
    }
    return m_pFeedbackInfo;
}

// Not a plain getter: a node without a motion bus becomes a child of the master motion bus here.
// The answer is read back from the node, and it is null when there is no master bus.
CSndAudioNode* CSndParameterNodeBase::GetFeedbackParentBusOrDefault()
{
    if (CSndAudioNode* bus = FeedbackParentBus())
        return bus;
    CSndFeedbackBus* master = CSndFeedbackBus::GetMasterMotionBusAndAddRef();
    if (!master)
        return nullptr;
    // The child list holds the bus from now on; the lookup's reference goes.
    master->AddChild(key);
    master->Release();
    return FeedbackParentBus();
}

CSndAudioNode* CSndParameterNodeBase::MotionBusUpTree()
{
    for (CSndParameterNodeBase* node = this; node; node = static_cast<CSndParameterNodeBase*>(node->Parent()))
        if (CSndAudioNode* bus = node->FeedbackParentBus())
            return bus;
    // With no motion bus on the whole path, it is the starting node that gets attached to the
    // master bus, not the topmost one.
    return GetFeedbackParentBusOrDefault();
}

float CSndParameterNodeBase::GetEffectiveFeedbackVolume(CSndRegisteredObj* object)
{
    // The record keeps the volume in tenths, so a stored -60 counts as -6. The RTPC part applies
    // even without a record.
    const float stored = m_pFeedbackInfo ? m_pFeedbackInfo->volume / 10.0f : 0.0f;
    return stored + RTPCValue(eSndParam_FeedbackVolume, object);
}

float CSndParameterNodeBase::GetEffectiveFeedbackLPF(CSndRegisteredObj* object)
{
    const float stored = m_pFeedbackInfo ? m_pFeedbackInfo->lpf : 0.0f;
    return stored + RTPCValue(eSndParam_FeedbackLPF, object);
}

float CSndParameterNode::GetEffectiveFeedbackVolume(CSndRegisteredObj* object)
{
    const float value = CSndParameterNodeBase::GetEffectiveFeedbackVolume(object);
    // The range is drawn anew on each call, so a caller that needs one consistent value must keep
    // the result.
    return m_pRanges ? value + sndDrawRange(m_pRanges->feedbackVolume) : value;
}

float CSndParameterNode::GetEffectiveFeedbackLPF(CSndRegisteredObj* object)
{
    const float value = CSndParameterNodeBase::GetEffectiveFeedbackLPF(object);
    return m_pRanges ? value + sndDrawRange(m_pRanges->feedbackLPF) : value;
}

SNDRESULT CSndParameterNodeBase::GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source,
                                                       CSndRegisteredObj* object, bool collect)
{
    if (m_pFeedbackInfo) {
        const float volume = GetEffectiveFeedbackVolume(object);
        const float lpf = GetEffectiveFeedbackLPF(object);
        CSndAudioNode* motionBus = m_pFeedbackInfo->pFeedbackBus;
        // A collecting node that has a record but no motion bus of its own adds nothing from that
        // record; the walk to the parents still takes place.
        if (collect && motionBus) {
            // Only the first bus is kept; a marker already set leaves m_pBus alone.
            if (params.m_setupMarker == 0) {
                params.m_pBus = motionBus;
                params.m_setupMarker = SndFeedbackParams::kFilledMarker;
            }
            // These assign where the other branch adds, so they must come before the bus is
            // visited. For a node at -6, its bus at -3 and a parent at -2, the volume goes -6, -9,
            // -11.
            params.m_fMotionVolume = volume;
            params.m_fMotionLPF = lpf;
            static_cast<CSndParameterNodeBase*>(motionBus)->GetFeedbackParameters(params, source, object, false);
            // The audio buses from the node's first output bus up to the
            // next one that mixes (an effect) set the level the motion
            // volume is measured against.
            const CSndAudioNode* node = this;
            while (node && !node->ParentBus())
                node = node->Parent();
            if (node)
                params.m_fAudioBusVolume +=
                    static_cast<CSndBus*>(node->ParentBus())->GetBusEffectiveVolume(CSndBus::eBusVolume_ToNextMixingBus);
        } else if (!collect) {
            params.m_fMotionVolume += volume;
            params.m_fMotionLPF += lpf;
        }
    }
    // Outside the record check, so a node without settings does not cut off its ancestors. Collect
    // is off, so parents add to the values and do not replace them.
    if (CSndAudioNode* parent = Parent())
        static_cast<CSndParameterNodeBase*>(parent)->GetFeedbackParameters(params, source, object, false);
    return SND_Success;
}

SNDRESULT CSndParameterNode::GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source,
                                                   CSndRegisteredObj* object, bool collect)
{
    CSndParameterNodeBase::GetFeedbackParameters(params, source, object, collect);
    if (const CSndSIS* all = m_syncs.SIS(nullptr))
        params.m_fMotionVolume += all->m_param29;
    // The values for all objects and for this object add up: 2 and -5 give -3. Without the null
    // check, a null object would find the shared entry again and count it twice.
    if (object)
        if (const CSndSIS* own = m_syncs.SIS(object))
            params.m_fMotionVolume += own->m_param29;
    return SND_Success;
}

void CSndParameterNodeBase::SetFeedbackVolume(CSndRegisteredObj* object, SndValueMeaning meaning, float value,
                                              SndCurveInterpolation curve, int32_t ms)
{
    const CSndSIS* sis = m_syncs.SIS(object);
    // A transition already running for this object takes the new value without a record. Otherwise
    // the record must exist first, and the change is dropped if it cannot be allocated.
    const bool running = sis && sis->m_transitions[CSndSIS::eSlot_Param29];
    if (!running && !FeedbackInfoOrNew())
        return;
    SetValue(eNodeValue_FeedbackVolume, object, meaning, value, curve, ms);
}
