// CSndMusicSwitchCntr (see snd_music_switch.h).
#include "sound/music/snd_music_switch.h"

#include "engine/core/byteorder.h"
#include "sound/music/snd_music_switch_ctx.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"

#include <algorithm>

namespace {

// An entry in the body is two u32 values, so a count of 3 needs 24 more bytes.
const size_t kEntryBytes = 8;

bool preparationOn()
{
    return SND::SoundEngine::g_settings.bEnableGameSyncPreparation != 0;
}

bool contains(const CSndPodArray<uint32_t>& values, uint32_t value)
{
    for (uint32_t v : values)
        if (v == value)
            return true;
    return false;
}

// Create has more than one way out, and the destructor gives the mutex back on whichever is taken.
struct SMainLock {
    SMainLock() { OSLockMutex(&g_csMain); }
    ~SMainLock() { OSUnlockMutex(&g_csMain); }
};

}  // namespace

CSndMusicSwitchCntr* CSndMusicSwitchCntr::Create(uint32_t id)
{
    SMainLock lock;
    CSndMusicSwitchCntr* node = new CSndMusicSwitchCntr(id);
    if (!node)
        return nullptr;
    // The bank allocator has to be in place before the list first grows, and before the index
    // makes the node known to others.
    node->m_switches.SetAllocator(sndBankAlloc, sndBankFree);
    return sndEnterIndex(node, eSndIndex_AudioNodes);
}

CSndMusicSwitchCntr::~CSndMusicSwitchCntr()
{
    // UnPrepareData counts down before it acts, so the count is set to 1 to make this one call
    // release everything. It must run before Term, because it walks the switch list to find the
    // nodes to unprepare.
    if (m_uPreparedCount && preparationOn()) {
        m_uPreparedCount = 1;
        UnPrepareData();
    }
    m_switches.Term();
}

SNDRESULT CSndMusicSwitchCntr::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    const SNDRESULT result = SetMusicTransNodeParams(in, partial);
    if (result != SND_Success)
        return result;
    // The fields are read into locals first, so a body that ends early leaves the group, default
    // switch and playback flag as they were.
    const uint32_t groupType = in.be32();
    const uint32_t group = in.be32();
    const uint32_t defaultSwitch = in.be32();
    const uint8_t continuePlayback = in.u8();
    const uint32_t count = in.be32();
    // The count is held against the bytes left before it sizes the allocations below.
    if (!in.ok() || !in.has(size_t(count) * kEntryBytes))
        return SND_Fail;
    m_eGroupType = groupType;
    m_ulGroupID = group;
    m_ulDefaultSwitch = defaultSwitch;
    m_bContinuePlayback = continuePlayback != 0;
    if (!count)
        return SND_Success;
    SSwitchEntry* read = static_cast<SSwitchEntry*>(sndBankAlloc(uint32_t(sizeof(SSwitchEntry) * count)));
    uint32_t* order = read ? static_cast<uint32_t*>(sndBankAlloc(uint32_t(sizeof(uint32_t) * count))) : nullptr;
    // The index array stays null when either allocation failed, so one test covers both.
    if (!order) {
        sndBankFree(read);
        return SND_Fail;
    }
    for (uint32_t i = 0; i < count; ++i) {
        read[i].switchID = in.be32();
        read[i].nodeID = in.be32();
        order[i] = i;
    }
    // One entry per switch, where it first appears, with the node of its
    // last entry; sorting keeps this linear-logarithmic for any count.
    std::stable_sort(order, order + count,
                     [read](uint32_t a, uint32_t b) { return read[a].switchID < read[b].switchID; });
    // Entries 5->A, 3->B, 5->C sort to the indexes 1, 0, 2. The run for switch 5 is 0, 2: entry 0
    // takes node C and stands for the run. The list ends as 5->C, 3->B.
    uint32_t unique = 0;
    for (uint32_t i = 0; i < count;) {
        uint32_t end = i + 1;
        while (end < count && read[order[end]].switchID == read[order[i]].switchID)
            ++end;
        // The stable sort keeps equal switch IDs in body order, so the run's first index is the
        // first entry and its last index the one whose node wins.
        read[order[i]].nodeID = read[order[end - 1]].nodeID;
        // The write position never passes i, so compacting in place overwrites only indexes
        // already dealt with.
        order[unique++] = order[i];
        i = end;
    }
    // Sorting the surviving indexes themselves brings back the body's order.
    std::sort(order, order + unique);
    m_switches.Clear();
    // A container missing values would play silence where its bank asks
    // for music: entries that memory cannot hold fail the item.
    SNDRESULT stored = m_switches.Reserve(unique) ? SND_Success : SND_InsufficientMemory;
    for (uint32_t i = 0; i < unique && stored == SND_Success; ++i)
        if (!m_switches.Add(read[order[i]]))
            stored = SND_InsufficientMemory;
    if (stored != SND_Success)
        m_switches.Clear();
    sndBankFree(order);
    sndBankFree(read);
    return stored;
}

