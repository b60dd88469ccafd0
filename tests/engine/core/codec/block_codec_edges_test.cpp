// Block codecs and block-sort pipes at their edges: hand-built blocks of
// the smallest and largest sizes and hostile counts, output stopped at every
// byte and resumed with all the room it wants, input errors, the
// buffer-to-buffer path against the streaming one, and codecs started again
// after a finished or an interrupted stream; the pipe stream over codecs
// that stall or fail under a seek.
#include "engine/core/codec/burrowswheeler.h"
#include "engine/core/codec/dbc.h"
#include "engine/core/codec/instreampipe.h"

#include "tests/engine/core/codec/codec_test_util.h"
#include "tests/support/codec_blocks.h"

#include <gtest/gtest.h>

namespace {

Bytes encodeWith(int type, const Bytes& plain)
{
    Bytes encoded;
    EXPECT_EQ(convertAll(*makeCompressor(type, true), plain, encoded), 1) << type;
    return encoded;
}

// Runs a started codec with `first` bytes of output room, then with all
// the room it wants: 1 with the output, 0 on failure, -1 when it stalls.
int convertStoppedAt(CCodec& codec, const Bytes& input, int first, Bytes& output)
{
    CGrowingInStream in(input);
    CTrickleOutStream out(first);
    int r = codec.convertData(in, out);
    out.setLimit(INT_MAX);
    if (r == 2)
        r = codec.convertData(in, out);
    if (r == 1) {
        r = codec.end(out);
        r = r == 1 ? 1 : r == 0 ? 0 : -1;
    } else {
        r = r == 0 ? 0 : -1;
    }
    output = out.bytes();
    return r;
}

TEST(BlockSortLimits, HandBuiltBlocksAtTheCountLimits)
{
    const struct {
        const char* what;
        Bytes block;
        int result;
        size_t decodedSize;
    } cases[] = {
        {"one row: an empty block", buildBwtBlock("?", 0, 0), 1, 0},
        {"count 0", buildBwtBlock("", 0, 0), 0, 0},
        {"count 2050", buildBwtBlock(std::string(2050, 'a'), 0, 2049), 0, 0},
        {"count with the top bit set", buildBwtBlock("?a", 1, 0, 0x80000002), 0, 0},
        {"count all ones", buildBwtBlock("?a", 1, 0, 0xFFFFFFFF), 0, 0},
        {"begin at the row count", buildBwtBlock("?x", 2, 0), 0, 0},
        {"end at the row count", buildBwtBlock("?x", 1, 2), 0, 0},
        {"begin all ones", buildBwtBlock("?x", 0xFFFFFFFF, 0), 0, 0},
        {"end with the top bit set", buildBwtBlock("?x", 1, 0x80000000), 0, 0},
        // 2,048 equal bytes: the column holds the bytes and the block's own
        // row, which sorts first (a suffix sorts before its own prefix).
        {"2,049 rows of one byte", buildBwtBlock("?" + std::string(2048, 'a'), 1, 0), 1, 2048},
    };
    for (const auto& c : cases) {
        for (size_t piece : {c.block.size(), size_t(1)}) {
            Bytes decoded;
            EXPECT_EQ(decodeInPieces(*makeCodec(eCodec_BurrowsWheeler, false), c.block, piece, decoded), c.result)
                << c.what << " piece " << piece;
            if (c.result == 1) {
                EXPECT_EQ(decoded, Bytes(c.decodedSize, 'a')) << c.what;
            }
        }
        Bytes trickled;
        EXPECT_EQ(convertTrickle(*makeCodec(eCodec_BurrowsWheeler, false), c.block, trickled), c.result) << c.what;
    }
    // The empty block can stand between two others.
    Bytes stream = buildBwtBlock("?x", 1, 0);
    Bytes empty = buildBwtBlock("?", 0, 0);
    stream.insert(stream.end(), empty.begin(), empty.end());
    Bytes tail = buildBwtBlock("?y", 1, 0);
    stream.insert(stream.end(), tail.begin(), tail.end());
    Bytes decoded;
    EXPECT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, false), stream, decoded), 1);
    EXPECT_EQ(decoded, toBytes("xy"));
}

TEST(BlockSortLimits, EncoderTakesNoInputAndTheLongestBlock)
{
    Bytes out;
    EXPECT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, true), Bytes(), out), 1);
    EXPECT_TRUE(out.empty());
    const Bytes text = randomBytes(2048 * 2 + 1, 3);
    Bytes encoded;
    ASSERT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, true), text, encoded), 1);
    EXPECT_EQ(encoded.size(), 3 * 12 + text.size() + 3);
    Bytes decoded;
    EXPECT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, false), encoded, decoded), 1);
    EXPECT_EQ(decoded, text);
}

