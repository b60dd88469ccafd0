// The Flash player kit on the host: the least the game's kit door uses so
// far, the kit's system start and stop over static memory blocks.
//
// GSysAllocStatic hands the kit up to four caller-owned blocks; GSystem::Init
// starts the kit on them with the global heap's description and
// GSystem::Destroy stops it. The blocks stay the caller's. Main thread only.
#pragma once

class GSysAllocBase {
public:
    virtual ~GSysAllocBase() {}
};

class GSysAllocStatic : public GSysAllocBase {
public:
    static const int kMaxSegments = 4;

    GSysAllocStatic() {}
    // A null block or a size of 0 is ignored; so is a fifth block.
    void AddMemSegment(void* mem, unsigned size);
    int GetSegmentCount() const { return segmentCount; }
    void* GetSegment(int i) const { return (i >= 0 && i < segmentCount) ? segments[i].mem : nullptr; }
    unsigned GetSegmentSize(int i) const { return (i >= 0 && i < segmentCount) ? segments[i].size : 0u; }

private:
    struct SSegment {
        void* mem;
        unsigned size;
    };
    SSegment segments[kMaxSegments] = {};
    int segmentCount = 0;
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

namespace GSystem {
// Starts the kit over the allocator's blocks; a second Init before Destroy
// is ignored.
void Init(const GMemoryHeapDesc& desc, GSysAllocBase* allocator);
void Destroy();
bool IsInitialized();
}  // namespace GSystem
