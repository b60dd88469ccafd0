// CRemoteHeap; see remote_heap.h.
#include "engine/core/remote_heap.h"

#include <climits>

#include "engine/platform/gtfo.h"

namespace {

// The top bit of a record's size marks the block as free and the low 31 bits hold its byte count,
// so a free block of 16 bytes is stored as 0x80000010. Read sizes through sizeOf, because the raw
// value of a free block is negative.
const int kFreeBit = static_cast<int>(0x80000000u);
const int kSizeMask = 0x7FFFFFFF;
// Record 0 is the shared nil node of both trees and never describes a block. Tree links use 0 for
// "none", while the address list and the spare list use -1; mixing the two would make record 0
// look like a block.
const int kNil = 0;
const int kRed = 1;
const int kBlack = 0;

inline bool isFree(const CRemoteHeap::SRecord& r) { return (r.size & kFreeBit) != 0; }
inline int sizeOf(const CRemoteHeap::SRecord& r) { return r.size & kSizeMask; }

}  // namespace

// With no record table, allocMemory returns 0 and freeMemory finds nothing, so the heap refuses
// work until init has run.
CRemoteHeap::CRemoteHeap()
    : alignment(1),
      recordCount(0),
      memory(0),
      size(0),
      records(nullptr),
      firstBlock(-1),
      spareRecords(-1),
      usedBytes(0),
      usedBlocks(0),
      freeBytes(0),
      freeBlocks(0),
      spareRecordCount(0),
      usedTree(0),
      freeTree(0) {}

CRemoteHeap::~CRemoteHeap() { delete[] records; }

// Frees the record table only; the managed memory belongs to the caller and is not touched. init
// calls this first, so a heap can be initialised again without leaking its old table.
void CRemoteHeap::kill() {
    delete[] records;
    records = nullptr;
    alignment = 1;
    recordCount = 0;
    memory = 0;
    size = 0;
    firstBlock = -1;
    spareRecords = -1;
    usedBytes = usedBlocks = freeBytes = freeBlocks = spareRecordCount = 0;
    usedTree = freeTree = 0;
}

void CRemoteHeap::init(unsigned long memoryStart, int memorySize, int blockAlignment, int maxBlocks) {
    kill();
    if (maxBlocks < 1) maxBlocks = 1;
    // Keeps the byte size of the table within an int; the -1 leaves room for the extra nil record.
    if (maxBlocks > INT_MAX / static_cast<int>(sizeof(SRecord)) - 1) GTFO("out of memory");
    records = new SRecord[maxBlocks + 1];
    if (!records) GTFO("out of memory");
    recordCount = maxBlocks + 1;
    memory = memoryStart;
    // A size of zero or less becomes 0. reset then builds no blocks, and each request fails the
    // size test in allocMemory.
    size = memorySize > 0 ? memorySize : 0;
    alignment = blockAlignment > 0 ? blockAlignment : 1;
    reset();
}

// Forgets all blocks at once: record 1 becomes a single free block over the whole memory and the
// later records go on the spare list. Addresses handed out earlier are no longer known to the
// heap.
void CRemoteHeap::reset() {
    if (size == 0 || !records) return;
    SRecord& nil = records[kNil];
    nil.offset = -1;
    nil.size = 0;
    nil.next = nil.prev = -1;
    nil.parent = nil.left = nil.right = kNil;
    nil.colour = kBlack;

    SRecord& all = records[1];
    // Offsets count from the start of the managed memory; allocMemory adds the base address on
    // return.
    all.offset = 0;
    all.size = size | kFreeBit;
    all.next = all.prev = -1;
    all.parent = all.left = all.right = kNil;
    all.colour = kBlack;
    freeTree = 1;
    usedTree = kNil;
    firstBlock = 1;

    // Spare records are chained through next alone. With 4112 blocks allowed there are 4113
    // records: nil, the first free block, and spares 2 to 4112, which makes 4111.
    for (int i = 2; i < recordCount; ++i) {
        records[i].offset = -1;
        records[i].size = 0;
        records[i].next = i + 1 < recordCount ? i + 1 : -1;
        records[i].prev = -1;
        records[i].parent = records[i].left = records[i].right = kNil;
        records[i].colour = kBlack;
    }
    spareRecords = recordCount > 2 ? 2 : -1;
    spareRecordCount = recordCount - 2;
    usedBytes = 0;
    usedBlocks = 0;
    freeBytes = size;
    freeBlocks = 1;
}

