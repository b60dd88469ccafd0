// CSndMusicNode and the music bank handler (see snd_music_node.h).
#include "sound/music/snd_music_node.h"

#include "engine/core/byteorder.h"
#include "sound/music/snd_music_ranseq.h"
#include "sound/music/snd_music_segment.h"
#include "sound/music/snd_music_switch.h"
#include "sound/music/snd_music_track.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_bank_reader.h"

#include <cmath>
#include <new>

namespace {

// Turns the music items of a bank into nodes and gives those nodes their shared meter, stinger,
// preparation and action behaviour. LoadBankItem borrows an item's body from the bank reader, and
// loadMusicItem either finds the node in the index or creates it and lets it parse the body. The
// parsed meter and stingers stay on the node; later queries climb the parent chain, so a node
// without its own meter uses an ancestor's. Node changes and releases during loading happen under
// g_csMain, while registering the node with the bank happens outside it.
const SNDRESULT kMalformedItem = 7;
const SNDRESULT kNotTaken = 3;
// Five 32-bit fields per stinger record; used to check the bytes left before an array is
// allocated.
const size_t kStingerBytes = 20;

bool isMusicNodeCategory(uint32_t category)
{
    return category == eSndNodeCategory_MusicSegment || category == eSndNodeCategory_MusicRanSeqCntr ||
           category == eSndNodeCategory_MusicSwitchCntr;
}

// The music node above, or none (a bank may hang a music node below an
// actor-mixer: the music walks stop there).
const CSndMusicNode* musicParent(const CSndAudioNode* node)
{
    CSndAudioNode* parent = node->Parent();
    return parent && isMusicNodeCategory(parent->NodeCategory()) ? static_cast<const CSndMusicNode*>(parent)
                                                                  : nullptr;
}

void releaseUnderMainLock(CSndIndexable* object)
{
    OSLockMutex(&g_csMain);
    object->Release();
    OSUnlockMutex(&g_csMain);
}

// Makes (or re-reads) the node of one music item from its body.
SNDRESULT loadMusicItem(uint8_t type, const uint8_t* body, uint32_t size, CSndUsageSlot* bank)
{
    // Needs at least 4 bytes of body, which LoadBankItem checks before calling.
    const uint32_t id = readBE32(body);
    // The lookup adds a reference that keeps the node alive through this branch, so each way out
    // of it has to release that reference.
    CSndIndexable* found = SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].GetPtrAndAddRef(id);
    CSndAudioNode* existing = static_cast<CSndAudioNode*>(found);
    if (existing) {
        SNDRESULT result = SND_Success;
        // A track another bank loaded takes this bank's sources, clips and
        // effects too; other nodes stay as they are.
        if (type == eSndHirc_MusicTrack && existing->NodeCategory() == eSndNodeCategory_MusicTrack) {
            OSLockMutex(&g_csMain);
            result = static_cast<CSndMusicTrack*>(existing)->SetInitialValues(body, size, bank, true);
            OSUnlockMutex(&g_csMain);
        }
        if (result != SND_Success) {
            releaseUnderMainLock(existing);
            return result;
        }
        // The bank takes a reference of its own.
        SND::SoundEngine::g_pBankManager->AddLoadedItem(bank, existing);
        releaseUnderMainLock(existing);
        return SND_Success;
    }
    // Creation and parsing share one hold of the lock, so no other holder of g_csMain meets a node
    // that is only half read.
    OSLockMutex(&g_csMain);
    CSndHircObject* node = nullptr;
    if (type == eSndHirc_MusicSegment)
        node = CSndMusicSegment::Create(id);
    else if (type == eSndHirc_MusicSwitch)
        node = CSndMusicSwitchCntr::Create(id);
    else if (type == eSndHirc_MusicRanSeq)
        node = CSndMusicRanSeqCntr::Create(id);
    else
        node = CSndMusicTrack::Create(id);
    SNDRESULT result = node ? node->SetInitialValues(body, size, bank, false) : SND_Fail;
    // A failed node gives up its creation reference while the lock is still held, and it is never
    // registered with the bank.
    if (node && result != SND_Success)
        node->Release();
    OSUnlockMutex(&g_csMain);
    if (result == SND_Success) {
        // The bank must take its reference before the creation reference goes, or the release
        // below could be the last one.
        SND::SoundEngine::g_pBankManager->AddLoadedItem(bank, node);
        releaseUnderMainLock(node);
    }
    return result;
}

}  // namespace

int32_t SndMusicRound(double value)
{
    // Only NaN differs from itself. It becomes 0 here because the range tests below would let it
    // through to the integer cast.
    if (!(value == value))
        return 0;
    // Adding or subtracting a half before cutting the fraction sends 2.5 to 3 and -2.5 to -3.
    const double rounded = value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    // The limits are tested before the cast, since converting a double outside the i32 range is
    // undefined.
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return int32_t(rounded);
}

int32_t SndMusicMsToSamples(double ms)
{
    // For example, 500 ms gives 500 * 32000 / 1000 = 16000 samples.
    return SndMusicRound(ms * kSndMusicSampleRate / 1000.0);
}

