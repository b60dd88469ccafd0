// Byte conversions of a 32-bit float in place, for the maths types' SwapBytes
// and FixBytes.
//
// swapFloatBytes always reverses the four bytes (SwapBytes: data of the other
// byte order). fixFloatBytes turns a float copied byte for byte from a
// little-endian asset file into the host's order (FixBytes: file loading); on
// this little-endian host it changes nothing. Bits move as a word, so every
// value, NaNs included, survives.
#pragma once

#include "engine/core/byteorder.h"

inline void swapFloatBytes(float& f)
{
    f = bitsToFloat(__builtin_bswap32(floatToBits(f)));
}

inline void fixFloatBytes(float& f)
{
    f = readLEFloat(&f);
}
