// The Flash player kit on the host: its system start and stop and its
// memory.
//
// GSysAllocStatic hands the kit up to four caller-owned blocks and
// allocates from them first fit, counting the bytes in use; GSystem::Init
// starts the kit on such an allocator with the global heap's description
// and GSystem::Destroy stops it. While the kit runs, every kit object (the
// loader's states, movie definitions and their bytes, views, object values)
// takes its memory through GMemory from that allocator, so the kit never
// grows beyond the caller's blocks; an allocator whose Alloc fails hands
// back null and the kit's caller decides (the game's wrapper makes it
// fatal). Before Init and after Destroy kit objects live on the host heap.
// The blocks stay the caller's. Main thread only.
#pragma once

#include <cstddef>

class GSysAllocBase {
public:
    virtual ~GSysAllocBase() {}
    // size bytes aligned to align (a power of two, at most 64); null when
    // the allocator cannot.
    virtual void* Alloc(std::size_t size, std::size_t align) = 0;
    // Memory of this allocator; false when it is not.
    virtual bool Free(void* ptr, std::size_t size, std::size_t align) = 0;
    // Grows or shrinks a block where it lies; false when it cannot.
    virtual bool ReallocInPlace(void* ptr, std::size_t oldSize, std::size_t newSize, std::size_t align) = 0;
};

class GSysAllocStatic : public GSysAllocBase {
public:
    static const int kMaxSegments = 4;

    GSysAllocStatic() {}
    // Forgets the blocks' bookkeeping; the blocks stay the caller's.
    ~GSysAllocStatic() override;
    // A null block, a block too small to hold one allocation, or a fifth
    // block is ignored.
    void AddMemSegment(void* mem, unsigned size);
    int GetSegmentCount() const { return segmentCount; }
    void* GetSegment(int i) const { return (i >= 0 && i < segmentCount) ? segments[i].mem : nullptr; }
    unsigned GetSegmentSize(int i) const { return (i >= 0 && i < segmentCount) ? segments[i].size : 0u; }

    void* Alloc(std::size_t size, std::size_t align) override;
    bool Free(void* ptr, std::size_t size, std::size_t align) override;
    // Shrinks in place, or grows into the free space right after the block.
    bool ReallocInPlace(void* ptr, std::size_t oldSize, std::size_t newSize, std::size_t align) override;

    // Bytes handed out and not freed (the blocks' bookkeeping included),
    // and the sum of the blocks.
    std::size_t GetUsedSpace() const { return usedSpace; }
    std::size_t GetTotalSpace() const;
    // Whether ptr lies inside one of the blocks.
    bool Owns(const void* ptr) const;

private:
    struct SSegment {
        void* mem;
        unsigned size;
    };
    SSegment segments[kMaxSegments] = {};
    int segmentCount = 0;
    std::size_t usedSpace = 0;
};

// The kit's global heap description.
struct GMemoryHeapDesc {
    unsigned Flags;
    unsigned MinAlign;
    unsigned Granularity;
    unsigned Reserve;
    unsigned Threshold;
    unsigned Limit;  // 0: no limit
    unsigned HeapId;
    unsigned Arena;
};

// The kit's heap as its callers see it: releasing cached memory (the
// stand-in keeps none, so it only counts the requests) and reporting the
// blocks still live.
class GMemoryHeap {
public:
    void ReleaseCachedMem() { ++releaseCount; }
    int GetReleaseCount() const { return releaseCount; }
    // The number of kit allocations not yet freed.
    int DumpMemoryLeaks() const;

private:
    int releaseCount = 0;
};

namespace GMemory {
// From the running kit's allocator, else from the host heap; null only
// when the kit's allocator refuses.
void* Alloc(std::size_t size);
// Null is ignored.
void Free(void* memory);
// The global heap while the kit runs, else null.
GMemoryHeap* GetGlobalHeap();
}  // namespace GMemory

namespace GSystem {
// Starts the kit over the allocator's blocks; a second Init before Destroy
// is ignored.
void Init(const GMemoryHeapDesc& desc, GSysAllocBase* allocator);
void Destroy();
bool IsInitialized();
}  // namespace GSystem
