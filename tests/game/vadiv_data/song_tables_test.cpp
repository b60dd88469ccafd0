// The song and achievement tables: fixed names, the state a built song row
// carries (mode, lock and stars of player 1) and the preview language.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/vadiv/song_tables.h"
#include "tests/game/vadiv_data/data_fixture.h"

namespace {

// Each test sets what the builder reads (mode, difficulty, player 1's progress or the language),
// calls build() and then checks the rows. A row holds the state of the moment it was built, so a
// test that changes something builds again before it looks. Row i is song i, which lets the tests
// use song ids as indexes. The achievement test fills a local array in the same way and compares
// it with the song rows, because the two tables share title keys.
class SongTableTest : public FreshSessionTest {
protected:
    // The ASSERT leaves only this helper, not the calling test, so after a wrong count the caller
    // goes on with its own checks.
    void build() { ASSERT_EQ(30, nBuildSongList(rows)); }
    // The ids come out in ascending order, so the result compares directly with range().
    std::vector<int> inCurrentMode() const
    {
        std::vector<int> songs;
        for (int i = 0; i < eSong_Count; ++i)
            if (rows[i].m_bInCurrentMode)
                songs.push_back(i);
        return songs;
    }
    // Both ends are included: range(8, 15) gives eight songs.
    static std::vector<int> range(int first, int last)
    {
        std::vector<int> songs;
        for (int i = first; i <= last; ++i)
            songs.push_back(i);
        return songs;
    }

