// Array: the engine's growable array; StaticArray: a count and a fixed
// number of elements inside the object.
//
// Array storage lives in the MEM2 heap and is moved by raw reallocation, so
// an element type must stay valid when its bytes move (no pointer into
// itself). Growth beyond the capacity adds a third of the requested count
// plus one slot, at least 256 bytes' and at most 4 MB's worth; the capacity
// never goes below minCapacity nor above maxCount, and a count beyond
// maxCount, or storage that cannot be had, is a fatal report. Elements
// [0, count) are constructed; slots beyond are raw. Indexes are not checked.
// One thread at a time; an array is not copyable.
#pragma once

#include <climits>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"

// Bounds of one growth step, in bytes of extra room.
constexpr int kArrayGrowMinBytes = 256;
constexpr int kArrayGrowMaxBytes = 4194304;

// Extra slots a growing array or pointer table adds beyond the requested
// count, for elements of the given size.
inline int arrayGrowthExtra(int newCount, int elementSize) {
    int extra = newCount / 3 + 1;
    int lowest = kArrayGrowMinBytes / elementSize + 1;
    int highest = kArrayGrowMaxBytes / elementSize + 1;
    if (extra < lowest) extra = lowest;
    if (extra > highest) extra = highest;
    return extra;
}

// The capacity to ask for when growing from `count` elements to `newCount`.
inline int arrayGrowthCapacity(int count, int newCount, int elementSize, int maxCount) {
    if (count == 0) return newCount;
    int64_t wanted = static_cast<int64_t>(newCount) + arrayGrowthExtra(newCount, elementSize);
    return wanted > maxCount ? maxCount : static_cast<int>(wanted);
}

// Moves `buffer` (null for none) to a MEM2 block of `slots` elements of
// `elementSize` bytes; storage that cannot be had is a fatal report.
inline void* arrayReallocate(void* buffer, int slots, size_t elementSize) {
    int64_t bytes = static_cast<int64_t>(slots) * static_cast<int64_t>(elementSize);
    void* moved = nullptr;
    if (bytes <= INT_MAX) {
        moved = buffer ? ourRealloc2(buffer, static_cast<int>(bytes)) : ourMalloc2(static_cast<int>(bytes));
    }
    if (!moved) GTFO("Out of memory allocating %lld bytes", static_cast<long long>(bytes));
    return moved;
}

template <class T>
class Array {
public:
    Array() : capacity(0), minCapacity(0), maxCount(INT_MAX), count(0), buffer(nullptr) {}
    Array(int minimumCapacity, int maximumCount)
        : capacity(0), minCapacity(minimumCapacity), maxCount(maximumCount), count(0), buffer(nullptr) {}

    ~Array() {
        dtorItems(0, count);
        minCapacity = 0;
        count = 0;
        allocate(0);
    }

    int n() const { return count; }
    T& operator[](int i) { return buffer[i]; }
    const T& operator[](int i) const { return buffer[i]; }

    // Sets the count: new elements are default-constructed, dropped ones
    // destroyed (the last first); shrinking keeps the capacity.
    void n(int newCount) {
        if (newCount == count) return;
        if (newCount > maxCount)
            GTFO("Attempt to grow array beyond max allowed allocation size of %d", maxCount);
        if (newCount < 0) GTFO("Attempt to set array count to %d", newCount);
        if (newCount > capacity) allocate(arrayGrowthCapacity(count, newCount, static_cast<int>(sizeof(T)), maxCount));
        if (newCount > count) {
            for (int i = count; i < newCount; ++i) new (&buffer[i]) T();
        } else {
            dtorItems(newCount, count - newCount);
        }
        count = newCount;
    }

    // Appends a default-constructed element.
    T* add() {
        n(count + 1);
        return &buffer[count - 1];
    }

    // Sets the capacity (clamped to minCapacity..maxCount), reallocating the
    // buffer. Elements beyond a smaller capacity are destroyed first.
    void allocate(int newCapacity) {
        if (newCapacity < minCapacity) newCapacity = minCapacity;
        if (newCapacity > maxCount) newCapacity = maxCount;
        if (newCapacity == capacity) return;
        if (newCapacity < count) {
            dtorItems(newCapacity < 0 ? 0 : newCapacity, count - (newCapacity < 0 ? 0 : newCapacity));
            count = newCapacity < 0 ? 0 : newCapacity;
        }
        if (newCapacity < 1) {
            if (buffer) ourFree(buffer);
            buffer = nullptr;
            capacity = 0;
            return;
        }
        buffer = static_cast<T*>(arrayReallocate(buffer, newCapacity, sizeof(T)));
        capacity = newCapacity;
    }

    // Destroys howMany elements from first on, the last first.
    void dtorItems(int first, int howMany) {
        if constexpr (!std::is_trivially_destructible<T>::value) {
            for (int i = first + howMany - 1; i >= first; --i) buffer[i].~T();
        }
    }

    int capacity;
    int minCapacity;
    int maxCount;
    int count;
    T* buffer;

private:
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
};

// A count and N elements inside the object; the owner appends while the
// count is below N.
template <class T, int N>
class StaticArray {
public:
    StaticArray() : count(0) {}

    int n() const { return count; }
    // Sets the count within 0..N.
    void n(int newCount) { count = newCount < 0 ? 0 : (newCount > N ? N : newCount); }
    int maxSize() const { return N; }
    bool isFull() const { return count >= N; }
    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }

    // The next element, or null when all N are in use.
    T* add() { return count < N ? &items[count++] : nullptr; }

    int count;
    T items[N];
};
