// MEM1/MEM2 arenas below 4 GB and the simple OS heaps laid over them.
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

#include <mutex>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

// Each candidate base is a multiple of 512 MB: MEM1 starts there (bit 28
// clear over 256 MB) and MEM2 256 MB higher (bit 28 set over 256 MB). The
// first candidates stay below 2 GB, which sanitizer builds also leave free.
const uintptr_t kArenaBases[] = {0x40000000u, 0x20000000u, 0x60000000u, 0x80000000u,
                                 0xA0000000u, 0xC0000000u, 0xE0000000u};
const uintptr_t kMem2Offset = 0x10000000u;
// The physical address of a pointer far above the arenas (OSCachedToPhysical).
const u32 kNoPhysicalAddress = 0xC0000000u;

struct Arena {
    uintptr_t base = 0;
    uintptr_t end = 0;
    uintptr_t lo = 0;
    uintptr_t hi = 0;
};

Arena sMem1;
Arena sMem2;
bool sArenasReserved = false;
u32 sMem1Size = 0;  // chosen with OSControlSetArenaSizes, 0 = default
u32 sMem2Size = 0;
std::once_flag sArenaOnce;

void* mapAt(uintptr_t address, u32 size)
{
    void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != address) {
        // A kernel without MAP_FIXED_NOREPLACE took the address as a hint only.
        munmap(p, size);
        return nullptr;
    }
    return p;
}

u32 chosenSize(u32 setSize, const unsigned* linkSetting, u32 fallback)
{
    if (setSize)
        return setSize;
    if (linkSetting && *linkSetting && *linkSetting <= OS_CONTROL_MAX_ARENA_SIZE)
        return *linkSetting;
    return fallback;
}

void reserveArenas()
{
    const u32 size1 = (chosenSize(sMem1Size, &OSControlMEM1ArenaSize, OS_CONTROL_DEFAULT_MEM1_SIZE) + 4095u) & ~4095u;
    const u32 size2 = (chosenSize(sMem2Size, &OSControlMEM2ArenaSize, OS_CONTROL_DEFAULT_MEM2_SIZE) + 4095u) & ~4095u;
    for (uintptr_t base : kArenaBases) {
        void* m1 = mapAt(base, size1);
        if (!m1)
            continue;
        void* m2 = mapAt(base + kMem2Offset, size2);
        if (!m2) {
            munmap(m1, size1);
            continue;
        }
        sMem1.base = sMem1.lo = base;
        sMem1.end = sMem1.hi = base + size1;
        sMem2.base = sMem2.lo = base + kMem2Offset;
        sMem2.end = sMem2.hi = base + kMem2Offset + size2;
        sArenasReserved = true;
        return;
    }
    // Without low arenas nothing of the engine can work: the address model
    // keeps pointers in 32-bit words.
    static const GXColor white = {255, 255, 255, 255};
    static const GXColor black = {0, 0, 0, 255};
    OSFatal(white, black, "OS: cannot reserve the MEM1 and MEM2 arenas below 4 GB\n");
}

void ensureArenas()
{
    std::call_once(sArenaOnce, reserveArenas);
}

// ---- OS heaps ---------------------------------------------------------------

// A heap hands out blocks from the front of its range; each block has a
// 32-byte header in front of its data holding the block's size. Freed blocks
// go on a first-fit list. The engine takes one large block from it and
// nothing else, so nothing cleverer is needed.
const int kMaxOSHeaps = 8;
const uintptr_t kBlockHeader = 32;

struct FreeBlock {
    uintptr_t data;
    u32 size;
};

struct OSHeapRecord {
    bool used = false;
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t next = 0;  // first byte not yet handed out
    FreeBlock freed[32];
    int freedCount = 0;
};

OSHeapRecord sHeaps[kMaxOSHeaps];
int sMaxHeaps = 0;
std::mutex sHeapLock;