TEST(BlockSortLimits, StreamCutAtEveryByteEndsOnlyAtBlockBoundaries)
{
    const Bytes text = textBytes(2048 + 100, 8);
    Bytes encoded;
    ASSERT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, true), text, encoded), 1);
    const size_t firstBlock = 12 + 2049;
    CodecPtr dec = makeCodec(eCodec_BurrowsWheeler, false);
    for (size_t keep = 0; keep <= encoded.size(); ++keep) {
        Bytes decoded;
        const int r = convertAll(*dec, Bytes(encoded.begin(), encoded.begin() + keep), decoded);
        const bool boundary = keep == 0 || keep == firstBlock || keep == encoded.size();
        ASSERT_EQ(r, boundary ? 1 : 0) << keep;
        const size_t whole = keep >= encoded.size() ? text.size() : keep >= firstBlock ? 2048 : 0;
        ASSERT_EQ(decoded, Bytes(text.begin(), text.begin() + whole)) << keep;
    }
}

TEST(BestOfEightLimits, EmptyBlocksOfEveryTypeDecodeTheSameBothWays)
{
    // A block of no bytes carries no payload; the stored type must be empty,
    // the coded types decode an empty payload. Either way the streaming
    // and the buffer-to-buffer paths agree, and a block after it decodes.
    const Bytes after = buildDbcBlock(0, toBytes("ok"));
    for (uint32_t type : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
        Bytes stream = buildDbcBlock(type, {}, 0);
        stream.insert(stream.end(), after.begin(), after.end());
        Bytes streamed, fast;
        CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
        const int rs = convertAll(*dec, stream, streamed);
        dec->start();
        const int rf = fastConvert(*dec, stream, 64, fast);
        EXPECT_EQ(rs, rf) << type;
        if (rs == 1) {
            EXPECT_EQ(streamed, toBytes("ok")) << type;
            EXPECT_EQ(fast, toBytes("ok")) << type;
        }
    }
}

TEST(BestOfEightLimits, HostileSizesFailWithoutAllocatingThem)
{
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"payload and decoded all ones", buildDbcBlock(2, {0x83, 'a'}, 0xFFFFFFFF, 0xFFFFFFFF)},
        {"payload with the top bit set", buildDbcBlock(1, {'a'}, 0x80000000, 0x80000000)},
        {"decoded above the reader's limit", buildDbcBlock(0, {}, kDBCMaxDecodedSize + 1, kDBCMaxDecodedSize + 1)},
        {"type all ones", buildDbcBlock(0xFFFFFFFF, {'a'})},
        {"type with the top bit set", buildDbcBlock(0x80000000, {'a'})},
        {"stored payload announced longer than the data", buildDbcBlock(0, {'a', 'b'}, 60000, 60000)},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(convertAll(*makeCompressor(eCompressionType_DBC, false), c.stream, out), 0) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_EQ(convertAll(*makeCompressor(eCompressionType_DBC, false), c.stream, out), 0) << c.what;
        CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
        dec->start();
        EXPECT_EQ(fastConvert(*dec, c.stream, 1 << 17, out), 0) << c.what;
    }
}

TEST(BestOfEightLimits, TheLargestDecodedBlockAReaderTakes)
{
    // Run-length packets of 128 bytes making exactly the reader's limit.
    Bytes payload;
    for (int i = 0; i < kDBCMaxDecodedSize / 128; ++i)
        payload.insert(payload.end(), {0xFF, 'z'});
    for (int extra : {0, 1}) {
        Bytes p = payload;
        if (extra)
            p.insert(p.end(), {0x80, 'z'});
        const Bytes stream = buildDbcBlock(2, p, kDBCMaxDecodedSize + extra);
        Bytes streamed, fast;
        const int rs = convertAll(*makeCompressor(eCompressionType_DBC, false), stream, streamed);
        CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
        dec->start();
        const int rf = fastConvert(*dec, stream, kDBCMaxDecodedSize + 1, fast);
        EXPECT_EQ(rs, extra ? 0 : 1);
        EXPECT_EQ(rf, rs);
        if (!extra) {
            EXPECT_EQ(streamed, Bytes(kDBCMaxDecodedSize, 'z'));
            EXPECT_EQ(fast, streamed);
        }
    }
}

