// Codecs used the way loaders and pipes use them over a session: one codec
// object reused for stream after stream (after a clean end, after being
// abandoned part-way, after failing on bad data), input that arrives in
// pieces while the output fills, and streams cut short at every byte.
#include "engine/core/codec/codec.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/huffman.h"
#include "engine/core/codec/instreampipe.h"
#include "engine/core/codec/pipecodec.h"

#include "tests/engine/core/codec/codec_test_util.h"

namespace codec_session {

// These two types work in units of 2 and 4 bytes, so the tests feed them whole units, both in the
// total size and in each piece.
bool unitIsWide(int type) { return type == eCompressionType_RLE16 || type == eCompressionType_RLE32; }

// This leans on the order of the enumerators: a type placed between None and BwtHuffman is taken
// to support fastConvert, and one placed from BwtHuffman on is left out of those checks.
bool hasFastPath(int type) { return type != eCompressionType_None && type < eCompressionType_BwtHuffman; }

// The edge data every type must carry: nothing, one byte, one long run,
// every byte value once, and a mix of text, runs and noise. All but the
// one byte are whole numbers of the wide run-length units (fitsType).
std::vector<Bytes> edgeInputs()
{
    Bytes allValues(256);
    for (int i = 0; i < 256; ++i)
        allValues[i] = static_cast<uint8_t>(i);
    // 3000 bytes of text, a run of 700 and 1300 of noise make 5000, a multiple of 4.
    Bytes mixed = textBytes(3000, 21);
    mixed.insert(mixed.end(), 700, 0xAA);
    Bytes noise = randomBytes(1300, 22);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    return {Bytes(), Bytes{0x5A}, Bytes(5000, 0), allValues, mixed};
}

bool fitsType(int type, const Bytes& input)
{
    // One test for a multiple of 4 serves both wide types, since it also covers the 2-byte unit.
    // Of the edge inputs it turns away the single byte.
    return !unitIsWide(type) || input.size() % 4 == 0;
}

// Gives the reference encoding from a new encoder, free of anything an earlier stream could leave
// behind. A failure is recorded but does not stop the test, so the bytes returned may then be
// incomplete.
Bytes encodeWith(int type, const Bytes& input)
{
    Bytes encoded;
    EXPECT_EQ(convertAll(*makeCompressor(type, true), input, encoded), 1) << type;
    return encoded;
}

// Feeds `input` to a started codec `piece` bytes at a time while the output
// gains `room` bytes per call, then ends it. Returns 1 with the output on
// success, 0 on failure, -1 when the codec stops moving.
int convertFedAndDrained(CCodec& codec, const Bytes& input, size_t piece, int room, Bytes& output)
{
    CGrowingInStream in;
    CTrickleOutStream out(room);
    size_t fed = 0;
    // The run has two phases, convertData until all input is fed and used, then end. Once ending
    // is set, convertData is not called again, because end itself may need several calls when the
    // output fills.
    bool ending = false;
    bool wantsInput = true;
    // The cap bounds the loop for a codec that keeps answering without finishing.
    for (int calls = 0; calls < 10000000; ++calls) {
        // A piece arrives each time the codec has seen the input end (it
        // may have given back a partial item, so the position can lag).
        if (wantsInput && fed < input.size()) {
            // The last piece is whatever remains: 12 bytes in pieces of 5 arrive as 5, 5 and 2.
            size_t n = std::min(piece, input.size() - fed);
            in.append(Bytes(input.begin() + fed, input.begin() + fed + n));
            fed += n;
        }
        wantsInput = false;
        int r = ending ? codec.end(out) : codec.convertData(in, out);
        // Copied before any return, so the caller can also look at what was written ahead of a
        // failure.
        output = out.bytes();
        if (r == 0)
            return 0;
        if (r == 1) {
            if (ending)
                return 1;
            // Ending starts after a call that answered 1 with all the input already appended. An
            // empty input gets there on the first call, so the codec still sees one convertData
            // before end.
            if (fed == input.size())
                ending = true;
            wantsInput = true;
            continue;
        }
        // A codec may answer 2 with some room unused when its next item does not fit. More than
        // 65536 unused bytes can no longer be explained that way, so the codec counts as stuck.
        if (out.limit() > out.tell() + (1 << 16))
            return -1;
        // Unused room adds up from call to call. With a room of 1, a packet of 129 bytes is
        // refused until the limit has risen far enough to take it whole.
        out.setLimit(out.limit() + room);
    }
    return -1;
}

// The length is compared first because std::equal reads as many bytes from whole as part has. An
// empty part is a prefix of anything.
bool isPrefixOf(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(CodecSession, ACodecReusedAfterAnEndAnAbandonedRunAndAFailureActsFresh)
{
    const std::vector<Bytes> inputs = edgeInputs();
    const Bytes other = textBytes(4000, 31);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        // Both codecs are made once per type, outside the loop over inputs, so each input also
        // meets the state left by the one before it.
        CodecPtr enc = makeCompressor(type, true);
        CodecPtr dec = makeCompressor(type, false);
        const Bytes otherEncoded = encodeWith(type, other);
        for (const Bytes& input : inputs) {
            if (!fitsType(type, input))
                continue;
            SCOPED_TRACE(testing::Message() << "size " << input.size());
            const Bytes expected = encodeWith(type, input);

            // Encoder: a whole stream, then one abandoned with its output full.
            Bytes scrap;
            ASSERT_EQ(convertAll(*enc, other, scrap), 1);
            // The encoder gets no end call here: the next convertAll has to drop whatever this
            // stream left held. The answer may be 1 or 2, as some encoders can hold their data
            // without filling three bytes.
            enc->start();
            CGrowingInStream abandonedIn(other);
            CTrickleOutStream abandonedOut(3);
            EXPECT_NE(enc->convertData(abandonedIn, abandonedOut), 0);
            Bytes encoded;
            EXPECT_EQ(convertAll(*enc, input, encoded), 1);
            // Comparing with the output of a new encoder catches leftovers that a round trip could
            // hide, such as an old table used alike by both sides.
            EXPECT_EQ(encoded, expected);

            // Decoder: a whole stream, one abandoned with its output full,
            // then damaged data; each later stream must decode alone.
            Bytes decoded;
            ASSERT_EQ(convertAll(*dec, otherEncoded, decoded), 1);
            dec->start();
            CGrowingInStream partIn(otherEncoded);
            CTrickleOutStream partOut(5);
            EXPECT_NE(dec->convertData(partIn, partOut), 0);
            Bytes damaged = otherEncoded;
            // Every seventh byte is changed, the first included, so damage reaches the start of
            // the stream as well as its body.
            for (size_t i = 0; i < damaged.size(); i += 7)
                damaged[i] ^= 0xA5;
            Bytes ignored;
            // The result is not checked, since damaged data may fail or may decode to something
            // else. What counts is that the call returns and the next stream decodes correctly.
            convertAll(*dec, damaged, ignored);
            EXPECT_EQ(convertAll(*dec, expected, decoded), 1);
            EXPECT_EQ(decoded, input);

            // The block path of the same reused decoder.
            if (hasFastPath(type) && !input.empty()) {
                dec->start();
                // The Huffman decoder has to be told the decoded size before the block call. The
                // limit is set after start, in the order used wherever this file takes the block
                // path.
                if (type == eCompressionType_Huffman)
                    static_cast<CHuffmanDecompress*>(dec.get())->setOutputLimit(static_cast<int>(input.size()));
                Bytes fast;
                fastConvert(*dec, expected, static_cast<int>(input.size()), fast);
                EXPECT_EQ(fast, input);
            }
        }
    }
}

// Every type is driven through convertFedAndDrained on both sides, with the same piece and room
// sizes for encoding and decoding. Small pieces split items across calls, and small rooms stop the
// codec in the middle of its output.
TEST(CodecSession, InputInPiecesIntoAFillingOutputRoundTripsEveryType)
{
    const std::vector<Bytes> inputs = edgeInputs();
    for (int type = 0; type < eCompressionType_Count; ++type) {
        for (const Bytes& input : inputs) {
            if (!fitsType(type, input))
                continue;
            // The largest edge input has 5000 bytes, so a piece of 8192 delivers it at once, while
            // 2048 cuts it into 2048, 2048 and 904.
            for (size_t piece : {1u, 5u, 2048u, 8192u}) {
                // Pieces of 1 and 5 would split a unit of the wide types, which therefore run with
                // 2048 and 8192.
                if (unitIsWide(type) && piece % 4 != 0)
                    continue;
                for (int room : {1, 7, 4096}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " size " << input.size() << " piece "
                                                    << piece << " room " << room);
                    CodecPtr enc = makeCompressor(type, true);
                    enc->start();
                    Bytes encoded;
                    ASSERT_EQ(convertFedAndDrained(*enc, input, piece, room, encoded), 1);
                    // The encoder goes back to the heap before the decoder is made, so the two are
                    // not held at the same time.
                    enc.reset();
                    CodecPtr dec = makeCompressor(type, false);
                    dec->start();
                    Bytes decoded;
                    EXPECT_EQ(convertFedAndDrained(*dec, encoded, piece, room, decoded), 1);
                    EXPECT_EQ(decoded, input);
                }
            }
        }
    }
}

