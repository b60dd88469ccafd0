// Playlists, play states and the selection rules, with the generator
// seeded so that the orders are fixed.
#include "sound/objects/snd_playlist.h"
#include "sound/snd_audio_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks the rules that choose the next playlist position by calling the selection functions
// directly, with no engine or bank. Most tests describe a playlist as a case; playlistOrder builds
// it, seeds the shared generator and returns the picks as letters, so an expected order reads as
// text. The playlist holds the entries, the rules say how to choose, and an info object carries
// the state from one pick to the next, so a run must pass the same one throughout. Other tests
// build these parts by hand to check editing, cloning, mismatched sizes and long lists.
struct SPlaylistCase {
    const char* name;
    bool random;
    bool pingPong;
    bool shuffle;
    uint16_t avoidRepeat;
    std::vector<uint8_t> weights;  // one per child A, B, C...
    int16_t loops;                 // -1: no loop counter (step style)
};

// The picks as letters, up to `picks` of them or until the loop counter
// says the run is over.
std::string playlistOrder(const SPlaylistCase& c, int picks, uint32_t seed = 7)
{
    // The generator is a global, so each call seeds it again; otherwise an order would depend on
    // the tests that ran before.
    SNDRANDOM::g_uiRandom = seed;
    CSndPlayListRandom random;
    CSndPlayListSequence sequence;
    CSndPlayList& list = c.random ? static_cast<CSndPlayList&>(random) : sequence;
    bool weighted = false;
    for (size_t i = 0; i < c.weights.size(); ++i) {
        // IDs count up from 0xA0 so that a pick can be turned back into a letter: the third child
        // is 0xA2 and comes out as 'A' + 2, 'C'.
        list.Add(0xA0 + uint32_t(i), c.weights[i]);
        weighted |= c.weights[i] != kSndDefaultWeight;
    }
    SndPlaylistRules rules = {&list, c.pingPong, c.shuffle, c.avoidRepeat, weighted};
    SndLoop loop = SndLoop::FromCount(c.loops < 0 ? 1 : c.loops);
    // Step style passes no counter, so the loop built above goes unused there; a count of 0 is
    // handed on and runs without end.
    SndLoop* counter = c.loops < 0 ? nullptr : &loop;
    CSndRandomInfo randomInfo(uint16_t(list.Length()));
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // a string.
    EXPECT_EQ(randomInfo.Init(c.avoidRepeat), SND_Success);
    // A weighted draw needs its sums in place before the first pick: {50, 150} starts with 200
    // both as total and as remaining weight.
    if (weighted)
        randomInfo.m_ulTotalWeight = randomInfo.m_ulRemainingWeight = random.CalculateTotalWeight();
    CSndSequenceInfo sequenceInfo;
    std::string order;
    for (int i = 0; i < picks; ++i) {
        bool valid = false;
        const uint16_t position = c.random ? SndSelectRandomly(rules, &randomInfo, valid, counter)
                                           : SndSelectSequentially(rules, &sequenceInfo, valid, counter);
        if (!valid)
            break;
        EXPECT_LT(position, list.Length());
        order += char('A' + (list.ID(position) - 0xA0));
    }
    return order;
}

TEST(SndPlaylistTest, SequencesPlayInOrderRestartOrBounceAndEndAfterTheirLoops)
{
    const std::vector<uint8_t> abc = {50, 50, 50};
    // A turn does not play the end child twice, and the A that closes one ping-pong loop also
    // opens the next: ABCBA plus BCBA gives the nine picks of two loops.
    const struct {
        SPlaylistCase c;
        const char* order;
    } cases[] = {
        {{"sequence", false, false, false, 0, abc, -1}, "ABCABC"},
        {{"ping-pong", false, true, false, 0, abc, -1}, "ABCBAB"},
        {{"ping-pong, 2 loops", false, true, false, 0, abc, 2}, "ABCBABCBA"},
        {{"ping-pong, 1 loop", false, true, false, 0, abc, 1}, "ABCBA"},
        {{"restart, 2 loops", false, false, false, 0, abc, 2}, "ABCABC"},
        {{"two entries, ping-pong", false, true, false, 0, {50, 50}, -1}, "ABABAB"},
    };
    // Step-style runs have no end, so their twelve picks are cut to six. Counted runs keep all
    // they got, so a pick too many after the last loop shows.
    for (const auto& t : cases)
        EXPECT_EQ(playlistOrder(t.c, 12).substr(0, t.c.loops < 0 ? 6 : 12), t.order) << t.c.name;
}

