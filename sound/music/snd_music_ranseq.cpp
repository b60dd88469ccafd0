// CSndMusicRanSeqCntr and its playlist tree (see snd_music_ranseq.h).
#include "sound/music/snd_music_ranseq.h"

#include "engine/core/byteorder.h"
#include "sound/music/snd_sequence_ctx.h"
#include "sound/snd_bank_mgr.h"

#include <new>

// ---- tree nodes ----------------------------------------------------------------------------------

void* CSndRSNode::operator new(size_t size) noexcept
{
    // Returns null when memory runs out. Being noexcept, it makes the new expression yield null
    // without running the constructor, which is what the null checks in AddPlaylistChildren rely
    // on.
    return sndBankAlloc(uint32_t(size));
}

void CSndRSNode::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

CSndRSSub::~CSndRSSub()
{
    // The children go before the array, which holds the only list of pointers to them.
    DestroyChildren();
    m_children.Term();
    Clear();
}

void CSndRSSub::DestroyChildren()
{
    // A group owns its children, so deleting one that is itself a group takes its whole subtree
    // along.
    for (CSndRSNode* child : m_children)
        delete child;
    m_children.Clear();
}

void CSndRSSub::Clear()
{
    if (m_pSharedState) {
        m_pSharedState->Destroy();
        m_pSharedState = nullptr;
    }
}

void CSndRSSub::SetSharedState(CSndContainerBaseInfo* state)
{
    // The group owns its state and destroys the old one first, so the state passed in must not be
    // the one already held.
    Clear();
    m_pSharedState = state;
}

bool CSndRSSub::PositionOf(const CSndRSNode* child, uint16_t& position) const
{
    // Positions are 16 bits wide, so a child beyond index 65535 counts as not found; position is
    // then left untouched.
    for (uint32_t i = 0; i < m_children.Count() && i <= 0xFFFF; ++i)
        if (m_children[i] == child) {
            position = uint16_t(i);
            return true;
        }
    return false;
}

uint32_t CSndRSSub::TotalWeight() const
{
    // With 16-bit weights and at most 65535 children, as NewPlayState demands, the sum peaks at
    // 4294836225 and still fits 32 bits.
    uint32_t total = 0;
    for (const CSndRSNode* child : m_children)
        total += child->Weight();
    return total;
}

SndPlaylistRules CSndRSSub::Rules(const CSndPlayList* view) const
{
    SndPlaylistRules rules;
    // Only the pointer is stored, so the view must outlive the rules.
    rules.playlist = view;
    rules.pingPong = false;
    rules.shuffle = m_bShuffle;
    rules.avoidRepeat = m_uAvoidRepeat;
    rules.usesWeights = m_bUsesWeights;
    return rules;
}

CSndContainerBaseInfo* CSndRSSub::NewPlayState() const
{
    // The random state's flags count positions in 16 bits.
    const uint32_t count = m_children.Count();
    if (count == 0 || count > 0xFFFF)
        return nullptr;
    if (!IsRandom())
        return new (std::nothrow) CSndSequenceInfo();
    CSndRandomInfo* info = new (std::nothrow) CSndRandomInfo(uint16_t(count));
    if (!info)
        return nullptr;
    if (info->Init(m_uAvoidRepeat) != SND_Success) {
        info->Destroy();
        return nullptr;
    }
    if (m_bUsesWeights)
        info->m_ulTotalWeight = info->m_ulRemainingWeight = TotalWeight();
    return info;
}

CSndContainerBaseInfo* CSndRSSub::GetGlobalRSInfo()
{
    // The shared state is made on first use, and only for a step group. If that fails the pointer
    // stays null and the next call tries again, so callers must expect null.
    if (!m_pSharedState && IsStep())
        m_pSharedState = NewPlayState();
    return m_pSharedState;
}

void CSndRSSub::WasSegmentLeafFound()
{
    // The climb stops at the first ancestor already marked.
    for (CSndRSSub* group = this; group && !group->m_bHasSegmentLeaf; group = group->m_pParent)
        group->m_bHasSegmentLeaf = true;
}

// ---- the bank record -----------------------------------------------------------------------------

bool SndMusicRanSeqPlaylistItem::Read(CByteReader& in)
{
    // The whole record must be present before the first field is read, so a short body never
    // yields a half-filled item.
    if (!in.has(kSndPlaylistItemSize)) {
        in.fail();
        return false;
    }
    segmentID = in.be32();
    playlistItemID = in.be32();
    childCount = in.be32();
    groupType = in.be32();
    // Read as unsigned and then reinterpreted, so 0xFFFF becomes -1.
    loopCount = int16_t(in.be16());
    weight = in.be16();
    avoidRepeatCount = in.be16();
    usesWeights = in.u8();
    shuffle = in.u8();
    return in.ok();
}

// ---- the container -------------------------------------------------------------------------------

CSndMusicRanSeqCntr* CSndMusicRanSeqCntr::Create(uint32_t id)
{
    CSndMusicRanSeqCntr* node = new CSndMusicRanSeqCntr(id);
    return node ? sndEnterIndex(node, eSndIndex_AudioNodes) : nullptr;
}

CSndMusicRanSeqCntr::~CSndMusicRanSeqCntr()
{
    clearTree();
}

