#include "engine/core/codec/rle.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct SRleCase {
    const char* name;
    Bytes input;
    Bytes encoded;
};

TEST(Rle, EncodesThePacketExamples)
{
    const SRleCase cases[] = {
        {"run then literal", toBytes("AAAAB"), {0x83, 'A', 0x00, 'B'}},
        {"literal", toBytes("ABCD"), {0x03, 'A', 'B', 'C', 'D'}},
        {"200 equal bytes", Bytes(200, 'x'), {0xFF, 'x', 0xC7, 'x'}},
        {"empty", Bytes(), Bytes()},
        {"single byte", toBytes("q"), {0x00, 'q'}},
        {"literal then run", toBytes("ABCC"), {0x01, 'A', 'B', 0x81, 'C'}},
    };
    for (const SRleCase& c : cases) {
        CodecPtr enc = makeCompressor(eCompressionType_RLE, true);
        int r = 0;
        EXPECT_EQ(convertAllOk(*enc, c.input, &r), c.encoded) << c.name;
        EXPECT_EQ(r, 1) << c.name;
        CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
        EXPECT_EQ(convertAllOk(*dec, c.encoded, &r), c.input) << c.name;
        EXPECT_EQ(r, 1) << c.name;
    }
}

TEST(Rle, LongLiteralsSplitIntoPacketsOf128Units)
{
    Bytes input(300);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i);
    CodecPtr enc = makeCompressor(eCompressionType_RLE, true);
    Bytes encoded = convertAllOk(*enc, input);
    ASSERT_EQ(encoded.size(), 303u);
    EXPECT_EQ(encoded[0], 0x7F);
    EXPECT_EQ(encoded[129], 0x7F);
    EXPECT_EQ(encoded[258], 300 - 256 - 1);
}

TEST(Rle, WideUnitsCompareWholeUnits)
{
    // 2-byte units: "abababab" is a run of four "ab".
    CodecPtr enc16 = makeCompressor(eCompressionType_RLE16, true);
    EXPECT_EQ(convertAllOk(*enc16, toBytes("abababab")), Bytes({0x83, 'a', 'b'}));
    CodecPtr enc32 = makeCompressor(eCompressionType_RLE32, true);
    EXPECT_EQ(convertAllOk(*enc32, toBytes("abcdabcdwxyz")), Bytes({0x81, 'a', 'b', 'c', 'd', 0x00, 'w', 'x', 'y', 'z'}));
    CodecPtr dec32 = makeCompressor(eCompressionType_RLE32, false);
    EXPECT_EQ(convertAllOk(*dec32, Bytes({0x81, 'a', 'b', 'c', 'd', 0x00, 'w', 'x', 'y', 'z'})), toBytes("abcdabcdwxyz"));
}

TEST(Rle, OddLengthFailsWithTwoByteUnits)
{
    CodecPtr enc = makeCompressor(eCompressionType_RLE16, true);
    enc->start();
    CGrowingInStream in(toBytes("aabbc"));
    CTrickleOutStream out;
    EXPECT_EQ(enc->convertData(in, out), 0);
    EXPECT_EQ(in.tell(), 4);  // the partial unit is given back
}

TEST(Rle, DecoderRejectsPacketsCutShort)
{
    const Bytes cases[] = {
        {0x83},                 // run without its unit
        {0x03, 'A', 'B'},       // literal missing two units
    };
    for (const Bytes& encoded : cases) {
        CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
        int r = -5;
        convertAllOk(*dec, encoded, &r);
        EXPECT_EQ(r, 0);
        int inSize = static_cast<int>(encoded.size());
        uint8_t out[16];
        int outSize = sizeof(out);
        dec->start();
        EXPECT_EQ(dec->convertBufferToBuffer(encoded.data(), inSize, out, outSize, true), 0);
    }
    // A 2-byte unit cut in half.
    CodecPtr dec16 = makeCompressor(eCompressionType_RLE16, false);
    int r = -5;
    convertAllOk(*dec16, Bytes({0x80, 'a'}), &r);
    EXPECT_EQ(r, 0);
}

