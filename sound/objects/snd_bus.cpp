// CSndBus, CSndDuckItem and SND::CSndBusCtx (see snd_bus.h).
#include "sound/objects/snd_bus.h"

#include "sdk/ax/ax.h"
#include "sound/objects/snd_lengine.h"
#include "sound/snd_action_continue.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environments.h"
#include "sound/snd_pending.h"
#include "sound/snd_registry.h"

// Runs the buses of the sound graph: loading from bank data, parameters, actions, instance counts
// and ducking. Parameter reads and counts climb from a bus to its parents, while actions and
// change notices go down to its children. The play count drives the duck state: the first instance
// lowers the target buses, and the end of the last one starts the recovery delay or lifts the duck
// at once. A target keeps one item per ducking bus, whose volume a transition moves. The master
// bus pointer and its context are set together under the node table's lock.
CSndBus* CSndBus::s_pMasterBus = nullptr;
SND::CSndBusCtx g_MasterBusCtx;

CSndIndexTable* sndNodeTable()
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    return index ? &index->tables[eSndIndex_AudioNodes] : nullptr;
}

// The table is looked up once and kept, so the destructor unlocks the same mutex even if the
// global index changes in between. Without an index nothing is locked.
CSndNodeTableLock::CSndNodeTableLock() : m_table(sndNodeTable())
{
    if (m_table)
        OSLockMutex(&m_table->lock);
}

CSndNodeTableLock::~CSndNodeTableLock()
{
    if (m_table)
        OSUnlockMutex(&m_table->lock);
}

namespace {

// Target ID, volume, fade-out and fade-in at 4 bytes each, plus 1 byte for the curve.
const uint32_t kDuckEntryBytes = 17;
// One byte for the slot, 4 for the effect ID, 1 for the share set flag and 1 that is skipped.
const uint32_t kFxEntryBytes = 7;
const uint32_t kMaxBusDepth = 64;  // a parent-bus chain longer than this is a loop
// Turns the recovery delay into samples: 500 ms give 16000.
const int32_t kSamplesPerMs = 32;

CSndIndexTable* nodeTable()
{
    return sndNodeTable();
}

typedef CSndNodeTableLock SNodeTableLock;

// The pointer and the context must name the same bus, so both change here. Callers hold the node
// table's lock.
void setMasterBus(CSndBus* bus)
{
    CSndBus::s_pMasterBus = bus;
    g_MasterBusCtx.SetBus(bus);
}

CSndTransitionManager* transitions()
{
    return SND::SoundEngine::g_pTransitionManager;
}

// The bus with that ID, with a reference, or null when none is loaded.
CSndBus* busAndAddRef(uint32_t id)
{
    CSndAudioNode* node = sndGetAudioNodeAndAddRef(id);
    if (node && node->NodeCategory() != eSndNodeCategory_Bus) {
        // A node of another kind gives its reference back here, since the caller only sees null
        // and could not do it.
        node->Release();
        return nullptr;
    }
    return static_cast<CSndBus*>(node);
}

}  // namespace

// ---- CSndDuckItem -----------------------------------------------------------------

void CSndDuckItem::Init(CSndBus* owner)
{
    m_pOwner = owner;
    m_pTransition = nullptr;
    m_EffectiveVolume = 0.0f;
}

void CSndDuckItem::Term()
{
    // The transition must forget the item before the item is deleted, or it would go on updating
    // it. The volume reached so far stays in place; StartDuckTransitions relies on that.
    if (m_pTransition && transitions())
        transitions()->RemoveTransitionUser(m_pTransition, this);
    m_pTransition = nullptr;
}

// Compares the bus's limited total before and after, so listeners hear only of the real change.
// With a limit of -10 and another item at -8, moving this one from 0 to -6 takes the total from -8
// to -10, and -2 is sent.
void CSndDuckItem::TransUpdateValue(TransitionTargets, float value, bool ended)
{
    const float before = m_pOwner->GetDuckedVolume();
    m_EffectiveVolume = value;
    const float after = m_pOwner->GetDuckedVolume();
    // An ended transition must not be kept, or Term and StartDuckTransitions would still use it.
    if (ended)
        m_pTransition = nullptr;
    if (after != before)
        m_pOwner->Notification(eSndParam_Volume, after - before, nullptr);
}

// ---- creation and the master bus ----------------------------------------------------

CSndBus::CSndBus(uint32_t id) : CSndActiveParent<CSndParameterNodeBase>(id) {}

