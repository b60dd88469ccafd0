// Music playlists: the tree read from the 24-byte item records, its flags,
// bad and oversized bodies, and the playlist iterator's walk (sequences,
// steps that continue across plays, loops, random groups, jumps and the
// look-ahead that a jump undoes).
#include "sound/music/snd_rs_iterator.h"
#include "tests/sound/music/snd_music_item_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Base ID of the playlists. Tests that make several count up from it, since each playlist made
// stays loaded while the next one is built.
const uint32_t kPlaylistID = 0x300;
// Segment IDs of the walks.
const uint32_t kA = 0xA, kB = 0xB, kC = 0xC, kX = 0x1A, kY = 0x1B, kZ = 0x1C;
// What a walk reports once the iterator is no longer valid.
const uint32_t kInvalid = 0xFFFFFFFFu;

// A group record owns the `children` records, with all their descendants, that follow it in
// depth-first order, so the count must match what the list holds. A loop of 0 means for ever. Type
// 0 is the continuous sequence; fields not set here keep the record's defaults.
SBankPlaylistItem rsGroup(uint32_t itemID, uint32_t children, uint32_t type = 0, int16_t loop = 1)
{
    SBankPlaylistItem g;
    g.itemID = itemID;
    g.children = children;
    g.groupType = type;
    g.loop = loop;
    return g;
}

// A leaf plays `segment` and is addressed by `itemID`. The two numbers are separate: walks report
// segment IDs, while JumpTo takes item IDs. 50 is the neutral weight, which leaves its group
// without the uses-weights flag.
SBankPlaylistItem rsLeaf(uint32_t segment, uint32_t itemID, int16_t loop = 1, uint16_t weight = 50)
{
    SBankPlaylistItem l;
    l.segment = segment;
    l.itemID = itemID;
    l.loop = loop;
    l.weight = weight;
    return l;
}

// Builds playlists from bank bytes and plays them. Records go through playlist() into a body,
// fromBody() makes the node from that body, and walk() runs an iterator over the node. Step groups
// keep their place in the node and not in the iterator, so successive walks of one container
// affect each other.
class MusicPlaylistTest : public SndMusicItemFixture {
protected:
    void SetUp() override
    {
        SndMusicItemFixture::SetUp();
        // A fixed state for the random generator, so that random groups make the same picks in
        // each run. It is set after the base SetUp, so nothing done there can move it.
        SNDRANDOM::g_uiRandom = 12345;
    }
    // A playlist read from the records; null when it did not load.
    CSndMusicRanSeqCntr* playlist(const HostVector<SBankPlaylistItem>& items, SNDRESULT* result = nullptr,
                                  uint32_t id = kPlaylistID)
    {
        SBankMusicPlaylist p;
        p.music = meter(id);
        p.items = items;
        const HostBytes body = bankMusicPlaylistBody(p);
        return fromBody(body, result);
    }
    CSndMusicRanSeqCntr* fromBody(const HostBytes& body, SNDRESULT* result = nullptr)
    {
        // The main lock covers making the node and filling it, and is dropped before releaseLocked
        // is called below. The node's ID is the first big-endian word of the body, so the body
        // must hold at least four bytes.
        OSLockMutex(&g_csMain);
        CSndMusicRanSeqCntr* node = CSndMusicRanSeqCntr::Create(readBE32(body.data()));
        const SNDRESULT r =
            node ? node->SetInitialValues(body.data(), uint32_t(body.size()), nullptr, false) : SND_Fail;
        OSUnlockMutex(&g_csMain);
        if (result)
            *result = r;
        // A node that was made but did not load is released here and does not reach mMade. Tests
        // can then check that its ID finds nothing. The caller still gets the error, as `result`
        // is written first.
        if (node && r != SND_Success) {
            releaseLocked(node);
            return nullptr;
        }
        if (node)
            mMade.push_back(node);
        // Null here means that Create itself gave no node; `result` then holds SND_Fail.
        return node;
    }
    // One play: Init, then JumpNext until `count` answers were taken (the
    // segment IDs; kInvalid once the iterator is no longer valid).
    static HostVector<uint32_t> walk(CSndMusicRanSeqCntr* container, size_t count, bool commit = true)
    {
        // Stays empty when Init fails, which is how tests see that a playlist has nothing to play.
        // This differs from a list ending in 0, where segments were played and then ran out.
        HostVector<uint32_t> out;
        OSLockMutex(&g_csMain);
        SndRSIterator it(container);
        if (it.Init() == SND_Success) {
            // Makes the steps taken by Init's look-ahead final, so the next play of the container
            // goes on after them.
            if (commit)
                it.EndInit();
            // There is no JumpNext after the last answer, so a walk of one answer takes just the
            // pick made by Init. At the end of a playlist the iterator first answers 0 while still
            // valid, and kInvalid after one more jump: A, B, 0, kInvalid.
            while (out.size() < count) {
                out.push_back(it.IsValid() ? it.CurrentSegment() : kInvalid);
                if (out.size() < count)
                    it.JumpNext();
            }
        }
        it.Term();
        OSUnlockMutex(&g_csMain);
        return out;
    }
};

