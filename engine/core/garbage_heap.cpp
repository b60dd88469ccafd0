// CGarbageHeap; see garbage_heap.h.
#include "engine/core/garbage_heap.h"

#include <climits>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

namespace {

// Size and free flag share one word, so a free block of 0x100 bytes is stored as 0x80000100. A
// size comes from an int and therefore fits in the low 31 bits.
const unsigned int kFreeBit = 0x80000000u;
const unsigned int kSizeMask = 0x7FFFFFFFu;

inline bool isFree(const CGarbageHeap::SBlock& b) { return (b.size & kFreeBit) != 0; }
inline unsigned int sizeOf(const CGarbageHeap::SBlock& b) { return b.size & kSizeMask; }

}  // namespace

CGarbageHeap::CGarbageHeap()
    : alignment(1), maxBlocks(0), count(0), memory(0), size(0), tableKind(0), blocks(nullptr) {}

CGarbageHeap::~CGarbageHeap() { freeTable(); }

// tableKind must still name the allocator that made the table, which is why init calls this before
// storing the new kind.
void CGarbageHeap::freeTable() {
    if (!blocks) return;
    if (tableKind == 1) ourFree(blocks);
    else if (tableKind == 2) ourFree2(blocks);
    else delete[] blocks;
    blocks = nullptr;
}

void CGarbageHeap::kill() {
    freeTable();
    alignment = 1;
    maxBlocks = 0;
    count = 0;
    memory = 0;
    size = 0;
}

// Starts with one free entry covering the whole memory, or with an empty table when memorySize is
// not positive. Earlier blocks are forgotten.
void CGarbageHeap::init(unsigned long memoryStart, int memorySize, int blockAlignment, int tableSize, int kind) {
    freeTable();
    if (tableSize < 1) tableSize = 1;
    // Keeps the byte count below within an int.
    if (tableSize > INT_MAX / static_cast<int>(sizeof(SBlock))) GTFO("out of memory");
    tableKind = kind;
    int bytes = tableSize * static_cast<int>(sizeof(SBlock));
    if (kind == 1) blocks = static_cast<SBlock*>(ourMalloc(bytes));
    else if (kind == 2) blocks = static_cast<SBlock*>(ourMalloc2(bytes));
    else blocks = new SBlock[tableSize];
    if (!blocks) GTFO("out of memory");
    alignment = blockAlignment > 0 ? blockAlignment : 1;
    maxBlocks = tableSize;
    memory = memoryStart;
    size = memorySize > 0 ? memorySize : 0;
    count = 0;
    if (size > 0) {
        blocks[0].offset = 0;
        blocks[0].size = static_cast<unsigned int>(size) | kFreeBit;
        count = 1;
    }
}

// The caller makes sure that count is below maxBlocks; index may equal count, which appends.
void CGarbageHeap::insertEntry(int index, const SBlock& block) {
    std::memmove(blocks + index + 1, blocks + index, static_cast<size_t>(count - index) * sizeof(SBlock));
    blocks[index] = block;
    count += 1;
}

void CGarbageHeap::removeEntry(int index) {
    std::memmove(blocks + index, blocks + index + 1, static_cast<size_t>(count - index - 1) * sizeof(SBlock));
    count -= 1;
}

// Best fit: the smallest free block that is large enough, the lowest address winning a tie.
unsigned long CGarbageHeap::allocMemory(int request) {
    if (request <= 0 || request > size || !blocks) return 0;
    // Rounds up to the alignment: 10 bytes at alignment 8 give (10 + 7) / 8 * 8 = 16. Offsets, not
    // addresses, become multiples of it, so `memory` itself has to be aligned too.
    long rounded = (static_cast<long>(request) + alignment - 1) / alignment * alignment;
    if (rounded > size) return 0;
    unsigned int need = static_cast<unsigned int>(rounded);

    int best = -1;
    unsigned int bestSize = 0;
    for (int i = 0; i < count; ++i) {
        if (!isFree(blocks[i])) continue;
        unsigned int s = sizeOf(blocks[i]);
        if (s < need || (best >= 0 && s >= bestSize)) continue;
        best = i;
        bestSize = s;
        if (s == need) break;
    }
    if (best < 0) return 0;

    unsigned int remainder = bestSize - need;
    if (remainder > 0) {
        if (best + 1 < count && isFree(blocks[best + 1])) {
            blocks[best + 1].offset -= remainder;
            blocks[best + 1].size = (sizeOf(blocks[best + 1]) + remainder) | kFreeBit;
        } else {
            // Splitting needs one more entry. With a full table the call fails before anything has
            // changed, though an exact fit still succeeds.
            if (count >= maxBlocks) return 0;
            SBlock rest = {blocks[best].offset + need, remainder | kFreeBit};
            insertEntry(best + 1, rest);
        }
    }
    blocks[best].size = need;
    return memory + blocks[best].offset;
}

