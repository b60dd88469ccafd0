// The save image's slots as the game uses them: a slot holds one player's
// progress record and its options block, with the save header in front.
//
// These are the native structures; the 644-byte big-endian file image is
// made from them field by field (save_image.h), never by copying memory.
//
// gSaveFile is the in-memory save file; slot 0 holds player 1's record, so
// the progress and options that play changes are the ones a save writes.
// gSecondPlayerSlot has the same layout and lives in memory only. gActiveSlot
// is the temporary slot, a working copy of a save-file slot, and
// gSlotOptions points at its options block. All are built before start-up.
// Main thread only (the save thread reads slot 0 under its mutex).
#pragma once

#include <cstdint>

#include "game/vadiv/persist_data.h"

// The options stored with a slot. Three are read by the game; the others
// keep their reset values and are stored (and covered by the CRC) all the
// same.
struct SOptionsData {
    SOptionsData() { reset(); }
    void reset();

    int32_t m_nReserved0;
    uint8_t m_bReserved4;
    int32_t m_nReserved8;
    uint8_t m_bReserved12;
    uint8_t m_bCoachingEnabled;
    int32_t m_nReserved16;
    uint8_t m_bLyricsDisplayEnabled;
    uint8_t m_bReserved21;
    uint8_t m_bPhotoCaptureEnabled;
    int32_t m_anReserved24[3];
    uint8_t m_bReserved36;
    int32_t m_nReserved40;
    int32_t m_nReserved44;
};

// The reserved run of the slot header that nothing reads: one s32, two u8,
// nine s32.
struct SSlotReserved {
    int32_t m_nValue;
    uint8_t m_abFlag[2];
    int32_t m_anValue[9];
};

struct SSlot {
    // Version 9, flags clear, progress and options reset; the CRC is not
    // computed until reset or a save.
    SSlot();
    // Clears the flags and the reserved flag byte, resets progress and
    // options, sets the version and recomputes the CRC.
    void reset();

    int32_t m_nVersion;
    uint32_t m_nCrc;
    uint8_t m_bInUse;
    uint8_t m_bReserved;
    // The stamp time as the calendar record's nine fields (tm order).
    int32_t m_tSaveTime[9];
    SSlotReserved m_oReserved;
    CPersistData m_oPersistData;
    SOptionsData m_oOptions;
};

constexpr int kSaveFileSlots = 1;

struct SSaveFile {
    SSlot m_aSlot[kSaveFileSlots];
};

extern SSaveFile gSaveFile;
extern SSlot gSecondPlayerSlot;
extern SSlot gActiveSlot;
extern SOptionsData* gSlotOptions;
