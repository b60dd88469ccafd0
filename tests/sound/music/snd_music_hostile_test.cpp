// Music played from hostile banks and driven in odd orders: seeks beyond the
// segment, segments of no length in endless playlists, cues out of order,
// banks unloaded while a transition plays, the music engine started again
// after it ended. Each case must end its music without hanging or touching
// freed memory.
#include "sound/music/snd_sequence_ctx.h"
#include "tests/sound/music/snd_music_play_fixture.h"

#include <cmath>
#include <limits>

namespace musicplay {
namespace {

const uint32_t kHPlaylist = 0x6400;
const uint32_t kHA = 0x6401, kHB = 0x6402, kHT = 0x6404;
const uint32_t kHMedia = 0x6500;
const uint32_t kHPlayAction = 0x6600;
const char* const kHPlayEvent = "Play_HostilePlaylist";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const uint32_t kHostileFlags = SndCallback_EndOfEvent | SndCallback_MusicSyncEntry | SndCallback_MusicSyncBar |
                                SndCallback_MusicSyncBeat | SndCallback_MusicSyncExit | SndCallback_MusicSyncUserCue;

struct SHostileSegment {
    double durationMs = 0.0;
    HostVector<double> cuesMs;
};

struct SHostileLayout {
    SHostileSegment a, b, t;
    HostVector<SBankPlaylistItem> items;  // the playlist tree
    bool transitionAToB = false;
    uint32_t transSegment = kHT;  // of the rule from A to B
};

class SndMusicHostileTest : public SndMusicPlayFixture {
protected:
    static SHostileSegment normalSegment() { return {1250.0, {62.5, 1062.5}}; }

