// The Flash player kit stand-in's memory and its system start and stop.
#include "sdk/flash/gfx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "sdk/flash/control.h"
#include "sdk/os/hostmem.h"

namespace {

// Implements the kit's memory and its running state. GSysAllocStatic carves caller-owned blocks
// first fit, with its free and used ranges recorded in a side book on the host heap; GMemory puts
// a small header before each block and takes it from the running kit's allocator or, with none
// set, from the host heap. GSystem::Init and Destroy switch between the two by setting and
// clearing sAllocator, and Init also records the start and tells the listener. Everything is plain
// file-level state without locks.
bool sInitialized = false;
GSysAllocBase* sAllocator = nullptr;
GMemoryHeap sGlobalHeap;
int sLiveKitBlocks = 0;
GFlashControlStart sLastStart = {};
int sStartCount = 0;
int sDestroyCount = 0;
GFlashControlStartListener sListener = nullptr;
void* sListenerUser = nullptr;

// Allocations are rounded to this and aligned at least to it.
const std::size_t kGrain = 16;
// GMemory's header before each block: the size and where it came from.
struct SBlockHeader {
    // The size the caller asked for, without the header; GMemory::Free adds the header back.
    std::size_t size;
    // 1 when the kit's allocator gave the block, 0 for the host heap. Free must go by this and not
    // by the current state, since the kit may have started or stopped in between.
    std::size_t fromKit;
};
static_assert(sizeof(SBlockHeader) == kGrain, "the header keeps the block aligned");

struct SRange {
    std::uintptr_t start;
    std::size_t size;
};

// Free and used ranges of every allocator, kept apart from the blocks so a
// stray write into a block cannot break the bookkeeping.
struct SAllocBook {
    // Books are found by the allocator's address. The destructor must drop its book, or a later
    // allocator at the same address would inherit the old ranges.
    const GSysAllocStatic* owner;
    HostVector<SRange> freeRanges;  // sorted by start, coalesced
    HostVector<SRange> usedRanges;  // sorted by start
    HostVector<SRange> segments;    // ranges never merge across two
};

// Two caller blocks may happen to adjoin in memory. Without this test their free ranges would
// merge and one allocation could straddle both.
bool sameSegment(const SAllocBook& book, std::uintptr_t a, std::uintptr_t b)
{
    for (const SRange& segment : book.segments)
        if (a >= segment.start && a < segment.start + segment.size)
            return b >= segment.start && b < segment.start + segment.size;
    return false;
}
// Never destroyed: allocators may outlive static destruction.
HostVector<SAllocBook*>& books()
{
    static HostVector<SAllocBook*>* list = new (OSHostAlloc(sizeof(HostVector<SAllocBook*>))) HostVector<SAllocBook*>();
    return *list;
}

// The list holds pointers, so a returned book stays where it is when more books are added.
SAllocBook* findBook(const GSysAllocStatic* owner, bool make)
{
    for (SAllocBook* book : books())
        if (book->owner == owner)
            return book;
    if (!make)
        return nullptr;
    SAllocBook* book = new (OSHostAlloc(sizeof(SAllocBook))) SAllocBook();
    book->owner = owner;
    books().push_back(book);
    return book;
}

// Inserts in address order and then joins neighbours. With 0x100+0x20 and 0x140+0x20 free, adding
// 0x120+0x20 first merges forward to 0x120+0x40, then backward to a single 0x100+0x60.
void addFreeRange(SAllocBook& book, std::uintptr_t start, std::size_t size)
{
    auto at = std::lower_bound(book.freeRanges.begin(), book.freeRanges.end(), start,
                               [](const SRange& r, std::uintptr_t s) { return r.start < s; });
    at = book.freeRanges.insert(at, SRange{start, size});
    // Merge with the next range, then with the previous.
    auto next = at + 1;
    if (next != book.freeRanges.end() && at->start + at->size == next->start &&
        sameSegment(book, at->start, next->start)) {
        at->size += next->size;
        // Erasing the later element leaves the iterator at valid for the backward merge.
        book.freeRanges.erase(next);
    }
    if (at != book.freeRanges.begin()) {
        auto prev = at - 1;
        if (prev->start + prev->size == at->start && sameSegment(book, prev->start, at->start)) {
            prev->size += at->size;
            book.freeRanges.erase(at);
        }
    }
}

// Matches only the exact start of a used range. A pointer into the middle of a block, or one
// already freed, is not found, which is how Free and ReallocInPlace refuse it.
HostVector<SRange>::iterator findUsed(SAllocBook& book, std::uintptr_t start)
{
    auto at = std::lower_bound(book.usedRanges.begin(), book.usedRanges.end(), start,
                               [](const SRange& r, std::uintptr_t s) { return r.start < s; });
    if (at != book.usedRanges.end() && at->start == start)
        return at;
    return book.usedRanges.end();
}

// to must be a power of two for the mask to work: 20 rounded to 16 is 35 with the low four bits
// cleared, 32.
std::size_t roundUp(std::size_t value, std::size_t to)
{
    return (value + to - 1) & ~(to - 1);
}

}  // namespace

