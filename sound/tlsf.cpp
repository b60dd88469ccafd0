// TLSF allocator (see tlsf.h), written from the published description of
// the two-level segregated fit scheme.
#include "sound/tlsf.h"

#include <cstring>

namespace {

const uint32_t kAlignShift = 2;                      // 4-byte granularity
const uint32_t kSlShift = 5;                         // 32 sub-classes
const uint32_t kSlCount = 1u << kSlShift;
const uint32_t kFlShift = kSlShift + kAlignShift;    // 7: classes below 128 bytes are exact
const uint32_t kSmallBlock = 1u << kFlShift;         // 128
const uint32_t kFlMax = 30;                          // blocks below 1 GB (2^30)
const uint32_t kFlCount = kFlMax - kFlShift + 1;     // 24
const uint32_t kHeader = 8;                          // prevPhys + size words
const uint32_t kMinBlock = 8;                        // room for the two free links
const uint32_t kMaxBlock = 1u << kFlMax;
// Sizes are kept in multiples of 8 and the first payload is placed on an
// 8-byte boundary, so every block can hold pointers and 64-bit fields.
const uint32_t kGranule = 8;
const uint32_t kFreeBit = 1;
const uint32_t kPrevFreeBit = 2;
const uint32_t kSizeMask = ~3u;

struct SControl {
    uint32_t flBitmap;
    uint32_t slBitmap[kFlCount];
    uint32_t heads[kFlCount][kSlCount];  // offsets of the first free block, 0 for none
    uint32_t firstBlock;                 // offset of the first block
    uint32_t reserved;
};
static_assert(sizeof(SControl) == 3180, "control record size");

inline uint8_t* base(SControl* c) { return reinterpret_cast<uint8_t*>(c); }
inline uint32_t& word(SControl* c, uint32_t offset) { return *reinterpret_cast<uint32_t*>(base(c) + offset); }

// Block fields at block offset b.
inline uint32_t& prevPhys(SControl* c, uint32_t b) { return word(c, b); }
inline uint32_t& sizeWord(SControl* c, uint32_t b) { return word(c, b + 4); }
inline uint32_t& nextFree(SControl* c, uint32_t b) { return word(c, b + 8); }
inline uint32_t& prevFree(SControl* c, uint32_t b) { return word(c, b + 12); }
inline uint32_t blockSize(SControl* c, uint32_t b) { return sizeWord(c, b) & kSizeMask; }
inline bool isFree(SControl* c, uint32_t b) { return sizeWord(c, b) & kFreeBit; }
inline bool isPrevFree(SControl* c, uint32_t b) { return sizeWord(c, b) & kPrevFreeBit; }
inline uint32_t nextPhys(SControl* c, uint32_t b) { return b + kHeader + blockSize(c, b); }
inline void setSize(SControl* c, uint32_t b, uint32_t size) { sizeWord(c, b) = size | (sizeWord(c, b) & 3); }

inline void setFree(SControl* c, uint32_t b, bool free)
{
    uint32_t next = nextPhys(c, b);
    if (free) {
        sizeWord(c, b) |= kFreeBit;
        sizeWord(c, next) |= kPrevFreeBit;
        prevPhys(c, next) = b;
    } else {
        sizeWord(c, b) &= ~kFreeBit;
        sizeWord(c, next) &= ~kPrevFreeBit;
    }
}

inline uint32_t fls(uint32_t v)  // index of the highest set bit; v != 0
{
    return 31u - uint32_t(__builtin_clz(v));
}

inline uint32_t ffs(uint32_t v)  // index of the lowest set bit; v != 0
{
    return uint32_t(__builtin_ctz(v));
}

void mapping(uint32_t size, uint32_t* fl, uint32_t* sl)
{
    if (size < kSmallBlock) {
        *fl = 0;
        *sl = size >> kAlignShift;
    } else {
        uint32_t top = fls(size);
        *sl = (size >> (top - kSlShift)) ^ kSlCount;
        *fl = top - kFlShift + 1;
    }
}

// The class whose every block can hold size bytes.
void mappingSearch(uint32_t size, uint32_t* fl, uint32_t* sl)
{
    if (size >= kSmallBlock)
        size += (1u << (fls(size) - kSlShift)) - 1;
    mapping(size, fl, sl);
}

void removeFree(SControl* c, uint32_t b, uint32_t fl, uint32_t sl)
{
    uint32_t next = nextFree(c, b), prev = prevFree(c, b);
    if (next)
        prevFree(c, next) = prev;
    if (prev)
        nextFree(c, prev) = next;
    if (c->heads[fl][sl] == b) {
        c->heads[fl][sl] = next;
        if (!next) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (!c->slBitmap[fl])
                c->flBitmap &= ~(1u << fl);
        }
    }
}

