/*
 * Keeps a player's lasting progress beside the score of the current song. Stars from vAwardStars
 * raise a total for each tier, and the totals open locked songs through vUnlockSong.
 * pollAchievements works out achievements from those totals, the completion counts, the play time
 * and the session, and popAwardedAchievements hands out the new ones singly. gPersistentData
 * points at the two players' slots, each with its own options. The option setters write both the
 * slot and a static copy shared by the players, while vInitOptions refreshes the copies from a
 * slot.
 */
#include "game/vadiv/persist_data.h"

#include <cstdint>
#include <cstring>

#include "engine/core/vartable.h"
#include "engine/platform/gtfo.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/vadiv_game.h"

namespace {

// Star totals at which a difficulty's two locked songs open, and the
// achievements awarded with them.
struct STierUnlock {
    int firstStars;
    int secondStars;
    EAchievements firstAchievement;
    EAchievements secondAchievement;
};
// Indexed by difficulty, so callers must first bring it into the range up to eDifficulty_Expert.
// The figures are totals to reach, not prices: stars are not used up by an unlock.
const STierUnlock kTierUnlocks[eDifficulty_Expert + 1] = {
    {6, 12, eAchievement_Unlock6, eAchievement_Unlock7},
    {12, 18, eAchievement_Unlock14, eAchievement_Unlock15},
    {18, 24, eAchievement_Unlock22, eAchievement_Unlock23},
};

// Exercises finished in one run for the three exercise achievements.
const int kExerciseAchievementCounts[3] = {2, 4, 8};
const int kDancetasticStars = 100;
const int kVadivAthonHours = 5;

// The last two songs of each difficulty start locked.
bool startsLocked(int song)
{
    const int tier = nGetSongTier(song);
    if (tier == kExerciseTier)
        return false;
    // Counts on song tiers of equal size, stored one after another. With 10 songs to a tier, tier
    // 1 would end at song 19, and songs 18 and 19 would start locked.
    const int lastOfTier = (tier + 1) * eSong_FirstIntermediate - 1;
    return song >= lastOfTier - 1;
}

bool isSong(int song)
{
    return song >= 0 && song < eSong_Count;
}

// Counters loaded from a save may already sit near the int limit: adding
// stops there instead of wrapping to a negative count.
int32_t saturatingAdd(int32_t a, int32_t b)
{
    // Added in 64 bits, where two 32-bit values cannot overflow, and only then limited.
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return int32_t(sum);
}

}  // namespace

CPersistData* gPersistentData[kMaxPlayers];

bool CPersistData::sGVar_bCoachingEnabled = false;
bool CPersistData::sGVar_bLyricsDisplayEnabled = true;
bool CPersistData::sGVar_bPhotoCaptureEnabled = false;
int CPersistData::sGVar_bPersistDataNumPlayers = 1;
bool CPersistData::sGVar_bPersistDataCoop = false;

CPersistData::CPersistData() : m_poOptions(nullptr)
{
    // Each construction sets both global pointers again and gives the two slots their options. Any
    // other instance keeps the null options from the initialiser, which is why the option methods
    // test for null.
    resetPointers();
    resetData();
}

void CPersistData::resetPointers()
{
    gPersistentData[0] = &gSaveFile.m_aSlot[0].m_oPersistData;
    gPersistentData[1] = &gSecondPlayerSlot.m_oPersistData;
    gPersistentData[0]->m_poOptions = &gSaveFile.m_aSlot[0].m_oOptions;
    gPersistentData[1]->m_poOptions = &gSecondPlayerSlot.m_oOptions;
}