// ---- the tree -------------------------------------------------------------------------------------

TEST_F(MusicPlaylistTest, RecordsBuildTheTreeDepthFirstAndMarkGroupsHoldingSegments)
{
    // root (group, 2 children), A, G (group, 1 child), B.
    CSndMusicRanSeqCntr* c = playlist({rsGroup(100, 2), rsLeaf(kA, 101), rsGroup(102, 1, 1, 3), rsLeaf(kB, 103, 2)});
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->NodeCategory(), uint32_t(eSndNodeCategory_MusicRanSeqCntr));
    // The first record is the root itself and not a child of it. Its 2 children are the records
    // 101 and 102; record 103 belongs to 102, which claims one child. That makes 4 nodes, root and
    // leaves included.
    const CSndRSSub& root = c->Root();
    EXPECT_EQ(root.PlaylistItemID(), 100u);
    ASSERT_EQ(root.ChildCount(), 2u);
    ASSERT_TRUE(root.Child(0)->IsSegment());
    EXPECT_EQ(static_cast<CSndRSSegment*>(root.Child(0))->SegmentID(), kA);
    ASSERT_FALSE(root.Child(1)->IsSegment());
    const CSndRSSub* g = static_cast<CSndRSSub*>(root.Child(1));
    EXPECT_EQ(g->Parent(), &root);
    EXPECT_EQ(g->PlaylistItemID(), 102u);
    EXPECT_EQ(g->Type(), uint32_t(eSndRSGroup_StepSequence));
    EXPECT_EQ(g->LoopCount(), 3);
    ASSERT_EQ(g->ChildCount(), 1u);
    const CSndRSSegment* b = static_cast<CSndRSSegment*>(g->Child(0));
    EXPECT_EQ(b->SegmentID(), kB);
    EXPECT_EQ(b->Parent(), g);
    EXPECT_EQ(b->LoopCount(), 2);
    EXPECT_TRUE(root.HasSegmentLeaf());
    EXPECT_TRUE(g->HasSegmentLeaf());
    EXPECT_EQ(c->NodeCount(), 4u);
}

// The mark looks through the whole subtree and not at the child count: the outer group has a child
// and is still unmarked, because that child is an empty group. The root is marked through its
// direct leaf A.
TEST_F(MusicPlaylistTest, AGroupOfOnlyEmptyGroupsHoldsNoSegment)
{
    // root: A, E (group: F (empty group)).
    CSndMusicRanSeqCntr* c = playlist({rsGroup(1, 2), rsLeaf(kA, 2), rsGroup(3, 1), rsGroup(4, 0)});
    ASSERT_NE(c, nullptr);
    const CSndRSSub* e = static_cast<CSndRSSub*>(c->Root().Child(1));
    EXPECT_TRUE(c->Root().HasSegmentLeaf());
    EXPECT_FALSE(e->HasSegmentLeaf());
    EXPECT_FALSE(static_cast<CSndRSSub*>(e->Child(0))->HasSegmentLeaf());
}