// The same drive as for the compression types, but with codecs made by kind. None of these four
// needs whole units, so the one-byte input and the odd pieces are used throughout.
TEST(CodecSession, TextCodecsRoundTripFedInPiecesIntoAFillingOutput)
{
    const std::vector<Bytes> inputs = edgeInputs();
    for (int kind : {eCodec_AsciiArmor, eCodec_CheesyCipher, eCodec_MoveToFront, eCodec_BurrowsWheeler}) {
        for (const Bytes& input : inputs) {
            for (size_t piece : {1u, 5u, 2048u}) {
                for (int room : {1, 7, 4096}) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << input.size() << " piece "
                                                    << piece << " room " << room);
                    CodecPtr enc = makeCodec(kind, true);
                    enc->start();
                    Bytes encoded;
                    ASSERT_EQ(convertFedAndDrained(*enc, input, piece, room, encoded), 1);
                    // Each round makes a new pair. The cipher needs this because its key runs on
                    // from stream to stream, so a reused encoder and a new decoder would start
                    // from different keys.
                    CodecPtr dec = makeCodec(kind, false);
                    dec->start();
                    Bytes decoded;
                    EXPECT_EQ(convertFedAndDrained(*dec, encoded, piece, room, decoded), 1);
                    EXPECT_EQ(decoded, input);
                }
            }
        }
    }
}

