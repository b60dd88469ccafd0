// Music tracks: clips converted to music time, sub-track selection, the
// streaming look-ahead of their sources, re-reads by later banks, the life
// of a replaced source, and bodies cut short.
#include "tests/sound/music/snd_music_item_fixture.h"

namespace {

// Describes music tracks as bank bodies, loads them, and reads the resulting track nodes back.
// Times go in as milliseconds and come out as samples, 32 to the millisecond. The helpers build
// the sources and clips, and loadTrack() puts one track into a bank and hands back the node found
// under its ID. A test that loads the same track ID again does so under another bank ID, and then
// checks which parts of the existing node the later body changed. Sub-track choice is read through
// GetNextRS(), which for random tracks depends on a generator state shared outside the track.
class MusicTrackTest : public SndMusicItemFixture {
protected:
    static SBankSource streamed(uint32_t id)
    {
        SBankSource s;
        s.streamType = 1;
        s.sourceID = id;
        s.fileID = id;
        return s;
    }
    // The parameter byte is what sets two plug-in sources with the same ID apart, so a later bank
    // can bring a different version of source 5.
    static SBankSource plugin(uint32_t id, uint8_t param)
    {
        SBankSource s;
        s.pluginID = 0x20002;  // a source plug-in
        s.sourceID = id;
        s.params = {param, 0, 0, 0};
        return s;
    }
    // Both trims are signed offsets in ms: begin counts from the start of the source, end from the
    // end of its first pass. A negative end cuts the clip short, and a positive one runs it on
    // into further loops.
    static SBankTrackClip clip(uint32_t subTrack, uint32_t source, double playAt, double begin, double end,
                               double duration)
    {
        SBankTrackClip c;
        c.subTrack = subTrack;
        c.sourceID = source;
        c.playAtMs = playAt;
        c.beginTrimMs = begin;
        c.endTrimMs = end;
        c.srcDurationMs = duration;
        return c;
    }
    // A failed load is only recorded, as a gtest ASSERT cannot be used in a function that returns
    // a value. Callers therefore check the pointer themselves, which is null when no track has the
    // ID.
    CSndMusicTrack* loadTrack(const SBankMusicTrack& t, uint32_t bankID = 0xB00)
    {
        CHircBuilder items;
        items.item(11, bankMusicTrackBody(t));
        EXPECT_EQ(loadItems(items, bankID), SND_Success);
        return track(t.id);
    }
};

// One clip in ms and the samples it must become. When `added` is false the sample fields are not
// looked at.
struct SClipCase {
    const char* what;
    double playAt, begin, end, duration;  // ms
    bool added;
    int32_t playAtS, clipS, sourceS, trimS;  // samples
};

// The clip starts at playAt + begin and lasts duration + end - begin. The first case gives 1250 ms
// = 40000 samples and 4000 - 750 - 250 = 3000 ms = 96000 samples. The trim offset is begin wrapped
// into one source length: -250 becomes 3750 ms (120000), and 4500 becomes 500 ms (16000). A source
// that comes to 0 samples has nothing to wrap by, so its offset is 0.
TEST_F(MusicTrackTest, ClipsBecomeMusicTime)
{
    const SClipCase cases[] = {
        {"trimmed both ends", 1000, 250, -750, 4000, true, 40000, 96000, 128000, 8000},
        {"trimmed before its start wraps into the source", 0, -250, 0, 4000, true, -8000, 136000, 128000, 120000},
        {"looped twice", 0, 0, 4000, 4000, true, 0, 256000, 128000, 0},
        {"begin trim past one loop", 0, 4500, 8000, 4000, true, 144000, 240000, 128000, 16000},
        {"nothing left", 0, 250, -3750, 4000, false, 0, 0, 0, 0},
        {"less than nothing", 0, 250, -3800, 4000, false, 0, 0, 0, 0},
        {"a source of no length", 0, 10, 100, 0, true, 320, 2880, 0, 0},
        {"a source shorter than a sample", 0, 0.01, 5, 0.01, true, 0, 160, 0, 0},
    };
    SBankMusicTrack t;
    t.id = 0x401;
    t.sources = {streamed(1)};
    for (const SClipCase& c : cases)
        t.clips.push_back(clip(0, 1, c.playAt, c.begin, c.end, c.duration));
    CSndMusicTrack* tr = loadTrack(t);
    ASSERT_NE(tr, nullptr);
    uint32_t at = 0;
    for (const SClipCase& c : cases) {
        // Clips with no length left take no slot in the track, so `at` moves on only for those
        // that were kept.
        if (!c.added)
            continue;
        ASSERT_LT(at, tr->ClipCount()) << c.what;
        const SndTrackSrc& s = tr->Clip(at++);
        EXPECT_EQ(s.iPlayAt, c.playAtS) << c.what;
        EXPECT_EQ(s.iClipDuration, c.clipS) << c.what;
        EXPECT_EQ(s.iSrcDuration, c.sourceS) << c.what;
        EXPECT_EQ(s.iSourceTrimOffset, c.trimS) << c.what;
        EXPECT_EQ(s.srcID, 1u) << c.what;
    }
    // Catches a dropped clip that was stored after all, which would leave more clips than were
    // checked.
    EXPECT_EQ(tr->ClipCount(), at);
}

TEST_F(MusicTrackTest, SequenceSelectionCyclesAndRandomUsesTheSharedGenerator)
{
    SBankMusicTrack t;
    t.id = 0x402;
    t.sources = {streamed(1)};
    t.clips = {clip(0, 1, 0, 0, 0, 100), clip(1, 1, 0, 0, 0, 100), clip(2, 1, 0, 0, 0, 100)};
    t.subTracks = 3;
    // Selection 2 steps through the sub-tracks and wraps after the last, 1 draws one at random,
    // and 0 stays on sub-track 0.
    t.selection = 2;
    CSndMusicTrack* seq = loadTrack(t, 0xB01);
    ASSERT_NE(seq, nullptr);
    const uint16_t expected[] = {0, 1, 2, 0, 1};
    for (uint16_t e : expected)
        EXPECT_EQ(seq->GetNextRS(), e);

    t.id = 0x403;
    t.selection = 1;
    CSndMusicTrack* random = loadTrack(t, 0xB02);
    SNDRANDOM::g_uiRandom = 4242;
    // One step of the generator, worked out by hand: 4242 gives 910374157, whose bits 16 to 30 are
    // 13891, and 13891 % 3 picks sub-track 1. Any other draw between the seeding and GetNextRS()
    // would change the result.
    const uint32_t state = 4242u * 214013u + 2531011u;
    EXPECT_EQ(random->GetNextRS(), ((state >> 16) & 0x7FFF) % 3);

    t.id = 0x404;
    t.selection = 0;
    CSndMusicTrack* first = loadTrack(t, 0xB03);
    EXPECT_EQ(first->GetNextRS(), 0);
    EXPECT_EQ(first->GetNextRS(), 0);
}

TEST_F(MusicTrackTest, RandomSelectionWithoutSubTracksDrawsNothing)
{
    SBankMusicTrack t;
    t.id = 0x405;
    t.selection = 1;  // and no clips, hence no sub-track count
    CSndMusicTrack* tr = loadTrack(t);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->SubTrackCount(), 0u);
    // With a count of 0 there is no remainder to take, so the answer is 0. The unchanged seed
    // shows that no draw was used up, which would have shifted later random choices elsewhere.
    SNDRANDOM::g_uiRandom = 77;
    EXPECT_EQ(tr->GetNextRS(), 0);
    EXPECT_EQ(SNDRANDOM::g_uiRandom, 77u);
}

