// A music playlist played by an event: the playlist context keeps its
// chain ahead of the music, links the segments at their exit cues, plays a
// rule's transition segment in a bucket of its own, and ends cleanly where
// a segment cannot be made.
#include "sound/music/snd_sequence_ctx.h"
#include "tests/sound/music/snd_music_play_fixture.h"

namespace musicplay {
namespace {

const uint32_t kSeqPlaylist = 0x6000;
const uint32_t kSeqA = 0x6001, kSeqB = 0x6002, kSeqC = 0x6003, kSeqT = 0x6004, kSeqMissing = 0x6FFF;
const uint32_t kSeqMedia = 0x6100;
const uint32_t kSeqPlayAction = 0x6200;
const char* const kSeqPlayEvent = "Play_TestPlaylist";
// 240 bpm in 4/4: one bar of 32000 samples is each segment's active part.
const int32_t kSeqPre = 2000;
const int32_t kSeqActive = 32000;
const int32_t kSeqPost = 4000;
const int32_t kSeqBeat = 8000;
const uint32_t kSeqFlags = SndCallback_MusicSyncEntry | SndCallback_MusicSyncExit | SndCallback_MusicSyncBar |
                           SndCallback_MusicSyncBeat;

struct SSeqLayout {
    HostVector<uint32_t> order = {kSeqA, kSeqB, kSeqC};  // the root's leaves
    bool transitionAToB = false;
    uint32_t rootType = 0;  // 1: a step sequence, one leaf per play
    int32_t fadeOutMs = 0;  // of the default rule
    SBankMusicFade srcFade, destFade;  // of the default rule, when fadeOutMs is 0
    int32_t activeB = kSeqActive;      // B's active part (the others have kSeqActive)
};

class SndSequenceCtxTest : public SndMusicPlayFixture {
protected:
    HostBytes playlistBank(const SSeqLayout& layout)
    {
        const size_t toneSamples = kSeqPre + kSeqActive + kSeqPost;
        CBankBuilder bank(0xB00);
        bank.media({{kSeqMedia, bankRifxWave(sndSquareWave(toneSamples))}});
        CHircBuilder items;
        items.bus(kBus);
        for (uint32_t segment : {kSeqA, kSeqB, kSeqC, kSeqT}) {
            SBankMusicTrack track;
            track.id = segment + 0x10;
            SBankSource source;
            source.sourceID = kSeqMedia;
            track.sources.push_back(source);
            SBankTrackClip c;
            c.sourceID = kSeqMedia;
            c.srcDurationMs = samplesToMs(int32_t(toneSamples));
            track.clips.push_back(c);
            items.item(11, bankMusicTrackBody(track));
            SBankMusicNode music = meter(segment, 240.0f);
            music.node.bus = kBus;
            music.children = {track.id};
            const int32_t active = segment == kSeqB ? layout.activeB : kSeqActive;
            items.item(10, segmentBody(music, samplesToMs(kSeqPre + active + kSeqPost),
                                       {samplesToMs(kSeqPre), samplesToMs(kSeqPre + active)}));
        }
        SBankMusicPlaylist p;
        p.music = meter(kSeqPlaylist, 240.0f);
        p.music.node.bus = kBus;
        p.music.children = {kSeqA, kSeqB, kSeqC, kSeqT};
        // Leave at the exit cue with the post-exit, enter at the entry cue
        // with the pre-entry.
        SBankMusicRule any;
        any.syncType = SndSyncType_ExitMarker;
        any.playPostExit = 1;
        any.playPreEntry = 1;
        any.srcFade = layout.srcFade;
        if (layout.fadeOutMs)
            any.srcFade.timeMs = layout.fadeOutMs;
        any.destFade = layout.destFade;
        p.rules.push_back(any);
        if (layout.transitionAToB) {
            SBankMusicRule viaT = any;
            viaT.src = kSeqA;
            viaT.dest = kSeqB;
            viaT.hasTransSegment = 1;
            viaT.transSegment = kSeqT;
            viaT.transPreEntry = 1;
            viaT.transPostExit = 1;
            p.rules.push_back(viaT);
        }
        SBankPlaylistItem root;
        root.itemID = 1;
        root.children = uint32_t(layout.order.size());
        root.groupType = layout.rootType;
        p.items.push_back(root);
        uint32_t itemID = 2;
        for (uint32_t segment : layout.order) {
            SBankPlaylistItem leaf;
            leaf.segment = segment;
            leaf.itemID = itemID++;
            p.items.push_back(leaf);
        }
        items.item(13, bankMusicPlaylistBody(p));
        SBankAction play;
        play.id = kSeqPlayAction;
        play.target = kSeqPlaylist;
        items.action(play).event(bankNameID(kSeqPlayEvent), {kSeqPlayAction});
        return bank.hirc(items).bytes();
    }
    SndPlayingID postPlaylist(const SSeqLayout& layout)
    {
        EXPECT_EQ(load(playlistBank(layout)), SND_Success);
        return postOn("playlist", kSeqPlayEvent, kSeqFlags);
    }
    static CSndSequenceCtx* playlistContext()
    {
        CSndMatrixAwareCtx* top = CSndMusicRenderer::FirstContext();
        return top && top->Node()->NodeCategory() == eSndNodeCategory_MusicRanSeqCntr
                   ? static_cast<CSndSequenceCtx*>(top)
                   : nullptr;
    }
    // The segments of the chain's buckets from the active one on (0 for an
    // empty bucket).
    static HostVector<uint32_t> scheduled()
    {
        HostVector<uint32_t> out;
        SMusicMainLock lock;
        CSndSequenceCtx* ctx = playlistContext();
        if (!ctx)
            return out;
        bool from = false;
        for (CSndTimeSequencedItem* item = ctx->FirstItem(); item; item = item->pNextItem) {
            from = from || item == static_cast<CSndSegmentChain*>(ctx)->GetActiveItem();
            if (!from || !item->IsBucket())
                continue;
            const CSndSegmentCtx* seg = static_cast<CSndSegmentBucket*>(item)->SegmentCtx();
            if (seg)
                out.push_back(seg->Segment()->key);
            else if (item != ctx->FirstItem())
                out.push_back(0);
        }
        return out;
    }
    HostVector<uint64_t> framesOf(uint32_t type) const
    {
        HostVector<uint64_t> out;
        for (const SMusicCall& c : callsOf(type))
            out.push_back(c.frame);
        return out;
    }
    // Renders until the context is gone (at most `limit` frames).
    void playOut(uint32_t limit)
    {
        for (uint32_t i = 0; i < limit && CSndMusicRenderer::ContextCount(); ++i)
            frames(1);
    }
};

TEST_F(SndSequenceCtxTest, ThreeSegmentsFollowAtTheirExitCuesWithTwoBucketsScheduledAhead)
{
    ASSERT_NE(postPlaylist(SSeqLayout()), 0u);
    frames(1);
    ASSERT_NE(playlistContext(), nullptr);
    // A is prepared, with B and C already following it.
    EXPECT_EQ(scheduled(), (HostVector<uint32_t>{kSeqA, kSeqB, kSeqC}));
    // Render up to the frame of A's entry (its sync point): when it comes,
    // B and C are in the chain.
    bool checked = false;
    for (int i = 0; i < 2000 && !checked; ++i) {
        frames(1);
        if (!callsOf(SndCallback_MusicSyncEntry).empty()) {
            const HostVector<uint32_t> now = scheduled();
            EXPECT_NE(std::find(now.begin(), now.end(), kSeqB), now.end());
            EXPECT_NE(std::find(now.begin(), now.end(), kSeqC), now.end());
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
    playOut(3000);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    // Where A's media begins in the mix: the tone's first rise is 8 samples
    // in.
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    ASSERT_LT(origin, 2 * kFrame);
    auto frameOf = [origin](int32_t physical) { return uint64_t((origin + physical) / kFrame); };
    HostVector<uint64_t> entries, exits, bars, beats;
    for (int k = 0; k < 3; ++k) {
        entries.push_back(frameOf(kSeqPre + k * kSeqActive));
        exits.push_back(frameOf(kSeqPre + (k + 1) * kSeqActive));
        bars.push_back(frameOf(kSeqPre + k * kSeqActive));
        for (int b = 0; b < 4; ++b)
            beats.push_back(frameOf(kSeqPre + k * kSeqActive + b * kSeqBeat));
    }
    // The last exit lies on a bar line: its bar and beat come with it.
    bars.push_back(exits.back());
    beats.push_back(exits.back());
    EXPECT_EQ(framesOf(SndCallback_MusicSyncEntry), entries);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncExit), exits);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncBar), bars);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncBeat), beats);
}

