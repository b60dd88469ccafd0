// CSndBankMgr's chunk readers: the hierarchy items (HIRC), the bank names
// (STID), the global settings (STMG), the obstruction and occlusion curves
// (ENVS) and the source record of sound bodies (see snd_bank_mgr.h).
//
// Each reader takes its whole chunk body from the bank reader and checks
// every count, size and offset against it: a field that would lie past the
// body gives 7 and nothing past the body is read.
#include "sound/snd_bank_mgr.h"

#include "engine/core/byteorder.h"
#include "sound/snd_action.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_event.h"
#include "sound/snd_node_base.h"
#include "sound/snd_environments.h"
#include "sound/snd_state.h"

#include <cstring>

namespace {

const SNDRESULT kMalformedChunk = 7;
const uint32_t kItemHeaderBytes = 5;
const SNDRESULT kNotTaken = 3;  // the external handler leaves the item
const uint32_t kObsOccCurves = 4;
const uint32_t kCurvePointBytes = 12;
const uint32_t kStateTransitionBytes = 12;
const uint32_t kSwitchPointBytes = 12;
const uint32_t kGameParameterBytes = 8;
const uint32_t kPriorityOfBank = 2;  // settings from a bank yield to the game's

// Skips count records of recordBytes; false when they run past the body.
bool skipRecords(CByteReader& in, uint32_t count, uint32_t recordBytes)
{
    if (count > in.remaining() / recordBytes) {
        in.fail();
        return false;
    }
    return in.skip(size_t(count) * recordBytes);
}

}  // namespace

SNDRESULT CSndBankMgr::LoadSource(const uint8_t*& body, uint32_t& remaining, SndBankSourceData& source)
{
    memset(&source, 0, sizeof source);
    CByteReader in(body, remaining);
    source.pluginID = in.be32();
    source.streamType = in.be32();
    source.sourceID = in.be32();
    source.fileID = in.be32();
    if (source.streamType != 1) {
        source.fileOffset = in.be32();
        source.mediaSize = in.be32();
    }
    source.sourceFlags = in.u8();
    if (!in.ok())
        return kMalformedChunk;
    switch (source.pluginID & 0xF) {
    case eSndPluginType_None:
        break;
    case eSndPluginType_Codec:
        if (source.streamType == 0)
            source.mediaKind = eSndSourceKind_InMemory;
        else if (source.streamType == 1 || source.streamType == 2)
            source.mediaKind = eSndSourceKind_Streamed;
        else
            return SND_Fail;
        break;
    case eSndPluginType_Source:
    case eSndPluginType_MotionSource:
        source.paramSize = in.be32();
        source.params = in.view(source.paramSize);
        if (!in.ok())
            return kMalformedChunk;
        source.mediaKind = eSndSourceKind_Plugin;
        break;
    default:
        return SND_Fail;
    }
    body += in.pos();
    remaining -= uint32_t(in.pos());
    return SND_Success;
}

namespace {

// While no master bus is loaded, a bank's first motion bus becomes the
// master motion bus; the one before comes back when the bank has none.
class CMasterMotionBusBracket {
public:
    explicit CMasterMotionBusBracket(bool active)
        : m_active(active && gSndObjectSystems.takeMasterMotionBus && gSndObjectSystems.restoreMasterMotionBus)
    {
        if (!m_active)
            return;
        OSLockMutex(&g_csMain);
        m_pHeld = gSndObjectSystems.takeMasterMotionBus();
        OSUnlockMutex(&g_csMain);
    }
    ~CMasterMotionBusBracket()
    {
        if (!m_active)
            return;
        OSLockMutex(&g_csMain);
        gSndObjectSystems.restoreMasterMotionBus(m_pHeld);
        OSUnlockMutex(&g_csMain);
    }

private:
    bool m_active;
    CSndAudioNode* m_pHeld = nullptr;
};

}  // namespace

