#include "game/vadiv/save_slot.h"

#include "game/vadiv/save_game.h"
#include "game/vadiv/save_image.h"

// The slots are defined here, in this order, so that the records'
// constructors (which point gPersistentData at the first two) run in a known
// order.
SSaveFile gSaveFile;
SSlot gSecondPlayerSlot;
SSlot gActiveSlot;
SOptionsData* gSlotOptions = &gActiveSlot.m_oOptions;

void SOptionsData::reset()
{
    m_nReserved0 = 10;
    m_bReserved4 = 0;
    m_nReserved8 = 13;
    m_bReserved12 = 1;
    m_bCoachingEnabled = 1;
    m_nReserved16 = 1;
    m_bLyricsDisplayEnabled = 1;
    m_bReserved21 = 1;
    m_bPhotoCaptureEnabled = 1;
    m_anReserved24[0] = m_anReserved24[1] = m_anReserved24[2] = 70;
    m_bReserved36 = 1;
    m_nReserved40 = 0;
    m_nReserved44 = 1;
}

SSlot::SSlot() : m_nVersion(kSaveVersion), m_nCrc(0), m_bInUse(0), m_bReserved(0), m_tSaveTime{}, m_oReserved{}
{
}

void SSlot::reset()
{
    m_bInUse = 0;
    m_bReserved = 0;
    m_oReserved.m_abFlag[1] = 0;
    m_oPersistData.resetData();
    m_oOptions.reset();
    m_nVersion = kSaveVersion;
    m_nCrc = computeOptionsCrc(m_oOptions);
}