CSndBus* CSndBus::Create(uint32_t id)
{
    CSndIndexTable* table = nodeTable();
    if (!table)
        return nullptr;
    CSndBus* bus = new CSndBus(id);
    if (!bus)
        return nullptr;
    table->Add(bus);
    SNodeTableLock lock;
    // The first bus created while there is no master becomes the master. Test and change share one
    // lock, so two buses cannot both take the place.
    if (!s_pMasterBus)
        setMasterBus(bus);
    return bus;
}

CSndBus::~CSndBus()
{
    // Targets this bus still ducks get their volume back: no voice of it
    // will end any more, nor will its pending duck action find it.
    if (m_eDuckState != eDuckState_Idle)
        SetDuckState(eDuckState_Idle);
    // Term comes before the delete because a running transition still points to the item.
    for (SDuckItemEntry& entry : m_duckItems) {
        entry.item->Term();
        delete entry.item;
    }
    m_duckItems.Term();
    m_duckTargets.Term();
    bool wasMaster = false;
    {
        SNodeTableLock lock;
        if (s_pMasterBus == this) {
            setMasterBus(nullptr);
            wasMaster = true;
        }
    }
    // Done after the block above, so this destructor no longer holds its lock on the node table
    // during these calls.
    if (wasMaster && SND::SoundEngine::g_pBankManager) {
        SND::SoundEngine::g_pBankManager->ClearMasterBusLoaded();
        SND::SoundEngine::g_pBankManager->SignalLastBankUnloaded();
    }
}

CSndAudioNode* CSndBus::GetMasterBusAndAddRef()
{
    // Reading the pointer and taking the reference under one lock keeps the master from being
    // replaced between the two steps.
    SNodeTableLock lock;
    CSndBus* bus = s_pMasterBus;
    if (bus)
        bus->AddRef();
    return bus;
}

void CSndBus::ClearMasterBus()
{
    SNodeTableLock lock;
    setMasterBus(nullptr);
}

// ---- the bank item ----------------------------------------------------------------------

SNDRESULT CSndBus::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    const uint32_t parentBusID = in.be32();
    if (!in.ok())
        return SND_Fail;
    // The parent links this bus by its ID, so a parent has to be loaded before its children. ID 0
    // means there is no parent.
    if (parentBusID) {
        CSndAudioNode* parent = sndGetAudioNodeAndAddRef(parentBusID);
        if (!parent)
            return SND_Fail;
        SNDRESULT result = parent->AddChild(key);
        parent->Release();
        if (result != SND_Success)
            return result;
    }
    // The result is tested only after the run of fixed fields below, together with the reader's
    // state, so none of those fields is stored when the body ends within them.
    SNDRESULT result = SetInitialParams(in);
    const uint8_t killNewest = in.u8();
    const uint8_t useVirtual = in.u8();
    const uint16_t maxInstances = in.be16();
    const uint8_t maxOverride = in.u8();
    const uint16_t channels = in.be16();
    in.u8();  // not read
    const uint8_t compressor = in.u8();
    const uint8_t environmental = in.u8();
    const uint32_t recoveryMs = in.be32();
    const float maxDuck = in.beFloat();
    if (result != SND_Success || !in.ok())
        return SND_Fail;
    SetMaxReachedBehavior(killNewest != 0);
    SetOverLimitBehavior(useVirtual != 0);
    m_u16MaxNumInstance = maxInstances;
    SetMaxNumInstOverrideParent((maxOverride & 1) != 0);
    m_uChannelConfig = channels;
    UseState(true);
    // The compressor is a single setting of the AX library, so only the master bus sets it.
    if (IsMasterBus())
        AXSetCompressor(compressor != 0);
    // Has to be set before SetInitialFxParams, which uses it to decide whether a bypass byte
    // follows an effect count of 0.
    m_bIsEnvironmental = environmental != 0;
    // Samples at 32 per ms; a delay beyond the i32 range is held at its end.
    m_RecoveryTime = recoveryMs > uint32_t(INT32_MAX / kSamplesPerMs) ? INT32_MAX : int32_t(recoveryMs) * kSamplesPerMs;
    m_fMaxDuckVolume = maxDuck;
    result = ReadDucks(in);
    if (result == SND_Success)
        result = SetInitialFxParams(in, false);
    if (result == SND_Success)
        result = SetInitialRTPC(in);
    if (result == SND_Success)
        result = ReadStateChunk(in);
    if (result == SND_Success)
        result = ReadFeedbackInfo(in);
    return result;
}