OSHeapRecord* heapRecord(OSHeapHandle heap)
{
    if (heap < 0 || heap >= sMaxHeaps || !sHeaps[heap].used)
        return nullptr;
    return &sHeaps[heap];
}

}  // namespace

extern "C" {

volatile OSHeapHandle __OSCurrHeap = -1;

void* OSGetMEM1ArenaLo(void) { ensureArenas(); return reinterpret_cast<void*>(sMem1.lo); }
void* OSGetMEM1ArenaHi(void) { ensureArenas(); return reinterpret_cast<void*>(sMem1.hi); }
void* OSGetMEM2ArenaLo(void) { ensureArenas(); return reinterpret_cast<void*>(sMem2.lo); }
void* OSGetMEM2ArenaHi(void) { ensureArenas(); return reinterpret_cast<void*>(sMem2.hi); }

void OSSetMEM1ArenaLo(void* newLo) { ensureArenas(); sMem1.lo = reinterpret_cast<uintptr_t>(newLo); }
void OSSetMEM1ArenaHi(void* newHi) { ensureArenas(); sMem1.hi = reinterpret_cast<uintptr_t>(newHi); }
void OSSetMEM2ArenaLo(void* newLo) { ensureArenas(); sMem2.lo = reinterpret_cast<uintptr_t>(newLo); }
void OSSetMEM2ArenaHi(void* newHi) { ensureArenas(); sMem2.hi = reinterpret_cast<uintptr_t>(newHi); }

BOOL OSControlSetArenaSizes(u32 mem1Size, u32 mem2Size)
{
    if (sArenasReserved || mem1Size == 0 || mem2Size == 0 || mem1Size > OS_CONTROL_MAX_ARENA_SIZE ||
        mem2Size > OS_CONTROL_MAX_ARENA_SIZE)
        return FALSE;
    sMem1Size = mem1Size;
    sMem2Size = mem2Size;
    return TRUE;
}

void OSControlGetArenaRange(int mem2, void** lo, void** hi)
{
    ensureArenas();
    const Arena& a = mem2 ? sMem2 : sMem1;
    if (lo)
        *lo = reinterpret_cast<void*>(a.base);
    if (hi)
        *hi = reinterpret_cast<void*>(a.end);
}

u32 OSCachedToPhysical(const void* cached)
{
    ensureArenas();
    const uintptr_t p = reinterpret_cast<uintptr_t>(cached);
    // 4 GB and more past MEM1 the offset no longer fits 32 bits, and its low
    // bits could name arena memory: such a pointer gets an address past both
    // arenas, which stays past them when the DSP doubles it (ADPCM nibbles)
    // or halves it (16-bit samples), as the wrapped offsets of pointers below
    // the arenas do.
    if (p >= sMem1.base && p - sMem1.base > 0xFFFFFFFFu)
        return kNoPhysicalAddress;
    return u32(p - sMem1.base);
}

void* OSPhysicalToCached(u32 physical)
{
    ensureArenas();
    return reinterpret_cast<void*>(sMem1.base + physical);
}

const void* OSControlPhysicalToHost(u32 physical, u32 bytes)
{
    ensureArenas();
    const uintptr_t start = sMem1.base + uintptr_t(physical);
    for (const Arena* a : {&sMem1, &sMem2}) {
        if (start >= a->base && start <= a->end && uintptr_t(bytes) <= a->end - start)
            return reinterpret_cast<const void*>(start);
    }
    return nullptr;
}

void DCStoreRange(void*, u32) {}
void DCFlushRange(void*, u32) {}
void DCInvalidateRange(void*, u32) {}

void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps)
{
    std::lock_guard<std::mutex> lock(sHeapLock);
    if (maxHeaps < 1)
        maxHeaps = 1;
    if (maxHeaps > kMaxOSHeaps)
        maxHeaps = kMaxOSHeaps;
    sMaxHeaps = maxHeaps;
    for (OSHeapRecord& h : sHeaps)
        h = OSHeapRecord();
    __OSCurrHeap = -1;
    // The console keeps its heap table at the arena start; keep the same
    // footprint (one 32-byte descriptor a heap) so callers see the start move.
    uintptr_t table = (reinterpret_cast<uintptr_t>(arenaStart) + 31u) & ~uintptr_t(31);
    uintptr_t after = table + uintptr_t(maxHeaps) * 32u;
    if (after > reinterpret_cast<uintptr_t>(arenaEnd))
        after = reinterpret_cast<uintptr_t>(arenaEnd);
    return reinterpret_cast<void*>(after);
}

