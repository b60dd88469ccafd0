// The pipe stream's logical length bounds what a reader gets, and seeks land
// on every position of the decoded data whatever the codec's output unit.
#include "engine/core/codec/instreampipe.h"

#include "tests/engine/core/codec/codec_test_util.h"

#include <gtest/gtest.h>

namespace {

Bytes encodeAll(int type, const Bytes& plain)
{
    CodecPtr enc = makeCompressor(type, true);
    Bytes encoded;
    EXPECT_EQ(convertAll(*enc, plain, encoded), 1) << type;
    return encoded;
}

// Text whose length every unit of the run-length types divides.
Bytes sample(int size) { return textBytes(size, 77); }

struct SPipeUnderTest {
    SPipeUnderTest(int type, const Bytes& encoded, int logicalLength)
        : codec(makeCompressor(type, false)), source(encoded)
    {
        pipe.open(codec.get(), &source, 0, 2048);
        pipe.setLength(logicalLength);
    }
    CodecPtr codec;
    CGrowingInStream source;
    CInStreamPipe pipe;
};

TEST(PipeStreamLength, ShorterStatedLengthEndsTheData)
{
    const Bytes plain = sample(6000);
    const int stated = 4001;
    for (int type = 1; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        const Bytes encoded = encodeAll(type, plain);
        const Bytes expected(plain.begin(), plain.begin() + stated);

        // Block reads stop at the stated length.
        SPipeUnderTest block(type, encoded, stated);
        Bytes got(plain.size());
        EXPECT_EQ(block.pipe.read(got.data(), (int)got.size()), stated);
        got.resize(stated);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(block.pipe.read(got.data(), 1), -1);
        EXPECT_EQ(block.pipe.getChar(), -1);
        EXPECT_EQ(block.pipe.peek(), -1);
        EXPECT_EQ(block.pipe.eof(), 1);
        EXPECT_EQ(block.pipe.tell(), stated);
        EXPECT_EQ(block.pipe.getLength(), stated);

        // So do character reads, and a step back re-reads the last byte.
        SPipeUnderTest chars(type, encoded, stated);
        Bytes byChar;
        for (int c = chars.pipe.getChar(); c >= 0; c = chars.pipe.getChar())
            byChar.push_back((uint8_t)c);
        EXPECT_EQ(byChar, expected);
        EXPECT_EQ(chars.pipe.ungetChar(0), 1);
        EXPECT_EQ(chars.pipe.getChar(), plain[stated - 1]);
        EXPECT_EQ(chars.pipe.getChar(), -1);

        // Positions past the stated length are not the file's.
        EXPECT_EQ(chars.pipe.getCharAt(stated), -1);
        EXPECT_EQ(chars.pipe.getCharAt(stated - 2), plain[stated - 2]);
        EXPECT_EQ(chars.pipe.seek(-1, 2), 1);
        EXPECT_EQ(chars.pipe.getChar(), plain[stated - 1]);
        EXPECT_EQ(chars.pipe.seek(stated + 1, 0), 0);
    }
}

TEST(PipeStreamLength, LongerStatedLengthGivesOnlyTheDecodedBytes)
{
    const Bytes plain = sample(3000);
    SPipeUnderTest p(eCompressionType_LZW, encodeAll(eCompressionType_LZW, plain), 5000);
    Bytes got(6000);
    EXPECT_EQ(p.pipe.read(got.data(), (int)got.size()), 3000);
    got.resize(3000);
    EXPECT_EQ(got, plain);
    EXPECT_EQ(p.pipe.read(got.data(), 1), -1);
    EXPECT_EQ(p.pipe.eof(), 1);
    EXPECT_EQ(p.pipe.seek(4000, 0), 0);
}

TEST(PipeStreamSeekUnits, EveryPositionIsReachable)
{
    // Small and odd targets, forwards past the buffer and back again, on
    // codecs whose output comes in units wider than a byte.
    const Bytes plain = sample(12000);
    const int targets[] = {1, 2, 3, 5, 4097, 9999, 7, 11998, 0, 6001};
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        SPipeUnderTest p(type, encodeAll(type, plain), (int)plain.size());
        for (int target : targets) {
            ASSERT_EQ(p.pipe.seek(target, 0), 1) << target;
            EXPECT_EQ(p.pipe.tell(), target);
            EXPECT_EQ(p.pipe.getChar(), plain[target]) << target;
            // Far enough on that the next seek leaves the buffer.
            p.pipe.read(nullptr, 3000);
        }
    }
}

TEST(PipeStreamSeekUnits, SeekPastTheDataAfterTheEndKeepsTheEnd)
{
    // Without a stated length, a seek beyond the decoded data fails, and
    // reading then still ends cleanly with nothing more.
    const Bytes plain = sample(100);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        SPipeUnderTest p(type, encodeAll(type, plain), -1);
        Bytes got(200);
        EXPECT_EQ(p.pipe.read(got.data(), 200), 100);
        EXPECT_EQ(p.pipe.eof(), 1);
        EXPECT_EQ(p.pipe.seek(5000, 0), 0);
        EXPECT_EQ(p.pipe.getChar(), -1);
        EXPECT_EQ(p.pipe.seek(50, 0), 1);
        EXPECT_EQ(p.pipe.getChar(), plain[50]);
    }
}

// A source that cannot go back to its start.
class CForwardOnlyStream : public CGrowingInStream {
public:
    using CGrowingInStream::CGrowingInStream;
    int seek(int offset, int origin) override { return 0; }
};

TEST(PipeStreamSeekUnits, FailedBackwardSeekLeavesThePosition)
{
    const Bytes plain = sample(20000);
    const Bytes encoded = encodeAll(eCompressionType_LZW, plain);
    CodecPtr codec = makeCompressor(eCompressionType_LZW, false);
    CForwardOnlyStream source(encoded);
    CInStreamPipe pipe;
    pipe.open(codec.get(), &source, 0, 2048);
    Bytes first(5000);
    ASSERT_EQ(pipe.read(first.data(), 5000), 5000);
    EXPECT_EQ(pipe.seek(10, 0), 0);
    EXPECT_EQ(pipe.tell(), 5000);
    Bytes rest(15000);
    ASSERT_EQ(pipe.read(rest.data(), 15000), 15000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), plain.begin() + 5000));
}

} // namespace
