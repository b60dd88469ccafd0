// SHeap allocator primitives: boundary tags, best fit, unordered free list.
// See heap.h for the block layout and the invariants these functions keep.
#include "engine/core/heap.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "sdk/os/os.h"  // OSAllocFromHeap for heaps that take their own memory

namespace {

typedef std::uint8_t* Hdr;   // address of a block header

// The free-list helpers sit on every allocation and free.
#define HEAP_INLINE inline __attribute__((always_inline))
// GCC pairs neighbouring link stores into vector stores built through the
// stack, which costs more than the two plain stores on the hot paths.
#if defined(__GNUC__) && !defined(__clang__)
#define HEAP_HOT __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define HEAP_HOT
#endif

const std::uint32_t kUsedBit = 0x80000000u;
const std::uint32_t kSizeMask = 0x7FFFFFFFu;
const int kHeaderBytes = 8;
const int kDataAlign = 32;
const int kFirstDataAlign = 128;
const int kMinRequest = 32;
// Requests above this cannot be rounded without overflowing a size word.
const int kMaxRequest = 0x7FFFFF00;

// Header words and free-list links are read and written through memcpy so
// the compiler never assumes anything about the type of the bytes the
// caller stored in the block before it was freed.
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline std::uint32_t sizeWord(Hdr h) { return load32(h); }
inline void setSizeWord(Hdr h, std::uint32_t v) { store32(h, v); }
inline int blockSize(Hdr h) { return static_cast<int>(load32(h) & kSizeMask); }
inline bool isUsed(Hdr h) { return (load32(h) & kUsedBit) != 0; }
inline int prevSize(Hdr h) { return static_cast<int>(load32(h + 4)); }
inline void setPrevSize(Hdr h, int v) { store32(h + 4, static_cast<std::uint32_t>(v)); }
inline std::uint8_t* dataOf(Hdr h) { return h + kHeaderBytes; }
inline Hdr headerOf(void* data) { return static_cast<std::uint8_t*>(data) - kHeaderBytes; }
inline Hdr nextHeader(Hdr h) { return h + kHeaderBytes + blockSize(h); }
inline Hdr prevHeader(Hdr h) { return h - kHeaderBytes - prevSize(h); }

// A free block's data holds its free-list links (previous, next), its
// size-class links (previous, next) and the stamp of its push, in that
// order: 40 bytes, inside the smallest block's 56.
const int kLinkPrev = 0;
const int kLinkNext = 8;
const int kClassPrev = 16;
const int kClassNext = 24;
const int kStamp = 32;
static_assert(sizeof(Hdr) == 8, "free-block layout assumes 8-byte pointers");

inline Hdr link(Hdr h, int field) {
    Hdr v;
    std::memcpy(&v, h + kHeaderBytes + field, sizeof v);
    return v;
}
inline void setLink(Hdr h, int field, Hdr v) { std::memcpy(h + kHeaderBytes + field, &v, sizeof v); }
inline unsigned long long stampOf(Hdr h) {
    unsigned long long v;
    std::memcpy(&v, h + kHeaderBytes + kStamp, sizeof v);
    return v;
}
inline void setStamp(Hdr h, unsigned long long v) { std::memcpy(h + kHeaderBytes + kStamp, &v, sizeof v); }

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

inline int classOf(int size) {
    unsigned k = static_cast<unsigned>(size - 24) >> 5;  // sizes are 32k + 24
    return k < static_cast<unsigned>(kHeapExactClasses) ? static_cast<int>(k) : kHeapExactClasses;
}

inline void setClassBit(SHeap* heap, int cls) {
    heap->classMap[cls >> 6] |= 1ull << (cls & 63);
    heap->classMapWords |= 1ull << (cls >> 6);
}

// First class at or above `from` that holds a free block, or kHeapClasses.
HEAP_INLINE int nextClass(const SHeap* heap, int from) {
    if (from >= kHeapClasses) return kHeapClasses;
    int word = from >> 6;
    unsigned long long bits = heap->classMap[word] & (~0ull << (from & 63));
    if (bits) return (word << 6) + __builtin_ctzll(bits);
    if (word + 1 >= kHeapClassMapWords) return kHeapClasses;
    unsigned long long words = heap->classMapWords & (~0ull << (word + 1));
    if (!words) return kHeapClasses;
    word = __builtin_ctzll(words);
    return (word << 6) + __builtin_ctzll(heap->classMap[word]);
}

// Links h into its class list just before `before` (null: the class is empty).
HEAP_INLINE void classLinkBefore(SHeap* heap, int cls, Hdr h, Hdr before) {
    if (!before) {
        setLink(h, kClassPrev, h);
        setLink(h, kClassNext, h);
        heap->classHead[cls] = h;
        setClassBit(heap, cls);
        return;
    }
    Hdr prev = link(before, kClassPrev);
    setLink(h, kClassPrev, prev);
    setLink(h, kClassNext, before);
    setLink(prev, kClassNext, h);
    setLink(before, kClassPrev, h);
}

// A newly pushed block is the newest of its class. An empty class is
// handled without a branch: h then stands in for the head, so the same
// stores leave it linked to itself.
HEAP_INLINE void classInsertNewest(SHeap* heap, int cls, Hdr h) {
    Hdr head = static_cast<Hdr>(heap->classHead[cls]);
    // head, or h when head is null, as arithmetic so it stays branch free.
    std::uintptr_t empty = 0 - static_cast<std::uintptr_t>(head == nullptr);
    Hdr next = reinterpret_cast<Hdr>(addr(head) | (addr(h) & empty));
    setLink(h, kClassPrev, h);
    Hdr prev = link(next, kClassPrev);
    setLink(h, kClassPrev, prev);
    setLink(h, kClassNext, next);
    setLink(prev, kClassNext, h);
    setLink(next, kClassPrev, h);
    heap->classHead[cls] = h;
    setClassBit(heap, cls);
}

// A block that kept its place on the free list but changed size goes where
// its stamp puts it. Merged blocks are usually old, so the walk starts at
// the oldest end.
void classInsertByStamp(SHeap* heap, Hdr h) {
    int cls = classOf(blockSize(h));
    Hdr head = static_cast<Hdr>(heap->classHead[cls]);
    if (!head) {
        classLinkBefore(heap, cls, h, nullptr);
        return;
    }
    unsigned long long stamp = stampOf(h);
    Hdr node = link(head, kClassPrev);
    for (;;) {
        if (stampOf(node) > stamp) {
            classLinkBefore(heap, cls, h, link(node, kClassNext));
            return;
        }
        if (node == head) break;
        node = link(node, kClassPrev);
    }
    classLinkBefore(heap, cls, h, head);
    heap->classHead[cls] = h;
}

// Takes h out of class list `cls`, the one it is filed under.
// A block alone in its class is linked to itself, so the same stores
// apply; whether the class empties is settled without a branch.
HEAP_INLINE void classUnlinkFrom(SHeap* heap, Hdr h, int cls) {
    Hdr next = link(h, kClassNext);
    Hdr prev = link(h, kClassPrev);
    setLink(prev, kClassNext, next);
    setLink(next, kClassPrev, prev);
    bool alone = next == h;
    Hdr head = static_cast<Hdr>(heap->classHead[cls]);
    Hdr after = alone ? nullptr : next;
    heap->classHead[cls] = head == h ? after : head;
    unsigned long long& word = heap->classMap[cls >> 6];
    word &= ~(static_cast<unsigned long long>(alone) << (cls & 63));
    heap->classMapWords &= ~(static_cast<unsigned long long>(word == 0) << (cls >> 6));
}

HEAP_INLINE void classUnlink(SHeap* heap, Hdr h) { classUnlinkFrom(heap, h, classOf(blockSize(h))); }

HEAP_INLINE void pushFree(SHeap* heap, Hdr h) {
    Hdr head = static_cast<Hdr>(heap->freeList);
    setLink(h, kLinkPrev, nullptr);
    setLink(h, kLinkNext, head);
    if (head) setLink(head, kLinkPrev, h);
    heap->freeList = h;
    setStamp(h, ++heap->pushCount);
    classInsertNewest(heap, classOf(blockSize(h)), h);
}

// Takes h off the free list and out of its class list `cls`.
HEAP_INLINE void unlinkFreeFrom(SHeap* heap, Hdr h, int cls) {
    Hdr p = link(h, kLinkPrev);
    Hdr n = link(h, kLinkNext);
    // The head of the list has no predecessor: the list's own head word
    // takes the store instead.
    void** prevNext = p ? reinterpret_cast<void**>(p + kHeaderBytes + kLinkNext) : &heap->freeList;
    std::memcpy(prevNext, &n, sizeof n);
    if (n) setLink(n, kLinkPrev, p);
    classUnlinkFrom(heap, h, cls);
}

// Takes h off the free list; its size word must still be the one it was
// filed under.
HEAP_INLINE void unlinkFree(SHeap* heap, Hdr h) { unlinkFreeFrom(heap, h, classOf(blockSize(h))); }


// Written unconditionally so the compiler can pick the larger value without
// a branch that the allocation pattern makes hard to predict.
HEAP_INLINE void raisePeaks(SHeap* heap) {
    int usedBytes = heap->usedBytes, usedBlocks = heap->usedBlocks, totalBlocks = heap->totalBlocks;
    heap->peakUsedBytes = usedBytes > heap->peakUsedBytes ? usedBytes : heap->peakUsedBytes;
    heap->peakUsedBlocks = usedBlocks > heap->peakUsedBlocks ? usedBlocks : heap->peakUsedBlocks;
    heap->peakTotalBlocks = totalBlocks > heap->peakTotalBlocks ? totalBlocks : heap->peakTotalBlocks;
}

// Smallest data size of the form 32k + 24 that holds `needed` bytes.
inline int blockSizeFor(int needed) {
    return ((needed + kHeaderBytes + kDataAlign - 1) & ~(kDataAlign - 1)) - kHeaderBytes;
}

}  // namespace

