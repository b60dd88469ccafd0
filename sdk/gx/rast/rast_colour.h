// The channels of a colour word 0xRRGGBBAA, the form every picture and
// texel of the host side takes.
#pragma once

#include <cstdint>

inline uint32_t rastChannel(uint32_t rgba, int shift)
{
    return (rgba >> shift) & 0xFF;
}

inline uint32_t rastRed(uint32_t c) { return rastChannel(c, 24); }
inline uint32_t rastGreen(uint32_t c) { return rastChannel(c, 16); }
inline uint32_t rastBlue(uint32_t c) { return rastChannel(c, 8); }
inline uint32_t rastAlpha(uint32_t c) { return rastChannel(c, 0); }