// A cut can fall inside a header, a code or a packet, or exactly between two items. Both the
// stream path and the block path must then stop with bytes that agree with the start of the input.
TEST(CodecSession, AStreamCutAtEveryByteDecodesToAPrefixOrFails)
{
    Bytes input = textBytes(1200, 41);
    input.insert(input.end(), 300, 0x11);
    Bytes noise = randomBytes(500, 42);
    input.insert(input.end(), noise.begin(), noise.end());
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const Bytes encoded = encodeWith(type, input);
        // One decoder serves all the cuts of a type, so every cut also follows the broken stream
        // before it.
        CodecPtr dec = makeCompressor(type, false);
        for (size_t cut = 0; cut < encoded.size(); ++cut) {
            const Bytes part(encoded.begin(), encoded.begin() + cut);
            Bytes decoded;
            int r = convertAll(*dec, part, decoded);
            // Both answers are allowed: a cut between two packets can look like a complete,
            // shorter stream, while one inside an item may be reported as a failure.
            EXPECT_TRUE(r == 0 || r == 1) << cut;
            // This holds for failed decodes too: bytes written before the failure must be right,
            // and no filler may follow them.
            EXPECT_TRUE(isPrefixOf(decoded, input)) << cut << " decoded " << decoded.size();
            if (hasFastPath(type)) {
                dec->start();
                if (type == eCompressionType_Huffman)
                    static_cast<CHuffmanDecompress*>(dec.get())->setOutputLimit(static_cast<int>(input.size()));
                Bytes fast;
                // Starts out of range, so a count that was not set fails the check below.
                int left = -1;
                // The decoder is asked for the full 2000 bytes although the shortened input may
                // not hold them, so it has to notice the end of the input by itself.
                int fr = fastConvert(*dec, part, static_cast<int>(input.size()), fast, &left);
                EXPECT_TRUE(fr == 0 || fr == 1) << cut << " fast " << fr;
                // The count of input bytes left over must lie between 0 and the length given; a
                // negative one would mean reading past the end.
                EXPECT_TRUE(left >= 0 && left <= static_cast<int>(cut)) << cut;
                EXPECT_TRUE(isPrefixOf(fast, input)) << cut << " fast decoded " << fast.size();
            }
        }
    }
}

