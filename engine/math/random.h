// The program's shared pseudo-random generator and the draws built on it.
//
// gRandomNumber is the single state: each step is
// state = (state * 1103515245 + 12345) AND 0x7FFFFFFF, and the whole 31-bit
// state is the draw. Many callers repeat the step inline; randomStep is that
// step. Each draw steps once, multi-draw functions in a fixed order. The
// state has no lock: the main thread draws, and the loading thread only when
// the controller monkey runs and once as a loading screen before a song
// picks its line.
#pragma once

#include <cstdint>

#include "engine/math/vector.h"

extern uint32_t gRandomNumber;

// One step; returns the new state.
inline uint32_t randomStep()
{
    gRandomNumber = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return gRandomNumber;
}
// One step mapped to [0, 1): state * 2^-31.
inline float randomUnit() { return float(randomStep()) * (1.0f / 2147483648.0f); }
// One step mapped to [-1, 1): state * 2^-30 - 1.
inline float randomSigned() { return float(randomStep()) * (1.0f / 1073741824.0f) - 1.0f; }

// An integer in [min, max], each about equally likely; one step.
int iRand(int min, int max);
// An index in [0, n) with probability proportional to its weight; one step per
// positive weight after the first.
int randChoice(int n, const float* weights);
// v turned about a random axis by a random angle below maxAngle; four steps
// (none when maxAngle <= 0).
CVector perturbVector(const CVector& v, float maxAngle);
// v with its heading moved by up to headingRange and its pitch by up to
// pitchRange (heading drawn first); two steps.
CVector perturbVector(const CVector& v, float pitchRange, float headingRange);
