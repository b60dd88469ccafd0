/*
 * Keeps the choices of one play session: the song with its mode and difficulty, and the dancers on
 * stage. resetData puts everything back to a starting state and must run before setupDancers,
 * which takes a lead and fills the other stage slots by random draw. Choosing a song sets mode and
 * difficulty together. Tutorial flags, the timer and achievements are passed on to the player
 * objects in gPersistentData, which must exist by then.
 */
#include "game/vadiv/session_data.h"

#include <cstdio>

#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "game/vadiv/persist_data.h"

namespace {

const char* const kDancerNames[eDancer_Count + 1] = {
    "Lupa", "Tupps", "Rafto", "Orsina", "Zwenk", "Nubi", "Brask", "Selira", "Temmo", "Vorlia", "Count",
};

// The count gives the used entries at the front of each row. Every row has at least two, which
// getRandomDancer relies on to step off the lead.
const SBrandDancers kBrandDancers[kBrandCount] = {
    {{eDancer_Lupa, eDancer_Tupps, eDancer_None, eDancer_None}, 2},
    {{eDancer_Rafto, eDancer_Orsina, eDancer_None, eDancer_None}, 2},
    {{eDancer_Zwenk, eDancer_Nubi, eDancer_Brask, eDancer_Selira}, 4},
    {{eDancer_Temmo, eDancer_Vorlia, eDancer_None, eDancer_None}, 2},
};

// The cast is needed because a class object can't go through snprintf's variable arguments as
// text. A name longer than the buffer is cut and still terminated.
void setDancerFile(char* file, int dancer)
{
    std::snprintf(file, kDancerFileLength, "%s", (const char*)CSessionData::getDancerName(dancer));
}

CSessionData sessionData;

}  // namespace

CSessionData* gSessionData = &sessionData;

// Tests ascending song ranges, each including its first song and excluding the next range's first.
// Negative songs fall through to the exercise tier.
int nGetSongTier(int song)
{
    if (song >= 0 && song < eSong_FirstIntermediate)
        return eDifficulty_Beginner;
    if (song >= eSong_FirstIntermediate && song < eSong_FirstExpert)
        return eDifficulty_Intermediate;
    if (song >= eSong_FirstExpert && song < eSong_FirstExercise)
        return eDifficulty_Expert;
    return kExerciseTier;
}

void CSessionData::resetData()
{
    m_nNumPlayers = 1;
    m_eDifficulty = eDifficulty_Beginner;
    m_eGameMode = eGameMode_Songs;
    m_eCurrentSong = ESong(0);
    m_bSongCompleted = false;
    m_bFirstLoad = true;
    m_bDancersSetup = false;
    m_nExercisesCompleted = 0;
    m_nNextDancerSlot = 1;
    for (int i = 0; i < kStageDancers; ++i) {
        m_aeDancer[i] = eDancer_None;
        m_aszDancerFile[i][0] = '\0';
    }
    // getRandomDancer draws from this copy and divides by its count, while nGetBrand reads the
    // constant table.
    for (int brand = 0; brand < kBrandCount; ++brand)
        m_aBrandDancers[brand] = kBrandDancers[brand];
    m_apoSideDancer[0] = m_apoSideDancer[1] = nullptr;
    m_bScriptedEnd = false;
}

void CSessionData::vSetSongGameModeAndDifficulty(int song)
{
    m_eCurrentSong = ESong(song);
    const int tier = nGetSongTier(song);
    if (tier == kExerciseTier) {
        // Returns before the difficulty is written, so an exercise keeps the one set earlier.
        m_eGameMode = eGameMode_Exercise;
        return;
    }
    m_eGameMode = eGameMode_Songs;
    m_eDifficulty = EDifficulty(tier);
}

int CSessionData::nGetBrand(int dancer)
{
    if (dancer < 0 || dancer >= eDancer_Count)
        return -1;
    for (int brand = 0; brand < kBrandCount; ++brand)
        for (int i = 0; i < kBrandDancers[brand].m_nCount; ++i)
            if (kBrandDancers[brand].m_aeDancer[i] == dancer)
                return brand;
    return -1;
}

