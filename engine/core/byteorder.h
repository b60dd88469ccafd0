// Little- and big-endian field readers and writers.
//
// Every parser of a binary file reads its fields through these helpers, one
// field at a time, and never casts bytes to a struct. The plain functions
// take a raw pointer and leave bounds to the caller; CByteReader wraps a
// buffer and checks every read against its end.
//
// Asset files are little-endian; the save file, its banner, sound banks and
// streamed media are big-endian. The helpers assemble values byte by byte, so
// they are correct whatever the host order and need no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Raw readers: p must hold at least the value's size.

inline uint16_t readLE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t readLE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t readLE64(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint64_t>(readLE32(b)) | (static_cast<uint64_t>(readLE32(b + 4)) << 32);
}

inline uint16_t readBE16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t readBE32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

inline uint64_t readBE64(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (static_cast<uint64_t>(readBE32(b)) << 32) | static_cast<uint64_t>(readBE32(b + 4));
}

// Floats travel as the bit pattern of an IEEE single or double.
inline float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline uint32_t floatToBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline double bitsToDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline uint64_t doubleToBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

inline float readLEFloat(const void* p) { return bitsToFloat(readLE32(p)); }
inline float readBEFloat(const void* p) { return bitsToFloat(readBE32(p)); }
inline double readLEDouble(const void* p) { return bitsToDouble(readLE64(p)); }
inline double readBEDouble(const void* p) { return bitsToDouble(readBE64(p)); }

// ---------------------------------------------------------------------------
// Raw writers: p must have room for the value's size.

inline void writeLE16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void writeLE32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

inline void writeLE64(void* p, uint64_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    writeLE32(b, static_cast<uint32_t>(v));
    writeLE32(b + 4, static_cast<uint32_t>(v >> 32));
}

inline void writeBE16(void* p, uint16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

inline void writeBE32(void* p, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

inline void writeBE64(void* p, uint64_t v) {
    uint8_t* b = static_cast<uint8_t*>(p);
    writeBE32(b, static_cast<uint32_t>(v >> 32));
    writeBE32(b + 4, static_cast<uint32_t>(v));
}

inline void writeLEFloat(void* p, float v) { writeLE32(p, floatToBits(v)); }
inline void writeBEFloat(void* p, float v) { writeBE32(p, floatToBits(v)); }
inline void writeLEDouble(void* p, double v) { writeLE64(p, doubleToBits(v)); }
inline void writeBEDouble(void* p, double v) { writeBE64(p, doubleToBits(v)); }

// ---------------------------------------------------------------------------
// CByteReader: a cursor over a read-only buffer that checks every read.
//
// A read that would pass the end fails: it returns 0 (or false), does not
// move the cursor and sets the sticky failure flag, so a parser may read a
// run of fields and test ok() once. The buffer is borrowed, never owned.
class CByteReader {
public:
    CByteReader() : mData(nullptr), mSize(0), mPos(0), mFailed(false) {}
    CByteReader(const void* data, size_t size)
        : mData(static_cast<const uint8_t*>(data)), mSize(data ? size : 0), mPos(0), mFailed(false) {}

    bool ok() const { return !mFailed; }
    void fail() { mFailed = true; }
    size_t size() const { return mSize; }
    size_t pos() const { return mPos; }
    size_t remaining() const { return mSize - mPos; }
    bool atEnd() const { return mPos == mSize; }
    const uint8_t* data() const { return mData; }

    // True when n more bytes can be read from the cursor.
    bool has(size_t n) const { return n <= mSize - mPos; }

    bool seek(size_t pos) {
        if (pos > mSize) return failed();
        mPos = pos;
        return true;
    }

    bool skip(size_t n) {
        if (!has(n)) return failed();
        mPos += n;
        return true;
    }

    // Copies n bytes; on failure the output is left untouched.
    bool bytes(void* out, size_t n) {
        if (!has(n)) return failed();
        if (n) std::memcpy(out, mData + mPos, n);
        mPos += n;
        return true;
    }

    // Pointer to the next n bytes inside the buffer (advancing past them), or
    // null when fewer remain.
    const uint8_t* view(size_t n) {
        if (!has(n)) {
            failed();
            return nullptr;
        }
        const uint8_t* p = mData + mPos;
        mPos += n;
        return p;
    }

    uint8_t u8() { const uint8_t* p = view(1); return p ? *p : 0; }
    uint16_t le16() { const uint8_t* p = view(2); return p ? readLE16(p) : 0; }
    uint32_t le32() { const uint8_t* p = view(4); return p ? readLE32(p) : 0; }
    uint64_t le64() { const uint8_t* p = view(8); return p ? readLE64(p) : 0; }
    uint16_t be16() { const uint8_t* p = view(2); return p ? readBE16(p) : 0; }
    uint32_t be32() { const uint8_t* p = view(4); return p ? readBE32(p) : 0; }
    uint64_t be64() { const uint8_t* p = view(8); return p ? readBE64(p) : 0; }
    float leFloat() { return bitsToFloat(le32()); }
    float beFloat() { return bitsToFloat(be32()); }
    double leDouble() { return bitsToDouble(le64()); }
    double beDouble() { return bitsToDouble(be64()); }

    // Signed forms of the same fields.
    int16_t le16s() { return static_cast<int16_t>(le16()); }
    int32_t le32s() { return static_cast<int32_t>(le32()); }
    int16_t be16s() { return static_cast<int16_t>(be16()); }
    int32_t be32s() { return static_cast<int32_t>(be32()); }

private:
    bool failed() {
        mFailed = true;
        return false;
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mPos;
    bool mFailed;
};