// ---- GSysAllocStatic ----------------------------------------------------------

GSysAllocStatic::~GSysAllocStatic()
{
    for (std::size_t i = 0; i < books().size(); ++i)
        if (books()[i]->owner == this) {
            // The book was built by placement new in OSHostAlloc memory, so it is destroyed by
            // hand and returned with OSHostFree, not delete.
            books()[i]->~SAllocBook();
            OSHostFree(books()[i]);
            books().erase(books().begin() + std::ptrdiff_t(i));
            return;
        }
}

void GSysAllocStatic::AddMemSegment(void* mem, unsigned size)
{
    // Two grains are the least that surely leaves one after trimming both ends: 32 bytes at 0x1008
    // keep 0x1010 to 0x1020.
    if (!mem || size < 2 * kGrain || segmentCount >= kMaxSegments)
        return;
    // The size is recorded untrimmed, so GetTotalSpace may report a little more than can be handed
    // out.
    segments[segmentCount].mem = mem;
    segments[segmentCount].size = size;
    ++segmentCount;
    // The usable part starts at the first grain boundary.
    const std::uintptr_t start = roundUp(reinterpret_cast<std::uintptr_t>(mem), kGrain);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(mem) + size) & ~std::uintptr_t(kGrain - 1);
    if (end > start) {
        SAllocBook* book = findBook(this, true);
        book->segments.push_back(SRange{start, end - start});
        addFreeRange(*book, start, end - start);
    }
}

std::size_t GSysAllocStatic::GetTotalSpace() const
{
    std::size_t total = 0;
    for (int i = 0; i < segmentCount; ++i)
        total += segments[i].size;
    return total;
}

bool GSysAllocStatic::Owns(const void* ptr) const
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(ptr);
    for (int i = 0; i < segmentCount; ++i) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(segments[i].mem);
        if (p >= start && p < start + segments[i].size)
            return true;
    }
    return false;
}

void* GSysAllocStatic::Alloc(std::size_t size, std::size_t align)
{
    SAllocBook* book = findBook(this, false);
    // The upper bound keeps the rounding and the address sums below from wrapping around.
    if (!book || size == 0 || size > (std::size_t(1) << 40))
        return nullptr;
    if (align < kGrain)
        align = kGrain;
    // With smaller values already raised to 16, only 16, 32 and 64 pass.
    if ((align & (align - 1)) != 0 || align > 64)
        return nullptr;
    size = roundUp(size, kGrain);
    for (std::size_t i = 0; i < book->freeRanges.size(); ++i) {
        // A copy, because the erase and the addFreeRange calls below change the vector it comes
        // from.
        const SRange range = book->freeRanges[i];
        // Aligning may skip the front of a range. For 0x40 bytes aligned to 64 in 0x1010+0x100,
        // start is 0x1040; 0x1010+0x30 and 0x1080+0x90 go back as free.
        const std::uintptr_t start = roundUp(range.start, align);
        if (start + size > range.start + range.size)
            continue;
        // Carve [start, start + size) out of the range.
        book->freeRanges.erase(book->freeRanges.begin() + std::ptrdiff_t(i));
        if (start > range.start)
            addFreeRange(*book, range.start, start - range.start);
        const std::uintptr_t end = range.start + range.size;
        if (end > start + size)
            addFreeRange(*book, start + size, end - (start + size));
        // Inserted in address order, since findUsed searches by halving.
        auto at = std::lower_bound(book->usedRanges.begin(), book->usedRanges.end(), start,
                                   [](const SRange& r, std::uintptr_t s) { return r.start < s; });
        book->usedRanges.insert(at, SRange{start, size});
        // Counts the rounded size, so a request for 20 bytes adds 32; Free subtracts the same
        // recorded size.
        usedSpace += size;
        return reinterpret_cast<void*>(start);
    }
    return nullptr;
}

// The size comes from the book; the size and alignment passed in are ignored.
bool GSysAllocStatic::Free(void* ptr, std::size_t, std::size_t)
{
    SAllocBook* book = findBook(this, false);
    if (!book || !ptr)
        return false;
    auto used = findUsed(*book, reinterpret_cast<std::uintptr_t>(ptr));
    if (used == book->usedRanges.end())
        return false;
    const SRange range = *used;
    book->usedRanges.erase(used);
    usedSpace -= range.size;
    addFreeRange(*book, range.start, range.size);
    return true;
}