    HostBytes playlistBank(const SHostileLayout& layout)
    {
        CBankBuilder bank(0xB00);
        bank.media({{kHMedia, bankRifxWave(sndSquareWave(40000))}});
        CHircBuilder items;
        items.bus(kBus);
        const SHostileSegment* shapes[] = {&layout.a, &layout.b, &layout.t};
        const uint32_t ids[] = {kHA, kHB, kHT};
        for (int i = 0; i < 3; ++i) {
            SBankMusicTrack track;
            track.id = ids[i] + 0x10;
            SBankSource source;
            source.sourceID = kHMedia;
            track.sources.push_back(source);
            SBankTrackClip c;
            c.sourceID = kHMedia;
            c.srcDurationMs = 40000 / 32.0;
            track.clips.push_back(c);
            items.item(11, bankMusicTrackBody(track));
            SBankMusicNode music = meter(ids[i], 240.0f);
            music.node.bus = kBus;
            music.children = {track.id};
            items.item(10, segmentBody(music, shapes[i]->durationMs, shapes[i]->cuesMs));
        }
        SBankMusicPlaylist p;
        p.music = meter(kHPlaylist, 240.0f);
        p.music.node.bus = kBus;
        p.music.children = {kHA, kHB, kHT};
        SBankMusicRule any;
        any.syncType = SndSyncType_ExitMarker;
        any.playPostExit = 1;
        any.playPreEntry = 1;
        p.rules.push_back(any);
        if (layout.transitionAToB) {
            SBankMusicRule viaT = any;
            viaT.src = kHA;
            viaT.dest = kHB;
            viaT.hasTransSegment = 1;
            viaT.transSegment = layout.transSegment;
            viaT.transPreEntry = 1;
            viaT.transPostExit = 1;
            p.rules.push_back(viaT);
        }
        p.items = layout.items;
        items.item(13, bankMusicPlaylistBody(p));
        SBankAction play;
        play.id = kHPlayAction;
        play.target = kHPlaylist;
        items.action(play).event(bankNameID(kHPlayEvent), {kHPlayAction});
        return bank.hirc(items).bytes();
    }
    // A root group of the type and loops over the leaves, each with the loops.
    static HostVector<SBankPlaylistItem> flat(const HostVector<uint32_t>& leaves, int16_t rootLoop = 1,
                                              int16_t leafLoop = 1, uint32_t rootType = 0)
    {
        HostVector<SBankPlaylistItem> out;
        SBankPlaylistItem root;
        root.itemID = 1;
        root.children = uint32_t(leaves.size());
        root.loop = rootLoop;
        root.groupType = rootType;
        out.push_back(root);
        uint32_t itemID = 2;
        for (uint32_t segment : leaves) {
            SBankPlaylistItem leaf;
            leaf.segment = segment;
            leaf.itemID = itemID++;
            leaf.loop = leafLoop;
            out.push_back(leaf);
        }
        return out;
    }
    SndPlayingID postPlaylist(const SHostileLayout& layout)
    {
        EXPECT_EQ(load(playlistBank(layout)), SND_Success);
        return postOn("hostile", kHPlayEvent, kHostileFlags);
    }
    // Plays the one-segment bank (loaded on first use) afresh, its calls
    // cleared; the playing ID.
    SndPlayingID playOneSegment()
    {
        mCalls.clear();
        if (!mRegistered) {
            SMusicBankLayout layout;
            layout.clips = {clip(0.0, 150000 / 32.0)};
            return post(layout, kHostileFlags);
        }
        return SND::SoundEngine::PostEvent(bankNameID(kPlayEvent), kObject, kHostileFlags, &SndMusicPlayFixture::record,
                                           this, nullptr);
    }
    // Renders until the music has gone (4000 frames at most): nothing of it
    // is left, and it ended once.
    void expectEndsByItself()
    {
        for (uint32_t i = 0; i < 4000 && CSndMusicRenderer::ContextCount(); ++i)
            frames(1);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_TRUE(musicInstances().empty());
        EXPECT_EQ(callsOf(SndCallback_EndOfEvent).size(), 1u);
    }
    void playOut(uint32_t limit)
    {
        for (uint32_t i = 0; i < limit && CSndMusicRenderer::ContextCount(); ++i)
            frames(1);
    }
};

TEST_F(SndMusicHostileTest, SeeksBeyondEitherEndOfTheSegmentEndTheMusic)
{
    // Positions past the segment's end, at the ends of the field, and before
    // its start: the music either restarts inside the segment or ends, and
    // in both cases it goes by itself.
    for (const int32_t ms : {INT32_MAX, 100000, 5000, INT32_MIN, -100000}) {
        for (const bool snap : {false, true}) {
            SCOPED_TRACE(::testing::Message() << ms << (snap ? " snap" : ""));
            ASSERT_NE(playOneSegment(), 0u);
            frames(50);
            ASSERT_EQ(CSndMusicRenderer::ContextCount(), 1u);
            SND::SoundEngine::SeekOnEvent(bankNameID(kPlayEvent), kObject, ms, snap);
            expectEndsByItself();
        }
    }
}

TEST_F(SndMusicHostileTest, EndlessPlaylistsOfSegmentsWithoutLengthDoNotSpin)
{
    // Segments of no duration, or cues that make no length, looped for
    // ever: every frame must return, and a stop ends the music.
    struct SCase {
        const char* name;
        SHostileSegment shape;
        int16_t rootLoop, leafLoop;
    };
    const SCase cases[] = {
        {"no cues, group loops", {0.0, {}}, 0, 1},
        {"no cues, leaf loops", {0.0, {}}, 1, 0},
        {"NaN everywhere", {kNaN, {kNaN, kNaN}}, 0, 1},
        {"cues reversed", {1250.0, {1062.5, 62.5}}, 0, 1},
        {"cues beyond the duration", {10.0, {1e12, 2e12}}, 0, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (mRegistered) {
            ASSERT_EQ(unload(), SND_Success);
        }
        mCalls.clear();
        SHostileLayout layout;
        layout.a = c.shape;
        layout.b = c.shape;
        layout.t = normalSegment();
        layout.items = flat({kHA, kHB}, c.rootLoop, c.leafLoop);
        ASSERT_NE(postPlaylist(layout), 0u);
        frames(200);
        SND::SoundEngine::StopAll(mObject);
        playOut(2000);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    }
}

TEST_F(SndMusicHostileTest, UnloadingTheBankWhileATransitionPlaysEndsTheMusicSafely)
{
    // A then the transition segment T then B: the bank goes at several
    // moments of the transition.
    for (const uint32_t at : {38u, 40u, 45u, 60u}) {
        SCOPED_TRACE(at);
        SHostileLayout layout;
        layout.a = normalSegment();
        layout.b = normalSegment();
        layout.t = normalSegment();
        layout.transitionAToB = true;
        layout.items = flat({kHA, kHB});
        ASSERT_NE(postPlaylist(layout), 0u);
        frames(at * 10);
        ASSERT_EQ(musicInstances().size(), at < 45 ? 2u : 1u);  // A and T, or T alone
        EXPECT_EQ(unload(), SND_Success);
        playOut(4000);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_TRUE(musicInstances().empty());
    }
}

TEST_F(SndMusicHostileTest, PlaylistsNamingWhatIsNoSegmentPlayWhatTheyCanAndEnd)
{
    // Leaves and transition segments that name the playlist itself, a
    // track, or nothing loaded: A plays, then the playlist ends.
    struct SCase {
        const char* name;
        uint32_t leafB, transSegment;
        bool transition;
        size_t entries;
    };
    const SCase cases[] = {
        {"leaf is the playlist", kHPlaylist, kHT, false, 1},
        {"leaf is a track", kHB + 0x10, kHT, false, 1},
        {"transition is the playlist", kHB, kHPlaylist, true, 1},
        {"transition is missing", kHB, 0x6FFF, true, 1},
        {"transition is a track", kHB, kHT + 0x10, true, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (mRegistered) {
            ASSERT_EQ(unload(), SND_Success);
        }
        mCalls.clear();
        SHostileLayout layout;
        layout.a = normalSegment();
        layout.b = normalSegment();
        layout.t = normalSegment();
        layout.transitionAToB = c.transition;
        layout.transSegment = c.transSegment;
        layout.items = flat({kHA, c.leafB});
        ASSERT_NE(postPlaylist(layout), 0u);
        frames(2);
        playOut(4000);
        EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
        EXPECT_EQ(callsOf(SndCallback_MusicSyncEntry).size(), c.entries);
        EXPECT_EQ(callsOf(SndCallback_EndOfEvent).size(), 1u);
    }
}

TEST_F(SndMusicHostileTest, AStopMidTransitionFollowedAtOnceByAnUnloadLeavesNothingBehind)
{
    SHostileLayout layout;
    layout.a = normalSegment();
    layout.b = normalSegment();
    layout.t = normalSegment();
    layout.transitionAToB = true;
    layout.items = flat({kHA, kHB}, 0);
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(390);
    SND::SoundEngine::StopAll(mObject);
    EXPECT_EQ(unload(), SND_Success);
    SND::MusicEngine::Term();
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    frames(10);
    EXPECT_TRUE(musicInstances().empty());
    ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
}

// A pause whose fade stops the voice in its last paused frame, the resume
// coming before the stop has landed, left the voice stopped for good: the
// segment stayed silent and never ended. Pauses at several moments and of
// several lengths, some of them on that frame.
TEST_F(SndMusicHostileTest, ASegmentResumedAfterAPauseSoundsAndEnds)
{
    const struct {
        int before, paused;
    } cases[] = {{20, 15}, {60, 15}, {5, 15}, {30, 15}, {20, 14}, {20, 16}, {20, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pause after " << c.before << " frames for " << c.paused);
        ASSERT_NE(playOneSegment(), 0u);
        frames(c.before);
        ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kPauseEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
        frames(c.paused);
        ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kResumeEvent), kObject, 0, nullptr, nullptr, nullptr), 0u);
        frames(20);
        EXPECT_GT(axPeakOfLastFrames(4), 1000);
        expectEndsByItself();
    }
}

TEST_F(SndMusicHostileTest, TheMusicEngineStartedAgainAfterItsEndPlaysAgain)
{
    SHostileLayout layout;
    layout.a = normalSegment();
    layout.b = normalSegment();
    layout.t = normalSegment();
    layout.items = flat({kHA, kHB});
    ASSERT_NE(postPlaylist(layout), 0u);
    frames(20);
    ASSERT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    SND::MusicEngine::Term();
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    frames(5);
    ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);
    ASSERT_EQ(SND::MusicEngine::Init(nullptr), SND_Success);  // a second Init changes nothing
    mCalls.clear();
    ASSERT_NE(SND::SoundEngine::PostEvent(bankNameID(kHPlayEvent), kObject, kHostileFlags,
                                          &SndMusicPlayFixture::record, this, nullptr),
              0u);
    frames(5);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 1u);
    playOut(4000);
    EXPECT_EQ(CSndMusicRenderer::ContextCount(), 0u);
    EXPECT_EQ(callsOf(SndCallback_MusicSyncEntry).size(), 2u);
    EXPECT_EQ(callsOf(SndCallback_EndOfEvent).size(), 1u);
}

}  // namespace
}  // namespace musicplay