// The used tree is ordered by offset, the free tree by size. A record must leave its tree before
// that value changes, or later searches and insertions would take wrong turns.
int CRemoteHeap::key(int record, bool byAddress) const {
    return byAddress ? records[record].offset : sizeOf(records[record]);
}

// Best fit. For a request of 20 with sizes 16, 24 and 40 and 24 at the root, 24 becomes the best,
// the walk goes left to 16, which is too small, then ends and returns 24. An exact fit stops the
// walk at once. Returns nil when no block is large enough.
int CRemoteHeap::findSmallestFreeBlock(int request) const {
    // Visit a node, then its left subtree when the request is smaller, then
    // its right subtree when the node is smaller than the best so far.
    int best = kNil;
    int bestSize = INT_MAX;
    int x = freeTree;
    while (x != kNil) {
        int s = sizeOf(records[x]);
        if (s >= request && (best == kNil || s < bestSize)) {
            best = x;
            bestSize = s;
        }
        if (request < s) {
            x = records[x].left;
        } else if (best == kNil || s < bestSize) {
            x = records[x].right;
        } else {
            break;
        }
    }
    return best;
}

// Moves x down to the left and its right child y up, keeping the in-order sequence. y must be a
// real node. A nil subtree does not get its parent written, since deletion keeps a working value
// there.
void CRemoteHeap::rotateLeft(int x, bool byAddress) {
    SRecord* r = records;
    int y = r[x].right;
    r[x].right = r[y].left;
    if (r[y].left != kNil) r[r[y].left].parent = x;
    r[y].parent = r[x].parent;
    if (r[x].parent == kNil) root(byAddress) = y;
    else if (x == r[r[x].parent].left) r[r[x].parent].left = y;
    else r[r[x].parent].right = y;
    r[y].left = x;
    r[x].parent = y;
}

void CRemoteHeap::rotateRight(int x, bool byAddress) {
    SRecord* r = records;
    int y = r[x].left;
    r[x].left = r[y].right;
    if (r[y].right != kNil) r[r[y].right].parent = x;
    r[y].parent = r[x].parent;
    if (r[x].parent == kNil) root(byAddress) = y;
    else if (x == r[r[x].parent].right) r[r[x].parent].right = y;
    else r[r[x].parent].left = y;
    r[y].right = x;
    r[x].parent = y;
}

// Adds z by its key, which must be set beforehand, then restores the red-black rules. A record has
// one set of tree links, so it can be in only one of the two trees at a time.
void CRemoteHeap::insertBlockIntoBinaryTree(int z, bool byAddress) {
    SRecord* r = records;
    int k = key(z, byAddress);
    int y = kNil;
    int x = root(byAddress);
    while (x != kNil) {
        y = x;
        x = k < key(x, byAddress) ? r[x].left : r[x].right;  // equal keys go right
    }
    r[z].parent = y;
    r[z].left = r[z].right = kNil;
    // A red node leaves all black heights unchanged, so the only rules that can break are two reds
    // in a row and a red root.
    r[z].colour = kRed;
    if (y == kNil) root(byAddress) = z;
    else if (k < key(y, byAddress)) r[y].left = z;
    else r[y].right = z;

    // Nil is black, so the loop also ends when z reaches the root.
    while (r[r[z].parent].colour == kRed) {
        int p = r[z].parent;
        int g = r[p].parent;
        if (p == r[g].left) {
            int u = r[g].right;
            // Red uncle: blackening both parents and reddening the grandparent keeps the black
            // heights, but may clash higher up, so the check moves up two levels.
            if (r[u].colour == kRed) {
                r[p].colour = kBlack;
                r[u].colour = kBlack;
                r[g].colour = kRed;
                z = g;
            } else {
                // z is an inner grandchild. This rotation makes it an outer one, and p and g are
                // read again because z now names the old parent.
                if (z == r[p].right) {
                    z = p;
                    rotateLeft(z, byAddress);
                    p = r[z].parent;
                    g = r[p].parent;
                }
                // The rotation puts a black node on top of the subtree, so nothing above it
                // changes and the loop ends.
                r[p].colour = kBlack;
                r[g].colour = kRed;
                rotateRight(g, byAddress);
            }
        } else {
            int u = r[g].left;
            if (r[u].colour == kRed) {
                r[p].colour = kBlack;
                r[u].colour = kBlack;
                r[g].colour = kRed;
                z = g;
            } else {
                if (z == r[p].left) {
                    z = p;
                    rotateRight(z, byAddress);
                    p = r[z].parent;
                    g = r[p].parent;
                }
                r[p].colour = kBlack;
                r[g].colour = kRed;
                rotateLeft(g, byAddress);
            }
        }
    }
    // Recolouring can carry red up to the root, and the first node of an empty tree is inserted
    // red.
    r[root(byAddress)].colour = kBlack;
}

