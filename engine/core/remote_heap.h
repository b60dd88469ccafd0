// CRemoteHeap: a best-fit heap whose bookkeeping lives outside the memory it
// manages.
//
// The managed memory is never read or written, so it may be memory the
// processor must not touch (graphics or sound memory, memory in use by
// hardware). Blocks are records in a fixed table allocated by init; nothing
// is allocated afterwards. Free blocks are found through a red-black tree
// keyed by size, used blocks through one keyed by address. Record 0 is the
// shared nil node of both trees. Blocks tile the memory in address order
// (next/prev links) and two free blocks are never neighbours. Every block
// size is a multiple of the alignment. No lock: one thread at a time.
#pragma once

class CRemoteHeap {
public:
    CRemoteHeap();
    ~CRemoteHeap();

    // Discards any old table and blocks; maxBlocks records (plus the nil
    // record) are allocated with new[]; out of memory is fatal.
    void init(unsigned long memory, int size, int alignment, int maxBlocks);
    // One free block over the whole memory again.
    void reset();
    // Frees the table; the heap is empty and unusable until init.
    void kill();

    // Address of a new block of at least size bytes, or 0.
    unsigned long allocMemory(int size);
    // Addresses that are not used blocks are ignored.
    void freeMemory(unsigned long address);
    // True when address is the start of a used block.
    bool isUsedBlock(unsigned long address) const { return findUsedRecord(address) != 0; }

    // Checks tiling, totals and both trees (tests and debugging).
    bool validate() const;

    struct SRecord {
        int offset;   // start of the block from `memory`; -1 in spare records
        int size;     // bytes; bit 31 set while the block is free
        int next;     // following block in address order (-1 at the end) or next spare
        int prev;     // preceding block in address order, -1 at the start
        int parent;   // tree links; 0 is the nil record
        int left;
        int right;
        int colour;   // 1 red, 0 black
    };

    int alignment;
    int recordCount;
    unsigned long memory;
    int size;
    SRecord* records;
    int firstBlock;
    int spareRecords;
    int usedBytes;
    int usedBlocks;
    int freeBytes;
    int freeBlocks;
    int spareRecordCount;
    int usedTree;
    int freeTree;

private:
    CRemoteHeap(const CRemoteHeap&) = delete;
    CRemoteHeap& operator=(const CRemoteHeap&) = delete;

    int findSmallestFreeBlock(int size) const;
    // Record of the used block starting at address, or 0 (nil).
    int findUsedRecord(unsigned long address) const;
    void insertBlockIntoBinaryTree(int record, bool byAddress);
    void deleteBlockFromBinaryTree(int record, bool byAddress);
    void deleteFreeBlock(int record);
    void rotateLeft(int record, bool byAddress);
    void rotateRight(int record, bool byAddress);
    void deleteFixup(int record, bool byAddress);
    int takeSpareRecord();
    int key(int record, bool byAddress) const;
    int& root(bool byAddress) { return byAddress ? usedTree : freeTree; }
};
