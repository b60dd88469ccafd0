// CSndPodArray: a growable array of trivially copyable records for the
// sound engine's managers. Unlike the engine's Array, running out of memory
// is not fatal: Grow and Insert answer false and leave the array as it was,
// so the managers can answer 2 or 52. Not thread-safe; the owner locks.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

template <class T>
class CSndPodArray {
    static_assert(std::is_trivially_copyable<T>::value, "records only");

public:
    explicit CSndPodArray(uint32_t growBy = 8) : m_growBy(growBy ? growBy : 1) {}
    ~CSndPodArray() { Term(); }
    CSndPodArray(const CSndPodArray&) = delete;
    CSndPodArray& operator=(const CSndPodArray&) = delete;

    typedef void* (*AllocFn)(uint32_t size);
    typedef void (*FreeFn)(void* block);
    // Records come from this allocator (a sound engine pool) instead of
    // the heap; set while the array is empty.
    void SetAllocator(AllocFn alloc, FreeFn free)
    {
        m_alloc = alloc;
        m_free = free;
    }

    void Term()
    {
        release(m_items);
        m_items = nullptr;
        m_count = m_capacity = 0;
    }
    uint32_t Count() const { return m_count; }
    T* Data() { return m_items; }
    const T* Data() const { return m_items; }
    T& operator[](uint32_t i) { return m_items[i]; }
    const T& operator[](uint32_t i) const { return m_items[i]; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

    // Room for at least `capacity` records; false when memory runs out.
    bool Reserve(uint32_t capacity)
    {
        if (capacity <= m_capacity)
            return true;
        const size_t bytes = sizeof(T) * size_t(capacity);
        T* grown = nullptr;
        if (!m_alloc)
            grown = static_cast<T*>(::operator new(bytes, std::nothrow));
        else if (bytes <= UINT32_MAX)
            grown = static_cast<T*>(m_alloc(uint32_t(bytes)));
        if (!grown)
            return false;
        if (m_count)
            memcpy(static_cast<void*>(grown), m_items, sizeof(T) * m_count);
        release(m_items);
        m_items = grown;
        m_capacity = capacity;
        return true;
    }
    // Inserts at `at` (0..Count()); false when the array cannot grow.
    bool Insert(uint32_t at, const T& item)
    {
        if (m_count == m_capacity && !Reserve(m_capacity + m_growBy))
            return false;
        memmove(static_cast<void*>(m_items + at + 1), m_items + at, sizeof(T) * (m_count - at));
        m_items[at] = item;
        ++m_count;
        return true;
    }
    bool Add(const T& item) { return Insert(m_count, item); }
    // Removes the record at `at`, keeping the order.
    void Erase(uint32_t at)
    {
        memmove(static_cast<void*>(m_items + at), m_items + at + 1, sizeof(T) * (m_count - at - 1));
        --m_count;
    }
    // Removes the record at `at`; the last record takes its place.
    void EraseSwap(uint32_t at) { m_items[at] = m_items[--m_count]; }
    void Clear() { m_count = 0; }

private:
    void release(T* items)
    {
        if (!items)
            return;
        if (m_free)
            m_free(items);
        else
            ::operator delete(items);
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_growBy;
    AllocFn m_alloc = nullptr;
    FreeFn m_free = nullptr;
};
