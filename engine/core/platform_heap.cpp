// The two general heaps, their lock and the engine's allocation entry points.
//
// gOurHeap covers what is left of the MEM1 arena and gOurMem2Heap what is
// left of the MEM2 arena when the heaps are created. Both are created on the
// first call of any entry point (during static initialisation, on the main
// thread), so that creation itself takes no lock. Global operator new and
// delete live here as well, in the same object as ourMalloc2, so that every
// program linking the engine picks them up.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ext/atomicity.h>
#include <new>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "sdk/os/os.h"

SHeap gOurHeap;
SHeap gOurMem2Heap;
bool ourHeapInitted = false;
OSMutex* ourHeapLock = nullptr;
int mem2Size = 0;

namespace {

bool platformHeapInitted = false;

// Largest size an SHeap can manage (its counters are signed 32-bit).
const long kMaxHeapSize = 0x7FFFFF80;

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
inline void* roundUp(void* p, std::uintptr_t a) { return reinterpret_cast<void*>((addr(p) + a - 1) & ~(a - 1)); }
inline void* roundDown(void* p, std::uintptr_t a) { return reinterpret_cast<void*>(addr(p) & ~(a - 1)); }

inline void ensureHeaps() {
    if (ourHeapInitted) return;
    initPlatformHeap();
    // The lock record lives in the MEM1 heap, as the heaps' first block.
    static_assert(sizeof(OSMutex) <= 32, "lock record holds an OSMutex");
    void* record = heapAllocAligned(&gOurHeap, 32, 8);
    if (!record) GTFO("Couldn't allocate heap for mem1!");
    ourHeapLock = static_cast<OSMutex*>(record);
    OSInitMutex(ourHeapLock);
    ourHeapInitted = true;
}

// Holds the heap lock for one heap operation. While the process has a
// single thread nobody can contend for it, so the lock is skipped, as the C
// runtime does for its own allocator; the runtime clears that flag before a
// second thread starts and never sets it again. lockOurHeap always locks.
struct CHeapLockScope {
    CHeapLockScope() : locked(!__gnu_cxx::__is_single_threaded()) {
        if (locked) OSLockMutex(ourHeapLock);
    }
    ~CHeapLockScope() {
        if (locked) OSUnlockMutex(ourHeapLock);
    }
    const bool locked;
};

// The general heap that holds an address; MEM1 for anything outside MEM2,
// where heapFree then ignores an address that is not one of its blocks.
inline SHeap* heapOf(const void* data) {
    return heapContains(&gOurMem2Heap, data) ? &gOurMem2Heap : &gOurHeap;
}

inline int clampRequest(std::size_t size) {
    // Larger requests can never be met; 0 is refused by the allocator.
    return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
}

// new of zero bytes must still give a unique object, not the null that
// callers read as exhaustion.
inline int newRequest(std::size_t size) { return size == 0 ? 1 : clampRequest(size); }

}  // namespace

void initPlatformHeap() {
    if (platformHeapInitted) return;
    platformHeapInitted = true;

    // MEM1: one OS heap over the arena, then all of its free space as one
    // block for our heap.
    void* lo = OSGetMEM1ArenaLo();
    void* hi = OSGetMEM1ArenaHi();
    void* allocStart = OSInitAlloc(lo, hi, 1);
    OSSetMEM1ArenaLo(allocStart);
    OSHeapHandle osHeap = OSCreateHeap(roundUp(allocStart, 32), roundDown(hi, 32));
    OSSetCurrentHeap(osHeap);
    long freeSize = OSCheckHeap(osHeap);
    OSSetMEM1ArenaLo(roundDown(hi, 32));
    if (freeSize > kMaxHeapSize) freeSize = kMaxHeapSize;
    void* block = freeSize > 0 ? OSAllocFromHeap(__OSCurrHeap, static_cast<u32>(freeSize)) : nullptr;
    if (!block) GTFO("Couldn't allocate heap for mem1!");
    initHeap(&gOurHeap, static_cast<int>(freeSize), block);

    // MEM2: the whole arena, 64-byte aligned at both ends.
    void* start = roundUp(OSGetMEM2ArenaLo(), 64);
    void* end = roundDown(OSGetMEM2ArenaHi(), 64);
    long size = addr(end) > addr(start) ? static_cast<long>(addr(end) - addr(start)) : 0;
    if (size > kMaxHeapSize) size = kMaxHeapSize;
    mem2Size = static_cast<int>(size);
    OSSetMEM2ArenaLo(end);
    initHeap(&gOurMem2Heap, mem2Size, start);
}