TEST(SndPlaylistTest, StandardRandomWithAvoidRepeatNeverPlaysABlockedChild)
{
    // Avoiding 5 among three children can hold back just two, since one must stay free to be
    // picked; hence the distance of 2.
    const struct {
        uint16_t avoid;
        size_t children;
        size_t distance;  // picks within which no child comes back
    } cases[] = {{1, 2, 1}, {1, 4, 1}, {2, 4, 2}, {5, 3, 2}};
    for (const auto& t : cases) {
        SPlaylistCase c = {"avoid", true, false, false, t.avoid, std::vector<uint8_t>(t.children, 50), -1};
        for (uint32_t seed : {1u, 99u, 12345u}) {
            const std::string order = playlistOrder(c, 200, seed);
            ASSERT_EQ(order.size(), 200u);
            for (size_t i = 1; i < order.size(); ++i)
                for (size_t d = 1; d <= t.distance && d <= i; ++d)
                    EXPECT_NE(order[i], order[i - d]) << "avoid " << t.avoid << " seed " << seed << " at " << i;
        }
    }
    // Two children with avoid-repeat 1 alternate.
    SPlaylistCase two = {"two", true, false, false, 1, {50, 50}, -1};
    const std::string order = playlistOrder(two, 8);
    EXPECT_TRUE(order == "ABABABAB" || order == "BABABABA") << order;
}

TEST(SndPlaylistTest, ShufflePlaysEachChildOncePerCycleAndNeverRepeatsAcrossTheSeam)
{
    // Avoid 0 is in the list because the seam has to hold without any avoid-repeat: the last child
    // of one cycle may not open the next.
    for (uint16_t avoid : {0, 1, 2}) {
        SPlaylistCase c = {"shuffle", true, false, true, avoid, {50, 50, 50, 50}, -1};
        for (uint32_t seed : {3u, 77u, 4242u}) {
            const std::string order = playlistOrder(c, 40, seed);
            ASSERT_EQ(order.size(), 40u);
            for (size_t cycle = 0; cycle < 10; ++cycle) {
                std::string one = order.substr(cycle * 4, 4);
                std::sort(one.begin(), one.end());
                EXPECT_EQ(one, "ABCD") << "cycle " << cycle << " of " << order;
            }
            for (size_t i = 1; i < order.size(); ++i)
                EXPECT_NE(order[i], order[i - 1]) << order;
        }
    }
}

TEST(SndPlaylistTest, WeightsOf50And150PickTheSecondAboutThreeTimesAsOften)
{
    SPlaylistCase c = {"weights", true, false, false, 0, {50, 150}, -1};
    const std::string order = playlistOrder(c, 4000);
    const double b = double(std::count(order.begin(), order.end(), 'B'));
    const double a = double(std::count(order.begin(), order.end(), 'A'));
    // Of 4000 picks about 1000 should be A and 3000 B; the default seed keeps the outcome the same
    // from run to run.
    EXPECT_NEAR(b / a, 3.0, 0.3);
    // A zero weight is never picked.
    SPlaylistCase zero = {"zero", true, false, false, 0, {50, 0, 50}, -1};
    EXPECT_EQ(playlistOrder(zero, 300).find('B'), std::string::npos);
}