SNDRESULT CSndBankMgr::ProcessHircChunk(CSndUsageSlot* slot, uint32_t size)
{
    CMasterMotionBusBracket motionBracket(!m_bMasterBusLoaded);
    // Items are taken one by one from the reader (the external handler reads
    // its items' bodies itself), each checked against what is left of the
    // chunk.
    const uint8_t* countField = size >= 4 ? m_reader.GetData(4) : nullptr;
    if (!countField)
        return size >= 4 ? SND_BankReadError : kMalformedChunk;
    uint32_t left = size - 4;
    uint32_t count = readBE32(countField);
    if (count > left / kItemHeaderBytes)
        return kMalformedChunk;
    // Room for every item of the chunk in the bank's list.
    if (count) {
        // A count whose list no 32-bit size can hold is a list that cannot be had.
        const uint64_t capacity = uint64_t(slot->itemCount) + count;
        const uint64_t bytes = capacity * sizeof(CSndIndexable*);
        if (bytes > 0xFFFFFFFFu)
            return SND_Fail;
        CSndIndexable** grown = static_cast<CSndIndexable**>(sndBankAlloc(uint32_t(bytes)));
        if (!grown)
            return SND_Fail;
        if (slot->itemCount)
            memcpy(grown, slot->itemsBegin, slot->itemCount * sizeof(CSndIndexable*));
        sndBankFree(slot->itemsBegin);
        slot->itemsBegin = grown;
        slot->itemCapacity = uint32_t(capacity);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (left < kItemHeaderBytes)
            return kMalformedChunk;
        const uint8_t* header = m_reader.GetData(kItemHeaderBytes);
        if (!header)
            return SND_BankReadError;
        left -= kItemHeaderBytes;
        SndBank::SNDBKSubHircSection section = {header[0], readBE32(header + 1)};
        if (section.dwSectionSize > left)
            return kMalformedChunk;
        SNDRESULT result;
        const uint8_t type = section.eHircType;
        if (type == eSndHirc_None || (type >= eSndHirc_MusicSegment && type <= eSndHirc_MusicRanSeq) ||
            type >= eSndHirc_Count) {
            result = ReadExternalItem(slot, section);
        } else {
            const uint8_t* item = m_reader.GetData(section.dwSectionSize);
            result = item ? ReadItem(slot, section.eHircType, item, section.dwSectionSize) : SND_BankReadError;
        }
        if (result != SND_Success)
            return result;
        left -= section.dwSectionSize;
    }
    uint32_t skipped = 0;
    m_reader.Skip(left, skipped);
    return skipped == left ? SND_Success : SND_BankReadError;
}

// Music and unknown item types: the external handler's, or skipped. The
// handler must read no further than the item's body; what it leaves of
// the body is skipped.
SNDRESULT CSndBankMgr::ReadExternalItem(CSndUsageSlot* slot, const SndBank::SNDBKSubHircSection& section)
{
    const uint32_t before = m_reader.Consumed();
    SNDRESULT result = kNotTaken;
    if (SND::SoundEngine::SndExternalBankHandler handler = SND::SoundEngine::GetExternalBankHandler())
        result = handler(section, slot, slot->bankID);
    const uint32_t consumed = m_reader.Consumed() - before;
    if (consumed > section.dwSectionSize)
        return kMalformedChunk;
    if (result != kNotTaken && result != SND_Success)
        return result;
    uint32_t skipped = 0;
    m_reader.Skip(section.dwSectionSize - consumed, skipped);
    return skipped == section.dwSectionSize - consumed ? SND_Success : kMalformedChunk;
}

namespace {

void releaseUnderMainLock(CSndIndexable* object)
{
    OSLockMutex(&g_csMain);
    object->Release();
    OSUnlockMutex(&g_csMain);
}

}  // namespace

// An action: shared when indexed; a play action whose parameters were not
// read yet reads its body again.
SNDRESULT CSndBankMgr::ReadAction(const uint8_t* body, uint32_t size, CSndIndexable*& item)
{
    if (size < 8)
        return kMalformedChunk;
    CSndAction* action = CSndAction::GetAndAddRef(readBE32(body));
    SNDRESULT result = SND_Success;
    if (action) {
        if (action->ActionType() == SndActionType_Play && !action->ParamsRead()) {
            OSLockMutex(&g_csMain);
            result = action->SetInitialValues(body, size);
            OSUnlockMutex(&g_csMain);
        }
    } else {
        OSLockMutex(&g_csMain);
        action = CSndAction::Create(readBE32(body + 4) & kSndActionTypeMask, readBE32(body));
        result = action ? action->SetInitialValues(body, size) : SND_Fail;
        OSUnlockMutex(&g_csMain);
    }
    if (result != SND_Success && action)
        releaseUnderMainLock(action);
    item = result == SND_Success ? action : nullptr;
    return result;
}

// An event: shared when indexed, never read again; a new one enters the
// index only once its body read well.
SNDRESULT CSndBankMgr::ReadEvent(const uint8_t* body, uint32_t size, CSndIndexable*& item)
{
    if (size < 4)
        return kMalformedChunk;
    CSndEvent* event = CSndEvent::GetAndAddRef(readBE32(body));
    SNDRESULT result = SND_Success;
    if (!event) {
        if (!(event = CSndEvent::CreateNoIndex(readBE32(body))))
            return SND_InsufficientMemory;
        OSLockMutex(&g_csMain);
        result = event->SetInitialValues(body, size);
        OSUnlockMutex(&g_csMain);
        if (result == SND_Success)
            event->AddToIndex();
        else
            releaseUnderMainLock(event);
    }
    item = result == SND_Success ? event : nullptr;
    return result;
}