SNDRESULT CSndBus::SetInitialParams(CByteReader& in)
{
    // All four values are read before the first is stored, so a short body changes none of them.
    const float volume = in.beFloat();
    const float lfe = in.beFloat();
    const float pitch = in.beFloat();
    const float lpf = in.beFloat();
    if (!in.ok())
        return SND_Fail;
    // Volume and LFE are kept in tenths of a dB and divided by 10 on use: -6.5 is stored as -65.
    m_sVolume = ToTenths(volume);
    m_sLFE = ToTenths(lfe);
    m_sPitch = sndClampToField<int16_t>(pitch);
    m_LPF = sndClampToField<uint8_t>(lpf);
    return SND_Success;
}

SNDRESULT CSndBus::ReadDucks(CByteReader& in)
{
    const uint32_t count = in.be32();
    if (!in.ok() || !in.has(size_t(count) * kDuckEntryBytes))
        return SND_Fail;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t target = in.be32();
        const float volume = in.beFloat();
        const int32_t fadeOut = in.be32s();
        const int32_t fadeIn = in.be32s();
        const uint8_t curve = in.u8();
        SNDRESULT result = AddDuck(target, volume, fadeOut, fadeIn, curve);
        if (result != SND_Success)
            return result;
    }
    return SND_Success;
}

SNDRESULT CSndBus::SetInitialFxParams(CByteReader& in, bool)
{
    const uint8_t count = in.u8();
    if (!in.ok())
        return SND_Fail;
    // The bypass byte is missing only when a bus has no effects and is not environmental; an
    // environmental bus has it even with a count of 0.
    if (count == 0 && !m_bIsEnvironmental)
        return SND_Success;
    const uint8_t bypass = in.u8();
    if (!in.ok() || !in.has(size_t(count) * kFxEntryBytes))
        return SND_Fail;
    // Bit 0 is the bypass of slot 0 and bit 4 that of all effects, as GetFX and GetBypassAllFX
    // read them. Either one bypasses the environments.
    if (m_bIsEnvironmental && SND::SoundEngine::g_pEnvironmentMgr)
        SND::SoundEngine::g_pEnvironmentMgr->SetBypassAllEnvironments((bypass & 0x11) != 0);
    SNDRESULT result = SND_Success;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t slot = in.u8();
        const uint32_t fxID = in.be32();
        const uint8_t shareSet = in.u8();
        in.u8();  // not read
        // After a failure the remaining entries are still read but no longer set, and the first
        // failure is the one returned. An effect ID of 0 leaves its slot alone.
        if (result == SND_Success && fxID)
            result = SetFX(slot, fxID, shareSet != 0);
    }
    if (result != SND_Success)
        return result;
    return MainBypassFX(bypass, 0xFFFFFFFFu);
}

SNDRESULT CSndBus::AddDuck(uint32_t target, float volume, int32_t fadeOutMs, int32_t fadeInMs,
                           SndCurveInterpolation curve)
{
    const SndDuckTarget entry = {target, volume, fadeOutMs, fadeInMs, curve};
    // A target named twice keeps its last entry. The search comes before the limit test, so a full
    // list still accepts new values for a target it already has.
    for (SndDuckTarget& t : m_duckTargets)
        if (t.busID == target) {
            t = entry;
            return SND_Success;
        }
    if (m_duckTargets.Count() >= kMaxDuckEntries || !m_duckTargets.Add(entry))
        return SND_Fail;
    return SND_Success;
}

// ---- the tree -------------------------------------------------------------------------------

uint32_t CSndBus::ParentID() const
{
    return m_pParentBus ? m_pParentBus->key : 0;
}

CSndBus* CSndBus::ParentBusNode() const
{
    return static_cast<CSndBus*>(m_pParentBus);
}

bool CSndBus::IsOrIsChildOf(uint32_t id, bool) const
{
    // Starts at the bus itself, so its own ID matches too. The depth limit ends the walk if the
    // parent links form a loop.
    const CSndBus* bus = this;
    for (uint32_t depth = 0; bus && depth < kMaxBusDepth; ++depth, bus = bus->ParentBusNode())
        if (bus->key == id)
            return true;
    return false;
}

bool CSndBus::IsMixingBus() const
{
    // An effect chunk alone is not enough: its first effect must be set, unless the bus is
    // environmental.
    return (m_pFXChunk && m_pFXChunk->fxID != 0) || m_bIsEnvironmental;
}

CSndAudioNode* CSndBus::GetMixingBus()
{
    // The master bus does not name itself here even when it has an effect; the base class answers
    // for it.
    if (IsMixingBus() && !IsMasterBus())
        return this;
    return CSndActiveParent<CSndParameterNodeBase>::GetMixingBus();
}

CSndAudioNode* CSndBus::GetLimitingBus()
{
    // The nearest bus upwards that has its own instance limit, or null when none has one.
    if (MaxNumInstOverrideParent())
        return this;
    return m_pParentBus ? m_pParentBus->GetLimitingBus() : nullptr;
}

