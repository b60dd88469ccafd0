// Music nodes from banks: the meter and grid, grids and stingers inherited
// from above, musical preparation, and how the music bank handler shares,
// re-reads and refuses items.
#include "tests/sound/music/snd_music_item_fixture.h"

namespace {

// Builds segment bodies in memory, loads them as bank items through the fixture and reads back the
// resulting nodes' grids, stingers, reference counts and results. Nodes are looked up by ID after
// each load, so a test sees what the bank handler left in the index. Where a parent is needed, it
// is made after its children, since a child ID must already be loaded when the parent's body is
// read. Calls that change a loaded segment directly are made under the main lock.
class MusicNodeTest : public SndMusicItemFixture {};

// One row of the meter table: the inputs are in bank units (bpm, milliseconds), the expected grid
// in samples at 32 per millisecond.
struct SMeterCase {
    float tempo;
    uint8_t beatsPerBar, beatValue;
    double periodMs, offsetMs;
    SndMusicGrid expected;  // beat, bar, grid, offset
};

// A beat lasts 60000 / tempo * 4 / beatValue ms, so 120 bpm in 6/8 gives 250 ms, or 8000 samples,
// and a bar of 48000. The bar is a multiple of the whole-sample beat: at 90 bpm the beat is
// 21333.33, kept as 21333, and three of them make 63999, not 64000. The grid period is converted
// on its own. Offsets round to the nearest sample on both sides of zero: 0.03 ms is 0.96 and gives
// 1, -0.01 ms is -0.32 and gives 0.
TEST_F(MusicNodeTest, MeterGivesTheGridInSamples)
{
    const SMeterCase cases[] = {
        {120.0f, 4, 4, 2000.0, 0.0, {16000, 64000, 64000, 0}},
        {120.0f, 6, 8, 1500.0, 0.0, {8000, 48000, 48000, 0}},
        {90.0f, 3, 4, 2000.0, 0.0, {21333, 63999, 64000, 0}},
        {120.0f, 4, 4, 2000.0, -0.01, {16000, 64000, 64000, 0}},
        {120.0f, 4, 4, 2000.0, 0.03, {16000, 64000, 64000, 1}},
        {120.0f, 4, 4, 2000.0, -0.02, {16000, 64000, 64000, -1}},
        {120.0f, 4, 4, 2000.0, 500.0, {16000, 64000, 64000, 16000}},
        // Invalid meters keep the grid as it was (none: zero).
        {0.0f, 4, 4, 2000.0, 0.0, {0, 0, 0, 0}},
        {-120.0f, 4, 4, 2000.0, 0.0, {0, 0, 0, 0}},
        {120.0f, 4, 0, 2000.0, 0.0, {0, 0, 0, 0}},
        {120.0f, 0, 4, 2000.0, 0.0, {0, 0, 0, 0}},
        {120.0f, 4, 4, 0.0, 0.0, {0, 0, 0, 0}},
    };
    uint32_t id = 0x100;
    for (const SMeterCase& c : cases) {
        SBankMusicNode m;
        // A new ID for each case, because an item whose ID is already loaded is shared as it
        // stands and the new meter would be ignored.
        m.id = ++id;
        m.tempo = c.tempo;
        m.beatsPerBar = c.beatsPerBar;
        m.beatValue = c.beatValue;
        m.gridPeriodMs = c.periodMs;
        m.gridOffsetMs = c.offsetMs;
        m.ownMeter = 1;
        CHircBuilder items;
        items.item(10, segmentBody(m, 1000.0, {0.0, 1000.0}));
        ASSERT_EQ(loadItems(items, 0xB00 + id), SND_Success) << c.tempo;
        CSndMusicSegment* s = segment(id);
        ASSERT_NE(s, nullptr);
        // Holds for the invalid meters too: owning a grid follows the flag in the body, not
        // whether the meter could be used.
        EXPECT_TRUE(s->HasOwnGrid());
        const SndMusicGrid& g = s->GetMusicGrid();
        EXPECT_EQ(g.uBeatDuration, c.expected.uBeatDuration) << c.tempo << " " << int(c.beatValue);
        EXPECT_EQ(g.uBarDuration, c.expected.uBarDuration) << c.tempo;
        EXPECT_EQ(g.uGridDuration, c.expected.uGridDuration) << c.periodMs;
        EXPECT_EQ(g.uGridOffset, c.expected.uGridOffset) << c.offsetMs;
    }
}

// The lookup happens when the grid is asked for, so containers added after the segment was loaded
// still count. It passes over 0x20, which has no meter, and stops at 0x30.
TEST_F(MusicNodeTest, NodeWithoutMeterTakesTheGridOfTheFirstAncestorWithOne)
{
    SBankMusicNode plain;
    plain.id = 0x10;
    plain.tempo = 60.0f;  // ignored without the own-meter flag
    plain.beatsPerBar = 3;
    plain.beatValue = 4;
    plain.gridPeriodMs = 1000.0;
    CHircBuilder items;
    items.item(10, segmentBody(plain, 1000.0, {0.0, 1000.0}));
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSegment* s = segment(0x10);
    EXPECT_FALSE(s->HasOwnGrid());
    EXPECT_EQ(s->GetMusicGrid().uBeatDuration, 0);  // nothing above it yet

    SBankMusicNode middle;  // no meter either
    middle.id = 0x20;
    middle.children = {0x10};
    ASSERT_NE(container(8, containerBody(middle, {SBankMusicRule()})), nullptr);
    SBankMusicNode top = meter(0x30, 120.0f);
    top.gridOffsetMs = 250.0;
    top.children = {0x20};
    ASSERT_NE(container(9, containerBody(top, {SBankMusicRule()})), nullptr);

    const SndMusicGrid& g = s->GetMusicGrid();
    EXPECT_EQ(g.uBeatDuration, 16000);
    EXPECT_EQ(g.uBarDuration, 64000);
    // 250 ms * 32. The segment's own 60 bpm would have given a beat of 32000 instead of 16000.
    EXPECT_EQ(g.uGridOffset, 8000);
}

TEST_F(MusicNodeTest, MusicNodeBelowAnActorMixerFindsNoGridAboveIt)
{
    CHircBuilder items;
    SBankMusicNode plain;
    plain.id = 0x11;
    items.item(10, segmentBody(plain, 1000.0, {0.0, 1000.0}));
    items.actorMixer(0x12, SBankNode(), {0x11});
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSegment* s = segment(0x11);
    // Makes sure the zero grid below comes from a parent that is no music node, not from having no
    // parent at all.
    ASSERT_NE(s->Parent(), nullptr);
    EXPECT_EQ(s->GetMusicGrid().uBarDuration, 0);
    CSndMusicNode::CSndStingers out;
    s->GetStingers(&out);
    EXPECT_EQ(out.Count(), 0u);
}

TEST_F(MusicNodeTest, OwnStingersOverrideTheAncestorsOfTheSameTrigger)
{
    const uint32_t A = 0xA, B = 0xB, C = 0xC;
    SBankMusicNode child = meter(0x40);
    // Fields are trigger, segment, sync point, don't-repeat time and segments to look ahead. A
    // appears twice to show which of a node's own duplicates wins.
    child.stingers = {{A, 0, 2, 100, 0}, {B, 0, 3, 0, 1}, {A, 0, 7, 200, 0}};
    CHircBuilder items;
    items.item(10, segmentBody(child, 1000.0, {0.0, 1000.0}));
    ASSERT_EQ(loadItems(items), SND_Success);
    SBankMusicNode parent = meter(0x41);
    parent.children = {0x40};
    parent.stingers = {{A, 0, 1, 0, 0}, {C, 0, 4, 50, 0}};
    ASSERT_NE(container(9, containerBody(parent, {SBankMusicRule()})), nullptr);

    CSndMusicNode::CSndStingers out;
    segment(0x40)->GetStingers(&out);
    // Five stingers go in and three come out: the parent's A gives way to the child's, and the
    // child's first A to its last. The parent's C is kept because the child has none.
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[0].m_TriggerID, C);
    EXPECT_EQ(out[0].m_DontRepeatTime, 50);
    EXPECT_EQ(out[1].m_TriggerID, B);
    EXPECT_EQ(out[1].m_SyncPlayAt, 3u);
    EXPECT_EQ(out[1].m_numSegmentLookAhead, 1u);
    EXPECT_EQ(out[2].m_TriggerID, A);
    EXPECT_EQ(out[2].m_SyncPlayAt, 7u);  // the child's last stinger for A
    EXPECT_EQ(out[2].m_DontRepeatTime, 200);
}