    SSongData rows[eSong_Count];
};

TEST_F(SongTableTest, EachModeAndDifficultyListsItsOwnSongs)
{
    struct Case {
        EGameMode mode;
        int difficulty;
        std::vector<int> songs;
    };
    // In songs mode each difficulty picks a block of eight. Exercise mode ignores the difficulty,
    // so 0 and 2 list the same six songs. Difficulty 3 is past the last one and lists nothing.
    const Case cases[] = {
        {eGameMode_Songs, 0, range(0, 7)},     {eGameMode_Songs, 1, range(8, 15)},
        {eGameMode_Songs, 2, range(16, 23)},   {eGameMode_Exercise, 0, range(24, 29)},
        {eGameMode_Exercise, 2, range(24, 29)}, {eGameMode_Songs, 3, {}},
    };
    for (const Case& c : cases) {
        gSessionData->vSetGameMode(c.mode);
        gSessionData->vSetDifficulty(EDifficulty(c.difficulty));
        build();
        EXPECT_EQ(c.songs, inCurrentMode()) << "mode " << c.mode << " difficulty " << c.difficulty;
        std::string listed;
        for (int song : inCurrentMode())
            listed += std::to_string(song) + " ";
        std::printf("mode %d difficulty %d lists: %s\n", c.mode, c.difficulty, listed.c_str());
    }
}

TEST_F(SongTableTest, RowZeroIsTheDemoSong)
{
    build();
    const SSongData& demo = rows[0];
    EXPECT_EQ(0, demo.m_eSong);
    // The demo song's level is "DemoSong.lvl": "Demo.lvl" is the engine's
    // demo level on a disc that matches names ignoring case.
    EXPECT_STREQ("DemoSong.lvl", demo.m_szLevel);
    EXPECT_STREQ("DemoSongSelect.bnk", demo.m_szSongSelectBank);
    EXPECT_STREQ("Play_DemoSongSelect", demo.m_szSongSelectEvent);
    EXPECT_STREQ("AlbumArt_Demo.swf", demo.m_szAlbumArt);
    // Song 0 does not start locked, so it has no locked picture.
    EXPECT_STREQ("", demo.m_szAlbumArtLocked);
    EXPECT_STREQ("KinectBG_Demo.swf", demo.m_szBackground);
    EXPECT_STREQ("$Play_SongSelect_Lupa_58", demo.m_szTitleKey);
    EXPECT_EQ(2, demo.m_eBrand);
    EXPECT_STREQ("$BrandTitle_KWF", demo.m_szBrandTitleKey);
    EXPECT_EQ(1, demo.m_nRating);
}

// Every row: its id and tier, the brand of the session's rule with its
// title, names in the asset patterns, a locked album art exactly for the
// songs that start locked, and a title of its own.
TEST_F(SongTableTest, RowsFollowTheirSongsPatterns)
{
    build();
    // The index is the brand id: song 9 has brand 1, so its row must carry the Rafto title.
    const char* brandKeys[] = {"$BrandTitle_Lupa", "$BrandTitle_Rafto", "$BrandTitle_KWF", "$BrandTitle_Pomberrins"};
    std::set<std::string> titles, levels;
    for (int i = 0; i < eSong_Count; ++i) {
        const SSongData& row = rows[i];
        SCOPED_TRACE("song " + std::to_string(i));
        EXPECT_EQ(i, row.m_eSong);
        // Tiers are blocks of eight songs, and the last one, the exercises, has only six (24 to
        // 29).
        EXPECT_EQ(i < 8 ? 0 : i < 16 ? 1 : i < 24 ? 2 : 3, row.m_nTier);
        EXPECT_TRUE(row.m_bIsSong);
        EXPECT_EQ(CSessionData::eGetSongBrand(i), row.m_eBrand);
        // The brand indexes brandKeys two lines below, so a value out of range, such as the -1 of
        // a fresh row, has to stop the test here.
        ASSERT_GE(row.m_eBrand, 0);
        ASSERT_LT(row.m_eBrand, 4);
        EXPECT_STREQ(brandKeys[row.m_eBrand], row.m_szBrandTitleKey);
        EXPECT_GE(row.m_nRating, 1);
        EXPECT_LE(row.m_nRating, 3);
        // 22 is the length of the prefix, so only the number after it is left free.
        EXPECT_EQ(0, std::strncmp(row.m_szTitleKey, "$Play_SongSelect_Lupa_", 22));
        titles.insert(row.m_szTitleKey);
        levels.insert(row.m_szLevel);

        const std::string level = row.m_szLevel;
        // The extension is cut off by counting back four characters, which needs a longer name. A
        // shorter one would make the position wrap around and substr throw.
        ASSERT_GT(level.size(), 4u);
        ASSERT_EQ(".lvl", level.substr(level.size() - 4));
        // Every other asset of the demo song's row is named "Demo...".
        const std::string stem = i == 0 ? "Demo" : level.substr(0, level.size() - 4);
        // For example, song 4 has the stem LupaShuffle and the bank LupaShuffleSongSelect.bnk.
        // Songs 2, 5 and 9 fit this pattern only in a language that uses the ordinary previews; in
        // French they would not.
        EXPECT_EQ(stem + "SongSelect.bnk", row.m_szSongSelectBank);
        EXPECT_EQ("Play_" + stem + "SongSelect", row.m_szSongSelectEvent);
        EXPECT_EQ("AlbumArt_" + stem + ".swf", row.m_szAlbumArt);
        EXPECT_EQ("KinectBG_" + stem + ".swf", row.m_szBackground);
        // These are the last two songs of each of the three tiers of eight.
        const bool lockable = i == 6 || i == 7 || i == 14 || i == 15 || i == 22 || i == 23;
        EXPECT_EQ(lockable ? "AlbumArt_" + stem + "_lckd.swf" : std::string(), row.m_szAlbumArtLocked);
        EXPECT_EQ(lockable, row.m_bLocked);
    }
    // A set drops duplicates, so 30 entries mean that no two songs share a title or a level.
    EXPECT_EQ(30u, titles.size());
    EXPECT_EQ(30u, levels.size());
    // Spot checks of the title numbers and ratings.
    EXPECT_STREQ("$Play_SongSelect_Lupa_91", rows[9].m_szTitleKey);
    EXPECT_STREQ("$Play_SongSelect_Lupa_88", rows[15].m_szTitleKey);
    EXPECT_STREQ("$Play_SongSelect_Lupa_87", rows[29].m_szTitleKey);
    EXPECT_EQ(3, rows[1].m_nRating);
    EXPECT_EQ(2, rows[22].m_nRating);
}

// The rows follow player 1 only: player 2's unlocks and stars do not show.
TEST_F(SongTableTest, LockAndStarsFollowPlayerOne)
{
    // Songs 6 and 7 both start locked. Song 6 is opened for player 2 only and song 7 for player 1
    // only, so a single build shows whose progress the rows take. Songs 3 and 4 do the same for
    // stars.
    player2().m_abSongUnlocked[6] = 1;
    player2().m_anBestStars[3] = 2;
    player1().m_anBestStars[4] = 3;
    player1().m_anHighScore[4] = 1;
    player1().m_abSongUnlocked[7] = 1;
    build();
    EXPECT_TRUE(rows[6].m_bLocked);
    EXPECT_FALSE(rows[7].m_bLocked);
    EXPECT_EQ(0, rows[3].m_nBestStars);
    EXPECT_EQ(3, rows[4].m_nBestStars);
    EXPECT_EQ(1, rows[4].m_nHighScore);
}

TEST_F(SongTableTest, ThemeSongPreviewsFollowTheLanguage)
{
    struct Case {
        ELanguage language;
        const char* bank[3];  // songs 2, 5, 9
    };
    // German uses the same previews as English. Spanish replaces only two of the three: song 2
    // keeps the ordinary bank.
    const Case cases[] = {
        {eLanguage_English, {"PomberrinsThemeSongSelect.bnk", "LupaThemeSongSelect.bnk", "RaftoThemeSongSelect.bnk"}},
        {eLanguage_German, {"PomberrinsThemeSongSelect.bnk", "LupaThemeSongSelect.bnk", "RaftoThemeSongSelect.bnk"}},
        {eLanguage_French, {"FrenchPomberrinsThemeSS.bnk", "FrenchLupaThemeSS.bnk", "FrenchRaftoThemeSS.bnk"}},
        {eLanguage_Dutch, {"DutchPomberrinsThemeSS.bnk", "DutchLupaThemeSS.bnk", "DutchRaftoThemeSS.bnk"}},
        {eLanguage_Spanish, {"PomberrinsThemeSongSelect.bnk", "LASpanishLupaThemeSS.bnk", "LASpanishRaftoThemeSS.bnk"}},
    };
    // The order must match the bank columns above, because t indexes both.
    const int themes[] = {2, 5, 9};
    for (const Case& c : cases) {
        setCurrentLanguage(c.language);
        build();
        for (int t = 0; t < 3; ++t) {
            const SSongData& row = rows[themes[t]];
            SCOPED_TRACE(std::string(getLanguageCode(c.language)) + " song " + std::to_string(themes[t]));
            EXPECT_STREQ(c.bank[t], row.m_szSongSelectBank);
            // The event is "Play_" and the bank's name without its extension.
            std::string bank = c.bank[t];
            // Dropping the four characters of ".bnk" turns FrenchLupaThemeSS.bnk into the event
            // Play_FrenchLupaThemeSS.
            bank = bank.substr(0, bank.size() - 4);
            EXPECT_EQ("Play_" + bank, row.m_szSongSelectEvent);
        }
        // No other row changes with the language.
        EXPECT_STREQ("LupaShuffleSongSelect.bnk", rows[4].m_szSongSelectBank);
    }
}

TEST(SongRowConstruction, AFreshRowIsEmpty)
{
    SSongData row;
    // Unset ids are -1 because 0 is a real song and a real brand. A rating of -1 likewise lies
    // outside the valid 1 to 3.
    EXPECT_EQ(-1, row.m_eSong);
    EXPECT_EQ(-1, row.m_nRating);
    EXPECT_EQ(-1, row.m_eBrand);
    EXPECT_STREQ("", row.m_szLevel);
    EXPECT_STREQ("", row.m_szTitleKey);
    EXPECT_FALSE(row.m_bLocked);
    EXPECT_FALSE(row.m_bInCurrentMode);
    // A row counts as a song unless told otherwise, so a caller that adds entries of its own has
    // to clear this flag.
    EXPECT_TRUE(row.m_bIsSong);
    EXPECT_EQ(0, row.m_nBestStars);
    SAchievementData badge;
    EXPECT_EQ(-1, badge.m_eAchievement);
    EXPECT_EQ(0, badge.m_nValue);
    EXPECT_STREQ("", badge.m_szNameKey);
}

TEST_F(SongTableTest, AchievementRows)
{
    SAchievementData badges[eAchievement_Count];
    ASSERT_EQ(17, nBuildAchievementList(badges));
    // Row 0 is a valid, empty row.
    EXPECT_EQ(0, badges[0].m_eAchievement);
    EXPECT_STREQ("", badges[0].m_szNameKey);
    EXPECT_STREQ("", badges[0].m_szDescriptionKey);
    EXPECT_STREQ("", badges[0].m_szAnnounceKey);
    EXPECT_STREQ("", badges[0].m_szIcon);
    EXPECT_EQ(0, badges[0].m_nValue);
    // The loop starts at 1 because row 0 has no keys. Name keys are left out of the prefix checks
    // since the unlock badges take theirs from the songs.
    for (int id = 1; id < eAchievement_Count; ++id) {
        EXPECT_EQ(id, badges[id].m_eAchievement);
        EXPECT_EQ(0, std::strncmp(badges[id].m_szAnnounceKey, "$Play_Achievements_Lupa_", 24)) << id;
        EXPECT_EQ(0, std::strncmp(badges[id].m_szDescriptionKey, "$Play_MenuAchievement_Lupa_", 27)) << id;
    }
    EXPECT_STREQ("$Play_MenuAchievement_Lupa_28", badges[1].m_szNameKey);
    EXPECT_STREQ("$Play_MenuAchievement_Lupa_44", badges[1].m_szDescriptionKey);
    EXPECT_STREQ("$Play_Achievements_Lupa_2", badges[1].m_szAnnounceKey);
    EXPECT_STREQ("AI_difficulty_beginner.swf", badges[1].m_szIcon);
    EXPECT_EQ(10, badges[1].m_nValue);
    // The announcement number does not follow from the id: badge 1 has 2, badge 10 has 12 and
    // badge 14 has 34.
    EXPECT_STREQ("$Play_Achievements_Lupa_12", badges[10].m_szAnnounceKey);
    EXPECT_STREQ("$Play_Achievements_Lupa_34", badges[14].m_szAnnounceKey);
    EXPECT_STREQ("AI_songUnlockedTemmo.swf", badges[14].m_szIcon);
    EXPECT_EQ(100, badges[16].m_nValue);
    // The unlock badges carry the title keys of the songs they open.
    build();
    // The unlock achievements must be numbered consecutively in this order: for i = 2, the badge
    // eAchievement_Unlock6 + 2 carries the title of song 14.
    const int lockable[] = {6, 7, 14, 15, 22, 23};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(rows[lockable[i]].m_szTitleKey, badges[eAchievement_Unlock6 + i].m_szNameKey) << i;
}

}  // namespace