// Clears progress and scores but keeps the options pointer, so the player's settings are not
// touched.
void CPersistData::resetData()
{
    m_bMenuTutorialDone = 0;
    m_bVadivTutorialDone = 0;
    for (int song = 0; song < eSong_Count; ++song) {
        m_anTimesCompleted[song] = 0;
        m_anBestStars[song] = 0;
        m_anHighScore[song] = 0;
        m_abSongUnlocked[song] = startsLocked(song) ? 0 : 1;
    }
    // A new game starts without stars: totals kept from a deleted save
    // would unlock nothing again (the tier counts stay ahead) and award the
    // star achievements on the next poll.
    for (int tier = 0; tier < kSongTierCount; ++tier) {
        m_anStarTotal[tier] = 0;
        m_anSongsUnlockedInTier[tier] = 0;
    }
    m_anReserved[0] = m_anReserved[1] = 0;
    m_fPlayTime = 0.0f;
    m_bReserved = 0;
    std::memset(m_abAchievementAwarded, 0, sizeof m_abAchievementAwarded);
    std::memset(m_abAchievementPending, 0, sizeof m_abAchievementPending);
    m_nAchievementCount = 0;
    vResetScores();
}

void CPersistData::initDebugInfo()
{
    gGVars->insertInt("PersistData", "Num Players", &sGVar_bPersistDataNumPlayers, 1, 2, 1);
    gGVars->insertBool("PersistData", "Coop", &sGVar_bPersistDataCoop);
    gGVars->insertPersistentBool("Options", "Lyrics Display Enabled", &sGVar_bLyricsDisplayEnabled);
    gGVars->insertPersistentBool("Options", "Coaching Enabled", &sGVar_bCoachingEnabled);
    gGVars->insertPersistentBool("Options", "Photo Capture Enabled", &sGVar_bPhotoCaptureEnabled);
}

void CPersistData::vResetScores()
{
    m_nScore = 0;
    m_nMissCount = m_nOkayCount = m_nGoodCount = m_nGreatCount = 0;
}

float CPersistData::fGetPlayerScoreMeterFill() const
{
    // Avoids a division by zero: without a gold score the meter stays empty.
    if (sGVar_nSongMinGoldScore == 0)
        return 0.0f;
    const float fill = float(m_nScore) / float(sGVar_nSongMinGoldScore);
    if (!(fill > 0.0f))
        return 0.0f;
    return fill < 1.0f ? fill : 1.0f;
}

int CPersistData::nGetPlayerScoreStars() const
{
    // Rounds down, so the last star comes only with the full gold score. If there were 5 stars,
    // half the gold score would give 2.5 and so 2.
    return int(fGetPlayerScoreMeterFill() * float(c_nTotalScoreStars));
}

void CPersistData::vCompleteSong(ESong song)
{
    if (isSong(song))
        m_anTimesCompleted[song] = saturatingAdd(m_anTimesCompleted[song], 1);
}

void CPersistData::vSetHighScore(ESong song, int stars, int score)
{
    if (!isSong(song))
        return;
    // Stars rank before score: after 3 stars with 9000 points, a run of 4 stars with 8000 replaces
    // both values, and a later 3-star run changes nothing whatever its score.
    if (stars > m_anBestStars[song]) {
        m_anBestStars[song] = stars < c_nTotalScoreStars ? stars : c_nTotalScoreStars;
        m_anHighScore[song] = score;
    } else if (stars == m_anBestStars[song] && score > m_anHighScore[song]) {
        // The high score holds a score, so as many stars never lower it.
        m_anHighScore[song] = score;
    }
}

