// One player's progress: unlocked songs and how often each was finished,
// best stars per song, star totals, achievements, play time, tutorial flags
// and the score counters of the song being played.
//
// gPersistentData holds the two players' records. Player 1's record lies in
// slot 0 of the save image (save_slot.h), so every change here is a change
// to what the next save writes; player 2's record lies in a slot of the same
// layout that is never written. resetPointers points both entries (and
// their options pointers) at their slots again; it runs on construction and
// must run again after slot images are copied around. The flags are bytes,
// as the save image stores them. Main thread only.
#pragma once

#include <cstdint>

#include "game/vadiv/session_data.h"
#include "game/vadiv/song_tables.h"

struct SOptionsData;

constexpr int kMaxPlayers = 2;
// The most stars one song gives.
constexpr int c_nTotalScoreStars = 3;
// Longest frame the play timer counts, in seconds.
constexpr float kMaxPlayTimerStep = 0.0625f;

class CPersistData {
public:
    CPersistData();

    void init() {}
    void kill() {}
    // Points gPersistentData at the two slots' records and each record at
    // its slot's options block.
    static void resetPointers();
    // A new game: every song's counters, the unlocks, achievements, star
    // totals, play time and score counters back to their start values.
    void resetData();
    // Registers the tweakables of the groups "PersistData" and "Options"
    // (again after a shut-down emptied the table; a registered one stays).
    static void initDebugInfo();

    // ---- Score counters of the song being played ----
    void vResetScores();
    void vIncrementScore(int points) { m_nScore += points; }
    void vIncrementMiss() { ++m_nMissCount; }
    void vIncrementOkay() { ++m_nOkayCount; }
    void vIncrementGood() { ++m_nGoodCount; }
    void vIncrementGreats() { ++m_nGreatCount; }
    int nGetScore() const { return m_nScore; }
    int nGetMissCount() const { return m_nMissCount; }
    int nGetOkayCount() const { return m_nOkayCount; }
    int nGetGoodCount() const { return m_nGoodCount; }
    int nGetGreatCount() const { return m_nGreatCount; }
    // Score over the song's gold score, clamped to 0..1; 0 without a gold
    // score.
    float fGetPlayerScoreMeterFill() const;
    // The fill times the most stars, truncated.
    int nGetPlayerScoreStars() const;

    // ---- Song results (the results screen, once per song) ----
    void vCompleteSong(ESong song);
    // More stars than the best: the stars (at most 3) and the score; as many
    // stars as the best: the score when it is higher; fewer: nothing.
    void vSetHighScore(ESong song, int stars, int score);
    // Adds to the star total of the session's difficulty (or of exercise
    // mode) and unlocks the tier's songs whose thresholds the total passed.
    void vAwardStars(int stars);
    // Unlocks the first song of the tier that player 1 has locked and this
    // player has not unlocked; at most one a call.
    void vUnlockSong(int tier);
    bool bIsSongUnLocked(int song) const;

    // ---- Achievements ----
    // Awards every achievement whose rule now holds (never one twice).
    void pollAchievements();
    bool bGetAchievementAwarded(EAchievements achievement) const;
    // The lowest pending achievement, no longer pending; 0 when none is.
    int popAwardedAchievements();

    // Adds a frame to the play time: below 0 counts 0, above
    // kMaxPlayTimerStep counts kMaxPlayTimerStep.
    void vIncTimer(float dt);

    // ---- Options: the slot's options block and their tweakable mirrors ----
    bool bGetTutorialEnabled() const;
    void vSetTutorialEnabled(bool enabled);
    bool bGetLyricsDisplayEnabled() const;
    void vSetLyricsDisplayEnabled(bool enabled);
    // Photo capture is off on this console, whatever is stored.
    bool bGetPhotoCaptureEnabled() const { return false; }
    void vSetPhotoCaptureEnabled(bool enabled);
    // Copies the options block into the mirrors (after a load).
    void vInitOptions();

    uint8_t m_bMenuTutorialDone;
    uint8_t m_bVadivTutorialDone;
    int32_t m_anTimesCompleted[eSong_Count];
    int32_t m_anBestStars[eSong_Count];
    int32_t m_anHighScore[eSong_Count];
    SOptionsData* m_poOptions;
    // Per difficulty 0-2, entry 3 in exercise mode.
    int32_t m_anStarTotal[kSongTierCount];
    int32_t m_anReserved[2];
    float m_fPlayTime;
    uint8_t m_bReserved;
    uint8_t m_abAchievementAwarded[eAchievement_Count];
    uint8_t m_abAchievementPending[eAchievement_Count];
    int32_t m_nAchievementCount;
    uint8_t m_abSongUnlocked[eSong_Count];
    int32_t m_anSongsUnlockedInTier[kSongTierCount];
    int32_t m_nScore;
    int32_t m_nMissCount;
    int32_t m_nOkayCount;
    int32_t m_nGoodCount;
    int32_t m_nGreatCount;

    // Tweakable mirrors of the options.
    static bool sGVar_bCoachingEnabled;
    static bool sGVar_bLyricsDisplayEnabled;
    static bool sGVar_bPhotoCaptureEnabled;
    static int sGVar_bPersistDataNumPlayers;
    static bool sGVar_bPersistDataCoop;

private:
    // Sets the awarded and pending flags and counts it, unless it is already
    // awarded or pending.
    void award(int achievement);
    bool isAwardedOrPending(int achievement) const;
    // Every song from first to last finished at least once.
    bool allFinished(int first, int last) const;
};

extern CPersistData* gPersistentData[kMaxPlayers];