void insertFree(SControl* c, uint32_t b)
{
    uint32_t fl, sl;
    mapping(blockSize(c, b), &fl, &sl);
    uint32_t head = c->heads[fl][sl];
    nextFree(c, b) = head;
    prevFree(c, b) = 0;
    if (head)
        prevFree(c, head) = b;
    c->heads[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

void unlinkFree(SControl* c, uint32_t b)
{
    uint32_t fl, sl;
    mapping(blockSize(c, b), &fl, &sl);
    removeFree(c, b, fl, sl);
}

// First free block of at least size bytes, taken off its list; 0 when none.
uint32_t takeSuitable(SControl* c, uint32_t size)
{
    if (size >= kMaxBlock)
        return 0;
    uint32_t fl, sl;
    mappingSearch(size, &fl, &sl);
    if (fl >= kFlCount)
        return 0;
    uint32_t slMap = c->slBitmap[fl] & (~0u << sl);
    if (!slMap) {
        uint32_t flMap = fl + 1 < 32 ? c->flBitmap & (~0u << (fl + 1)) : 0;
        if (!flMap)
            return 0;
        fl = ffs(flMap);
        slMap = c->slBitmap[fl];
    }
    sl = ffs(slMap);
    uint32_t b = c->heads[fl][sl];
    removeFree(c, b, fl, sl);
    return b;
}

// Splits the free block b so that it holds size bytes; the rest goes back
// to the free lists when it can form a block.
void trimTail(SControl* c, uint32_t b, uint32_t size)
{
    uint32_t total = blockSize(c, b);
    if (total < size + kHeader + kMinBlock)
        return;
    uint32_t rest = b + kHeader + size;
    sizeWord(c, rest) = 0;
    setSize(c, rest, total - size - kHeader);
    setSize(c, b, size);
    // The tail is free; b stays free until the caller marks it used.
    sizeWord(c, rest) |= kPrevFreeBit;
    prevPhys(c, rest) = b;
    setFree(c, rest, true);
    insertFree(c, rest);
}

uint32_t adjustSize(size_t size)
{
    if (size == 0 || size >= kMaxBlock)
        return 0;
    uint32_t s = (uint32_t(size) + kGranule - 1) & ~(kGranule - 1);
    return s < kMinBlock ? kMinBlock : s;
}

void* useBlock(SControl* c, uint32_t b, uint32_t size)
{
    trimTail(c, b, size);
    setFree(c, b, false);
    return base(c) + b + kHeader;
}

uint32_t offsetOf(SControl* c, const void* payload)
{
    return uint32_t(static_cast<const uint8_t*>(payload) - base(c)) - kHeader;
}

}  // namespace

size_t tlsf_overhead()
{
    return sizeof(SControl);
}

tlsf_t tlsf_create(void* memory, size_t bytes)
{
    if (!memory || bytes < sizeof(SControl) + 2 * kHeader + kMinBlock)
        return nullptr;
    uintptr_t start = uintptr_t(memory);
    uint32_t first = uint32_t(sizeof(SControl));
    while ((start + first + kHeader) % kGranule)
        first += 4;
    if (bytes < first + 2 * kHeader + kMinBlock)
        return nullptr;
    size_t blockBytes = (bytes - first - 2 * kHeader) & ~size_t(kGranule - 1);
    if (blockBytes >= kMaxBlock)
        return nullptr;
    SControl* c = static_cast<SControl*>(memory);
    memset(c, 0, sizeof *c);
    c->firstBlock = first;
    prevPhys(c, first) = 0;
    sizeWord(c, first) = uint32_t(blockBytes);
    uint32_t sentinel = nextPhys(c, first);
    prevPhys(c, sentinel) = 0;
    sizeWord(c, sentinel) = 0;  // a used block of size 0 ends the pool
    setFree(c, first, true);
    insertFree(c, first);
    return c;
}

void tlsf_destroy(tlsf_t) {}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    SControl* c = static_cast<SControl*>(tlsf);
    uint32_t s = adjustSize(size);
    if (!c || !s)
        return nullptr;
    uint32_t b = takeSuitable(c, s);
    return b ? useBlock(c, b, s) : nullptr;
}