void CPersistData::vAwardStars(int stars)
{
    // Exercise stars have a total of their own and open no songs.
    if (gSessionData->eGetGameMode() == eGameMode_Exercise) {
        m_anStarTotal[kExerciseTier] = saturatingAdd(m_anStarTotal[kExerciseTier], stars);
        return;
    }
    // Any difficulty other than beginner and intermediate counts as expert,
    // for the total as for the unlocks (the total has no entry beyond it).
    int difficulty = gSessionData->eGetDifficulty();
    if (difficulty != eDifficulty_Beginner && difficulty != eDifficulty_Intermediate)
        difficulty = eDifficulty_Expert;
    m_anStarTotal[difficulty] = saturatingAdd(m_anStarTotal[difficulty], stars);
    const int total = m_anStarTotal[difficulty];
    const STierUnlock& unlock = kTierUnlocks[difficulty];
    // Two separate tests, so one award can open both songs: a beginner total going from 5 to 13
    // passes 6 and raises the count to 1, which lets the test for 12 succeed too. The count also
    // keeps later awards from opening more.
    if (total >= unlock.firstStars && m_anSongsUnlockedInTier[difficulty] == 0)
        vUnlockSong(difficulty);
    if (total >= unlock.secondStars && m_anSongsUnlockedInTier[difficulty] == 1)
        vUnlockSong(difficulty);
}

void CPersistData::vUnlockSong(int tier)
{
    // The song table's lock follows player 1; only the tier and that lock
    // of each row matter here.
    const CPersistData* player1 = gPersistentData[0];
    for (int song = 0; song < eSong_Count; ++song) {
        // Takes the first song of the tier that is locked for player 1 and for this player alike.
        // For player 2 this passes over songs player 1 has already opened; if none is left, the
        // tier's count stays as it is.
        if (nGetSongTier(song) != tier || player1->bIsSongUnLocked(song) || m_abSongUnlocked[song])
            continue;
        m_abSongUnlocked[song] = 1;
        ++m_anSongsUnlockedInTier[tier];
        return;
    }
}

bool CPersistData::bIsSongUnLocked(int song) const
{
    return isSong(song) && m_abSongUnlocked[song] != 0;
}

bool CPersistData::isAwardedOrPending(int achievement) const
{
    return m_abAchievementAwarded[achievement] || m_abAchievementPending[achievement];
}

void CPersistData::award(int achievement)
{
    // Lets pollAchievements run again and again: an achievement is counted and announced once.
    if (isAwardedOrPending(achievement))
        return;
    m_abAchievementAwarded[achievement] = 1;
    m_abAchievementPending[achievement] = 1;
    ++m_nAchievementCount;
}

bool CPersistData::allFinished(int first, int last) const
{
    // Both ends are included.
    for (int song = first; song <= last; ++song)
        if (m_anTimesCompleted[song] < 1)
            return false;
    return true;
}

void CPersistData::pollAchievements()
{
    if (gSessionData->eGetGameMode() == eGameMode_Exercise) {
        // The achievement ids must follow one another from eAchievement_Exercise1. Four exercises
        // completed award the first two.
        for (int i = 0; i < 3; ++i)
            if (gSessionData->m_nExercisesCompleted >= kExerciseAchievementCounts[i])
                award(eAchievement_Exercise1 + i);
    } else {
        const int difficulty = gSessionData->eGetDifficulty();
        // Here a difficulty outside the range is skipped, where vAwardStars counts it as expert.
        if (difficulty >= eDifficulty_Beginner && difficulty <= eDifficulty_Expert) {
            const STierUnlock& unlock = kTierUnlocks[difficulty];
            if (m_anStarTotal[difficulty] >= unlock.firstStars)
                award(unlock.firstAchievement);
            if (m_anStarTotal[difficulty] >= unlock.secondStars)
                award(unlock.secondAchievement);
        }
    }

    // Starts at 1, since popAwardedAchievements uses 0 for "none". Awards made further down count
    // towards this one from the next poll.
    bool allOthers = true;
    for (int id = 1; id < eAchievement_Count; ++id)
        if (id != eAchievement_Legend && !isAwardedOrPending(id))
            allOthers = false;
    if (allOthers)
        award(eAchievement_Legend);

    // Each total may stand at the 32-bit limit, so the sum needs 64 bits.
    int64_t stars = 0;
    for (int tier = 0; tier < kSongTierCount; ++tier)
        stars += m_anStarTotal[tier];
    if (stars >= kDancetasticStars)
        award(eAchievement_Dancetastic);

    // Whole minutes (play time rounded to the nearest minute) reaching five
    // hours; compared as a float, since a large loaded time fits no int.
    const float minutes = (m_fPlayTime + 0.5f) / 60.0f;
    // The limit is 300 minutes, reached once m_fPlayTime is 17999.5 seconds.
    if (minutes >= float(kVadivAthonHours * 60))
        award(eAchievement_VadivAthon);

    if (allFinished(0, eSong_FirstIntermediate - 1))
        award(eAchievement_BeginnerSongs);
    if (allFinished(eSong_FirstIntermediate, eSong_FirstExpert - 1))
        award(eAchievement_IntermediateSongs);
    if (allFinished(eSong_FirstExpert, eSong_FirstExercise - 1))
        award(eAchievement_ExpertSongs);
    // Covers the exercises as well, which the three tests above leave out.
    if (allFinished(0, eSong_Count - 1))
        award(eAchievement_StageMaster);
}