// Unlinks z using links only, never keys. z must be in the chosen tree.
void CRemoteHeap::deleteBlockFromBinaryTree(int z, bool byAddress) {
    SRecord* r = records;
    // Replaces u by v in u's parent; the nil record's parent is set too, as
    // the fix-up starts from it.
    auto transplant = [&](int u, int v) {
        if (r[u].parent == kNil) root(byAddress) = v;
        else if (u == r[r[u].parent].left) r[r[u].parent].left = v;
        else r[r[u].parent].right = v;
        r[v].parent = r[u].parent;
    };
    int y = z;
    int yColour = r[y].colour;
    int x;
    if (r[z].left == kNil) {
        x = r[z].right;
        transplant(z, r[z].right);
    } else if (r[z].right == kNil) {
        x = r[z].left;
        transplant(z, r[z].left);
    } else {
        // The successor's record is relinked into z's place instead of having its contents copied,
        // because the address list refers to blocks by record index.
        y = r[z].right;  // in-order successor
        while (r[y].left != kNil) y = r[y].left;
        yColour = r[y].colour;
        x = r[y].right;
        // Needed even when x is nil: deleteFixup finds its starting parent through x.
        if (r[y].parent == z) {
            r[x].parent = y;
        } else {
            transplant(y, r[y].right);
            r[y].right = r[z].right;
            r[r[y].right].parent = y;
        }
        transplant(z, y);
        r[y].left = r[z].left;
        r[r[y].left].parent = y;
        // By taking z's colour, y leaves the black heights at z's place unchanged. What is missing
        // is y's colour at its former place, which is why yColour decides on the fix-up.
        r[y].colour = r[z].colour;
    }
    if (yColour == kBlack) deleteFixup(x, byAddress);
    r[z].parent = r[z].left = r[z].right = kNil;
    // Nil's parent was borrowed during the deletion, so it is put back to its resting state for
    // the next operation.
    r[kNil].parent = kNil;
    r[kNil].colour = kBlack;
}

// Paths through x are one black node short. The loop moves this deficit up until a red node or the
// root can absorb it, or a rotation settles it.
void CRemoteHeap::deleteFixup(int x, bool byAddress) {
    SRecord* r = records;
    while (x != root(byAddress) && r[x].colour == kBlack) {
        int p = r[x].parent;
        if (x == r[p].left) {
            int w = r[p].right;
            // A red sibling is rotated above p, which gives x a black sibling and leaves p as its
            // parent, so the cases below apply.
            if (r[w].colour == kRed) {
                r[w].colour = kBlack;
                r[p].colour = kRed;
                rotateLeft(p, byAddress);
                w = r[p].right;
            }
            // Reddening the sibling shortens its side to match, so the whole subtree of p is now
            // one black short and p becomes x.
            if (r[r[w].left].colour == kBlack && r[r[w].right].colour == kBlack) {
                r[w].colour = kRed;
                x = p;
            } else {
                // Only the near nephew is red; rotating at the sibling makes the far one red, as
                // the final step needs.
                if (r[r[w].right].colour == kBlack) {
                    r[r[w].left].colour = kBlack;
                    r[w].colour = kRed;
                    rotateRight(w, byAddress);
                    w = r[p].right;
                }
                r[w].colour = r[p].colour;
                r[p].colour = kBlack;
                r[r[w].right].colour = kBlack;
                rotateLeft(p, byAddress);
                // The rotation has supplied the missing black node, so x is set to the root just
                // to end the loop.
                x = root(byAddress);
            }
        } else {
            int w = r[p].left;
            if (r[w].colour == kRed) {
                r[w].colour = kBlack;
                r[p].colour = kRed;
                rotateRight(p, byAddress);
                w = r[p].left;
            }
            if (r[r[w].right].colour == kBlack && r[r[w].left].colour == kBlack) {
                r[w].colour = kRed;
                x = p;
            } else {
                if (r[r[w].left].colour == kBlack) {
                    r[r[w].right].colour = kBlack;
                    r[w].colour = kRed;
                    rotateLeft(w, byAddress);
                    w = r[p].left;
                }
                r[w].colour = r[p].colour;
                r[p].colour = kBlack;
                r[r[w].left].colour = kBlack;
                rotateRight(p, byAddress);
                x = root(byAddress);
            }
        }
    }
    // A red x turns black here and so makes up for the missing node.
    r[x].colour = kBlack;
}

