// CSndBus (see snd_bus.h).
#include "sound/objects/snd_bus.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

namespace {

const size_t kBaseValueBytes = 16;  // volume, LFE, pitch, low-pass
CSndAudioNode* sMasterBus = nullptr;

CSndIndexTable* nodeIndex()
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    return index ? &index->tables[eSndIndex_AudioNodes] : nullptr;
}

bool selectThroughBus(const CSndPBI& pbi, const CSndAudioNode* node)
{
    return static_cast<const CSndBus*>(node)->IsMasterBus() || pbi.Sound()->RoutesTo(node->key);
}

}  // namespace

CSndBus* CSndBus::Create(uint32_t id, bool motion)
{
    CSndBus* bus = new CSndBus(id, motion);
    CSndIndexTable* index = nodeIndex();
    if (!bus || !index)
        return bus;
    index->Add(bus);
    if (!motion) {
        OSLockMutex(&index->lock);
        if (!sMasterBus)
            sMasterBus = bus;
        OSUnlockMutex(&index->lock);
    }
    return bus;
}

CSndBus::~CSndBus()
{
    CSndIndexTable* index = nodeIndex();
    bool wasMaster = false;
    if (index)
        OSLockMutex(&index->lock);
    if (sMasterBus == this) {
        sMasterBus = nullptr;
        wasMaster = true;
    }
    if (index)
        OSUnlockMutex(&index->lock);
    if (wasMaster && SND::SoundEngine::g_pBankManager) {
        SND::SoundEngine::g_pBankManager->ClearMasterBusLoaded();
        SND::SoundEngine::g_pBankManager->SignalLastBankUnloaded();
    }
}

CSndAudioNode* CSndBus::GetMasterBusAndAddRef()
{
    CSndIndexTable* index = nodeIndex();
    if (!index)
        return nullptr;
    OSLockMutex(&index->lock);
    CSndAudioNode* bus = sMasterBus;
    if (bus)
        bus->AddRef();
    OSUnlockMutex(&index->lock);
    return bus;
}

void CSndBus::ClearMasterBus()
{
    CSndIndexTable* index = nodeIndex();
    if (index)
        OSLockMutex(&index->lock);
    sMasterBus = nullptr;
    if (index)
        OSUnlockMutex(&index->lock);
}

bool CSndBus::IsMasterBus() const
{
    return sMasterBus == this;
}

SNDRESULT CSndBus::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    const uint32_t parentBusID = in.be32();
    if (!in.ok())
        return SND_InvalidFile;
    if (parentBusID) {
        CSndAudioNode* parent = sndGetAudioNodeAndAddRef(parentBusID);
        if (!parent)
            return SND_Fail;
        SNDRESULT result = parent->AddChild(key);
        parent->Release();
        if (result != SND_Success)
            return result;
    }
    return in.has(kBaseValueBytes) ? SetInitialParams(in) : SND_Success;
}

SNDRESULT CSndBus::SetInitialParams(CByteReader& in)
{
    const float volume = in.beFloat();
    const float lfe = in.beFloat();
    const float pitch = in.beFloat();
    const float lpf = in.beFloat();
    if (!in.ok())
        return SND_Fail;
    m_sVolume = ToTenths(volume);
    m_sLFE = ToTenths(lfe);
    m_sPitch = sndClampToField<int16_t>(pitch);
    m_LPF = sndClampToField<uint8_t>(lpf);
    return SND_Success;
}

SNDRESULT CSndBus::GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                      CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets, bool)
{
    GetAudioStateParams(params, mask);
    AddBaseValues(params, mask, nullptr);
    if (CSndAudioNode* parent = m_pParentBus)
        static_cast<CSndParameterNodeBase*>(parent)->GetAudioParameters(params, mask, muteMap, object, firstRefresh,
                                                                       offsets, false);
    return SND_Success;
}

SNDRESULT CSndBus::ExecuteAction(ActionParams& params)
{
    CSndPBI::ExecuteAll(params, selectThroughBus, this, nullptr);
    return SND_Success;
}

SNDRESULT CSndBus::ExecuteActionExcept(ActionParamsExcept& params)
{
    CSndPBI::ExecuteAll(params, selectThroughBus, this, &params);
    return SND_Success;
}

bool CSndBus::IsActive() const
{
    return CSndPBI::AnySelected(selectThroughBus, this);
}

bool CSndBus::IsOrIsChildOf(uint32_t id, bool) const
{
    for (const CSndAudioNode* bus = this; bus; bus = bus->ParentBus())
        if (bus->key == id)
            return true;
    return false;
}