void CSndMusicRanSeqCntr::clearTree()
{
    m_root.DestroyChildren();
    m_root.Clear();
    // The root is a member that is emptied but never deleted, so the count restarts at 1.
    m_uNodeCount = 1;
}

SNDRESULT CSndMusicRanSeqCntr::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    const SNDRESULT result = SetMusicTransNodeParams(in, partial);
    if (result != SND_Success)
        return result;
    uint32_t count = in.be32();
    if (!in.ok())
        return SND_Fail;
    if (count == 0)
        return SND_Success;
    if (!in.has(size_t(count) * kSndPlaylistItemSize))
        return SND_Fail;
    clearTree();
    SndMusicRanSeqPlaylistItem first;
    first.Read(in);
    --count;
    // The first record describes the root itself, and its segment ID is ignored. The remaining
    // records are its descendants, each group followed directly by its own children.
    m_root.SetPlaylistItemID(first.playlistItemID);
    m_root.SetLoopCount(first.loopCount);
    m_root.SetWeight(first.weight);
    m_root.SetType(first.groupType);
    m_root.SetAvoidRepeatCount(first.avoidRepeatCount);
    m_root.SetShuffle(first.shuffle != 0);
    // Cleared here and switched on by AddPlaylistChildren as soon as one child's weight is not the
    // default.
    m_root.SetUsesWeights(false);
    if (first.childCount == 0)
        return SND_Success;
    // count now holds the records after the root's and is passed by reference, so all levels of
    // the recursion draw on the same number.
    const SNDRESULT built = AddPlaylistChildren(m_root, in, count, first.childCount, 1);
    if (built != SND_Success) {
        // Half a playlist would play otherwise than the bank says.
        clearTree();
        return built;
    }
    return SND_Success;
}

SNDRESULT CSndMusicRanSeqCntr::AddPlaylistChildren(CSndRSSub& parent, CByteReader& records, uint32_t& left,
                                                   uint32_t count, uint32_t depth)
{
    // The child count is checked before memory is reserved for it, and the depth limit bounds the
    // recursion on a deeply nested playlist.
    if (count > left || depth > kSndMaxPlaylistDepth)
        return SND_Fail;
    if (!parent.ReserveChildren(count))
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) {
        SndMusicRanSeqPlaylistItem item;
        // Nested groups can use up records this level counted on. With 2 children due and 2
        // records left, a first child that is a group of one takes both, and the second child
        // fails here.
        if (left == 0 || !item.Read(records))
            return SND_Fail;
        --left;
        // Segment ID 0 marks a group; any other value is a leaf that plays that segment.
        if (item.segmentID == 0) {
            CSndRSSub* group = new CSndRSSub(&parent);
            if (!group)
                return SND_InsufficientMemory;
            // Once added, the group belongs to the parent and later failures leave it to
            // clearTree. Only a group that could not be added is deleted here.
            if (!parent.AddChild(group)) {
                delete group;
                return SND_InsufficientMemory;
            }
            ++m_uNodeCount;
            group->SetAvoidRepeatCount(item.avoidRepeatCount);
            group->SetLoopCount(item.loopCount);
            group->SetWeight(item.weight);
            group->SetType(item.groupType);
            group->SetShuffle(item.shuffle != 0);
            group->SetPlaylistItemID(item.playlistItemID);
            if (item.childCount) {
                const SNDRESULT result = AddPlaylistChildren(*group, records, left, item.childCount, depth + 1);
                if (result != SND_Success)
                    return result;
            }
        } else {
            CSndRSSegment* leaf = new CSndRSSegment(&parent, item.segmentID);
            if (!leaf)
                return SND_InsufficientMemory;
            if (!parent.AddChild(leaf)) {
                delete leaf;
                return SND_InsufficientMemory;
            }
            ++m_uNodeCount;
            leaf->SetLoopCount(item.loopCount);
            leaf->SetWeight(item.weight);
            leaf->SetPlaylistItemID(item.playlistItemID);
            // Runs after the leaf is in the tree and marks the groups above it, so a group with no
            // segment anywhere below stays unmarked.
            parent.WasSegmentLeafFound();
        }
        if (item.weight != kSndDefaultWeight)
            parent.SetUsesWeights(true);
    }
    return SND_Success;
}

SNDRESULT CSndMusicRanSeqCntr::CanAddChild(CSndAudioNode* child)
{
    // Only segments can be children of the container; the nested groups exist in the playlist tree
    // alone.
    return MusicChildChecks(child, eSndNodeCategory_MusicSegment);
}

SNDRESULT CSndMusicRanSeqCntr::ExecuteAction(ActionParams& params)
{
    // A seek is refused before the renderer or any child sees it.
    if (params.eType == eSndActionParam_Seek)
        return SND_Fail;
    return CSndMusicNode::ExecuteAction(params);
}

CSndMatrixAwareCtx* CSndMusicRanSeqCntr::CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject,
                                                        UserParams& userParams, CSndSegmentBucket*& firstBucket)
{
    return sndInitMusicContext(new CSndSequenceCtx(this, parent), firstBucket,
                               [&](CSndSequenceCtx* ctx) { return ctx->Init(gameObject, userParams, firstBucket); });
}

SNDRESULT CSndMusicRanSeqCntr::Play(SndPBIParams& params)
{
    // Comes back to CreateContext above with no parent, so the sequence context becomes the top
    // level.
    return PlayTopLevel(params);
}
