#include "engine/core/codec/lzw.h"

#include "engine/core/codec/codec_heap.h"
#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Appends bits in stream order; packs least significant first.
struct SBitWriter {
    std::string bits;
    void code(uint32_t value, int width, int sendFrom = -1)
    {
        for (int p = (sendFrom < 0 ? width - 1 : sendFrom); p >= 0; --p)
            bits += ((value >> p) & 1) ? '1' : '0';
    }
    Bytes bytes() const
    {
        Bytes out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1')
                out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        return out;
    }
};

TEST(Lzw, AbababaSendsFiveCodesOfTheExpectedWidths)
{
    // A (8 bits), B (8), 256 "AB" (1 bit: the largest code), 256 again
    // (2 bits: 1 then 0 against 257), A (9 bits against 258).
    SBitWriter w;
    w.code('A', 8);
    w.code('B', 8);
    w.bits += "1";
    w.bits += "10";
    w.code('A', 9);
    ASSERT_EQ(w.bits.size(), 28u);

    CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
    Bytes encoded = convertAllOk(*enc, toBytes("ABABABA"));
    EXPECT_EQ(encoded, w.bytes());

    CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
    int r = 0;
    EXPECT_EQ(convertAllOk(*dec, encoded, &r), toBytes("ABABABA"));
    EXPECT_EQ(r, 1);
}

TEST(LzwDictionary, GrowsTheWidthAtPowersOfTwoAndResetsWhenFull)
{
    CLZWDictionary dict;
    dict.init(kLZWMaxEntries, kLZWInitialWidth);
    EXPECT_EQ(dict.count, 256);
    EXPECT_EQ(dict.width, 8);
    EXPECT_FALSE(dict.add('a', 'b'));
    EXPECT_EQ(dict.count, 257);
    EXPECT_EQ(dict.width, 9);
    while (dict.count < 512)
        EXPECT_FALSE(dict.add('c', 'd'));
    EXPECT_EQ(dict.width, 9);
    EXPECT_FALSE(dict.add('c', 'd'));
    EXPECT_EQ(dict.width, 10);
    while (dict.count < kLZWMaxEntries)
        EXPECT_FALSE(dict.add('e', 256));
    EXPECT_EQ(dict.width, 13);
    EXPECT_TRUE(dict.add('f', 300));
    EXPECT_EQ(dict.count, 256);
    EXPECT_EQ(dict.width, 8);
    EXPECT_EQ(dict.entries['f'].child, -1);
    dict.kill();
}

TEST(LzwDictionary, CodesCostFewerBitsBelowThePowerOfTwo)
{
    CLZWDictionary dict;
    dict.init(kLZWMaxEntries, kLZWInitialWidth);
    dict.add('x', 'y');  // 257 entries: M = 256
    struct {
        int code;
        int bits;
    } cases[] = {{256, 1}, {0, 9}, {255, 9}, {1, 9}};
    for (const auto& c : cases) {
        CBitStream bits;
        CTrickleOutStream out;
        EXPECT_EQ(dict.writeCode(c.code, bits, out), 0);
        EXPECT_EQ(bits.bitCount, c.bits) << c.code;
        // Read back from the packed bits.
        bits.flush(out);
        CGrowingInStream in(out.bytes());
        CBitStream readBits;
        EXPECT_EQ(dict.readCode(readBits, in), c.code);
    }
    dict.kill();
}

TEST(Lzw, ResetsAtTheSameCodeOnBothSidesOverLongInputs)
{
    // Random bytes add an entry per code: 20,000 bytes cross the 8,192-entry
    // reset twice.
    for (const Bytes& input : {randomBytes(20000, 5), textBytes(60000, 6)}) {
        CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
        Bytes encoded = convertAllOk(*enc, input);
        CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
        int r = 0;
        EXPECT_EQ(convertAllOk(*dec, encoded, &r), input);
        EXPECT_EQ(r, 1);
        Bytes fast;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(input.size()), fast), 1);
        EXPECT_EQ(fast, input);
    }
}

