// Sortable keys of box coordinates for the sweep-and-prune broad phase.
//
// A float becomes an unsigned 32-bit key whose unsigned order is the float
// order (negative zero sorts just below positive zero), so every ordering
// test of the endpoint lists, the quadtree and the pair finding is an
// integer compare. Box coordinates are clamped into the open range between
// the list sentinels' keys, so that no endpoint (an infinite plane's box, a
// NaN) can sort beyond a sentinel.
#pragma once

#include "engine/core/byteorder.h"

#include <cstdint>

// Keys of the head and tail sentinels of the endpoint lists.
const float kSweepSentinelValue = 9.99999985e+30f;

inline uint32_t sweepKey(float f)
{
    uint32_t bits = floatToBits(f);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

inline float sweepKeyToFloat(uint32_t key)
{
    return bitsToFloat((key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key);
}

// The key of a box coordinate: strictly between the sentinel keys.
inline uint32_t sweepBoxKey(float f)
{
    static const uint32_t lo = sweepKey(-kSweepSentinelValue) + 1;
    static const uint32_t hi = sweepKey(kSweepSentinelValue) - 1;
    uint32_t k = sweepKey(f);
    if (f != f)  // NaN
        return hi;
    return k < lo ? lo : (k > hi ? hi : k);
}