SNDRESULT CSndBankMgr::ReadItem(CSndUsageSlot* slot, uint8_t type, const uint8_t* body, uint32_t size)
{
    if (!SND::SoundEngine::g_pIndex)
        return SND_Success;
    if (type == eSndHirc_Action || type == eSndHirc_Event) {
        CSndIndexable* item = nullptr;
        SNDRESULT result = type == eSndHirc_Action ? ReadAction(body, size, item) : ReadEvent(body, size, item);
        if (item && slot->itemCount < slot->itemCapacity)
            slot->itemsBegin[slot->itemCount++] = item;
        else if (item)
            releaseUnderMainLock(item);
        return result;
    }
    ESndIndexTable table = sndIndexOfHircType(type);
    bool objectType = type == eSndHirc_State || type == eSndHirc_Sound ||
                      (type >= eSndHirc_RanSeqCntr && type <= eSndHirc_LayerCntr) ||
                      (type >= eSndHirc_Attenuation && type <= eSndHirc_FxCustom);
    // Music and unknown types go to the external handler before this.
    if (!objectType || table == eSndIndex_Count)
        return SND_Success;
    if (type != eSndHirc_State && !gSndObjectSystems.createItem)
        return SND_Success;  // the program has no sound objects library
    if (size < 4)
        return kMalformedChunk;
    uint32_t id = readBE32(body);
    CSndIndexTable& index = SND::SoundEngine::g_pIndex->tables[table];
    // Every object in these indexes is a bank item object.
    CSndHircObject* object = static_cast<CSndHircObject*>(index.GetPtrAndAddRef(id));
    if (object) {
        // Shared with a bank read before: read again only where the object asks.
        if (object->ReadAgainWhenShared()) {
            OSLockMutex(&g_csMain);
            SNDRESULT result = object->SetInitialValues(body, size, slot, true);
            OSUnlockMutex(&g_csMain);
            if (result != SND_Success) {
                object->Release();
                return result;
            }
        }
    } else {
        if (type == eSndHirc_Bus && !m_bMasterBusLoaded && gSndObjectSystems.clearMasterBus)
            gSndObjectSystems.clearMasterBus();
        OSLockMutex(&g_csMain);
        object = type == eSndHirc_State ? CSndState::Create(id) : gSndObjectSystems.createItem(type, id);
        SNDRESULT result = object ? object->SetInitialValues(body, size, slot, false) : SND_InsufficientMemory;
        OSUnlockMutex(&g_csMain);
        if (result != SND_Success) {
            if (object)
                releaseUnderMainLock(object);
            return result;
        }
        if (type == eSndHirc_Bus)
            m_bMasterBusLoaded = true;
    }
    if (slot->itemCount < slot->itemCapacity)
        slot->itemsBegin[slot->itemCount++] = object;
    else
        object->Release();
    return SND_Success;
}

SNDRESULT CSndBankMgr::ProcessStringMappingChunk(uint32_t size)
{
    const uint8_t* body = m_reader.GetData(size);
    if (!body)
        return SND_BankReadError;
    CByteReader in(body, size);
    while (in.ok() && !in.atEnd()) {
        in.be32();  // string type
        uint32_t count = in.be32();
        for (uint32_t i = 0; i < count && in.ok(); ++i) {
            uint32_t bankID = in.be32();
            uint8_t length = in.u8();
            const uint8_t* name = in.view(length);
            if (!name)
                break;
            char stem[256];
            memcpy(stem, name, length);
            stem[length] = 0;
            UpdateBankName(bankID, stem);
        }
    }
    return in.ok() ? SND_Success : kMalformedChunk;
}

namespace {

// State groups, switch groups driven by game parameters and game parameter
// defaults, in file order (the sizes were checked by the caller); the first
// failing call ends the chunk with its result.
SNDRESULT applyGameSyncs(const uint8_t* body, uint32_t size)
{
    CSndStateMgr* states = SND::SoundEngine::g_pStateMgr;
    CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
    CByteReader in(body, size);
    SNDRESULT result = SND_Success;
    uint32_t groups = in.be32();
    for (uint32_t i = 0; i < groups && result == SND_Success; ++i) {
        uint32_t group = in.be32();
        int32_t ms = int32_t(in.be32());
        uint32_t transitions = in.be32();
        if (states && (result = states->AddStateGroup(group)) != SND_Success)
            return SND_Fail;
        if (states)
            result = states->SetdefaultTransitionTime(group, ms);
        for (uint32_t t = 0; t < transitions; ++t) {
            uint32_t from = in.be32(), to = in.be32();
            int32_t time = int32_t(in.be32());
            if (states && result == SND_Success)
                result = states->AddStateTransition(group, from, to, time, false);
        }
    }
    uint32_t switches = result == SND_Success ? in.be32() : 0;
    for (uint32_t i = 0; i < switches && result == SND_Success; ++i) {
        uint32_t group = in.be32();
        uint32_t rtpcID = in.be32();
        uint32_t count = in.be32();
        CSndPodArray<SndRTPCGraphPointBase<uint32_t>> points;
        if (!points.Reserve(count ? count : 1))
            return SND_InsufficientMemory;
        for (uint32_t p = 0; p < count; ++p) {
            SndRTPCGraphPointBase<uint32_t> point;
            point.From = in.beFloat();
            point.To = in.be32();
            point.Interp = in.be32();
            points.Add(point);
        }
        if (rtpc)
            result = rtpc->AddSwitchRTPC(group, rtpcID, points.Data(), count);
        // A group whose table was refused (no points) stays without one and
        // answers switch 0.
        if (result == SND_InvalidParameter)
            result = SND_Success;
    }
    uint32_t parameters = result == SND_Success ? in.be32() : 0;
    for (uint32_t i = 0; i < parameters; ++i) {
        uint32_t rtpcID = in.be32();
        float value = in.beFloat();
        if (rtpc)
            rtpc->SetDefaultParamValue(rtpcID, value);
    }
    return result;
}

}  // namespace