bool CSndBus::IsInstanceCountCompatible(uint32_t busID) const
{
    // The ID is compared before the limit is tested, so a bus with its own limit still matches
    // itself but hides what lies above it. If A is under B, B under C, and only B has its own
    // limit, A is compatible with B but not with C.
    const CSndBus* bus = this;
    for (uint32_t depth = 0; bus && depth < kMaxBusDepth; ++depth) {
        if (bus->key == busID)
            return true;
        if (bus->MaxNumInstOverrideParent())
            return false;
        bus = bus->ParentBusNode();
    }
    return false;
}

bool CSndBus::GetStateSyncTypes(uint32_t group, CSndStateSyncArray* list)
{
    CSndBus* bus = this;
    for (uint32_t depth = 0; bus && depth < kMaxBusDepth; ++depth, bus = bus->ParentBusNode())
        if (bus->m_syncs.CheckSyncTypes(group, list))
            return true;
    return false;
}

// ---- actions ---------------------------------------------------------------------------------

SNDRESULT CSndBus::ExecuteAction(ActionParams& params)
{
    if (!IsActive())
        return SND_Success;
    // Pause passes true, and every other action type passes false.
    if (params.isMasterCall)
        PauseTransitions(params.eType == eSndActionParam_Pause);
    params.isFromBus = true;
    // Goes from the last child down and tests the index again, because an action may shrink the
    // list. If 5 children become 2 while index 4 is handled, indices 3 and 2 are skipped and the
    // loop goes on at 1.
    for (uint32_t i = m_children.Count(); i-- > 0;)
        if (i < m_children.Count())
            m_children[i].node->ExecuteAction(params);
    return SND_Success;
}

SNDRESULT CSndBus::ExecuteActionExcept(ActionParamsExcept& params)
{
    // Only an action without a game object touches the bus's own transitions; one for a single
    // object must not stop what all objects share.
    if (!params.gameObject)
        PauseTransitions(params.eType == eSndActionParam_Pause);
    params.isFromBus = true;
    for (uint32_t i = m_children.Count(); i-- > 0;) {
        if (i >= m_children.Count())
            continue;
        // A child named as an exception is left out with everything below it; the others check the
        // exceptions again further down.
        if (!IsException(m_children[i].id, params.exceptions, params.exceptionCount))
            m_children[i].node->ExecuteActionExceptParentCheck(params);
    }
    return SND_Success;
}

void CSndBus::MuteNotification(float ratio, const SndMutedMapItem& item, bool)
{
    // The caller's flag is not used: from a bus downwards it is true.
    CSndParameterNodeBase::MuteNotification(ratio, item, true);
    for (const SChild& c : m_children)
        if (c.node->IsActive())
            c.node->MuteNotification(ratio, item, true);
}

// ---- parameters ------------------------------------------------------------------------------

SNDRESULT CSndBus::GetAudioParameters(SndSoundParams& params, uint32_t mask, CSndMuteMap& muteMap,
                                      CSndRegisteredObj* object, bool firstRefresh, SndPBIModValues& offsets,
                                      bool followBus)
{
    if (IsMixingBus()) {
        // The mixer applies this bus's and its ancestors' volume and LFE.
        mask &= ~uint32_t(eSndParamMask_Volume | eSndParamMask_LFE);
    } else {
        // One limited duck value lowers both volume and LFE.
        const float ducked = GetDuckedVolume();
        params.Volume += ducked;
        params.LFE += ducked;
    }
    GetAudioStateParams(params, mask);
    AddBaseValues(params, mask, nullptr);
    // A bus has a single set of changed values for all objects, hence the null object.
    if (const CSndSIS* sis = m_syncs.SIS(nullptr)) {
        if (mask & eSndParamMask_Volume)
            params.Volume += sis->m_volume;
        if (mask & eSndParamMask_LFE)
            params.LFE += sis->m_lfe;
        params.LPF += sis->m_lpf;
        params.Pitch += sis->m_pitch;
        // A ratio of 1 mutes nothing and needs no entry in the map.
        if (sis->m_muteRatio != 1.0f)
            muteMap.Set({this, kSndMutedMapGlobal}, sis->m_muteRatio);
    }
    if (CSndBus* parent = ParentBusNode())
        parent->GetAudioParameters(params, mask, muteMap, object, firstRefresh, offsets, followBus);
    return SND_Success;
}

