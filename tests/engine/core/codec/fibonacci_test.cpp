#include "engine/core/codec/fibonacci.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// Bits in stream order, packed least significant first.
Bytes packBits(const std::string& bits)
{
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return out;
}

TEST(Fibonacci, CodesFollowTheZeckendorfForm)
{
    struct SCase {
        uint8_t byte;
        const char* bits;
    } cases[] = {
        {0, "11"},                 // 1
        {2, "0011"},               // 3
        {3, "1011"},               // 4 = 1 + 3
        {255, "0100001000011"},    // 256 = 2 + 21 + 233
    };
    for (const SCase& c : cases) {
        CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
        EXPECT_EQ(convertAllOk(*enc, Bytes{c.byte}), packBits(c.bits)) << int(c.byte);
    }
    CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
    EXPECT_EQ(convertAllOk(*enc, Bytes{0, 2, 0}), packBits("11" "0011" "11"));
}

TEST(Fibonacci, RoundTripsEveryByteValue)
{
    Bytes input;
    for (int i = 0; i < 256; ++i)
        input.push_back(static_cast<uint8_t>(i));
    CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
    Bytes encoded = convertAllOk(*enc, input);
    CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
    int r = 0;
    EXPECT_EQ(convertAllOk(*dec, encoded, &r), input);
    EXPECT_EQ(r, 1);
    Bytes fast;
    dec->start();
    EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(input.size()), fast), 1);
    EXPECT_EQ(fast, input);
}

TEST(Fibonacci, BadCodesAndTruncationFail)
{
    const struct {
        const char* what;
        std::string bits;
    } cases[] = {
        {"sum above 256", "0000000001011"},           // 89 + 233, then the terminator
        {"thirteen bits without a terminator", "0101010101010"},
        {"a code cut short", "11" "01000010"},     // eight trailing bits of a longer code
        {"fill bits that are not zero", "11" "001"},
    };
    for (const auto& c : cases) {
        Bytes encoded = packBits(c.bits);
        CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
        int r = -5;
        convertAllOk(*dec, encoded, &r);
        EXPECT_EQ(r, 0) << c.what;
        Bytes out;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, encoded, 64, out), 0) << c.what;
    }
}

TEST(Fibonacci, OneByteOfOutputRoomAtATimeGivesTheSameBytes)
{
    expectTrickleMatchesOneShot(compressorOf(eCompressionType_Fibonacci, true),
                                compressorOf(eCompressionType_Fibonacci, false), textBytes(3000, 11));
}

// The fast path stopped by a full output keeps the byte it decoded and the
// rest of its input byte: fed the unconsumed input with the next chunk of
// room it carries on exactly where it stopped.
TEST(Fibonacci, FastPathResumesExactlyInOutputChunks)
{
    for (unsigned seed : {1u, 7u, 42u}) {
        std::mt19937 rng(seed);
        Bytes input(200);
        for (uint8_t& b : input)
            b = static_cast<uint8_t>(rng());
        CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
        Bytes encoded = convertAllOk(*enc, input);
        for (int chunk = 1; chunk <= 64; ++chunk) {
            CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
            int r = 0;
            Bytes decoded = fastConvertInChunks(*dec, encoded, chunk, r);
            EXPECT_EQ(r, 1) << "seed " << seed << " chunk " << chunk;
            EXPECT_EQ(decoded, input) << "seed " << seed << " chunk " << chunk;
        }
    }
}

// A byte's code as stream bits: its Zeckendorf terms from entry 0 up, then
// the terminating 1.
std::string codeBits(uint8_t byte)
{
    int v = byte + 1;
    std::string terms(kFibonacciCount, '0');
    int largest = 0;
    for (int i = kFibonacciCount - 1; i >= 0; --i) {
        if (fibonacciNums[i] <= v) {
            v -= fibonacciNums[i];
            terms[i] = '1';
            largest = std::max(largest, i);
        }
    }
    return terms.substr(0, largest + 1) + "1";
}

