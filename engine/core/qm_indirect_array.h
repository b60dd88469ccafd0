// IndirectArray: an array of pointers to separately allocated elements.
//
// The pointer table grows like Array's storage (its growth clamps use the
// element's size); each element is its own `new` allocation in MEM2, so an
// element never moves while it lives. Slots [0, count) point at live
// elements. A count beyond maxCount, or memory that cannot be had, is a
// fatal report. One thread at a time; not copyable.
#pragma once

#include <climits>

#include "engine/core/heap.h"
#include "engine/core/qmarray.h"
#include "engine/platform/gtfo.h"

template <class T>
class IndirectArray {
public:
    IndirectArray() : capacity(0), minCapacity(0), maxCount(INT_MAX), count(0), buffer(nullptr) {}
    IndirectArray(int minimumCapacity, int maximumCount)
        : capacity(0), minCapacity(minimumCapacity), maxCount(maximumCount), count(0), buffer(nullptr) {}

    ~IndirectArray() {
        n(0);
        minCapacity = 0;
        allocatePtrTable(0);
    }

    int n() const { return count; }
    T& operator[](int i) { return *buffer[i]; }
    const T& operator[](int i) const { return *buffer[i]; }

    // Sets the count: new elements are created with new, dropped ones
    // deleted (the last first) and their slots cleared.
    void n(int newCount) {
        if (newCount == count) return;
        if (newCount > maxCount)
            GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxCount);
        if (newCount < 0) GTFO("Attempt to set array count to %d", newCount);
        if (newCount > capacity)
            allocatePtrTable(arrayGrowthCapacity(count, newCount, static_cast<int>(sizeof(T)), maxCount));
        if (newCount > count) {
            for (int i = count; i < newCount; ++i) {
                buffer[i] = new T;
                if (!buffer[i]) {
                    count = i;
                    GTFO("Out of memory");
                }
            }
        } else {
            for (int i = count - 1; i >= newCount; --i) {
                delete buffer[i];
                buffer[i] = nullptr;
            }
        }
        count = newCount;
    }

    // Sets the pointer table's capacity (clamped to minCapacity..maxCount).
    // Elements beyond a smaller capacity are deleted first.
    void allocatePtrTable(int newCapacity) {
        if (newCapacity < minCapacity) newCapacity = minCapacity;
        if (newCapacity > maxCount) newCapacity = maxCount;
        if (newCapacity == capacity) return;
        if (newCapacity < count) n(newCapacity < 0 ? 0 : newCapacity);
        if (newCapacity < 1) {
            if (buffer) ourFree(buffer);
            buffer = nullptr;
            capacity = 0;
            return;
        }
        buffer = static_cast<T**>(arrayReallocate(buffer, newCapacity, sizeof(T*)));
        capacity = newCapacity;
    }

    int capacity;
    int minCapacity;
    int maxCount;
    int count;
    T** buffer;

private:
    IndirectArray(const IndirectArray&) = delete;
    IndirectArray& operator=(const IndirectArray&) = delete;
};