TEST(BestOfEightLimits, DamagedStreamsGetOneVerdictFromBothPaths)
{
    // The buffer-to-buffer path and the streaming path decode blocks with
    // the same codecs: a damaged stream is accepted by both with the same
    // bytes, or refused by both.
    const Bytes plain = [] {
        Bytes b = textBytes(9000, 12);
        b.insert(b.end(), 3000, 0);
        Bytes noise = randomBytes(5000, 13);
        b.insert(b.end(), noise.begin(), noise.end());
        return b;
    }();
    const Bytes encoded = encodeWith(eCompressionType_DBC, plain);
    std::mt19937 rng(2024);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes bad = encoded;
        const int flips = 1 + round % 3;
        for (int k = 0; k < flips; ++k)
            bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        Bytes streamed, fast;
        CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
        const int rs = convertAll(*dec, bad, streamed);
        dec->start();
        const int rf = fastConvert(*dec, bad, 1 << 17, fast);
        ASSERT_EQ(rs, rf) << "round " << round;
        if (rs == 1) {
            ++accepted;
            EXPECT_EQ(streamed, fast) << "round " << round;
        }
    }
    EXPECT_GT(accepted, 0);
}

// The streaming codecs of the block family and the block-sort pipes.
struct SStreamCase {
    const char* what;
    std::function<CodecPtr()> encoder;
    std::function<CodecPtr()> decoder;
};

std::vector<SStreamCase> streamCases()
{
    return {
        {"move-to-front", codecOf(eCodec_MoveToFront, true), codecOf(eCodec_MoveToFront, false)},
        {"block sort", codecOf(eCodec_BurrowsWheeler, true), codecOf(eCodec_BurrowsWheeler, false)},
        {"best of eight", compressorOf(eCompressionType_DBC, true), compressorOf(eCompressionType_DBC, false)},
        {"block sort and Huffman", compressorOf(eCompressionType_BwtHuffman, true),
         compressorOf(eCompressionType_BwtHuffman, false)},
        {"block sort and LZW", compressorOf(eCompressionType_BwtLZW, true),
         compressorOf(eCompressionType_BwtLZW, false)},
        {"block sort and Fibonacci", compressorOf(eCompressionType_BwtFibonacci, true),
         compressorOf(eCompressionType_BwtFibonacci, false)},
    };
}

Bytes mixedSample()
{
    Bytes b = textBytes(1500, 41);
    b.insert(b.end(), 700, 'q');
    Bytes noise = randomBytes(400, 42);
    b.insert(b.end(), noise.begin(), noise.end());
    return b;
}

TEST(BlockCodecResume, OutputStoppedAtEveryByteResumesToTheSameBytes)
{
    // One call stops at a full output after k bytes; the next has all the
    // room it wants. Every k up to the whole output, both directions.
    const Bytes plain = mixedSample();
    for (const SStreamCase& c : streamCases()) {
        SCOPED_TRACE(c.what);
        Bytes encoded;
        ASSERT_EQ(convertAll(*c.encoder(), plain, encoded), 1);
        CodecPtr enc = c.encoder();
        CodecPtr dec = c.decoder();
        const int step = encoded.size() > 1200 ? 3 : 1;
        for (int k = 0; k <= static_cast<int>(encoded.size()); k += step) {
            Bytes got;
            enc->start();
            ASSERT_EQ(convertStoppedAt(*enc, plain, k, got), 1) << "encode stop " << k;
            ASSERT_EQ(got, encoded) << "encode stop " << k;
        }
        for (int k = 0; k <= static_cast<int>(plain.size()); k += 2) {
            Bytes got;
            dec->start();
            ASSERT_EQ(convertStoppedAt(*dec, encoded, k, got), 1) << "decode stop " << k;
            ASSERT_EQ(got, plain) << "decode stop " << k;
        }
    }
}

TEST(BlockCodecResume, StartingAgainAfterAnEndOrMidStreamGivesAFreshStream)
{
    const Bytes first = textBytes(3000, 51);
    const Bytes second = mixedSample();
    for (const SStreamCase& c : streamCases()) {
        SCOPED_TRACE(c.what);
        Bytes a, b;
        ASSERT_EQ(convertAll(*c.encoder(), first, a), 1);
        ASSERT_EQ(convertAll(*c.encoder(), second, b), 1);
        // The same codec after a finished stream.
        CodecPtr enc = c.encoder();
        Bytes got;
        ASSERT_EQ(convertAll(*enc, first, got), 1);
        ASSERT_EQ(convertAll(*enc, second, got), 1);
        EXPECT_EQ(got, b);
        CodecPtr dec = c.decoder();
        ASSERT_EQ(convertAll(*dec, a, got), 1);
        ASSERT_EQ(convertAll(*dec, b, got), 1);
        EXPECT_EQ(got, second);
        // And after a stream left with output still held.
        for (int stop : {1, 700, 2500}) {
            enc->start();
            {
                CGrowingInStream in(first);
                CTrickleOutStream out(stop);
                enc->convertData(in, out);
            }
            ASSERT_EQ(convertAll(*enc, second, got), 1) << stop;
            EXPECT_EQ(got, b) << stop;
            dec->start();
            {
                CGrowingInStream in(a);
                CTrickleOutStream out(stop);
                dec->convertData(in, out);
            }
            ASSERT_EQ(convertAll(*dec, b, got), 1) << stop;
            EXPECT_EQ(got, second) << stop;
        }
    }
}

