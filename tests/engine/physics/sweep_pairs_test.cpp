// The pair manager: chains sorted by partner, idempotent adds and removes,
// removal of every pair of an id, and the fixed pool.
#include "engine/physics/pair_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace {

class PairManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The first reset belongs to the unique_ptr and replaces the object; the second is the
        // manager's own and prepares its pool and chains.
        pm.reset(new CPairManager);
        pm->reset();
    }

    // Checks every chain: it holds exactly the pairs of its id, partners
    // ascending, high-id items first.
    void expectChains(const std::set<std::pair<int, int>>& pairs)
    {
        for (int id = 0; id < pm->numIds; id++) {
            std::vector<int> partners;
            // Item 0 ends a chain. The id is passed along because one item serves both ids of its
            // pair, so the next link and the partner depend on whose chain is walked.
            for (uint16_t it = pm->chainHeads[id]; it; it = pm->nextInChain((uint16_t)id, it))
                partners.push_back(pm->partnerOf((uint16_t)id, it));
            std::vector<int> expected;
            // A pair (3, 7) puts 7 in the chain of 3 and 3 in the chain of 7; ids without pairs
            // must have empty chains.
            for (const auto& p : pairs) {
                if (p.first == id)
                    expected.push_back(p.second);
                if (p.second == id)
                    expected.push_back(p.first);
            }
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(partners, expected) << "chain of " << id;
        }
        EXPECT_EQ(pm->pairCount, (int)pairs.size());
    }

    std::unique_ptr<CPairManager> pm;
};

TEST_F(PairManagerTest, AddAndRemoveKeepChainsSortedAndExact)
{
    std::mt19937 rng(99);
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < 3000; i++) {
        int a = (int)(rng() % 40), b = (int)(rng() % 40);
        if (a == b)
            continue;
        // The model set stores the lower id first, while the manager receives the ids in either
        // order, and reversed on removal.
        std::pair<int, int> p(std::min(a, b), std::max(a, b));
        // Two adds to one removal let the set grow, and 3000 rounds over 780 possible pairs bring
        // many repeated adds and removals of absent pairs.
        if (rng() % 3) {
            pm->addPair(a, b);
            pairs.insert(p);
        } else {
            pm->removePair(b, a);
            pairs.erase(p);
        }
        ASSERT_EQ(pm->hasPair(a, b), pairs.count(p) == 1);
    }
    expectChains(pairs);
    pm->removePairsContainingId(7);
    for (auto it = pairs.begin(); it != pairs.end();)
        it = (it->first == 7 || it->second == 7) ? pairs.erase(it) : std::next(it);
    expectChains(pairs);
}

TEST_F(PairManagerTest, DuplicatesAndMissingPairsChangeNothing)
{
    pm->addPair(3, 9);
    pm->addPair(9, 3);
    pm->addPair(4, 4);
    EXPECT_EQ(pm->pairCount, 1);
    // One more than the highest id used, 9. The ids 500 and 600 below lie beyond it and must be
    // ignored.
    EXPECT_EQ(pm->numIds, 10);
    pm->removePair(3, 8);
    pm->removePair(3, 500);
    pm->removePairsContainingId(600);
    EXPECT_EQ(pm->pairCount, 1);
    pm->removePair(9, 3);
    EXPECT_EQ(pm->pairCount, 0);
    EXPECT_EQ(pm->freeItem, 1);  // the freed item heads the free list
}

TEST_F(PairManagerTest, FullPoolSilentlyDropsNewPairs)
{
    // Counts attempts, not successes. It stops at kPairItems attempts, one more than fits because
    // item 0 is reserved, so the last add is dropped.
    int added = 0;
    for (int a = 0; a < 100 && added < kPairItems; a++)
        for (int b = a + 1; b < 100 && added < kPairItems; b++, added++)
            pm->addPair(a, b);
    EXPECT_EQ(pm->pairCount, kPairItems - 1);
    EXPECT_EQ(pm->freeItem, 0);
    EXPECT_FALSE(pm->hasPair(98, 99));
    // Freeing a single item is enough for the pair that was missing a moment ago.
    pm->removePair(0, 1);
    pm->addPair(98, 99);
    EXPECT_TRUE(pm->hasPair(98, 99));
}

} // namespace
