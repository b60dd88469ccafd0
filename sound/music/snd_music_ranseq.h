// CSndMusicRanSeqCntr: a music playlist (bank item type 13, node category
// 8), which plays music segments one after the other in the order of its
// playlist tree, linked by its transition rules.
//
// The tree's inner nodes are groups (CSndRSSub): each plays its children
// in sequence or at random, as a continuous run or one child per step, a
// number of loops. Its leaves (CSndRSSegment) name segments. A step
// group's play state (where its sequence stands, which random picks are
// blocked) is shared by every play of the container and lives in the
// group; a continuous group's lives in the iterator of one play
// (SndRSIterator, snd_rs_iterator.h). The container owns the tree (the root
// group is a member); the tree is built when the bank item is read and
// only read afterwards, except for the shared play states. Tree nodes live
// in the default pool. Audio thread, or the bank thread, under g_csMain.
#pragma once

#include "sound/music/snd_music_trans_aware.h"
#include "sound/objects/snd_playlist.h"

class CSndRSSub;

// Size of one playlist item record in a bank body.
const uint32_t kSndPlaylistItemSize = 24;
// The deepest playlist tree a bank may hold (levels below the root); the
// tree is built and destroyed recursively.
const uint32_t kSndMaxPlaylistDepth = 64;

// Group types.
enum SndRSGroupType : uint32_t {
    eSndRSGroup_ContinuousSequence = 0,
    eSndRSGroup_StepSequence = 1,
    eSndRSGroup_ContinuousRandom = 2,
    eSndRSGroup_StepRandom = 3,
};

class CSndRSNode {
public:
    explicit CSndRSNode(CSndRSSub* parent) : m_pParent(parent) {}
    virtual ~CSndRSNode() {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    virtual bool IsSegment() const { return false; }

    CSndRSSub* Parent() const { return m_pParent; }
    uint32_t PlaylistItemID() const { return m_uPlaylistItemID; }
    int16_t LoopCount() const { return m_iLoopCount; }
    uint16_t Weight() const { return m_uWeight; }
    void SetPlaylistItemID(uint32_t id) { m_uPlaylistItemID = id; }
    void SetLoopCount(int16_t count) { m_iLoopCount = count; }
    void SetWeight(uint16_t weight) { m_uWeight = weight; }

protected:
    CSndRSSub* m_pParent;
    uint32_t m_uPlaylistItemID = 0;
    int16_t m_iLoopCount = 0;  // 0: for ever
    uint16_t m_uWeight = kSndDefaultWeight;
};

class CSndRSSegment : public CSndRSNode {
public:
    CSndRSSegment(CSndRSSub* parent, uint32_t segmentID) : CSndRSNode(parent), m_uSegmentID(segmentID) {}
    bool IsSegment() const override { return true; }
    uint32_t SegmentID() const { return m_uSegmentID; }

private:
    uint32_t m_uSegmentID;
};

class CSndRSSub : public CSndRSNode {
public:
    explicit CSndRSSub(CSndRSSub* parent) : CSndRSNode(parent) {}
    // Destroys the children and the shared play state.
    ~CSndRSSub() override;

    uint32_t ChildCount() const { return m_children.Count(); }
    CSndRSNode* Child(uint32_t i) const { return m_children[i]; }
    // The child's position; false when it is not a child of this group.
    bool PositionOf(const CSndRSNode* child, uint16_t& position) const;
    // Takes the child over; false when the array cannot grow.
    bool AddChild(CSndRSNode* child) { return m_children.Add(child); }
    bool ReserveChildren(uint32_t count) { return m_children.Reserve(count); }
    // Destroys every child.
    void DestroyChildren();
    // Destroys the shared play state.
    void Clear();

    // The shared play state of a step group, made on first use (none for
    // continuous and empty groups, or when memory runs out).
    CSndContainerBaseInfo* GetGlobalRSInfo();
    CSndContainerBaseInfo* SharedState() const { return m_pSharedState; }
    // Replaces the shared play state (the old one is destroyed).
    void SetSharedState(CSndContainerBaseInfo* state);
    // A new play state of the group's kind for one run (a continuous
    // group's own state); none when memory runs out or it is empty.
    CSndContainerBaseInfo* NewPlayState() const;
    // The sum of the children's weights.
    uint32_t TotalWeight() const;
    // The rules the shared selection reads for this group.
    SndPlaylistRules Rules(const CSndPlayList* view) const;

    // Marks this group and its ancestors as holding a segment leaf.
    void WasSegmentLeafFound();
    bool HasSegmentLeaf() const { return m_bHasSegmentLeaf; }

