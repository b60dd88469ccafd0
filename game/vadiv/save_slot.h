// The save image's slots as the players' progress uses them: a slot holds
// one player's progress record and its options block.
//
// gSaveFile is the in-memory save file; slot 0 holds player 1's record, so
// the progress and options that play changes are the ones a save writes.
// gSecondPlayerSlot has the same layout and lives in memory only. Both are
// built before start-up. Main thread only.
#pragma once

#include <cstdint>

#include "game/vadiv/persist_data.h"

// The options stored with a slot; each is 1 after reset.
struct SOptionsData {
    SOptionsData() { reset(); }
    void reset();

    uint8_t m_bCoachingEnabled;
    uint8_t m_bLyricsDisplayEnabled;
    uint8_t m_bPhotoCaptureEnabled;
};

struct SSlot {
    CPersistData m_oPersistData;
    SOptionsData m_oOptions;
};

constexpr int kSaveFileSlots = 1;

struct SSaveFile {
    SSlot m_aSlot[kSaveFileSlots];
};

extern SSaveFile gSaveFile;
extern SSlot gSecondPlayerSlot;