TEST_F(MusicTrackTest, LookAheadReachesEverySource)
{
    SBankMusicTrack t;
    t.id = 0x406;
    t.sources = {streamed(1), streamed(2), plugin(3, 1)};
    t.lookAheadMs = 100;
    t.loop.count = 0;
    CSndMusicTrack* tr = loadTrack(t);
    ASSERT_NE(tr, nullptr);
    // 100 ms at 32 samples each; the same value must reach streamed and plug-in sources alike.
    EXPECT_EQ(tr->LookAhead(), 3200);
    ASSERT_EQ(tr->SourceCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(tr->SourceAt(i).source->StreamingLookAhead(), 3200) << i;
    // GetSourcePtr() looks up by source ID and SourceAt() by position, so ID 2 is found at index
    // 1. An ID the track does not list gives null.
    EXPECT_EQ(tr->GetSourcePtr(2), tr->SourceAt(1).source);
    EXPECT_EQ(tr->GetSourcePtr(9), nullptr);
    EXPECT_EQ(tr->GetSourcePtr(1)->SourceType(), uint32_t(eSndSourceType_Streamed));
    EXPECT_EQ(tr->GetSourcePtr(3)->SourceType(), uint32_t(eSndSourceType_Plugin));
}

TEST_F(MusicTrackTest, TrackIsNeverPlayedThroughTheTree)
{
    SBankMusicTrack t;
    t.id = 0x407;
    CSndMusicTrack* tr = loadTrack(t);
    ASSERT_NE(tr, nullptr);
    SndPBIParams params = {};
    EXPECT_EQ(tr->Play(params), SND_NotAvailableToPlay);
    EXPECT_EQ(tr->NodeCategory(), uint32_t(eSndNodeCategory_MusicTrack));
}

TEST_F(MusicTrackTest, LaterBankReReadsSourcesAndClipsButKeepsLoopSelectionAndLookAhead)
{
    SBankMusicTrack first;
    first.id = 0x408;
    first.sources = {streamed(1)};
    first.clips = {clip(0, 1, 0, 0, 0, 1000)};
    first.subTracks = 1;
    first.loop.count = 3;
    first.selection = 2;
    first.lookAheadMs = 100;
    CSndMusicTrack* tr = loadTrack(first, 0xB01);
    ASSERT_NE(tr, nullptr);
    CSndMusicSource* media = tr->GetSourcePtr(1);

    SBankMusicTrack second = first;
    second.sources = {streamed(1), streamed(2)};
    second.clips = {clip(0, 2, 500, 0, 0, 2000), clip(1, 1, 0, 0, 0, 1000)};
    second.subTracks = 2;
    second.loop.count = 9;
    second.selection = 1;
    second.lookAheadMs = 900;
    // The ID is already loaded, so the second bank must reach the same node instead of making a
    // new one.
    ASSERT_EQ(loadTrack(second, 0xB02), tr);
    EXPECT_EQ(tr->GetSourcePtr(1), media);  // media already there stay
    ASSERT_NE(tr->GetSourcePtr(2), nullptr);
    ASSERT_EQ(tr->ClipCount(), 2u);
    EXPECT_EQ(tr->Clip(0).srcID, 2u);
    // 500 ms * 32. The new clips replace the old one instead of joining it, hence a count of 2 and
    // not 3.
    EXPECT_EQ(tr->Clip(0).iPlayAt, 16000);
    EXPECT_EQ(tr->SubTrackCount(), 2u);
    EXPECT_EQ(tr->LoopCount(), 3);
    EXPECT_EQ(tr->RSType(), 2u);
    // Still the first bank's 100 ms; the second body's 900 ms would have given 28800.
    EXPECT_EQ(tr->LookAhead(), 3200);

    // A body without clips leaves the clips and the sub-track count.
    SBankMusicTrack third = first;
    third.clips.clear();
    ASSERT_EQ(loadTrack(third, 0xB03), tr);
    EXPECT_EQ(tr->ClipCount(), 2u);
    EXPECT_EQ(tr->SubTrackCount(), 2u);

    // Each of the three loads holds the track, so it outlives the first two unloads and goes with
    // the last.
    ASSERT_EQ(unload(0xB01), SND_Success);
    ASSERT_EQ(unload(0xB02), SND_Success);
    EXPECT_EQ(track(0x408), tr);
    ASSERT_EQ(unload(0xB03), SND_Success);
    EXPECT_EQ(track(0x408), nullptr);
}

TEST_F(MusicTrackTest, ReplacedPluginSourceLivesUntilItsLastInstanceEnds)
{
    SBankMusicTrack t;
    t.id = 0x409;
    t.sources = {plugin(5, 1)};
    CSndMusicTrack* tr = loadTrack(t, 0xB01);
    ASSERT_NE(tr, nullptr);
    CSndMusicSource* old = tr->GetSourcePtr(5);
    ASSERT_NE(old, nullptr);
    // Two instances, so that the first release below can be told apart from the last one.
    old->AddInstance();
    old->AddInstance();

    // Same ID, other parameters: unlike the streamed media of the test before, a plug-in source is
    // exchanged for a new object when a later bank lists it.
    t.sources = {plugin(5, 2)};
    ASSERT_EQ(loadTrack(t, 0xB02), tr);
    CSndMusicSource* replacement = tr->GetSourcePtr(5);
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, old);
    // Measured once the replacement exists, so that any later drop in pool use comes from the old
    // source alone.
    const uint32_t withOld = poolUsedSteady();
    old->ReleaseInstance();
    EXPECT_EQ(old->Instances(), 1u);  // still alive for the instance that plays it
    EXPECT_EQ(poolUsed(), withOld);
    old->ReleaseInstance();  // the last one: the source goes
    EXPECT_LT(poolUsed(), withOld);

    // A source no instance plays goes as soon as it is let go.
    CSndMusicSource* idle = new CSndMusicSource;
    ASSERT_NE(idle, nullptr);
    const uint32_t withIdle = poolUsed();
    idle->Retire();
    EXPECT_LT(poolUsed(), withIdle);
}