// Finds the block by binary search, relying on the entries being sorted by offset, then merges it
// with free neighbours.
void CGarbageHeap::freeMemory(unsigned long address) {
    if (address == 0 || !blocks || address < memory) return;
    unsigned long off = address - memory;
    int lo = 0, hi = count - 1, index = -1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (blocks[mid].offset == off) {
            index = mid;
            break;
        }
        if (blocks[mid].offset < off) lo = mid + 1;
        else hi = mid - 1;
    }
    if (index < 0 || isFree(blocks[index])) return;

    unsigned int bytes = sizeOf(blocks[index]);
    // The following entry is merged first, because removing it leaves index valid. Freeing 16
    // bytes between free blocks of 32 and 64 gives 80 here, then 112 in the previous entry.
    if (index + 1 < count && isFree(blocks[index + 1])) {
        bytes += sizeOf(blocks[index + 1]);
        removeEntry(index + 1);
    }
    if (index > 0 && isFree(blocks[index - 1])) {
        blocks[index - 1].size = (sizeOf(blocks[index - 1]) + bytes) | kFreeBit;
        removeEntry(index);
    } else {
        blocks[index].size = bytes | kFreeBit;
    }
}

// The sum may be spread over several holes, so a request of this size can fail until
// garbageCollect has joined them.
int CGarbageHeap::totalFreeBytes() const {
    long total = 0;
    for (int i = 0; i < count; ++i)
        if (isFree(blocks[i])) total += sizeOf(blocks[i]);
    return static_cast<int>(total);
}

// Each pass slides the used blocks after the lowest hole down to the next free entry, which
// absorbs the hole. Free 16, used 32, free 8, used 24 becomes used 32, free 24, used 24, then used
// 32, used 24, free 24. A block behind several holes moves, and is reported, once per pass.
void CGarbageHeap::garbageCollect(GarbageMoveCallback moveCallback) {
    for (;;) {
        int hole = -1;
        // The last entry is left out: free space there is already where it belongs.
        for (int i = 0; i + 1 < count; ++i) {
            if (isFree(blocks[i])) {
                hole = i;
                break;
            }
        }
        if (hole < 0) return;

        unsigned int gap = sizeOf(blocks[hole]);
        bool metFree = false;
        for (int i = hole + 1; i < count; ++i) {
            SBlock& b = blocks[i];
            if (isFree(b)) {
                b.offset -= gap;
                b.size = (sizeOf(b) + gap) | kFreeBit;
                metFree = true;
                break;
            }
            unsigned long oldAddress = memory + b.offset;
            unsigned long newAddress = oldAddress - gap;
            // Source and destination overlap when the block is larger than the gap, hence memmove.
            // Going upwards, each move overwrites only the hole or bytes already moved.
            std::memmove(reinterpret_cast<void*>(newAddress), reinterpret_cast<void*>(oldAddress), sizeOf(b));
            b.offset -= gap;
            // The table is in mid-change here, so the callback must not allocate from or free to
            // this heap.
            if (moveCallback) moveCallback(newAddress, oldAddress);
        }
        // The hole's entry goes before the closing free entry is added, so
        // a full table never stops the compaction.
        removeEntry(hole);
        if (!metFree) {
            SBlock tail = {static_cast<unsigned int>(size) - gap, gap | kFreeBit};
            insertEntry(count, tail);
        }
    }
}