TEST(Rle, FastPathMatchesTheStreamDecoder)
{
    for (int type : {eCompressionType_RLE, eCompressionType_RLE16, eCompressionType_RLE32}) {
        Bytes input = textBytes(4000, 7);
        for (size_t i = 1000; i < 1400; ++i)
            input[i] = 'z';
        CodecPtr enc = makeCompressor(type, true);
        Bytes encoded = convertAllOk(*enc, input);
        CodecPtr dec = makeCompressor(type, false);
        Bytes out;
        int inLeft = -1;
        dec->start();
        EXPECT_EQ(fastConvert(*dec, encoded, static_cast<int>(input.size()), out, &inLeft), 1);
        EXPECT_EQ(inLeft, 0);
        EXPECT_EQ(out, input) << type;
    }
}

TEST(Rle, FastPathStopsBeforeAPacketThatDoesNotFit)
{
    Bytes encoded = {0x02, 'a', 'b', 'c', 0x84, 'z'};
    CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
    uint8_t out[5];
    int inSize = static_cast<int>(encoded.size());
    int outSize = sizeof(out);
    dec->start();
    EXPECT_EQ(dec->convertBufferToBuffer(encoded.data(), inSize, out, outSize, true), 2);
    EXPECT_EQ(inSize, 2);   // the run packet stays unread
    EXPECT_EQ(outSize, 2);
}

TEST(Rle, EncoderWritesWholePacketsIntoATrickledOutput)
{
    Bytes input = textBytes(1000, 3);
    input.insert(input.begin() + 500, 300, ' ');
    for (int type : {eCompressionType_RLE, eCompressionType_RLE16, eCompressionType_RLE32}) {
        SCOPED_TRACE(type);
        expectTrickleMatchesOneShot(compressorOf(type, true), compressorOf(type, false), input);
    }
}

// A stream of one-byte-unit packets: short ones mostly, one in four of any
// length up to the longest, runs and literals at random, and a longest
// literal every 20 packets.
Bytes bytePackets(uint32_t seed, int count)
{
    std::mt19937 rng(seed);
    Bytes packets;
    for (int k = 0; k < count; ++k) {
        const bool longest = k % 20 == 10;
        const bool run = !longest && rng() % 2 != 0;
        const int units = longest            ? kRleMaxPacketUnits
                          : rng() % 4 == 0 ? 1 + int(rng() % kRleMaxPacketUnits)
                                           : 1 + int(rng() % 6);
        packets.push_back(uint8_t((run ? 0x80 : 0) | (units - 1)));
        for (int i = 0; i < (run ? 1 : units); ++i)
            packets.push_back(uint8_t(rng()));
    }
    return packets;
}

struct SExpanded {
    size_t used = 0;
    Bytes made;
    bool roomShort = false;
};

// The packet rules one packet at a time: the whole packets of src that fit,
// in turn, in `room` bytes.
SExpanded referenceExpand(const Bytes& src, size_t room)
{
    SExpanded e;
    while (e.used < src.size()) {
        const uint8_t c = src[e.used];
        const size_t units = size_t(c & 0x7F) + 1;
        const bool run = (c & 0x80) != 0;
        const size_t packet = 1 + (run ? 1 : units);
        if (packet > src.size() - e.used)
            break;
        if (units > room - e.made.size()) {
            e.roomShort = true;
            break;
        }
        for (size_t i = 0; i < units; ++i)
            e.made.push_back(src[e.used + 1 + (run ? 0 : i)]);
        e.used += packet;
    }
    return e;
}

