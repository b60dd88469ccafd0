/*
 * Checks a bit packer by its return codes and the bytes it leaves. Bits put in are held inside the
 * object and reach the output later, so a test must flush before it compares bytes.
 */
#include "engine/core/codec/bitstream.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(BitStream, PacksLeastSignificantBitFirst)
{
    CBitStream bits;
    CTrickleOutStream out;
    EXPECT_EQ(bits.put(3, 5, out), 0);
    EXPECT_EQ(bits.put(5, 1, out), 0);
    EXPECT_EQ(bits.flush(out), 1);
    // 5 fills bits 0 to 2 and the 1 lands on bit 3: binary 1101.
    EXPECT_EQ(out.bytes(), Bytes({0x0D}));
}

TEST(BitStream, FlushPadsTheLastByteWithZeros)
{
    CBitStream bits;
    CTrickleOutStream out;
    EXPECT_EQ(bits.put(12, 0xABC, out), 0);
    EXPECT_EQ(bits.flush(out), 1);
    EXPECT_EQ(out.bytes(), Bytes({0xBC, 0x0A}));
}

TEST(BitStream, GetResumesExactlyWhenTheInputArrivesLater)
{
    CGrowingInStream in(Bytes{0x34});
    CBitStream bits;
    EXPECT_EQ(bits.get(12, in), -1);
    in.append(Bytes{0x12});
    // The failed call lost nothing: 0x34 gives the low eight bits, 0x12 the next four, leaving 1.
    EXPECT_EQ(bits.get(12, in), 0x234);
    EXPECT_EQ(bits.get(4, in), 0x1);
    EXPECT_EQ(bits.get(1, in), -1);
}

TEST(BitStream, GetPassesOnInputErrors)
{
    CGrowingInStream in(Bytes{0xFF, 0xFF});
    in.failAt(1);
    CBitStream bits;
    EXPECT_EQ(bits.get(6, in), 0x3F);
    // Two bits remain from the first byte, so this needs the unreadable second one.
    EXPECT_EQ(bits.get(6, in), -2);
}

TEST(BitStream, PutHoldsBitsForAFullOutputUpToThirtyOne)
{
    CBitStream bits;
    CTrickleOutStream out(0);
    EXPECT_EQ(bits.put(8, 0x11, out), 0);    // held, no complete byte written yet
    EXPECT_EQ(bits.put(8, 0x22, out), -2);   // 16 held
    EXPECT_EQ(bits.put(8, 0x33, out), -2);   // 24 held
    EXPECT_EQ(bits.put(8, 0x44, out), -1);   // 32 would be too many: nothing taken
    out.setLimit(100);
    // Only the refused put is repeated; after -2 the bits are already held.
    EXPECT_EQ(bits.put(8, 0x44, out), 0);
    EXPECT_EQ(bits.flush(out), 1);
    EXPECT_EQ(out.bytes(), Bytes({0x11, 0x22, 0x33, 0x44}));
}

TEST(BitStream, OutputErrorsAreReported)
{
    CBitStream bits;
    CTrickleOutStream out;
    out.failWrites();
    // Succeeds because the byte is only held; the next put attempts the write.
    EXPECT_EQ(bits.put(8, 1, out), 0);
    EXPECT_EQ(bits.put(8, 1, out), -3);
    EXPECT_EQ(bits.flush(out), 0);
}

} // namespace