// The caller must make sure the spare list is not empty, as -1 would be used as an index.
int CRemoteHeap::takeSpareRecord() {
    int s = spareRecords;
    spareRecords = records[s].next;
    spareRecordCount -= 1;
    return s;
}

// Turns a free block's record into a spare one. The caller must first take it out of the free tree
// and read its size and offset, which are wiped here. freeBytes stays as it is, because the space
// passes to a neighbour and is still free.
void CRemoteHeap::deleteFreeBlock(int rec) {
    SRecord& b = records[rec];
    if (b.prev != -1) records[b.prev].next = b.next;
    else firstBlock = b.next;
    if (b.next != -1) records[b.next].prev = b.prev;
    b.offset = -1;
    b.size = 0;
    b.prev = -1;
    b.next = spareRecords;
    spareRecords = rec;
    freeBlocks -= 1;
    spareRecordCount += 1;
}

// Returns the address of a best-fitting block, or 0 when the request cannot be met.
unsigned long CRemoteHeap::allocMemory(int request) {
    if (request <= 0 || request > size || request > freeBytes || freeBlocks == 0 || !records) return 0;
    // Rounds up to the alignment: 10 bytes at alignment 4 become 12. Only sizes are rounded, so
    // addresses are aligned only if the memory start is.
    long rounded = (static_cast<long>(request) + alignment - 1) / alignment * alignment;
    if (rounded > size) return 0;
    int need = static_cast<int>(rounded);

    int best = findSmallestFreeBlock(need);
    if (best == kNil) return 0;
    SRecord& b = records[best];
    int blockBytes = sizeOf(b);
    int remainder = blockBytes - need;
    int follower = b.next;
    bool followerFree = follower != -1 && isFree(records[follower]);
    // A split without a spare record fails before anything has changed.
    if (remainder > 0 && !followerFree && spareRecords == -1) return 0;

    // Size is the free tree's key, so the block leaves the tree before its size is changed.
    deleteBlockFromBinaryTree(best, false);
    b.size = blockBytes;
    // The whole block is counted as used first and any remainder is given back below. Taking 12
    // from a free block of 100 adds 100 and then subtracts 88.
    usedBytes += blockBytes;
    usedBlocks += 1;
    freeBytes -= blockBytes;
    freeBlocks -= 1;

    if (remainder > 0) {
        // A free follower grows downwards over the remainder, which takes no spare record. It is
        // removed and inserted again because its size is its key.
        if (followerFree) {
            SRecord& f = records[follower];
            deleteBlockFromBinaryTree(follower, false);
            f.offset -= remainder;
            f.size = (sizeOf(f) + remainder) | kFreeBit;
            insertBlockIntoBinaryTree(follower, false);
        } else {
            // The tail becomes a new free block right after this one. Taking 12 from a block of
            // 327676 at offset 0 leaves a free block of 327664 at offset 12.
            int s = takeSpareRecord();
            SRecord& n = records[s];
            n.offset = b.offset + need;
            n.size = remainder | kFreeBit;
            n.prev = best;
            n.next = b.next;
            if (b.next != -1) records[b.next].prev = s;
            b.next = s;
            insertBlockIntoBinaryTree(s, false);
            freeBlocks += 1;
        }
        b.size = need;
        usedBytes -= remainder;
        freeBytes += remainder;
    }

    insertBlockIntoBinaryTree(best, true);
    return memory + static_cast<unsigned long>(b.offset);
}

// Matches only the exact start of a used block. Addresses outside the memory, inside a block or in
// free space give nil. The range test comes first so that the offset fits an int.
int CRemoteHeap::findUsedRecord(unsigned long address) const {
    if (!records || address < memory || address - memory >= static_cast<unsigned long>(size)) return kNil;
    int off = static_cast<int>(address - memory);
    int x = usedTree;
    while (x != kNil && records[x].offset != off) x = off < records[x].offset ? records[x].left : records[x].right;
    return x;
}