TEST(BlockCodecResume, InputErrorsAreFailuresNeverAShorterStream)
{
    const Bytes plain = mixedSample();
    for (const SStreamCase& c : streamCases()) {
        SCOPED_TRACE(c.what);
        Bytes encoded;
        ASSERT_EQ(convertAll(*c.encoder(), plain, encoded), 1);
        for (int failAt : {0, 1, 5, 13, static_cast<int>(encoded.size()) / 2, static_cast<int>(encoded.size()) - 1}) {
            CodecPtr dec = c.decoder();
            dec->start();
            CGrowingInStream in(encoded);
            in.failAt(failAt);
            CTrickleOutStream out;
            EXPECT_EQ(runCodec(*dec, in, out), 0) << "decoder, error at " << failAt;
            CodecPtr enc = c.encoder();
            enc->start();
            CGrowingInStream plainIn(plain);
            plainIn.failAt(std::min(failAt, static_cast<int>(plain.size()) - 1));
            CTrickleOutStream encOut;
            EXPECT_EQ(runCodec(*enc, plainIn, encOut), 0) << "encoder, error at " << failAt;
        }
    }
}

TEST(BlockCodecResume, PipeStreamReopenedOnItsCodecReadsAgain)
{
    // open after a full read (and after close) starts the codec again.
    const Bytes plain = mixedSample();
    for (int type : {eCompressionType_DBC, eCompressionType_BwtHuffman, eCompressionType_BwtLZW,
                     eCompressionType_BwtFibonacci}) {
        SCOPED_TRACE(type);
        const Bytes encoded = encodeWith(type, plain);
        CodecPtr dec = makeCompressor(type, false);
        CInStreamPipe pipe;
        for (int round = 0; round < 3; ++round) {
            CGrowingInStream source(encoded);
            pipe.open(dec.get(), &source, 0, 2048);
            Bytes got(plain.size() + 10);
            // Stop part-way the first time, so that the codec holds output.
            const int want = round == 0 ? 1000 : static_cast<int>(got.size());
            const int n = pipe.read(got.data(), want);
            EXPECT_EQ(n, round == 0 ? 1000 : static_cast<int>(plain.size())) << round;
            got.resize(n > 0 ? n : 0);
            EXPECT_EQ(got, Bytes(plain.begin(), plain.begin() + got.size())) << round;
            if (round == 1)
                pipe.close();
        }
        pipe.close();
    }
}


TEST(PipeStreamStall, ABufferTooSmallForTheCodecIsAnErrorNotTheEnd)
{
    // The block sort writes its 4-byte counts whole: a pipe buffer of fewer
    // bytes can never take one, which must not read as an empty stream.
    const Bytes plain = textBytes(100, 61);
    for (int size : {1, 3, 4}) {
        SCOPED_TRACE(size);
        CodecPtr enc = makeCodec(eCodec_BurrowsWheeler, true);
        CGrowingInStream source(plain);
        CInStreamPipe pipe;
        pipe.open(enc.get(), &source, 0, size);
        Bytes got;
        int c;
        while ((c = pipe.getChar()) >= 0)
            got.push_back(static_cast<uint8_t>(c));
        if (size < 4) {
            EXPECT_EQ(c, -2);
            EXPECT_TRUE(got.empty());
            uint8_t buf[8];
            EXPECT_EQ(pipe.read(buf, sizeof(buf)), -2);
        } else {
            EXPECT_EQ(c, -1);
            Bytes expected;
            ASSERT_EQ(convertAll(*makeCodec(eCodec_BurrowsWheeler, true), plain, expected), 1);
            EXPECT_EQ(got, expected);
        }
        pipe.close();
    }
}


