// Read-only views of the bytes and texts handed to the data builders, so
// that callers pass whatever they hold (a std::vector or std::string in a
// test, host memory in a tool, a literal) without a copy.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

struct SBytesIn {
    const uint8_t* data;
    size_t size;

    template <class C, class = decltype(std::declval<const C&>().data())>
    SBytesIn(const C& bytes) : data(reinterpret_cast<const uint8_t*>(bytes.data())), size(bytes.size())
    {
    }
    SBytesIn(const char* text) : data(reinterpret_cast<const uint8_t*>(text)), size(std::strlen(text)) {}
    SBytesIn(const void* bytes, size_t count) : data(static_cast<const uint8_t*>(bytes)), size(count) {}

    HostBytes copy() const
    {
        HostBytes bytes;
        hostAppend(bytes, data, size);
        return bytes;
    }
    HostString text() const { return HostString(reinterpret_cast<const char*>(data), size); }
};

// Writes a little-endian 32-bit number at a position of a byte container.
template <class Bytes>
void putLE32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (uint8_t)(value >> (8 * i));
}
