// A run of the game as the results screen and the frame loop drive the
// players' progress: songs scored and booked one after another, the
// achievement poll every frame, badges announced one at a time, exercise
// runs, a second player beside the first, and a new game in mid-run.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/vadiv_data/data_fixture.h"

namespace {

const int kGoldScore = 900;
const float kFrame = 1.0f / 60.0f;

class ProgressRun : public FreshSessionTest {
protected:
    void SetUp() override
    {
        FreshSessionTest::SetUp();
        sGVar_nSongMinGoldScore = kGoldScore;
    }

    // One song played by the session's players, as the grading, the score
    // effects and the results screen book it; returns each player's stars.
    std::vector<int> playSong(int song, std::vector<int> scores)
    {
        gSessionData->vSetSongGameModeAndDifficulty(song);
        for (CPersistData* player : gPersistentData)
            player->vResetScores();
        // The song's frames: the timer and the poll run every frame.
        for (int frame = 0; frame < 30; ++frame) {
            gSessionData->vUpdate(kFrame);
            gSessionData->pollAchievements();
        }
        for (size_t p = 0; p < scores.size(); ++p)
            gPersistentData[p]->vIncrementScore(scores[p]);
        if (gSessionData->bInExerciseMode())
            gSessionData->vCompleteExercise();
        std::vector<int> stars;
        int best = 0;
        size_t bestPlayer = 0;
        for (size_t p = 0; p < scores.size(); ++p) {
            gPersistentData[p]->vCompleteSong(ESong(song));
            stars.push_back(gPersistentData[p]->nGetPlayerScoreStars());
            if (stars.back() > best) {
                best = stars.back();
                bestPlayer = p;
            }
        }
        player1().vSetHighScore(ESong(song), best, gPersistentData[bestPlayer]->nGetScore());
        for (size_t p = 0; p < scores.size(); ++p)
            gPersistentData[p]->vAwardStars(stars[p]);
        // The results screen's frames.
        for (int frame = 0; frame < 5; ++frame)
            gSessionData->pollAchievements();
        return stars;
    }

    // What the results screen announces, in order, until nothing is left.
    static std::vector<int> announce(CPersistData& player)
    {
        std::vector<int> ids;
        for (int id = player.popAwardedAchievements(); id != 0; id = player.popAwardedAchievements())
            ids.push_back(id);
        return ids;
    }