// ---- the bank handler ----------------------------------------------------------------------------

SNDRESULT SndMusicBank::LoadBankItem(const SndBank::SNDBKSubHircSection& item, CSndUsageSlot* bank, unsigned long)
{
    // Music items are types 10 to 13; any other type is not the music's.
    if (item.eHircType != eSndHirc_MusicSegment && item.eHircType != eSndHirc_MusicTrack &&
        item.eHircType != eSndHirc_MusicSwitch && item.eHircType != eSndHirc_MusicRanSeq)
        return kNotTaken;
    CSndBankMgr* manager = SND::SoundEngine::g_pBankManager;
    if (!manager || !SND::SoundEngine::g_pIndex)
        return SND_Fail;
    CSndBankReader& reader = manager->Reader();
    const uint8_t* body = reader.GetData(item.dwSectionSize);
    if (!body)
        return SND_Fail;
    // A body under 4 bytes cannot even hold the ID. The error is kept in result instead of
    // returned at once, so that ReleaseData still pairs with GetData.
    SNDRESULT result = item.dwSectionSize < 4 ? kMalformedItem
                                              : loadMusicItem(item.eHircType, body, item.dwSectionSize, bank);
    reader.ReleaseData();
    return result;
}

// ---- CSndMusicNode -------------------------------------------------------------------------------

CSndMusicNode::CSndMusicNode(uint32_t id) : CSndActiveParent<CSndParameterNode>(id) {}

CSndMusicNode::~CSndMusicNode()
{
    DestroyStingers();
}

void CSndMusicNode::DestroyStingers()
{
    if (!m_pStingers)
        return;
    // The array was built by placement new in bank memory, so its destructor is called by hand and
    // the block goes back to the bank allocator; a plain delete would not match.
    m_pStingers->~CSndStingers();
    sndBankFree(m_pStingers);
    m_pStingers = nullptr;
}

SNDRESULT CSndMusicNode::SetMusicNodeParams(CByteReader& in, bool)
{
    // Read only to move the cursor on; the node already got its ID when it was created.
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    SNDRESULT result = SetNodeBaseParams(in, false);
    if (result != SND_Success)
        return result;
    result = ReadChildren(in);
    if (result != SND_Success)
        return result;
    // All meter fields are read even when the node has no meter of its own, because the flag that
    // tells comes after them and the stinger count must be read from the right place.
    const double gridPeriod = in.beDouble();
    const double gridOffset = in.beDouble();
    const float tempo = in.beFloat();
    const uint8_t beatsPerBar = in.u8();
    const uint8_t beatValue = in.u8();
    const uint8_t ownMeter = in.u8();
    const uint32_t stingerCount = in.be32();
    // The count is held against the bytes left before any memory is asked for: 3 stingers need 60
    // more bytes.
    if (!in.ok() || !in.has(size_t(stingerCount) * kStingerBytes))
        return SND_Fail;
    if (ownMeter)
        SetMeter(gridPeriod, gridOffset, tempo, beatsPerBar, beatValue);
    if (!stingerCount) {
        SetStingers(nullptr, 0);
        return SND_Success;
    }
    // A temporary array in host byte order; SetStingers adds copies of its entries, so it can be
    // freed straight afterwards.
    CSndStinger* read = static_cast<CSndStinger*>(sndBankAlloc(uint32_t(sizeof(CSndStinger) * stingerCount)));
    if (!read)
        return SND_Fail;
    for (uint32_t i = 0; i < stingerCount; ++i) {
        read[i].m_TriggerID = in.be32();
        read[i].m_SegmentID = in.be32();
        read[i].m_SyncPlayAt = in.be32();
        read[i].m_DontRepeatTime = int32_t(in.be32());
        read[i].m_numSegmentLookAhead = in.be32();
    }
    SetStingers(read, stingerCount);
    sndBankFree(read);
    return SND_Success;
}

void CSndMusicNode::SetMeter(double gridPeriodMs, double gridOffsetMs, float tempo, uint8_t beatsPerBar,
                             uint8_t beatValue)
{
    // Set before the values are checked, so a node with an invalid meter still ends the climb in
    // GetMusicGrid and answers the grid it already had, all zero at first.
    m_bHasOwnGrid = true;
    // Written as negated comparisons so that a NaN tempo or period is refused too.
    if (!(tempo > 0) || beatValue == 0 || beatsPerBar == 0 || !(gridPeriodMs > 0))
        return;
    // At tempo 120 with beat value 4 a beat is 32000 * 0.5 * 1 = 16000 samples, and four beats
    // make a bar of 64000. Beat value 8 halves the beat to 8000.
    const int32_t beat = SndMusicRound(kSndMusicSampleRate * (60.0 / double(tempo)) * (4.0 / beatValue));
    // Multiplied in 64 bits because a very slow tempo can saturate the beat, and up to 255 of them
    // would overflow 32 bits.
    const int64_t bar = int64_t(beat) * beatsPerBar;
    m_grid.uBeatDuration = beat;
    m_grid.uBarDuration = bar > INT32_MAX ? INT32_MAX : int32_t(bar);
    m_grid.uGridDuration = SndMusicMsToSamples(gridPeriodMs);
    m_grid.uGridOffset = SndMusicMsToSamples(gridOffsetMs);
}