bool CPersistData::bGetAchievementAwarded(EAchievements achievement) const
{
    return achievement >= 0 && achievement < eAchievement_Count && m_abAchievementAwarded[achievement] != 0;
}

// Gives one new achievement per call, lowest id first, so a caller repeats it until it returns 0.
// Only the pending mark is cleared; the achievement stays awarded.
int CPersistData::popAwardedAchievements()
{
    for (int id = 0; id < eAchievement_Count; ++id) {
        if (m_abAchievementPending[id]) {
            m_abAchievementPending[id] = 0;
            return id;
        }
    }
    return 0;
}

void CPersistData::vIncTimer(float dt)
{
    // The negated test also turns NaN into 0, which would otherwise spoil the total for good. The
    // upper limit keeps one very long frame from adding much play time.
    if (!(dt > 0.0f))
        dt = 0.0f;
    else if (dt > kMaxPlayTimerStep)
        dt = kMaxPlayTimerStep;
    m_fPlayTime += dt;
}

bool CPersistData::bGetTutorialEnabled() const
{
    // Missing options count as tutorial on, while the lyrics getter below takes them as off.
    if (!m_poOptions) {
        redText(DEBUG_CHANNEL_GENERAL, "%d CPersistData::bGetTutorialEnabled(): options are null...", __LINE__);
        return true;
    }
    return m_poOptions->m_bCoachingEnabled != 0;
}

void CPersistData::vSetTutorialEnabled(bool enabled)
{
    if (m_poOptions)
        m_poOptions->m_bCoachingEnabled = enabled;
    // Set even without options. The getter reads the slot, so this copy serves readers of the
    // static, which is shared: the last player to change it decides.
    sGVar_bCoachingEnabled = enabled;
}

bool CPersistData::bGetLyricsDisplayEnabled() const
{
    return m_poOptions && m_poOptions->m_bLyricsDisplayEnabled != 0;
}

void CPersistData::vSetLyricsDisplayEnabled(bool enabled)
{
    if (m_poOptions)
        m_poOptions->m_bLyricsDisplayEnabled = enabled;
    sGVar_bLyricsDisplayEnabled = enabled;
}

void CPersistData::vSetPhotoCaptureEnabled(bool enabled)
{
    if (m_poOptions)
        m_poOptions->m_bPhotoCaptureEnabled = enabled;
    sGVar_bPhotoCaptureEnabled = enabled;
}

void CPersistData::vInitOptions()
{
    // Without options the static copies keep their values. Options changed other than through the
    // setters show in the copies only after this call.
    if (!m_poOptions)
        return;
    sGVar_bCoachingEnabled = m_poOptions->m_bCoachingEnabled != 0;
    sGVar_bLyricsDisplayEnabled = m_poOptions->m_bLyricsDisplayEnabled != 0;
    sGVar_bPhotoCaptureEnabled = m_poOptions->m_bPhotoCaptureEnabled != 0;
}