    uint32_t Type() const { return m_eType; }
    bool IsStep() const { return m_eType == eSndRSGroup_StepSequence || m_eType == eSndRSGroup_StepRandom; }
    bool IsRandom() const { return m_eType == eSndRSGroup_ContinuousRandom || m_eType == eSndRSGroup_StepRandom; }
    bool UsesWeights() const { return m_bUsesWeights; }
    bool IsShuffle() const { return m_bShuffle; }
    uint16_t AvoidRepeatCount() const { return m_uAvoidRepeat; }
    void SetType(uint32_t type) { m_eType = type; }
    void SetUsesWeights(bool uses) { m_bUsesWeights = uses; }
    void SetShuffle(bool shuffle) { m_bShuffle = shuffle; }
    void SetAvoidRepeatCount(uint16_t count) { m_uAvoidRepeat = count; }

private:
    CSndPodArray<CSndRSNode*> m_children{16};
    uint32_t m_eType = eSndRSGroup_ContinuousSequence;
    CSndContainerBaseInfo* m_pSharedState = nullptr;
    bool m_bUsesWeights = false;
    bool m_bShuffle = true;
    bool m_bHasSegmentLeaf = false;
    uint16_t m_uAvoidRepeat = 0;
};

// A group's children as the shared selection rules see a playlist: their
// count and weights.
class CSndRSPlayListView : public CSndPlayList {
public:
    explicit CSndRSPlayListView(const CSndRSSub* group) : m_pGroup(group) {}
    uint32_t Length() const override { return m_pGroup->ChildCount(); }
    uint32_t ID(uint32_t position) const override { return m_pGroup->Child(position)->PlaylistItemID(); }
    SNDRESULT Add(uint32_t, uint8_t) override { return SND_Fail; }
    void Remove(uint32_t) override {}
    void RemoveAll() override {}
    uint16_t GetWeight(uint32_t position) const override { return m_pGroup->Child(position)->Weight(); }
    void SetWeight(uint32_t, uint8_t) override {}

private:
    const CSndRSSub* m_pGroup;
};

// One playlist item record of a bank body.
struct SndMusicRanSeqPlaylistItem {
    uint32_t segmentID;  // 0: a group
    uint32_t playlistItemID;
    uint32_t childCount;
    uint32_t groupType;
    int16_t loopCount;
    uint16_t weight;
    uint16_t avoidRepeatCount;
    uint8_t usesWeights;  // not used: the flag follows from the weights
    uint8_t shuffle;

    // Reads one record; false when fewer than 24 bytes remain.
    bool Read(CByteReader& in);
};

class CSndMusicRanSeqCntr : public CSndMusicTransAware {
public:
    // An empty playlist (root: no children, type 0, weight 50, shuffle) with
    // reference count 1 in the audio node index; null when memory runs out.
    static CSndMusicRanSeqCntr* Create(uint32_t id);
    ~CSndMusicRanSeqCntr() override;

    uint32_t NodeCategory() const override { return eSndNodeCategory_MusicRanSeqCntr; }
    // Body: the music block, the rules, u32 item count and the 24-byte
    // item records in depth-first order. 1; the music and rule block's
    // failure; 2 for records that end early, a child count that runs past
    // the records or a tree deeper than kSndMaxPlaylistDepth; 52 when
    // memory runs out for the tree (a playlist missing items would play
    // otherwise than its bank says, so the item fails). Count 0 leaves an
    // empty root.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot* bank, bool partial) override;
    // Music segments only (category 7), with the shared music refusals.
    SNDRESULT CanAddChild(CSndAudioNode* child) override;
    // Plays the playlist: a playlist context, committed (EndInit) and
    // started with the request's fade; 2 when it cannot be made.
    SNDRESULT Play(SndPBIParams& params) override;
    // A playlist cannot be sought (2); other actions are the music node's.
    SNDRESULT ExecuteAction(ActionParams& params) override;
    CSndMatrixAwareCtx* CreateContext(CSndMusicCtx* parent, CSndRegisteredObj* gameObject, UserParams& userParams,
                                      CSndSegmentBucket*& firstBucket) override;

    CSndRSSub& Root() { return m_root; }
    const CSndRSSub& Root() const { return m_root; }
    // Every node of the tree, the root included (walks use it as a bound).
    uint32_t NodeCount() const { return m_uNodeCount; }

private:
    explicit CSndMusicRanSeqCntr(uint32_t id) : CSndMusicTransAware(id), m_root(nullptr) {}
    // Builds count children of parent from the records at the cursor (and,
    // recursively, the levels under them). 1, 2 or 52 as above.
    SNDRESULT AddPlaylistChildren(CSndRSSub& parent, CByteReader& records, uint32_t& left, uint32_t count,
                                  uint32_t depth);
    void clearTree();

    CSndRSSub m_root;
    uint32_t m_uNodeCount = 1;
};
