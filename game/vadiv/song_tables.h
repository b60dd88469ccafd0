// The game's catalogues of songs and achievements, written in code into
// arrays the caller provides.
//
// A song row (SSongData, game/ui/song_data.h) carries the current state
// beside its fixed names, so a caller builds a fresh table whenever it
// needs one. Main thread only.
#pragma once

#include <cstdint>

#include "game/ui/song_data.h"
#include "game/vadiv/session_data.h"

enum EAchievements : int {
    eAchievement_None = 0,
    eAchievement_BeginnerSongs = 1,      // songs 0-7 each finished
    eAchievement_IntermediateSongs = 2,  // songs 8-15 each finished
    eAchievement_ExpertSongs = 3,        // songs 16-23 each finished
    eAchievement_Dancetastic = 4,        // 100 stars in all
    eAchievement_Exercise1 = 5,          // exercises finished in one run: 2
    eAchievement_Exercise2 = 6,          // 4
    eAchievement_Exercise3 = 7,          // 8
    eAchievement_StageMaster = 8,        // every song finished
    eAchievement_VadivAthon = 9,         // five hours of play
    eAchievement_Legend = 10,            // every other achievement
    eAchievement_Unlock6 = 11,           // the six lockable songs' thresholds:
    eAchievement_Unlock7 = 12,           // 6, 7, 14, 15, 22, 23 in this order
    eAchievement_Unlock14 = 13,
    eAchievement_Unlock15 = 14,
    eAchievement_Unlock22 = 15,
    eAchievement_Unlock23 = 16,
    eAchievement_Count = 17,
};

struct SAchievementData {
    SAchievementData();
    ~SAchievementData() {}

    int32_t m_eAchievement;  // the row index in a built table; -1 when only constructed
    char m_szNameKey[256];
    char m_szDescriptionKey[512];
    // Without its leading "$", the voice-over event that announces the badge.
    char m_szAnnounceKey[256];
    char m_szIcon[128];
    int32_t m_nValue;
};

// Fills rows 0-29 of at least eSong_Count constructed rows; returns 30.
int nBuildSongList(SSongData* rows);
// Fills rows 0-16 of at least eAchievement_Count constructed rows; returns 17.
int nBuildAchievementList(SAchievementData* rows);