int initHeap(SHeap* heap, int size, void* memory) {
    std::memset(heap, 0, sizeof *heap);
    std::uintptr_t base;
    std::uintptr_t end;
    long working;
    if (memory) {
        heap->ownsMemory = 0;
        heap->memory = memory;
        base = addr(memory);
        end = base + static_cast<unsigned>(size < 0 ? 0 : size);
        working = static_cast<long>(size) - 32;
    } else {
        if (size <= 0 || size > 0x7FFFFFFF - 31) return 0;
        void* block = OSAllocFromHeap(__OSCurrHeap, size + 31);
        if (!block) return 0;
        heap->ownsMemory = 1;
        heap->memory = block;
        base = addr(block);
        end = base + static_cast<unsigned>(size) + 31;
        working = size;
    }
    long span = (working - kHeaderBytes) & ~static_cast<long>(kFirstDataAlign - 1);
    std::uintptr_t first =
        ((base + kHeaderBytes + kFirstDataAlign - 1) & ~std::uintptr_t(kFirstDataAlign - 1)) - kHeaderBytes;
    while (span > 0 && first + span + kHeaderBytes > end) span -= kFirstDataAlign;
    // Too small for one block: refuse rather than lay a broken heap.
    if (span < kFirstDataAlign) {
        std::memset(heap, 0, sizeof *heap);
        return 0;
    }

    Hdr h = reinterpret_cast<Hdr>(first);
    int firstSize = static_cast<int>(span) - kHeaderBytes;
    setSizeWord(h, static_cast<std::uint32_t>(firstSize));
    setPrevSize(h, 0);
    Hdr endMarker = h + span;
    setSizeWord(endMarker, 0);
    setPrevSize(endMarker, firstSize);
    heap->firstBlock = h;
    heap->freeList = nullptr;
    pushFree(heap, h);

    heap->usedBytes = 0;
    heap->freeBytes = firstSize;
    heap->overheadBytes = 2 * kHeaderBytes;
    heap->usedBlocks = 0;
    heap->totalBlocks = 2;
    heap->peakUsedBytes = 0;
    heap->peakUsedBlocks = 0;
    heap->peakTotalBlocks = 2;
    return 1;
}