TEST_F(SndSequenceCtxTest, ASegmentShorterThanTheNextOnesPreEntryStillLetsTheNextOneSound)
{
    // B's active part (1000 samples) is shorter than C's pre-entry (2000):
    // C's play command falls inside A, so C must be in the chain by then.
    SSeqLayout layout;
    layout.activeB = 1000;
    ASSERT_NE(postPlaylist(layout), 0u);
    HostVector<uint32_t> sounded;
    frames(1);
    ASSERT_NE(playlistContext(), nullptr);
    for (int i = 0; i < 4000 && CSndMusicRenderer::ContextCount(); ++i) {
        frames(1);
        for (CSndMusicPBI* pbi : musicInstances()) {
            const uint32_t segment = pbi->GetSound()->key - 0x10;
            if (std::find(sounded.begin(), sounded.end(), segment) == sounded.end())
                sounded.push_back(segment);
        }
    }
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(sounded, (HostVector<uint32_t>{kSeqA, kSeqB, kSeqC}));
    EXPECT_EQ(framesOf(SndCallback_MusicSyncEntry).size(), 3u);
}

TEST_F(SndSequenceCtxTest, ATransitionSegmentBetweenAAndBPlaysInABucketOfItsOwn)
{
    SSeqLayout layout;
    layout.transitionAToB = true;
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(1);
    EXPECT_EQ(scheduled(), (HostVector<uint32_t>{kSeqA, kSeqT, kSeqB}));
    playOut(6000);
    const int32_t origin = axFirstRise() - 8;
    ASSERT_GE(origin, 0);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    // A, T (entering at A's exit), B (at T's exit), then C.
    HostVector<uint64_t> entries;
    for (int k = 0; k < 4; ++k)
        entries.push_back(uint64_t((origin + kSeqPre + k * kSeqActive) / kFrame));
    EXPECT_EQ(framesOf(SndCallback_MusicSyncEntry), entries);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncExit).size(), 4u);
}