TEST_F(MusicPlaylistTest, OneWeightOtherThan50SetsItsGroupsUsesWeights)
{
    struct {
        uint16_t weights[3];
        // The weight of 300 also shows that weights keep more than 8 bits: cut to a byte it would
        // read back as 44. A weight of 0 counts as different from 50 like any other value.
        bool uses;
    } cases[] = {{{50, 30, 50}, true}, {{50, 50, 50}, false}, {{0, 50, 50}, true}, {{50, 50, 300}, true}};
    uint32_t id = kPlaylistID;
    for (const auto& k : cases) {
        CSndMusicRanSeqCntr* c = playlist({rsGroup(1, 3, 2), rsLeaf(kA, 2, 1, k.weights[0]),
                                           rsLeaf(kB, 3, 1, k.weights[1]), rsLeaf(kC, 4, 1, k.weights[2])},
                                          nullptr, id++);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Root().UsesWeights(), k.uses) << k.weights[1];
        EXPECT_EQ(c->Root().Child(2)->Weight(), k.weights[2]);
    }
}

TEST_F(MusicPlaylistTest, AnItemCountOf0LoadsAnEmptyRoot)
{
    // Starts as a failure so that the success below must have been written by the load.
    SNDRESULT result = SND_Fail;
    CSndMusicRanSeqCntr* c = playlist({}, &result);
    EXPECT_EQ(result, SND_Success);
    ASSERT_NE(c, nullptr);
    // With no record to read, the root keeps its built-in values: a continuous sequence, shuffle
    // on, weight 50.
    EXPECT_EQ(c->Root().ChildCount(), 0u);
    EXPECT_EQ(c->Root().Type(), uint32_t(eSndRSGroup_ContinuousSequence));
    EXPECT_TRUE(c->Root().IsShuffle());
    EXPECT_EQ(c->Root().Weight(), 50);
    // Nothing to play.
    EXPECT_TRUE(walk(c, 1).empty());
}

// Nothing is playing, so both answers come from the node itself. The same params serve for the
// stop, with the seek pointer cleared because it goes with the seek type only.
TEST_F(MusicPlaylistTest, SeekingAPlaylistAnswers2AndOtherActionsGoOn)
{
    CSndMusicRanSeqCntr* c = playlist({rsGroup(1, 1), rsLeaf(kA, 2)});
    ASSERT_NE(c, nullptr);
    SeekActionParams seek = {};
    ActionParams params = {};
    params.eType = eSndActionParam_Seek;
    params.seek = &seek;
    OSLockMutex(&g_csMain);
    EXPECT_EQ(c->ExecuteAction(params), SND_Fail);
    params.eType = eSndActionParam_Stop;
    params.seek = nullptr;
    EXPECT_EQ(c->ExecuteAction(params), SND_Success);
    OSUnlockMutex(&g_csMain);
}