TEST(SndPlaylistTest, AllZeroWeightsEndTheCycleWithoutDividingByZero)
{
    // A run of one loop ends after its first (empty) cycle; a step-style
    // selection keeps answering the first child.
    for (bool shuffle : {false, true}) {
        SPlaylistCase run = {"zero run", true, false, shuffle, 1, {0, 0, 0}, 1};
        EXPECT_EQ(playlistOrder(run, 10), "A");
        SPlaylistCase step = {"zero step", true, false, shuffle, 0, {0, 0}, -1};
        EXPECT_EQ(playlistOrder(step, 5), "AAAAA");
    }
}

TEST(SndPlaylistTest, AnEmptyPlaylistAnswersNoPosition)
{
    // A group of a corrupt bank may list no child: there is nothing to
    // select, in any mode, with or without a loop counter.
    const SPlaylistCase cases[] = {
        {"sequence", false, false, false, 0, {}, -1},  {"sequence forever", false, false, false, 0, {}, 0},
        {"ping-pong", false, true, false, 0, {}, 3},   {"random", true, false, false, 0, {}, -1},
        {"shuffle", true, false, true, 1, {}, 0},      {"random run", true, false, false, 0, {}, 2},
    };
    // The first selection must already leave valid false, even with a loop count of 0, which
    // otherwise runs on.
    for (const SPlaylistCase& c : cases)
        EXPECT_EQ(playlistOrder(c, 5), "") << c.name;
}

TEST(SndPlaylistTest, RandomRunsCountALoopPerCycle)
{
    // Two loops of a shuffle over three children: six picks, then over.
    SPlaylistCase c = {"loops", true, false, true, 0, {50, 50, 50}, 2};
    EXPECT_EQ(playlistOrder(c, 20).size(), 6u);
    SPlaylistCase forever = {"forever", true, false, false, 1, {50, 50, 50}, 0};
    EXPECT_EQ(playlistOrder(forever, 50).size(), 50u);
}

TEST(SndPlaylistTest, PlaylistsAddRemoveAndFindTheirEntries)
{
    CSndPlayListSequence sequence;
    CSndPlayListRandom random;
    for (CSndPlayList* list : {static_cast<CSndPlayList*>(&sequence), static_cast<CSndPlayList*>(&random)}) {
        for (uint32_t id : {1u, 2u, 1u, 3u})
            ASSERT_EQ(list->Add(id, 70), SND_Success);
        uint32_t position = 99;
        EXPECT_TRUE(list->GetPosition(3, position));
        EXPECT_EQ(position, 3u);
        EXPECT_FALSE(list->Exists(4));
        list->Remove(1);
    }
    // A sequence loses the first occurrence, a random playlist every one.
    ASSERT_EQ(sequence.Length(), 3u);
    EXPECT_EQ(sequence.ID(0), 2u);
    EXPECT_EQ(sequence.ID(1), 1u);
    // Added with 70, yet a sequence answers 50: it does not hand back the weight it was given.
    EXPECT_EQ(sequence.GetWeight(0), 50);
    ASSERT_EQ(random.Length(), 2u);
    EXPECT_EQ(random.ID(0), 2u);
    EXPECT_EQ(random.CalculateTotalWeight(), 140u);
    random.RemoveAll();
    EXPECT_EQ(random.Length(), 0u);
}

