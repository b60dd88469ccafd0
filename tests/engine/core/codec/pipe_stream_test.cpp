/*
 * Encodes generated bytes with a compression type, then reads them back through a CInStreamPipe
 * that pulls from a source stream and decodes as it goes, comparing the result with the plain
 * input. Sequential reads go through readThroughPipe, while the seek tests share a fixture that
 * holds one large input and slices it for expected values. Pipes are opened on a codec and source
 * first and given a logical length afterwards, where a test needs one. Other tests check chained
 * codec stages, character access, ownership and the failures that end the process.
 */
#include "engine/core/codec/instreampipe.h"
#include "engine/core/codec/pipecodec.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

namespace {

// 2048 and 2049 sit on and just past the buffer size the round trip opens its pipe with. The odd
// sizes double as lengths the wide-unit types must refuse.
const int kSizes[] = {0, 1, 31, 2048, 2049, 8192, 20000};

Bytes makeInput(int kind, int size)
{
    switch (kind) {
    case 0: return Bytes(size, 0);
    case 1: return textBytes(size, 100 + size);
    default: return randomBytes(size, 200 + size);
    }
}

// Whether a compression type can take an input of this length: run-length
// with wide units needs a whole number of units.
bool lengthFits(int type, int size)
{
    // For example 31 and 2049 leave one byte over in 2-byte units, so the encoder is expected to
    // return 0 for them.
    if (type == eCompressionType_RLE16)
        return size % 2 == 0;
    if (type == eCompressionType_RLE32)
        return size % 4 == 0;
    return true;
}

// The codec and source are declared before the pipe, so they outlive it; the 0 passed to open
// leaves them with this function. A logicalLength of -1 states no length, so the end must come
// from the decoded data itself.
Bytes readThroughPipe(int type, const Bytes& encoded, int bufferSize, int logicalLength)
{
    CodecPtr dec = makeCompressor(type, false);
    CGrowingInStream source(encoded);
    CInStreamPipe pipe;
    pipe.open(dec.get(), &source, 0, bufferSize);
    pipe.setLength(logicalLength);
    Bytes out;
    // 777 does not divide the buffer sizes used here, so reads straddle refills: with 2048 bytes,
    // the third read runs from 1554 to 2331.
    uint8_t chunk[777];
    for (;;) {
        int n = pipe.read(chunk, sizeof(chunk));
        if (n == -1)
            break;
        // Neither 0 nor another negative value is an accepted result. EXPECT only records the
        // failure, so the break below is what keeps a stuck pipe from looping forever.
        EXPECT_GT(n, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    EXPECT_EQ(pipe.eof(), 1);
    EXPECT_EQ(pipe.tell(), static_cast<int>(out.size()));
    pipe.close();
    return out;
}

TEST(CompressionTypes, EveryTypeRoundTripsThroughThePipeStream)
{
    for (int type = 0; type < eCompressionType_Count; ++type) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int size : kSizes) {
                Bytes input = makeInput(kind, size);
                CodecPtr enc = makeCompressor(type, true);
                Bytes encoded;
                int r = convertAll(*enc, input, encoded);
                if (!lengthFits(type, size)) {
                    EXPECT_EQ(r, 0) << "type " << type << " size " << size;
                    continue;
                }
                ASSERT_EQ(r, 1) << "type " << type << " kind " << kind << " size " << size;
                Bytes decoded = readThroughPipe(type, encoded, 2048, size);
                EXPECT_EQ(decoded, input) << "type " << type << " kind " << kind << " size " << size;
            }
        }
    }
}

TEST(CompressionTypes, TinyPipeBuffersGiveTheSameBytes)
{
    // 20000 is a multiple of 4, so the wide-unit types accept it and no length check is needed.
    Bytes input = textBytes(20000, 41);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        CodecPtr enc = makeCompressor(type, true);
        Bytes encoded;
        ASSERT_EQ(convertAll(*enc, input, encoded), 1) << type;
        // Four bytes hold just one unit of the widest run-length type, so the pipe has to refill
        // constantly.
        EXPECT_EQ(readThroughPipe(type, encoded, 4, -1), input) << type;
    }
}

TEST(CompressionTypes, EncodersFedOneByteOfRoomAtATimeMatchOneShot)
{
    Bytes input = textBytes(6000, 42);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        expectTrickleMatchesOneShot(compressorOf(type, true), compressorOf(type, false), input);
    }
}

TEST(CompressionTypes, BwtPipesCompressRepetitiveText)
{
    Bytes input = textBytes(20000, 43);
    for (int type : {eCompressionType_BwtHuffman, eCompressionType_BwtLZW, eCompressionType_BwtFibonacci}) {
        CodecPtr enc = makeCompressor(type, true);
        Bytes encoded;
        ASSERT_EQ(convertAll(*enc, input, encoded), 1);
        EXPECT_LT(encoded.size(), input.size() / 2) << type;
    }
}

