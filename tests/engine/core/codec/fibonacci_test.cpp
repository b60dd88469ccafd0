#include "engine/core/codec/fibonacci.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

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

} // namespace