float CSndBus::GetBusEffectiveVolume(BusVolumeType type)
{
    SndSoundParams state = {};
    uint32_t mask = eSndParamMask_Volume;
    GetAudioStateParams(state, mask);
    float volume = state.Volume;
    // GetAudioStateParams can clear the mask bit; the bus's own volume and its game-parameter
    // value count only while it is still set.
    if (mask & eSndParamMask_Volume)
        volume += m_sVolume / 10.0f + RTPCValue(eSndParam_Volume, nullptr);
    if (const CSndSIS* sis = m_syncs.SIS(nullptr))
        volume += sis->m_volume;
    volume += GetDuckedVolume();
    CSndBus* parent = ParentBusNode();
    // Towards the next mixing bus the sum stops below a parent that mixes, since that one applies
    // its own volume. With -3 here, -2 at a plain parent and -4 at a mixing grandparent, the sum
    // is -5, or -9 up to the top.
    if (parent && (type == eBusVolume_ToTop || !parent->IsMixingBus()))
        volume += parent->GetBusEffectiveVolume(type);
    return volume;
}

void CSndBus::ParamNotification(NotifParams& params)
{
    params.bIsFromBus = true;
    // Volume and LFE changes end at a mixing bus, because GetAudioParameters leaves both out of
    // the sounds' own values from here up. Other parameters, such as pitch, go on to the children.
    if (IsMixingBus()) {
        if (params.eParamID == eSndParam_Volume) {
            if (!IsMasterBus())
                CSndLEngine::SetBusVolume(key, params.fValue);
            return;
        }
        if (params.eParamID == eSndParam_LFE)
            return;
    }
    if (!IsActive())
        return;
    for (const SChild& c : m_children)
        if (c.node->IsActive())
            c.node->ParamNotification(params);
}

void CSndBus::RecalcNotification()
{
    // ParamNotification hands on a change; this sets the whole volume, added up again from the
    // buses below the next mixing bus.
    if (IsMixingBus() && !IsMasterBus())
        CSndLEngine::ForceBusVolume(key, GetBusEffectiveVolume(eBusVolume_ToNextMixingBus));
    for (const SChild& c : m_children)
        if (c.node->IsActive())
            c.node->RecalcNotification();
}

CSndSIS* CSndBus::GetSIS(CSndRegisteredObj*)
{
    // Callers ask for these values in order to change them, so the bus is marked as modified even
    // when they already exist.
    if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
        registry->SetNodeIDAsModified(key);
    if (CSndSIS* sis = m_syncs.SIS(nullptr))
        return sis;
    uint8_t bypass = 0;
    // New values start with the bypass of slot 0 as it stands: a game parameter decides when it
    // drives the bypass and an effect is set, otherwise bit 0 from the effect chunk.
    if (m_pFXChunk) {
        if (HasRTPC(eSndParam_BypassFX0) && m_pFXChunk->fxID)
            bypass = RTPCValue(eSndParam_BypassFX0, nullptr) != 0.0f ? 1 : 0;
        else
            bypass = m_pFXChunk->bitsMainFXBypass & 1;
    }
    return m_syncs.CreateSIS(nullptr, bypass);
}

void CSndBus::SetValue(ENodeValue kind, CSndRegisteredObj*, uint32_t meaning, float value, SndCurveInterpolation curve,
                       int32_t ms)
{
    if (CSndSIS* sis = GetSIS(nullptr))
        m_syncs.StartSisTransitions(sis, kind, value, SndValueMeaning(meaning), curve, ms);
}

void CSndBus::ResetValue(ENodeValue kind, SndCurveInterpolation curve, int32_t ms)
{
    // Without changed values there is nothing to reset, so none are created just for that.
    if (m_syncs.SIS(nullptr))
        SetValue(kind, nullptr, SndValueMeaning_Default, 0.0f, curve, ms);
}

void CSndBus::Mute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms)
{
    // A bus is shared by all objects, so a mute for a single object does nothing here.
    if (object)
        return;
    if (CSndSIS* sis = GetSIS(nullptr))
        m_syncs.StartSisMuteTransitions(sis, 0.0f, curve, ms);
}

void CSndBus::Unmute(CSndRegisteredObj* object, SndCurveInterpolation curve, int32_t ms)
{
    CSndSIS* sis = object ? nullptr : m_syncs.SIS(nullptr);
    // No values, or a ratio of 1, means the bus is not muted. Unlike Mute, this creates nothing,
    // and it marks the bus as modified itself because it does not go through GetSIS.
    if (!sis || sis->m_muteRatio == 1.0f)
        return;
    if (CSndRegistryMgr* registry = SND::SoundEngine::g_pRegistryMgr)
        registry->SetNodeIDAsModified(key);
    m_syncs.StartSisMuteTransitions(sis, 1.0f, curve, ms);
}

