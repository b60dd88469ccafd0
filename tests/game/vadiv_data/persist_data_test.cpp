// A player's progress: a new game, stars and unlocks, high scores, the
// score meter, the play timer, achievements and the options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/vartable.h"
#include "engine/platform/gtfo.h"
#include "tests/game/vadiv_data/data_fixture.h"

namespace {

// Checks one player's progress record by bringing it to a known state, making one kind of call and
// reading back the locks, totals, counters and badge flags. Tests either write the record's fields
// directly or set the session's mode and difficulty first, because star awards and badge polls
// read those from the shared session. The fixture resets the session, both records and their
// option blocks before each test. Its TearDown does not restore the static option mirrors, so
// tests that change them set them by hand at their end.
class ProgressTest : public FreshSessionTest {
protected:
    // Lists the locked songs in ascending order, so comparing with a full list catches a song that
    // is wrongly open as well as one that is wrongly locked.
    static std::vector<int> lockedSongs(const CPersistData& player)
    {
        std::vector<int> songs;
        for (int song = 0; song < eSong_Count; ++song)
            if (!player.bIsSongUnLocked(song))
                songs.push_back(song);
        return songs;
    }
    // Reads the awarded flags, not the pending ones that popAwardedAchievements works through. The
    // scan starts at id 0, although 0 means "nothing left" when popping, so a flag set there by
    // mistake would show up in the comparison.
    static std::vector<int> awarded(const CPersistData& player)
    {
        std::vector<int> ids;
        for (int id = 0; id < eAchievement_Count; ++id)
            if (player.bGetAchievementAwarded(EAchievements(id)))
                ids.push_back(id);
        return ids;
    }
    // Must run before vAwardStars or pollAchievements, since both take the difficulty from the
    // session. The parameter is an int so that tests can also pass values outside the enum, such
    // as 7 or -1.
    void inSongs(int difficulty)
    {
        gSessionData->vSetGameMode(eGameMode_Songs);
        gSessionData->vSetDifficulty(EDifficulty(difficulty));
    }
};

TEST_F(ProgressTest, ANewGameLocksTheLastTwoSongsOfEachDifficulty)
{
    EXPECT_EQ((std::vector<int>{6, 7, 14, 15, 22, 23}), lockedSongs(player1()));
    EXPECT_EQ((std::vector<int>{6, 7, 14, 15, 22, 23}), lockedSongs(player2()));
    for (int tier = 0; tier < kSongTierCount; ++tier)
        EXPECT_EQ(0, player1().m_anStarTotal[tier]);
    EXPECT_EQ(0.0f, player1().m_fPlayTime);
    EXPECT_EQ(0, player1().m_nAchievementCount);
    // Ids on either side of the table, -1 and 30, count as locked; the last song is 29.
    EXPECT_FALSE(player1().bIsSongUnLocked(-1));
    EXPECT_FALSE(player1().bIsSongUnLocked(30));
}

// A deleted save's stars and tier counts do not survive into the new game:
// the thresholds unlock the songs again and no star badge comes for free.
TEST_F(ProgressTest, ANewGameForgetsStarsAndTierCounts)
{
    inSongs(0);
    player1().vAwardStars(12);
    // Entry 3 holds the exercise stars. With the 12 beginner stars the sum is 132, above the 100
    // that earn achievement 4, so a total that outlived the reset would show up in the poll below.
    player1().m_anStarTotal[3] = 120;
    // Makes sure there is something to forget: without two opened songs here, the zero checks
    // after the reset would prove nothing.
    ASSERT_EQ(2, player1().m_anSongsUnlockedInTier[0]);
    player1().resetData();
    for (int tier = 0; tier < kSongTierCount; ++tier) {
        EXPECT_EQ(0, player1().m_anStarTotal[tier]) << tier;
        EXPECT_EQ(0, player1().m_anSongsUnlockedInTier[tier]) << tier;
    }
    player1().pollAchievements();
    EXPECT_TRUE(awarded(player1()).empty());
    player1().vAwardStars(6);
    EXPECT_TRUE(player1().bIsSongUnLocked(6));
}

// Each case starts from a seeded total and makes one vAwardStars call per entry in awards.
// Beginner songs 6 and 7 open at 6 and 12 stars. For intermediate, 12 stars open song 14 and 18
// have opened 15 as well; for expert, 18 open song 22 and 24 have opened 23 too. From 17 expert
// stars, awards of 1 and 6 give 18 and then 24, opening one song each.
TEST_F(ProgressTest, StarAwardsUnlockTheirTiersSongs)
{
    struct Case {
        EGameMode mode;
        int difficulty;
        int startTotal;
        std::vector<int> awards;
        std::vector<int> locked;  // after the awards
        int totalEntry;
        int total;
    };
    const Case cases[] = {
        // One award past both thresholds opens both songs at once.
        {eGameMode_Songs, 0, 5, {7}, {14, 15, 22, 23}, 0, 12},
        {eGameMode_Songs, 0, 5, {1}, {7, 14, 15, 22, 23}, 0, 6},
        {eGameMode_Songs, 0, 5, {1, 6}, {14, 15, 22, 23}, 0, 12},
        {eGameMode_Songs, 0, 0, {5}, {6, 7, 14, 15, 22, 23}, 0, 5},
        {eGameMode_Songs, 1, 11, {1}, {6, 7, 15, 22, 23}, 1, 12},
        {eGameMode_Songs, 1, 0, {18}, {6, 7, 22, 23}, 1, 18},
        {eGameMode_Songs, 2, 17, {1, 6}, {6, 7, 14, 15}, 2, 24},
        {eGameMode_Songs, 2, 0, {17}, {6, 7, 14, 15, 22, 23}, 2, 17},
        // Exercise stars count apart and open nothing.
        {eGameMode_Exercise, 0, 0, {30}, {6, 7, 14, 15, 22, 23}, 3, 30},
    };
    for (const Case& c : cases) {
        player1().resetData();
        gSessionData->vSetGameMode(c.mode);
        gSessionData->vSetDifficulty(EDifficulty(c.difficulty));
        // Writing the total directly runs no unlock, so only the awards below can open songs.
        // Exercise mode uses entry 3 whatever the difficulty is.
        player1().m_anStarTotal[c.mode == eGameMode_Exercise ? 3 : c.difficulty] = c.startTotal;
        for (int stars : c.awards)
            player1().vAwardStars(stars);
        SCOPED_TRACE("difficulty " + std::to_string(c.difficulty) + " from " + std::to_string(c.startTotal));
        EXPECT_EQ(c.locked, lockedSongs(player1()));
        EXPECT_EQ(c.total, player1().m_anStarTotal[c.totalEntry]);
        // Only one entry was seeded, so a sum above zero means that an award was also booked under
        // another tier.
        int others = 0;
        for (int entry = 0; entry < kSongTierCount; ++entry)
            if (entry != c.totalEntry)
                others += player1().m_anStarTotal[entry];
        EXPECT_EQ(0, others);
    }
}

// One award can cross two thresholds: 5 + 7 = 12 passes 6 and reaches 12, so both songs must open
// in the same call. The later 50 stars bring the total to 62, but the tier has no locked song left
// and its count stays at 2.
TEST_F(ProgressTest, BeginnerTotalFivePlusSevenUnlocksSixAndSevenAtOnce)
{
    inSongs(0);
    player1().m_anStarTotal[0] = 5;
    player1().vAwardStars(7);
    EXPECT_EQ(12, player1().m_anStarTotal[0]);
    EXPECT_TRUE(player1().bIsSongUnLocked(6));
    EXPECT_TRUE(player1().bIsSongUnLocked(7));
    EXPECT_EQ(2, player1().m_anSongsUnlockedInTier[0]);
    // Nothing more opens in the tier.
    player1().vAwardStars(50);
    EXPECT_EQ(2, player1().m_anSongsUnlockedInTier[0]);
    EXPECT_EQ((std::vector<int>{14, 15, 22, 23}), lockedSongs(player1()));
}

// A difficulty outside the three counts as expert: its stars land in the
// expert total, never past the end of the totals.
TEST_F(ProgressTest, AnUnknownDifficultyCountsAsExpert)
{
    // The value 3 matters most here: used directly as an index it would book the stars as exercise
    // stars, which is why entry 3 is checked for zero. The other two would index outside the
    // totals.
    for (int difficulty : {3, 7, -1}) {
        player1().resetData();
        inSongs(difficulty);
        player1().vAwardStars(18);
        EXPECT_EQ(18, player1().m_anStarTotal[2]) << difficulty;
        EXPECT_EQ(0, player1().m_anStarTotal[3]) << difficulty;
        EXPECT_TRUE(player1().bIsSongUnLocked(22)) << difficulty;
        EXPECT_FALSE(player1().bIsSongUnLocked(23)) << difficulty;
    }
}

// vUnlockSong ignores the star totals, which are zero here, and opens the lowest song of the tier
// that is still locked. The first call opens 14, the second 15, and the third finds nothing, so
// the tier's count stops at 2.
TEST_F(ProgressTest, UnlockOpensOneSongACallWhilePlayerOneHasItLocked)
{
    player1().vUnlockSong(1);
    EXPECT_TRUE(player1().bIsSongUnLocked(14));
    EXPECT_FALSE(player1().bIsSongUnLocked(15));
    player1().vUnlockSong(1);
    player1().vUnlockSong(1);
    EXPECT_TRUE(player1().bIsSongUnLocked(15));
    EXPECT_EQ(2, player1().m_anSongsUnlockedInTier[1]);
    // Exercise songs are all open; tiers that do not exist match no song.
    for (int tier : {3, 4, -1})
        player1().vUnlockSong(tier);
    EXPECT_EQ(0, player1().m_anSongsUnlockedInTier[3]);
    EXPECT_EQ((std::vector<int>{6, 7, 22, 23}), lockedSongs(player1()));
    // Player 2 follows player 1's locks: song 6, open for player 1, is
    // skipped and player 2 gets song 7.
    player1().vUnlockSong(0);
    player2().vUnlockSong(0);
    EXPECT_EQ((std::vector<int>{6, 14, 15, 22, 23}), lockedSongs(player2()));
}

// The steps run on one record without a reset, so each depends on what the previous ones left and
// their order matters. Stars are compared first and the score decides only between equal stars:
// 999 points with 2 stars lose to 700 points with 3. Stars above 3 are stored as 3, so the later
// 3-star step counts as equal.
TEST_F(ProgressTest, HighScoreKeepsTheBestStars)
{
    struct Step {
        int stars;
        int score;
        int bestStars;
        int highScore;
    };
    const Step steps[] = {
        {1, 500, 1, 500},
        {0, 900, 1, 500},  // fewer stars: nothing
        {1, 300, 1, 500},  // as many: a smaller score keeps the high score
        {1, 600, 1, 600},  // as many: a larger one replaces it
        {4, 700, 3, 700},  // more than the most: 3
        {3, 650, 3, 700},
        {2, 999, 3, 700},
    };
    for (const Step& s : steps) {
        player1().vSetHighScore(ESong(12), s.stars, s.score);
        EXPECT_EQ(s.bestStars, player1().m_anBestStars[12]) << s.stars << " " << s.score;
        EXPECT_EQ(s.highScore, player1().m_anHighScore[12]) << s.stars << " " << s.score;
    }
    player1().vCompleteSong(ESong(12));
    player1().vCompleteSong(ESong(12));
    EXPECT_EQ(2, player1().m_anTimesCompleted[12]);
    // Songs outside the table change nothing.
    player1().vSetHighScore(ESong(30), 3, 1);
    player1().vSetHighScore(ESong(-1), 3, 1);
    player1().vCompleteSong(ESong(30));
    EXPECT_EQ(0, player2().m_anBestStars[0]);
}

// The fill is the score divided by the gold score, held between 0 and 1, and a star is due at each
// full third. With gold 300, a score of 199 gives 0.663 and one star, while 200 gives exactly two
// thirds and two stars. A gold score of 0 must give an empty meter instead of a division by zero,
// and a negative score must not push the fill below 0.
TEST_F(ProgressTest, ScoreMeterAndStarsFromTheGoldScore)
{
    struct Case {
        int gold;
        int score;
        float fill;
        int stars;
    };
    const Case cases[] = {
        {0, 500, 0.0f, 0},   {300, 0, 0.0f, 0},  {300, 99, 0.33f, 0},  {300, 100, 1.0f / 3, 1},
        {300, 199, 0.663f, 1}, {300, 200, 2.0f / 3, 2}, {300, 299, 0.9967f, 2}, {300, 300, 1.0f, 3},
        {300, 450, 1.0f, 3}, {300, -50, 0.0f, 0}, {30, 10, 1.0f / 3, 1}, {30, 20, 2.0f / 3, 2},
    };
    for (const Case& c : cases) {
        sGVar_nSongMinGoldScore = c.gold;
        // Starting each case from a zeroed score makes the single increment equal to the case's
        // score.
        player1().vResetScores();
        player1().vIncrementScore(c.score);
        EXPECT_NEAR(c.fill, player1().fGetPlayerScoreMeterFill(), 0.001f) << c.gold << " " << c.score;
        EXPECT_EQ(c.stars, player1().nGetPlayerScoreStars()) << c.gold << " " << c.score;
    }
}

TEST_F(ProgressTest, GradeCountersAndTheirReset)
{
    CPersistData& p = player1();
    p.vIncrementMiss();
    p.vIncrementOkay();
    p.vIncrementOkay();
    p.vIncrementGood();
    p.vIncrementGreats();
    p.vIncrementGreats();
    p.vIncrementGreats();
    p.vIncrementScore(9);
    EXPECT_EQ(1, p.nGetMissCount());
    EXPECT_EQ(2, p.nGetOkayCount());
    EXPECT_EQ(1, p.nGetGoodCount());
    EXPECT_EQ(3, p.nGetGreatCount());
    EXPECT_EQ(9, p.nGetScore());
    p.vResetScores();
    // The sum covers all five counters at once: without the reset it would be 1 + 2 + 1 + 3 + 9 =
    // 16.
    EXPECT_EQ(0, p.nGetMissCount() + p.nGetOkayCount() + p.nGetGoodCount() + p.nGetGreatCount() + p.nGetScore());
}

// A frame adds its time held between 0 and 0.0625 s, so a long stall counts as one short frame and
// infinity adds the maximum. NaN needs its own case because it compares false with both limits,
// and once added it would make the stored play time NaN for good.
TEST_F(ProgressTest, PlayTimerCountsAtMostASixteenthASecondAFrame)
{
    struct Case {
        float dt;
        float added;
    };
    const Case cases[] = {
        {0.5f, 0.0625f}, {0.0625f, 0.0625f}, {0.01f, 0.01f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 0.0625f},
    };
    for (const Case& c : cases) {
        // Starting above zero makes a negative frame visible: if -1 were added, the timer would
        // read 9.
        player1().m_fPlayTime = 10.0f;
        player1().vIncTimer(c.dt);
        EXPECT_FLOAT_EQ(10.0f + c.added, player1().m_fPlayTime) << c.dt;
    }
}

// Five hours are 18000 s, and the award already comes half a second earlier: 17999.5 counts,
// 17999.4 does not. A total of 17940 s is 299 minutes and stays short.
TEST_F(ProgressTest, FiveHoursOfPlayRoundToTheNearestMinute)
{
    struct Case {
        float seconds;
        bool awarded;
    };
    const Case cases[] = {{17999.4f, false}, {17999.5f, true}, {18000.0f, true}, {17940.0f, false}};
    for (const Case& c : cases) {
        // Needed for the last case: the badge won at 18000 s would otherwise still be set when
        // 17940 s is checked.
        player1().resetData();
        player1().m_fPlayTime = c.seconds;
        player1().pollAchievements();
        EXPECT_EQ(c.awarded, player1().bGetAchievementAwarded(eAchievement_VadivAthon)) << c.seconds;
        std::printf("play time %.1f s: achievement 9 %s\n", c.seconds, c.awarded ? "awarded" : "not awarded");
    }
}

// Popping returns the lowest pending id and clears its flag, so repeated calls walk upwards
// through the ids. The result 0 means that nothing is pending, which lets a caller loop until it
// sees 0.
TEST_F(ProgressTest, PendingAchievementsPopLowestFirst)
{
    player1().m_abAchievementPending[3] = 1;
    player1().m_abAchievementPending[12] = 1;
    EXPECT_EQ(3, player1().popAwardedAchievements());
    EXPECT_EQ(12, player1().popAwardedAchievements());
    EXPECT_EQ(0, player1().popAwardedAchievements());
}

// The star totals stand in the order beginner, intermediate, expert, exercise, and a finished
// range of 0 to -1 completes no song. Achievement 4 needs 100 stars over all four entries: 30 + 20
// + 10 + 40 earns it, 39 in the last place does not. Finishing songs 0 to 28 earns the three tier
// badges, but achievement 8 also needs song 29.
TEST_F(ProgressTest, PollAwardsEachRuleOnce)
{
    struct Case {
        const char* name;
        EGameMode mode;
        int difficulty;
        int exercises;
        int starTotals[4];
        int finishedFirst, finishedLast;  // songs finished once
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"nothing yet", eGameMode_Songs, 0, 0, {5, 0, 0, 0}, 0, -1, {}},
        {"beginner 6", eGameMode_Songs, 0, 0, {6, 0, 0, 0}, 0, -1, {11}},
        {"beginner 12", eGameMode_Songs, 0, 0, {12, 0, 0, 0}, 0, -1, {11, 12}},
        {"intermediate 18", eGameMode_Songs, 1, 0, {0, 18, 0, 0}, 0, -1, {13, 14}},
        {"expert 18", eGameMode_Songs, 2, 0, {0, 0, 18, 0}, 0, -1, {15}},
        {"expert 24", eGameMode_Songs, 2, 0, {0, 0, 24, 0}, 0, -1, {15, 16}},
        // Star badges go by the session's difficulty only.
        {"beginner stars while expert", eGameMode_Songs, 2, 0, {12, 0, 0, 0}, 0, -1, {}},
        {"unknown difficulty", eGameMode_Songs, 5, 0, {12, 18, 24, 0}, 0, -1, {}},
        {"exercises 1", eGameMode_Exercise, 0, 1, {0, 0, 0, 0}, 0, -1, {}},
        {"exercises 2", eGameMode_Exercise, 0, 2, {0, 0, 0, 0}, 0, -1, {5}},
        {"exercises 4", eGameMode_Exercise, 0, 4, {0, 0, 0, 0}, 0, -1, {5, 6}},
        {"exercises 8", eGameMode_Exercise, 1, 8, {12, 0, 0, 0}, 0, -1, {5, 6, 7}},
        {"100 stars", eGameMode_Exercise, 0, 0, {30, 20, 10, 40}, 0, -1, {4}},
        {"99 stars", eGameMode_Exercise, 0, 0, {30, 20, 10, 39}, 0, -1, {}},
        {"beginner songs", eGameMode_Songs, 1, 0, {0, 0, 0, 0}, 0, 7, {1}},
        {"expert songs", eGameMode_Songs, 1, 0, {0, 0, 0, 0}, 16, 23, {3}},
        {"all but one", eGameMode_Songs, 1, 0, {0, 0, 0, 0}, 0, 28, {1, 2, 3}},
        {"every song", eGameMode_Songs, 1, 0, {0, 0, 0, 0}, 0, 29, {1, 2, 3, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player1().resetData();
        // Finished exercises are counted in the session, not in the player's record. Without this
        // reset the counts would add up over the cases, and the "100 stars" case would also earn
        // the exercise badges. The mode and difficulty are set afterwards so that the reset cannot
        // undo them.
        gSessionData->resetData();
        gSessionData->vSetGameMode(c.mode);
        gSessionData->vSetDifficulty(EDifficulty(c.difficulty));
        for (int i = 0; i < c.exercises; ++i)
            gSessionData->vCompleteExercise();
        for (int tier = 0; tier < 4; ++tier)
            player1().m_anStarTotal[tier] = c.starTotals[tier];
        for (int song = c.finishedFirst; song <= c.finishedLast; ++song)
            player1().vCompleteSong(ESong(song));
        player1().pollAchievements();
        // The second poll sees the same state and must add nothing; a repeated award would raise
        // the count above the number of ids.
        player1().pollAchievements();
        EXPECT_EQ(c.ids, awarded(player1()));
        EXPECT_EQ(int(c.ids.size()), player1().m_nAchievementCount);
        for (int id : c.ids)
            EXPECT_EQ(1, player1().m_abAchievementPending[id]) << id;
    }
}

// An achievement already pending (announced later) or awarded is never
// given again, and no count grows for it.
TEST_F(ProgressTest, PendingOrAwardedIsNotAwardedAgain)
{
    inSongs(0);
    // Twelve beginner stars satisfy the rules for both 11 and 12, so only the flags set below hold
    // the awards back, one pending and the other awarded.
    player1().m_anStarTotal[0] = 12;
    player1().m_abAchievementPending[11] = 1;
    player1().m_abAchievementAwarded[12] = 1;
    player1().pollAchievements();
    EXPECT_EQ(0, player1().m_nAchievementCount);
    EXPECT_EQ(0, player1().m_abAchievementAwarded[11]);
    EXPECT_EQ(0, player1().m_abAchievementPending[12]);
}

// The legend badge follows the others in the same poll when the last of
// them came from the star rules (earlier in the poll), and only in the next
// poll when it came from a later rule (here the play time).
TEST_F(ProgressTest, LegendFollowsTheLastOtherBadge)
{
    inSongs(0);
    // Flags written directly do not raise the achievement count. The count of 2 checked below is
    // therefore the seventh song's badge plus the legend, both given by the poll.
    for (int id = 1; id < eAchievement_Count; ++id)
        if (id != eAchievement_Legend && id != eAchievement_Unlock7)
            player1().m_abAchievementAwarded[id] = 1;
    player1().m_anStarTotal[0] = 12;
    player1().pollAchievements();
    EXPECT_TRUE(player1().bGetAchievementAwarded(eAchievement_Legend));
    EXPECT_EQ(2, player1().m_nAchievementCount);

    player1().resetData();
    // This time the other badges are only pending, which shows that the legend rule accepts a
    // pending badge as well as an awarded one.
    for (int id = 1; id < eAchievement_Count; ++id)
        if (id != eAchievement_Legend && id != eAchievement_VadivAthon)
            player1().m_abAchievementPending[id] = 1;
    player1().m_fPlayTime = 18000.0f;
    player1().pollAchievements();
    EXPECT_TRUE(player1().bGetAchievementAwarded(eAchievement_VadivAthon));
    EXPECT_FALSE(player1().bGetAchievementAwarded(eAchievement_Legend));
    player1().pollAchievements();
    EXPECT_TRUE(player1().bGetAchievementAwarded(eAchievement_Legend));
}

TEST_F(ProgressTest, OptionsWriteTheBlockAndTheirMirrors)
{
    CPersistData& p = player1();
    ASSERT_NE(nullptr, p.m_poOptions);
    EXPECT_TRUE(p.bGetTutorialEnabled());
    EXPECT_TRUE(p.bGetLyricsDisplayEnabled());
    EXPECT_FALSE(p.bGetPhotoCaptureEnabled());
    p.vSetTutorialEnabled(false);
    p.vSetLyricsDisplayEnabled(false);
    p.vSetPhotoCaptureEnabled(true);
    EXPECT_FALSE(p.bGetTutorialEnabled());
    EXPECT_FALSE(p.bGetLyricsDisplayEnabled());
    // The getter answers false even though the setter has just stored true: the block and the
    // mirror checked below both hold the new value. Code that needs the stored choice cannot read
    // it through this getter.
    EXPECT_FALSE(p.bGetPhotoCaptureEnabled());
    EXPECT_EQ(0, p.m_poOptions->m_bCoachingEnabled);
    EXPECT_EQ(1, p.m_poOptions->m_bPhotoCaptureEnabled);
    EXPECT_FALSE(CPersistData::sGVar_bCoachingEnabled);
    EXPECT_FALSE(CPersistData::sGVar_bLyricsDisplayEnabled);
    EXPECT_TRUE(CPersistData::sGVar_bPhotoCaptureEnabled);
    // A load brings a stored block: its flags reach the mirrors.
    p.m_poOptions->reset();
    // The setters left the coaching and lyrics mirrors false, so their change to true can be seen
    // to come from the block.
    p.vInitOptions();
    EXPECT_TRUE(CPersistData::sGVar_bCoachingEnabled);
    EXPECT_TRUE(CPersistData::sGVar_bLyricsDisplayEnabled);
    EXPECT_TRUE(CPersistData::sGVar_bPhotoCaptureEnabled);
    // Player 2 has a block of its own.
    EXPECT_NE(p.m_poOptions, player2().m_poOptions);
    // The mirrors are static, shared by both players and kept after the test ends. Lyrics on and
    // coaching off are the values TweakablesRegisterOnce expects to read.
    CPersistData::sGVar_bCoachingEnabled = false;
    CPersistData::sGVar_bLyricsDisplayEnabled = true;
    CPersistData::sGVar_bPhotoCaptureEnabled = false;
}

// The recording function has no state of its own, so the test lends it a local vector through this
// pointer. The pointer must go back to null before that vector is destroyed; while it is null,
// warnings are dropped.
std::vector<std::string>* sProgressWarnings = nullptr;
void recordProgressWarning(const char*, const char* text)
{
    if (sProgressWarnings)
        sProgressWarnings->push_back(text);
}

// A record outside the slots has no options block: the coaching question
// warns and answers true, the setters only move the mirrors.
TEST_F(ProgressTest, ARecordWithoutOptions)
{
    std::vector<std::string> warnings;
    sProgressWarnings = &warnings;
    gRedTextSink = recordProgressWarning;
    CPersistData loose;
    EXPECT_EQ(nullptr, loose.m_poOptions);
    EXPECT_TRUE(loose.bGetTutorialEnabled());
    // Taking the sink away here limits the recording to the one getter call, so the setters and
    // vInitOptions below cannot change the count.
    gRedTextSink = nullptr;
    sProgressWarnings = nullptr;
    // An assertion that stops the test, because the next line reads warnings[0] and needs an entry
    // to be there.
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("CPersistData::bGetTutorialEnabled(): options are null..."));
    loose.vSetTutorialEnabled(true);
    loose.vSetLyricsDisplayEnabled(true);
    loose.vInitOptions();
    EXPECT_TRUE(CPersistData::sGVar_bCoachingEnabled);
    CPersistData::sGVar_bCoachingEnabled = false;
    // Constructing it pointed the players back at their slots.
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oPersistData, gPersistentData[0]);
    EXPECT_EQ(&gSecondPlayerSlot.m_oPersistData, gPersistentData[1]);
}

