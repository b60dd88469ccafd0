/*
 * Exercises the calls that codecs share: the plain copy, the helpers that work on buffers and
 * files, skipping, and the factory with its heap. The answers checked throughout are 1 for input
 * used up, 2 for a full output and 0 for an error. After a 2 the caller supplies more room and
 * calls again, which works because the input stays at the first byte that was not written. Sizes
 * handed to the buffer helpers go in as the space or data available and come back as what is left.
 */
#include "engine/core/codec/codec.h"
#include "engine/core/codec/codec_heap.h"

#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"
#include "sdk/dvd/control.h"
#include "tests/engine/core/codec/codec_test_util.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

TEST(Codec, CopyStopsAtAFullOutputWithTheNextByteUnread)
{
    CCodec copy;
    CGrowingInStream in(toBytes("0123456789"));
    uint8_t buffer[4];
    COutStreamMemory out(buffer, 4);
    EXPECT_EQ(copy.convertData(in, out), 2);
    EXPECT_EQ(out.tell(), 4);
    EXPECT_EQ(in.tell(), 4);
    EXPECT_EQ(in.getChar(), '4');
}

TEST(Codec, CopyReportsInputErrors)
{
    CCodec copy;
    CGrowingInStream in(toBytes("0123456789"));
    in.failAt(3);
    CTrickleOutStream out;
    EXPECT_EQ(copy.convertData(in, out), 0);
}

// A plain copy into an output that tells its room moves whole blocks; the
// pieces still join up to the input, and each full piece answers 2 with the
// next byte unread.
TEST(Codec, CopyIntoOutputsOfEverySizeKeepsEveryByte)
{
    const Bytes input = textBytes(10000, 7);
    // The sizes sit one below, at and above 4096 and the input length, where a copy that moves
    // whole blocks is most likely to lose or repeat a byte.
    const int pieceSizes[] = {1, 3, 4095, 4096, 4097, 9999, 10000, 10001};
    for (int size : pieceSizes) {
        SCOPED_TRACE(size);
        CCodec copy;
        CGrowingInStream in(input);
        Bytes joined, piece((size_t)size);
        int result = 2, pieces = 0;
        // The smallest piece needs about 10000 passes, so the cap of 20000 ends the loop if the
        // copy stops advancing.
        while (result == 2 && pieces < 20000) {
            COutStreamMemory out(piece.data(), size);
            result = copy.convertData(in, out);
            // Whatever has been read has also been written, so a call that stops early holds no
            // bytes back in the codec.
            EXPECT_EQ(in.tell(), (int)joined.size() + out.tell());
            joined.insert(joined.end(), piece.begin(), piece.begin() + out.tell());
            ++pieces;
        }
        EXPECT_EQ(1, result);
        EXPECT_EQ(input, joined);
    }
    // Into a growable stream and a limited counter.
    CCodec copy;
    CGrowingInStream in(input);
    COutStreamMemory grown;
    EXPECT_EQ(1, copy.convertData(in, grown));
    EXPECT_EQ(input, Bytes(grown.getBuffer(), grown.getBuffer() + grown.getLength()));
    CGrowingInStream counted(input);
    COutStreamCount limited(6000);
    EXPECT_EQ(2, copy.convertData(counted, limited));
    EXPECT_EQ(6000, limited.tell());
    EXPECT_EQ(6000, counted.tell());
    // A read error in the middle of a block is an error.
    CGrowingInStream failing(input);
    // The first call stops at 4096, short of the bad position, and must still answer 2. The second
    // starts at 4096 and meets the error at 5000.
    failing.failAt(5000);
    Bytes block(4096);
    COutStreamMemory out(block.data(), (int)block.size());
    EXPECT_EQ(2, copy.convertData(failing, out));
    // Rewinding gives the output its 4096 bytes of room back; without it the second call would
    // face a full output instead of the read error.
    out.seek(0, 0);
    EXPECT_EQ(0, copy.convertData(failing, out));
}

// An input whose read does not give what getChar gives (a text-mode file)
// is copied a byte at a time.
TEST(Codec, CopyReadsByteByByteWhereReadDiffers)
{
    class CLineEndInStream : public CGrowingInStream {
    public:
        using CGrowingInStream::CGrowingInStream;
        int getChar() override
        {
            const int c = CGrowingInStream::getChar();
            return c == '\r' ? '\n' : c;
        }
        // Any copy that went through read would get -2 here, so the result of 1 below shows that
        // getChar was used.
        int read(void*, int) override { return -2; }
        bool readMatchesGetChar() override { return false; }
    };
    CCodec copy;
    CLineEndInStream in(toBytes("a\rb\rc"));
    uint8_t buffer[16];
    COutStreamMemory out(buffer, sizeof buffer);
    EXPECT_EQ(1, copy.convertData(in, out));
    EXPECT_EQ(toBytes("a\nb\nc"), Bytes(buffer, buffer + out.tell()));
}

TEST(Codec, StoredTypeDecodesAsAPlainCopy)
{
    CodecPtr dec = makeCompressor(eCompressionType_None, false);
    EXPECT_EQ(convertAllOk(*dec, toBytes("stored bytes")), toBytes("stored bytes"));
}

