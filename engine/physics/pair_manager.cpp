// The pair manager's chains.
#include "engine/physics/pair_manager.h"

// Records pairs of ids as items from a fixed pool, each item linked into the chains of both its
// ids. A chain first holds the items in which its id is the higher one, then those in which it is
// the lower, so partners ascend throughout. Index 0 ends a chain and marks an empty pool. reset
// has to run before any other call, as it builds the free list.
void CPairManager::reset()
{
    numIds = 0;
    for (uint16_t& h : chainHeads)
        h = 0;
    for (int i = 0; i < kPairItems; i++) {
        items[i].lowId = 0;
        items[i].highId = 0;
        items[i].nextHigh = 0;
        items[i].nextLow = (uint16_t)((i + 1 < kPairItems) ? i + 1 : 0);
    }
    items[0].nextLow = 0;
    freeItem = 1;
    pairCount = 0;
}

// The link field that points past item in id's chain.
uint16_t* CPairManager::chainLinkAfter(uint16_t id, uint16_t item)
{
    return items[item].lowId == id ? &items[item].nextLow : &items[item].nextHigh;
}

void CPairManager::freeToPool(uint16_t item)
{
    // The free list reuses nextLow, so the item must already be out of both chains.
    items[item].nextLow = freeItem;
    items[item].nextHigh = 0;
    freeItem = item;
    pairCount--;
}

bool CPairManager::hasPair(int a, int b) const
{
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    if (lo < 0 || hi >= numIds)
        return false;
    // Items with hi as the higher id come first in its chain, so the search can end at the first
    // other item.
    for (uint16_t it = chainHeads[hi]; it && items[it].highId == hi; it = items[it].nextHigh)
        if (items[it].lowId == lo)
            return true;
    return false;
}

void CPairManager::addPair(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= kSweepMaxObjects || b >= kSweepMaxObjects)
        return;
    const uint16_t lo = (uint16_t)(a < b ? a : b);
    const uint16_t hi = (uint16_t)(a < b ? b : a);
    while (hi >= numIds)
        chainHeads[numIds++] = 0;

    // Position in hi's chain: after the items whose low id is at most lo.
    uint16_t* hiLink = &chainHeads[hi];
    // Say hi is 7 with partners 2, 5 and 9, and lo is 4: the walk passes 2 and stops at 5, so the
    // new item goes between them.
    while (*hiLink && items[*hiLink].highId == hi && items[*hiLink].lowId <= lo) {
        if (items[*hiLink].lowId == lo)
            return;  // already recorded
        hiLink = &items[*hiLink].nextHigh;
    }
    // Position in lo's chain: before the first item whose partner is above hi.
    uint16_t* loLink = &chainHeads[lo];
    while (*loLink && partnerOf(lo, *loLink) < hi)
        loLink = chainLinkAfter(lo, *loLink);

    // Nothing has been linked yet, so with an empty pool the new pair is dropped and the chains
    // stay intact.
    uint16_t item = freeItem;
    if (!item)
        return;  // pool exhausted
    freeItem = items[item].nextLow;
    SPairItem& p = items[item];
    p.lowId = lo;
    p.highId = hi;
    p.nextLow = *loLink;
    *loLink = item;
    p.nextHigh = *hiLink;
    *hiLink = item;
    pairCount++;
}

void CPairManager::removePairItem(uint16_t id, uint16_t item)
{
    uint16_t* link = &chainHeads[id];
    while (*link) {
        if (*link == item) {
            *link = *chainLinkAfter(id, item);
            return;
        }
        link = chainLinkAfter(id, *link);
    }
}

void CPairManager::removePair(int a, int b)
{
    if (a < 0 || b < 0)
        return;
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    if (hi >= numIds || lo == hi)
        return;
    for (uint16_t it = chainHeads[hi]; it && items[it].highId == hi; it = items[it].nextHigh) {
        if (items[it].lowId == lo) {
            removePairItem((uint16_t)lo, it);
            removePairItem((uint16_t)hi, it);
            freeToPool(it);
            return;
        }
    }
}

void CPairManager::removePairsContainingId(int id)
{
    if (id < 0 || id >= numIds)
        return;
    // Pops the head of id's chain until it is empty, so only the partner's chain needs a search.
    // The successor is read before freeToPool overwrites the links.
    while (uint16_t it = chainHeads[id]) {
        uint16_t partner = partnerOf((uint16_t)id, it);
        chainHeads[id] = nextInChain((uint16_t)id, it);
        removePairItem(partner, it);
        freeToPool(it);
    }
}
