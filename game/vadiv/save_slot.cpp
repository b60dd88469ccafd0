#include "game/vadiv/save_slot.h"

// Both slots are defined here, in this order, so that the records'
// constructors (which point gPersistentData at both) run in a known order.
SSaveFile gSaveFile;
SSlot gSecondPlayerSlot;

void SOptionsData::reset()
{
    m_bCoachingEnabled = 1;
    m_bLyricsDisplayEnabled = 1;
    m_bPhotoCaptureEnabled = 1;
}
