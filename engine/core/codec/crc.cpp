#include "engine/core/codec/crc.h"

#include "engine/core/byteorder.h"

#include <cstring>

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7u;
// Bytes taken per step of the main loop.
constexpr int kSlices = 16;

// entry[k][b]: the checksum change of byte b followed by k zero bytes, so
// the bytes of one step are looked up independently and combined by XOR
// (the running value folds into the step's first four bytes).
struct SCrcTables {
    uint32_t entry[kSlices][256];
    constexpr SCrcTables() : entry()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                v = (v & 0x80000000u) ? (v << 1) ^ kCrcPolynomial : (v << 1);
            entry[0][i] = v;
        }
        for (int k = 1; k < kSlices; ++k)
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t prev = entry[k - 1][i];
                entry[k][i] = (prev << 8) ^ entry[0][prev >> 24];
            }
    }
};

constexpr SCrcTables kCrc;

// Long inputs run three lanes of kLaneBytes at once, so the table lookups
// of one lane overlap the other lanes' dependency chains; the lanes are
// joined by the checksum being linear: crc(v, A B) = shift(crc(v, A)) ^
// crc(0, B), where shift appends |B| zero bytes.
constexpr int kLaneBytes = 1024;
static_assert(kLaneBytes % kSlices == 0, "lanes hold whole steps");

// entry[k][b]: the effect of kLaneBytes zero bytes on bits 8k..8k+7 set to b.
struct SCrcShift {
    uint32_t entry[4][256];
    constexpr SCrcShift(const SCrcTables& t) : entry()
    {
        uint32_t bit[32] = {};
        for (int b = 0; b < 32; ++b) {
            uint32_t v = 1u << b;
            for (int i = 0; i < kLaneBytes; ++i)
                v = (v << 8) ^ t.entry[0][v >> 24];
            bit[b] = v;
        }
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i) {
                uint32_t x = 0;
                for (int j = 0; j < 8; ++j)
                    if ((i >> j) & 1)
                        x ^= bit[8 * k + j];
                entry[k][i] = x;
            }
    }
    uint32_t apply(uint32_t v) const
    {
        return entry[3][v >> 24] ^ entry[2][(v >> 16) & 0xFF] ^ entry[1][(v >> 8) & 0xFF] ^ entry[0][v & 0xFF];
    }
};

constexpr SCrcShift kCrcLaneShift(kCrc);

// One step of kSlices bytes.
inline uint32_t crcStep(uint32_t value, const uint8_t* p)
{
    const auto& t = kCrc.entry;
    uint32_t v = value ^ readBE32(p);
    return t[15][v >> 24] ^ t[14][(v >> 16) & 0xFF] ^ t[13][(v >> 8) & 0xFF] ^ t[12][v & 0xFF] ^ t[11][p[4]] ^
           t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
           t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
}

inline uint32_t crcByte(uint32_t value, uint8_t byte)
{
    return (value << 8) ^ kCrc.entry[0][(value >> 24) ^ byte];
}

} // namespace

uint32_t crcUpdate(uint32_t value, const void* data, int length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + (length > 0 ? length : 0);
    while (end - p >= 3 * kLaneBytes) {
        uint32_t a = value, b = 0, c = 0;
        for (int i = 0; i < kLaneBytes; i += kSlices) {
            a = crcStep(a, p + i);
            b = crcStep(b, p + kLaneBytes + i);
            c = crcStep(c, p + 2 * kLaneBytes + i);
        }
        value = kCrcLaneShift.apply(kCrcLaneShift.apply(a) ^ b) ^ c;
        p += 3 * kLaneBytes;
    }
    while (end - p >= kSlices) {
        value = crcStep(value, p);
        p += kSlices;
    }
    while (p < end)
        value = crcByte(value, *p++);
    return value;
}

void CCrcCalc::calcString(const char* text)
{
    // The terminating zero is part of the checksum.
    value = crcUpdate(value, text, static_cast<int>(std::strlen(text)) + 1);
}

void CCrcCalc::calcInt(int number)
{
    uint8_t bytes[4];
    writeLE32(bytes, static_cast<uint32_t>(number));
    value = crcUpdate(value, bytes, 4);
}
