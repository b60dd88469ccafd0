// The song and achievement tables as the menus use them over a session: the
// song select's longer array is rebuilt after each change of mode,
// progress and language, and keeps its own extra entries; an achievement
// array that held other rows is rebuilt whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/vadiv/song_tables.h"
#include "tests/game/vadiv_data/data_fixture.h"

namespace {

constexpr int kSongSelectRows = 35;

class SongTableFlow : public FreshSessionTest {
protected:
    // The song select's own entries after the songs (not songs).
    void addExtraEntries()
    {
        for (int i = eSong_Count; i < kSongSelectRows; ++i) {
            rows[i].m_bIsSong = false;
            rows[i].m_eSong = -1;
            std::snprintf(rows[i].m_szTitleKey, sizeof rows[i].m_szTitleKey, "$Extra_%d", i);
        }
    }
    void expectExtraEntriesKept() const
    {
        for (int i = eSong_Count; i < kSongSelectRows; ++i) {
            EXPECT_FALSE(rows[i].m_bIsSong) << i;
            EXPECT_EQ(-1, rows[i].m_eSong) << i;
            EXPECT_EQ("$Extra_" + std::to_string(i), rows[i].m_szTitleKey) << i;
        }
    }
    int songsInMode() const
    {
        int n = 0;
        for (int i = 0; i < eSong_Count; ++i)
            n += rows[i].m_bInCurrentMode;
        return n;
    }

    SSongData rows[kSongSelectRows];
};

TEST_F(SongTableFlow, RebuildsFollowEachChangeAndLeaveTheScreensOwnEntries)
{
    addExtraEntries();
    ASSERT_EQ(30, nBuildSongList(rows));
    expectExtraEntriesKept();
    EXPECT_TRUE(rows[6].m_bLocked);
    EXPECT_EQ(8, songsInMode());
    EXPECT_TRUE(rows[0].m_bInCurrentMode);

    // Player 1 finishes a song with three stars and unlocks song 6; the
    // results screen then switches the language to French.
    player1().m_anBestStars[3] = 3;
    player1().m_anHighScore[3] = 0;
    player1().m_abSongUnlocked[6] = 1;
    setCurrentLanguage(eLanguage_French);
    ASSERT_EQ(30, nBuildSongList(rows));
    EXPECT_FALSE(rows[6].m_bLocked);
    EXPECT_EQ(3, rows[3].m_nBestStars);
    EXPECT_STREQ("FrenchLupaThemeSS.bnk", rows[5].m_szSongSelectBank);
    expectExtraEntriesKept();

    // Exercise mode in English: the previews are the ordinary ones again
    // and only the exercises belong to the mode.
    gSessionData->vSetGameMode(eGameMode_Exercise);
    setCurrentLanguage(eLanguage_English);
    ASSERT_EQ(30, nBuildSongList(rows));
    EXPECT_STREQ("LupaThemeSongSelect.bnk", rows[5].m_szSongSelectBank);
    EXPECT_STREQ("Play_LupaThemeSongSelect", rows[5].m_szSongSelectEvent);
    EXPECT_EQ(6, songsInMode());
    for (int i = 24; i < eSong_Count; ++i)
        EXPECT_TRUE(rows[i].m_bInCurrentMode) << i;
    for (int i = 0; i < eSong_Count; ++i) {
        EXPECT_EQ(i, rows[i].m_eSong);
        EXPECT_TRUE(rows[i].m_bIsSong);
    }
    expectExtraEntriesKept();

    // A new game for player 1: the song is locked and starless again.
    player1().resetData();
    ASSERT_EQ(30, nBuildSongList(rows));
    EXPECT_TRUE(rows[6].m_bLocked);
    EXPECT_EQ(0, rows[3].m_nBestStars);
}

TEST_F(SongTableFlow, AnAchievementArrayWithOtherRowsIsRebuiltWhole)
{
    SAchievementData rows[eAchievement_Count + 2];
    for (SAchievementData& row : rows) {
        row.m_eAchievement = 99;
        std::strcpy(row.m_szNameKey, "$Stale");
        std::strcpy(row.m_szDescriptionKey, "$Stale");
        std::strcpy(row.m_szAnnounceKey, "$Stale");
        std::strcpy(row.m_szIcon, "stale.swf");
        row.m_nValue = 7;
    }
    ASSERT_EQ(17, nBuildAchievementList(rows));
    EXPECT_EQ(0, rows[0].m_eAchievement);
    EXPECT_STREQ("", rows[0].m_szNameKey);
    EXPECT_STREQ("", rows[0].m_szDescriptionKey);
    EXPECT_STREQ("", rows[0].m_szAnnounceKey);
    EXPECT_STREQ("", rows[0].m_szIcon);
    EXPECT_EQ(0, rows[0].m_nValue);
    for (int id = 1; id < eAchievement_Count; ++id) {
        EXPECT_EQ(id, rows[id].m_eAchievement);
        EXPECT_NE(std::string("$Stale"), rows[id].m_szNameKey) << id;
        EXPECT_NE(std::string("stale.swf"), rows[id].m_szIcon) << id;
    }
    // The rows past the table are the caller's.
    EXPECT_EQ(99, rows[eAchievement_Count].m_eAchievement);
    EXPECT_EQ(7, rows[eAchievement_Count + 1].m_nValue);
}

}  // namespace
