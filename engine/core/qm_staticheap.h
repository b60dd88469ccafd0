// Node pools: Heap (the abstract base), StaticHeap (N nodes inside the
// object) and DynamicHeap (nodes allocated by init).
//
// A pool hands out nodes from its free list and keeps the live ones on a
// list ordered newest first (head) to oldest (tail), so owners use pools as
// caches that evict from the tail. A node is the element's storage followed
// by two links; the caller constructs the element in place after _add and
// destroys it before _remove. A free node's prev link holds kNodeNotInUse.
// Pools never allocate after construction (StaticHeap) or init
// (DynamicHeap). One thread at a time; pools are not copyable.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

template <class T>
struct HeapNode {
    T* item() { return reinterpret_cast<T*>(storage); }
    const T* item() const { return reinterpret_cast<const T*>(storage); }

    alignas(T) unsigned char storage[sizeof(T)];
    HeapNode* next;  // toward the tail on the live list; next free node when free
    HeapNode* prev;  // toward the head on the live list; kNodeNotInUse when free
};

// Mark in the prev link of a node that is not in use.
constexpr uintptr_t kNodeNotInUse = 0xF0F0F0F0u;

template <class T>
class Heap {
public:
    typedef HeapNode<T> Node;

    Heap() : freeList(nullptr), head(nullptr), tail(nullptr) {}
    virtual ~Heap() {}

    virtual int maxSize() const = 0;
    // A node from the free list pushed at the head of the live list, or null
    // when every node is in use.
    virtual Node* _add() = 0;
    // Unlinks a live node and returns it to the free list; a node that is
    // not in use is left alone.
    virtual void _remove(Node* node) = 0;

    static bool isInUse(const Node* node) { return reinterpret_cast<uintptr_t>(node->prev) != kNodeNotInUse; }

    Node* freeList;
    Node* head;  // newest
    Node* tail;  // oldest

protected:
    Node* addNode() {
        Node* node = freeList;
        if (!node) return nullptr;
        freeList = node->next;
        node->prev = nullptr;
        node->next = head;
        if (head) head->prev = node;
        else tail = node;
        head = node;
        return node;
    }

    void removeNode(Node* node) {
        if (!node || !isInUse(node)) return;
        bool wasHead = node == head;
        bool wasTail = node == tail;
        if (wasHead) {
            head = node->next;
            if (head) head->prev = nullptr;
        } else {
            node->prev->next = node->next;
            if (node->next) node->next->prev = node->prev;
        }
        if (wasTail) tail = wasHead ? nullptr : node->prev;
        node->next = freeList;
        node->prev = reinterpret_cast<Node*>(kNodeNotInUse);
        freeList = node;
    }

    // Chains `count` nodes on the free list in address order; the live list
    // becomes empty.
    void chainFree(Node* nodes, int count) {
        freeList = count > 0 ? nodes : nullptr;
        head = tail = nullptr;
        for (int i = 0; i < count; ++i) {
            nodes[i].next = (i + 1 < count) ? &nodes[i + 1] : nullptr;
            nodes[i].prev = reinterpret_cast<Node*>(kNodeNotInUse);
        }
    }

    // Removes every live node, destroying its element first.
    void removeAll() {
        while (head) {
            Node* node = head;
            if constexpr (!std::is_trivially_destructible<T>::value) node->item()->~T();
            removeNode(node);
        }
    }

private:
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
};

template <class T, int N>
class StaticHeap : public Heap<T> {
public:
    typedef HeapNode<T> Node;

    StaticHeap() { this->chainFree(nodes, N); }
    ~StaticHeap() override { this->removeAll(); }

    int maxSize() const override { return N; }
    Node* _add() override { return this->addNode(); }
    void _remove(Node* node) override { this->removeNode(node); }

    Node nodes[N];
};

template <class T>
class DynamicHeap : public Heap<T> {
public:
    typedef HeapNode<T> Node;

    DynamicHeap() : kind(0), capacity(0), nodes(nullptr) {}
    ~DynamicHeap() override {
        this->removeAll();
        freeStorage();
    }

    int maxSize() const override { return nodes ? capacity : 0; }
    Node* _add() override { return this->addNode(); }
    void _remove(Node* node) override { this->removeNode(node); }

    // Drops every live element and the old storage, then allocates
    // `nodeCount` nodes from MEM1 (kind 1) or MEM2 (any other kind).
    void init(int nodeCount, int storageKind) {
        this->removeAll();
        freeStorage();
        kind = storageKind;
        capacity = nodeCount > 0 ? nodeCount : 0;
        if (capacity > 0) {
            int64_t bytes = static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(Node));
            void* memory = nullptr;
            if (bytes <= INT32_MAX) {
                memory = (kind == 1) ? ourMalloc(static_cast<int>(bytes)) : ourMalloc2(static_cast<int>(bytes));
            }
            if (!memory) GTFO("Out of memory allocating Dynamic Heap");
            nodes = static_cast<Node*>(memory);
        }
        this->chainFree(nodes, capacity);
    }

    int kind;
    int capacity;
    Node* nodes;

private:
    void freeStorage() {
        if (nodes) {
            if (kind == 2) ourFree2(nodes);
            else ourFree(nodes);
        }
        nodes = nullptr;
        this->freeList = this->head = this->tail = nullptr;
    }
};