TEST(CodecSession, PipeStreamsOfSeveralTypesReadTogetherAndGiveTheirMemoryBack)
{
    // The loader and a file stream may decode at once; their reads
    // interleave, seek back and forth, and close in any order.
    const Bytes plain = [] {
        Bytes b = textBytes(20000, 51);
        b.insert(b.end(), 3000, 0x42);
        Bytes noise = randomBytes(2000, 52);
        b.insert(b.end(), noise.begin(), noise.end());
        return b;
    }();
    const int types[] = {eCompressionType_DBC, eCompressionType_BwtHuffman, eCompressionType_LZW,
                         eCompressionType_Fibonacci};
    std::vector<Bytes> encoded;
    for (int type : types)
        encoded.push_back(encodeWith(type, plain));
    CodecPtr warm = makeCompressor(eCompressionType_None, false);
    warm.reset();
    // Taken after the warm-up codec is gone, and compared after every round, so memory that builds
    // up from round to round is caught as well.
    const int usedBefore = codecHeap.usedBytes;
    for (int round = 0; round < 3; ++round) {
        // The pipes keep raw pointers to these streams and codecs. Holding each one through its
        // own pointer keeps its address fixed while the vectors grow.
        std::vector<std::unique_ptr<CGrowingInStream>> sources;
        std::vector<std::unique_ptr<CInStreamPipe>> pipes;
        std::vector<CodecPtr> codecs;
        for (size_t k = 0; k < encoded.size(); ++k) {
            sources.push_back(std::make_unique<CGrowingInStream>(encoded[k]));
            pipes.push_back(std::make_unique<CInStreamPipe>());
            codecs.push_back(makeCompressor(types[k], false));
            pipes.back()->open(codecs.back().get(), sources.back().get(), 0, 2048);
            // The pipe is told the decoded length, 25000 bytes, which is where its reads are
            // expected to stop.
            pipes.back()->setLength(static_cast<int>(plain.size()));
        }
        std::vector<int> positions(pipes.size(), 0);
        // A fixed seed per round gives the same steps on each run, so the step number in a failure
        // message is enough to find it again.
        std::mt19937 rng(60 + round);
        for (int step = 0; step < 120; ++step) {
            size_t k = rng() % pipes.size();
            CInStreamPipe& pipe = *pipes[k];
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " type " << types[k]);
            // Steps 4, 13, 22 and so on seek first. The target may lie before the current
            // position, ahead of it or at it, and is at most the last byte.
            if (step % 9 == 4) {
                int target = static_cast<int>(rng() % plain.size());
                ASSERT_EQ(pipe.seek(target, 0), 1);
                positions[k] = target;
            }
            int want = 1 + static_cast<int>(rng() % 3000);
            Bytes got(want);
            int n = pipe.read(got.data(), want);
            // A read that crosses the end gives what is left: at 24000 a request for 3000 bytes
            // returns 1000.
            int expectN = std::min(want, static_cast<int>(plain.size()) - positions[k]);
            if (expectN == 0) {
                // At the very end a read answers -1 rather than 0, and the position stays where it
                // is.
                EXPECT_EQ(n, -1);
                continue;
            }
            ASSERT_EQ(n, expectN);
            got.resize(n);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + positions[k]));
            positions[k] += n;
            EXPECT_EQ(pipe.tell(), positions[k]);
        }
        // Close in an order that differs from the opening one.
        for (size_t k = pipes.size(); k-- > 0;)
            pipes[(k + round) % pipes.size()]->close();
        // The pipes go before the codecs because they point at them. The heap is measured after
        // both are gone but while the source streams still exist.
        pipes.clear();
        codecs.clear();
        EXPECT_EQ(codecHeap.usedBytes, usedBefore) << round;
    }
}

// Each codec is put through a series of failures and then one good stream. Read errors are placed
// by position in the source, and write errors by the number of bytes the output still takes.
TEST(CodecSession, ReadAndWriteErrorsMidStreamAreFailuresForEveryType)
{
    // A disc error part-way must never look like a shorter stream, and a
    // codec that failed on one must decode the next stream after start.
    const Bytes input = edgeInputs().back();
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const Bytes encoded = encodeWith(type, input);
        for (bool compress : {true, false}) {
            const Bytes& source = compress ? input : encoded;
            CodecPtr codec = makeCompressor(type, compress);
            // Failures at the first byte, inside the opening bytes, half-way and at the last byte
            // cover headers, the body and the final item.
            for (int failAt : {0, 1, 7, static_cast<int>(source.size()) / 2, static_cast<int>(source.size()) - 1}) {
                SCOPED_TRACE(testing::Message() << (compress ? "encode" : "decode") << " read error at " << failAt);
                codec->start();
                CGrowingInStream in(source);
                in.failAt(failAt);
                CTrickleOutStream out;
                EXPECT_EQ(runCodec(*codec, in, out), 0);
            }
            // The size of the complete output. Each room below is smaller than it, so no run can
            // finish before writes begin to fail.
            const int outputSize = static_cast<int>((compress ? encoded : input).size());
            for (int room : {0, 1, 100, outputSize - 1}) {
                SCOPED_TRACE(testing::Message() << (compress ? "encode" : "decode") << " write error after " << room);
                codec->start();
                CGrowingInStream in(source);
                CTrickleOutStream out(room);
                // With writes still working, this call either fills the room and answers 2, or
                // takes all the input and answers 1 with the rest held.
                int r = codec->convertData(in, out);
                out.failWrites();
                // A 2 asks to be called again. The cap of four keeps a codec that goes on
                // reporting a full output, instead of the write error, from looping for good.
                for (int calls = 0; r == 2 && calls < 4; ++calls)
                    r = codec->convertData(in, out);
                // An answer of 1 may still leave data in the codec. That data has to be written by
                // end, which is where the error must then appear.
                if (r == 1)
                    r = codec->end(out);
                EXPECT_EQ(r, 0);
            }
            Bytes again;
            // The codec has just failed several times, so a full match here shows that start
            // discards what a failed stream left.
            EXPECT_EQ(convertAll(*codec, source, again), 1);
            EXPECT_EQ(again, compress ? encoded : input);
        }
    }
}