std::string codeBits(const Bytes& bytes)
{
    std::string bits;
    for (uint8_t b : bytes)
        bits += codeBits(b);
    return bits;
}

// The stream decoder and the buffer-to-buffer path take whole codes many
// at a time and the last bits of their input one at a time. Both, and the
// stream decoder given one byte of output room at a time, give back the
// input.
TEST(Fibonacci, WordAtATimeDecodeGivesBackEveryKindOfInput)
{
    Bytes every;
    for (int i = 0; i < 256; ++i)
        every.push_back(static_cast<uint8_t>(i));
    Bytes mixed = textBytes(2000, 5);
    mixed.insert(mixed.end(), 3000, 255);
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"every byte value", every},
        {"a long run of the shortest code", Bytes(5000, 0)},
        {"a long run of the longest code", Bytes(5000, 255)},
        {"random bytes", randomBytes(6000, 3)},
        {"text then a run", mixed},
    };
    for (const auto& c : cases) {
        CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
        Bytes encoded = convertAllOk(*enc, c.input);
        ASSERT_EQ(encoded, packBits(codeBits(c.input))) << c.what;
        CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
        int r = -5;
        EXPECT_EQ(convertAllOk(*dec, encoded, &r), c.input) << c.what;
        EXPECT_EQ(r, 1) << c.what;
        Bytes fast;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(c.input.size()), fast), 1) << c.what;
        EXPECT_EQ(fast, c.input) << c.what;
        Bytes trickled;
        EXPECT_EQ(convertTrickle(*dec, encoded, trickled), 1) << c.what;
        EXPECT_EQ(trickled, c.input) << c.what;
    }
}

// A bad code far inside a long stream, with whole words of bits held around
// it: the bytes before it come out and the call fails, as on the
// bit-by-bit path; so does a stream cut inside a code.
TEST(Fibonacci, WordAtATimeDecodeFailsOnABadCodeInsideTheStream)
{
    const Bytes before = textBytes(300, 9);
    const Bytes after = textBytes(300, 10);
    const struct {
        const char* what;
        std::string bad;
    } cases[] = {
        {"sum above 256", "0000000001011"},
        {"thirteen bits without a terminator", "0101010101010"},
        {"twelve terms then the terminator, too large", "010101010101" "1"},
    };
    for (const auto& c : cases) {
        Bytes encoded = packBits(codeBits(before) + c.bad + codeBits(after));
        CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
        int r = -5;
        Bytes out = convertAllOk(*dec, encoded, &r);
        EXPECT_EQ(r, 0) << c.what;
        ASSERT_GE(out.size(), before.size()) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), out.begin())) << c.what;
        Bytes fast;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, encoded, 4096, fast), 0) << c.what;
    }
    // Cut inside the last code: more than fill bits are left over.
    std::string bits = codeBits(before) + codeBits(255);
    Bytes cut = packBits(bits.substr(0, bits.size() - 3) + "0000000000");
    cut.resize((bits.size() - 3 + 7) / 8 + 1);
    CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
    int r = -5;
    convertAllOk(*dec, cut, &r);
    EXPECT_EQ(r, 0);
}

// Puts back the decoder's default loop when a test ends.
struct SWidestDecode {
    explicit SWidestDecode(int widest) { gFiboDecodeWidest = widest; }
    ~SWidestDecode() { gFiboDecodeWidest = kFiboDecodeAvx512; }
};