TEST(BestOfEightLimits, DecodedSizeBelowWhatThePayloadMakesFailsInsideTheBlock)
{
    // A real payload of each coded type under a header that announces fewer
    // (or more) decoded bytes than it makes: both paths refuse the block and
    // write nothing of it.
    // Runs of small bytes, which every coded type makes smaller.
    Bytes plain(1600);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>((i / 40 + i / 400) % 3);
    for (int type : {1, 2, 4, 5, 6, 7}) {
        const Bytes payload = encodeWith(type, plain);
        ASSERT_LT(payload.size(), plain.size()) << type;
        for (int64_t decoded : {int64_t(payload.size()), int64_t(plain.size()) - 4, int64_t(plain.size()) + 4}) {
            // A Huffman payload carries no length: its block ends where
            // the announced size stops the decoder, so only too many is
            // wrong for it.
            if (decoded < static_cast<int64_t>(payload.size()) ||
                (type == eCompressionType_Huffman && decoded < static_cast<int64_t>(plain.size())))
                continue;
            SCOPED_TRACE(testing::Message() << "type " << type << " decoded " << decoded);
            const Bytes stream = buildDbcBlock(static_cast<uint32_t>(type), payload, decoded);
            Bytes streamed, fast;
            EXPECT_EQ(convertAll(*makeCompressor(eCompressionType_DBC, false), stream, streamed), 0);
            EXPECT_TRUE(streamed.empty());
            CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
            dec->start();
            EXPECT_EQ(fastConvert(*dec, stream, static_cast<int>(decoded), fast), 0);
        }
        // Announced right, it decodes.
        SCOPED_TRACE(testing::Message() << "type " << type << " payload " << payload.size());
        Bytes streamed;
        EXPECT_EQ(convertAll(*makeCompressor(eCompressionType_DBC, false),
                             buildDbcBlock(static_cast<uint32_t>(type), payload, plain.size()), streamed),
                  1);
        EXPECT_EQ(streamed, plain);
    }
}


TEST(PipeStreamStall, ByteAtAPositionPastTheDataLeavesThePosition)
{
    // Without a stated length a look past the data decodes to its end and
    // fails; the reader still goes on from where it was.
    const Bytes plain = textBytes(5000, 62);
    for (int type : {eCompressionType_DBC, eCompressionType_BwtLZW}) {
        SCOPED_TRACE(type);
        const Bytes encoded = encodeWith(type, plain);
        CodecPtr dec = makeCompressor(type, false);
        CGrowingInStream source(encoded);
        CInStreamPipe pipe;
        pipe.open(dec.get(), &source, 0, 2048);
        Bytes got(10);
        ASSERT_EQ(pipe.read(got.data(), 10), 10);
        EXPECT_EQ(pipe.getCharAt(100000), -1);
        EXPECT_EQ(pipe.tell(), 10);
        EXPECT_EQ(pipe.getChar(), plain[10]);
        EXPECT_EQ(pipe.getCharAt(4000), plain[4000]);
        EXPECT_EQ(pipe.tell(), 11);
        EXPECT_EQ(pipe.getChar(), plain[11]);
        pipe.close();
    }
}


TEST(PipeStreamStall, SeekIntoABlockThatFailsDeliversNoLaterBlock)
{
    // Three run-length blocks, the middle one damaged: a seek into it
    // fails, and the reader must not then get the third block's bytes as
    // if they stood at some other position.
    auto runBlock = [](uint8_t value) { return buildDbcBlock(2, {0xFF, value}, 128); };
    Bytes stream = runBlock('a');
    const Bytes bad = buildDbcBlock(2, {0x02, 'x'}, 128);  // a literal packet cut short
    stream.insert(stream.end(), bad.begin(), bad.end());
    const Bytes last = runBlock('c');
    stream.insert(stream.end(), last.begin(), last.end());
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    CGrowingInStream source(stream);
    CInStreamPipe pipe;
    // A small buffer, so that reading in the first block does not decode
    // the damaged one (which is fatal under a read).
    pipe.open(dec.get(), &source, 0, 4);
    EXPECT_EQ(pipe.seek(200, 0), 0);
    EXPECT_EQ(pipe.getChar(), -2);
    uint8_t buf[4];
    EXPECT_EQ(pipe.read(buf, 4), -2);
    // Going back before the damage decodes again from the start.
    EXPECT_EQ(pipe.seek(5, 0), 1);
    EXPECT_EQ(pipe.getChar(), 'a');
    // Past the damaged block, which a seek passes over without decoding.
    EXPECT_EQ(pipe.seek(300, 0), 1);
    EXPECT_EQ(pipe.getChar(), 'c');
    pipe.close();
}

}  // namespace