// Two kinds of damage are set up: pointers that are null, and a player 2 options pointer that is
// valid but leads to player 1's block. resetPointers must therefore rewrite all four pointers;
// filling in only the null ones would leave both players sharing one set of options.
TEST_F(ProgressTest, ResetPointersFindsTheSlotsAgain)
{
    gPersistentData[0] = nullptr;
    gPersistentData[1] = nullptr;
    gSaveFile.m_aSlot[0].m_oPersistData.m_poOptions = nullptr;
    gSecondPlayerSlot.m_oPersistData.m_poOptions = &gSaveFile.m_aSlot[0].m_oOptions;
    CPersistData::resetPointers();
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oPersistData, gPersistentData[0]);
    EXPECT_EQ(&gSecondPlayerSlot.m_oPersistData, gPersistentData[1]);
    EXPECT_EQ(&gSaveFile.m_aSlot[0].m_oOptions, gPersistentData[0]->m_poOptions);
    EXPECT_EQ(&gSecondPlayerSlot.m_oOptions, gPersistentData[1]->m_poOptions);
}

// Registering twice must leave each variable findable by category and name, with its persistence
// flag intact: the options are persistent, the two player settings are not.
TEST_F(ProgressTest, TweakablesRegisterOnce)
{
    CPersistData::initDebugInfo();
    CPersistData::initDebugInfo();
    struct Case {
        const char* category;
        const char* name;
        bool persistent;
    };
    const Case cases[] = {
        {"PersistData", "Num Players", false},   {"PersistData", "Coop", false},
        {"Options", "Lyrics Display Enabled", true}, {"Options", "Coaching Enabled", true},
        {"Options", "Photo Capture Enabled", true},
    };
    for (const Case& c : cases) {
        CGlobalVariable* variable = gGVars->findMember(c.category, c.name);
        ASSERT_NE(nullptr, variable) << c.name;
        EXPECT_EQ(c.persistent, variable->isPersistent()) << c.name;
    }
    // The loop above has already asserted that these names exist, so the lookups from here on are
    // used without a null check.
    const CGlobalVariable* players = gGVars->findMember("PersistData", "Num Players");
    EXPECT_EQ(eGlobalVarType_Int, players->type);
    EXPECT_EQ(1.0f, players->minimum);
    EXPECT_EQ(2.0f, players->maximum);
    EXPECT_EQ(1.0f, players->getValue());
    EXPECT_EQ(1.0f, gGVars->findMember("Options", "Lyrics Display Enabled")->getValue());
    EXPECT_EQ(0.0f, gGVars->findMember("Options", "Coaching Enabled")->getValue());
}

}  // namespace