TEST(CodecSession, PipeStreamAnswersAMixOfCallsLikeAPlainReader)
{
    // A loader's calls in any order: characters, peeks, put-backs, reads
    // and skips of odd sizes, reads at a position, seeks from every origin
    // (some outside the data), all checked against the plain bytes.
    Bytes plain = textBytes(9000, 71);
    plain.insert(plain.end(), 2500, 0x00);
    Bytes noise = randomBytes(3100, 72);
    plain.insert(plain.end(), noise.begin(), noise.end());
    const int size = static_cast<int>(plain.size());
    for (int type = 0; type < eCompressionType_Count; ++type) {
        // The data has 9000 + 2500 + 3100 = 14600 bytes, a multiple of 4, so the wide types take
        // part.
        if (unitIsWide(type) && size % 4 != 0)
            continue;
        const Bytes encoded = encodeWith(type, plain);
        CodecPtr codec = makeCompressor(type, false);
        CGrowingInStream source(encoded);
        CInStreamPipe pipe;
        pipe.open(codec.get(), &source, 0, type % 2 ? 2048 : 333);
        pipe.setLength(size);
        // The seed depends on the type, so each type gets its own order of calls, the same on
        // every run.
        std::mt19937 rng(80 + type);
        // The position a plain reader would have. Each case works out its own expected answer from
        // it, and tell is compared with it after every step.
        int pos = 0;
        for (int step = 0; step < 1500; ++step) {
            SCOPED_TRACE(testing::Message() << "type " << type << " step " << step << " at " << pos);
            // The byte that getChar and peek must both give, or -1 at the end; getChar then moves
            // on and peek does not.
            const int expectAt = pos < size ? plain[pos] : -1;
            // Nine equal draws: two each for characters, reads and seeks, and one each for peeks,
            // put-backs and reads at a position.
            switch (rng() % 9) {
            case 0:
            case 1: {
                ASSERT_EQ(pipe.getChar(), expectAt);
                if (expectAt >= 0)
                    ++pos;
                break;
            }
            case 2:
                ASSERT_EQ(pipe.peek(), expectAt);
                break;
            case 3:
                // A put-back may be refused, so the model steps back when the pipe answers 1. The
                // argument is 0 whatever was read, and later reads must still give the original
                // byte.
                if (pipe.ungetChar(0) == 1)
                    --pos;
                // At position 0 there is nothing to put back, so an answer of 1 there would take
                // the model to -1 and fail.
                ASSERT_GE(pos, 0);
                break;
            case 4:
            case 5: {
                int want = 1 + static_cast<int>(rng() % 2500);
                Bytes got(want);
                // About one read in three passes null, which skips the bytes: the count and the
                // new position must be as for a real read, but there is nothing to compare.
                bool skip = rng() % 3 == 0;
                int n = pipe.read(skip ? nullptr : got.data(), want);
                int expectN = std::min(want, size - pos);
                ASSERT_EQ(n, expectN == 0 ? -1 : expectN);
                if (n > 0 && !skip) {
                    ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, plain.begin() + pos));
                }
                if (n > 0)
                    pos += n;
                break;
            }
            case 6: {
                // Positions run up to size + 9, so some lie past the end and must give -1. The
                // call must not move the stream, which the tell check after the switch confirms.
                int at = static_cast<int>(rng() % (size + 10));
                ASSERT_EQ(pipe.getCharAt(at), at < size ? plain[at] : -1);
                break;
            }
            default: {
                int origin = static_cast<int>(rng() % 3);
                int target = static_cast<int>(rng() % (size + 20)) - 10;
                // The wanted target is turned into an offset from the start, the current position
                // or the end. With pos 100 and target 40 the offsets are 40, -60 and, for 14600
                // bytes, -14560.
                int offset = origin == 0 ? target : origin == 1 ? target - pos : target - size;
                // The position just past the last byte counts as inside. A refused seek must leave
                // the position alone, as the tell check then shows.
                bool inside = target >= 0 && target <= size;
                ASSERT_EQ(pipe.seek(offset, origin), inside ? 1 : 0) << "origin " << origin << " to " << target;
                if (inside)
                    pos = target;
                break;
            }
            }
            ASSERT_EQ(pipe.tell(), pos);
            // Checked in one direction: an end reported early is an error, but standing at the end
            // without eof answering 1 is accepted.
            if (pipe.eof() == 1) {
                ASSERT_EQ(pos, size);
            }
        }
        pipe.close();
    }
}

