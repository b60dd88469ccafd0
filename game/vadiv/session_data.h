// The current run's choices: players, game mode, difficulty, song and the
// three dancers of the stage, with a few hand-over flags between the menus,
// the level loader and the song actors. Nothing here is saved.
//
// There is one object, reached through gSessionData; it is reset at program
// start and again by CGame::init. The menus write it, the shell, the song
// actors, the dancers and the HUD read it. It also forwards the per-frame
// play timer and achievement poll to the players' progress data
// (persist_data.h). Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

enum EGameMode : int {
    eGameMode_Songs = 0,
    eGameMode_Exercise = 1,
};

enum EDifficulty : int {
    eDifficulty_Beginner = 0,
    eDifficulty_Intermediate = 1,
    eDifficulty_Expert = 2,
};

// A row of the song table: 0-7 beginner, 8-15 intermediate, 16-23 expert,
// 24-29 the exercise songs.
enum ESong : int {
    eSong_FirstIntermediate = 8,
    eSong_FirstExpert = 16,
    eSong_FirstExercise = 24,
    eSong_Count = 30,
};

enum EDancer : int {
    eDancer_None = -1,
    eDancer_Lupa = 0,
    eDancer_Tupps = 1,
    eDancer_Rafto = 2,
    eDancer_Orsina = 3,
    eDancer_Zwenk = 4,
    eDancer_Nubi = 5,
    eDancer_Brask = 6,
    eDancer_Selira = 7,
    eDancer_Temmo = 8,
    eDancer_Vorlia = 9,
    eDancer_Count = 10,
};

// Franchise brands a dancer or song belongs to: 0 Lupa, 1 Rafto, 2 KWF,
// 3 Pomberrins.
constexpr int kBrandCount = 4;
constexpr int kBrandMaxDancers = 4;
// The lead dancer and the two backup dancers.
constexpr int kStageDancers = 3;
constexpr int kDancerFileLength = 256;
// Tiers of the song table: one per difficulty, then the exercise songs.
constexpr int kSongTierCount = 4;
constexpr int kExerciseTier = 3;

// The tier of a song by its index: 0-7 tier 0, 8-15 tier 1, 16-23 tier 2,
// every other value the exercise tier.
int nGetSongTier(int song);

// The dancers of one brand, for the random choice of backup dancers.
struct SBrandDancers {
    EDancer m_aeDancer[kBrandMaxDancers];
    int32_t m_nCount;
};

class CDancerBackup;

class CSessionData {
public:
    CSessionData() { resetData(); }

    void init() { resetData(); }
    void kill() {}
    // Every field to its start value (one player, beginner songs, no dancers).
    void resetData();

    void setNumPlayers(int players) { m_nNumPlayers = players; }
    int getNumPlayers() const { return m_nNumPlayers; }
    void vSetGameMode(EGameMode mode) { m_eGameMode = mode; }
    EGameMode eGetGameMode() const { return m_eGameMode; }
    void vSetDifficulty(EDifficulty difficulty) { m_eDifficulty = difficulty; }
    EDifficulty eGetDifficulty() const { return m_eDifficulty; }
    ESong eGetCurrentSong() const { return m_eCurrentSong; }
    bool bInExerciseMode() const { return m_eGameMode == eGameMode_Exercise; }
    void vSetSongCompleted(bool completed) { m_bSongCompleted = completed; }
    void vCompleteExercise() { ++m_nExercisesCompleted; }
    // Stores the song; a song of tiers 0-2 also selects song mode and that
    // difficulty, any other value exercise mode with the difficulty kept.
    void vSetSongGameModeAndDifficulty(int song);

    // Brand of a dancer (-1 for no dancer) and of a song (0 for any song
    // not listed with another brand).
    static int nGetBrand(int dancer);
    static int eGetSongBrand(int song);
    // "<Name>.cit" for dancers 0 to 10 (10 is the count's own name),
    // "Error No DancerName Found" for any other value.
    static FastString getDancerName(int dancer);

    // Chooses the lead and two random backup dancers and their files.
    void setupDancers(EDancer lead);
    bool bDancersSetup(EDancer lead) const { return m_bDancersSetup && m_aeDancer[0] == lead; }
    // The next backup dancer: the first never the lead, the second never the
    // lead nor of the first backup's brand; -1 (with a warning) once both
    // are chosen.
    EDancer getRandomDancer();

    // Tutorial flags of the players' progress: set when either player has
    // seen the tutorial; the setters write both players.
    bool bVadivTutorialCompleted() const;
    void setVadivTutorial(bool done);
    bool bMenuTutorialCompleted() const;
    void setMenuTutorial(bool done);

    // Once per simulated frame: player 1's play timer.
    void vUpdate(float dt);
    // Once a frame: both players' achievement polls, player 1 first.
    void pollAchievements();

    int32_t m_nNumPlayers;
    EDifficulty m_eDifficulty;
    EGameMode m_eGameMode;
    ESong m_eCurrentSong;
    // Set by the results screen when a song was finished.
    bool m_bSongCompleted;
    // Set while the front end is being entered; cleared before a song level
    // loads (the loading screen picks its movie by it).
    bool m_bFirstLoad;
    bool m_bDancersSetup;
    int32_t m_nExercisesCompleted;
    // Next entry of m_aszDancerFile a backup dancer takes.
    int32_t m_nNextDancerSlot;
    // Entry 0 the lead dancer, 1 and 2 the backup dancers.
    EDancer m_aeDancer[kStageDancers];
    char m_aszDancerFile[kStageDancers][kDancerFileLength];
    SBrandDancers m_aBrandDancers[kBrandCount];
    // Set by the backup dancers: entry 1 on the lead's negative x side.
    CDancerBackup* m_apoSideDancer[2];
    // From the chart's header: the end-of-song marker does not end the song.
    bool m_bScriptedEnd;
};

extern CSessionData* gSessionData;
