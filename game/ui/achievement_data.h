// SAchievementData: one row of the game's achievement table, as the menus
// show it.
//
// The game builds the rows (game/vadiv/song_tables.h, through the menus'
// game services); the badge gallery lists them and the results screen
// announces them. Plain data.
#pragma once

#include <cstdint>

// Rows of a built table: row 0 (no badge) and the sixteen badges.
constexpr int kAchievementRowCount = 17;

struct SAchievementData {
    SAchievementData() : m_eAchievement(-1), m_nValue(0)
    {
        m_szNameKey[0] = m_szDescriptionKey[0] = m_szAnnounceKey[0] = m_szIcon[0] = '\0';
    }
    ~SAchievementData() {}

    int32_t m_eAchievement;  // the row index in a built table; -1 when only constructed
    char m_szNameKey[256];
    char m_szDescriptionKey[512];
    // Without its leading "$", the voice-over event that announces the badge.
    char m_szAnnounceKey[256];
    char m_szIcon[128];
    int32_t m_nValue;
};