TEST_F(MusicTrackTest, EveryCutOfATrackBodyFailsCleanly)
{
    SBankMusicTrack t;
    t.id = 0x40A;
    t.sources = {streamed(1), plugin(2, 7)};
    t.clips = {clip(0, 1, 0, 0, 0, 100)};
    t.lookAheadMs = 50;
    const HostBytes body = bankMusicTrackBody(t);
    // Cuts run from an empty body to one byte short of the whole. Each must make the load fail and
    // leave no track under the ID, or a half-read node would be found by the next round.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        CHircBuilder items;
        items.item(11, HostBytes(body.begin(), body.begin() + cut));
        EXPECT_NE(loadItems(items), SND_Success) << cut;
        EXPECT_EQ(track(0x40A), nullptr) << cut;
    }
    // The whole body loads.
    EXPECT_NE(loadTrack(t), nullptr);
}

TEST_F(MusicTrackTest, SourceListedTwiceIsKeptOnce)
{
    SBankMusicTrack t;
    t.id = 0x40B;
    // Sources are told apart by ID, so the list 1, 1, 2 leaves two entries.
    t.sources = {streamed(1), streamed(1), streamed(2)};
    CSndMusicTrack* tr = loadTrack(t);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->SourceCount(), 2u);
}

}  // namespace