// Every decoding loop the processor may pick gives the same bytes, whole or
// with the input arriving in pieces of any size, across word and vector
// boundaries.
TEST(Fibonacci, EveryDecodingLoopGivesBackTheInputFedInPieces)
{
    Bytes shortCodes;
    std::mt19937 rng(17);
    for (int i = 0; i < 9000; ++i)
        shortCodes.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 20 : 0));
    Bytes longCodes(4000);
    for (uint8_t& b : longCodes)
        b = static_cast<uint8_t>(200 + rng() % 56);
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"text", textBytes(7000, 21)},
        {"mostly the shortest codes", shortCodes},
        {"a run of the shortest code", Bytes(9001, 0)},
        {"the longest codes", longCodes},
        {"random bytes", randomBytes(7000, 22)},
    };
    for (int widest : {kFiboDecodePortable, kFiboDecodeBmi2, kFiboDecodeAvx512}) {
        SWidestDecode use(widest);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", loop " << widest);
            CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
            Bytes encoded = convertAllOk(*enc, c.input);
            CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
            for (size_t piece : {size_t(1), size_t(5), size_t(8), size_t(100), size_t(1000), encoded.size()}) {
                Bytes decoded;
                EXPECT_EQ(decodeInPieces(*dec, encoded, piece, decoded), 1) << piece;
                EXPECT_EQ(decoded, c.input) << piece;
            }
            Bytes trickled;
            EXPECT_EQ(convertTrickle(*dec, encoded, trickled), 1);
            EXPECT_EQ(trickled, c.input);
            // The buffer-to-buffer path, all at once and with the output
            // refusing more every few bytes.
            Bytes fast;
            dec->start();
            EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(c.input.size()), fast), 1);
            EXPECT_EQ(fast, c.input);
            for (int chunk : {1, 31, 32, 700}) {
                CodecPtr chunked = makeCompressor(eCompressionType_Fibonacci, false);
                int r = -5;
                EXPECT_EQ(fastConvertInChunks(*chunked, encoded, chunk, r), c.input) << chunk;
                EXPECT_EQ(r, 1) << chunk;
            }
        }
    }
}

// A bad code at every offset of a stretch of short codes: each loop gives
// the bytes before it and fails.
TEST(Fibonacci, EveryDecodingLoopStopsAtABadCodeWherever)
{
    const char* const bad[] = {
        "0000000001011",          // 89 + 233
        "0000000000001" "1",      // thirteen terms
        "0101010101010" "0101",   // no end within thirteen bits
    };
    for (int widest : {kFiboDecodePortable, kFiboDecodeBmi2, kFiboDecodeAvx512}) {
        SWidestDecode use(widest);
        for (const char* code : bad) {
            for (int before = 0; before < 90; before += 7) {
                SCOPED_TRACE(testing::Message() << code << " after " << before << ", loop " << widest);
                Bytes head;
                for (int i = 0; i < before; ++i)
                    head.push_back(static_cast<uint8_t>(i % 3));
                Bytes encoded = packBits(codeBits(head) + code + codeBits(Bytes(700, 1)));
                CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
                int r = -5;
                Bytes out = convertAllOk(*dec, encoded, &r);
                EXPECT_EQ(r, 0);
                EXPECT_EQ(out, head);
                Bytes fast;
                dec->start();
                EXPECT_EQ(fastConvert(*dec, encoded, 4096, fast), 0);
                EXPECT_EQ(fast, head);
            }
        }
    }
}

// An input that fails part-way fails the decode, wherever it fails, and
// what came out before is the start of the plain bytes.
TEST(Fibonacci, EveryDecodingLoopFailsOnAReadError)
{
    const Bytes input = textBytes(3000, 31);
    CodecPtr enc = makeCompressor(eCompressionType_Fibonacci, true);
    const Bytes encoded = convertAllOk(*enc, input);
    for (int widest : {kFiboDecodePortable, kFiboDecodeBmi2, kFiboDecodeAvx512}) {
        SWidestDecode use(widest);
        for (int failAt : {0, 1, 100, 1025, static_cast<int>(encoded.size()) - 1}) {
            SCOPED_TRACE(testing::Message() << "fails at " << failAt << ", loop " << widest);
            CodecPtr dec = makeCompressor(eCompressionType_Fibonacci, false);
            dec->start();
            CGrowingInStream in(encoded);
            in.failAt(failAt);
            CTrickleOutStream out;
            EXPECT_EQ(dec->convertData(in, out), 0);
            Bytes got = out.bytes();
            ASSERT_LE(got.size(), input.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));
        }
    }
}

} // namespace
