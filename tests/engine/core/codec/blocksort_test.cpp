/*
 * Checks the move-to-front and Burrows-Wheeler coders against small results that can be worked out
 * by hand, then by round trips over larger data. The expected Burrows-Wheeler blocks come from
 * buildBwtBlock, whose own byte layout is pinned by a separate test, so a wrong layout shows up
 * there too. A codec result of 1 means the input was taken, and 0 means failure.
 */
#include "engine/core/codec/burrowswheeler.h"
#include "engine/core/codec/movetofront.h"

#include "tests/engine/core/codec/codec_test_util.h"
#include "tests/support/codec_blocks.h"

#include <gtest/gtest.h>

namespace {

TEST(MoveToFront, SmallExample)
{
    // The table starts with each byte at its own value: 'a' sits at 97 and moves to the front, so
    // the second 'a' is 0. That move shifts the entries below 97, which leaves 'b' at 98.
    CodecPtr enc = makeCodec(eCodec_MoveToFront, true);
    Bytes encoded = convertAllOk(*enc, toBytes("aab"));
    EXPECT_EQ(encoded, Bytes({97, 0, 98}));
    CodecPtr dec = makeCodec(eCodec_MoveToFront, false);
    EXPECT_EQ(convertAllOk(*dec, encoded), toBytes("aab"));
}

TEST(MoveToFront, TrickledOutputAndRoundTrip)
{
    expectTrickleMatchesOneShot(codecOf(eCodec_MoveToFront, true), codecOf(eCodec_MoveToFront, false),
                                randomBytes(3000, 12));
}

TEST(BlockBuilders, WriteFieldsInTheirByteOrder)
{
    EXPECT_EQ(buildBwtBlock("?x", 1, 0),
              Bytes({0, 0, 0, 2, '?', 'x', 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(buildDbcBlock(7, {1, 2}, 0x0102),
              Bytes({7, 0, 0, 0, 2, 0, 0, 0, 0x02, 0x01, 0, 0, 1, 2}));
}

TEST(BurrowsWheeler, SingleByte)
{
    CodecPtr enc = makeCodec(eCodec_BurrowsWheeler, true);
    Bytes encoded = convertAllOk(*enc, toBytes("x"));
    EXPECT_EQ(encoded, buildBwtBlock("?x", 1, 0));
    CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
    EXPECT_EQ(convertAllOk(*dec, encoded), toBytes("x"));
}

TEST(BurrowsWheeler, Banana)
{
    CodecPtr enc = makeCodec(eCodec_BurrowsWheeler, true);
    Bytes encoded = convertAllOk(*enc, toBytes("banana"));
    // The end of the text sorts after every byte, so the suffixes stand in the order 1, 3, 5, 0,
    // 2, 4, 6 and the bytes before them read bnn?aaa. Row 0 holds the first byte; row 3 is the
    // whole text, with ? because nothing precedes it.
    EXPECT_EQ(encoded, buildBwtBlock("bnn?aaa", 0, 3));
    CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
    int r = 0;
    EXPECT_EQ(convertAllOk(*dec, encoded, &r), toBytes("banana"));
    EXPECT_EQ(r, 1);
}

TEST(BurrowsWheeler, SuffixOrderPutsShorterPrefixesLast)
{
    unsigned int a = 3, b = 5;  // "ana" against "a" in "banana"
    // The comparator takes its text from these two globals, so both must be set before it is
    // called.
    bounded_compare_buffer = reinterpret_cast<const uint8_t*>("banana");
    bounded_compare_length = 6;
    EXPECT_LT(bounded_compare(&a, &b), 0);
    EXPECT_GT(bounded_compare(&b, &a), 0);
    unsigned int empty = 6;
    EXPECT_GT(bounded_compare(&empty, &a), 0);
}

TEST(BurrowsWheeler, BlocksOf2048RoundTripWithATrickledOutput)
{
    for (const Bytes& input : {textBytes(5000, 3), Bytes(4100, 0), randomBytes(2049, 4)}) {
        CodecPtr enc = makeCodec(eCodec_BurrowsWheeler, true);
        size_t blocks = (input.size() + kBwtBlockSize - 1) / kBwtBlockSize;
        // Each block adds three 4-byte fields and the ? row, 13 bytes in all: 5000 bytes make 3
        // blocks and grow by 39.
        EXPECT_EQ(convertAllOk(*enc, input).size(), input.size() + blocks * 13);
        expectTrickleMatchesOneShot(codecOf(eCodec_BurrowsWheeler, true), codecOf(eCodec_BurrowsWheeler, false),
                                    input);
    }
}

TEST(BurrowsWheeler, DecoderGathersABlockFromPieces)
{
    Bytes block = buildBwtBlock("bnn?aaa", 0, 3);
    CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
    dec->start();
    CGrowingInStream in;
    CTrickleOutStream out;
    for (uint8_t b : block) {
        in.append(Bytes{b});
        EXPECT_EQ(dec->convertData(in, out), 1);
    }
    EXPECT_EQ(dec->end(out), 1);
    EXPECT_EQ(out.bytes(), toBytes("banana"));
}

TEST(BurrowsWheeler, DecoderRejectsBadBlocks)
{
    // Seven rows allow the indexes 0 to 6. Starting at row 1 instead of 0 gives n, a, n, a and
    // meets the end row after four bytes, not six.
    const struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"row count 2050", buildBwtBlock(std::string(2050, 'a'), 0, 1)},
        {"row count 0", buildBwtBlock("", 0, 0)},
        {"begin beyond the rows", buildBwtBlock("bnn?aaa", 7, 3)},
        {"end beyond the rows", buildBwtBlock("bnn?aaa", 0, 9)},
        {"rows that do not form one cycle", buildBwtBlock("bnn?aaa", 1, 3)},
        {"a block cut short", Bytes({0, 0, 0, 7, 'b', 'n'})},
    };
    for (const auto& c : cases) {
        CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
        // A value no codec answers, so a result that was not filled in fails the check.
        int r = -5;
        convertAllOk(*dec, c.data, &r);
        EXPECT_EQ(r, 0) << c.what;
    }
}

} // namespace
