// Little-endian values read from a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/file/qmstream_binary.h"
#include "tests/engine/file/stream_fixture.h"

namespace {
// Feeds exact byte sequences, zeros included, to readBinary through the in-memory test stream, and
// checks value widths, byte order and what a failed read leaves behind.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }
}  // namespace

TEST(StreamBinary, ReadsLittleEndianScalars) {
    // An int, two shorts and a float lie back to back, so each read must consume exactly its own
    // width. FE FF is 0xFFFE, which is -2 as a short, and 00 00 C0 3F is 0x3FC00000, the float
    // 1.5.
    CTestInStream in(bytes({0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F}));
    int i = 0;
    short s = 0;
    unsigned short u = 0;
    float f = 0;
    EXPECT_TRUE(readBinary(in, &i));
    EXPECT_TRUE(readBinary(in, &s));
    EXPECT_TRUE(readBinary(in, &u));
    EXPECT_TRUE(readBinary(in, &f));
    EXPECT_EQ(0x12345678, i);
    EXPECT_EQ(-2, s);
    EXPECT_EQ(0x1234, u);
    EXPECT_EQ(1.5f, f);
}

TEST(StreamBinary, ShortReadLeavesValueUntouched) {
    CTestInStream in(bytes({1, 2, 3}));
    int i = 99;
    EXPECT_FALSE(readBinary(in, &i));
    EXPECT_EQ(99, i);
    bool b = true;
    EXPECT_FALSE(readBinary(in, &b));
    EXPECT_TRUE(b);
}

TEST(StreamBinary, BoolIsAFourByteWord) {
    // The second word is 0x00000100: its lowest byte is zero, so a read that tested one byte
    // instead of four would give false.
    CTestInStream in(bytes({0, 0, 0, 0, 0, 1, 0, 0}));
    bool a = true, b = false;
    EXPECT_TRUE(readBinary(in, &a));
    EXPECT_TRUE(readBinary(in, &b));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_EQ(8, in.position());
}

TEST(StreamBinary, FixBytesTakesFileOrder) {
    unsigned char raw[4] = {0x01, 0x02, 0x03, 0x04};
    unsigned value;
    std::memcpy(&value, raw, 4);
    FixBytes(value);
    EXPECT_EQ(0x04030201u, value);
}