TEST_F(MusicPlaylistTest, BadRecordsFailTheItemWithoutReadingPastThem)
{
    // A chain of groups with one child each, two groups longer than the depth limit, with a leaf
    // at the bottom. The counts all match the records, so depth is the one reason left to refuse
    // it.
    HostVector<SBankPlaylistItem> deep;
    for (uint32_t i = 0; i < kSndMaxPlaylistDepth + 2; ++i)
        deep.push_back(rsGroup(i + 1, 1));
    deep.push_back(rsLeaf(kA, 999));
    struct {
        const char* name;
        HostVector<SBankPlaylistItem> items;
        size_t cut;  // bytes taken off the end of the body
    } cases[] = {
        {"a child count past the records", {rsGroup(1, 3), rsLeaf(kA, 2), rsLeaf(kB, 3)}, 0},
        {"a group's children past the records", {rsGroup(1, 1), rsGroup(2, 1000000), rsLeaf(kA, 3)}, 0},
        {"records cut short", {rsGroup(1, 2), rsLeaf(kA, 2), rsLeaf(kB, 3)}, 5},
        {"a tree deeper than the limit", deep, 0},
    };
    uint32_t id = kPlaylistID;
    for (const auto& k : cases) {
        SBankMusicPlaylist p;
        // Each case gets a new ID, so a node left behind by one case cannot hide in the next.
        // After the increment, `id - 1` below is the ID of the current case.
        p.music = meter(id++);
        p.items = k.items;
        HostBytes body = bankMusicPlaylistBody(p);
        // The records end the body, so a cut of 5 leaves the third one with 19 of its 24 bytes,
        // although the count still says 3.
        body.resize(body.size() - k.cut);
        SNDRESULT result = SND_Success;
        EXPECT_EQ(fromBody(body, &result), nullptr) << k.name;
        EXPECT_EQ(result, SND_Fail) << k.name;
        EXPECT_EQ(node<CSndAudioNode>(id - 1), nullptr) << k.name;
    }
    // A count larger than the records the body holds.
    SBankMusicPlaylist p;
    p.music = meter(id);
    p.items = {rsGroup(1, 1), rsLeaf(kA, 2)};
    HostBytes body = bankMusicPlaylistBody(p);
    // The item count is the 4 bytes just before the records: with two records of 24 bytes it
    // begins 52 bytes from the end.
    const size_t countAt = body.size() - 2 * kSndPlaylistItemSize - 4;
    // Overwrites the count's high byte, which turns 2 into 0x7F000002, over two thousand million
    // records. The load must compare the count with the bytes left instead of using it as it
    // stands.
    body[countAt] = 0x7F;
    SNDRESULT result = SND_Success;
    EXPECT_EQ(fromBody(body, &result), nullptr);
    EXPECT_EQ(result, SND_Fail);
}

TEST_F(MusicPlaylistTest, ATreeThatMemoryCannotHoldFailsTheItemWith52)
{
    // More leaves than the default pool (1 MB here) holds: a playlist
    // missing items would play otherwise than its bank says.
    HostVector<SBankPlaylistItem> items = {rsGroup(1, 60000)};
    // 1 MB shared by 60000 leaves is about 17 bytes each, less than a leaf needs. Item IDs run
    // from 2, as the root has 1.
    for (uint32_t i = 0; i < 60000; ++i)
        items.push_back(rsLeaf(kA, i + 2));
    // Taken before the load, so the comparison at the end covers the node as well as the part of
    // its tree that was built before memory ran out.
    const uint32_t before = poolUsed();
    SNDRESULT result = SND_Success;
    EXPECT_EQ(playlist(items, &result), nullptr);
    EXPECT_EQ(result, SND_InsufficientMemory);
    EXPECT_EQ(node<CSndAudioNode>(kPlaylistID), nullptr);
    // What was made is gone again.
    EXPECT_EQ(poolUsed(), before);
}

TEST_F(MusicPlaylistTest, AStepGroupMakesItsSharedStateOnItsFirstSelectionOnly)
{
    // root: S (step random, avoid-repeat 2: X, Y, Z), C (continuous random: A).
    SBankPlaylistItem s = rsGroup(2, 3, eSndRSGroup_StepRandom, 0);
    // S loops for ever, so the walks below stay inside it and do not get to C.
    s.avoidRepeat = 2;
    CSndMusicRanSeqCntr* c = playlist({rsGroup(1, 2), s, rsLeaf(kX, 3), rsLeaf(kY, 4), rsLeaf(kZ, 5),
                                       rsGroup(6, 1, eSndRSGroup_ContinuousRandom), rsLeaf(kA, 7)});
    ASSERT_NE(c, nullptr);
    CSndRSSub* step = static_cast<CSndRSSub*>(c->Root().Child(0));
    CSndRSSub* continuous = static_cast<CSndRSSub*>(c->Root().Child(1));
    EXPECT_EQ(step->SharedState(), nullptr);
    const HostVector<uint32_t> first = walk(c, 3);
    ASSERT_EQ(first.size(), 3u);
    // The state is made when the group first selects a child, not at load. The second walk must
    // find the same object: a new one would forget the recent picks that avoid-repeat depends on.
    CSndContainerBaseInfo* made = step->SharedState();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Type(), uint32_t(eSndContainerMode_Random));
    walk(c, 3);
    EXPECT_EQ(step->SharedState(), made);
    EXPECT_EQ(continuous->SharedState(), nullptr);
    OSLockMutex(&g_csMain);
    // Asked for directly, since the walks do not reach this group: a continuous group gives no
    // shared state even on request.
    EXPECT_EQ(continuous->GetGlobalRSInfo(), nullptr);
    OSUnlockMutex(&g_csMain);
}

