// Fast square roots as the console computes them.
//
// The console has no fast single-precision square root; the engine takes the
// processor's reciprocal-square-root estimate and refines it. rsqrtEstimate
// reproduces that estimate bit for bit (a 32-entry table of base and slope,
// about 12 good bits), so results match the console's rounding behaviour.
// sqrtfWii never returns a NaN: 0 for x <= 0 or NaN, +inf for +inf; denormal
// inputs are refined in double so that the square of the estimate cannot
// overflow.
#pragma once

// The processor's reciprocal-square-root estimate of x (frsqrte): +inf for
// +0, -inf for -0, NaN for negative numbers and NaN, 0 for +inf.
double rsqrtEstimate(double x);

// One Newton step from the estimate, then times x. 0 for x <= 0.
float sqrtfWii(float x);
