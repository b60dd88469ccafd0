// Byte-order field helpers and the bounded reader.
#include <gtest/gtest.h>

#include "engine/core/byteorder.h"

TEST(ByteOrder, ReadsBothOrders) {
    // The last byte has its top bit set, so a reader that sign-extended bytes would spoil the
    // upper part of the big-endian 64-bit value.
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(0x0201u, readLE16(b));
    EXPECT_EQ(0x04030201u, readLE32(b));
    EXPECT_EQ(0x8807060504030201ull, readLE64(b));
    EXPECT_EQ(0x0102u, readBE16(b));
    EXPECT_EQ(0x01020304u, readBE32(b));
    EXPECT_EQ(0x0102030405060788ull, readBE64(b));
    // Unaligned reads are fine.
    EXPECT_EQ(0x05040302u, readLE32(b + 1));
}

TEST(ByteOrder, WritesRoundTrip) {
    uint8_t b[8] = {};
    writeLE16(b, 0xBEEF);
    EXPECT_EQ(0xEF, b[0]);
    EXPECT_EQ(0xBE, b[1]);
    writeBE32(b, 0x11223344);
    EXPECT_EQ(0x11, b[0]);
    EXPECT_EQ(0x44, b[3]);
    writeLE64(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(0x0123456789ABCDEFull, readLE64(b));
    writeBE64(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(0x01, b[0]);
    EXPECT_EQ(0x0123456789ABCDEFull, readBE64(b));
    writeBE16(b, 0x1234);
    EXPECT_EQ(0x1234, readBE16(b));
    writeLE32(b, 0xCAFEF00D);
    EXPECT_EQ(0xCAFEF00Du, readLE32(b));
}

TEST(ByteOrder, FloatsByBitPattern) {
    // 1.5f has the bit pattern 0x3FC00000, stored here low byte first and below high byte first.
    const uint8_t le[4] = {0x00, 0x00, 0xC0, 0x3F};
    const uint8_t be[4] = {0x3F, 0xC0, 0x00, 0x00};
    EXPECT_EQ(1.5f, readLEFloat(le));
    EXPECT_EQ(1.5f, readBEFloat(be));
    uint8_t out[8];
    writeBEFloat(out, -2.0f);
    EXPECT_EQ(0xC0, out[0]);
    EXPECT_EQ(-2.0f, readBEFloat(out));
    writeLEFloat(out, 0.25f);
    EXPECT_EQ(0.25f, readLEFloat(out));
    writeLEDouble(out, 3.5);
    EXPECT_EQ(3.5, readLEDouble(out));
    // Exact comparison is right here because the bits are only moved, never rounded.
    writeBEDouble(out, -1e300);
    EXPECT_EQ(-1e300, readBEDouble(out));
}

TEST(ByteReader, ReadsFieldsInOrder) {
    // Thirteen bytes: a 4-byte 1, a big-endian 2, two 0xFF bytes, 1.0f as 0x3F800000, and a final
    // 0x7A. The reads below must keep this order and these widths to end exactly at the end.
    const uint8_t data[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x7A};
    CByteReader r(data, sizeof data);
    EXPECT_EQ(1u, r.le32());
    EXPECT_EQ(2u, r.be16());
    EXPECT_EQ(-1, r.le16s());
    EXPECT_EQ(1.0f, r.leFloat());
    EXPECT_EQ(0x7A, r.u8());
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, ReadPastEndFailsWithoutMoving) {
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    CByteReader r(data, sizeof data);
    EXPECT_EQ(0x04030201u, r.le32());
    // A failed read returns 0, which is also a valid value, so only ok() tells the two apart.
    EXPECT_EQ(0u, r.le32());  // only two bytes left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(4u, r.pos());
    EXPECT_EQ(0x0605u, r.le16());  // the bytes that are there can still be read
    EXPECT_FALSE(r.ok());          // the failure stays recorded
}

TEST(ByteReader, BoundsOfSkipSeekViewAndBytes) {
    const uint8_t data[4] = {9, 8, 7, 6};
    CByteReader r(data, sizeof data);
    EXPECT_FALSE(r.skip(5));
    EXPECT_EQ(0u, r.pos());
    EXPECT_TRUE(r.seek(4));
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.seek(5));
    EXPECT_TRUE(r.seek(1));
    // A view points into the caller's data without copying and moves the position from 1 to 3. One
    // byte is then left, so a second view of two returns null.
    EXPECT_EQ(data + 1, r.view(2));
    EXPECT_EQ(nullptr, r.view(2));
    uint8_t out[2] = {0xAA, 0xAA};
    // The copy is all or nothing: with one byte left, a request for two writes nothing and the
    // position stays at 3, where the next call reads the 6.
    EXPECT_FALSE(r.bytes(out, 2));
    EXPECT_EQ(0xAA, out[0]);
    EXPECT_TRUE(r.bytes(out, 1));
    EXPECT_EQ(6, out[0]);
    EXPECT_TRUE(r.has(0));
    EXPECT_FALSE(r.has(1));
    // A huge count must not wrap around the end check.
    r.seek(1);
    // Position 1 plus the largest size_t wraps to 0, which would pass a plain sum-against-size
    // check.
    EXPECT_FALSE(r.has(static_cast<size_t>(-1)));
    EXPECT_FALSE(r.skip(static_cast<size_t>(-1)));
}

TEST(ByteReader, NullDataIsEmpty) {
    // With a null pointer the stated length of 100 is ignored and the size is 0, so the first read
    // fails instead of touching memory.
    CByteReader r(nullptr, 100);
    EXPECT_EQ(0u, r.size());
    EXPECT_EQ(0u, r.be32());
    EXPECT_FALSE(r.ok());
}
