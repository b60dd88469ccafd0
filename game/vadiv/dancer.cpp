// CDancer (see dancer.h).
#include "game/vadiv/dancer.h"

CDancer* wg_poDancer = nullptr;

CDancer::CDancer()
{
    wg_poDancer = this;
}

CDancer::~CDancer()
{
    if (wg_poDancer == this)
        wg_poDancer = nullptr;
}

void CDancer::setHotStreak(int player, bool on)
{
    if (unsigned(player) < unsigned(kPlayers))
        m_abHotStreak[player] = on;
}

void CDancer::vMeasureScoreEffect(int grade, int player)
{
    if (unsigned(player) < unsigned(kPlayers)) {
        m_anLastMeasureScore[player] = grade;
        ++m_anMeasureEffects[player];
    }
}

void CDancer::vBeatScoreEffect(int points, int player)
{
    if (unsigned(player) < unsigned(kPlayers))
        m_anLastBeatScore[player] = points;
}