TEST(CodecSession, BestOfEightStreamsSwitchingTypeEveryBlockDecodeEveryWay)
{
    // The block decoder keeps one codec while blocks keep their type and
    // changes it when the type changes: a stream that switches back and
    // forth, with empty and one-byte blocks, must decode alike in pieces,
    // into a trickle, as one block call and through a seeking pipe stream.
    const int order[] = {4, 4, 1, 2, 4, 6, 7, 5, 0, 4, 1, 1, 7, 5, 5, 2, 6, 0};
    Bytes stream;
    Bytes plain;
    for (size_t k = 0; k < sizeof(order) / sizeof(order[0]); ++k) {
        int type = order[k];
        // Blocks 3, 8 and 13 start empty, blocks 2, 9 and 16 start with one byte, and the rest are
        // text that grows by 300 bytes per block. Block 3 then gets a run of 400, so it does not
        // stay empty.
        Bytes chunk = k % 5 == 3 ? Bytes() : k % 7 == 2 ? Bytes{static_cast<uint8_t>(k)} : textBytes(900 + 300 * k, 90 + k);
        if (k % 3 == 0)
            chunk.insert(chunk.end(), 400, static_cast<uint8_t>(k));
        // Rounds down to a multiple of 4 for the wide types. The text sizes already fit; a single
        // byte drops to nothing, and block 9 goes from 401 bytes to 400.
        chunk.resize(chunk.size() & ~size_t(3));
        // Puts the single byte back where the type can take it, since the rounding above or the
        // added run changed it. For a wide type the rounded chunk stays.
        if (k % 7 == 2 && !unitIsWide(type))
            chunk = Bytes{static_cast<uint8_t>(k)};
        if (type == eCompressionType_Fibonacci)
            std::fill(chunk.begin(), chunk.end(), static_cast<uint8_t>(k % 3));  // short codes
        Bytes payload = encodeWith(type, chunk);
        // An equal size is still kept as encoded. An empty chunk whose encoding is not empty ends
        // up as a stored block with no payload.
        if (payload.size() > chunk.size()) {
            // The format stores such a block as it is.
            type = eCompressionType_None;
            payload = chunk;
        }
        // The header is three 32-bit fields, lowest byte first: the type, the payload size and the
        // decoded size. A size of 0x0102 is written as 02 01 00 00.
        Bytes header(12);
        const uint32_t fields[3] = {static_cast<uint32_t>(type), static_cast<uint32_t>(payload.size()),
                                    static_cast<uint32_t>(chunk.size())};
        for (int f = 0; f < 3; ++f)
            for (int b = 0; b < 4; ++b)
                header[f * 4 + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
        stream.insert(stream.end(), header.begin(), header.end());
        stream.insert(stream.end(), payload.begin(), payload.end());
        plain.insert(plain.end(), chunk.begin(), chunk.end());
    }
    // The same decoder is used for all the ways of reading below, so each one also begins with the
    // codec type that the last block of the previous run left in place.
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    // Pieces of 1 split every header and payload, pieces of 13 drift across the 12-byte headers,
    // and 4096 can bring several blocks at once.
    for (size_t piece : {1u, 13u, 4096u}) {
        Bytes decoded;
        EXPECT_EQ(decodeInPieces(*dec, stream, piece, decoded), 1) << piece;
        EXPECT_EQ(decoded, plain) << piece;
    }
    Bytes trickled;
    EXPECT_EQ(convertTrickle(*dec, stream, trickled), 1);
    EXPECT_EQ(trickled, plain);
    dec->start();
    Bytes fast;
    int left = -1;
    EXPECT_EQ(fastConvert(*dec, stream, static_cast<int>(plain.size()), fast, &left), 1);
    // Nothing may be left over: the decoder has to stop exactly at the end of the last payload.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(fast, plain);

    CGrowingInStream source(stream);
    CInStreamPipe pipe;
    pipe.open(dec.get(), &source, 0, 2048);
    pipe.setLength(static_cast<int>(plain.size()));
    std::mt19937 rng(99);
    for (int step = 0; step < 60; ++step) {
        int at = static_cast<int>(rng() % plain.size());
        ASSERT_EQ(pipe.seek(at, 0), 1) << at;
        // The read is shortened near the end so that it asks for bytes that exist. The target is
        // below the size, so at least one byte is read.
        Bytes got(std::min<size_t>(50, plain.size() - at));
        ASSERT_EQ(pipe.read(got.data(), static_cast<int>(got.size())), static_cast<int>(got.size())) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + at)) << at;
    }
    pipe.close();
}

