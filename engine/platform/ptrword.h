// Native addresses kept in 32-bit words.
//
// Script cells and frames, exported pointers, code fixups and the string cell
// hold addresses in 32 bits. Every address that reaches such a word lies
// below 4 GB: programs link non-PIE (code and statics are low) and the
// arenas and engine heaps are reserved low (checked once at start-up by
// checkAddressModel). ptrToWord and wordToPtr convert between the two; debug
// builds assert that an address fits. Null and word 0 map to each other.
#pragma once

#include <cassert>
#include <cstdint>

inline uint32_t ptrToWord(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    assert((a >> 32) == 0 && "address above 4 GB stored in a 32-bit word");
    return static_cast<uint32_t>(a);
}

inline void* wordToPtr(uint32_t word)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}

template <typename T>
inline T* wordToPtr(uint32_t word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// True when [p, p + size) lies wholly below 4 GB.
inline bool isLowAddressRange(const void* p, uint64_t size)
{
    const uint64_t a = reinterpret_cast<uintptr_t>(p);
    return a <= (uint64_t(1) << 32) && size <= (uint64_t(1) << 32) - a;
}

// Checks that both arenas, the program's code and its statics lie below
// 4 GB. On failure writes the reason into error (when given) and returns
// false.
bool checkAddressModel(char* error, int errorSize);
