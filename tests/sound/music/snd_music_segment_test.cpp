// Music segments: cues and durations from the bank, exit and entry sync
// positions on the grid and the cues, user cue counts, the closest cue, and
// what a segment accepts as children.
#include "tests/sound/music/snd_music_item_fixture.h"

#include <chrono>

namespace {

// Sync positions in these tests count samples from the entry cue, so the pre-entry is negative and
// the exit cue sits at the active duration, while the cues given to segmentBody count from the
// segment's start. At 32 samples per millisecond, gridSegment's cue at 42000 from the start is
// position 40000 for the sync calls.
class MusicSegmentTest : public SndMusicItemFixture {
protected:
    // 120 bpm 4/4, grid period 2000 ms and offset 500 ms (16000 samples);
    // entry cue at 2000 samples, user cues 8000 and 40000 after it, exit
    // cue three bars (192000) after it, post-exit 10000.
    CSndMusicSegment* gridSegment()
    {
        SBankMusicNode m = meter(0x301);
        m.gridOffsetMs = 500.0;
        CHircBuilder items;
        items.item(10, segmentBody(m, samplesToMs(2000 + 192000 + 10000),
                                   {samplesToMs(2000), samplesToMs(10000), samplesToMs(42000),
                                    samplesToMs(194000)}));
        // An expectation and not an assertion, because gtest's ASSERT macros cannot be used in a
        // function that returns a value. A failed load is reported here, and the callers still
        // check the pointer for null.
        EXPECT_EQ(loadItems(items), SND_Success);
        return segment(0x301);
    }
    CSndMusicSegment* segmentWithCues(uint32_t id, double durationMs, const HostVector<double>& cuesMs,
                                      bool withMeter = true)
    {
        SBankMusicNode m = meter(id);
        m.ownMeter = withMeter ? 1 : 0;
        CHircBuilder items;
        items.item(10, segmentBody(m, durationMs, cuesMs));
        EXPECT_EQ(loadItems(items, 0xB00 + id), SND_Success);
        return segment(id);
    }
    static SndMusicTransDestRule entry(uint32_t type)
    {
        SndMusicTransDestRule r = {};
        r.eEntryType = type & 7;
        return r;
    }
    // The generator's next value from its present state, as the engine
    // draws it.
    static uint32_t nextRandom()
    {
        // Peeks without writing g_uiRandom back, so it must run before the engine call that draws.
        // The product wraps at 32 bits and bits 16 to 30 are the result, 0 to 32767: state 1 gives
        // 2745024, which shifted by 16 is 41.
        const uint32_t state = SNDRANDOM::g_uiRandom * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    }
};

TEST_F(MusicSegmentTest, CuesGiveThePreEntryActiveAndPostExitDurations)
{
    CSndMusicSegment* s =
        segmentWithCues(0x310, samplesToMs(60000), {samplesToMs(2000), samplesToMs(10000), samplesToMs(50000)});
    ASSERT_NE(s, nullptr);
    // The first cue is the entry and the last the exit: 2000 samples lead in, 50000 - 2000 = 48000
    // are active, and 60000 - 50000 = 10000 follow the exit.
    EXPECT_EQ(s->PreEntryDuration(), 2000);
    EXPECT_EQ(s->ActiveDuration(), 48000);
    EXPECT_EQ(s->PostExitDuration(), 10000);
    EXPECT_EQ(s->Duration(), 60000);
    ASSERT_EQ(s->CueCount(), 3u);
    EXPECT_EQ(s->Cue(1).id, 2u);
    EXPECT_EQ(s->Cue(1).position, 10000);
}

TEST_F(MusicSegmentTest, SegmentWithoutCuesKeepsTheTwoDefaultCues)
{
    CSndMusicSegment* s = segmentWithCues(0x311, 1000.0, {});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->CueCount(), 2u);
    EXPECT_EQ(s->PreEntryDuration(), 0);
    // Both default cues lie at the start, so nothing is active and the whole 1000 ms, 32000
    // samples, falls after the exit cue.
    EXPECT_EQ(s->ActiveDuration(), 0);
    EXPECT_EQ(s->PostExitDuration(), 32000);
}

struct SExitCase {
    int32_t from;
    SndSyncType type;
    // Leaves the entry cue out as a marker and moves an immediate exit from the pre-entry up to 0.
    // A bar line at 0 still counts.
    bool skipEntry;
    SNDRESULT result;
    int32_t position;  // when result is 1
};

