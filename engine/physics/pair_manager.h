// CPairManager: the set of overlapping box pairs of the sweep-and-prune
// broad phase, kept in a fixed pool of items with 16-bit indices.
//
// Item 0 means "none", so the pool holds kPairItems - 1 pairs; a pair that
// finds the pool empty is silently not recorded. Each id has a chain of the
// items that contain it, sorted by the partner's id ascending: the pairs in
// which the id is the high id come first (linked through nextHigh), then
// those in which it is the low id (linked through nextLow). Free items are
// linked through nextLow. Ids below numIds have a valid chain head. Adding
// an existing pair or removing a missing one changes nothing.
#pragma once

#include <cstdint>

const int kPairItems = 1200;
const int kSweepMaxObjects = 1024;

struct SPairItem {
    uint16_t lowId;
    uint16_t highId;
    uint16_t nextLow;   // next item in the chain of lowId
    uint16_t nextHigh;  // next item in the chain of highId
};

class CPairManager {
public:
    int32_t numIds;
    SPairItem items[kPairItems];
    uint16_t freeItem;
    int32_t pairCount;
    uint16_t chainHeads[kSweepMaxObjects];

    // Empty: no ids, every item free in order.
    void reset();
    void addPair(int a, int b);
    void removePair(int a, int b);
    // Unlinks item from id's chain (nothing when it is not there).
    void removePairItem(uint16_t id, uint16_t item);
    void removePairsContainingId(int id);

    bool hasPair(int a, int b) const;
    // The link that follows item in id's chain.
    uint16_t nextInChain(uint16_t id, uint16_t item) const
    {
        return items[item].lowId == id ? items[item].nextLow : items[item].nextHigh;
    }
    uint16_t partnerOf(uint16_t id, uint16_t item) const
    {
        return items[item].lowId == id ? items[item].highId : items[item].lowId;
    }

private:
    uint16_t* chainLinkAfter(uint16_t id, uint16_t item);
    void freeToPool(uint16_t item);
};