TEST(SndPlaylistTest, AStateMadeForAnotherPlaylistIsNeverReadPastItsFlags)
{
    CSndPlayListRandom longer;
    for (uint32_t id = 1; id <= 20; ++id)
        longer.Add(id, 50);
    CSndRandomInfo small(3);
    ASSERT_EQ(small.Init(1), SND_Success);
    SndPlaylistRules rules = {&longer, false, true, 1, false};
    // The state has room for 3 positions and the playlist has 20, so the call must refuse.
    // Starting from true makes sure that the refusal itself clears the flag.
    bool valid = true;
    EXPECT_EQ(SndSelectRandomly(rules, &small, valid, nullptr), 0);
    EXPECT_FALSE(valid);
    // A sequence past the end of a shorter playlist bounces or restarts
    // within it.
    CSndPlayListSequence shorter;
    shorter.Add(1, 50);
    shorter.Add(2, 50);
    for (bool pingPong : {false, true}) {
        CSndSequenceInfo info;
        info.m_i16LastPositionPlayed = 7;
        // The direction is chosen so that the plain next step stays outside the two entries:
        // backward from 7 to 6 for ping-pong, forward to 8 for restart.
        info.m_bIsForward = pingPong ? 0 : 1;
        SndPlaylistRules sequence = {&shorter, pingPong, false, 0, false};
        EXPECT_LT(SndSelectSequentially(sequence, &info, valid, nullptr), 2) << pingPong;
        EXPECT_TRUE(valid);
    }
}

TEST(SndPlaylistTest, ARandomStateClonesItsCountersFlagsAndAvoidList)
{
    CSndRandomInfo info(10);
    ASSERT_EQ(info.Init(3), SND_Success);
    info.FlagSetPlayed(9);
    info.FlagAsBlocked(8);
    info.m_listAvoid.Add(8);
    info.m_wCounter = 4;
    info.m_ulRemainingWeight = 123;
    EXPECT_EQ(info.Clone(0), nullptr);
    auto* copy = static_cast<CSndRandomInfo*>(info.Clone(10));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsFlagSetPlayed(9));
    EXPECT_FALSE(copy->IsFlagSetPlayed(8));
    EXPECT_TRUE(copy->IsFlagBlocked(8));
    EXPECT_FALSE(copy->IsFlagBlocked(9));
    EXPECT_EQ(copy->m_wCounter, 4);
    EXPECT_EQ(copy->m_ulRemainingWeight, 123u);
    ASSERT_EQ(copy->m_listAvoid.Count(), 1u);
    // Clearing the copy must leave the original's flags alone, which shows that the two share no
    // flag storage.
    copy->ResetFlagsPlayed(10);
    EXPECT_FALSE(copy->IsFlagSetPlayed(9));
    EXPECT_TRUE(info.IsFlagSetPlayed(9));
    copy->Destroy();
}

// A bank playlist holds up to 65535 entries: a sequence past position
// 32767 goes on in order, wraps at its end and bounces back from it.
TEST(SndPlaylistTest, LongSequencesWalkEveryPositionPastTheSignedRange)
{
    // The last position of 32769 entries is 32768, the first that a signed 16-bit number cannot
    // hold; 65535 entries end at 65534.
    for (const uint32_t length : {32769u, 40000u, 65535u}) {
        for (const bool pingPong : {false, true}) {
            CSndPlayListSequence list;
            for (uint32_t i = 0; i < length; ++i)
                ASSERT_EQ(list.Add(i, 50), SND_Success);
            SndPlaylistRules rules = {&list, pingPong, false, 0, false};
            CSndSequenceInfo info;
            uint32_t expected = 0;
            bool forward = true;
            // Long enough to pass both ends: a restart begins its third walk, and a ping-pong is
            // back at 0 on pick 2 * length - 2 (counted from 0) and climbs again to 4.
            for (uint32_t pick = 0; pick < 2 * length + 3; ++pick) {
                bool valid = false;
                const uint32_t at = SndSelectSequentially(rules, &info, valid, nullptr);
                ASSERT_TRUE(valid);
                ASSERT_EQ(at, expected) << length << (pingPong ? " ping-pong" : " restart") << ", pick " << pick;
                // From the last position a ping-pong steps to length - 2 and a restart to 0; a
                // backward walk leaves 0 for 1.
                if (forward && expected + 1 == length) {
                    if (pingPong)
                        forward = false, --expected;
                    else
                        expected = 0;
                } else if (!forward && expected == 0) {
                    forward = true, expected = 1;
                } else {
                    expected = forward ? expected + 1 : expected - 1;
                }
            }
        }
    }
}

}  // namespace