TEST_F(SndSequenceCtxTest, ASegmentThatCannotBeFoundEndsThePlaylistAfterTheOneBefore)
{
    SSeqLayout layout;
    layout.order = {kSeqA, kSeqMissing, kSeqC};
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(1);
    // A, then the empty bucket that ends the playlist at A's exit.
    EXPECT_EQ(scheduled(), (HostVector<uint32_t>{kSeqA, 0}));
    playOut(3000);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncEntry).size(), 1u);
    EXPECT_EQ(framesOf(SndCallback_MusicSyncExit).size(), 1u);
}

TEST_F(SndSequenceCtxTest, AFadeOutLongerThanTheSegmentStartsAtItsSyncPoint)
{
    // A ten-second fade-out cannot start before A's own entry cue: it is
    // shortened to start there, and A's stop lands at its exit.
    SSeqLayout layout;
    layout.fadeOutMs = 10000;
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(1);
    SMusicMainLock lock;
    CSndSequenceCtx* ctx = playlistContext();
    ASSERT_NE(ctx, nullptr);
    CSndSegmentBucket* a = static_cast<CSndSegmentBucket*>(ctx->FirstItem()->pNextItem);
    ASSERT_NE(a->SegmentCtx(), nullptr);
    EXPECT_EQ(a->SegmentCtx()->Segment()->key, kSeqA);
    EXPECT_EQ(a->StopFadeMs(), kSeqActive / 32);
    EXPECT_EQ(a->StopTime(), 0);  // the fade starts at A's sync point
}

