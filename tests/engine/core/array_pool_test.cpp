// Node pools: newest-first live lists over fixed node storage.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/core/qm_staticheap.h"

namespace {

struct SBones {
    int id;
};

// Constructors add one and destructors take one away, so this equals the number of SCounted
// objects alive. A destructor missed or run twice by a pool shows up as a wrong count.
int gLive = 0;
struct SCounted {
    SCounted() { ++gLive; }
    ~SCounted() { --gLive; }
};

// Walks forward from head and backward from tail. The backward walk inserts at the front, so both
// vectors end up in head-to-tail order and can be compared directly. A mismatch fails the test but
// still returns the forward order.
template <class T>
std::vector<HeapNode<T>*> liveOrder(const Heap<T>& pool) {
    std::vector<HeapNode<T>*> order;
    for (HeapNode<T>* n = pool.head; n; n = n->next) order.push_back(n);
    // The back links must walk the same list in reverse.
    std::vector<HeapNode<T>*> back;
    for (HeapNode<T>* n = pool.tail; n; n = n->prev) back.insert(back.begin(), n);
    EXPECT_EQ(order, back);
    return order;
}

}  // namespace

TEST(ArrayPool, StaticHeapTakesItsCapacity) {
    StaticHeap<SBones, 10> pool;
    EXPECT_EQ(10, pool.maxSize());
    EXPECT_EQ(&pool.nodes[0], pool.freeList);  // free nodes in address order
    std::vector<HeapNode<SBones>*> nodes;
    for (int i = 0; i < 10; ++i) {
        HeapNode<SBones>* n = pool._add();
        ASSERT_NE(nullptr, n);
        // A node from _add holds raw storage; the caller builds the element in it with placement
        // new.
        new (n->item()) SBones{i};
        nodes.push_back(n);
    }
    EXPECT_EQ(nullptr, pool._add());
    EXPECT_EQ(nodes[9], pool.head);
    EXPECT_EQ(nodes[0], pool.tail);

    // Taking a node from the middle means both neighbours must be relinked, which liveOrder checks
    // in both directions.
    pool._remove(nodes[5]);
    EXPECT_FALSE(Heap<SBones>::isInUse(nodes[5]));
    std::vector<HeapNode<SBones>*> expected = {nodes[9], nodes[8], nodes[7], nodes[6],
                                               nodes[4], nodes[3], nodes[2], nodes[1], nodes[0]};
    EXPECT_EQ(expected, liveOrder(pool));
    EXPECT_EQ(nodes[5], pool._add());  // the freed node comes back first
    EXPECT_EQ(nodes[5], pool.head);
}

TEST(ArrayPool, RemovingHeadTailAndOnlyNode) {
    StaticHeap<SBones, 3> pool;
    HeapNode<SBones>* a = pool._add();
    pool._remove(a);
    EXPECT_EQ(nullptr, pool.head);
    EXPECT_EQ(nullptr, pool.tail);

    a = pool._add();
    HeapNode<SBones>* b = pool._add();
    HeapNode<SBones>* c = pool._add();
    // New nodes go in at the head, so the first one added has become the tail.
    pool._remove(a);  // the tail
    EXPECT_EQ(b, pool.tail);
    pool._remove(c);  // the head
    EXPECT_EQ(b, pool.head);
    EXPECT_EQ(b, pool.tail);
    EXPECT_EQ(nullptr, b->prev);
    EXPECT_EQ(nullptr, b->next);
    pool._remove(c);  // not in use: nothing changes
    EXPECT_EQ((std::vector<HeapNode<SBones>*>{b}), liveOrder(pool));
}

TEST(ArrayPool, DynamicHeapStorageAndElementLifetimes) {
    // The counter is global, so it is reset before the pool is used.
    gLive = 0;
    {
        DynamicHeap<SCounted> pool;
        EXPECT_EQ(0, pool.maxSize());
        EXPECT_EQ(nullptr, pool._add());
        pool.init(4, 0);
        EXPECT_EQ(4, pool.maxSize());
        for (int i = 0; i < 3; ++i) new (pool._add()->item()) SCounted;
        EXPECT_EQ(3, gLive);
        pool.init(2, 1);  // a new init drops the live elements
        EXPECT_EQ(0, gLive);
        EXPECT_EQ(2, pool.maxSize());
        new (pool._add()->item()) SCounted;
        new (pool._add()->item()) SCounted;
        EXPECT_EQ(nullptr, pool._add());
        // Two elements are live here. They must be destroyed by this call for the count to be 1,
        // not 3, after the next construction.
        pool.init(3, 2);
        new (pool._add()->item()) SCounted;
        EXPECT_EQ(1, gLive);
    }
    EXPECT_EQ(0, gLive);  // the destructor destroys what is live
}

TEST(ArrayPool, DynamicHeapWithoutMemoryIsFatal) {
    DynamicHeap<SBones> pool;
    // The death check runs the statement in a child process, so the failed init leaves this pool
    // untouched.
    EXPECT_DEATH(pool.init(0x7FFFFFFF, 2), "Out of memory allocating Dynamic Heap");
}
