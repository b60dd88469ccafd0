#include "engine/core/codec/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bit-at-a-time reference of the checksum's definition.
uint32_t referenceCrc(const std::vector<uint8_t>& bytes)
{
    uint32_t v = 0;
    for (uint8_t b : bytes) {
        v ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i)
            v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : (v << 1);
    }
    return v;
}

TEST(Crc, AbcGivesTheNonReflectedValue)
{
    EXPECT_EQ(crcUpdate(0, "abc", 3), 0x2C17398Cu);
    EXPECT_EQ(referenceCrc({'a', 'b', 'c'}), 0x2C17398Cu);
}

TEST(Crc, TableMatchesTheBitwiseDefinition)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 37 + (i >> 3)));
    EXPECT_EQ(crcUpdate(0, bytes.data(), static_cast<int>(bytes.size())), referenceCrc(bytes));
    // Running in pieces gives the same value.
    uint32_t v = crcUpdate(0, bytes.data(), 333);
    v = crcUpdate(v, bytes.data() + 333, 667);
    EXPECT_EQ(v, referenceCrc(bytes));
}

TEST(CrcCalc, StringsIncludeTheirTerminatingZero)
{
    CCrcCalc empty;
    EXPECT_EQ(empty.value, 0u);
    empty.calcString("");
    EXPECT_EQ(empty.value, 0u);  // a single zero byte

    CCrcCalc a;
    a.calcString("A");
    EXPECT_EQ(a.value, referenceCrc({0x41, 0x00}));
    EXPECT_NE(a.value, referenceCrc({0x41}));

    CCrcCalc abc;
    abc.calcString("abc");
    EXPECT_EQ(abc.value, referenceCrc({'a', 'b', 'c', 0}));
}

TEST(CrcCalc, IntegersGoLeastSignificantByteFirst)
{
    CCrcCalc one;
    one.calcInt(1);
    EXPECT_EQ(one.value, referenceCrc({1, 0, 0, 0}));

    CCrcCalc chained;
    chained.calcString("level");
    chained.calcInt(-2);
    EXPECT_EQ(chained.value, referenceCrc({'l', 'e', 'v', 'e', 'l', 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

} // namespace
