/*
 * Checks the DBC codec from both sides: plain input goes through the encoder and its stream is
 * split back into blocks, and hand-built blocks with chosen types and sizes go straight to the
 * decoder. A block is a header of three little-endian 32-bit words (type, payload size, decoded
 * size) followed by its payload. Where a test uses both decode helpers, the streaming and
 * buffer-to-buffer paths must agree, 1 for success and 0 for failure. Each helper builds its own
 * codec, so no state passes between calls.
 */
#include "engine/core/codec/dbc.h"

#include "engine/core/byteorder.h"
#include "tests/engine/core/codec/codec_test_util.h"
#include "tests/support/codec_blocks.h"

#include <gtest/gtest.h>

namespace {

struct SBlockInfo {
    uint32_t type;
    uint32_t payload;
    uint32_t decoded;
};

// Steps from header to header by the payload size, not the decoded size. A tail shorter than a
// header leaves pos below the stream size and a payload running past the end leaves it above, so
// the final comparison catches both.
std::vector<SBlockInfo> listBlocks(const Bytes& stream)
{
    std::vector<SBlockInfo> blocks;
    size_t pos = 0;
    while (pos + kDBCHeaderSize <= stream.size()) {
        SBlockInfo b = {readLE32(&stream[pos]), readLE32(&stream[pos + 4]), readLE32(&stream[pos + 8])};
        blocks.push_back(b);
        pos += kDBCHeaderSize + b.payload;
    }
    EXPECT_EQ(pos, stream.size());
    return blocks;
}

Bytes encodeDbc(const Bytes& input)
{
    CodecPtr enc = makeCompressor(eCompressionType_DBC, true);
    int r = 0;
    Bytes out = convertAllOk(*enc, input, &r);
    EXPECT_EQ(r, 1);
    return out;
}

// Streaming and fast-path decodes of a stream; each returns its result.
int decodeStreaming(const Bytes& stream, Bytes& out)
{
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    return convertAll(*dec, stream, out);
}

// outCapacity is the room offered for decoded bytes, which lets a test offer one byte too few.
int decodeFast(const Bytes& stream, size_t outCapacity, Bytes& out)
{
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    dec->start();
    return fastConvert(*dec, stream, static_cast<int>(outCapacity), out);
}

TEST(Dbc, ZerosCompressToAtMostEightyBytesOfPayload)
{
    Bytes encoded = encodeDbc(Bytes(8192, 0));
    std::vector<SBlockInfo> blocks = listBlocks(encoded);
    ASSERT_EQ(blocks.size(), 1u);
    // Zeros are 2048 equal 4-byte units, so the 4-byte run-length alone gets down to 16 packets of
    // 5 bytes, 80 in all. Another trial may do better, hence an upper bound and no check of the
    // type.
    EXPECT_LE(blocks[0].payload, 80u);
    EXPECT_EQ(blocks[0].decoded, 8192u);
    Bytes decoded;
    EXPECT_EQ(decodeStreaming(encoded, decoded), 1);
    EXPECT_EQ(decoded, Bytes(8192, 0));
}

TEST(Dbc, IncompressibleBlockIsStored)
{
    Bytes input = randomBytes(8192, 31);
    Bytes encoded = encodeDbc(input);
    std::vector<SBlockInfo> blocks = listBlocks(encoded);
    ASSERT_EQ(blocks.size(), 1u);
    // Type 0 holds the input unchanged, so payload and decoded size are equal and the bytes after
    // the header can be compared directly.
    EXPECT_EQ(blocks[0].type, 0u);
    EXPECT_EQ(blocks[0].payload, 8192u);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), encoded.begin() + kDBCHeaderSize));
}

TEST(Dbc, TwentyThousandBytesMakeThreeBlocks)
{
    Bytes input = textBytes(20000, 32);
    Bytes encoded = encodeDbc(input);
    std::vector<SBlockInfo> blocks = listBlocks(encoded);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].decoded, 8192u);
    EXPECT_EQ(blocks[1].decoded, 8192u);
    // The last block holds only what is left: 20000 - 2 * 8192 = 3616.
    EXPECT_EQ(blocks[2].decoded, 3616u);
    for (const SBlockInfo& b : blocks)
        EXPECT_LT(b.payload, b.decoded);
    Bytes decoded;
    EXPECT_EQ(decodeStreaming(encoded, decoded), 1);
    EXPECT_EQ(decoded, input);
    EXPECT_EQ(decodeFast(encoded, input.size(), decoded), 1);
    EXPECT_EQ(decoded, input);
}

TEST(Dbc, ChoosesTheSmallestTrial)
{
    // Runs of 4-byte patterns suit the 4-byte run-length best.
    Bytes input;
    for (int i = 0; i < 2048; ++i)
        input.insert(input.end(), {1, 2, 3, 4});
    std::vector<SBlockInfo> blocks = listBlocks(encodeDbc(input));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].type, static_cast<uint32_t>(eCompressionType_RLE32));
    // 2048 units at 128 to a packet make 16 packets, each a control byte and the 4-byte pattern.
    EXPECT_EQ(blocks[0].payload, 16u * 5u);
}

