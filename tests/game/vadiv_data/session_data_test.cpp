// The session: its start values, song and brand rules, dancer names, the
// random choice of backup dancers and what it forwards to the progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/gtfo.h"
#include "tests/game/vadiv_data/data_fixture.h"

namespace {

// Each test drives the global gSessionData and reads the result back from its fields, from the two
// players' data or from gRandomNumber, the generator's state. Because that state is a plain
// global, a test can set it to a seed and get the same stage again. setupDancers puts the lead in
// slot 0 and the backups in slots 1 and 2, and marks the stage as set up for bDancersSetup. Tests
// that build many stages reset the session before each and set the seed last, so nothing from the
// previous stage carries over.
class SessionTest : public FreshSessionTest {};

// The warning sink receives only a channel and a text, so the list to fill reaches recordWarning
// through this pointer. While it is null, warnings are dropped.
std::vector<std::string>* sWarnings = nullptr;
void recordWarning(const char* channel, const char* text)
{
    if (sWarnings)
        sWarnings->push_back(std::string(channel) + ": " + text);
}

TEST_F(SessionTest, ResetGivesTheStartValues)
{
    CSessionData& session = *gSessionData;
    // Song 20 moves both the song and the difficulty (expert) off their start values, while the
    // mode stays eGameMode_Songs. The other fields are dirtied directly, so one that init failed
    // to restore would show below.
    session.setNumPlayers(2);
    session.vSetSongGameModeAndDifficulty(20);
    session.vCompleteExercise();
    session.m_bFirstLoad = false;
    session.m_nNextDancerSlot = 3;
    session.m_aBrandDancers[2].m_nCount = 1;
    session.m_bScriptedEnd = true;
    session.setupDancers(eDancer_Nubi);
    session.init();
    EXPECT_EQ(1, session.getNumPlayers());
    EXPECT_EQ(eDifficulty_Beginner, session.eGetDifficulty());
    EXPECT_EQ(eGameMode_Songs, session.eGetGameMode());
    EXPECT_EQ(0, session.eGetCurrentSong());
    EXPECT_TRUE(session.m_bFirstLoad);
    EXPECT_FALSE(session.m_bDancersSetup);
    EXPECT_FALSE(session.m_bScriptedEnd);
    EXPECT_EQ(0, session.m_nExercisesCompleted);
    // Slot 0 belongs to the lead, so the next slot to fill starts at 1.
    EXPECT_EQ(1, session.m_nNextDancerSlot);
    for (int i = 0; i < kStageDancers; ++i) {
        EXPECT_EQ(eDancer_None, session.m_aeDancer[i]);
        EXPECT_STREQ("", session.m_aszDancerFile[i]);
    }
    // These are the sizes of the four brands' pools, ten dancers in all, and they match the brands
    // that nGetBrand gives for dancers 0 to 9.
    const int counts[kBrandCount] = {2, 2, 4, 2};
    for (int brand = 0; brand < kBrandCount; ++brand)
        EXPECT_EQ(counts[brand], session.m_aBrandDancers[brand].m_nCount);
    EXPECT_EQ(eDancer_Selira, session.m_aBrandDancers[2].m_aeDancer[3]);
    // Brand 3 has two dancers, so index 2 is the first entry past its count and must hold
    // eDancer_None.
    EXPECT_EQ(eDancer_None, session.m_aBrandDancers[3].m_aeDancer[2]);
}

TEST_F(SessionTest, SongChoosesModeAndDifficulty)
{
    struct Case {
        int song;
        EGameMode mode;
        EDifficulty difficulty;
    };
    // The difficulty before each case is expert: exercise songs keep it.
    const Case cases[] = {
        {0, eGameMode_Songs, eDifficulty_Beginner},      {7, eGameMode_Songs, eDifficulty_Beginner},
        {8, eGameMode_Songs, eDifficulty_Intermediate},  {15, eGameMode_Songs, eDifficulty_Intermediate},
        {16, eGameMode_Songs, eDifficulty_Expert},       {23, eGameMode_Songs, eDifficulty_Expert},
        {24, eGameMode_Exercise, eDifficulty_Expert},    {29, eGameMode_Exercise, eDifficulty_Expert},
        {-1, eGameMode_Exercise, eDifficulty_Expert},    {30, eGameMode_Exercise, eDifficulty_Expert},
    };
    for (const Case& c : cases) {
        // Mode and difficulty are set again for each case because an exercise case leaves the
        // session in exercise mode.
        gSessionData->vSetGameMode(eGameMode_Songs);
        gSessionData->vSetDifficulty(eDifficulty_Expert);
        gSessionData->vSetSongGameModeAndDifficulty(c.song);
        EXPECT_EQ(c.song, gSessionData->eGetCurrentSong());
        EXPECT_EQ(c.mode, gSessionData->eGetGameMode()) << c.song;
        EXPECT_EQ(c.difficulty, gSessionData->eGetDifficulty()) << c.song;
        EXPECT_EQ(c.mode == eGameMode_Exercise, gSessionData->bInExerciseMode()) << c.song;
    }
    // The loop always starts from expert, so it could not tell keeping the difficulty from forcing
    // expert. Starting from intermediate settles it.
    gSessionData->vSetDifficulty(eDifficulty_Intermediate);
    gSessionData->vSetSongGameModeAndDifficulty(24);
    EXPECT_EQ(eDifficulty_Intermediate, gSessionData->eGetDifficulty());
}

TEST_F(SessionTest, BrandsOfDancersAndSongs)
{
    // The index is the dancer plus one: entry 0 is dancer -1 and entry 6 is dancer 5, of brand 2.
    // Ids outside 0 to 9 give -1.
    const int dancerBrands[] = {-1, 0, 0, 1, 1, 2, 2, 2, 2, 3, 3, -1};  // dancers -1 to 10
    for (int dancer = -1; dancer <= 10; ++dancer)
        EXPECT_EQ(dancerBrands[dancer + 1], CSessionData::nGetBrand(dancer)) << dancer;
    const int songBrands[eSong_Count] = {2, 1, 3, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 3, 0,
                                         3, 0, 2, 2, 1, 3, 2, 1, 0, 0, 2, 1, 0, 0, 0};
    for (int song = 0; song < eSong_Count; ++song)
        EXPECT_EQ(songBrands[song], CSessionData::eGetSongBrand(song)) << song;
    // Unlike dancers, songs out of range give 0, which is also a real brand, so the result does
    // not tell a caller that the song was invalid.
    EXPECT_EQ(0, CSessionData::eGetSongBrand(-1));
    EXPECT_EQ(0, CSessionData::eGetSongBrand(99));
}

TEST_F(SessionTest, DancerNames)
{
    struct Case {
        int dancer;
        const char* name;
    };
    // Id 10 has a name although nGetBrand gives it no brand, so a name does not prove a dancer
    // valid. The last case is the smallest int, written as a subtraction because 2147483648 does
    // not fit in an int.
    const Case cases[] = {
        {0, "Lupa.cit"},   {1, "Tupps.cit"}, {5, "Nubi.cit"},
        {9, "Vorlia.cit"}, {10, "Count.cit"}, {-1, "Error No DancerName Found"},
        {11, "Error No DancerName Found"},    {-2147483647 - 1, "Error No DancerName Found"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, (const char*)CSessionData::getDancerName(c.dancer)) << c.dancer;
}

// Over many seeds and every lead: the backups are real dancers, never the
// lead, and the second never shares the first's brand. The files follow.
TEST_F(SessionTest, SeededBackupsNeverRepeatTheLead)
{
    std::printf("seed        lead -> backup 1, backup 2\n");
    // Seeds run 0, 1, 2 up to 20, then 117, 214 and on in steps of 97 up to 1960.
    for (uint32_t seed = 0; seed < 2000; seed += (seed < 20 ? 1 : 97)) {
        for (int lead = 0; lead < eDancer_Count; ++lead) {
            gSessionData->resetData();
            // The seed is set after the reset, so the first draw of setupDancers starts exactly
            // from it.
            gRandomNumber = seed;
            gSessionData->setupDancers(EDancer(lead));
            const EDancer* dancers = gSessionData->m_aeDancer;
            SCOPED_TRACE("seed " + std::to_string(seed) + " lead " + std::to_string(lead));
            ASSERT_TRUE(gSessionData->bDancersSetup(EDancer(lead)));
            EXPECT_EQ(lead, dancers[0]);
            for (int i = 1; i < kStageDancers; ++i) {
                EXPECT_GE(dancers[i], 0);
                EXPECT_LT(dancers[i], eDancer_Count);
                EXPECT_NE(lead, dancers[i]);
            }
            // Different brands also mean that the two backups are different dancers. A backup may
            // still share the lead's brand.
            EXPECT_NE(CSessionData::nGetBrand(dancers[1]), CSessionData::nGetBrand(dancers[2]));
            for (int i = 0; i < kStageDancers; ++i)
                EXPECT_STREQ((const char*)CSessionData::getDancerName(dancers[i]), gSessionData->m_aszDancerFile[i]);
            if (seed < 4 && (lead == 0 || lead == 8))
                std::printf("%-10u  %4d -> %d, %d\n", seed, lead, dancers[1], dancers[2]);
        }
    }
}

// Fixed draws give fixed stages (worked out by hand from the generator's
// step): three draws per stage, the first backup from the first draw.
TEST_F(SessionTest, SeedsGiveTheirStages)
{
    struct Case {
        uint32_t seed;
        EDancer lead;
        EDancer backup1;
        EDancer backup2;
    };
    // From seed 0 the generator's first step gives 12345, whose remainder by 10 is 5: Nubi, or
    // Brask when Nubi leads. The last seed is the largest state that the 31-bit mask allows.
    const Case cases[] = {
        {0, eDancer_Lupa, eDancer_Nubi, eDancer_Vorlia},
        // First draw 5 is the lead: the next dancer.
        {0, eDancer_Nubi, eDancer_Brask, eDancer_Vorlia},
        // First backup drawn as the lead Lupa: Tupps.
        {1, eDancer_Lupa, eDancer_Tupps, eDancer_Temmo},
        // Brand draw 3 is the first backup's (Temmo): brand 0; its index 0
        // is the lead Lupa: Tupps.
        {9, eDancer_Lupa, eDancer_Temmo, eDancer_Tupps},
        {12345, eDancer_Brask, eDancer_Selira, eDancer_Temmo},
        {0x7FFFFFFF, eDancer_Rafto, eDancer_Temmo, eDancer_Orsina},
    };
    for (const Case& c : cases) {
        gSessionData->resetData();
        gRandomNumber = c.seed;
        gSessionData->setupDancers(c.lead);
        EXPECT_EQ(c.backup1, gSessionData->m_aeDancer[1]) << c.seed << " lead " << c.lead;
        EXPECT_EQ(c.backup2, gSessionData->m_aeDancer[2]) << c.seed << " lead " << c.lead;
        // Three steps of the generator in all.
        uint32_t state = c.seed;
        // A draw that hits the lead or a taken brand moves on to the next one instead of drawing
        // again, so the count is three in the clashing cases too. Unsigned arithmetic makes the
        // overflow wrap in a defined way.
        for (int i = 0; i < 3; ++i)
            state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
        EXPECT_EQ(state, gRandomNumber);
    }
}

TEST_F(SessionTest, AThirdBackupIsRefusedWithAWarning)
{
    std::vector<std::string> warnings;
    sWarnings = &warnings;
    // The sink is in place before setupDancers, so the single warning counted below also shows
    // that an ordinary setup gives none.
    gRedTextSink = recordWarning;
    gRandomNumber = 77;
    gSessionData->setupDancers(eDancer_Zwenk);
    const uint32_t state = gRandomNumber;
    EXPECT_EQ(eDancer_None, gSessionData->getRandomDancer());
    // Both pointers are cleared before the ASSERT, which leaves the test on failure: the list is
    // local, and sWarnings must not outlive it.
    gRedTextSink = nullptr;
    sWarnings = nullptr;
    // A refused request must not use up a draw, or later random choices would shift.
    EXPECT_EQ(state, gRandomNumber);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("CSessionData::getRandomDancer(): unknown case...."));
}

// The level script's preSetup keeps the dancers of a restarted level and
// chooses again only for another lead.
TEST_F(SessionTest, DancersSetupOnlyForTheSameLead)
{
    // With no stage set up the lead slot itself holds eDancer_None, so comparing leads alone would
    // answer true here.
    EXPECT_FALSE(gSessionData->bDancersSetup(eDancer_None));
    gRandomNumber = 5;
    gSessionData->setupDancers(eDancer_Orsina);
    EXPECT_TRUE(gSessionData->bDancersSetup(eDancer_Orsina));
    EXPECT_FALSE(gSessionData->bDancersSetup(eDancer_Rafto));
    gSessionData->setupDancers(eDancer_Rafto);
    EXPECT_TRUE(gSessionData->bDancersSetup(eDancer_Rafto));
    EXPECT_STREQ("Rafto.cit", gSessionData->m_aszDancerFile[0]);
}

TEST_F(SessionTest, TutorialFlagsOfEitherPlayer)
{
    EXPECT_FALSE(gSessionData->bVadivTutorialCompleted());
    player2().m_bVadivTutorialDone = 1;
    EXPECT_TRUE(gSessionData->bVadivTutorialCompleted());
    EXPECT_FALSE(gSessionData->bMenuTutorialCompleted());
    player1().m_bMenuTutorialDone = 1;
    EXPECT_TRUE(gSessionData->bMenuTutorialCompleted());
    // Player 2's flag is the one set above, so the query turns false only if the setter reaches
    // player 2 as well.
    gSessionData->setVadivTutorial(false);
    EXPECT_FALSE(gSessionData->bVadivTutorialCompleted());
    gSessionData->setMenuTutorial(true);
    EXPECT_EQ(1, player1().m_bMenuTutorialDone);
    EXPECT_EQ(1, player2().m_bMenuTutorialDone);
}

TEST_F(SessionTest, UpdateTimesPlayerOneAndPollReachesBoth)
{
    gSessionData->vUpdate(0.05f);
    gSessionData->vUpdate(0.05f);
    EXPECT_FLOAT_EQ(0.1f, player1().m_fPlayTime);
    EXPECT_EQ(0.0f, player2().m_fPlayTime);
    // Six stars are enough for Unlock6 but not for Unlock7, and twelve are enough for Unlock7. The
    // different totals show that each player is judged by their own.
    player1().m_anStarTotal[0] = 6;
    player2().m_anStarTotal[0] = 12;
    gSessionData->pollAchievements();
    EXPECT_TRUE(player1().bGetAchievementAwarded(eAchievement_Unlock6));
    EXPECT_FALSE(player1().bGetAchievementAwarded(eAchievement_Unlock7));
    EXPECT_TRUE(player2().bGetAchievementAwarded(eAchievement_Unlock7));
}

}  // namespace