TEST(CodecSession, ChainsThatUndoThemselvesGiveTheInputBackHoweverFed)
{
    // Encoders that hold data until their end (a match, bits, a block) in
    // the middle of a chain: ending must push everything through in order.
    struct SChain {
        int count;
        int kinds[8][2];
    };
    const SChain chains[] = {
        {2, {{eCodec_LZW, 1}, {eCodec_LZW, 0}}},
        {2, {{eCodec_Fibonacci, 1}, {eCodec_Fibonacci, 0}}},
        {2, {{eCodec_AsciiArmor, 1}, {eCodec_AsciiArmor, 0}}},
        {3, {{eCodec_CheesyCipher, 1}, {eCodec_BurrowsWheeler, 1}, {eCodec_BurrowsWheeler, 0}}},
        {4, {{eCodec_DBC, 1}, {eCodec_RLE, 1}, {eCodec_RLE, 0}, {eCodec_DBC, 0}}},
        {8, {{eCodec_RLE, 1}, {eCodec_BurrowsWheeler, 1}, {eCodec_MoveToFront, 1}, {eCodec_LZW, 1},
             {eCodec_LZW, 0}, {eCodec_MoveToFront, 0}, {eCodec_BurrowsWheeler, 0}, {eCodec_RLE, 0}}},
        {6, {{eCodec_Fibonacci, 1}, {eCodec_AsciiArmor, 1}, {eCodec_AsciiArmor, 0}, {eCodec_Fibonacci, 0},
             {eCodec_MoveToFront, 1}, {eCodec_MoveToFront, 0}}},
    };
    const std::vector<Bytes> inputs = edgeInputs();
    for (size_t c = 0; c < sizeof(chains) / sizeof(chains[0]); ++c) {
        const SChain& chain = chains[c];
        CodecPtr pipe = makeCodec(eCodec_Pipe, true);
        CPipeCodec& stages = *static_cast<CPipeCodec*>(pipe.get());
        const int(*k)[2] = chain.kinds;
        // setCodecs takes the count followed by two values per stage, so each chain length needs a
        // call of its own. A length without a case falls to the default, which passes eight
        // stages, so a new length needs a new case.
        switch (chain.count) {
        case 2: stages.setCodecs(2, k[0][0], k[0][1], k[1][0], k[1][1]); break;
        case 3: stages.setCodecs(3, k[0][0], k[0][1], k[1][0], k[1][1], k[2][0], k[2][1]); break;
        case 4: stages.setCodecs(4, k[0][0], k[0][1], k[1][0], k[1][1], k[2][0], k[2][1], k[3][0], k[3][1]); break;
        case 6:
            stages.setCodecs(6, k[0][0], k[0][1], k[1][0], k[1][1], k[2][0], k[2][1], k[3][0], k[3][1], k[4][0],
                             k[4][1], k[5][0], k[5][1]);
            break;
        default:
            stages.setCodecs(8, k[0][0], k[0][1], k[1][0], k[1][1], k[2][0], k[2][1], k[3][0], k[3][1], k[4][0],
                             k[4][1], k[5][0], k[5][1], k[6][0], k[6][1], k[7][0], k[7][1]);
            break;
        }
        for (const Bytes& input : inputs) {
            // The largest input has 5000 bytes, so the last piece size hands over everything at
            // once.
            for (size_t piece : {1u, 2048u, 100000u}) {
                for (int room : {1, 7, 4096}) {
                    SCOPED_TRACE(testing::Message() << "chain " << c << " size " << input.size() << " piece "
                                                    << piece << " room " << room);
                    if (chain.kinds[0][0] == eCodec_CheesyCipher) {
                        // The scrambler's key runs on across streams: a
                        // fresh chain for each.
                        stages.setCodecs(3, k[0][0], k[0][1], k[1][0], k[1][1], k[2][0], k[2][1]);
                    }
                    // The other chains keep the stages set above and are only started again, so
                    // they also show that start reaches every stage.
                    pipe->start();
                    Bytes out;
                    ASSERT_EQ(convertFedAndDrained(*pipe, input, piece, room, out), 1);
                    // The cipher chain undoes its block sort but not the cipher, so its output
                    // differs from the input and the length is what can be compared.
                    if (chain.kinds[0][0] != eCodec_CheesyCipher) {
                        EXPECT_EQ(out, input);
                    } else {
                        EXPECT_EQ(out.size(), input.size());
                    }
                }
            }
        }
    }
}

