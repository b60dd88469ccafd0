// The song session's scores, set when a song starts from its chart: the
// most a song can score and the score that fills the meter and gives every
// star. Read by the score meters, the stars and the results. Main thread
// only.
#pragma once

#include <cstdint>

// Measures of the chart with an input move, times the points of a Great.
extern int32_t sGVar_nSongMaxScore;
// Three quarters of the maximum, truncated; 0 until a song sets it.
extern int32_t sGVar_nSongMinGoldScore;
