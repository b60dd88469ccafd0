/*
 * Serves codec memory from one block that is taken on the first codecAlloc and carved up by
 * codecHeap; codecHeapInitialized tells allocation, release and exit cleanup whether that block
 * exists.
 */
#include "engine/core/codec/codec_heap.h"

#include "engine/core/heap.h"

#include <cstdint>

CRemoteHeap codecHeap;
void* codecHeapMem = nullptr;
bool codecHeapInitialized = false;

namespace {

// Returns the codec heap's memory when the program exits. Declared after
// codecHeap so that it is destroyed first.
struct SCodeHeapKiller {
    ~SCodeHeapKiller()
    {
        if (codecHeapInitialized) {
            codecHeap.kill();
            ourFree2(codecHeapMem);
            codecHeapMem = nullptr;
            codecHeapInitialized = false;
        }
    }
};
SCodeHeapKiller codeHeapKiller;

bool initCodecHeap()
{
    codecHeapMem = ourMalloc2(kCodecHeapSize);
    // The flag stays false here, so the next codecAlloc tries again.
    if (!codecHeapMem)
        return false;
    codecHeap.init(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(codecHeapMem)), kCodecHeapSize,
                   kCodecHeapAlignment, kCodecHeapMaxBlocks);
    codecHeapInitialized = true;
    return true;
}

} // namespace

void* codecAlloc(int size)
{
    if (!codecHeapInitialized && !initCodecHeap())
        return nullptr;
    // The heap deals in integer addresses, and 0 means no room.
    unsigned long address = codecHeap.allocMemory(size);
    return address ? reinterpret_cast<void*>(static_cast<uintptr_t>(address)) : nullptr;
}

void codecFree(void* data)
{
    // Once the killer has run, a late free is ignored, since the block is already gone.
    if (data && codecHeapInitialized)
        codecHeap.freeMemory(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)));
}