SNDRESULT CSndBankMgr::ProcessGlobalSettingsChunk(uint32_t size)
{
    const uint8_t* body = m_reader.GetData(size);
    if (!body)
        return SND_BankReadError;
    if (size == 0)
        return SND_Success;
    // The whole chunk is checked before anything of it is applied.
    CByteReader in(body, size);
    float threshold = in.beFloat();
    uint16_t voices = in.be16();
    const size_t groupsAt = in.pos();
    uint32_t groups = in.be32();
    for (uint32_t i = 0; i < groups && in.ok(); ++i) {
        in.skip(8);  // group ID, default transition time
        skipRecords(in, in.be32(), kStateTransitionBytes);
    }
    uint32_t switches = in.be32();
    for (uint32_t i = 0; i < switches && in.ok(); ++i) {
        in.skip(8);  // switch group ID, game parameter ID
        skipRecords(in, in.be32(), kSwitchPointBytes);
    }
    skipRecords(in, in.be32(), kGameParameterBytes);
    if (!in.ok())
        return kMalformedChunk;
    // The audio thread reads all of it per frame under the main lock.
    OSLockMutex(&g_csMain);
    SNDRESULT result = SND::SoundEngine::SetVolumeThresholdInternal(threshold, kPriorityOfBank);
    if (result == SND_Success)
        result = SND::SoundEngine::SetMaxNumVoicesLimitInternal(voices, kPriorityOfBank);
    if (result == SND_Success)
        result = applyGameSyncs(body + groupsAt, uint32_t(size - groupsAt));
    OSUnlockMutex(&g_csMain);
    return result;
}

SNDRESULT CSndBankMgr::ProcessEnvSettingsChunk(uint32_t size)
{
    const uint8_t* body = m_reader.GetData(size);
    if (!body)
        return SND_BankReadError;
    if (size == 0)
        return SND_Fail;
    CByteReader in(body, size);
    for (uint32_t curve = 0; curve < kObsOccCurves && in.ok(); ++curve) {
        in.u8();  // enabled
        in.u8();  // scaling
        skipRecords(in, in.be16(), kCurvePointBytes);
    }
    if (!in.ok())
        return kMalformedChunk;
    // The curves are replaced under the main lock, which the audio thread
    // holds while it reads them.
    CSndEnvironmentsMgr* envs = SND::SoundEngine::g_pEnvironmentMgr;
    CByteReader curves(body, size);
    SNDRESULT result = SND_Success;
    OSLockMutex(&g_csMain);
    for (uint32_t curve = 0; curve < kObsOccCurves && result == SND_Success; ++curve) {
        const auto x = CSndEnvironmentsMgr::eCurveXType(curve / 2);
        const auto y = CSndEnvironmentsMgr::eCurveYType(curve % 2);
        bool enabled = curves.u8() != 0;
        SndCurveScaling scaling = curves.u8();
        uint16_t count = curves.be16();
        CSndPodArray<SndRTPCGraphPoint> points;
        if (!points.Reserve(count ? count : 1)) {
            result = SND_Fail;
            break;
        }
        for (uint32_t p = 0; p < count; ++p) {
            SndRTPCGraphPoint point;
            point.From = curves.beFloat();
            point.To = curves.beFloat();
            point.Interp = curves.be32();
            points.Add(point);
        }
        if (!envs)
            continue;
        envs->SetCurveEnabled(x, y, enabled);
        // A curve without points stays empty (its values pass through).
        if (envs->SetObsOccCurve(x, y, count, points.Data(), scaling) == SND_InsufficientMemory)
            result = SND_Fail;
    }
    OSUnlockMutex(&g_csMain);
    return result;
}
