// The Flash player kit stand-in's system start and stop.
#include "sdk/flash/control.h"

namespace {

bool sInitialized = false;
GFlashControlStart sLastStart = {};
int sStartCount = 0;
int sDestroyCount = 0;
GFlashControlStartListener sListener = nullptr;
void* sListenerUser = nullptr;

}  // namespace

void GSysAllocStatic::AddMemSegment(void* mem, unsigned size)
{
    if (!mem || size == 0 || segmentCount >= kMaxSegments)
        return;
    segments[segmentCount].mem = mem;
    segments[segmentCount].size = size;
    ++segmentCount;
}

void GSystem::Init(const GMemoryHeapDesc& desc, GSysAllocBase* allocator)
{
    if (sInitialized)
        return;
    sInitialized = true;
    GFlashControlStart start = {};
    start.desc = desc;
    if (const GSysAllocStatic* blocks = dynamic_cast<const GSysAllocStatic*>(allocator)) {
        start.segmentCount = blocks->GetSegmentCount();
        for (int i = 0; i < start.segmentCount; ++i)
            start.segmentSizes[i] = blocks->GetSegmentSize(i);
    }
    sLastStart = start;
    ++sStartCount;
    if (sListener)
        sListener(sLastStart, sListenerUser);
}

void GSystem::Destroy()
{
    if (!sInitialized)
        return;
    sInitialized = false;
    ++sDestroyCount;
}

bool GSystem::IsInitialized()
{
    return sInitialized;
}

void GFlashControlSetStartListener(GFlashControlStartListener listener, void* user)
{
    sListener = listener;
    sListenerUser = user;
}

const GFlashControlStart& GFlashControlGetLastStart()
{
    return sLastStart;
}

int GFlashControlGetStartCount()
{
    return sStartCount;
}

int GFlashControlGetDestroyCount()
{
    return sDestroyCount;
}