namespace {

struct SFit {
    Hdr block;   // null: nothing fits
    int size;    // its data size
    int gap;     // bytes given to the preceding block for alignment
    int cls;     // the class it is filed under
};

// The general best-fit search, from class `first` on: the smallest free
// block that holds the request and can give any alignment gap to a
// predecessor; among equal sizes the newest push, which is the one nearest
// the head of the free list.
__attribute__((noinline)) SFit searchFit(const SHeap* heap, int needed, int alignment, int first) {
    SFit fit = {nullptr, 0, 0, 0};
    for (int cls = first; cls < kHeapClasses; cls = nextClass(heap, cls + 1)) {
        Hdr head = static_cast<Hdr>(heap->classHead[cls]);
        Hdr h = head;
        do {
            int bs = blockSize(h);
            if (bs >= needed && (!fit.block || bs < fit.size)) {
                // Distance up to the next multiple of the (power of two) alignment.
                int gap = static_cast<int>((0 - addr(dataOf(h))) & static_cast<std::uintptr_t>(alignment - 1));
                if (gap == 0 || (prevSize(h) != 0 && static_cast<long>(bs) >= static_cast<long>(needed) + gap)) {
                    fit.block = h;
                    fit.size = bs;
                    fit.gap = gap;
                    fit.cls = cls;
                    // Every block of an exact class has the same size.
                    if (cls < kHeapExactClasses) break;
                }
            }
            h = link(h, kClassNext);
        } while (h != head);
        if (fit.block) break;
    }
    return fit;
}

}  // namespace