// setCodecs takes a stage count, then a codec and a direction for each stage, 1 to encode and 0 to
// decode. In the single-stage result, 0x83 is the run flag 0x80 plus 4 - 1 for four 'A's, and 0x00
// starts a literal of one byte.
TEST(PipeCodec, NoStagesCopiesAndOneStageIsThatStage)
{
    CPipeCodec empty;
    empty.setCodecs(0);
    EXPECT_EQ(convertAllOk(empty, toBytes("plain")), toBytes("plain"));
    CPipeCodec single;
    single.setCodecs(1, eCodec_RLE, 1);
    EXPECT_EQ(convertAllOk(single, toBytes("AAAAB")), Bytes({0x83, 'A', 0x00, 'B'}));
    // Changing the stages replaces them.
    single.setCodecs(2, eCodec_RLE, 1, eCodec_RLE, 0);
    // Encoding and then decoding gives the text back; had the earlier lone encoder stayed in
    // place, packets would come out instead.
    EXPECT_EQ(convertAllOk(single, toBytes("AAAAB")), toBytes("AAAAB"));
}

TEST(PipeCodec, AFailingStageFailsTheChain)
{
    CodecPtr dec = makeCompressor(eCompressionType_BwtLZW, false);
    // A valid LZW stream of a block header with an impossible row count.
    CodecPtr lzw = makeCompressor(eCompressionType_LZW, true);
    // The LZW layer itself is well formed, so the failure has to come from a later stage and
    // travel back through the chain.
    Bytes bad = convertAllOk(*lzw, Bytes({0, 0, 0x10, 0, 1, 2, 3}));
    // Starts at a value the test does not expect, so the 0 checked below must have been written by
    // the call.
    int r = -5;
    convertAllOk(*dec, bad, &r);
    EXPECT_EQ(r, 0);
}

class PipeStreamSeek : public ::testing::Test {
protected:
    void SetUp() override
    {
        plain = textBytes(100000, 51);
        // Overwrites every 997th byte with the low eight bits of its index divided by 8, so index
        // 997 gets 124. These marks break up repetitive text, making a read from the wrong offset
        // less likely to match by chance.
        for (size_t i = 0; i < plain.size(); i += 997)
            plain[i] = static_cast<uint8_t>(i >> 3);
    }
    Bytes encode(int type)
    {
        CodecPtr enc = makeCompressor(type, true);
        Bytes encoded;
        // ASSERT macros cannot be used here because they return without a value, so a failed
        // encode is recorded and the test carries on.
        EXPECT_EQ(convertAll(*enc, plain, encoded), 1);
        return encoded;
    }
    Bytes readAt(CInStreamPipe& pipe, int position, int count)
    {
        EXPECT_EQ(pipe.seek(position, 0), 1) << position;
        EXPECT_EQ(pipe.tell(), position);
        Bytes out(count);
        EXPECT_EQ(pipe.read(out.data(), count), count);
        return out;
    }
    // There is no bounds check: position + count must not exceed the 100000 bytes of plain.
    Bytes slice(int position, int count) { return Bytes(plain.begin() + position, plain.begin() + position + count); }
    Bytes plain;
};

TEST_F(PipeStreamSeek, ForwardThenBackwardReadsTheSameBytesAsAPlainReader)
{
    for (int type : {eCompressionType_LZW, eCompressionType_DBC, eCompressionType_BwtHuffman}) {
        Bytes encoded = encode(type);
        CodecPtr dec = makeCompressor(type, false);
        CGrowingInStream source(encoded);
        CInStreamPipe pipe;
        pipe.open(dec.get(), &source, 0, 2048);
        pipe.setLength(static_cast<int>(plain.size()));
        EXPECT_EQ(readAt(pipe, 50000, 300), slice(50000, 300)) << type;
        // Position 10 is far behind the 2048-byte buffer by now, so the pipe has to decode again
        // from an earlier point of the source.
        EXPECT_EQ(readAt(pipe, 10, 300), slice(10, 300)) << type;
        EXPECT_EQ(readAt(pipe, 200, 10), slice(200, 10)) << type;   // inside the buffer
        EXPECT_EQ(readAt(pipe, 99990, 10), slice(99990, 10)) << type;
        EXPECT_EQ(pipe.getCharAt(77777), plain[77777]);
        // The previous read ended at 99990 + 10, so getCharAt has to put the position back after
        // fetching a distant byte.
        EXPECT_EQ(pipe.tell(), 100000);
    }
}