OSHeapHandle OSCreateHeap(void* start, void* end)
{
    std::lock_guard<std::mutex> lock(sHeapLock);
    uintptr_t s = (reinterpret_cast<uintptr_t>(start) + 31u) & ~uintptr_t(31);
    uintptr_t e = reinterpret_cast<uintptr_t>(end) & ~uintptr_t(31);
    if (e <= s + kBlockHeader)
        return -1;
    for (int i = 0; i < sMaxHeaps; ++i) {
        if (!sHeaps[i].used) {
            sHeaps[i] = OSHeapRecord();
            sHeaps[i].used = true;
            sHeaps[i].start = s;
            sHeaps[i].end = e;
            sHeaps[i].next = s;
            return i;
        }
    }
    return -1;
}

OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap)
{
    OSHeapHandle old = __OSCurrHeap;
    __OSCurrHeap = heap;
    return old;
}

long OSCheckHeap(OSHeapHandle heap)
{
    std::lock_guard<std::mutex> lock(sHeapLock);
    OSHeapRecord* h = heapRecord(heap);
    if (!h)
        return -1;
    long best = 0;
    if (h->end > h->next + kBlockHeader)
        best = long(h->end - h->next - kBlockHeader);
    for (int i = 0; i < h->freedCount; ++i)
        if (long(h->freed[i].size) > best)
            best = long(h->freed[i].size);
    return best;
}

void* OSAllocFromHeap(OSHeapHandle heap, u32 size)
{
    std::lock_guard<std::mutex> lock(sHeapLock);
    OSHeapRecord* h = heapRecord(heap);
    if (!h || size == 0)
        return nullptr;
    const uintptr_t need = (uintptr_t(size) + 31u) & ~uintptr_t(31);
    for (int i = 0; i < h->freedCount; ++i) {
        if (h->freed[i].size >= need) {
            uintptr_t data = h->freed[i].data;
            h->freed[i] = h->freed[--h->freedCount];
            return reinterpret_cast<void*>(data);
        }
    }
    if (h->end < h->next || h->end - h->next < kBlockHeader + (uintptr_t(size))) {
        return nullptr;
    }
    uintptr_t data = h->next + kBlockHeader;
    // A block that reaches the end takes the rest, so OSCheckHeap's answer
    // can always be taken whole.
    uintptr_t blockEnd = data + need;
    if (blockEnd > h->end)
        blockEnd = h->end;
    *reinterpret_cast<u32*>(h->next) = u32(blockEnd - data);
    h->next = blockEnd;
    return reinterpret_cast<void*>(data);
}

void OSFreeToHeap(OSHeapHandle heap, void* ptr)
{
    std::lock_guard<std::mutex> lock(sHeapLock);
    OSHeapRecord* h = heapRecord(heap);
    uintptr_t data = reinterpret_cast<uintptr_t>(ptr);
    if (!h || !ptr || data < h->start + kBlockHeader || data > h->next)
        return;
    if (h->freedCount < int(sizeof(h->freed) / sizeof(h->freed[0]))) {
        h->freed[h->freedCount].data = data;
        h->freed[h->freedCount].size = *reinterpret_cast<u32*>(data - kBlockHeader);
        ++h->freedCount;
    }
}

}  // extern "C"
