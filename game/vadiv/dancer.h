// CDancer: the lead dancer as the grading sees it (the least version the
// grading needs; the dancing figure itself is not built yet). It receives
// each player's beat and measure score effects and hot-streak flags and
// keeps the latest of them. wg_poDancer points at the level's lead dancer,
// null when the level has none. Main thread only.
#pragma once

#include <cstdint>

class CDancer {
public:
    static const int kPlayers = 2;

    // wg_poDancer points here until destruction.
    CDancer();
    virtual ~CDancer();

    // A player's hot streak starts (on) or ends.
    void setHotStreak(int player, bool on);
    // Shows a measure grade (1..3) for a player.
    void vMeasureScoreEffect(int grade, int player);
    // Shows the points gathered so far in the measure (0..9) for a player.
    void vBeatScoreEffect(int points, int player);

    bool m_abHotStreak[kPlayers] = {false, false};
    int32_t m_anLastMeasureScore[kPlayers] = {-1, -1};
    int32_t m_anLastBeatScore[kPlayers] = {-1, -1};
    int32_t m_anMeasureEffects[kPlayers] = {0, 0};
};

extern CDancer* wg_poDancer;
