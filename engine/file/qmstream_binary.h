// Binary values of asset files read from a stream.
//
// Asset files store numbers little-endian. FixBytes converts a value that
// was copied byte for byte from such a file into the host's order, in place
// (on this little-endian host the scalar forms change nothing; they keep the
// loaders independent of the host). Records (vectors, matrices, boxes,
// file-format records) declare their own FixBytes overload next to their
// type, converting each numeric field.
//
// readBinary reads exactly the value's file size and converts it; on a short
// read it returns false and leaves the value untouched.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/byteorder.h"
#include "engine/file/qmstream.h"

namespace qmstream_detail {

template <size_t N> struct LEWord;
template <> struct LEWord<1> {
    static uint8_t load(const void* p) { return *static_cast<const uint8_t*>(p); }
};
template <> struct LEWord<2> {
    static uint16_t load(const void* p) { return readLE16(p); }
};
template <> struct LEWord<4> {
    static uint32_t load(const void* p) { return readLE32(p); }
};
template <> struct LEWord<8> {
    static uint64_t load(const void* p) { return readLE64(p); }
};

// Decodes sizeof(T) little-endian bytes into a scalar of type T.
template <class T> T loadLE(const void* p) {
    static_assert(std::is_arithmetic<T>::value, "scalar types only");
    auto word = LEWord<sizeof(T)>::load(p);
    T value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace qmstream_detail

// Scalars: integers of 1 to 8 bytes, float, double.
template <class T>
inline typename std::enable_if<std::is_arithmetic<T>::value>::type FixBytes(T& value) {
    value = qmstream_detail::loadLE<T>(&value);
}

// One little-endian scalar; false, with *value untouched, on a short read.
template <class T>
inline typename std::enable_if<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, bool>::type
readBinary(CInStream& stream, T* value) {
    unsigned char bytes[sizeof(T)];
    if (stream.read(bytes, static_cast<int>(sizeof bytes)) != static_cast<int>(sizeof bytes)) return false;
    *value = qmstream_detail::loadLE<T>(bytes);
    return true;
}

// A bool is stored as a 32-bit word, true when non-zero.
inline bool readBinary(CInStream& stream, bool* value) {
    uint32_t word;
    if (!readBinary(stream, &word)) return false;
    *value = word != 0;
    return true;
}