HEAP_HOT void* heapAllocAligned(SHeap* heap, int size, int alignment) {
    if (__builtin_expect(size <= 0 || size > kMaxRequest || !heap->firstBlock, 0)) return nullptr;
    if (alignment < kDataAlign) alignment = kDataAlign;
    // The gap given to the preceding block must keep sizes of the form
    // 32k + 24, so only powers of two are honoured.
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    int needed = (size + 7) & ~7;
    if (needed < kMinRequest) needed = kMinRequest;
    int allocSize = blockSizeFor(needed);
    int first = nextClass(heap, classOf(allocSize));
    Hdr h;
    int bs;
    int cls;
    int gap = 0;
    if (__builtin_expect(alignment == kDataAlign && first < kHeapExactClasses, 1)) {
        // Every data address is a multiple of 32: no gap, and the newest
        // block of the first non-empty exact class is the answer.
        h = static_cast<Hdr>(heap->classHead[first]);
        bs = first * kDataAlign + 24;
        cls = first;
    } else {
        SFit fit = searchFit(heap, needed, alignment, first);
        if (!fit.block) return nullptr;
        h = fit.block;
        bs = fit.size;
        gap = fit.gap;
        cls = fit.cls;
    }
    unlinkFreeFrom(heap, h, cls);

    if (__builtin_expect(gap > 0, 0)) {
        // The preceding block is used (free blocks are never adjacent); it
        // takes the gap so the tiling stays gapless.
        Hdr prev = prevHeader(h);
        int prevBs = prevSize(h);
        assert(isUsed(prev));
        setSizeWord(prev, sizeWord(prev) + static_cast<std::uint32_t>(gap));
        Hdr moved = h + gap;
        bs -= gap;
        setSizeWord(moved, static_cast<std::uint32_t>(bs));
        setPrevSize(moved, prevBs + gap);
        setPrevSize(nextHeader(moved), bs);
        heap->usedBytes += gap;
        heap->freeBytes -= gap;
        h = moved;
    }

    // Data addresses are multiples of 32, so a remainder starts right after
    // allocSize bytes of data; it is kept when it can hold a block of its own.
    std::uint8_t* data = dataOf(h);
    int remSize = bs - allocSize - kHeaderBytes;
    if (remSize >= kMinRequest) {
        Hdr rem = data + allocSize;
        setSizeWord(rem, static_cast<std::uint32_t>(remSize));
        setPrevSize(rem, allocSize);
        setPrevSize(rem + kHeaderBytes + remSize, remSize);
        pushFree(heap, rem);
        heap->totalBlocks += 1;
        heap->overheadBytes += kHeaderBytes;
        heap->freeBytes -= kHeaderBytes;
        bs = allocSize;
    }

    setSizeWord(h, static_cast<std::uint32_t>(bs) | kUsedBit);
    heap->usedBytes += bs;
    heap->usedBlocks += 1;
    heap->freeBytes -= bs;
    raisePeaks(heap);
    return data;
}

