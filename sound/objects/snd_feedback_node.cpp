// CSndFeedbackNode (see snd_feedback_node.h).
#include "sound/objects/snd_feedback_node.h"

#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

#include <new>

// Builds a node's list of motion sources from a bank body and starts an instance for each one
// whose device is active. The list owns the SrcInfo objects, and their addresses serve as
// identity: instances are matched to their source by pointer, while bank data and offset changes
// go by ID. SetInitialValues fills the list, and Play, the offset calls, GetFeedbackParameters and
// PrepareData then walk it. The loops use the info pointer unchecked, so an entry must not stay in
// the list without one.
CSndFeedbackNode* CSndFeedbackNode::Create(uint32_t id)
{
    return sndEnterIndex(new CSndFeedbackNode(id), eSndIndex_AudioNodes);
}

CSndFeedbackNode::~CSndFeedbackNode()
{
    // Clearing the list does not free what its entries point to, so the sources go first.
    for (SSource& s : m_sources)
        CSndSource::Destroy(s.info);
    m_sources.Term();
}

CSndFeedbackNode::SrcInfo* CSndFeedbackNode::FindSource(uint32_t sourceID) const
{
    for (const SSource& s : m_sources)
        if (s.id == sourceID)
            return s.info;
    return nullptr;
}

SNDRESULT CSndFeedbackNode::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    const uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t company = in.be16();
        const uint16_t device = in.be16();
        const float offset = in.beFloat();
        if (!in.ok())
            return SND_Fail;
        SndBankSourceData data;
        // The record is read in full even for an ID the node already has, so that the reader
        // stands at the next source afterwards.
        const SNDRESULT result = ReadSourceRecord(in, data);
        if (result != SND_Success)
            return result;
        if (!FindSource(data.sourceID)) {
            // The entry goes in with a null source first; if the source then can't be made,
            // erasing the last entry restores the list.
            if (!m_sources.Add({data.sourceID, nullptr}))
                return SND_Fail;
            SrcInfo* info = new SrcInfo();
            if (!info) {
                m_sources.Erase(m_sources.Count() - 1);
                return SND_Fail;
            }
            m_sources[m_sources.Count() - 1].info = info;
            SetSourceFromBank(*info, data);
            info->m_companyID = company;
            info->m_deviceID = device;
        }
        // A new source starts at offset 0, so its first change is the whole offset; a repeated ID
        // passes on only the difference.
        SetSourceVolumeOffset(data.sourceID, offset);
    }
    return ReadNodeBlockAndLoop(in, partial);
}

SNDRESULT CSndFeedbackNode::Play(SndPBIParams& params)
{
    params.motionTarget = true;
    // Integer division drops the remainder: 960 becomes 20, and so does 1000. The caller's request
    // is changed even when nothing plays.
    params.frameOffset /= kMotionRateDivisor;
    CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Get();
    if (!devices)
        return SND_Success;
    // Instances count up to a motion bus: the default one when the tree
    // names none.
    MotionBusUpTree();
    for (SSource& s : m_sources)
        if (devices->IsDeviceActive(s.info->m_companyID, s.info->m_deviceID))
            CSndURenderer::Play(this, s.info, params);
    return SND_Success;
}

SNDRESULT CSndFeedbackNode::ExecuteAction(ActionParams& params)
{
    return Execute(params, params.isMasterCall, nullptr);
}

SNDRESULT CSndFeedbackNode::ExecuteActionExcept(ActionParamsExcept& params)
{
    // This form counts as a master call when it names no game object.
    return Execute(params, params.gameObject == nullptr, &params);
}

void CSndFeedbackNode::SetSourceVolumeOffset(uint32_t sourceID, float offset)
{
    SrcInfo* info = FindSource(sourceID);
    if (!info)
        return;
    // Instances get the difference, not the new value: going from -6 to -2 dB sends +4. It must be
    // taken before the new offset is stored, or it would be 0.
    const float delta = offset - info->m_fVolumeOffset;
    if (const SndActivityChunk* chunk = ActivityChunk()) {
        NotifParams n = {eSndParam_Volume, nullptr, false, nullptr, delta};
        for (CSndPBI* pbi = chunk->pFirstPBI; pbi; pbi = pbi->pNextLightItem)
            if (pbi->GetSource() == info)
                pbi->ParamNotification(n);
    }
    info->m_fVolumeOffset = offset;
}

float CSndFeedbackNode::GetSourceVolumeOffset(const CSndSource* source) const
{
    for (const SSource& s : m_sources)
        if (s.info == source)
            return s.info->m_fVolumeOffset;
    return 0.0f;
}

SNDRESULT CSndFeedbackNode::GetFeedbackParameters(SndFeedbackParams& params, CSndSource* source,
                                                  CSndRegisteredObj* object, bool)
{
    CSndAudioNode* bus = MotionBusUpTree();
    if (!bus)
        return SND_Fail;
    // Create leaves the device ID at 0, which marks a record still to be filled. The bus is stored
    // even if the source is not one of this node's.
    if (params.m_deviceID == 0) {
        for (const SSource& s : m_sources)
            if (s.info == source) {
                params.m_deviceID = s.info->m_deviceID;
                params.m_companyID = s.info->m_companyID;
            }
        params.m_pBus = bus;
    }
    // Volume and pitch are assigned, not added, so this has to come before the bus call or it
    // would wipe out the bus's part.
    params.m_fMotionVolume = GetEffectiveFeedbackVolume(object);
    params.m_fPitch = 0.0f;
    return static_cast<CSndParameterNodeBase*>(bus)->GetFeedbackParameters(params, source, object, false);
}

SNDRESULT CSndFeedbackNode::GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                               CSndRegisteredObj* object, bool firstRefresh,
                                               SndPBIModValues& offsets, bool)
{
    return CSndParameterNode::GetAudioParameters(params, mask, muteMap, object, firstRefresh, offsets, false);
}

SNDRESULT CSndFeedbackNode::PrepareData()
{
    SNDRESULT result = SND_Success;
    for (SSource& s : m_sources) {
        // A failure neither stops the loop nor undoes the sources already prepared.
        const SNDRESULT r = s.info->PrepareData();
        if (r != SND_Success)
            result = r;
    }
    return result;
}

void CSndFeedbackNode::UnPrepareData()
{
    for (SSource& s : m_sources)
        s.info->UnPrepareData();
}