// Every way of expanding whole packets that this machine can take, against
// the packet rules: input cut at every byte of a stream and at places in a
// long one, output room around a piece's and a packet's length. Whatever
// lies past the input's end must not matter, and nothing may be written
// past the room and its slack.
TEST(Rle, EveryExpandWayMatchesThePacketRules)
{
    const Bytes shortStream = bytePackets(11, 60);
    const Bytes longStream = bytePackets(12, 900);
    std::mt19937 rng(13);
    struct SCut {
        const Bytes* stream;
        size_t length;
    };
    std::vector<SCut> cuts;
    for (size_t n = 0; n <= shortStream.size(); ++n)
        cuts.push_back({&shortStream, n});
    for (size_t n : {size_t(129), size_t(130), size_t(513), size_t(700), size_t(2048), longStream.size()})
        cuts.push_back({&longStream, std::min(n, longStream.size())});
    const size_t rooms[] = {0, 1, 31, 32, 33, 127, 128, 129, 1000, 1 << 17};
    constexpr size_t kGuard = 64;
    for (ERleExpand way : {kRleExpand_Plain, kRleExpand_Wide}) {
        if (!rleExpandAvailable(way))
            continue;
        for (const SCut& cut : cuts) {
            // Exactly the slack past the input: a read beyond it is out
            // of bounds (a long run last must not read past its packet).
            const Bytes held(cut.stream->begin(), cut.stream->begin() + ptrdiff_t(cut.length));
            Bytes input;
            input.reserve(held.size() + kRleExpandSlack);
            input = held;
            for (int i = 0; i < kRleExpandSlack; ++i)
                input.push_back(uint8_t(rng()));
            for (size_t room : rooms) {
                const SExpanded want = referenceExpand(held, room);
                Bytes output(room + kRleExpandSlack + kGuard, 0xA5);
                const uint8_t* src = input.data();
                uint8_t* dst = output.data();
                const bool roomShort =
                    rleExpandBytePackets(way, src, input.data() + held.size(), dst, output.data() + room);
                SCOPED_TRACE(testing::Message() << "way " << way << ", " << held.size() << " bytes in, room " << room);
                ASSERT_EQ(size_t(src - input.data()), want.used);
                ASSERT_EQ(size_t(dst - output.data()), want.made.size());
                ASSERT_EQ(roomShort, want.roomShort);
                ASSERT_TRUE(std::equal(want.made.begin(), want.made.end(), output.begin()));
                for (size_t i = room + kRleExpandSlack; i < output.size(); ++i)
                    ASSERT_EQ(output[i], 0xA5) << "written at " << i;
            }
        }
    }
    EXPECT_TRUE(rleExpandAvailable(kRleExpand_Plain));
}

} // namespace

// Wide units go through the block decoder too: runs of a 2- or 4-byte unit
// longer than a block, and split at any byte by a trickled output, keep the
// unit's byte order; literals, random and empty input come back unchanged.
TEST(Rle, WideUnitRunsAndLiteralsDecodeAcrossBlocksAndATrickle)
{
    for (int type : {eCompressionType_RLE16, eCompressionType_RLE32}) {
        const int unit = type == eCompressionType_RLE16 ? 2 : 4;
        Bytes runs;
        for (int rep = 0; rep < 700; ++rep)
            for (int i = 0; i < unit; ++i)
                runs.push_back(static_cast<uint8_t>(0x10 + i));
        Bytes text = textBytes(3000 - 3000 % unit, 4);
        Bytes mixed = text;
        mixed.insert(mixed.end(), runs.begin(), runs.end());
        mixed.insert(mixed.end(), text.begin(), text.begin() + 40 * unit);
        Bytes noise = randomBytes(2048, 8);
        const struct {
            const char* what;
            Bytes input;
        } cases[] = {{"empty", {}}, {"one unit", Bytes(unit, 7)}, {"a long run", runs},
                     {"text", text}, {"text, run, text", mixed}, {"random", noise}};
        for (const auto& c : cases) {
            CodecPtr enc = makeCompressor(type, true);
            Bytes encoded = convertAllOk(*enc, c.input);
            CodecPtr dec = makeCompressor(type, false);
            int r = -5;
            EXPECT_EQ(convertAllOk(*dec, encoded, &r), c.input) << c.what << " unit " << unit;
            EXPECT_EQ(r, 1) << c.what << " unit " << unit;
            expectTrickleMatchesOneShot(compressorOf(type, true), compressorOf(type, false), c.input);
            if (encoded.size() > 1) {
                // Cut inside the last packet: the end reports it.
                Bytes cut(encoded.begin(), encoded.end() - 1);
                convertAllOk(*dec, cut, &r);
                EXPECT_EQ(r, 0) << c.what << " unit " << unit;
            }
        }
    }
}