TEST(Codec, BufferHelpersReportWhatIsLeft)
{
    CodecPtr enc = makeCompressor(eCompressionType_RLE, true);
    Bytes input(100, 'a');
    uint8_t out[16];
    int inSize = 100;
    int outSize = sizeof(out);
    enc->start();
    EXPECT_EQ(enc->convertBufferToBuffer(input.data(), inSize, out, outSize, true), 1);
    EXPECT_EQ(inSize, 0);
    // One hundred equal bytes pack into two, a count byte of 0x80 + 99 and the 'a', which leaves
    // 14 of the 16.
    EXPECT_EQ(outSize, 14);
    EXPECT_EQ(out[0], 0x80 + 99);

    CodecPtr dec = makeCompressor(eCompressionType_RLE, false);
    dec->start();
    CTrickleOutStream sink;
    int encodedSize = 2;
    EXPECT_TRUE(dec->convertFromBuffer(out, encodedSize, sink));
    EXPECT_EQ(encodedSize, 0);
    EXPECT_EQ(sink.bytes(), input);

    // Too small a buffer: false, and the space left says how much was used.
    dec->start();
    // 0x89 is 0x80 + 9, a run of ten 'z', while the buffer holds four.
    CGrowingInStream in(Bytes({0x89, 'z'}));
    uint8_t small[4];
    int smallSize = sizeof(small);
    EXPECT_FALSE(dec->convertToBuffer(in, small, smallSize, true));
    EXPECT_EQ(smallSize, 0);
}

TEST(Codec, SkipDataCountsDecodedBytes)
{
    CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
    Bytes input = textBytes(5000, 61);
    Bytes encoded = convertAllOk(*enc, input);
    CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
    dec->start();
    CGrowingInStream in(encoded);
    // The last argument is false so that the stream is not ended, and the same decoder can go on
    // from byte 3000.
    EXPECT_EQ(dec->skipData(in, 3000, false), 3000);
    CTrickleOutStream rest;
    EXPECT_EQ(runCodec(*dec, in, rest), 1);
    EXPECT_EQ(rest.bytes(), Bytes(input.begin() + 3000, input.end()));
    // A failing decode reports -1.
    CodecPtr rle = makeCompressor(eCompressionType_RLE, false);
    rle->start();
    // 0x03 announces four literal bytes, one more than its value, but one follows.
    CGrowingInStream bad(Bytes({0x03, 'a'}));
    EXPECT_EQ(rle->skipData(bad, 100, true), -1);
}

TEST(Codec, EndToBufferWritesWhatIsHeld)
{
    CodecPtr enc = makeCompressor(eCompressionType_RLE, true);
    enc->start();
    CGrowingInStream in(toBytes("xyz"));
    // There is no room at all, yet the answer is 1: the three bytes are held as an unfinished
    // literal packet, and nothing has to be written until the end.
    CTrickleOutStream none(0);
    EXPECT_EQ(enc->convertData(in, none), 1);
    uint8_t out[8];
    int size = sizeof(out);
    EXPECT_TRUE(enc->endToBuffer(out, size));
    // The packet takes a count byte and three literals, 4 of the 8 bytes.
    EXPECT_EQ(size, 4);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({0x02, 'x', 'y', 'z'}));
}

TEST(CodecFactory, UnknownKindsAreFatal)
{
    EXPECT_DEATH(getCodec(static_cast<ECodec>(11), false), "Invalid codec type specified for getCodec");
    EXPECT_DEATH(getCompressor(static_cast<ECompressionType>(11), false),
                 "Invalid compression type specified for getCompressor");
}

TEST(CodecFactory, CodecsLiveInTheCodecHeapAndGoBack)
{
    // The baseline is read after one codec has come and gone, so memory that the first use may
    // keep in the heap does not count as a leak.
    CodecPtr warm = makeCompressor(eCompressionType_None, false);
    warm.reset();
    int usedBefore = codecHeap.usedBytes;
    {
        // The inner scope ends before the second reading of usedBytes, because the codecs go back
        // to the heap when the vector is destroyed.
        std::vector<CodecPtr> all;
        for (int type = 0; type < eCompressionType_Count; ++type) {
            all.push_back(makeCompressor(type, false));
            EXPECT_NE(all.back(), nullptr);
        }
        // DBC and LZW are made as decoders here and the other kinds as encoders.
        for (int kind = 0; kind < eCodec_Count; ++kind)
            all.push_back(makeCodec(kind, kind != eCodec_DBC && kind != eCodec_LZW));
        EXPECT_GT(codecHeap.usedBytes, usedBefore);
    }
    EXPECT_EQ(codecHeap.usedBytes, usedBefore);
    // Releasing null must return without crashing.
    releaseCodec(nullptr);
}

TEST(Codec, ConvertFileToFileRunsTheCodecOverDiscFiles)
{
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("codecdisc"));
    std::string dir = scratch.path();
    Bytes input = textBytes(3000, 62);
    {
        std::ofstream f(dir + "/plain.txt", std::ios::binary);
        f.write(reinterpret_cast<const char*>(input.data()), input.size());
    }
    ASSERT_TRUE(DVDControlSetRoot(dir.c_str()));
    std::string packed = dir + "/packed.bin";
    CodecPtr enc = makeCompressor(eCompressionType_LZW, true);
    // The source name is looked up under the root set above, while the target is an ordinary path
    // on the host.
    EXPECT_TRUE(enc->convertFileToFile("plain.txt", packed.c_str()));
    EXPECT_FALSE(enc->convertFileToFile("missing.txt", (dir + "/x.bin").c_str()));
    // The encoder still exists at this point, so convertFileToFile itself must have got every byte
    // out to the file before returning.
    std::ifstream f(packed, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    Bytes written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    CodecPtr dec = makeCompressor(eCompressionType_LZW, false);
    EXPECT_EQ(convertAllOk(*dec, written), input);
}

} // namespace
