// CSndLayerCntr and CSndLayer (see snd_layer_cntr.h).
#include "sound/objects/snd_layer_cntr.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_engine_api.h"

#include <cstring>
#include <new>

using SND::SoundEngine::g_pRTPCMgr;

namespace {

// Bytes of one raw curve point in a layer record; SetInitialValues uses it to bound the points
// before decoding, so a count of 3 claims 36 bytes.
const uint32_t kPointBytes = 12;
const uint32_t kAssociationBytes = 8;  // the least record: child ID and a point count of 0

// The members a layer's curves reach: mask bit, parameter ID, member.
struct SLayerParam {
    uint32_t maskBit;
    SndRTPC_ParameterID paramID;
    float SndSoundParams::*member;
};
// The parameter IDs do not follow the row order. GetAudioParameters tests 1 << paramID against the
// layer's curve mask, so pitch, ID 2, needs the bit of value 4.
const SLayerParam kLayerParams[] = {
    {eSndParamMask_Volume, 0, &SndSoundParams::Volume},
    {eSndParamMask_Pitch, 2, &SndSoundParams::Pitch},
    {eSndParamMask_LPF, 3, &SndSoundParams::LPF},
    {eSndParamMask_LFE, 1, &SndSoundParams::LFE},
};

// What OnRTPCChanged hands each instance of a child.
struct SCrossfadeVisit {
    const void* layer;
    float ratio;
    bool global;
};

// Callback for ForAllPBI; the cookie must point at the SCrossfadeVisit on OnRTPCChanged's stack.
// The key built here has to match the one GetAudioParameters writes, or one instance would hold
// two ratios for the same layer.
void muteInstance(CSndPBI* pbi, CSndRegisteredObj*, void* cookie)
{
    const SCrossfadeVisit& v = *static_cast<const SCrossfadeVisit*>(cookie);
    pbi->MuteNotification(v.ratio, {v.layer, v.global ? kSndMutedMapGlobal : 0u}, true);
}

}  // namespace

// ---- CSndLayer: life ---------------------------------------------------------------------

CSndLayer* CSndLayer::Create(uint32_t id)
{
    return sndEnterIndex(new (std::nothrow) CSndLayer(id), eSndIndex_Layers);
}

CSndLayer::~CSndLayer()
{
    // The service knows the layer by its subscriber pointer, so both registrations must end before
    // the object does. Each is dropped only if it was made.
    if (g_pRTPCMgr) {
        if (m_rtpcMask)
            g_pRTPCMgr->UnSubscribeRTPC(Subscriber());
        if (m_crossfadeRTPC)
            g_pRTPCMgr->UnregisterLayer(Subscriber(), m_crossfadeRTPC);
    }
    for (CAssociatedChildData& entry : m_children) {
        Unbind(entry);
        ::operator delete(entry.points);
    }
    m_children.Term();
}

// ---- CSndLayer: the record ---------------------------------------------------------------

