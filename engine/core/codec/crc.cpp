#include "engine/core/codec/crc.h"

#include "engine/core/byteorder.h"

#include <cstring>

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7u;

struct SCrcTable {
    uint32_t entry[256];
    constexpr SCrcTable() : entry()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                v = (v & 0x80000000u) ? (v << 1) ^ kCrcPolynomial : (v << 1);
            entry[i] = v;
        }
    }
};

constexpr SCrcTable kCrcTable;

} // namespace

uint32_t crcUpdate(uint32_t value, const void* data, int length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < length; ++i)
        value = (value << 8) ^ kCrcTable.entry[(value >> 24) ^ p[i]];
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