SNDRESULT CSndMusicSwitchCntr::CanAddChild(CSndAudioNode* child)
{
    const uint32_t category = child->NodeCategory();
    const bool music = category == eSndNodeCategory_MusicSegment || category == eSndNodeCategory_MusicRanSeqCntr ||
                       category == eSndNodeCategory_MusicSwitchCntr;
    // A child of another kind is checked against the segment category, which it does not have.
    return MusicChildChecks(child, music ? category : eSndNodeCategory_MusicSegment);
}

// Returns a pointer into the list, good until the list next changes.
const CSndMusicSwitchCntr::SSwitchEntry* CSndMusicSwitchCntr::find(uint32_t switchID) const
{
    for (const SSwitchEntry& e : m_switches)
        if (e.switchID == switchID)
            return &e;
    return nullptr;
}

SNDRESULT CSndMusicSwitchCntr::GetSwitchNode(uint32_t switchID, uint32_t& nodeID) const
{
    const SSwitchEntry* entry = find(switchID);
    // The default stands in for a value without an entry, not for one whose entry names node 0.
    // With 5->0 and default 7->900, value 5 gives silence and success, value 6 gives 900.
    if (!entry)
        entry = find(m_ulDefaultSwitch);
    nodeID = entry ? entry->nodeID : 0;
    return entry ? SND_Success : SND_NoSwitchNode;
}

SNDRESULT CSndMusicSwitchCntr::ExecuteAction(ActionParams& params)
{
    if (params.eType == eSndActionParam_Seek)
        return SND_Fail;
    return CSndMusicNode::ExecuteAction(params);
}

SNDRESULT CSndMusicSwitchCntr::Play(SndPBIParams& params)
{
    return PlayTopLevel(params);
}

CSndMatrixAwareCtx* CSndMusicSwitchCntr::CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                                       UserParams& userParams, CSndSegmentBucket*& firstBucket)
{
    // The context holds itself until it stops.
    return sndInitMusicContext(new CSndMusicSwitchCtx(this, parent), firstBucket, [&](CSndMusicSwitchCtx* ctx) {
        return ctx->Init(gameObject, userParams, m_ulGroupID, SndGroupType(m_eGroupType), firstBucket);
    });
}

// ---- preparation ---------------------------------------------------------------------------------

void CSndMusicSwitchCntr::unprepareEntries(const CSndPodArray<uint32_t>& prepared, uint32_t count)
{
    for (uint32_t i = 0; i < count && i < m_switches.Count(); ++i)
        if (m_switches[i].nodeID && contains(prepared, m_switches[i].switchID))
            CSndAudioNode::UnPrepareNodeData(m_switches[i].nodeID);
}

SNDRESULT CSndMusicSwitchCntr::PrepareData()
{
    if (!preparationOn())
        return CSndMusicNode::PrepareData();
    // The count is either 0 or 1 here: a second call succeeds without counting, so one
    // UnPrepareData undoes any number of calls.
    if (m_uPreparedCount)
        return SND_Success;
    SNDRESULT result = PrepareMusicalDependencies();
    if (result != SND_Success)
        return result;
    const CSndPodArray<uint32_t>* prepared = GetPreparedContent(m_ulGroupID, SndGroupType(m_eGroupType));
    if (!prepared) {
        UnPrepareMusicalDependencies();
        return SND_InsufficientMemory;
    }
    for (uint32_t i = 0; i < m_switches.Count(); ++i) {
        // Silence (node 0) has nothing to load.
        if (!m_switches[i].nodeID || !contains(*prepared, m_switches[i].switchID))
            continue;
        result = CSndAudioNode::PrepareNodeData(m_switches[i].nodeID);
        if (result != SND_Success) {
            // Entry i failed and holds nothing, so only the entries before it are undone.
            unprepareEntries(*prepared, i);
            UnPrepareMusicalDependencies();
            return result;
        }
    }
    // Set before subscribing, because UnPrepareData returns at once on a count of 0 and could not
    // roll back a failed subscription.
    m_uPreparedCount = 1;
    result = SubscribePrepare(m_ulGroupID, SndGroupType(m_eGroupType));
    if (result != SND_Success)
        UnPrepareData();
    return result;
}

void CSndMusicSwitchCntr::UnPrepareData()
{
    if (!preparationOn()) {
        CSndMusicNode::UnPrepareData();
        return;
    }
    if (!m_uPreparedCount || --m_uPreparedCount)
        return;
    // Works from the values prepared now, not those PrepareData saw; ModifyActiveState loads and
    // unloads nodes for changes in between.
    if (const CSndPodArray<uint32_t>* prepared = GetPreparedContent(m_ulGroupID, SndGroupType(m_eGroupType)))
        unprepareEntries(*prepared, m_switches.Count());
    UnsubscribePrepare(m_ulGroupID, SndGroupType(m_eGroupType));
    UnPrepareMusicalDependencies();
}

SNDRESULT CSndMusicSwitchCntr::ModifyActiveState(uint32_t switchID, bool active)
{
    // Looks for the exact value and does not fall back to the default switch. An unprepared
    // container, an unlisted value and silence all count as success with nothing to do.
    const SSwitchEntry* entry = find(switchID);
    if (!m_uPreparedCount || !entry || !entry->nodeID)
        return SND_Success;
    if (active)
        return CSndAudioNode::PrepareNodeData(entry->nodeID);
    CSndAudioNode::UnPrepareNodeData(entry->nodeID);
    return SND_Success;
}
