// 16-bit half floats: 1 sign bit, 5 exponent bits (bias 15), 10 mantissa
// bits. Exponent 31 is an ordinary exponent: there are no infinities or NaNs
// and the largest magnitude is 131008 (0x7FFF); larger values saturate.
// Conversion rounds to nearest, ties to even.
#pragma once

#include <cstdint>

uint16_t floatToHalf(float f);
float halfToFloat(uint16_t h);
