// The dance HUD's look-ups in the song chart (wg_poSongMoveBlock): the move
// icons on the chart's beat slots and the lyric of a beat.
//
// A measure has 2 x nBeatsInMeasure icon slots (at most kBeatIconSlots):
// slot 2b is beat b, slot 2b + 1 the half beat after it; a slot holds an
// icon index or -1. The searches never read outside the chart: before
// measure 0, past the last measure or past a measure's slots. Main thread
// only.
#pragma once

struct SSongMoveBlock;

// The icon slots of measure `measure` of the chart (0 outside it).
int nGetMeasureIconSlots(int measure);

// The icon of the first beat slot at or after (measure, slot): the slot is
// rounded towards zero to a beat (an even slot; below 0 it is 0, as is a
// measure below 0 with its slot), later measures start at slot 0. Returns
// the slot's entry (-1: a beat without an icon) with outMeasure/outSlot set
// to where it was found; past the last measure outputs -1 and returns -2.
// Without a chart returns -1 and leaves the outputs alone.
int nGetNextAssetIndex(int measure, int slot, int& outMeasure, int& outSlot);

// The nearest slot before (measure, slot) that holds an icon, walking back
// through the slots and measures (a position past the chart starts at its
// last slot): returns the icon with its measure and slot; before measure 0
// outputs -1 and returns -2. Without a chart returns -1, outputs untouched.
int nGetPreviousAssetIndex(int measure, int slot, int& outMeasure, int& outSlot);

// The lyric slot of beat `beat` of measure (measure modulo count) of the
// given measures, or null when there are none or the beat or measure is out
// of range. The lyric may be empty.
const char* szGetBeatLyric(const SSongMoveBlock* measures, int count, int measure, int beat);