const SndMusicGrid& CSndMusicNode::GetMusicGrid() const
{
    static const SndMusicGrid kNoGrid = {};
    for (const CSndMusicNode* node = this; node; node = musicParent(node))
        if (node->m_bHasOwnGrid)
            return node->m_grid;
    return kNoGrid;
}

SNDRESULT CSndMusicNode::SetStingers(const CSndStinger* stingers, uint32_t count)
{
    if (!count || !stingers) {
        DestroyStingers();
        return SND_Success;
    }
    if (!m_pStingers) {
        void* block = sndBankAlloc(uint32_t(sizeof(CSndStingers)));
        if (!block)
            return SND_Fail;
        m_pStingers = new (block) CSndStingers;
        if (!m_pStingers->Reserve(count))
            return SND_Fail;
    } else {
        m_pStingers->Clear();
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!m_pStingers->Add(stingers[i]))
            return SND_Fail;
    return SND_Success;
}

void CSndMusicNode::GetStingers(CSndStingers* out) const
{
    if (!out)
        return;
    // Ancestors go in first, from the top down, so that each nearer node can replace what they
    // added. The list is not emptied first: entries the caller left in it are treated like an
    // ancestor's.
    if (const CSndMusicNode* parent = musicParent(this))
        parent->GetStingers(out);
    if (!m_pStingers)
        return;
    for (const CSndStinger& own : *m_pStingers) {
        for (uint32_t i = 0; i < out->Count();) {
            // After an erase another entry stands at i, so i moves on only when nothing was
            // removed. The order of the list is not kept, and of two own stingers with the same
            // trigger the later one remains.
            if ((*out)[i].m_TriggerID == own.m_TriggerID)
                out->EraseSwap(i);
            else
                ++i;
        }
        out->Add(own);  // left out when memory runs out
    }
}

SNDRESULT CSndMusicNode::PrepareMusicalDependencies()
{
    if (!m_pStingers)
        return SND_Success;
    // A stinger of segment 0 plays nothing and has nothing to prepare.
    for (uint32_t i = 0; i < m_pStingers->Count(); ++i) {
        const uint32_t segment = (*m_pStingers)[i].m_SegmentID;
        SNDRESULT result = segment ? CSndAudioNode::PrepareNodeData(segment) : SND_Success;
        if (result != SND_Success) {
            // Undoes only the entries before the failing one: when the third fails (i = 2),
            // entries 0 and 1 are unprepared, skipping segment 0 as the preparation did.
            for (uint32_t j = 0; j < i; ++j)
                if ((*m_pStingers)[j].m_SegmentID)
                    CSndAudioNode::UnPrepareNodeData((*m_pStingers)[j].m_SegmentID);
            return result;
        }
    }
    return SND_Success;
}

void CSndMusicNode::UnPrepareMusicalDependencies()
{
    if (!m_pStingers)
        return;
    for (const CSndStinger& s : *m_pStingers)
        if (s.m_SegmentID)
            CSndAudioNode::UnPrepareNodeData(s.m_SegmentID);
}

SNDRESULT CSndMusicNode::PrepareData()
{
    SNDRESULT result = PrepareMusicalDependencies();
    if (result != SND_Success)
        return result;
    result = CSndActiveParent<CSndParameterNode>::PrepareData();
    // The stinger segments were prepared first, so they must be let go when the base step fails.
    if (result != SND_Success)
        UnPrepareMusicalDependencies();
    return result;
}

void CSndMusicNode::UnPrepareData()
{
    CSndActiveParent<CSndParameterNode>::UnPrepareData();
    UnPrepareMusicalDependencies();
}

SNDRESULT CSndMusicNode::ExecuteAction(ActionParams& params)
{
    // The node holds a reference to itself, because a stop may drop others while the base call
    // still needs this object.
    AddRef();
    ActionToRenderer(params, params.gameObject, params.playingID);
    CSndActiveParent<CSndParameterNode>::ExecuteAction(params);
    Release();
    return SND_Success;
}

SNDRESULT CSndMusicNode::ExecuteActionExcept(ActionParamsExcept& params)
{
    AddRef();
    // No single playing ID applies here; ActionToRenderer uses that argument only for a stop.
    ActionToRenderer(params, params.gameObject, 0);
    CSndActiveParent<CSndParameterNode>::ExecuteActionExcept(params);
    Release();
    return SND_Success;
}

SNDRESULT CSndMusicNode::MusicChildChecks(CSndAudioNode* child, uint32_t acceptedCategory)
{
    // Tested first, so a full node answers 9 whatever the child's category is.
    if (Children() >= 0xFFFF)
        return 9;
    if (child->NodeCategory() != acceptedCategory)
        return SND_WrongChildType;
    return CommonChildChecks(child);
}
