// CGarbageHeap: a compacting heap over caller-owned memory.
//
// A table of entries (start, size with bit 31 set while free), sorted by
// address, tiles the managed memory without gaps; two free entries are never
// neighbours. garbageCollect packs the used blocks to the start of the
// memory, in their order, and reports every moved block (new address, old
// address) after its bytes have moved, so that the owner can fix its
// pointers. The table comes from MEM1 (kind 1), MEM2 (kind 2) or new[]
// (any other kind). No lock: one thread at a time.
#pragma once

typedef void (*GarbageMoveCallback)(unsigned long newAddress, unsigned long oldAddress);

class CGarbageHeap {
public:
    CGarbageHeap();
    ~CGarbageHeap();

    void init(unsigned long memory, int size, int alignment, int maxBlocks, int tableKind);
    void kill();

    // Address of a new block of at least size bytes, or 0.
    unsigned long allocMemory(int size);
    // 0, addresses that are not the start of a block and free blocks are
    // ignored.
    void freeMemory(unsigned long address);
    int totalFreeBytes() const;
    void garbageCollect(GarbageMoveCallback moveCallback);

    struct SBlock {
        unsigned int offset;  // start of the block from `memory`
        unsigned int size;    // bytes; bit 31 set while free
    };

    int alignment;
    int maxBlocks;
    int count;
    unsigned long memory;
    int size;
    int tableKind;
    SBlock* blocks;

private:
    CGarbageHeap(const CGarbageHeap&) = delete;
    CGarbageHeap& operator=(const CGarbageHeap&) = delete;

    void freeTable();
    void insertEntry(int index, const SBlock& block);
    void removeEntry(int index);
};