TEST(CodecSession, LongStreamsPastDictionaryResetsFedAndDrainedInSmallSteps)
{
    // Past 8,192 dictionary entries the LZW coders reset, and the Huffman
    // tree has seen every byte value: with input arriving in odd pieces and
    // the output refusing bytes mid-string, both sides must stay in step.
    Bytes input = randomBytes(30000, 111);
    // Noise comes first and text second, 60000 bytes in all, so the text is coded with tables
    // already filled by very different data.
    Bytes text = textBytes(30000, 112);
    input.insert(input.end(), text.begin(), text.end());
    for (int type : {eCompressionType_LZW, eCompressionType_BwtLZW, eCompressionType_Huffman,
                     eCompressionType_BwtHuffman, eCompressionType_DBC}) {
        // An odd piece of 3 falls out of step with multi-byte items, and 5000 leaves a lot of
        // input waiting while the output is full.
        for (size_t piece : {3u, 5000u}) {
            for (int room : {1, 333}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " piece " << piece << " room " << room);
                const Bytes expected = encodeWith(type, input);
                CodecPtr enc = makeCompressor(type, true);
                enc->start();
                Bytes encoded;
                ASSERT_EQ(convertFedAndDrained(*enc, input, piece, room, encoded), 1);
                enc.reset();
                // The byte coders do not depend on how the input arrives.
                if (type == eCompressionType_LZW || type == eCompressionType_Huffman) {
                    EXPECT_TRUE(encoded == expected);
                }
                CodecPtr dec = makeCompressor(type, false);
                dec->start();
                Bytes decoded;
                EXPECT_EQ(convertFedAndDrained(*dec, encoded, piece, room, decoded), 1);
                EXPECT_TRUE(decoded == input);
            }
        }
    }
}

TEST(CodecSession, FixedBuffersFilledOneAfterAnotherHoldTheWholeStream)
{
    // A caller with a small fixed buffer calls convertToBuffer (end asked
    // for) again and again, taking what each call wrote, until it succeeds:
    // a buffer that fills inside the end step must lose nothing either.
    const std::vector<Bytes> inputs = edgeInputs();
    for (int type = 0; type < eCompressionType_Count; ++type) {
        for (bool compress : {true, false}) {
            for (const Bytes& input : inputs) {
                if (!fitsType(type, input))
                    continue;
                const Bytes encoded = encodeWith(type, input);
                const Bytes& source = compress ? input : encoded;
                const Bytes& expected = compress ? encoded : input;
                for (int size : {1, 13, 600}) {
                    // The run-length encoder writes whole packets only.
                    const int unit = type == eCompressionType_RLE32 ? 4 : type == eCompressionType_RLE16 ? 2 : 1;
                    // A packet is one count byte and up to 128 units: 129, 257 or 513 bytes for
                    // the three encoders. A smaller buffer could never take a full one, so these
                    // encoders run with 600.
                    if (compress && (type == eCompressionType_RLE || unitIsWide(type)) && size < 1 + 128 * unit)
                        continue;
                    SCOPED_TRACE(testing::Message() << "type " << type << (compress ? " encode" : " decode")
                                                    << " input " << input.size() << " buffer " << size);
                    CodecPtr codec = makeCompressor(type, compress);
                    codec->start();
                    CGrowingInStream in(source);
                    Bytes got;
                    bool done = false;
                    // With a buffer of one byte each output byte costs a call, a little over 5000
                    // for the larger inputs. The cap is far above that and stops a codec that
                    // makes no progress.
                    for (int calls = 0; !done && calls < 200000; ++calls) {
                        // Must be at least as large as the biggest size in the list above, since
                        // the codec is told it may write that many bytes.
                        uint8_t buffer[600];
                        // Goes in as the room and comes back as the room unused, so size - left
                        // bytes were written: 13 in and 4 back means 9.
                        int left = size;
                        done = codec->convertToBuffer(in, buffer, left, true);
                        ASSERT_GE(left, 0);
                        got.insert(got.end(), buffer, buffer + (size - left));
                        // False means either a full buffer or a failure, and an untouched buffer
                        // of 600 tells them apart. With smaller buffers a failing codec runs on
                        // until the cap on calls.
                        if (!done && left == size && size >= 600)
                            break;  // no progress with room to spare: a failure
                    }
                    EXPECT_TRUE(done);
                    // Checked even when the loop gave up, so the message shows how far the stream
                    // got.
                    EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size();
                }
            }
        }
    }
}

}  // namespace codec_session