// The old size and alignment are ignored in favour of the book. A false return leaves the block
// and the book as they were.
bool GSysAllocStatic::ReallocInPlace(void* ptr, std::size_t, std::size_t newSize, std::size_t)
{
    SAllocBook* book = findBook(this, false);
    if (!book || !ptr || newSize == 0)
        return false;
    auto used = findUsed(*book, reinterpret_cast<std::uintptr_t>(ptr));
    if (used == book->usedRanges.end())
        return false;
    newSize = roundUp(newSize, kGrain);
    const std::uintptr_t end = used->start + used->size;
    if (newSize <= used->size) {
        // Shrinking a 64-byte block to 20 keeps 32 bytes and frees the last 32. When rounding
        // gives the same size, freed is 0 and no empty range is added.
        const std::size_t freed = used->size - newSize;
        used->size = newSize;
        usedSpace -= freed;
        if (freed)
            addFreeRange(*book, end - freed, freed);
        return true;
    }
    const std::size_t more = newSize - used->size;
    for (std::size_t i = 0; i < book->freeRanges.size(); ++i) {
        SRange& range = book->freeRanges[i];
        if (range.start != end || !sameSegment(*book, used->start, range.start))
            continue;
        // Free ranges do not overlap, so no other one can start at the block's end; if this one is
        // too short, the search is over.
        if (range.size < more)
            return false;
        // Taking from the front only raises the start within the range's own bounds, so the list
        // stays sorted.
        range.start += more;
        range.size -= more;
        if (range.size == 0)
            book->freeRanges.erase(book->freeRanges.begin() + std::ptrdiff_t(i));
        used->size = newSize;
        usedSpace += more;
        return true;
    }
    return false;
}

// ---- GMemory -------------------------------------------------------------------

int GMemoryHeap::DumpMemoryLeaks() const
{
    return sLiveKitBlocks;
}

void* GMemory::Alloc(std::size_t size)
{
    if (size > (std::size_t(1) << 40))
        return nullptr;
    // A request for 0 bytes still gets a block with a header, so the result is a non-null pointer
    // that Free accepts.
    const std::size_t total = size + sizeof(SBlockHeader);
    SBlockHeader* header = nullptr;
    if (sAllocator) {
        header = static_cast<SBlockHeader*>(sAllocator->Alloc(total, kGrain));
        if (!header)
            return nullptr;
        header->fromKit = 1;
        // Only blocks from the kit's allocator are counted; host heap blocks never show up in
        // DumpMemoryLeaks.
        ++sLiveKitBlocks;
    } else {
        header = static_cast<SBlockHeader*>(OSHostAlloc(total));
        header->fromKit = 0;
    }
    header->size = size;
    return header + 1;
}

void GMemory::Free(void* memory)
{
    if (!memory)
        return;
    // The header lies directly before the pointer, so only pointers from GMemory::Alloc may be
    // passed in.
    SBlockHeader* header = static_cast<SBlockHeader*>(memory) - 1;
    if (!header->fromKit) {
        OSHostFree(header);
        return;
    }
    // A kit block freed after the kit stopped lies in blocks the caller
    // owns again: there is nothing left to give back.
    if (sAllocator && sAllocator->Free(header, header->size + sizeof(SBlockHeader), kGrain))
        --sLiveKitBlocks;
}

GMemoryHeap* GMemory::GetGlobalHeap()
{
    return sInitialized ? &sGlobalHeap : nullptr;
}

// ---- GSystem -------------------------------------------------------------------

void GSystem::Init(const GMemoryHeapDesc& desc, GSysAllocBase* allocator)
{
    if (sInitialized)
        return;
    sInitialized = true;
    sAllocator = allocator;
    sGlobalHeap = GMemoryHeap();
    // Blocks left over from an earlier run are not counted against this one.
    sLiveKitBlocks = 0;
    GFlashControlStart start = {};
    start.desc = desc;
    // Another kind of allocator, or a null one, leaves the segment count and sizes at zero. With a
    // null allocator the kit counts as started, yet GMemory keeps using the host heap.
    if (const GSysAllocStatic* blocks = dynamic_cast<const GSysAllocStatic*>(allocator)) {
        start.segmentCount = blocks->GetSegmentCount();
        for (int i = 0; i < start.segmentCount; ++i)
            start.segmentSizes[i] = blocks->GetSegmentSize(i);
    }
    // Stored and counted before the listener runs, so the listener can already read this start
    // through the getters.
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
    // From here GMemory::Alloc uses the host heap. The live block count is kept, so a heap pointer
    // taken earlier can still report what was not freed.
    sAllocator = nullptr;
    ++sDestroyCount;
}

bool GSystem::IsInitialized()
{
    return sInitialized;
}

// Replaces the previous listener and is not told of a start that has already happened.
void GFlashControlSetStartListener(GFlashControlStartListener listener, void* user)
{
    sListener = listener;
    sListenerUser = user;
}

// Refers to the one stored record, which the next Init overwrites.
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