void CSndBus::ApplyMaxNumInstances(uint16_t max, CSndRegisteredObj* object, bool fromRTPC)
{
    // The limiter of the instances below the bus comes with the instance
    // limits; the bus keeps its own maximum.
    if (object || (fromRTPC && m_u16MaxNumInstance == 0))
        return;
    if (m_pActivityChunk)
        m_pActivityChunk->limiter.SetMaxInstances(max);
    // A value from a game parameter reaches only the limiter; the bus's own maximum stays as it
    // was.
    if (!fromRTPC)
        m_u16MaxNumInstance = max;
}

void CSndBus::Volume(float dB)
{
    // Listeners get the difference, so it has to be taken before the stored value is replaced.
    // From -3 dB to -5 dB, -2 is sent and -50 stored.
    Notification(eSndParam_Volume, dB - m_sVolume / 10.0f, nullptr);
    m_sVolume = ToTenths(dB);
}

void CSndBus::LFEVolume(float dB)
{
    Notification(eSndParam_LFE, dB - m_sLFE / 10.0f, nullptr);
    m_sLFE = ToTenths(dB);
}

void CSndBus::Pitch(float cents)
{
    Notification(eSndParam_Pitch, cents - m_sPitch, nullptr);
    m_sPitch = int16_t(cents);
}

void CSndBus::LPF(float lpf)
{
    Notification(eSndParam_LPF, lpf - m_LPF, nullptr);
    m_LPF = uint8_t(lpf);
}

// ---- effects -----------------------------------------------------------------------------------

void CSndBus::GetFX(uint32_t slot, SndFXDesc& desc, CSndRegisteredObj*)
{
    // Cleared first, so a slot without an effect hands back an empty description.
    sndClearFXDesc(desc);
    if (!(desc.pFx = sndFindSlotEffect(m_pFXChunk, slot)))
        return;
    // A bus's values are node-wide: the all-objects bits, else its own.
    desc.bIsBypassed = m_pFXChunk->fxID && HasRTPC(eSndParam_BypassFX0 + slot)
                           ? RTPCValue(eSndParam_BypassFX0 + slot, nullptr) != 0.0f
                           : (m_syncs.BypassBits(nullptr) >> slot) & 1;
}

int32_t CSndBus::GetFXDataID(uint32_t slot, uint32_t dataIndex, uint32_t& dataID)
{
    return sndNodeGetFXDataID(this, slot, dataIndex, dataID);
}

bool CSndBus::GetBypassAllFX(CSndRegisteredObj*)
{
    if (!m_pFXChunk)
        return false;
    // A game parameter that drives this bypass wins over the stored bit.
    if (HasRTPC(eSndParam_BypassAllFX))
        return RTPCValue(eSndParam_BypassAllFX, nullptr) != 0.0f;
    return (m_syncs.BypassBits(nullptr) >> 4) & 1;
}

void CSndBus::NotifyBypass(uint32_t bits, uint32_t, CSndRegisteredObj*, void*)
{
    if (m_bIsEnvironmental && !IsMasterBus() && SND::SoundEngine::g_pEnvironmentMgr)
        SND::SoundEngine::g_pEnvironmentMgr->SetBypassAllEnvironments((bits & 0x11) != 0);
}

// ---- counts ---------------------------------------------------------------------------------------

SNDRESULT CSndBus::IncrementPlayCount(CounterParameters& params)
{
    ++m_uPlayCount;
    SNDRESULT result = SND_Success;
    // The parameters are passed by reference up the whole chain, so once a bus has set this flag,
    // no bus above it counts the instance against a limit again.
    if (!params.bMaxConsidered && OwnsBusLimit()) {
        // The bus-level count of the instance limits, at one bus of the chain.
        params.bMaxConsidered = 1;
        result = IncrementPlayCountGlobal(params.fPriority, params.ui16NumKicked, params.pBusLimiter);
    }
    // The parents count even when the limit above gave a failure, because DecrementPlayCount
    // climbs in the same way and the counts must match.
    if (CSndBus* parent = ParentBusNode())
        sndMergeCountResult(result, parent->IncrementPlayCount(params));
    // Only the step from 0 to 1 starts the duck. It also cancels a recovery under way, since
    // DuckNotif acts only in the recovering state.
    if (m_uPlayCount == 1)
        SetDuckState(eDuckState_Ducking);
    return result;
}