SNDRESULT CSndLayer::SetInitialValues(CByteReader& in)
{
    // The container has already peeked at this ID to create the layer; it is read again only to
    // move the cursor.
    in.be32();  // the layer ID
    // The layer keeps its curves whatever the service answers.
    uint32_t curves = 0;
    if (sndSubscribeBankCurves(in, Subscriber(), eSubscriber_Layer, m_rtpcMask, curves) != SND_Success)
        return SND_Fail;
    // One decode buffer serves all associations in the loop below. SetChildAssoc copies the points
    // out, so reusing it does not disturb earlier children.
    CSndPodArray<SndRTPCGraphPoint> points(8);
    const uint32_t crossfade = in.be32();
    const float crossfadeDefault = in.beFloat();
    const uint32_t associations = in.be32();
    if (!in.ok())
        return SND_Fail;
    // The layer follows one crossfade parameter at a time, so the old registration ends before the
    // new one is made. If registering fails the ID goes back to 0, which keeps the destructor from
    // unregistering it and makes GetAudioParameters skip the crossfade.
    if (crossfade != m_crossfadeRTPC) {
        if (m_crossfadeRTPC && g_pRTPCMgr)
            g_pRTPCMgr->UnregisterLayer(Subscriber(), m_crossfadeRTPC);
        m_crossfadeRTPC = crossfade;
        if (crossfade) {
            const SNDRESULT registered = g_pRTPCMgr ? g_pRTPCMgr->RegisterLayer(Subscriber(), crossfade) : SND_Fail;
            if (registered != SND_Success) {
                m_crossfadeRTPC = 0;
                return registered;
            }
        }
        RecalcPlayingChildren();
    }
    if (crossfadeDefault != m_crossfadeDefault) {
        m_crossfadeDefault = crossfadeDefault;
        RecalcPlayingChildren();
    }
    // Room is made only for records the body can hold.
    if (!in.has(size_t(associations) * kAssociationBytes))
        return SND_Fail;
    if (associations && !m_children.Reserve(m_children.Count() + associations))
        return SND_InsufficientMemory;
    // A record is the child ID, a point count and then the points: with a count of 5 it takes 8 +
    // 60 = 68 bytes.
    for (uint32_t a = 0; a < associations; ++a) {
        const uint32_t childID = in.be32();
        const uint32_t count = in.be32();
        // The points are viewed only if both header words could be read, and the cursor is tested
        // again afterwards, so a list that runs past the body fails before anything is decoded.
        const uint8_t* raw = in.ok() ? in.view(size_t(count) * kPointBytes) : nullptr;
        if (!in.ok())
            return SND_Fail;
        if (!sndDecodeBankPoints(raw, count, points))
            return SND_InsufficientMemory;
        const SNDRESULT result = SetChildAssoc(childID, points.Data(), count);
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

// ---- CSndLayer: associations -------------------------------------------------------------

CSndLayer::CAssociatedChildData* CSndLayer::Find(uint32_t childID)
{
    // The first match is enough: SetChildAssoc searches here before it adds, so a child ID has one
    // entry.
    for (CAssociatedChildData& entry : m_children)
        if (entry.childID == childID)
            return &entry;
    return nullptr;
}

const CSndLayer::CAssociatedChildData* CSndLayer::Find(uint32_t childID) const
{
    return const_cast<CSndLayer*>(this)->Find(childID);
}

CSndParameterNode* CSndLayer::BoundChild(uint32_t childID) const
{
    const CAssociatedChildData* entry = Find(childID);
    return entry ? entry->node : nullptr;
}

// Success does not mean bound. A child that is not found, or a child or layer without a parent
// yet, also gives SND_Success and leaves the entry for a later UpdateChildPtr or SetOwner. Only a
// child below a different parent or a refused association is a failure.
SNDRESULT CSndLayer::Bind(CAssociatedChildData& entry)
{
    if (entry.node)
        return SND_Success;
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(entry.childID);
    if (!node)
        return SND_Success;
    SNDRESULT result = SND_Success;
    if (m_pOwner && node->Parent()) {
        if (node->Parent() != m_pOwner) {
            result = SND_Fail;
        } else {
            // Below a container every child carries parameters.
            entry.node = static_cast<CSndParameterNode*>(node);
            // The node pointer is provisional until the child accepts. Left behind after a
            // refusal, it would make Unbind dissociate a link that was never made.
            result = entry.node->AssociateLayer(this);
            if (result != SND_Success)
                entry.node = nullptr;
        }
    }
    // Gives back the reference taken by the lookup. The entry keeps a plain pointer, so the
    // association must be ended before the node goes away.
    node->Release();
    return result;
}

// Accepts an entry that is not bound. The entry and its curve stay, so a later Bind can restore
// the association.
void CSndLayer::Unbind(CAssociatedChildData& entry)
{
    if (entry.node)
        entry.node->DissociateLayer(this);
    entry.node = nullptr;
}

SNDRESULT CSndLayer::UpdateChildPtr(uint32_t childID)
{
    CAssociatedChildData* entry = Find(childID);
    // A missing entry is a success, because the container asks all its layers about a new child
    // and a layer need not list it.
    return entry ? Bind(*entry) : SND_Success;
}

// The new owner is stored before binding because Bind compares each child's parent with m_pOwner.
// Bind's answers are dropped here: a child that fails simply stays unbound.
void CSndLayer::SetOwner(CSndLayerCntr* owner)
{
    if (m_pOwner)
        for (CAssociatedChildData& entry : m_children)
            Unbind(entry);
    m_pOwner = owner;
    if (owner)
        for (CAssociatedChildData& entry : m_children)
            Bind(entry);
}

SNDRESULT CSndLayer::SetChildAssoc(uint32_t childID, const SndRTPCGraphPoint* points, uint32_t count)
{
    CAssociatedChildData* entry = Find(childID);
    if (!entry) {
        if (!m_children.Add({childID, nullptr, nullptr, 0, eSndCurveScaling_None}))
            return SND_InsufficientMemory;
        entry = &m_children[m_children.Count() - 1];
        // A refused child leaves no trace: the entry was added at the end and is erased from
        // there.
        const SNDRESULT bound = Bind(*entry);
        if (bound != SND_Success) {
            m_children.Erase(m_children.Count() - 1);
            return bound;
        }
    }
    ::operator delete(entry->points);
    // Cleared at once, because the paths below can return without a new curve and a stale pointer
    // would be freed a second time by the destructor. With count 0 the entry stays bound, but its
    // crossfade is skipped.
    entry->points = nullptr;
    entry->count = 0;
    SNDRESULT result = SND_Success;
    if (count) {
        if (!points) {
            result = SND_InvalidParameter;
        } else {
            entry->points = static_cast<SndRTPCGraphPoint*>(
                ::operator new(sizeof(SndRTPCGraphPoint) * count, std::nothrow));
            if (!entry->points) {
                result = SND_InsufficientMemory;
            } else {
                std::memcpy(entry->points, points, sizeof(SndRTPCGraphPoint) * count);
                entry->count = count;
                entry->scaling = eSndCurveScaling_dBNoCheck;
            }
        }
    }
    // This runs after a failure too, since the old curve is already gone and the child's ratio may
    // have changed.
    if (entry->node)
        entry->node->RecalcNotification();
    return result;
}

SNDRESULT CSndLayer::UnsetChildAssoc(uint32_t childID)
{
    CAssociatedChildData* entry = Find(childID);
    if (!entry)
        return SND_InvalidInstance;
    SNDRESULT result = SND_Success;
    if (entry->node)
        result = entry->node->DissociateLayer(this);
    entry->node = nullptr;
    ::operator delete(entry->points);
    // The entries lie in one array, so the pointer difference is the index. After the erase, entry
    // no longer stands for this child.
    m_children.Erase(uint32_t(entry - m_children.Data()));
    return result;
}

// ---- CSndLayer: values -------------------------------------------------------------------

float CSndLayer::CrossfadeRatio(const CAssociatedChildData& entry, float value)
{
    const float dB = sndConvertCurve(entry.points, entry.count, entry.scaling, value);
    // Linear in decibels: 0 dB gives 96.3 / 96.3 = 1, -48.15 dB gives 0.5 and -96.3 dB gives 0.
    return (dB - kSndMinDB) / kSndMaxDB;
}

SNDRESULT CSndLayer::GetAudioParameters(CSndParameterNode* child, SndSoundParams& params, uint32_t mask,
                                        CSndMuteMap& muteMap, CSndRegisteredObj* object)
{
    // A curve counts only if the caller asks for the member and the layer has that curve. Results
    // are added, so two layers that give 3 and -5 change the child's value by -2.
    if (g_pRTPCMgr)
        for (const SLayerParam& p : kLayerParams)
            if ((mask & p.maskBit) && (m_rtpcMask & (1u << p.paramID)))
                params.*p.member += g_pRTPCMgr->GetRTPCConvertedValue(Subscriber(), p.paramID, object);
    const CAssociatedChildData* entry = Find(child->key);
    if (!m_crossfadeRTPC || !entry || !entry->count)
        return SND_Success;
    float value = m_crossfadeDefault;
    bool objectSpecific = false;
    // Both variables are passed by reference, so after a failed lookup they are set again instead
    // of being relied on.
    if (!g_pRTPCMgr || !g_pRTPCMgr->GetRTPCValue(m_crossfadeRTPC, object, value, objectSpecific)) {
        value = m_crossfadeDefault;
        objectSpecific = false;
    }
    const float ratio = CrossfadeRatio(*entry, value);
    // Only a global ratio of 1 is left out of the map; an object's own ratio of 1 is still
    // entered, under the key without the global flag.
    if (ratio == 1.0f && !objectSpecific)
        return SND_Success;
    muteMap.Set({this, objectSpecific ? 0u : kSndMutedMapGlobal}, ratio);
    return SND_Success;
}

bool CSndLayer::IsPlaying() const
{
    for (const CAssociatedChildData& entry : m_children)
        if (entry.node && entry.node->IsActive())
            return true;
    return false;
}

void CSndLayer::RecalcPlayingChildren()
{
    for (CAssociatedChildData& entry : m_children)
        if (entry.node && entry.node->IsActive())
            entry.node->RecalcNotification();
}

void CSndLayer::RecalcNotification()
{
    RecalcPlayingChildren();
}

void CSndLayer::SetParamComplexFromRTPCManager(void*, SndRTPC_ParameterID paramID, uint32_t, float value,
                                               CSndRegisteredObj* object,
                                               const CSndPodArray<CSndRegisteredObj*>* exceptions)
{
    // The children are sent a change, not a value: if the service now answers -6 and the new value
    // is -4, the notification carries 2. Without the service the present value counts as 0.
    const float current = g_pRTPCMgr ? g_pRTPCMgr->GetRTPCConvertedValue(Subscriber(), paramID, object) : 0.0f;
    NotifParams p = {paramID, object, false, const_cast<CSndPodArray<CSndRegisteredObj*>*>(exceptions),
                     value - current};
    for (CAssociatedChildData& entry : m_children)
        if (entry.node && entry.node->IsActive())
            entry.node->ParamNotification(p);
}

void CSndLayer::OnRTPCChanged(CSndRegisteredObj* object, float value)
{
    for (CAssociatedChildData& entry : m_children) {
        if (!entry.node || !entry.node->IsActive() || !entry.count)
            continue;
        // A null object marks the change as global. A ratio of 1 is sent on as well, so instances
        // muted by an earlier value come back up.
        SCrossfadeVisit visit = {this, CrossfadeRatio(entry, value), object == nullptr};
        entry.node->ForAllPBI(muteInstance, object, &visit);
    }
}

// ---- CSndLayerCntr -----------------------------------------------------------------------

CSndLayerCntr* CSndLayerCntr::Create(uint32_t id)
{
    CSndLayerCntr* node = new CSndLayerCntr(id);
    if (!node)
        return nullptr;
    if (node->Init() != SND_Success) {
        delete node;
        return nullptr;
    }
    return sndEnterIndex(node, eSndIndex_AudioNodes);
}

CSndLayerCntr::~CSndLayerCntr()
{
    for (CSndLayer* layer : m_layers) {
        // The layer is counted and may outlive this release, so its plain pointer to the container
        // has to be cleared first.
        layer->SetOwner(nullptr);
        layer->Release();
    }
    m_layers.Term();
}

SNDRESULT CSndLayerCntr::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    SNDRESULT result = ReadItemHead(in);
    if (result != SND_Success)
        return result;
    result = ReadChildren(in);
    if (result != SND_Success)
        return result;
    const uint32_t layers = in.be32();
    if (!in.ok())
        return SND_Fail;
    for (uint32_t l = 0; l < layers; ++l) {
        // readBE32 works on raw memory and does no bounds check of its own, so the four bytes are
        // checked here.
        if (!in.has(4))
            return SND_Fail;
        CSndLayer* layer = CSndLayer::Create(readBE32(in.data() + in.pos()));
        if (!layer)
            return SND_Fail;
        // The owner is set before the record is read, so each association can bind at once to a
        // child that already hangs below this container.
        layer->SetOwner(this);
        result = layer->SetInitialValues(in);
        // m_layers takes over the reference the layer was created with, so no further one is
        // added. On failure that same reference is released below.
        if (result == SND_Success && !m_layers.Add(layer))
            result = SND_Fail;
        if (result != SND_Success) {
            layer->SetOwner(nullptr);
            layer->Release();
            return result;
        }
    }
    return SND_Success;
}

SNDRESULT CSndLayerCntr::AddChild(uint32_t childID)
{
    // The base class goes first, because Bind leaves an entry unbound as long as the child has no
    // parent.
    const SNDRESULT result = CSndMultiPlayNode::AddChild(childID);
    if (result == SND_Success)
        for (CSndLayer* layer : m_layers)
            layer->UpdateChildPtr(childID);
    return result;
}

SNDRESULT CSndLayerCntr::RemoveChild(uint32_t childID)
{
    // The layers let go while the child is still held. Their answers are ignored, since a layer
    // without an entry for this child reports SND_InvalidInstance.
    for (CSndLayer* layer : m_layers)
        layer->UnsetChildAssoc(childID);
    // The child's reference on this container may be the last: nothing
    // of this object is touched after it goes.
    CSndMultiPlayNode::RemoveChild(childID);
    return SND_Success;
}

SNDRESULT CSndLayerCntr::Play(SndPBIParams& params)
{
    const bool continuous = params.playKind != eSndPlayKind_Normal && params.pContinuationParams;
    SafeContinuationList safe(params, this);
    SNDRESULT result = SND_Success;
    uint32_t started = 0;
    const uint32_t count = Children();
    // Children that sound together cannot all join a sample-accurate chain:
    // with several, none does.
    SndPBIParams branch = params;
    if (continuous && count != 1)
        branch.sequenceID = 0;
    for (uint32_t i = 0; i < count && result == SND_Success; ++i) {
        CSndAudioNode* child = Child(i).node;
        child->AddRef();
        result = PlayBranch(child, branch, continuous, count == 1, safe);
        child->Release();
        if (result == SND_Success)
            ++started;
    }
    if (continuous) {
        // In continuous mode one started child is enough for success. With three children and a
        // failure at the second, started is 1, the third is not tried and the answer is still
        // SND_Success; only when none started does the alternate path run.
        if (!started)
            return PlayAndContinueAlternateMultiPlay(params);
        ContUnrefList(safe.Get());
        return SND_Success;
    }
    return result;
}
