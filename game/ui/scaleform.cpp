// The Flash kit's start and stop over its two static blocks.
#include "game/ui/scaleform.h"

#include "engine/core/heap.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/gtfo.h"
#include "sdk/flash/gfx.h"

CScaleformGFx* gScaleform = nullptr;

namespace {

// The kit's global heap: flags 0, 16-byte alignment, 16 KB granularity and
// reserve, 256 KB threshold, no limit, heap id 1, arena 0.
const GMemoryHeapDesc kGlobalHeapDesc = {0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0};

void* sMem1Block = nullptr;
void* sMem2Block = nullptr;
GSysAllocStatic* sAllocator = nullptr;

}  // namespace

bool CScaleformGFx::init(unsigned int mem1Size, unsigned int mem2Size)
{
    if (gScaleform)
        return false;
    sMem1Block = mem1Size ? ourMalloc(static_cast<int>(mem1Size)) : nullptr;
    sMem2Block = mem2Size ? ourMalloc2(static_cast<int>(mem2Size)) : nullptr;
    if ((mem1Size && !sMem1Block) || (mem2Size && !sMem2Block))
        GTFO("Out of memory for the Scaleform GFX heaps");
    sAllocator = new GSysAllocStatic;
    if (!sAllocator)
        GTFO("Out of memory to create CScaleformGFx");
    sAllocator->AddMemSegment(sMem1Block, mem1Size);
    sAllocator->AddMemSegment(sMem2Block, mem2Size);
    GSystem::Init(kGlobalHeapDesc, sAllocator);
    gScaleform = new CScaleformGFx;
    if (!gScaleform)
        GTFO("Out of memory to create CScaleformGFx");
    gScaleform->totalMemory = mem1Size + mem2Size;
    return true;
}

void CScaleformGFx::kill()
{
    if (!gScaleform)
        return;
    delete gScaleform;
    gScaleform = nullptr;
    GSystem::Destroy();
    delete sAllocator;
    sAllocator = nullptr;
    if (sMem1Block)
        ourFree(sMem1Block);
    if (sMem2Block)
        ourFree2(sMem2Block);
    sMem1Block = sMem2Block = nullptr;
}

void installScaleformServices()
{
    gGameBaseSystems.killScaleform = CScaleformGFx::kill;
}