TEST_F(MusicPlaylistTest, APlaylistBankItemLoadsAsType13AndTakesOnlySegmentsAsChildren)
{
    SBankMusicTrack plain;
    plain.id = 0x310;
    CHircBuilder items;
    items.item(11, bankMusicTrackBody(plain));
    items.item(10, segmentBody(meter(0x311), 1000.0, {0.0, 1000.0}));
    SBankMusicPlaylist p;
    p.music = meter(kPlaylistID);
    // The child list and the item tree are separate: this names the nodes below the playlist,
    // while `items` gives the order of play. Each is read and counted on its own.
    p.music.children = {0x311};
    p.items = {rsGroup(1, 1), rsLeaf(0x311, 2)};
    items.item(13, bankMusicPlaylistBody(p));
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicRanSeqCntr* c = node<CSndMusicRanSeqCntr>(kPlaylistID);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Children(), 1u);
    EXPECT_EQ(c->Root().ChildCount(), 1u);
    OSLockMutex(&g_csMain);
    // The track is a loaded node, so the refusal is about its kind: tracks belong under segments,
    // not directly under a playlist.
    EXPECT_EQ(c->CanAddChild(track(0x310)), SND_WrongChildType);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(unload(), SND_Success);
}

// ---- the iterator ---------------------------------------------------------------------------------

TEST_F(MusicPlaylistTest, SequencesStepsAndLoopsWalkInTheirOrder)
{
    // The length of each expected list is also the number of answers taken, so an endless playlist
    // can be tested by listing its first few. In the step case, loop 2 gives two children a play,
    // and the place carries over with wrap-around: X Y, then Z X, then Y Z.
    struct {
        const char* name;
        HostVector<SBankPlaylistItem> items;
        HostVector<HostVector<uint32_t>> plays;  // one walk per play of the container
    } cases[] = {
        {"a continuous root of loop 2 over A, B",
         {rsGroup(1, 2, 0, 2), rsLeaf(kA, 2), rsLeaf(kB, 3)},
         {{kA, kB, kA, kB, 0, kInvalid, kInvalid}}},
        {"a step sequence continues where the last play stopped",
         {rsGroup(1, 2), rsLeaf(kA, 2), rsGroup(3, 3, eSndRSGroup_StepSequence, 2), rsLeaf(kX, 4), rsLeaf(kY, 5),
          rsLeaf(kZ, 6)},
         {{kA, kX, kY, 0, kInvalid}, {kA, kZ, kX, 0, kInvalid}, {kA, kY, kZ, 0}}},
        {"a leaf of loop 3 plays three times",
         {rsGroup(1, 2), rsLeaf(kA, 2, 3), rsLeaf(kB, 3)},
         {{kA, kA, kA, kB, 0, kInvalid}}},
        {"a leaf of loop 0 never moves on", {rsGroup(1, 2), rsLeaf(kA, 2, 0), rsLeaf(kB, 3)}, {{kA, kA, kA, kA, kA}}},
        {"empty groups are skipped",
         {rsGroup(1, 4), rsGroup(2, 0), rsLeaf(kA, 3), rsGroup(4, 1), rsGroup(5, 0), rsLeaf(kB, 6)},
         {{kA, kB, 0, kInvalid}}},
        {"a nested continuous group of loop 2",
         {rsGroup(1, 2), rsGroup(2, 2, 0, 2), rsLeaf(kX, 3), rsLeaf(kY, 4), rsLeaf(kC, 5)},
         {{kX, kY, kX, kY, kC, 0, kInvalid}}},
        {"a step group of loop 1 plays one child per play",
         {rsGroup(1, 1), rsGroup(2, 2, eSndRSGroup_StepSequence, 1), rsLeaf(kX, 3), rsLeaf(kY, 4)},
         {{kX, 0}, {kY, 0}, {kX, 0}}},
    };
    uint32_t id = kPlaylistID;
    for (const auto& k : cases) {
        CSndMusicRanSeqCntr* c = playlist(k.items, nullptr, id++);
        ASSERT_NE(c, nullptr) << k.name;
        // The plays use one container in order, because each step group goes on from where the
        // play before left it.
        for (size_t play = 0; play < k.plays.size(); ++play)
            EXPECT_EQ(walk(c, k.plays[play].size()), k.plays[play]) << k.name << ", play " << play;
    }
}