TEST(Dbc, TrickledOutputGivesTheSameStream)
{
    // 12000 bytes span two blocks (8192 and 3808), so the refused output also has to carry over a
    // block boundary.
    expectTrickleMatchesOneShot(compressorOf(eCompressionType_DBC, true), compressorOf(eCompressionType_DBC, false),
                                textBytes(12000, 33));
}

TEST(Dbc, InvalidHeadersFail)
{
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"type 8", buildDbcBlock(8, {1, 2, 3})},
        {"type 3 inside itself", buildDbcBlock(3, {1, 2, 3})},
        {"decoded below payload", buildDbcBlock(2, {0x83, 'a'}, 1)},
        {"stored block of another size", buildDbcBlock(0, {1, 2, 3}, 4)},
        {"huge decoded size", buildDbcBlock(2, {0x83, 'a'}, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(decodeStreaming(c.stream, out), 0) << c.what;
        EXPECT_EQ(decodeFast(c.stream, 64, out), 0) << c.what;
    }
}

// The result is 0 for an invalid header, 1 for one that has not fully arrived and 2 for one that
// was read. In the first two cases the stream position must be back at the start of the header, so
// that a later call can read it again from its first byte.
TEST(Dbc, ReadBlockHeaderGivesBackWhatItCannotUse)
{
    CDBCDecompress dec;
    int type = -1, payload = -1, decoded = -1;
    CGrowingInStream partial(Bytes{2, 0, 0, 0, 5});
    EXPECT_EQ(dec.readBlockHeader(partial, type, payload, decoded), 1);
    EXPECT_EQ(partial.tell(), 0);
    CGrowingInStream invalid(buildDbcBlock(9, {1}));
    EXPECT_EQ(dec.readBlockHeader(invalid, type, payload, decoded), 0);
    EXPECT_EQ(invalid.tell(), 0);
    CGrowingInStream valid(buildDbcBlock(2, {0x83, 'a'}, 4));
    EXPECT_EQ(dec.readBlockHeader(valid, type, payload, decoded), 2);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(payload, 2);
    EXPECT_EQ(decoded, 4);
}

TEST(Dbc, BlockWhoseCodecFailsIsAnError)
{
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"run-length run without its unit", buildDbcBlock(2, {0x02, 'a', 'b', 'c', 0x83}, 7)},
        {"run-length making too little", buildDbcBlock(2, {0x83, 'a'}, 9)},
        {"Fibonacci sum above 256", buildDbcBlock(5, {0x00, 0x0D}, 3)},
        {"Huffman stream too short", buildDbcBlock(4, {'a'}, 4)},
        {"LZW making too little", buildDbcBlock(1, {'a'}, 3)},
        // Codes left over once the block is full.
        {"Fibonacci with a trailing extra code", buildDbcBlock(5, {0x3F}, 2)},  // 11 11 11: three zeros
        {"run-length with a trailing extra packet", buildDbcBlock(2, {0x80, 'a', 0x80, 'b'}, 1)},
        {"LZW with a trailing extra code", buildDbcBlock(1, {'a', 'b'}, 1)},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(decodeStreaming(c.stream, out), 0) << c.what;
        EXPECT_EQ(decodeFast(c.stream, 64, out), 0) << c.what;
    }
}

TEST(Dbc, FastPathRefusesBlocksThatDoNotFit)
{
    Bytes stream = encodeDbc(textBytes(9000, 34));
    Bytes out;
    // The first block's 8192 bytes fit, but the second needs 808 and only 807 are left.
    EXPECT_EQ(decodeFast(stream, 8999, out), 0);
    Bytes cut(stream.begin(), stream.end() - 1);
    EXPECT_EQ(decodeFast(cut, 9000, out), 0);
    // Five bytes end inside the first header, before any payload.
    Bytes cutHeader(stream.begin(), stream.begin() + 5);
    EXPECT_EQ(decodeFast(cutHeader, 9000, out), 0);
}

TEST(Dbc, StreamCutShortFails)
{
    Bytes stream = encodeDbc(textBytes(9000, 35));
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    Bytes out;
    // Five bytes stop inside the first header, the other two lengths inside the last payload.
    for (size_t keep : {stream.size() - 3, static_cast<size_t>(5), stream.size() - 1}) {
        Bytes cut(stream.begin(), stream.begin() + keep);
        EXPECT_EQ(convertAll(*dec, cut, out), 0) << keep;
    }
    // The same decoder has just failed three times, so nothing from a failed conversion may leak
    // into the next one.
    EXPECT_EQ(convertAll(*dec, stream, out), 1);
}

} // namespace