TEST_F(MusicSegmentTest, ExitSyncPositions)
{
    CSndMusicSegment* s = gridSegment();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ActiveDuration(), 192000);
    // Beats are 16000 samples and bars 64000, counted from the entry cue; grid lines fall at
    // 16000, 80000, 144000 and then 208000. A start that is already on a line or cue is its own
    // answer, except for user markers, and the exit cue at 192000 is the last position that can be
    // returned.
    const SExitCase cases[] = {
        {-5000, SndSyncType_NextBar, false, SND_Success, 0},  // clamped to the pre-entry (-2000)
        {-5000, SndSyncType_NextBar, true, SND_Success, 0},
        {1, SndSyncType_NextBar, false, SND_Success, 64000},
        {128001, SndSyncType_NextBar, false, SND_Success, 192000},  // the bar on the exit cue
        {1, SndSyncType_NextBeat, false, SND_Success, 16000},
        {16000, SndSyncType_NextBeat, false, SND_Success, 16000},
        {1, SndSyncType_NextGrid, false, SND_Success, 16000},  // the grid offset
        {16001, SndSyncType_NextGrid, false, SND_Success, 80000},
        {144001, SndSyncType_NextGrid, false, SND_Fail, 0},  // next line 208000 is past the exit
        {-5000, SndSyncType_Immediate, false, SND_Success, -2000},
        {-5000, SndSyncType_Immediate, true, SND_Success, 0},
        {777, SndSyncType_Immediate, false, SND_Success, 777},
        {8000, SndSyncType_NextMarker, false, SND_Success, 8000},  // on a user cue: that cue
        {8000, SndSyncType_NextUserMarker, false, SND_Success, 40000},  // strictly after
        {40000, SndSyncType_NextUserMarker, false, SND_Fail, 0},
        {40001, SndSyncType_NextMarker, false, SND_Success, 192000},  // the exit cue counts
        {-2000, SndSyncType_NextMarker, false, SND_Success, 0},  // the entry cue
        {-2000, SndSyncType_NextMarker, true, SND_Success, 8000},
        {0, SndSyncType_EntryMarker, false, SND_Success, 0},
        {-100, SndSyncType_EntryMarker, false, SND_Success, 0},
        {0, SndSyncType_EntryMarker, true, SND_Fail, 0},
        {1, SndSyncType_EntryMarker, false, SND_Fail, 0},
        {5, SndSyncType_ExitMarker, false, SND_Success, 192000},
        {192000, SndSyncType_ExitMarker, false, SND_Success, 192000},
        {192001, SndSyncType_ExitMarker, false, SND_Fail, 0},
        {192001, SndSyncType_Immediate, false, SND_Fail, 0},
        {0, SndSyncType(8), false, SND_Fail, 0},
        {0, SndSyncType(31), false, SND_Fail, 0},
    };
    for (const SExitCase& c : cases) {
        // No case expects this value, so a call that reports success without writing the position
        // is caught. After a failure the position is not compared.
        int32_t position = -12345;
        EXPECT_EQ(s->GetExitSyncPos(c.from, c.type, c.skipEntry, position), c.result)
            << "from " << c.from << " type " << c.type << " skip " << c.skipEntry;
        if (c.result == SND_Success) {
            EXPECT_EQ(position, c.position) << "from " << c.from << " type " << c.type << " skip " << c.skipEntry;
        }
    }
}

TEST_F(MusicSegmentTest, NextBarBeyondTheExitCueFails)
{
    // Bar lines fall at 64000 and 128000 but the exit cue is at 100000. The search from 64001
    // would land on 128000, and it has to fail, not fall back to the exit cue.
    CSndMusicSegment* s = segmentWithCues(0x312, samplesToMs(100000), {0.0, samplesToMs(100000)});
    ASSERT_NE(s, nullptr);
    int32_t position = 0;
    EXPECT_EQ(s->GetExitSyncPos(1, SndSyncType_NextBar, false, position), SND_Success);
    EXPECT_EQ(position, 64000);
    EXPECT_EQ(s->GetExitSyncPos(64001, SndSyncType_NextBar, false, position), SND_Fail);
}