void* tlsf_memalign(tlsf_t tlsf, size_t alignment, size_t size)
{
    SControl* c = static_cast<SControl*>(tlsf);
    uint32_t s = adjustSize(size);
    if (!c || !s)
        return nullptr;
    if (alignment <= kGranule)
        return tlsf_malloc(tlsf, size);
    if (alignment & (alignment - 1) || alignment > kMaxBlock)
        return nullptr;
    uint32_t align = uint32_t(alignment);
    // Room for the block, the worst alignment gap and a free block before it.
    uint32_t b = takeSuitable(c, s + align + kHeader + kMinBlock);
    if (!b)
        return nullptr;
    uintptr_t payload = uintptr_t(base(c) + b + kHeader);
    uintptr_t aligned = (payload + align - 1) & ~uintptr_t(align - 1);
    uint32_t gap = uint32_t(aligned - payload);
    if (gap && gap < kHeader + kMinBlock) {
        aligned = (payload + kHeader + kMinBlock + align - 1) & ~uintptr_t(align - 1);
        gap = uint32_t(aligned - payload);
    }
    if (gap) {
        // The gap becomes a free block of its own in front.
        uint32_t total = blockSize(c, b);
        uint32_t moved = b + gap;
        sizeWord(c, moved) = 0;
        setSize(c, moved, total - gap);
        setSize(c, b, gap - kHeader);
        prevPhys(c, moved) = b;
        sizeWord(c, moved) |= kPrevFreeBit;
        setFree(c, moved, true);  // moved stays free until used below
        insertFree(c, b);
        b = moved;
    }
    return useBlock(c, b, s);
}

void tlsf_free(tlsf_t tlsf, void* block)
{
    SControl* c = static_cast<SControl*>(tlsf);
    if (!c || !block)
        return;
    uint32_t b = offsetOf(c, block);
    setFree(c, b, true);
    if (isPrevFree(c, b)) {
        uint32_t prev = prevPhys(c, b);
        unlinkFree(c, prev);
        setSize(c, prev, blockSize(c, prev) + kHeader + blockSize(c, b));
        b = prev;
        setFree(c, b, true);
    }
    uint32_t next = nextPhys(c, b);
    if (isFree(c, next)) {
        unlinkFree(c, next);
        setSize(c, b, blockSize(c, b) + kHeader + blockSize(c, next));
        setFree(c, b, true);
    }
    insertFree(c, b);
}

size_t tlsf_block_size(const void* block)
{
    if (!block)
        return 0;
    const uint32_t* sizeField = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(block) - 4);
    return *sizeField & kSizeMask;
}

bool tlsf_check(tlsf_t tlsf)
{
    SControl* c = static_cast<SControl*>(tlsf);
    if (!c)
        return false;
    uint32_t freeCount = 0;
    bool prevWasFree = false;
    uint32_t prev = 0;
    for (uint32_t b = c->firstBlock;; b = nextPhys(c, b)) {
        if (isPrevFree(c, b) != prevWasFree)
            return false;
        if (prevWasFree && prevPhys(c, b) != prev)
            return false;
        if (blockSize(c, b) == 0)
            break;  // the sentinel
        bool free = isFree(c, b);
        if (free && prevWasFree)
            return false;  // two free neighbours should have merged
        if (free) {
            ++freeCount;
            uint32_t fl, sl;
            mapping(blockSize(c, b), &fl, &sl);
            if (!(c->slBitmap[fl] & (1u << sl)))
                return false;
        }
        prevWasFree = free;
        prev = b;
    }
    uint32_t listed = 0;
    for (uint32_t fl = 0; fl < kFlCount; ++fl) {
        for (uint32_t sl = 0; sl < kSlCount; ++sl) {
            bool bit = c->slBitmap[fl] & (1u << sl);
            if (bit != (c->heads[fl][sl] != 0))
                return false;
            for (uint32_t b = c->heads[fl][sl]; b; b = nextFree(c, b)) {
                uint32_t f, s;
                mapping(blockSize(c, b), &f, &s);
                if (f != fl || s != sl || !isFree(c, b))
                    return false;
                ++listed;
            }
        }
        if (bool(c->flBitmap & (1u << fl)) != (c->slBitmap[fl] != 0))
            return false;
    }
    return listed == freeCount;
}
