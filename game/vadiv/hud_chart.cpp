// The dance HUD's chart look-ups (see hud_chart.h).
#include "game/vadiv/hud_chart.h"

#include "game/vadiv/song_move_block.h"

namespace {

// The chart's measure count, or 0 without a chart or measures.
int chartMeasures()
{
    const CSongMoveBlockActor* chart = wg_poSongMoveBlock;
    // A null chart, null measures and a count of zero or less all give 0, so a caller that stays
    // below this count may index m_paMeasures without further checks.
    return chart && chart->m_paMeasures && chart->m_nNumMeasures > 0 ? chart->m_nNumMeasures : 0;
}

}  // namespace

int nGetMeasureIconSlots(int measure)
{
    if (measure < 0 || measure >= chartMeasures())
        return 0;
    // Two slots a beat: 4 beats give 8 slots, numbered 0 to 7. The result is held to
    // kBeatIconSlots so that slot indexes stay inside anBeatIcon.
    const int slots = 2 * wg_poSongMoveBlock->m_paMeasures[measure].nBeatsInMeasure;
    if (slots < 0)
        return 0;
    return slots > kBeatIconSlots ? kBeatIconSlots : slots;
}

int nGetNextAssetIndex(int measure, int slot, int& outMeasure, int& outSlot)
{
    if (!wg_poSongMoveBlock)
        return -1;
    // Integer division drops the half beat: slot 5 becomes 4, and -1 becomes 0.
    slot = slot / 2 * 2;
    if (slot < 0)
        slot = 0;
    if (measure < 0) {
        measure = 0;
        slot = 0;
    }
    const int count = chartMeasures();
    for (; measure < count; ++measure, slot = 0) {
        // With 8 slots in the measure, slot 8 fails this test and the search goes on at slot 0 of
        // the next measure.
        if (nGetMeasureIconSlots(measure) > slot) {
            outMeasure = measure;
            outSlot = slot;
            return wg_poSongMoveBlock->m_paMeasures[measure].anBeatIcon[slot];
        }
    }
    outMeasure = -1;
    outSlot = -1;
    return -2;
}

int nGetPreviousAssetIndex(int measure, int slot, int& outMeasure, int& outSlot)
{
    if (!wg_poSongMoveBlock)
        return -1;
    const int count = chartMeasures();
    // The search is strictly backwards, so the starting slot is excluded. From slot 0 this gives
    // -1, which skips the inner loop and moves to the measure before.
    --slot;
    if (measure >= count) {
        measure = count - 1;
        slot = nGetMeasureIconSlots(measure) - 1;
    }
    while (measure >= 0) {
        const int slots = nGetMeasureIconSlots(measure);
        if (slot >= slots)
            slot = slots - 1;
        for (; slot >= 0; --slot) {
            const int icon = wg_poSongMoveBlock->m_paMeasures[measure].anBeatIcon[slot];
            if (icon != -1) {
                outMeasure = measure;
                outSlot = slot;
                return icon;
            }
        }
        --measure;
        slot = nGetMeasureIconSlots(measure) - 1;
    }
    outMeasure = -1;
    outSlot = -1;
    return -2;
}

const char* szGetBeatLyric(const SSongMoveBlock* measures, int count, int measure, int beat)
{
    if (!measures || count <= 0 || measure < 0 || beat < 0 || beat >= kLyricLines)
        return nullptr;
    return measures[measure % count].aszLyrics[beat];
}