    static std::vector<int> lockedSongs(const CPersistData& player)
    {
        std::vector<int> songs;
        for (int song = 0; song < eSong_Count; ++song)
            if (!player.bIsSongUnLocked(song))
                songs.push_back(song);
        return songs;
    }
};

using Ids = std::vector<int>;

TEST_F(ProgressRun, ABeginnerCareerOpensItsSongsAndAnnouncesEachBadgeOnce)
{
    gSessionData->setNumPlayers(1);
    EXPECT_EQ(playSong(0, {900}), Ids({3}));
    EXPECT_EQ(announce(player1()), Ids());
    EXPECT_EQ(playSong(1, {950}), Ids({3}));  // total 6: song 6 opens
    EXPECT_TRUE(player1().bIsSongUnLocked(6));
    EXPECT_FALSE(player1().bIsSongUnLocked(7));
    EXPECT_EQ(announce(player1()), Ids({eAchievement_Unlock6}));

    // A better and then a worse try of the same song: the record keeps the
    // best; every try adds its stars.
    EXPECT_EQ(playSong(2, {610}), Ids({2}));
    EXPECT_EQ(playSong(2, {310}), Ids({1}));
    EXPECT_EQ(player1().m_anBestStars[2], 2);
    EXPECT_EQ(player1().m_anHighScore[2], 610);
    EXPECT_EQ(player1().m_anTimesCompleted[2], 2);
    EXPECT_EQ(player1().m_anStarTotal[0], 9);
    EXPECT_EQ(announce(player1()), Ids());

    EXPECT_EQ(playSong(3, {899}), Ids({2}));  // total 11
    EXPECT_FALSE(player1().bIsSongUnLocked(7));
    EXPECT_EQ(playSong(4, {310}), Ids({1}));  // total 12: song 7 opens
    EXPECT_TRUE(player1().bIsSongUnLocked(7));
    EXPECT_EQ(player1().m_anSongsUnlockedInTier[0], 2);
    EXPECT_EQ(announce(player1()), Ids({eAchievement_Unlock7}));

    // The rest of the tier, the two opened songs included.
    for (int song : {5, 6, 7})
        playSong(song, {0});
    EXPECT_EQ(announce(player1()), Ids({eAchievement_BeginnerSongs}));
    // Many frames later nothing is announced again and nothing more opens.
    for (int frame = 0; frame < 100; ++frame)
        gSessionData->pollAchievements();
    EXPECT_EQ(announce(player1()), Ids());
    EXPECT_EQ(player1().m_nAchievementCount, 3);
    EXPECT_EQ(lockedSongs(player1()), Ids({14, 15, 22, 23}));
    // The timer ran in every frame of the nine songs.
    EXPECT_NEAR(player1().m_fPlayTime, 9 * 30 * kFrame, 1e-3);

    // A new game in mid-run: the old progress is gone and is earned again
    // from nothing, badge and unlocks alike.
    player1().resetData();
    gSessionData->pollAchievements();
    EXPECT_EQ(announce(player1()), Ids());
    EXPECT_EQ(lockedSongs(player1()), Ids({6, 7, 14, 15, 22, 23}));
    playSong(0, {900});
    playSong(1, {900});
    EXPECT_TRUE(player1().bIsSongUnLocked(6));
    EXPECT_FALSE(player1().bIsSongUnLocked(7));
    EXPECT_EQ(announce(player1()), Ids({eAchievement_Unlock6}));
}

TEST_F(ProgressRun, ExerciseRunsBadgeTheirCountsAndLeaveTheSongsAlone)
{
    gSessionData->setNumPlayers(1);
    playSong(9, {900});  // intermediate: 3 stars
    std::vector<Ids> perRun;
    for (int run = 0; run < 8; ++run) {
        playSong(24 + run % 6, {900});
        perRun.push_back(announce(player1()));
    }
    // Badges at the second, fourth and eighth exercise, each once.
    const std::vector<Ids> expected = {{}, {eAchievement_Exercise1}, {}, {eAchievement_Exercise2}, {}, {},
                                       {},  {eAchievement_Exercise3}};
    EXPECT_EQ(perRun, expected);
    EXPECT_EQ(player1().m_anStarTotal[kExerciseTier], 24);
    EXPECT_EQ(player1().m_anStarTotal[1], 3);
    EXPECT_EQ(lockedSongs(player1()), Ids({6, 7, 14, 15, 22, 23}));
    // Back to a song: the difficulty is the song's, the exercises' totals
    // do not count for its unlocks.
    playSong(10, {900});
    EXPECT_EQ(gSessionData->eGetDifficulty(), eDifficulty_Intermediate);
    EXPECT_EQ(player1().m_anStarTotal[1], 6);
    EXPECT_FALSE(player1().bIsSongUnLocked(14));
}

TEST_F(ProgressRun, TwoPlayersKeepTheirOwnStarsWhileTheSongListFollowsPlayerOne)
{
    gSessionData->setNumPlayers(2);
    // Player 2 dances better: the record gets their score, each player
    // their own stars.
    EXPECT_EQ(playSong(16, {310, 900}), Ids({1, 3}));
    EXPECT_EQ(player1().m_anBestStars[16], 3);
    EXPECT_EQ(player1().m_anHighScore[16], 900);
    EXPECT_EQ(player2().m_anBestStars[16], 0);
    EXPECT_EQ(player1().m_anStarTotal[2], 1);
    EXPECT_EQ(player2().m_anStarTotal[2], 3);
    for (int song = 17; song < 22; ++song)
        playSong(song, {310, 900});
    // Player 2 has 18 expert stars: the first locked expert song opens for
    // player 2 and its badge goes to player 2 alone.
    EXPECT_EQ(player2().m_anStarTotal[2], 18);
    EXPECT_TRUE(player2().bIsSongUnLocked(22));
    EXPECT_FALSE(player1().bIsSongUnLocked(22));
    EXPECT_EQ(announce(player2()), Ids({eAchievement_Unlock22}));
    EXPECT_EQ(announce(player1()), Ids());
    // Both booked every song; only player 1's clock runs.
    EXPECT_EQ(player2().m_anTimesCompleted[21], 1);
    EXPECT_GT(player1().m_fPlayTime, 0.0f);
    EXPECT_EQ(player2().m_fPlayTime, 0.0f);
}

TEST_F(ProgressRun, TheLegendFollowsTheLastOtherBadgeAcrossARun)
{
    gSessionData->setNumPlayers(1);
    // Every song of every tier, three stars each: the tier badges, the
    // unlock badges, the stage master and 100 stars.
    for (int tier = 0; tier < 3; ++tier)
        for (int song = tier * 8; song < tier * 8 + 8; ++song)
            playSong(song, {900});
    for (int run = 0; run < 10; ++run)
        playSong(24 + run % 6, {900});
    Ids got = announce(player1());
    EXPECT_EQ(got, Ids({1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16}));
    EXPECT_FALSE(player1().bGetAchievementAwarded(eAchievement_Legend));
    // Five hours of frames at most a sixteenth of a second each.
    const int frames = int(5.0f * 3600.0f / 0.0625f) + 16;
    for (int frame = 0; frame < frames; ++frame)
        gSessionData->vUpdate(1.0f);
    gSessionData->pollAchievements();
    gSessionData->pollAchievements();
    EXPECT_EQ(announce(player1()), Ids({eAchievement_VadivAthon, eAchievement_Legend}));
    EXPECT_EQ(player1().m_nAchievementCount, 16);
    EXPECT_EQ(lockedSongs(player1()), Ids());
}

}  // namespace