bool heapContains(const SHeap* heap, const void* data) {
    if (!heap->firstBlock || !data) return false;
    std::uintptr_t first = addr(heap->firstBlock);
    std::uintptr_t span = static_cast<std::uintptr_t>(heap->usedBytes) + heap->freeBytes + heap->overheadBytes;
    std::uintptr_t a = addr(data);
    return a >= first + kHeaderBytes && a < first + span;
}

HEAP_HOT void heapFree(SHeap* heap, void* data) {
    if (!data) return;
    // A pointer that is not a live block would corrupt the tiling; drop it.
    // A block already free (a double free) is recognised by its used bit.
    if (!heapContains(heap, data) || (addr(data) & (kDataAlign - 1)) != 0) return;
    Hdr h = headerOf(data);
    if (!isUsed(h)) return;
    int bs = blockSize(h);
    setSizeWord(h, static_cast<std::uint32_t>(bs));
    heap->usedBytes -= bs;
    heap->freeBytes += bs;
    heap->usedBlocks -= 1;

    Hdr next = nextHeader(h);
    std::uint32_t nw = sizeWord(next);
    if (nw != 0 && (nw & kUsedBit) == 0) {
        unlinkFree(heap, next);
        bs += static_cast<int>(nw) + kHeaderBytes;
        setSizeWord(h, static_cast<std::uint32_t>(bs));
        setPrevSize(nextHeader(h), bs);
        heap->overheadBytes -= kHeaderBytes;
        heap->freeBytes += kHeaderBytes;
        heap->totalBlocks -= 1;
    }

    // A free predecessor absorbs the block and keeps its own place on the
    // free list; otherwise the block is pushed at the head.
    int ps = prevSize(h);
    Hdr prev = ps != 0 ? prevHeader(h) : nullptr;
    if (prev && sizeWord(prev) == static_cast<std::uint32_t>(ps)) {
        classUnlink(heap, prev);
        int merged = ps + bs + kHeaderBytes;
        setSizeWord(prev, static_cast<std::uint32_t>(merged));
        setPrevSize(nextHeader(prev), merged);
        classInsertByStamp(heap, prev);
        heap->overheadBytes -= kHeaderBytes;
        heap->freeBytes += kHeaderBytes;
        heap->totalBlocks -= 1;
    } else {
        pushFree(heap, h);
    }
}

void* heapRealloc(SHeap* heap, void* data, int size) {
    if (!data) return size == 0 ? nullptr : heapAllocAligned(heap, size, 8);
    if (size == 0) {
        heapFree(heap, data);
        return nullptr;
    }
    void* fresh = heapAllocAligned(heap, size, 8);
    if (!fresh) return nullptr;
    int old = blockSize(headerOf(data));
    std::memcpy(fresh, data, static_cast<std::size_t>(old < size ? old : size));
    heapFree(heap, data);
    return fresh;
}
