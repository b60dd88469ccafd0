// AI (the audio interface the mixer feeds) and the AXFX memory hooks.
#include "sdk/ax/ax.h"

#include <cstdlib>

namespace {

void* defaultAlloc(u32 size)
{
    return malloc(size);
}

void defaultFree(void* ptr)
{
    free(ptr);
}

AXFXAllocFunc sAlloc = defaultAlloc;
AXFXFreeFunc sFree = defaultFree;

}  // namespace

extern "C" {

void AIInit(void*) {}

u32 AIGetDSPSampleRate(void)
{
    return AX_SAMPLE_RATE;
}

void AXFXSetHooks(AXFXAllocFunc alloc, AXFXFreeFunc free)
{
    sAlloc = alloc ? alloc : defaultAlloc;
    sFree = free ? free : defaultFree;
}

void AXFXGetHooks(AXFXAllocFunc* alloc, AXFXFreeFunc* free)
{
    if (alloc)
        *alloc = sAlloc;
    if (free)
        *free = sFree;
}

}  // extern "C"