void CSndBus::DecrementPlayCount(CounterParameters& params)
{
    // A decrement too many stops here and does not lower the counts of the parents.
    if (m_uPlayCount == 0)
        return;
    --m_uPlayCount;
    if (!params.bMaxConsidered && OwnsBusLimit()) {
        params.bMaxConsidered = 1;
        DecrementPlayCountGlobal();
    }
    if (CSndBus* parent = ParentBusNode())
        parent->DecrementPlayCount(params);
    if (m_uPlayCount != 0)
        return;
    // The duck ends at once unless the delayed action is really queued: no delay, no targets or
    // any failed step below leaves this value in place.
    EDuckState next = eDuckState_Idle;
    CSndAudioMgr* audio = SND::SoundEngine::g_pAudioMgr;
    if (m_RecoveryTime && m_duckTargets.Count() && audio) {
        // The duck ends after the recovery delay, unless a voice starts first.
        CSndActionDuck* action = CSndActionDuck::Create(SndActionType_Duck, 0);
        SndPendingAction* pending = action ? SndPendingAction::Create(nullptr) : nullptr;
        if (pending && action->Delay(m_RecoveryTime, 0, 0) == SND_Success) {
            action->SetElementID(key);
            pending->pAction = action;
            audio->EnqueueOrExecuteAction(pending);
            // The queue has the entry now; clearing the pointer keeps it from being destroyed
            // below.
            pending = nullptr;
            next = eDuckState_Recovering;
        }
        if (pending)
            SndPendingAction::Destroy(pending);
        if (action)
            action->Release();
    }
    SetDuckState(next);
}

void CSndBus::IncrementVirtualCount(CounterParameters& params)
{
    ++m_uVirtualCount;
    if (!params.bMaxConsidered && OwnsBusLimit()) {
        params.bMaxConsidered = 1;
        IncrementVirtualCountGlobal();
    }
    if (CSndBus* parent = ParentBusNode())
        parent->IncrementVirtualCount(params);
}

void CSndBus::DecrementVirtualCount(CounterParameters& params)
{
    // The count stops at 0, but the limit and the parents are still handled, unlike in
    // DecrementPlayCount.
    if (m_uVirtualCount)
        --m_uVirtualCount;
    if (!params.bMaxConsidered && OwnsBusLimit()) {
        params.bMaxConsidered = 1;
        DecrementVirtualCountGlobal(params.ui16NumKicked, params.bAllowKick);
    }
    if (CSndBus* parent = ParentBusNode())
        parent->DecrementVirtualCount(params);
}

bool CSndBus::IncrementActivityCount(uint16_t flags)
{
    ++m_uActivityCount;
    // The caller's flags are not passed on, each parent gets 3. The top bus returns true, and so
    // does the whole climb.
    if (CSndBus* parent = ParentBusNode())
        return parent->IncrementActivityCount(3);
    return true;
}

void CSndBus::DecrementActivityCount(uint16_t flags)
{
    if (m_uActivityCount)
        --m_uActivityCount;
    if (CSndBus* parent = ParentBusNode())
        parent->DecrementActivityCount(3);
}

void CSndBus::CountInstance(CSndAudioNode* node, bool starts)
{
    // Climbs from the node to the first one that is attached to a bus.
    for (uint32_t depth = 0; node && depth < kMaxBusDepth; ++depth, node = node->Parent()) {
        CSndAudioNode* bus = node->ParentBus();
        if (!bus || bus->NodeCategory() != eSndNodeCategory_Bus)
            continue;
        CounterParameters params = sndCounterParams(0.0f, nullptr, false);
        if (starts)
            static_cast<CSndBus*>(bus)->IncrementPlayCount(params);
        else
            static_cast<CSndBus*>(bus)->DecrementPlayCount(params);
        // One bus is enough: the count climbs to its parents by itself, and going on would count
        // the instance twice.
        return;
    }
}

// ---- ducking ---------------------------------------------------------------------------------------

void CSndBus::SetDuckState(EDuckState state)
{
    // The state is set first because UpdateDuckedBus chooses its action by it.
    m_eDuckState = state;
    UpdateDuckedBus();
}

void CSndBus::DuckNotif()
{
    // Called when the recovery delay is over. If an instance has started meanwhile, the state is
    // ducking again and the duck stays.
    if (m_eDuckState == eDuckState_Recovering)
        SetDuckState(eDuckState_Idle);
}

CSndDuckItem* CSndBus::DuckItem(uint32_t duckerID, bool create)
{
    for (SDuckItemEntry& entry : m_duckItems)
        if (entry.duckerID == duckerID)
            return entry.item;
    // Only the start of a duck asks for a new item. Recovering and ending do without, since a
    // ducker without an item has lowered nothing.
    if (!create || m_duckItems.Count() >= kMaxDuckEntries)
        return nullptr;
    CSndDuckItem* item = new CSndDuckItem;
    if (!item)
        return nullptr;
    if (!m_duckItems.Add({duckerID, item})) {
        delete item;
        return nullptr;
    }
    item->Init(this);
    return item;
}