// Checks 40 picks as 10 cycles of 4. Four picks that form the full set of four can hold no repeat.
// The border is checked too: picks 4 to 7 are the second cycle, and pick 4 must differ from pick
// 3.
TEST_F(MusicPlaylistTest, AShufflePlaysEachChildOncePerCycleAndNeverTheLastAgainFirst)
{
    for (uint32_t type : {eSndRSGroup_ContinuousRandom, eSndRSGroup_StepRandom}) {
        SBankPlaylistItem root = rsGroup(1, 4, type, 0);
        root.shuffle = 1;
        const uint32_t id = kPlaylistID + type;
        CSndMusicRanSeqCntr* c =
            playlist({root, rsLeaf(kA, 2), rsLeaf(kB, 3), rsLeaf(kC, 4), rsLeaf(kX, 5)}, nullptr, id);
        ASSERT_NE(c, nullptr);
        HostVector<uint32_t> picks;
        // Loop 0 keeps the group going, so a single play supplies all 40 picks and the cycles are
        // kept by that one iterator.
        if (type == eSndRSGroup_ContinuousRandom) {
            picks = walk(c, 40);
        } else {
            // A step root picks one child per play.
            for (int i = 0; i < 40; ++i)
                picks.push_back(walk(c, 1)[0]);
        }
        ASSERT_EQ(picks.size(), 40u);
        for (size_t cycle = 0; cycle < 10; ++cycle) {
            const std::set<uint32_t> seen(picks.begin() + cycle * 4, picks.begin() + cycle * 4 + 4);
            EXPECT_EQ(seen, (std::set<uint32_t>{kA, kB, kC, kX})) << type << ", cycle " << cycle;
            if (cycle) {
                EXPECT_NE(picks[cycle * 4], picks[cycle * 4 - 1]) << type << ", cycle " << cycle;
            }
        }
    }
}