TEST_F(MusicSegmentTest, SegmentWithoutGridFindsNoGridSyncPointAfterItsStart)
{
    // No meter on the segment or above it: beat, bar and grid are 0.
    CSndMusicSegment* s = segmentWithCues(0x313, 2000.0, {0.0, 2000.0}, false);
    ASSERT_NE(s, nullptr);
    for (SndSyncType t : {SndSyncType_NextGrid, SndSyncType_NextBar, SndSyncType_NextBeat}) {
        // Starts at -1 so that the 0 checked below must have been written. The start itself still
        // counts as a sync line when the period is 0; from 1 there is no later line to find.
        int32_t position = -1;
        EXPECT_EQ(s->GetExitSyncPos(1, t, false, position), SND_Fail) << t;
        EXPECT_EQ(s->GetExitSyncPos(0, t, false, position), SND_Success) << t;
        EXPECT_EQ(position, 0) << t;
    }
}

TEST_F(MusicSegmentTest, BeatsASampleApartOnALongSegmentAreFoundWithoutWalkingEveryBeat)
{
    // A corrupt meter: 1920000 beats per minute make a beat of one sample
    // (and a bar of one beat); the exit cue lies about 2^31 samples on.
    SBankMusicNode m = meter(0x314, 1920000.0f);
    // A beat is 60 / 1920000 s, which is 31.25 microseconds or one sample at 32 kHz. One beat to
    // the bar gives bar lines the same spacing, so both sync types below meet the same load.
    m.beatsPerBar = 1;
    const int32_t exitCue = INT32_MAX - 100;
    CHircBuilder items;
    items.item(10, segmentBody(m, samplesToMs(INT32_MAX - 10), {0.0, samplesToMs(exitCue)}));
    ASSERT_EQ(loadItems(items, 0xB00 + 0x314), SND_Success);
    CSndMusicSegment* s = segment(0x314);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetMusicGrid().uBeatDuration, 1);
    ASSERT_EQ(s->ActiveDuration(), exitCue);
    const auto start = std::chrono::steady_clock::now();
    for (SndSyncType t : {SndSyncType_NextBeat, SndSyncType_NextBar}) {
        int32_t position = 0;
        EXPECT_EQ(s->GetExitSyncPos(exitCue, t, false, position), SND_Success) << t;
        EXPECT_EQ(position, exitCue) << t;
        EXPECT_EQ(s->GetExitSyncPos(12345, t, false, position), SND_Success) << t;
        EXPECT_EQ(position, 12345) << t;
    }
    // The audio thread asks this under the main lock: no walk of 2^31 lines.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.25);
}

TEST_F(MusicSegmentTest, EntrySyncPositions)
{
    CSndMusicSegment* s = gridSegment();
    ASSERT_NE(s, nullptr);
    int32_t position = -1;
    EXPECT_EQ(s->GetEntrySyncPos(entry(SndEntryType_EntryMarker), 5000, position), SND_Success);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(s->GetEntrySyncPos(entry(SndEntryType_SameTime), 5000, position), SND_Success);
    EXPECT_EQ(position, 5000);
    // A same-time entry must lie before the exit cue: 192000 equals the active duration and fails.
    EXPECT_EQ(s->GetEntrySyncPos(entry(SndEntryType_SameTime), 192000, position), SND_Fail);
    EXPECT_EQ(s->GetEntrySyncPos(entry(4), 0, position), SND_Fail);

    // Random cue: any cue but the exit cue, by the engine's generator.
    const int32_t cues[] = {0, 8000, 40000};
    // The draws for 1, 7 and 12345 are 41, 61 and 7584. Modulo 3 they pick indexes 2, 1 and 0, so
    // each cue is hit; for user cues, 1 + draw % 2 gives 2, 2 and 1.
    for (uint32_t seed : {1u, 7u, 12345u, 0xDEADBEEFu}) {
        SNDRANDOM::g_uiRandom = seed;
        const uint32_t expected = nextRandom() % 3;
        EXPECT_EQ(s->GetEntrySyncPos(entry(SndEntryType_RandomMarker), 0, position), SND_Success);
        EXPECT_EQ(position, cues[expected]) << seed;
        // The seed is set again because the call above moved the generator on, and the prediction
        // must start from the state the engine will draw from.
        SNDRANDOM::g_uiRandom = seed;
        const uint32_t user = 1 + nextRandom() % 2;
        EXPECT_EQ(s->GetEntrySyncPos(entry(SndEntryType_RandomUserMarker), 0, position), SND_Success);
        EXPECT_EQ(position, cues[user]) << seed;
    }
}

