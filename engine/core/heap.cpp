// SHeap allocator primitives: boundary tags, best fit, unordered free list.
// See heap.h for the block layout and the invariants these functions keep.
#include "engine/core/heap.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "sdk/os/os.h"  // OSAllocFromHeap for heaps that take their own memory

// In AddressSanitizer builds the heap poisons every header, every free
// block and the padding after each request, so an overrun into a
// neighbouring block, a header or a freed block is reported where it
// happens. The heap's own reads and writes of those bytes go around the
// check.
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_POISONS 1
#endif
#endif

#ifdef HEAP_POISONS
#include <sanitizer/asan_interface.h>
#endif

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

// Header words and free-list links are read and written through memcpy (or
// a may-alias access) so the compiler never assumes anything about the
// type of the bytes the caller stored in the block before it was freed.
#ifdef HEAP_POISONS
template <class T>
struct SRaw {
    T v;
} __attribute__((may_alias, packed));
template <class T>
__attribute__((no_sanitize_address)) inline T rawLoad(const std::uint8_t* p) {
    return reinterpret_cast<const SRaw<T>*>(p)->v;
}
template <class T>
__attribute__((no_sanitize_address)) inline void rawStore(std::uint8_t* p, T v) {
    reinterpret_cast<SRaw<T>*>(p)->v = v;
}
inline void poison(const void* p, long n) { ASAN_POISON_MEMORY_REGION(p, static_cast<std::size_t>(n)); }
inline void unpoison(const void* p, long n) { ASAN_UNPOISON_MEMORY_REGION(p, static_cast<std::size_t>(n)); }
#else
template <class T>
inline T rawLoad(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void rawStore(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
inline void poison(const void*, long) {}
inline void unpoison(const void*, long) {}
#endif

inline std::uint32_t load32(const std::uint8_t* p) { return rawLoad<std::uint32_t>(p); }
inline void store32(std::uint8_t* p, std::uint32_t v) { rawStore(p, v); }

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
// class links (two), the stamp of its push and a third class link: 48 bytes,
// inside the smallest block's 56.
const int kLinkPrev = 0;
const int kLinkNext = 8;
const int kClassPrev = 16;   // list: previous; treap: left child
const int kClassNext = 24;   // list: next; treap: right child
const int kStamp = 32;
const int kTreeParent = 40;
// Exact classes use the class links as pairing-heap links.
const int kPairChild = kClassPrev;
const int kPairNext = kClassNext;
const int kPairPrev = kTreeParent;
// The large class uses them as treap links.
const int kTreeLeft = kClassPrev;
const int kTreeRight = kClassNext;
static_assert(sizeof(Hdr) == 8, "free-block layout assumes 8-byte pointers");

inline Hdr link(Hdr h, int field) { return rawLoad<Hdr>(h + kHeaderBytes + field); }
inline void setLink(Hdr h, int field, Hdr v) { rawStore(h + kHeaderBytes + field, v); }
inline unsigned long long stampOf(Hdr h) { return rawLoad<unsigned long long>(h + kHeaderBytes + kStamp); }
inline void setStamp(Hdr h, unsigned long long v) { rawStore(h + kHeaderBytes + kStamp, v); }

inline std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

inline int classOf(int size) {
    unsigned k = static_cast<unsigned>(size - 24) >> 5;  // sizes are 32k + 24
    return k < static_cast<unsigned>(kHeapExactClasses) ? static_cast<int>(k) : kHeapExactClasses;
}

inline void setClassBit(SHeap* heap, int cls) {
    heap->classMap[cls >> 6] |= 1ull << (cls & 63);
    heap->classMapWords |= 1ull << (cls >> 6);
}

inline void clearClassBit(SHeap* heap, int cls) {
    unsigned long long& word = heap->classMap[cls >> 6];
    word &= ~(1ull << (cls & 63));
    if (!word) heap->classMapWords &= ~(1ull << (cls >> 6));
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

// ---- Exact classes: one pairing heap per class, ordered by stamp, the
// newest (the block nearest the head of the free list) at the root. A
// block is linked under its parent's child list: `child` is its first
// child, `next` its next sibling and `prev` its left sibling, or its
// parent when it is the first child. Pushes carry the newest stamp, so
// they become the root in O(1); a removal pairs the removed block's
// children, amortised O(log n).

inline Hdr pairNewer(Hdr a, Hdr b) { return stampOf(a) > stampOf(b) ? a : b; }

// Melds two roots; the older becomes the newer's first child.
HEAP_INLINE Hdr pairLink(Hdr a, Hdr b) {
    Hdr win = pairNewer(a, b);
    Hdr lose = win == a ? b : a;
    Hdr first = link(win, kPairChild);
    setLink(lose, kPairNext, first);
    if (first) setLink(first, kPairPrev, lose);
    setLink(lose, kPairPrev, win);
    setLink(win, kPairChild, lose);
    return win;
}

// Melds a sibling list into one root (two passes: pairs left to right,
// then the pairs right to left).
Hdr pairCombine(Hdr first) {
    if (!first) return nullptr;
    Hdr pairs = nullptr;  // the melded pairs, last first, chained by kPairNext
    for (Hdr a = first; a;) {
        Hdr b = link(a, kPairNext);
        Hdr rest = b ? link(b, kPairNext) : nullptr;
        Hdr w = b ? pairLink(a, b) : a;
        setLink(w, kPairNext, pairs);
        pairs = w;
        a = rest;
    }
    Hdr root = pairs;
    pairs = link(root, kPairNext);
    while (pairs) {
        Hdr n = link(pairs, kPairNext);
        root = pairLink(root, pairs);
        pairs = n;
    }
    setLink(root, kPairNext, nullptr);
    setLink(root, kPairPrev, nullptr);
    return root;
}

HEAP_INLINE void pairInsert(SHeap* heap, int cls, Hdr h) {
    setLink(h, kPairChild, nullptr);
    setLink(h, kPairNext, nullptr);
    setLink(h, kPairPrev, nullptr);
    Hdr root = static_cast<Hdr>(heap->classHead[cls]);
    heap->classHead[cls] = root ? pairLink(root, h) : h;
}

void pairRemove(SHeap* heap, int cls, Hdr h) {
    Hdr root = static_cast<Hdr>(heap->classHead[cls]);
    Hdr sub = pairCombine(link(h, kPairChild));
    if (h == root) {
        heap->classHead[cls] = sub;
        return;
    }
    Hdr p = link(h, kPairPrev);
    Hdr n = link(h, kPairNext);
    if (link(p, kPairChild) == h)
        setLink(p, kPairChild, n);
    else
        setLink(p, kPairNext, n);
    if (n) setLink(n, kPairPrev, p);
    if (sub) heap->classHead[cls] = pairLink(root, sub);
}

// Visits every block of a class heap (preorder), for the rare searches
// that cannot stop at the root.
inline Hdr pairWalkNext(Hdr n) {
    Hdr c = link(n, kPairChild);
    if (c) return c;
    for (;;) {
        Hdr s = link(n, kPairNext);
        if (s) return s;
        // Climb to the parent: the first `prev` whose first child is the
        // block we came from.
        Hdr p = link(n, kPairPrev);
        while (p && link(p, kPairChild) != n) {
            n = p;
            p = link(p, kPairPrev);
        }
        if (!p) return nullptr;
        n = p;
    }
}

// ---- The large class: a treap in best-fit order (smaller size first, then
// newer stamp first), so the first block that fits is a lower bound. Its
// priority is a hash of the stamp, so its shape is random whatever order
// blocks arrive in: O(log n) expected.

inline unsigned treePriority(Hdr h) {
    return static_cast<unsigned>((stampOf(h) * 0x9E3779B97F4A7C15ull) >> 32);
}
inline bool treeBefore(Hdr a, Hdr b) {
    int sa = blockSize(a), sb = blockSize(b);
    return sa != sb ? sa < sb : stampOf(a) > stampOf(b);
}

inline void treeReplaceChild(SHeap* heap, Hdr parent, Hdr old, Hdr child) {
    if (!parent)
        heap->largeTree = child;
    else if (link(parent, kTreeLeft) == old)
        setLink(parent, kTreeLeft, child);
    else
        setLink(parent, kTreeRight, child);
}

// Lifts x above its parent, keeping the in-order sequence.
void treeRotateUp(SHeap* heap, Hdr x) {
    Hdr p = link(x, kTreeParent);
    Hdr g = link(p, kTreeParent);
    if (link(p, kTreeLeft) == x) {
        Hdr b = link(x, kTreeRight);
        setLink(p, kTreeLeft, b);
        if (b) setLink(b, kTreeParent, p);
        setLink(x, kTreeRight, p);
    } else {
        Hdr b = link(x, kTreeLeft);
        setLink(p, kTreeRight, b);
        if (b) setLink(b, kTreeParent, p);
        setLink(x, kTreeLeft, p);
    }
    setLink(p, kTreeParent, x);
    setLink(x, kTreeParent, g);
    treeReplaceChild(heap, g, p, x);
}

void treeInsert(SHeap* heap, Hdr h) {
    setLink(h, kTreeLeft, nullptr);
    setLink(h, kTreeRight, nullptr);
    Hdr parent = nullptr;
    for (Hdr node = static_cast<Hdr>(heap->largeTree); node;) {
        parent = node;
        node = treeBefore(h, node) ? link(node, kTreeLeft) : link(node, kTreeRight);
    }
    setLink(h, kTreeParent, parent);
    if (!parent)
        heap->largeTree = h;
    else if (treeBefore(h, parent))
        setLink(parent, kTreeLeft, h);
    else
        setLink(parent, kTreeRight, h);
    unsigned prio = treePriority(h);
    for (Hdr p = parent; p && prio > treePriority(p); p = link(h, kTreeParent)) treeRotateUp(heap, h);
}

void treeRemove(SHeap* heap, Hdr h) {
    for (;;) {
        Hdr l = link(h, kTreeLeft), r = link(h, kTreeRight);
        if (!l || !r) {
            Hdr child = l ? l : r;
            Hdr parent = link(h, kTreeParent);
            if (child) setLink(child, kTreeParent, parent);
            treeReplaceChild(heap, parent, h, child);
            return;
        }
        treeRotateUp(heap, treePriority(l) > treePriority(r) ? l : r);
    }
}

inline Hdr treeFirst(Hdr node) {
    if (node)
        for (Hdr l; (l = link(node, kTreeLeft));) node = l;
    return node;
}

inline Hdr treeNext(Hdr h) {
    Hdr r = link(h, kTreeRight);
    if (r) return treeFirst(r);
    Hdr p = link(h, kTreeParent);
    while (p && link(p, kTreeRight) == h) {
        h = p;
        p = link(p, kTreeParent);
    }
    return p;
}

// First block in best-fit order whose size is at least `size`.
inline Hdr treeLowerBound(Hdr node, int size) {
    Hdr best = nullptr;
    while (node) {
        if (blockSize(node) >= size) {
            best = node;
            node = link(node, kTreeLeft);
        } else {
            node = link(node, kTreeRight);
        }
    }
    return best;
}

// Files a free block under class `cls`.
HEAP_INLINE void classInsert(SHeap* heap, int cls, Hdr h) {
    if (__builtin_expect(cls == kHeapExactClasses, 0))
        treeInsert(heap, h);
    else
        pairInsert(heap, cls, h);
    setClassBit(heap, cls);
}

// Takes h out of class `cls`, the one it is filed under.
HEAP_INLINE void classUnlinkFrom(SHeap* heap, Hdr h, int cls) {
    if (__builtin_expect(cls == kHeapExactClasses, 0)) {
        treeRemove(heap, h);
        if (!heap->largeTree) clearClassBit(heap, cls);
    } else {
        pairRemove(heap, cls, h);
        if (!heap->classHead[cls]) clearClassBit(heap, cls);
    }
}

HEAP_INLINE void classUnlink(SHeap* heap, Hdr h) { classUnlinkFrom(heap, h, classOf(blockSize(h))); }

HEAP_INLINE void pushFree(SHeap* heap, Hdr h) {
    Hdr head = static_cast<Hdr>(heap->freeList);
    setLink(h, kLinkPrev, nullptr);
    setLink(h, kLinkNext, head);
    if (head) setLink(head, kLinkPrev, h);
    heap->freeList = h;
    setStamp(h, ++heap->pushCount);
    classInsert(heap, classOf(blockSize(h)), h);
}

// Takes h off the free list and out of its class list `cls`.
HEAP_INLINE void unlinkFreeFrom(SHeap* heap, Hdr h, int cls) {
    Hdr p = link(h, kLinkPrev);
    Hdr n = link(h, kLinkNext);
    // The head of the list has no predecessor: the list's own head word
    // takes the store instead.
    void** prevNext = p ? reinterpret_cast<void**>(p + kHeaderBytes + kLinkNext) : &heap->freeList;
    rawStore(reinterpret_cast<std::uint8_t*>(prevNext), n);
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
    poison(h, span + kHeaderBytes);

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
// the head of the free list. Blocks are met in best-fit order, so the
// first one that qualifies is the answer.
inline bool fits(Hdr h, int needed, int alignment, SFit* fit, int cls) {
    int bs = blockSize(h);
    if (bs < needed) return false;
    // Distance up to the next multiple of the (power of two) alignment.
    int gap = static_cast<int>((0 - addr(dataOf(h))) & static_cast<std::uintptr_t>(alignment - 1));
    if (gap != 0 && (prevSize(h) == 0 || static_cast<long>(bs) < static_cast<long>(needed) + gap)) return false;
    fit->block = h;
    fit->size = bs;
    fit->gap = gap;
    fit->cls = cls;
    return true;
}

__attribute__((noinline)) SFit searchFit(const SHeap* heap, int needed, int alignment, int first) {
    SFit fit = {nullptr, 0, 0, 0};
    for (int cls = first; cls < kHeapExactClasses; cls = nextClass(heap, cls + 1)) {
        // Every block of a class has the same size, so the newest one that
        // can take the alignment wins; the root is the newest of all.
        Hdr root = static_cast<Hdr>(heap->classHead[cls]);
        if (fits(root, needed, alignment, &fit, cls)) return fit;
        SFit candidate;
        for (Hdr h = pairWalkNext(root); h; h = pairWalkNext(h))
            if ((!fit.block || stampOf(h) > stampOf(fit.block)) && fits(h, needed, alignment, &candidate, cls))
                fit = candidate;
        if (fit.block) return fit;
    }
    for (Hdr h = treeLowerBound(static_cast<Hdr>(heap->largeTree), needed); h; h = treeNext(h))
        if (fits(h, needed, alignment, &fit, kHeapExactClasses)) return fit;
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
    unpoison(data, size);  // the padding after the request stays poisoned
    return data;
}

std::uint32_t heapPeekWord(const void* p) { return load32(static_cast<const std::uint8_t*>(p)); }

void* heapPeekLink(const void* p) { return rawLoad<Hdr>(static_cast<const std::uint8_t*>(p)); }

bool heapContains(const SHeap* heap, const void* data) {
    if (!heap->firstBlock || !data) return false;
    std::uintptr_t first = addr(heap->firstBlock);
    std::uintptr_t span = static_cast<std::uintptr_t>(heap->usedBytes) + heap->freeBytes + heap->overheadBytes;
    std::uintptr_t a = addr(data);
    return a >= first + kHeaderBytes && a < first + span;
}

bool heapIsUsedBlock(const SHeap* heap, const void* data) {
    if (!heapContains(heap, data) || (addr(data) & (kDataAlign - 1)) != 0) return false;
    return isUsed(headerOf(const_cast<void*>(data)));
}

HEAP_HOT void heapFree(SHeap* heap, void* data) {
    // A pointer that is not a live block would corrupt the tiling; drop it.
    // A block already free (a double free) is recognised by its used bit.
    if (!heapIsUsedBlock(heap, data)) return;
    Hdr h = headerOf(data);
    int bs = blockSize(h);
    poison(data, bs);
    // Both neighbours' headers are needed; fetch the one before while the
    // one after is read.
    __builtin_prefetch(h - kHeaderBytes - prevSize(h));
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
        classInsert(heap, classOf(merged), prev);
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
    unpoison(data, old);  // the copy may take the old block's padding too
    std::memcpy(fresh, data, static_cast<std::size_t>(old < size ? old : size));
    heapFree(heap, data);
    return fresh;
}