// A new list takes the place of the old one rather than adding to it, and an empty one leaves a
// null list, not a list of zero entries.
TEST_F(MusicNodeTest, SetStingersReplacesAndClears)
{
    CHircBuilder items;
    SBankMusicNode m = meter(0x50);
    m.stingers = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}};
    items.item(10, segmentBody(m, 1000.0, {0.0, 1000.0}));
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSegment* s = segment(0x50);
    ASSERT_NE(s->OwnStingers(), nullptr);
    EXPECT_EQ(s->OwnStingers()->Count(), 2u);
    const CSndStinger one = {9, 0, 2, 0, 0};
    // Checks made while the mutex is held use EXPECT, since a failed ASSERT would return from the
    // test with it still locked.
    OSLockMutex(&g_csMain);
    EXPECT_EQ(s->SetStingers(&one, 1), SND_Success);
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(s->OwnStingers()->Count(), 1u);
    EXPECT_EQ((*s->OwnStingers())[0].m_TriggerID, 9u);
    OSLockMutex(&g_csMain);
    EXPECT_EQ(s->SetStingers(nullptr, 0), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(s->OwnStingers(), nullptr);
}

TEST_F(MusicNodeTest, PreparationTakesTheStingerSegmentsAndUndoesOnFailure)
{
    CHircBuilder items;
    items.item(10, segmentBody(meter(0x60), 1000.0, {0.0, 1000.0}));  // a stinger's segment
    SBankMusicNode good = meter(0x61);
    good.stingers = {{1, 0x60, 2, 0, 0}, {2, 0, 2, 0, 0}};  // segment 0 plays nothing: nothing to prepare
    items.item(10, segmentBody(good, 1000.0, {0.0, 1000.0}));
    SBankMusicNode bad = meter(0x62);
    bad.stingers = {{1, 0x60, 2, 0, 0}, {2, 0x6F, 2, 0, 0}};  // 0x6F is not loaded
    items.item(10, segmentBody(bad, 1000.0, {0.0, 1000.0}));
    // The bank loads although 0x6F is missing: a stinger's segment is looked up at preparation,
    // not when the body is read.
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSegment* target = segment(0x60);
    // The bank already holds references, so later counts are compared with this one and not with a
    // fixed number.
    const int32_t refs = target->refCount;

    OSLockMutex(&g_csMain);
    EXPECT_EQ(segment(0x61)->PrepareData(), SND_Success);
    OSUnlockMutex(&g_csMain);
    EXPECT_GT(target->refCount, refs);
    OSLockMutex(&g_csMain);
    segment(0x61)->UnPrepareData();
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(target->refCount, refs);

    OSLockMutex(&g_csMain);
    // The first stinger's segment is found and taken before the second lookup fails, so there is
    // something to give back.
    EXPECT_EQ(segment(0x62)->PrepareData(), SND_Fail);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(target->refCount, refs);  // the first stinger's preparation was undone
}

