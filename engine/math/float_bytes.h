// Byte reversal of a 32-bit float in place, for the maths types' SwapBytes
// (file loading of big-endian data). The float's bits are moved as a word, so
// every value, NaNs included, survives a double swap unchanged.
#pragma once

#include <cstdint>
#include <cstring>

inline void swapFloatBytes(float& f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = __builtin_bswap32(bits);
    std::memcpy(&f, &bits, sizeof bits);
}