TEST_F(MusicPlaylistTest, RandomGroupsHonourWeightsAndAvoidRepeat)
{
    // A shuffle of 0 is the standard mode, where a child may come up again at once unless
    // avoid-repeat forbids it.
    struct {
        const char* name;
        uint8_t shuffle;
        uint16_t avoidRepeat;
        uint16_t weights[3];
    } cases[] = {
        {"standard, weights 50 0 50", 0, 0, {50, 0, 50}},
        {"shuffle, weights 50 0 50", 1, 0, {50, 0, 50}},
        {"standard, avoid-repeat 1", 0, 1, {50, 50, 50}},
        {"standard, avoid-repeat 5 blocks two", 0, 5, {50, 50, 50}},
    };
    uint32_t id = kPlaylistID;
    for (const auto& k : cases) {
        SBankPlaylistItem root = rsGroup(1, 3, eSndRSGroup_ContinuousRandom, 0);
        root.shuffle = k.shuffle;
        root.avoidRepeat = k.avoidRepeat;
        CSndMusicRanSeqCntr* c = playlist({root, rsLeaf(kA, 2, 1, k.weights[0]), rsLeaf(kB, 3, 1, k.weights[1]),
                                           rsLeaf(kC, 4, 1, k.weights[2])},
                                          nullptr, id++);
        ASSERT_NE(c, nullptr) << k.name;
        const HostVector<uint32_t> picks = walk(c, 300);
        ASSERT_EQ(picks.size(), 300u) << k.name;
        std::set<uint32_t> seen(picks.begin(), picks.end());
        // B weighs 0 and must not appear in 300 picks. These cases have no avoid-repeat, so there
        // is no window to check.
        if (k.weights[1] == 0) {
            EXPECT_EQ(seen, (std::set<uint32_t>{kA, kC})) << k.name;
            continue;
        }
        EXPECT_EQ(seen, (std::set<uint32_t>{kA, kB, kC})) << k.name;
        // Avoid-repeat can block at most one child fewer than the group has, or nothing would be
        // left to pick. With three children, 5 acts as 2, which makes any three picks in a row
        // different.
        const size_t window = k.avoidRepeat < 2 ? k.avoidRepeat : 2;
        for (size_t i = 1; i < picks.size(); ++i)
            for (size_t back = 1; back <= window && back <= i; ++back)
                EXPECT_NE(picks[i], picks[i - back]) << k.name << " at " << i;
    }
}

TEST_F(MusicPlaylistTest, JumpToStartsAtTheItemAndContinuesInItsGroupsOrder)
{
    // root (seq): A, G (seq: X, Y, H (seq: Z, B)), C.
    const HostVector<SBankPlaylistItem> items = {rsGroup(1, 3),  rsLeaf(kA, 2), rsGroup(3, 3), rsLeaf(kX, 4),
                                                 rsLeaf(kY, 5),  rsGroup(6, 2), rsLeaf(kZ, 7), rsLeaf(kB, 8),
                                                 rsLeaf(kC, 9)};
    CSndMusicRanSeqCntr* c = playlist(items);
    ASSERT_NE(c, nullptr);
    // JumpTo takes item IDs. Children before the target are passed over, and play climbs out
    // through each parent group: from item 5 come Y, then Z and B of the nested group, then C of
    // the root, then 0.
    struct {
        uint32_t item;
        HostVector<uint32_t> then;  // the current segment, then each JumpNext
    } cases[] = {
        {5, {kY, kZ, kB, kC, 0}},   // a leaf two levels down
        {7, {kZ, kB, kC, 0}},       // three levels down
        {3, {kX, kY, kZ, kB, kC, 0}},  // a group: its first child
        {6, {kZ, kB, kC, 0}},
        {9, {kC, 0}},
    };
    for (const auto& k : cases) {
        OSLockMutex(&g_csMain);
        // A new iterator for each case, so that each jump starts from the playlist's first
        // segment.
        SndRSIterator it(c);
        ASSERT_EQ(it.Init(), SND_Success);
        EXPECT_EQ(it.CurrentSegment(), kA);
        EXPECT_EQ(it.JumpTo(k.item), SND_Success) << k.item;
        HostVector<uint32_t> got;
        for (size_t i = 0; i < k.then.size(); ++i) {
            got.push_back(it.CurrentSegment());
            // Also called after the final 0, so the iterator is already past its end when the
            // unknown ID is tried.
            it.JumpNext();
        }
        EXPECT_EQ(got, k.then) << k.item;
        // An ID the playlist does not hold.
        EXPECT_EQ(it.JumpTo(0x9999), SND_Fail);
        EXPECT_EQ(it.CurrentSegment(), 0u);
        it.Term();
        OSUnlockMutex(&g_csMain);
    }
}

