// Test controls of the Flash player kit stand-in: what the kit was started
// with, and a listener told at each start (for tests that check when the
// kit starts relative to other calls).
#pragma once

#include "sdk/flash/gfx.h"

struct GFlashControlStart {
    GMemoryHeapDesc desc;
    int segmentCount;
    unsigned segmentSizes[GSysAllocStatic::kMaxSegments];
};

// Called inside GSystem::Init with what it was given; null removes it.
typedef void (*GFlashControlStartListener)(const GFlashControlStart& start, void* user);
void GFlashControlSetStartListener(GFlashControlStartListener listener, void* user);
// The last start's record (zeroed before any); how many starts and stops.
const GFlashControlStart& GFlashControlGetLastStart();
int GFlashControlGetStartCount();
int GFlashControlGetDestroyCount();