int CSessionData::eGetSongBrand(int song)
{
    switch (song) {
    case 0: case 3: case 17: case 18: case 21: case 25:
        return 2;
    case 1: case 9: case 10: case 19: case 22: case 26:
        return 1;
    case 2: case 13: case 15: case 20:
        return 3;
    default:
        return 0;
    }
}

FastString CSessionData::getDancerName(int dancer)
{
    // eDancer_Count itself passes this test, which is why the name table has one extra row.
    if (dancer < 0 || dancer > eDancer_Count)
        return FastString("Error No DancerName Found");
    return FastString("%s.cit", kDancerNames[dancer]);
}

void CSessionData::setupDancers(EDancer lead)
{
    // Clearing comes first because getRandomDancer tells which slot it is drawing for by which
    // ones are still eDancer_None.
    for (int i = 0; i < kStageDancers; ++i) {
        m_aeDancer[i] = eDancer_None;
        m_aszDancerFile[i][0] = '\0';
    }
    m_aeDancer[0] = lead;
    setDancerFile(m_aszDancerFile[0], lead);
    m_aeDancer[1] = getRandomDancer();
    setDancerFile(m_aszDancerFile[1], m_aeDancer[1]);
    m_aeDancer[2] = getRandomDancer();
    setDancerFile(m_aszDancerFile[2], m_aeDancer[2]);
    m_bDancersSetup = true;
}

EDancer CSessionData::getRandomDancer()
{
    const EDancer lead = m_aeDancer[0];
    if (m_aeDancer[1] == eDancer_None) {
        int candidate = int(randomStep() % eDancer_Count);
        // Stepping to the next dancer avoids a second draw; the modulo wraps the last dancer to
        // the first.
        if (candidate == lead)
            candidate = (candidate + 1) % eDancer_Count;
        return EDancer(candidate);
    }
    if (m_aeDancer[1] >= 0 && m_aeDancer[2] == eDancer_None) {
        // Two draws: the brand, then the dancer within it.
        int brand = int(randomStep() % kBrandCount);
        // A different brand from slot 1 also rules out the same dancer twice. With Tupps in slot
        // 1, a draw of brand 0 becomes 1.
        if (brand == nGetBrand(m_aeDancer[1]))
            brand = (brand + 1) % kBrandCount;
        const SBrandDancers& dancers = m_aBrandDancers[brand];
        int index = int(randomStep() % uint32_t(dancers.m_nCount));
        // If the lead is Rafto and brand 1 gives index 0, this moves to 1, Orsina.
        if (dancers.m_aeDancer[index] == lead)
            index = (index + 1) % dancers.m_nCount;
        return dancers.m_aeDancer[index];
    }
    // Reached when both random slots are already filled.
    redText(DEBUG_CHANNEL_GENERAL, "%d CSessionData::getRandomDancer(): unknown case....", __LINE__);
    return eDancer_None;
}

// One player having finished is enough, whereas setVadivTutorial writes the flag for every player.
bool CSessionData::bVadivTutorialCompleted() const
{
    return gPersistentData[0]->m_bVadivTutorialDone || gPersistentData[1]->m_bVadivTutorialDone;
}

void CSessionData::setVadivTutorial(bool done)
{
    for (CPersistData* player : gPersistentData)
        player->m_bVadivTutorialDone = done;
}

bool CSessionData::bMenuTutorialCompleted() const
{
    return gPersistentData[0]->m_bMenuTutorialDone || gPersistentData[1]->m_bMenuTutorialDone;
}

void CSessionData::setMenuTutorial(bool done)
{
    for (CPersistData* player : gPersistentData)
        player->m_bMenuTutorialDone = done;
}

void CSessionData::vUpdate(float dt)
{
    // Only the first player's timer advances.
    gPersistentData[0]->vIncTimer(dt);
}

void CSessionData::pollAchievements()
{
    for (CPersistData* player : gPersistentData)
        player->pollAchievements();
}
