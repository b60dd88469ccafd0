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

// The main loop takes several bytes a step: every length around the step,
// every start alignment and every split point must agree with the bitwise
// definition.
TEST(Crc, AnyLengthAlignmentAndSplitMatchesTheBitwiseDefinition)
{
    std::vector<uint8_t> bytes(300);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (int offset = 0; offset < 8; ++offset)
        for (int length = 0; length <= 70; ++length) {
            std::vector<uint8_t> part(bytes.begin() + offset, bytes.begin() + offset + length);
            ASSERT_EQ(crcUpdate(0, bytes.data() + offset, length), referenceCrc(part)) << offset << " " << length;
            // A running value that is not zero folds in the same way.
            std::vector<uint8_t> withPrefix(bytes.begin() + 100, bytes.begin() + 103);
            withPrefix.insert(withPrefix.end(), part.begin(), part.end());
            ASSERT_EQ(crcUpdate(crcUpdate(0, bytes.data() + 100, 3), part.data(), length), referenceCrc(withPrefix));
        }
    uint32_t whole = referenceCrc(bytes);
    for (int split = 0; split <= 300; ++split)
        ASSERT_EQ(crcUpdate(crcUpdate(0, bytes.data(), split), bytes.data() + split, 300 - split), whole) << split;
    EXPECT_EQ(crcUpdate(0x1234u, bytes.data(), -5), 0x1234u);
}

// Long inputs are checksummed in lanes joined afterwards: lengths around
// the lane block and starts that are not the block's must still agree.
TEST(Crc, LongInputsMatchTheBitwiseDefinition)
{
    std::vector<uint8_t> bytes(3 * 3072 + 50);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const int lengths[] = {3071, 3072, 3073, 3072 + 16, 2 * 3072 - 1, 3 * 3072 + 49};
    for (int length : lengths)
        for (int offset : {0, 1}) {
            std::vector<uint8_t> part(bytes.begin() + offset, bytes.begin() + offset + length);
            EXPECT_EQ(crcUpdate(0, part.data(), length), referenceCrc(part)) << length << " " << offset;
            EXPECT_EQ(crcUpdate(crcUpdate(0, part.data(), 7), part.data() + 7, length - 7), referenceCrc(part));
        }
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
