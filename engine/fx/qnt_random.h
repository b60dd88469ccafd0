// Random helpers of the effects, all drawing from gRandomNumber.
#pragma once

#include "engine/math/vector.h"

// A Gaussian deviate by the polar method, clamped to mean +- limit x
// deviation. Every other call returns the spare deviate of the previous
// draw without drawing; the spare is shared by all callers.
float fRandGaussian(float mean, float deviation, float limit);
// Empties the Gaussian spare (tests).
void resetRandGaussianSpare();

// A random unit direction: two draws.
CVector qntRandomDirectionVector();
// A random point in the unit sphere: three draws per attempt, at most 11
// attempts; the last attempt is mapped into the sphere.
CVector qntRandomPointInUnitSphere();