TEST(Lzw, OneByteOfOutputRoomAtATimeGivesTheSameBytes)
{
    expectTrickleMatchesOneShot(compressorOf(eCompressionType_LZW, true), compressorOf(eCompressionType_LZW, false),
                                textBytes(20000, 9));
}

// The block decoder copies strings it wrote in the same call from its
// output: inputs whose strings are short, long (past 16 bytes), defined by
// the code just being read (a run), or that cross the dictionary's reset,
// decoded into exactly their room, then into one byte less (2: the block
// is expected whole) and again whole after a fresh start.
TEST(Lzw, BlockDecoderGivesTheBytesBackForEveryKindOfString)
{
    Bytes phrase = toBytes("the dancer steps left, the dancer steps right; ");
    Bytes repeated;
    for (int i = 0; i < 200; ++i)
        repeated.insert(repeated.end(), phrase.begin(), phrase.end());
    Bytes everyByte;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.push_back(static_cast<uint8_t>(b));
    Bytes mixed = textBytes(30000, 21);
    Bytes noise = randomBytes(9000, 22);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 5000, 'z');
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'q'}},
        {"run", Bytes(70000, 'a')},
        {"every byte", everyByte},
        {"repeated phrase", repeated},
        {"text", textBytes(50000, 23)},
        {"random", randomBytes(20000, 24)},
        {"text, noise and a run", mixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
        Bytes encoded = convertAllOk(*enc, c.input);
        CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
        const int size = static_cast<int>(c.input.size());
        Bytes out;
        EXPECT_EQ(fastConvert(*dec, encoded, size, out), 1);
        EXPECT_EQ(out, c.input);
        if (size > 0) {
            dec->start();
            EXPECT_EQ(fastConvert(*dec, encoded, size - 1, out), 2);
            dec->start();
            EXPECT_EQ(fastConvert(*dec, encoded, size, out), 1);
            EXPECT_EQ(out, c.input);
        }
    }
}

// Encodes with the compression type's LZW, decodes the bytes back whole and
// checks them; gives the decoder for further passes.
CodecPtr expectLzwRoundTrip(const Bytes& input, Bytes& encoded)
{
    {
        CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
        encoded = convertAllOk(*enc, input);
    }
    CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
    int r = 0;
    EXPECT_EQ(convertAllOk(*dec, encoded, &r), input);
    EXPECT_EQ(r, 1);
    return dec;
}

// Small byte values, most often 0 and 1, as a move-to-front pass leaves
// them: runs and short strings make the decoder read many codes from the
// dictionary's upper half, whose widths depend on every set bit of the
// largest code, and 150,000 bytes cross the dictionary's reset many times.
// Decoded whole, with the input handed over a few bytes a call (each call
// picks up the reading state where the last left it) and by the block path.
TEST(Lzw, SmallByteValuesDecodeAlikeWholeInPiecesAndAsABlock)
{
    std::mt19937 rng(31);
    Bytes input;
    while (input.size() < 150000) {
        uint32_t r = rng();
        uint8_t v = 0;
        while ((r & 1) && v < 40) {
            ++v;
            r >>= 1;
        }
        input.push_back(v);
    }
    Bytes encoded;
    CodecPtr dec = expectLzwRoundTrip(input, encoded);

    for (size_t piece : {1u, 7u, 8u, 9u, 300u}) {
        SCOPED_TRACE(piece);
        dec->start();
        CTrickleOutStream out;
        int result = 1;
        for (size_t at = 0; at < encoded.size() && result == 1; at += piece) {
            const size_t n = std::min(piece, encoded.size() - at);
            CGrowingInStream in(Bytes(encoded.begin() + static_cast<long>(at), encoded.begin() + static_cast<long>(at + n)));
            result = dec->convertData(in, out);
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(dec->end(out), 1);
        EXPECT_EQ(out.bytes(), input);
    }

    Bytes fast;
    dec->start();
    EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(input.size()), fast), 1);
    EXPECT_EQ(fast, input);
}

