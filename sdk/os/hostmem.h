// Host memory for code that runs only on the host: the console stand-ins,
// the tools and the data builders.
//
// The engine's global operator new takes its memory from the MEM2 heap and
// returns null when that heap is full, by design (engine code checks). The
// standard containers take their memory through operator new too and do
// not expect null: over the engine heap they would write through it. Host
// code that keeps standard containers therefore gives them CHostAllocator
// (HostVector, HostString, HostBytes, HostDeque, HostMap): their memory
// comes from the host's C heap, as large as the host allows, and a request
// the host cannot meet ends the program with one line on stderr and
// OS_EXIT_CODE_FATAL, never with a null pointer. This memory never reaches
// engine code that needs low addresses (scripts, 32-bit words): it is for
// the host side only.
//
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Never null: size bytes (at least 1) aligned for any standard type, or the
// program ends with "Out of host memory allocating N bytes".
void* OSHostAlloc(std::size_t size);
// Frees OSHostAlloc memory; null is ignored.
void OSHostFree(void* memory);

template <class T>
class CHostAllocator {
public:
    using value_type = T;

    CHostAllocator() noexcept = default;
    template <class U>
    CHostAllocator(const CHostAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        // A count whose byte size overflows cannot be met either.
        std::size_t bytes = count > SIZE_MAX / sizeof(T) ? SIZE_MAX : count * sizeof(T);
        return static_cast<T*>(OSHostAlloc(bytes));
    }
    void deallocate(T* memory, std::size_t) noexcept { OSHostFree(memory); }

    template <class U>
    bool operator==(const CHostAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CHostAllocator<U>&) const noexcept
    {
        return false;
    }
};

template <class T>
using HostVector = std::vector<T, CHostAllocator<T>>;
using HostString = std::basic_string<char, std::char_traits<char>, CHostAllocator<char>>;
using HostBytes = HostVector<uint8_t>;
template <class T>
using HostDeque = std::deque<T, CHostAllocator<T>>;
template <class K, class V, class H = std::hash<K>>
using HostMap = std::unordered_map<K, V, H, std::equal_to<K>, CHostAllocator<std::pair<const K, V>>>;

// Hash of a host string (std::hash knows only the standard allocator's).
struct SHostStringHash {
    std::size_t operator()(const HostString& text) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(text.data(), text.size()));
    }
};

// A number as text in host memory (std::to_string goes through operator new).
HostString hostNumber(long long value);

// Appends size bytes to bytes in one block copy (data may lie in bytes
// itself). Large byte runs go through here: the standard library keeps its
// block copies for its own allocator and copies a byte at a time for any
// other, the container's fill and insert included.
void hostAppend(HostBytes& bytes, const void* data, std::size_t size);
