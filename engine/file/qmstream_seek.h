// The seek rule shared by the concrete streams.
//
// origin 0 counts from the start, 1 from the current position, 2 from the
// stream's end (whatever the stream calls its end: its length, a buffer's
// capacity). The target is computed in 64 bits, so no offset overflows.
#pragma once

#include <cstdint>

// False for an origin other than 0, 1 and 2.
inline bool computeSeekTarget(int offset, int origin, int position, int end, int64_t& target)
{
    switch (origin) {
    case 0: target = offset; return true;
    case 1: target = (int64_t)position + offset; return true;
    case 2: target = (int64_t)end + offset; return true;
    default: return false;
    }
}
