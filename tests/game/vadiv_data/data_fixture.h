// Shared start state of the session and progress tests: a fresh session,
// a new game for both players, no gold score and English text.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/newmsg.h"
#include "engine/math/random.h"
#include "game/vadiv/persist_data.h"
#include "game/vadiv/save_slot.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/vadiv_game.h"

class FreshSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedLanguage = getCurrentLanguage();
        savedRandom = gRandomNumber;
        CPersistData::resetPointers();
        gSessionData->resetData();
        for (CPersistData* player : gPersistentData) {
            player->resetData();
            player->m_poOptions->reset();
        }
        sGVar_nSongMinGoldScore = 0;
        setCurrentLanguage(eLanguage_English);
    }
    void TearDown() override
    {
        setCurrentLanguage(savedLanguage);
        gRandomNumber = savedRandom;
        sGVar_nSongMinGoldScore = 0;
    }

    CPersistData& player1() { return *gPersistentData[0]; }
    CPersistData& player2() { return *gPersistentData[1]; }

    ELanguage savedLanguage = eLanguage_English;
    uint32_t savedRandom = 0;
};
