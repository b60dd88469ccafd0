// Decoders fed random, cut and damaged data must answer with a result,
// never crash, hang or touch memory outside their buffers (the sanitizer
// build checks the last part).
#include "engine/core/codec/huffman.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

namespace {

// 2 MiB, far above the plain sizes used here. It ends the decode of a damaged stream that keeps
// expanding.
constexpr int kOutputCap = 1 << 21;

// Decodes with the streaming interface into a capped output; -1 means the
// cap was reached.
int decodeStreaming(int type, const Bytes& data)
{
    CodecPtr dec = makeCompressor(type, false);
    dec->start();
    CGrowingInStream in(data);
    CTrickleOutStream out(kOutputCap);
    return runCodec(*dec, in, out);
}

// The bounds are checked in here, so callers can ignore the result: output within its capacity,
// and unread input between zero and the input size. inLeft starts at -1 so that a path that fails
// to set it is caught.
int decodeFast(int type, const Bytes& data, int outCapacity)
{
    CodecPtr dec = makeCompressor(type, false);
    dec->start();
    // A Huffman stream carries no length of its own, so the limit tells the decoder where to stop.
    // The cast relies on makeCompressor returning a CHuffmanDecompress for this type.
    if (type == eCompressionType_Huffman)
        static_cast<CHuffmanDecompress*>(dec.get())->setOutputLimit(outCapacity);
    Bytes out;
    int inLeft = -1;
    int r = fastConvert(*dec, data, outCapacity, out, &inLeft);
    EXPECT_LE(out.size(), static_cast<size_t>(outCapacity));
    EXPECT_GE(inLeft, 0);
    EXPECT_LE(inLeft, static_cast<int>(data.size()));
    return r;
}

// Relies on the order of the enum: BwtHuffman and the types after it count as having no fast path,
// so a new type's position decides whether it is tested.
bool hasFastPath(int type)
{
    return type != eCompressionType_None && type < eCompressionType_BwtHuffman;
}

TEST(DecoderFuzz, RandomBytes)
{
    // The fixed seed repeats the same data on each run of a build. One generator serves all types
    // in turn, so an added type or draw changes the data of those that follow.
    std::mt19937 rng(1234);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        for (int round = 0; round < 60; ++round) {
            Bytes data = randomBytes(rng() % 3000, rng());
            int r = decodeStreaming(type, data);
            EXPECT_TRUE(r == 0 || r == 1 || r == -1);
            if (hasFastPath(type))
                decodeFast(type, data, 1 + static_cast<int>(rng() % 20000));
        }
    }
}

TEST(DecoderFuzz, DamagedAndCutStreams)
{
    std::mt19937 rng(5678);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        Bytes plain = textBytes(6000, 77);
        // Keeps the input a whole number of 4-byte units for RLE32; 6000 is already 1500 of them,
        // so this matters only if the size changes.
        if (type == eCompressionType_RLE32)
            plain.resize(6000 & ~3);
        CodecPtr enc = makeCompressor(type, true);
        Bytes encoded;
        ASSERT_EQ(convertAll(*enc, plain, encoded), 1) << type;
        // Sixty rounds give each kind of damage twenty. Flips can cancel out and a cut can keep
        // the full length, so success is a valid answer too.
        for (int round = 0; round < 60; ++round) {
            Bytes bad = encoded;
            switch (round % 3) {
            case 0:  // flip a few bits
                for (int k = 0; k < 1 + round % 5 && !bad.empty(); ++k)
                    bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // cut short
                // The + 1 lets the new length run from zero to the full size, and avoids a modulo
                // by zero.
                bad.resize(rng() % (bad.size() + 1));
                break;
            default:  // overwrite a stretch with noise
                if (!bad.empty()) {
                    size_t at = rng() % bad.size();
                    for (size_t i = at; i < bad.size() && i < at + 16; ++i)
                        bad[i] = static_cast<uint8_t>(rng());
                }
                break;
            }
            int r = decodeStreaming(type, bad);
            EXPECT_TRUE(r == 0 || r == 1 || r == -1);
            if (hasFastPath(type)) {
                decodeFast(type, bad, static_cast<int>(plain.size()));
                // Seven bytes of room make the output fill up early in the stream.
                decodeFast(type, bad, 7);
            }
        }
    }
}

// These are codec kinds for makeCodec, numbered apart from the compression types above, and only
// their streaming interface is run.
TEST(DecoderFuzz, TextCodecsTakeAnyBytes)
{
    std::mt19937 rng(91011);
    for (int kind : {eCodec_AsciiArmor, eCodec_CheesyCipher, eCodec_MoveToFront, eCodec_BurrowsWheeler,
                     eCodec_Fibonacci, eCodec_Huffman, eCodec_LZW, eCodec_RLE}) {
        for (int round = 0; round < 40; ++round) {
            Bytes data = randomBytes(rng() % 4000, rng());
            CodecPtr dec = makeCodec(kind, false);
            dec->start();
            CGrowingInStream in(data);
            CTrickleOutStream out(kOutputCap);
            int r = runCodec(*dec, in, out);
            EXPECT_TRUE(r == 0 || r == 1 || r == -1);
        }
    }
}

} // namespace
