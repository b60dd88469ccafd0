// The bank builder's music items (segments, tracks, transition rules)
// against hand-written bytes.
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool endsWith(const HostBytes& body, size_t headSize, const uint8_t* expected, size_t size)
{
    return body.size() == headSize + size && std::equal(expected, expected + size, body.begin() + long(headSize));
}

TEST(MusicBuilder, SegmentWritesTheMusicBlockThenDurationAndCues)
{
    SBankMusicSegment s;
    s.music.id = 0xA01;
    s.music.children = {0x901};
    s.music.gridPeriodMs = 2000.0;
    s.music.gridOffsetMs = -0.5;
    s.music.tempo = 120.0f;
    s.music.beatsPerBar = 4;
    s.music.beatValue = 4;
    s.music.ownMeter = 1;
    s.music.stingers = {{0xB1, 0xA2, 3, -5, 1}};
    s.durationMs = 4500.0;
    s.cues = {{0, 250.0}, {1, 4250.0}};
    const HostBytes body = bankMusicSegmentBody(s);
    HostBytes head;
    head.insert(head.end(), {0, 0, 0x0A, 0x01});
    bankNodeBlock(head, s.music.node, false);
    ASSERT_GT(body.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), body.begin()));
    const uint8_t expected[] = {
        0, 0, 0, 1, 0, 0, 0x09, 0x01,                      // one child
        0x40, 0x9F, 0x40, 0, 0, 0, 0, 0,                   // grid period 2000 ms
        0xBF, 0xE0, 0, 0, 0, 0, 0, 0,                      // grid offset -0.5 ms
        0x42, 0xF0, 0, 0,                                  // 120 bpm
        4, 4, 1,                                           // 4/4, own meter
        0, 0, 0, 1,                                        // one stinger
        0, 0, 0, 0xB1, 0, 0, 0, 0xA2, 0, 0, 0, 3,          // trigger, segment, sync type
        0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 1,                // don't repeat -5 ms, look-ahead
        0x40, 0xB1, 0x94, 0, 0, 0, 0, 0,                   // duration 4500 ms
        0, 0, 0, 2,                                        // two cues
        0, 0, 0, 0, 0x40, 0x6F, 0x40, 0, 0, 0, 0, 0,       // ID 0 at 250 ms
        0, 0, 0, 1, 0x40, 0xB0, 0x9A, 0, 0, 0, 0, 0,       // ID 1 at 4250 ms
    };
    EXPECT_TRUE(endsWith(body, head.size(), expected, sizeof expected));
}

TEST(MusicBuilder, TrackWritesSourcesClipsNodeBlockLoopSelectionAndLookAhead)
{
    SBankMusicTrack t;
    t.id = 0x902;
    SBankSource s;
    s.streamType = 1;
    s.sourceID = 0x501;
    s.fileID = 0x501;
    t.sources = {s};
    t.clips = {{1, 0x501, 1000.0, 250.0, -750.0, 4000.0}};
    t.subTracks = 2;
    t.loop = {0, -1, 2};
    t.selection = 2;
    t.lookAheadMs = 125;
    const HostBytes body = bankMusicTrackBody(t);
    const uint8_t head[] = {
        0, 0, 0x09, 0x02,                                  // ID
        0, 0, 0, 1,                                        // one source
        0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0x05, 0x01,          // codec 1 PCM, streamed, media ID
        0, 0, 0x05, 0x01, 0,                               // file ID, flags (no offset and size when streamed)
        0, 0, 0, 1,                                        // one clip
        0, 0, 0, 1, 0, 0, 0x05, 0x01,                      // sub-track 1, source
        0x40, 0x8F, 0x40, 0, 0, 0, 0, 0,                   // play at 1000 ms
        0x40, 0x6F, 0x40, 0, 0, 0, 0, 0,                   // begin trim 250 ms
        0xC0, 0x87, 0x70, 0, 0, 0, 0, 0,                   // end trim -750 ms
        0x40, 0xAF, 0x40, 0, 0, 0, 0, 0,                   // source 4000 ms
        0, 0, 0, 2,                                        // two sub-tracks
    };
    ASSERT_GT(body.size(), sizeof head);
    EXPECT_TRUE(std::equal(head, head + sizeof head, body.begin()));
    HostBytes node;
    bankNodeBlock(node, t.node, false);
    const uint8_t tail[] = {
        0, 0, 0xFF, 0xFF, 0, 2,  // loop count 0 (forever), modifier -1..2
        0, 0, 0, 2,              // sequence
        0, 0, 0, 125,            // look-ahead ms
    };
    ASSERT_EQ(body.size(), sizeof head + node.size() + sizeof tail);
    EXPECT_TRUE(std::equal(node.begin(), node.end(), body.begin() + long(sizeof head)));
    EXPECT_TRUE(endsWith(body, sizeof head + node.size(), tail, sizeof tail));

    // Without clips the sub-track count is left out.
    t.clips.clear();
    const HostBytes bare = bankMusicTrackBody(t);
    EXPECT_EQ(bare.size(), body.size() - 40 - 4);
}

TEST(MusicBuilder, RulesAreACountThen79ByteRecords)
{
    SBankMusicRule r;
    r.src = 0x11;
    r.dest = 0xFFFFFFFFu;
    r.srcFade = {300, 4, -100};
    r.syncType = 2;
    r.playPostExit = 1;
    r.destFade = {150, 2, 25};
    r.cueFilter = 0x33;
    r.jumpTo = 0x44;
    r.entryType = 3;
    r.playPreEntry = 1;
    r.hasTransSegment = 1;
    r.transSegment = 0x55;
    r.transFadeIn = {10, 1, 1};
    r.transFadeOut = {20, 3, -2};
    r.transPreEntry = 1;
    r.transPostExit = 0;
    HostBytes body;
    bankMusicRules(body, {r});
    const uint8_t expected[] = {
        0, 0, 0, 1,                                        // one rule
        0, 0, 0, 0x11, 0xFF, 0xFF, 0xFF, 0xFF,             // source, any destination
        0, 0, 0x01, 0x2C, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x9C,  // source fade 300 ms, curve 4, offset -100
        0, 0, 0, 2, 1,                                     // next bar, play post-exit
        0, 0, 0, 150, 0, 0, 0, 2, 0, 0, 0, 25,             // destination fade
        0, 0, 0, 0x33, 0, 0, 0, 0x44,                      // cue filter, jump-to
        0, 3, 1, 1,                                        // entry type (u16), pre-entry, has transition segment
        0, 0, 0, 0x55,                                     // transition segment
        0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 1,               // its fade-in
        0, 0, 0, 20, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE,   // its fade-out
        1, 0,                                              // its pre-entry, post-exit
    };
    static_assert(sizeof expected == 4 + 79, "one record");
    ASSERT_EQ(body.size(), sizeof expected);
    EXPECT_TRUE(std::equal(expected, expected + sizeof expected, body.begin()));
}

}  // namespace
