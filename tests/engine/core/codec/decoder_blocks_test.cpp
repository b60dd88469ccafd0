// Every compression type's decoder fed the way pipes and loaders feed it:
// the input arriving in pieces of a few bytes (one convertData a piece, the
// stream growing between calls) and, apart, an output with room for one
// byte more each call. Decoders that take their input a block at a time
// and hold bytes the output refused must give the same bytes as one call
// over the whole input does.
#include "engine/core/codec/codec.h"
#include "tests/engine/core/codec/codec_test_util.h"

namespace {

// Runs of one byte, runs of a few bytes, and stretches of text and noise.
Bytes mixedBytes(size_t n, uint32_t seed)
{
    Bytes out = textBytes(n / 3, seed);
    for (int run = 0; out.size() < 2 * n / 3; ++run)
        out.insert(out.end(), 20 + run % 300, static_cast<uint8_t>(run * 7));
    Bytes noise = randomBytes(n - out.size(), seed + 1);
    out.insert(out.end(), noise.begin(), noise.end());
    return out;
}

TEST(DecoderPieces, EveryTypeDecodesInputInPiecesAndIntoATrickle)
{
    const Bytes inputs[] = {textBytes(9000, 3), mixedBytes(12000, 5)};
    for (int type = 0; type < eCompressionType_Count; ++type) {
        for (const Bytes& input : inputs) {
            SCOPED_TRACE(testing::Message() << "type " << type << " size " << input.size());
            Bytes encoded;
            ASSERT_EQ(convertAll(*makeCompressor(type, true), input, encoded), 1);
            for (size_t piece : {1u, 3u, 7u, 100u}) {
                Bytes decoded;
                EXPECT_EQ(decodeInPieces(*makeCompressor(type, false), encoded, piece, decoded), 1) << piece;
                EXPECT_EQ(decoded, input) << piece;
            }
            Bytes trickled;
            EXPECT_EQ(convertTrickle(*makeCompressor(type, false), encoded, trickled), 1);
            EXPECT_EQ(trickled, input);
        }
    }
}

TEST(DecoderPieces, ACutStreamStillFailsAtTheEnd)
{
    // The decoders that read ahead still see the stream end inside a packet
    // or a code, and say so at end. (A Huffman stream carries no length:
    // cut at a symbol's end, it is a shorter stream.)
    const Bytes input = mixedBytes(6000, 9);
    for (int type : {eCompressionType_LZW, eCompressionType_RLE, eCompressionType_BwtLZW}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Bytes encoded;
        ASSERT_EQ(convertAll(*makeCompressor(type, true), input, encoded), 1);
        encoded.resize(encoded.size() - 2);
        Bytes decoded;
        EXPECT_EQ(convertAll(*makeCompressor(type, false), encoded, decoded), 0);
    }
}

}  // namespace