TEST_F(MusicNodeTest, SegmentAlreadyLoadedIsSharedUnchangedAndHeldByEachBank)
{
    CHircBuilder first;
    first.item(10, segmentBody(meter(0x70), 1000.0, {0.0, 1000.0}));
    ASSERT_EQ(loadItems(first, 0xB01), SND_Success);
    CHircBuilder second;
    // Differs in tempo, length and cue count, so a re-read would show: 96000 samples, 3 cues and a
    // beat of 32000.
    second.item(10, segmentBody(meter(0x70, 60.0f), 3000.0, {0.0, 500.0, 3000.0}));
    ASSERT_EQ(loadItems(second, 0xB02), SND_Success);
    CSndMusicSegment* s = segment(0x70);
    EXPECT_EQ(s->Duration(), 32000);
    EXPECT_EQ(s->CueCount(), 2u);
    EXPECT_EQ(s->GetMusicGrid().uBeatDuration, 16000);

    ASSERT_EQ(unload(0xB01), SND_Success);
    ASSERT_EQ(segment(0x70), s);  // the second bank still holds it
    ASSERT_EQ(unload(0xB02), SND_Success);
    EXPECT_EQ(segment(0x70), nullptr);
}

// All cases use ID 0x80, so a node left behind by one would still be found by the check after it.
TEST_F(MusicNodeTest, ItemThatFailsToReadLeavesNoNodeAndFailsTheBank)
{
    struct SBadCase {
        const char* what;
        HostBytes body;
        SNDRESULT expected;
    };
    SBankMusicNode unknownChild = meter(0x80);
    unknownChild.children = {0x8F};  // not loaded
    SBankMusicNode zeroChild = meter(0x80);
    zeroChild.children = {0};
    const SBadCase cases[] = {
        {"a child that is not loaded", segmentBody(unknownChild, 1000.0, {0.0, 1000.0}), 15},
        {"child ID 0", segmentBody(zeroChild, 1000.0, {0.0, 1000.0}), 14},
        {"an ID only", HostBytes{0, 0, 0, 0x80}, SND_Fail},
        {"a body shorter than its ID", HostBytes{0, 0}, 7},
    };
    for (const SBadCase& c : cases) {
        CHircBuilder items;
        items.item(10, c.body);
        EXPECT_EQ(loadItems(items), c.expected) << c.what;
        EXPECT_EQ(segment(0x80), nullptr) << c.what;
    }
}

TEST_F(MusicNodeTest, EveryCutOfASegmentBodyFailsCleanly)
{
    SBankMusicNode m = meter(0x90);
    m.stingers = {{1, 2, 3, 4, 5}};
    const HostBytes body = segmentBody(m, 1000.0, {0.0, 500.0, 1000.0});
    // Runs from an empty body to one byte short of the whole. The stinger and the middle cue make
    // cuts fall inside those lists as well.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        CHircBuilder items;
        items.item(10, HostBytes(body.begin(), body.begin() + cut));
        EXPECT_NE(loadItems(items), SND_Success) << cut;
        EXPECT_EQ(segment(0x90), nullptr) << cut;
    }
}

}  // namespace
