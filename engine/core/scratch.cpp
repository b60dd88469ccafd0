// Scratch memory stack; see scratch.h.
#include "engine/core/scratch.h"

#include <cstdint>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

void* gScratchMemoryAlloc = nullptr;
unsigned char* gScratchMemory = nullptr;
unsigned char* gScratchMemoryStackPtr = nullptr;

namespace {

const int kScratchAlign = 16;
const int kGuardBytes = 16;
// Rounding the raw address up skips at most 15 bytes, so these 16 extra always leave the full
// capacity above the aligned base.
const int kScratchAllocBytes = kScratchMemorySize + kScratchAlign;  // room to align the base

// Lengths of 17 to 32 give 32, and 0 stays 0, so an empty block still takes a guard.
inline long roundUp16(int length) { return (static_cast<long>(length) + kScratchAlign - 1) & ~long(kScratchAlign - 1); }

}  // namespace

void initScratchMemory() {
    gScratchMemoryAlloc = ourMalloc2(kScratchAllocBytes);
    if (!gScratchMemoryAlloc) GTFO("out of memory");
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(gScratchMemoryAlloc);
    // The raw pointer is kept as well because killScratchMemory must free that one, not this
    // aligned address.
    gScratchMemory = reinterpret_cast<unsigned char*>((a + kScratchAlign - 1) & ~std::uintptr_t(kScratchAlign - 1));
    gScratchMemoryStackPtr = gScratchMemory;
}

void killScratchMemory() {
    ourFree2(gScratchMemoryAlloc);
    gScratchMemoryAlloc = nullptr;
    gScratchMemory = nullptr;
    gScratchMemoryStackPtr = nullptr;
}

void* pushScratchMemoryFunction(int length, const char* file, int line) {
    long block = roundUp16(length);
    // Before init the stack counts as full, so a push ends in the fatal report instead of using a
    // null base.
    long used = gScratchMemory ? gScratchMemoryStackPtr - gScratchMemory : kScratchMemorySize;
    if (length < 0 || used + block + kGuardBytes > kScratchMemorySize)
        GTFO("pushScratchMemory - stack overflow (%ld bytes)", block);
    unsigned char* start = gScratchMemoryStackPtr;
    unsigned char* top = start + block + kGuardBytes;
    // A length of 20 gives a 32-byte block, its guard at offsets 32 to 47 and a top 48 bytes
    // higher.
    for (int i = 0; i < 4; ++i) {
        unsigned int guard = kScratchGuardWord;
        std::memcpy(top - kGuardBytes + 4 * i, &guard, 4);
    }
    gScratchMemoryStackPtr = top;
    return start;
}

void popScratchMemoryFunction(int length, const char* file, int line) {
    // An empty stack has no guard to check.
    if (!gScratchMemory || gScratchMemoryStackPtr - gScratchMemory < kGuardBytes)
        GTFO("popScratchMemory - stack imbalance");
    // The guard is found from the top alone, so an overrun is reported before the length is looked
    // at.
    for (int i = 0; i < 4; ++i) {
        unsigned int guard;
        std::memcpy(&guard, gScratchMemoryStackPtr - kGuardBytes + 4 * i, 4);
        if (guard != kScratchGuardWord) GTFO("popScratchMemory - Overrun detected");
    }
    // This must mirror the push: 20 drops 32 + 16 = 48 bytes. Another size would leave the top
    // away from the end of the previous guard.
    long drop = roundUp16(length) + kGuardBytes;
    if (length < 0 || drop > gScratchMemoryStackPtr - gScratchMemory) GTFO("popScratchMemory - stack imbalance");
    gScratchMemoryStackPtr -= drop;
}