float CSndBus::GetDuckedVolume() const
{
    float volume = 0.0f;
    for (const SDuckItemEntry& entry : m_duckItems)
        volume += entry.item->m_EffectiveVolume;
    // The limit is the lowest total allowed: -6 and -9 add up to -15, which a limit of -12 holds
    // at -12.
    return volume < m_fMaxDuckVolume ? m_fMaxDuckVolume : volume;
}

void CSndBus::UpdateDuckedBus()
{
    for (uint32_t i = 0; i < m_duckTargets.Count(); ++i) {
        const SndDuckTarget target = m_duckTargets[i];
        // Targets are looked up by ID on each state change, so one that is not loaded is passed
        // over and can still be ducked later.
        CSndBus* bus = busAndAddRef(target.busID);
        if (!bus)
            continue;
        switch (m_eDuckState) {
        case eDuckState_Ducking:
            if (CSndDuckItem* item = bus->DuckItem(key, true))
                bus->StartDuckTransitions(item, target.volume, SndValueMeaning_Offset, target.curve,
                                          target.fadeOutMs);
            break;
        case eDuckState_Recovering:
            // Hold the value reached until the recovery ends.
            if (CSndDuckItem* item = bus->DuckItem(key, false))
                bus->StartDuckTransitions(item, item->m_EffectiveVolume, SndValueMeaning_Independent, kSndCurveLinear,
                                          0);
            break;
        default:
            // The idle state takes this ducker's share back to 0 over the target's fade-in time.
            if (CSndDuckItem* item = bus->DuckItem(key, false))
                bus->StartDuckTransitions(item, 0.0f, SndValueMeaning_Default, target.curve, target.fadeInMs);
            break;
        }
        bus->Release();
    }
}

void CSndBus::StartDuckTransitions(CSndDuckItem* item, float value, SndValueMeaning meaning,
                                   SndCurveInterpolation curve, int32_t ms)
{
    CSndTransitionManager* manager = transitions();
    if (item->m_pTransition && manager) {
        // With time to run, the transition already under way is turned towards the new value, so
        // an item has no second one.
        if (ms != 0) {
            manager->ChangeParameter(item->m_pTransition, eTransTarget_Volume, value, ms, curve, meaning);
            return;
        }
        // A change at once ends the running transition here: redirected, it
        // would stay until the next frame, and a duck started meanwhile
        // would add its depth to the value it was frozen at.
        item->Term();
    }
    const float target = meaning == SndValueMeaning_Default ? 0.0f : value;
    // Nothing to fade: the value is already reached, no time is given or there is no manager. It
    // is set through the same callback a transition uses, so the bus still sends its change.
    if (item->m_EffectiveVolume == target || ms == 0 || !manager) {
        item->TransUpdateValue(eTransTarget_Volume, target, true);
        return;
    }
    // Starts from the value reached, so a fade that takes over halfway does not jump: an item at
    // -4 returns to 0 from -4, not from its full depth.
    TransitionParameters p = {item, eTransTarget_Volume, item->m_EffectiveVolume, target, ms, curve, true, true};
    item->m_pTransition = manager->AddTransitionToList(p, true, eSndTransitionCategory_Other);
}

// ---- SND::CSndBusCtx ------------------------------------------------------------------------------

namespace SND {

uint32_t CSndBusCtx::ID() const
{
    // Without a bus the context answers with neutral values: ID 0 here, not environmental, data ID
    // -1 and an empty effect description.
    return m_pBus ? m_pBus->key : 0;
}

bool CSndBusCtx::IsEnvironmental() const
{
    return m_pBus && m_pBus->IsEnvironmental();
}

int32_t CSndBusCtx::GetFXDataID(uint32_t slot, uint32_t dataIndex, uint32_t& dataID) const
{
    return m_pBus ? m_pBus->GetFXDataID(slot, dataIndex, dataID) : -1;
}

void CSndBusCtx::GetFX(uint32_t environmentID, uint32_t slot, SndFXDesc& desc) const
{
    sndClearFXDesc(desc);
    if (!m_pBus)
        return;
    // An ordinary bus describes its own slots. An environmental one takes the effect from the
    // share set with the environment's ID, in slot 0 only, and the description then carries a
    // reference on it.
    if (!m_pBus->IsEnvironmental()) {
        m_pBus->GetFX(slot, desc, nullptr);
        return;
    }
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (slot == 0 && index)
        desc.pFx = index->tables[eSndIndex_FxShareSets].GetPtrAndAddRef(environmentID);
}

}  // namespace SND