TEST_F(MusicSegmentTest, RandomEntriesIntoSegmentsOfFewCuesEnterAtTheEntryCue)
{
    // Two cues: no user cue, no draw. One cue: the only cue, not a
    // division by zero.
    CSndMusicSegment* two = segmentWithCues(0x314, 1000.0, {100.0, 900.0});
    CSndMusicSegment* one = segmentWithCues(0x315, 1000.0, {100.0});
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->CueCount(), 1u);
    EXPECT_EQ(one->ActiveDuration(), 0);
    SNDRANDOM::g_uiRandom = 99;
    int32_t position = -1;
    EXPECT_EQ(two->GetEntrySyncPos(entry(SndEntryType_RandomUserMarker), 0, position), SND_Success);
    EXPECT_EQ(position, 0);
    // An unchanged state proves that no number was drawn, so later random choices are not shifted.
    EXPECT_EQ(SNDRANDOM::g_uiRandom, 99u);
    for (uint32_t type : {SndEntryType_RandomMarker, SndEntryType_RandomUserMarker}) {
        position = -1;
        EXPECT_EQ(one->GetEntrySyncPos(entry(type), 0, position), SND_Success) << type;
        EXPECT_EQ(position, 0) << type;
    }
    // Same time into a segment of no active length always fails.
    EXPECT_EQ(one->GetEntrySyncPos(entry(SndEntryType_SameTime), 0, position), SND_Fail);
}

TEST_F(MusicSegmentTest, UserCuesInRangeAndClosestCue)
{
    CSndMusicSegment* s = gridSegment();
    ASSERT_NE(s, nullptr);
    // The range includes its start and excludes its end: 8000 to 40000 counts only the cue at
    // 8000, and 0 to 8000 counts none. The entry cue is not a user cue, so -2000 to 8001 gives 1.
    struct {
        int32_t start, end;
        uint32_t count;
    } ranges[] = {{0, 192000, 2}, {8000, 40000, 1}, {8001, 40001, 1}, {0, 8000, 0}, {-2000, 8001, 1}, {40001, 192000, 0}};
    for (const auto& r : ranges)
        EXPECT_EQ(s->GetNumUserCuesInRange(r.start, r.end), r.count) << r.start << ".." << r.end;

    // A tie goes to the earlier cue: 4000 is midway between 0 and 8000 and yields 0. The exit cue
    // is not a candidate, so 191000 gives 40000 although the exit is only 1000 samples away.
    struct {
        int32_t at, closest;
    } near[] = {{-2000, 0}, {3999, 0}, {4000, 0}, {4001, 8000}, {30000, 40000}, {191000, 40000}};
    for (const auto& n : near)
        EXPECT_EQ(s->GetClosestCuePosition(n.at), n.closest) << n.at;
}

TEST_F(MusicSegmentTest, SegmentHoldsTracksOnly)
{
    CHircBuilder items;
    SBankSource media;
    media.sourceID = 0x1;
    items.sound(0x320, media);
    SBankMusicTrack t;
    t.id = 0x321;
    items.item(11, bankMusicTrackBody(t));
    SBankMusicNode withTrack = meter(0x322);
    withTrack.children = {0x321};
    items.item(10, segmentBody(withTrack, 1000.0, {0.0, 1000.0}));
    // This load has to succeed first: the two rejected segments below refer to the sound and the
    // track it brings in, so they fail for the child's type and parent and not for a missing
    // child.
    ASSERT_EQ(loadItems(items), SND_Success);
    CSndMusicSegment* s = segment(0x322);
    EXPECT_EQ(s->Track(0), track(0x321));
    EXPECT_EQ(s->Track(1), nullptr);

    SBankMusicNode withSound = meter(0x323);
    withSound.children = {0x320};
    CHircBuilder bad;
    bad.item(10, segmentBody(withSound, 1000.0, {0.0, 1000.0}));
    EXPECT_EQ(loadItems(bad, 0xB10), SND_WrongChildType);
    EXPECT_EQ(segment(0x323), nullptr);
    // The track already has its segment.
    SBankMusicNode again = meter(0x324);
    again.children = {0x321};
    CHircBuilder twice;
    twice.item(10, segmentBody(again, 1000.0, {0.0, 1000.0}));
    EXPECT_EQ(loadItems(twice, 0xB11), SND_ChildAlreadyHasAParent);
}

}  // namespace