TEST_F(SndSequenceCtxTest, EachPlayCommitsItsStepsSoTheNextPlayGoesOn)
{
    SSeqLayout layout;
    layout.rootType = 1;
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(1);
    EXPECT_EQ(scheduled(), (HostVector<uint32_t>{kSeqA, 0}));
    playOut(3000);
    ASSERT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    for (uint32_t expected : {kSeqB, kSeqC, kSeqA}) {
        ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kSeqPlayEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
        frames(1);
        EXPECT_EQ(scheduled(), (HostVector<uint32_t>{expected, 0}));
        playOut(3000);
    }
}

TEST_F(SndSequenceCtxTest, JumpToSegmentStartsTheChainAtAPlaylistItem)
{
    ASSERT_EQ(load(playlistBank(SSeqLayout())), SND_Success);
    SND::SoundEngine::RegisterGameObj(kObject, "playlist");
    mRegistered = true;
    sndRenderFrames(1);
    CSndMusicRanSeqCntr* playlist = node<CSndMusicRanSeqCntr>(kSeqPlaylist);
    ASSERT_NE(playlist, nullptr);
    SMusicMainLock lock;
    CSndRegisteredObj* object = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(kObject);
    ASSERT_NE(object, nullptr);
    UserParams user = {};
    CSndSegmentBucket* first = nullptr;
    CSndSequenceCtx* ctx = static_cast<CSndSequenceCtx*>(playlist->CreateContext(nullptr, object, user, first));
    ASSERT_NE(ctx, nullptr);
    ctx->AddRef();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SegmentCtx()->Segment()->key, kSeqA);
    // 0 changes nothing.
    EXPECT_EQ(ctx->JumpToSegment(0), ctx->FirstItem());
    // Item 4 is C's leaf: the chain starts again at C, the last segment.
    CSndSegmentBucket* c = ctx->JumpToSegment(4);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->SegmentCtx(), nullptr);
    EXPECT_EQ(c->SegmentCtx()->Segment()->key, kSeqC);
    EXPECT_EQ(static_cast<CSndSegmentChain*>(ctx)->GetActiveItem(), c);
    EXPECT_EQ(ctx->Iterator().CurrentSegment(), 0u);
    // An item the playlist does not hold ends it.
    EXPECT_EQ(ctx->JumpToSegment(0x99), nullptr);
    EXPECT_FALSE(ctx->Iterator().IsValid());
    EXPECT_EQ(ctx->ItemCount(), 0u);
    ctx->OnStopped(0);
    ctx->Release();
    object->Release();
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
}

TEST_F(SndSequenceCtxTest, FadesOfExtremeLengthsAndOffsetsPlayThePlaylistThrough)
{
    // Corrupt rules: fade times and offsets at the ends of their fields.
    struct SCase {
        SBankMusicFade src, dest;
    };
    const SCase cases[] = {
        {{INT32_MAX, 0, INT32_MAX}, {INT32_MAX, 0, INT32_MAX}},
        {{INT32_MAX, 0, INT32_MIN}, {INT32_MAX, 0, INT32_MIN}},
        {{1, 0, INT32_MIN}, {1, 0, INT32_MAX}},
        {{INT32_MIN, 0, INT32_MAX}, {INT32_MIN, 0, INT32_MIN}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.src.timeMs << " " << c.src.offsetMs << " " << c.dest.timeMs << " "
                                          << c.dest.offsetMs);
        if (mRegistered) {
            ASSERT_EQ(unload(), SND_Success);
        }
        SSeqLayout layout;
        layout.srcFade = c.src;
        layout.destFade = c.dest;
        ASSERT_NE(postPlaylist(layout), 0u);
        frames(1);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
        // Fades at the end of their range still end: the playlist goes.
        SND::SoundEngine::StopAll(mObject);
        playOut(2000);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    }
}

}  // namespace
}  // namespace musicplay