// Short repeating patterns make strings that are copied from just before
// where they go, some by copies that overlap what they write or read back
// what the copy before wrote; noise between the repeats makes strings that
// are no longer in the decoder's buffer.
TEST(Lzw, RepeatedPatternsOfManyPeriodsDecodeBack)
{
    for (int period : {1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 47}) {
        SCOPED_TRACE(period);
        Bytes input;
        std::mt19937 rng(static_cast<uint32_t>(period));
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 3000; ++i)
                input.push_back(static_cast<uint8_t>('a' + i % period));
            Bytes noise = randomBytes(9000 + 1000 * round, rng());
            input.insert(input.end(), noise.begin(), noise.end());
        }
        Bytes encoded;
        expectLzwRoundTrip(input, encoded);
    }
}

// Dictionaries of other sizes: with more than 16,384 entries codes grow to
// 15 bits and fewer of them are read per fill of the decoder's window; a
// small one resets often. Random bytes add an entry per code: 60,000 of
// them pass 32,768 entries.
TEST(Lzw, DictionariesOfOtherSizesDecodeBack)
{
    for (int maxEntries : {300, 32768}) {
        SCOPED_TRACE(maxEntries);
        for (const Bytes& input : {randomBytes(60000, 12), textBytes(120000, 13)}) {
            Bytes encoded;
            {
                // One at a time: together they would not fit the codec heap.
                CLZWCompress enc(maxEntries, kLZWInitialWidth, 0xFF);
                encoded = convertAllOk(enc, input);
            }
            CLZWDecompress dec(maxEntries, kLZWInitialWidth);
            int r = 0;
            EXPECT_EQ(convertAllOk(dec, encoded, &r), input);
            EXPECT_EQ(r, 1);
            Bytes fast;
            dec.start();
            EXPECT_EQ(fastConvert(dec, encoded, static_cast<int>(input.size()), fast), 1);
            EXPECT_EQ(fast, input);
        }
    }
}

// Entry numbers and codes are 16 bits at most: a larger dictionary is a
// fault of the caller, fatal at once.
TEST(Lzw, DecoderDictionariesPastSixteenBitsAreFatal)
{
    for (int maxEntries : {65537, 1 << 20, 0})
        EXPECT_DEATH(CLZWDecompress(maxEntries, kLZWInitialWidth), "LZW dictionary size .* out of range");
}

TEST(Lzw, TrailingBitsThatAreNotFillFail)
{
    CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
    Bytes encoded = convertAllOk(*enc, toBytes("ABABABA"));
    Bytes fillSet = encoded;
    fillSet.back() |= 0x80;  // 28 bits: the top four are fill
    Bytes cut(encoded.begin(), encoded.end() - 1);
    for (const Bytes& bad : {fillSet, cut}) {
        CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
        int r = -5;
        convertAllOk(*dec, bad, &r);
        EXPECT_EQ(r, 0);
        Bytes out;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, bad, 64, out), 0);
    }
}

} // namespace

namespace {

// The asynchronous loader keeps up to four decoders alive at once; the codec
// heap must hold four of the largest (LZW dictionaries, alone or behind the
// block sort) together.
TEST(LZWCodecHeap, FourDecodersOfEachLZWTypeLiveTogether)
{
    for (ECompressionType type : {eCompressionType_LZW, eCompressionType_BwtLZW}) {
        CCodec* codecs[4] = {};
        for (CCodec*& codec : codecs) {
            codec = getCompressor(type, false);
            ASSERT_NE(codec, nullptr);
            codec->start();
        }
        for (CCodec* codec : codecs)
            releaseCodec(codec);
    }
}

}  // namespace
