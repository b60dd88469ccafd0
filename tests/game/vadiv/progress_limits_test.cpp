// Progress counters at the edges of what a loaded save may hold: values the
// save check accepts must not wrap or turn into wrong awards.
#include <gtest/gtest.h>

#include <climits>

#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/session_data.h"

namespace {

class ProgressLimitsTest : public testing::Test {
protected:
    void SetUp() override
    {
        CPersistData::resetPointers();
        gSessionData->resetData();
        for (CPersistData* player : gPersistentData)
            player->resetData();
    }
    void TearDown() override
    {
        gSessionData->resetData();
        for (CPersistData* player : gPersistentData)
            player->resetData();
    }
    CPersistData& player() { return *gPersistentData[0]; }
};

TEST_F(ProgressLimitsTest, LargeStarTotalsAwardTheHundredStarsBadge)
{
    // Each total alone is far past 100; their sum does not fit an int.
    for (int32_t& total : player().m_anStarTotal)
        total = INT_MAX;
    ASSERT_TRUE(bIsProgressPlausible(player()));
    // A difficulty whose badges are not tied to the totals.
    gSessionData->vSetDifficulty(EDifficulty(7));
    player().pollAchievements();
    EXPECT_TRUE(player().bGetAchievementAwarded(eAchievement_Dancetastic));
}

TEST_F(ProgressLimitsTest, HugePlayTimeAwardsTheFiveHourBadge)
{
    const float times[] = {17999.5f, 1.0e9f, 1.0e20f, 3.0e38f};
    for (float t : times) {
        player().resetData();
        player().m_fPlayTime = t;
        ASSERT_TRUE(bIsProgressPlausible(player())) << t;
        player().pollAchievements();
        EXPECT_TRUE(player().bGetAchievementAwarded(eAchievement_VadivAthon)) << t;
    }
    player().resetData();
    player().m_fPlayTime = 17999.4f;
    player().pollAchievements();
    EXPECT_FALSE(player().bGetAchievementAwarded(eAchievement_VadivAthon));
}

TEST_F(ProgressLimitsTest, CountersAtTheirLimitStayThere)
{
    gSessionData->vSetSongGameModeAndDifficulty(0);
    player().m_anStarTotal[eDifficulty_Beginner] = INT_MAX - 1;
    player().vAwardStars(3);
    EXPECT_EQ(player().m_anStarTotal[eDifficulty_Beginner], INT_MAX);
    // Both locked beginner songs open on the way.
    EXPECT_TRUE(player().bIsSongUnLocked(6));
    EXPECT_TRUE(player().bIsSongUnLocked(7));

    gSessionData->vSetSongGameModeAndDifficulty(24);
    player().m_anStarTotal[kExerciseTier] = INT_MAX;
    player().vAwardStars(2);
    EXPECT_EQ(player().m_anStarTotal[kExerciseTier], INT_MAX);

    player().m_anTimesCompleted[3] = INT_MAX;
    player().vCompleteSong(ESong(3));
    EXPECT_EQ(player().m_anTimesCompleted[3], INT_MAX);
    EXPECT_TRUE(bIsProgressPlausible(player()));
}

}  // namespace