void lockOurHeap() {
    ensureHeaps();
    OSLockMutex(ourHeapLock);
}

void unlockOurHeap() { OSUnlockMutex(ourHeapLock); }

void* ourMalloc(int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapAllocAligned(&gOurHeap, size, 8);
}

void* ourMemAlign(int alignment, int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapAllocAligned(&gOurHeap, size, alignment);
}

void* ourRealloc(void* data, int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapRealloc(&gOurHeap, data, size);
}

void ourFree(void* data) {
    if (!data) return;
    ensureHeaps();
    CHeapLockScope lock;
    heapFree(heapOf(data), data);
}

void* ourMalloc2(int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapAllocAligned(&gOurMem2Heap, size, 8);
}

void* ourMemAlign2(int alignment, int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapAllocAligned(&gOurMem2Heap, size, alignment);
}

void* ourRealloc2(void* data, int size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapRealloc(&gOurMem2Heap, data, size);
}

void ourFree2(void* data) {
    if (!data) return;
    ensureHeaps();
    CHeapLockScope lock;
    heapFree(&gOurMem2Heap, data);
}

extern "C" void* __sys_alloc(std::size_t size) {
    ensureHeaps();
    CHeapLockScope lock;
    return heapAllocAligned(&gOurHeap, clampRequest(size), 8);
}

extern "C" void __sys_free(void* data) {
    ensureHeaps();
    CHeapLockScope lock;
    heapFree(&gOurHeap, data);
}

// Every object made with new lives in MEM2. An exhausted heap gives null
// (the engine is built with -fcheck-new); nothing is thrown.
void* operator new(std::size_t size) { return ourMalloc2(newRequest(size)); }
void* operator new[](std::size_t size) { return ourMalloc2(newRequest(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ourMalloc2(newRequest(size)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ourMalloc2(newRequest(size)); }
void* operator new(std::size_t size, std::align_val_t align) {
    return ourMemAlign2(clampRequest(static_cast<std::size_t>(align)), newRequest(size));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return ourMemAlign2(clampRequest(static_cast<std::size_t>(align)), newRequest(size));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return ourMemAlign2(clampRequest(static_cast<std::size_t>(align)), newRequest(size));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return ourMemAlign2(clampRequest(static_cast<std::size_t>(align)), newRequest(size));
}

void operator delete(void* data) noexcept { ourFree(data); }
void operator delete[](void* data) noexcept { ourFree(data); }
void operator delete(void* data, std::size_t) noexcept { ourFree(data); }
void operator delete[](void* data, std::size_t) noexcept { ourFree(data); }
void operator delete(void* data, const std::nothrow_t&) noexcept { ourFree(data); }
void operator delete[](void* data, const std::nothrow_t&) noexcept { ourFree(data); }
void operator delete(void* data, std::align_val_t) noexcept { ourFree(data); }
void operator delete[](void* data, std::align_val_t) noexcept { ourFree(data); }
void operator delete(void* data, std::size_t, std::align_val_t) noexcept { ourFree(data); }
void operator delete[](void* data, std::size_t, std::align_val_t) noexcept { ourFree(data); }
void operator delete(void* data, std::align_val_t, const std::nothrow_t&) noexcept { ourFree(data); }
void operator delete[](void* data, std::align_val_t, const std::nothrow_t&) noexcept { ourFree(data); }