// Frees the block and merges it with free neighbours on both sides, so that no two free blocks end
// up side by side. An address that is not the start of a used block is ignored.
void CRemoteHeap::freeMemory(unsigned long address) {
    int x = findUsedRecord(address);
    if (x == kNil) return;

    SRecord& b = records[x];
    // Must come before the offset changes below, since the used tree is ordered by offset.
    deleteBlockFromBinaryTree(x, true);
    int bytes = sizeOf(b);
    usedBytes -= bytes;
    usedBlocks -= 1;
    freeBytes += bytes;
    freeBlocks += 1;

    // The freed block's own record survives and the neighbours' records become spare. Freeing 8
    // bytes at 16 between free blocks of 16 at 0 and 24 at 24 leaves one free block of 48 at
    // offset 0.
    int n = b.next;
    if (n != -1 && isFree(records[n])) {
        deleteBlockFromBinaryTree(n, false);
        bytes += sizeOf(records[n]);
        deleteFreeBlock(n);
    }
    int p = b.prev;
    if (p != -1 && isFree(records[p])) {
        deleteBlockFromBinaryTree(p, false);
        bytes += sizeOf(records[p]);
        // Must be read before deleteFreeBlock, which sets the neighbour's offset to -1.
        b.offset = records[p].offset;
        deleteFreeBlock(p);
    }
    b.size = bytes | kFreeBit;
    // Inserted only now, when the merged size, its key, is final.
    insertBlockIntoBinaryTree(x, false);
}

namespace {

// Black height of a subtree, or -1 when a red-black rule is broken.
int checkSubtree(const CRemoteHeap& heap, int x, bool byAddress, int& nodes) {
    if (x == kNil) return 1;
    const CRemoteHeap::SRecord* r = heap.records;
    ++nodes;
    if (nodes > heap.recordCount) return -1;  // a cycle
    int k = byAddress ? r[x].offset : sizeOf(r[x]);
    // The used tree may hold only used blocks and the free tree only free ones.
    if (byAddress == isFree(r[x])) return -1;
    int l = r[x].left, rt = r[x].right;
    // Equal keys are accepted on either side, because rotations can move a node of equal size to
    // the left.
    if (l != kNil && (r[l].parent != x || (byAddress ? r[l].offset : sizeOf(r[l])) > k)) return -1;
    if (rt != kNil && (r[rt].parent != x || (byAddress ? r[rt].offset : sizeOf(r[rt])) < k)) return -1;
    if (r[x].colour == kRed && (r[l].colour == kRed || r[rt].colour == kRed)) return -1;
    int hl = checkSubtree(heap, l, byAddress, nodes);
    int hr = checkSubtree(heap, rt, byAddress, nodes);
    if (hl < 0 || hr < 0 || hl != hr) return -1;
    return hl + (r[x].colour == kBlack ? 1 : 0);
}

}  // namespace

// Checks the address list, the counters, the spare list and both trees against each other without
// changing anything. A heap without records or memory counts as valid.
bool CRemoteHeap::validate() const {
    if (!records || size == 0) return true;
    int expected = 0, prev = -1, used = 0, usedN = 0, freeB = 0, freeN = 0, steps = 0;
    bool prevFree = false;
    for (int i = firstBlock; i != -1; i = records[i].next) {
        // The step limit ends the walk if the list has a loop.
        if (++steps > recordCount) return false;
        const SRecord& b = records[i];
        // Each block must start where the previous one ended, which rules out gaps and overlaps.
        if (b.offset != expected || b.prev != prev || sizeOf(b) <= 0) return false;
        if (isFree(b)) {
            // Two free neighbours mean that a merge was missed.
            if (prevFree) return false;
            freeB += sizeOf(b);
            ++freeN;
        } else {
            used += sizeOf(b);
            ++usedN;
        }
        prevFree = isFree(b);
        expected += sizeOf(b);
        prev = i;
    }
    if (expected != size || used != usedBytes || usedN != usedBlocks || freeB != freeBytes || freeN != freeBlocks)
        return false;
    int spares = 0;
    for (int i = spareRecords; i != -1; i = records[i].next) {
        if (++spares > recordCount) return false;
    }
    // Each record must be spare, used, free or the nil record, which is the 1 added here.
    if (spares != spareRecordCount || spares + usedN + freeN + 1 != recordCount) return false;
    int usedNodes = 0, freeNodes = 0;
    if (records[usedTree].colour != kBlack || records[freeTree].colour != kBlack) return false;
    // Equal counts show that no listed block is missing from its tree. An empty tree has nil as
    // its root and passes with 0 nodes.
    if (checkSubtree(*this, usedTree, true, usedNodes) < 0 || usedNodes != usedN) return false;
    if (checkSubtree(*this, freeTree, false, freeNodes) < 0 || freeNodes != freeN) return false;
    return true;
}