// Loop 1 gives the shuffle one cycle of three picks. The target B uses up one of them, so A and C
// follow in either order and then the end. If the jump were not counted, B could come again or a
// fourth segment could play.
TEST_F(MusicPlaylistTest, JumpToInARandomGroupCountsTheTargetAsTheCyclesFirstPick)
{
    SBankPlaylistItem root = rsGroup(1, 3, eSndRSGroup_ContinuousRandom, 1);
    root.shuffle = 1;
    CSndMusicRanSeqCntr* c = playlist({root, rsLeaf(kA, 2), rsLeaf(kB, 3), rsLeaf(kC, 4)});
    ASSERT_NE(c, nullptr);
    for (int round = 0; round < 10; ++round) {
        OSLockMutex(&g_csMain);
        SndRSIterator it(c);
        ASSERT_EQ(it.Init(), SND_Success);
        ASSERT_EQ(it.JumpTo(3), SND_Success);
        HostVector<uint32_t> got;
        for (int i = 0; i < 4; ++i) {
            got.push_back(it.CurrentSegment());
            it.JumpNext();
        }
        it.Term();
        OSUnlockMutex(&g_csMain);
        EXPECT_EQ(got[0], kB);
        EXPECT_EQ(std::set<uint32_t>(got.begin() + 1, got.begin() + 3), (std::set<uint32_t>{kA, kC}));
        EXPECT_EQ(got[3], 0u);
    }
}

// Init already picks a segment, which advances a step group's shared place. The iterator saves
// that place until EndInit, so a jump before EndInit restores it and a jump after it does not.
TEST_F(MusicPlaylistTest, AJumpUndoesWhatTheLookAheadSpentOfTheStepGroups)
{
    // root: S (step sequence for ever: X, Y, Z).
    CSndMusicRanSeqCntr* c = playlist(
        {rsGroup(1, 1), rsGroup(2, 3, eSndRSGroup_StepSequence, 0), rsLeaf(kX, 3), rsLeaf(kY, 4), rsLeaf(kZ, 5)});
    ASSERT_NE(c, nullptr);
    OSLockMutex(&g_csMain);
    {
        // Looked at and jumped: the step is given back.
        SndRSIterator it(c);
        ASSERT_EQ(it.Init(), SND_Success);
        EXPECT_EQ(it.CurrentSegment(), kX);
        // One saved state: that of S, the one step group the look-ahead went through.
        EXPECT_EQ(it.SavedCount(), 1u);
        EXPECT_EQ(it.JumpTo(2), SND_Success);
        // X again and not Y: the jump first put the place back and then let S pick anew.
        EXPECT_EQ(it.CurrentSegment(), kX);
        it.EndInit();
        EXPECT_EQ(it.SavedCount(), 0u);
        it.Term();
    }
    {
        // Committed: the next play goes on from there.
        SndRSIterator it(c);
        ASSERT_EQ(it.Init(), SND_Success);
        // The first iterator picked X twice but the container moved on by one step, so this play
        // begins at Y.
        EXPECT_EQ(it.CurrentSegment(), kY);
        it.EndInit();
        EXPECT_EQ(it.JumpTo(2), SND_Success);
        // EndInit has made Y final, so there is nothing to put back and the jump into S takes the
        // next step, Z.
        EXPECT_EQ(it.CurrentSegment(), kZ);
        it.Term();
    }
    OSUnlockMutex(&g_csMain);
}

TEST_F(MusicPlaylistTest, AWalkThatCanReachNoSegmentEndsInsteadOfSpinning)
{
    // A random group for ever whose only playable child weighs 0 among
    // empty groups: nothing can be picked but the empty groups.
    CSndMusicRanSeqCntr* c = playlist({rsGroup(1, 3, eSndRSGroup_ContinuousRandom, 0), rsGroup(2, 0),
                                       rsGroup(3, 1, 0, 1), rsLeaf(kA, 4), rsGroup(5, 0)});
    ASSERT_NE(c, nullptr);
    // Changed after loading, so the uses-weights flag, which loading works out from the records,
    // has to be set by hand as well. Without it the weight of 0 would be ignored and A could be
    // reached.
    static_cast<CSndRSSub*>(c->Root().Child(1))->SetWeight(0);
    c->Root().SetUsesWeights(true);
    // The first play finds no segment.
    EXPECT_TRUE(walk(c, 5).empty());
}

}  // namespace
