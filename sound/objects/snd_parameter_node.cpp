// CSndParameterNode, CSndBus and the item records (see snd_parameter_node.h).
#include "sound/objects/snd_parameter_node.h"

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environments.h"

namespace {

const SNDRESULT kMalformed = 7;
const uint32_t kEffectEntryBytes = 7;  // slot, effect ID, share-set flag, rendered flag
const uint32_t kMaxDepth = 64;         // a parent chain longer than this is a loop

CSndParameterNodeBase* sMasterBus = nullptr;

CSndIndexTable* nodeIndex()
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    return index ? &index->tables[eSndIndex_AudioNodes] : nullptr;
}

// Whether the bus with that ID is `target` or lies below it.
bool busIsOrIsChildOf(uint32_t busID, uint32_t target)
{
    for (uint32_t depth = 0; busID && depth < kMaxDepth; ++depth) {
        if (busID == target)
            return true;
        CSndParameterNodeBase* bus = sndGetAudioNodeAndAddRef(busID);
        if (!bus)
            return false;
        busID = bus->ParentID();
        bus->Release();
    }
    return false;
}

bool selectBelowNode(const CSndPBI& pbi, const CSndParameterNodeBase* node)
{
    return pbi.Sound()->IsOrIsChildOf(node->key);
}

bool selectThroughBus(const CSndPBI& pbi, const CSndParameterNodeBase* node)
{
    return static_cast<const CSndBus*>(node)->IsMasterBus() || pbi.Sound()->RoutesTo(node->key);
}

}  // namespace

// ---- CSndParameterNode --------------------------------------------------------

SNDRESULT CSndParameterNode::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    if (!in.ok())
        return kMalformed;
    SNDRESULT result = ReadClassHeader(in, bank, partial);
    if (result != SND_Success)
        return result;
    // Effects: override flag, count, then (when any) the bypass bits and
    // the slots.
    in.u8();
    uint8_t effects = in.u8();
    if (effects) {
        in.u8();
        in.skip(size_t(effects) * kEffectEntryBytes);
    }
    if (!in.ok())
        return kMalformed;
    if (partial)
        return SND_Success;
    uint32_t busID = in.be32();
    uint32_t parentID = in.be32();
    if (!in.ok())
        return kMalformed;
    if (busID) {
        // The output bus must be loaded before the nodes that send to it.
        CSndParameterNodeBase* bus = sndGetAudioNodeAndAddRef(busID);
        if (!bus)
            return SND_Fail;
        bus->Release();
    }
    m_busID = busID;
    m_parentID = parentID;
    // The rest of the body (priority, parameters, positioning, states,
    // curves, the class's own fields) is consumed unread.
    return SND_Success;
}

SNDRESULT CSndParameterNode::Play(SndPBIParams&)
{
    // Containers and actor-mixers choose what to play once they exist.
    return SND_Fail;
}

SNDRESULT CSndParameterNode::ExecuteAction(ActionParams& params)
{
    CSndPBI::ExecuteAll(params, selectBelowNode, this, nullptr);
    return SND_Success;
}

SNDRESULT CSndParameterNode::ExecuteActionExcept(ActionParamsExcept& params)
{
    CSndPBI::ExecuteAll(params, selectBelowNode, this, &params);
    return SND_Success;
}

bool CSndParameterNode::IsActive() const
{
    return CSndPBI::AnySelected(selectBelowNode, this);
}

bool CSndParameterNode::IsOrIsChildOf(uint32_t id, bool) const
{
    if (key == id)
        return true;
    uint32_t parentID = m_parentID;
    for (uint32_t depth = 0; parentID && depth < kMaxDepth; ++depth) {
        if (parentID == id)
            return true;
        CSndParameterNodeBase* parent = sndGetAudioNodeAndAddRef(parentID);
        if (!parent)
            return false;
        parentID = parent->ParentID();
        parent->Release();
    }
    return false;
}

bool CSndParameterNode::RoutesTo(uint32_t busID) const
{
    if (busIsOrIsChildOf(m_busID, busID))
        return true;
    uint32_t parentID = m_parentID;
    for (uint32_t depth = 0; parentID && depth < kMaxDepth; ++depth) {
        CSndParameterNodeBase* parent = sndGetAudioNodeAndAddRef(parentID);
        if (!parent)
            return false;
        uint32_t parentBus = parent->OutputBusID();
        parentID = parent->ParentID();
        parent->Release();
        if (busIsOrIsChildOf(parentBus, busID))
            return true;
    }
    return false;
}

// ---- CSndBus ------------------------------------------------------------------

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

CSndParameterNodeBase* CSndBus::GetMasterBusAndAddRef()
{
    CSndIndexTable* index = nodeIndex();
    if (!index)
        return nullptr;
    OSLockMutex(&index->lock);
    CSndParameterNodeBase* bus = sMasterBus;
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
    uint32_t parentBusID = in.be32();
    if (!in.ok())
        return kMalformed;
    if (parentBusID) {
        CSndParameterNodeBase* parent = sndGetAudioNodeAndAddRef(parentBusID);
        if (!parent)
            return SND_Fail;
        parent->Release();
    }
    m_parentBusID = parentBusID;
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
    return key == id || busIsOrIsChildOf(m_parentBusID, id);
}

// ---- item creation ------------------------------------------------------------

CSndHircObject* sndCreateHircItem(uint8_t type, uint32_t id)
{
    CSndAudioLibIndex* libIndex = SND::SoundEngine::g_pIndex;
    if (!libIndex)
        return nullptr;
    switch (type) {
    case eSndHirc_Sound:
    case eSndHirc_FeedbackNode:
        return CSndSound::Create(id, type);
    case eSndHirc_Bus:
        return CSndBus::Create(id, false);
    case eSndHirc_FeedbackBus:
        return CSndBus::Create(id, true);
    case eSndHirc_RanSeqCntr:
    case eSndHirc_SwitchCntr:
    case eSndHirc_ActorMixer:
    case eSndHirc_LayerCntr: {
        CSndParameterNode* node = new CSndParameterNode(id, type);
        if (node)
            libIndex->tables[eSndIndex_AudioNodes].Add(node);
        return node;
    }
    case eSndHirc_FxShareSet:
        return CSndFxShareSet::Create(id);
    case eSndHirc_Attenuation:
    case eSndHirc_DialogueEvent:
    case eSndHirc_FxCustom: {
        CSndItemRecord* record = new CSndItemRecord(id, type);
        if (record)
            libIndex->tables[sndIndexOfHircType(type)].Add(record);
        return record;
    }
    default:
        return nullptr;
    }
}