TEST_F(PipeStreamSeek, FromTheEndNeedsTheLogicalLength)
{
    Bytes encoded = encode(eCompressionType_DBC);
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    CGrowingInStream source(encoded);
    CInStreamPipe pipe;
    pipe.open(dec.get(), &source, 0, 2048);
    pipe.setLength(100000);
    EXPECT_EQ(pipe.getLength(), 100000);
    EXPECT_EQ(pipe.seek(-10, 2), 1);
    EXPECT_EQ(pipe.tell(), 99990);
    EXPECT_EQ(pipe.getChar(), plain[99990]);
    // Seeking exactly to the end is allowed and leaves nothing to read, while one past the end or
    // before the start is refused.
    EXPECT_EQ(pipe.seek(0, 2), 1);
    EXPECT_EQ(pipe.getChar(), -1);
    EXPECT_EQ(pipe.seek(1, 2), 0);
    EXPECT_EQ(pipe.seek(-1, 0), 0);
}

// EXPECT_DEATH runs its block in a child process and matches the text against its error output, so
// the pipe is built inside the block.
TEST_F(PipeStreamSeek, FromTheEndWithoutALengthIsFatal)
{
    Bytes encoded = encode(eCompressionType_RLE);
    EXPECT_DEATH(
        {
            CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
            CGrowingInStream source(encoded);
            CInStreamPipe pipe;
            pipe.open(dec.get(), &source, 0, 2048);
            pipe.seek(-10, 2);
        },
        "Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
}

TEST_F(PipeStreamSeek, BestOfEightSkipsWholeBlocksWithoutDecoding)
{
    Bytes encoded = encode(eCompressionType_DBC);
    CodecPtr dec = makeCompressor(eCompressionType_DBC, false);
    CGrowingInStream source(encoded);
    CInStreamPipe pipe;
    pipe.open(dec.get(), &source, 0, 2048);
    EXPECT_EQ(readAt(pipe, 95000, 100), slice(95000, 100));
    // Twelve header bytes per skipped block plus the target block's payload.
    EXPECT_LT(source.bytesRead(), static_cast<int>(encoded.size()) / 4);
}

TEST(PipeStream, ReadsCharactersPeeksAndStepsBack)
{
    CodecPtr enc = makeCompressor(eCompressionType_Huffman, true);
    Bytes encoded = convertAllOk(*enc, toBytes("hello"));
    CodecPtr dec = makeCompressor(eCompressionType_Huffman, false);
    CGrowingInStream source(encoded);
    CInStreamPipe pipe;
    // Before open, reading gives -2 and eof gives -1, which keeps an unopened pipe distinct from
    // one at its end (-1 and 1).
    EXPECT_EQ(pipe.getChar(), -2);
    EXPECT_EQ(pipe.eof(), -1);
    EXPECT_FALSE(pipe.ok());
    pipe.open(dec.get(), &source, 0, 2048);
    EXPECT_TRUE(pipe.ok());
    EXPECT_EQ(pipe.eof(), 0);
    EXPECT_EQ(pipe.ungetChar('x'), 0);
    EXPECT_EQ(pipe.peek(), 'h');
    EXPECT_EQ(pipe.getChar(), 'h');
    // Steps back over the byte just read; the argument 0 does not replace it. The skip below then
    // passes 'h' and 'e', leaving "llo".
    EXPECT_EQ(pipe.ungetChar(0), 1);
    EXPECT_EQ(pipe.tell(), 0);
    EXPECT_EQ(pipe.read(nullptr, 2), 2);  // skips
    EXPECT_EQ(pipe.getChar(), 'l');
    uint8_t rest[8];
    EXPECT_EQ(pipe.read(rest, 8), 2);
    EXPECT_EQ(pipe.read(rest, 8), -1);
    EXPECT_EQ(pipe.getChar(), -1);
    EXPECT_EQ(pipe.eof(), 1);
    EXPECT_EQ(pipe.close(), 1);
    EXPECT_EQ(pipe.getLength(), -1);
}

TEST(PipeStream, OwningPipeReleasesCodecAndSource)
{
    CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
    Bytes encoded = convertAllOk(*enc, textBytes(5000, 52));
    CInStreamPipe pipe;
    // The 1 hands both objects to the pipe, hence the raw pointers: a CodecPtr or a stack object
    // here would be released a second time.
    pipe.open(getCompressor(eCompressionType_LZW, false), new CGrowingInStream(encoded), 1, 2048);
    EXPECT_EQ(pipe.getChar(), textBytes(5000, 52)[0]);
    EXPECT_EQ(pipe.close(), 1);  // the sanitizer build checks nothing leaks
}

// 0x03 announces a literal of four bytes but one follows, so the decoder fails when the input
// ends, and the read aborts the process instead of returning an error.
TEST(PipeStream, CodecFailureIsFatal)
{
    EXPECT_DEATH(
        {
            CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
            CGrowingInStream source(Bytes{0x03, 'a'});
            CInStreamPipe pipe;
            pipe.open(dec.get(), &source, 0, 2048);
            uint8_t buf[8];
            pipe.read(buf, 8);
        },
        "Codec failure in CInStreamPipe");
}

} // namespace
