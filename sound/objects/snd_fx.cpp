// Effect sets (see snd_fx.h).
#include "sound/objects/snd_fx.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_parameter_node_base.h"
#include "sound/snd_engine_api.h"

#include <new>

namespace {

// The copy comes from plain operator new and must be given back with operator delete. Null means
// no points or no memory, and SetRTPC treats both alike.
SndRTPCGraphPoint* copyPoints(const SndRTPCGraphPoint* points, uint32_t count)
{
    if (!points || !count)
        return nullptr;
    SndRTPCGraphPoint* copy =
        static_cast<SndRTPCGraphPoint*>(::operator new(sizeof(SndRTPCGraphPoint) * size_t(count), std::nothrow));
    if (copy)
        memcpy(copy, points, sizeof(SndRTPCGraphPoint) * count);
    return copy;
}

}  // namespace

CSndFxShareSet* CSndFxShareSet::Create(uint32_t id)
{
    return sndEnterIndex(new CSndFxShareSet(id), eSndIndex_FxShareSets);
}

CSndFxCustom* CSndFxCustom::Create(uint32_t id)
{
    return sndEnterIndex(new CSndFxCustom(id), eSndIndex_FxCustom);
}

// Takes a reference on the set it finds, which the caller must Release; GetPluginMedia does so
// once it has read the media ID.
CSndFxBase* sndGetFxAndAddRef(bool shareSet, uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!index)
        return nullptr;
    // Both tables hold effect sets only.
    return static_cast<CSndFxBase*>(
        index->tables[shareSet ? eSndIndex_FxShareSets : eSndIndex_FxCustom].GetPtrAndAddRef(id));
}

CSndFxBase::~CSndFxBase()
{
    // The array holds curves as plain data and frees no points itself, so each curve's copy must
    // go before Term drops the pointers.
    for (SCurve& c : m_curves)
        ::operator delete(c.points);
    m_curves.Term();
    m_media.Term();
    TermParams();
}

void CSndFxBase::TermParams()
{
    // The object is ended through m_instanceUpper, the allocator it was made with in
    // SetInitialValues. Clearing the pointer makes a second call harmless, as when SetFX is
    // followed by the destructor.
    if (m_pParam)
        m_pParam->Term(&SndFXMemAlloc::m_instanceUpper);
    m_pParam = nullptr;
}

// Takes ownership of params. The held object is terminated first, so params must not be the object
// the set already has.
void CSndFxBase::SetFX(uint32_t pluginID, SND::ISndPluginParam* params)
{
    TermParams();
    m_uPluginID = pluginID;
    m_pParam = params;
}

SNDRESULT CSndFxBase::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    const uint32_t pluginID = in.be32();
    const uint32_t blockSize = in.be32();
    const uint8_t* block = in.view(blockSize);
    // The header fields and the block view are checked together here, before a plug-in sees the
    // block; a body that ends inside the block gives 7 and leaves the set unchanged.
    if (!in.ok())
        return SND_InvalidFile;
    if (pluginID != kNoPlugin) {
        // Without a parameter object the set simply has none.
        SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceUpper;
        SND::ISndPluginParam* params = nullptr;
        if (CSndEffectsMgr::AllocParams(allocator, pluginID, params) == SND_Success && params) {
            const SNDRESULT result = params->Init(allocator, block, blockSize);
            // The set does not own params yet, so a refused object has to be terminated here. The
            // plug-in's own result is passed on, and neither media nor curves are read.
            if (result != SND_Success) {
                params->Term(allocator);
                return result;
            }
            SetFX(pluginID, params);
        }
    }
    const uint8_t mediaCount = in.u8();
    m_media.Reserve(m_media.Count() + mediaCount);
    for (uint32_t i = 0; i < mediaCount && in.ok(); ++i) {
        const uint8_t dataIndex = in.u8();
        const uint32_t sourceID = in.be32();
        // A pair cut off by the end of the body is not stored; the loop then stops and the final
        // in.ok() reports the short body.
        if (in.ok())
            SetMedia(dataIndex, sourceID);  // a pair the array cannot take is dropped
    }
    const uint16_t curveCount = in.be16();
    // One scratch array serves all the curves: SetRTPC copies the points, so the next read may
    // overwrite them.
    CSndPodArray<SndRTPCGraphPoint> points(16);
    SndBankRTPCCurve curve;
    for (uint32_t i = 0; i < curveCount && sndReadBankRTPCCurve(in, curve, points); ++i)
        SetRTPC(curve.rtpcID, curve.paramID, curve.curveID, curve.scaling, points.Data(), points.Count());
    // Only the reader's state decides the result. Pairs and curves stored before a cut stay in the
    // set, and a curve that SetRTPC could not add does not fail the load.
    return in.ok() ? SND_Success : SND_InvalidFile;
}

bool CSndFxBase::SetMedia(uint32_t dataIndex, uint32_t sourceID)
{
    for (SMedia& m : m_media)
        if (m.dataIndex == dataIndex) {
            m.sourceID = sourceID;
            return true;
        }
    return m_media.Add({dataIndex, sourceID});
}

uint32_t CSndFxBase::GetMediaID(uint32_t dataIndex) const
{
    for (const SMedia& m : m_media)
        if (m.dataIndex == dataIndex)
            return m.sourceID;
    return 0;
}

SNDRESULT CSndFxBase::SetRTPC(uint32_t rtpcID, SndRTPC_ParameterID paramID, uint32_t curveID,
                              SndCurveScaling scaling, const SndRTPCGraphPoint* points, uint32_t count, bool)
{
    // The old curves go before the new one is added, so when Add fails the parameter is left with
    // no curve for this curve ID.
    UnsetRTPC(paramID, curveID);
    SCurve curve = {rtpcID, curveID, paramID, copyPoints(points, count), 0, scaling};
    // The count starts at 0 and is raised only once the copy exists. Without memory for 5 points
    // the curve is still added, with null points and count 0, never with a count that has no
    // points behind it.
    if (curve.points)
        curve.count = count;
    if (!m_curves.Add(curve)) {
        ::operator delete(curve.points);
        return SND_InsufficientMemory;
    }
    return SND_Success;
}

void CSndFxBase::UnsetRTPC(SndRTPC_ParameterID paramID, uint32_t curveID, bool)
{
    // Walks from the last curve down, so an erase cannot make the loop skip a curve it has yet to
    // test. With 3 curves i is 2, 1, 0; with none the test fails before the body runs.
    for (uint32_t i = m_curves.Count(); i-- > 0;)
        if (m_curves[i].paramID == paramID && m_curves[i].curveID == curveID) {
            ::operator delete(m_curves[i].points);
            m_curves.Erase(i);
        }
}

void CSndFxBase::SubscribeRTPC(SND::ISndRTPCSubscriber* subscriber, CSndRegisteredObj* object) const
{
    CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
    if (!rtpc || !subscriber)
        return;
    // Curves are passed in array order, including those with null points and count 0.
    for (const SCurve& c : m_curves)
        rtpc->SubscribeRTPC(subscriber, c.rtpcID, c.paramID, c.curveID, c.scaling, c.points, c.count, object,
                            eSubscriber_Effect);
}
