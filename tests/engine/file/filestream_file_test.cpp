// Disc file input streams: raw windows, text and binary modes, compressed
// files through the decompressing pipe.
#include "engine/core/codec/codec.h"
#include "engine/core/heap.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "file_test_disc.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FileStreamFile = FileTestDisc;

// Multiplying by 7 alone would repeat every 256 bytes. The i / 251 term moves each later block by
// 1 or 2, so data taken from a window 256 bytes off does not match. Byte 251 is 1757 + 1 = 1758,
// which masks to 222.
std::string patternBytes(int count)
{
    std::string bytes(count, 0);
    for (int i = 0; i < count; ++i)
        bytes[i] = (char)((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// An SFileInfo for bytes at an offset of a disc file.
SFileInfo entryInfo(const char* path, int offset, int stored, int length, int type)
{
    SFileInfo info;
    info.setName(nullptr, path);
    // The disc must already be mounted for this lookup to succeed. It is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(getLocalFileInfo(&info));
    // These fields are set after the lookup because it fills the record in for the whole file.
    info.offset = offset;
    info.storedLength = stored;
    info.length = length;
    info.compressionType = type;
    return info;
}

TEST_F(FileStreamFile, RawFileReadsAcrossWindows)
{
    std::string bytes = patternBytes(300000);
    addFile("big.bin", bytes);
    mountDisc();
    CInStreamRawFile raw;
    // The file was added as big.bin, so this open also shows that the name lookup ignores case.
    ASSERT_TRUE(raw.open("BIG.bin"));
    EXPECT_EQ(300000, raw.getLength());
    std::string got(300000, 0);
    EXPECT_EQ(300000, raw.read(&got[0], 300000));
    EXPECT_TRUE(got == bytes);
    // A read at the end answers -1, not 0.
    EXPECT_EQ(-1, raw.read(&got[0], 1));
    EXPECT_EQ(1, raw.eof());
    // Positions here count from the start of the file and work even though the stream stands at
    // its end. The last valid one is 299999.
    EXPECT_EQ((unsigned char)bytes[5], raw.getCharAt(5));
    EXPECT_EQ((unsigned char)bytes[299999], raw.getCharAt(299999));
    EXPECT_EQ(-1, raw.getCharAt(300000));
    EXPECT_EQ(1, raw.seek(-3, 2));
    EXPECT_EQ((unsigned char)bytes[299997], raw.getChar());
    // The byte just read is 182, yet giving back 0 is accepted: the call steps the position back
    // from 299998 to 299997.
    EXPECT_EQ(1, raw.ungetChar(0));
    EXPECT_EQ(299997, raw.tell());
    // Neither a target one byte past the end nor an unknown origin is accepted; both answer 0.
    EXPECT_EQ(0, raw.seek(1, 2));
    EXPECT_EQ(0, raw.seek(0, 7));
    EXPECT_EQ(1, raw.close());
    // A closed raw stream answers -2 for a byte, which keeps it apart from the -1 of an end of
    // file.
    EXPECT_EQ(-2, raw.getChar());
    EXPECT_EQ(-1, raw.eof());
}

TEST_F(FileStreamFile, UnalignedEntryOffsetReadsFromItsStart)
{
    std::string bytes = patternBytes(5000);
    addFile("pack.bin", bytes);
    mountDisc();
    // None of these offsets is a multiple of 32, the alignment disc reads need (1000 is 31 * 32 +
    // 8), so the entry's first byte lies inside an aligned block.
    for (int offset : {1, 31, 33, 1000}) {
        SFileInfo info = entryInfo("pack.bin", offset, 200, 200, 0);
        CInStreamRawFile raw;
        ASSERT_TRUE(raw.open(info));
        EXPECT_EQ(offset, raw.getFilePos0());
        EXPECT_EQ((unsigned char)bytes[offset], raw.getChar()) << offset;
        std::string got(199, 0);
        // One of the 200 bytes is already read, so 199 remain although the file itself goes on.
        // The buffer holds just those 199, so stopping at the entry's end also keeps the read of
        // 500 inside it.
        EXPECT_EQ(199, raw.read(&got[0], 500));
        EXPECT_TRUE(got == bytes.substr(offset + 1, 199)) << offset;
        EXPECT_EQ(-1, raw.getChar());
    }
    // An entry that claims bytes beyond its file does not open.
    CInStreamRawFile raw;
    // 4990 + 20 is 5010, ten bytes past the 5000 in the file.
    EXPECT_FALSE(raw.open(entryInfo("pack.bin", 4990, 20, 20, 0)));
    EXPECT_FALSE(raw.open(entryInfo("pack.bin", -1, 20, 20, 0)));
}

TEST_F(FileStreamFile, FourthRawFileIsFatalAndSlotsAreReused)
{
    addFile("f.bin", "x");
    mountDisc();
    CInStreamRawFile files[kMaxOpenRawFiles];
    for (auto& file : files)
        ASSERT_TRUE(file.open("f.bin"));
    files[1].close();
    // This takes the record files[1] gave back, so the set is full again before the next open.
    CInStreamRawFile again;
    EXPECT_TRUE(again.open("f.bin"));
    CInStreamRawFile fourth;
    // The death test runs the open in a child process, so the records held here are unaffected.
    EXPECT_DEATH(fourth.open("f.bin"), "Too many files open, can't open f.bin");
}

// Files left open (as a fatal report leaves them, skipping their owners'
// destructors) give back their disc records and windows when every raw
// file is closed: a full set opens again, and MEM2 holds no window.
TEST_F(FileStreamFile, ClosingEveryRawFileGivesBackAbandonedRecords)
{
    addFile("f.bin", "abc");
    mountDisc();
    const int before = getLargestAvailableMemoryBlockOnMem2(0);
    std::vector<CInStreamFile*> abandoned;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kMaxOpenRawFiles; ++i) {
            abandoned.push_back(new CInStreamFile);
            ASSERT_TRUE(abandoned.back()->open("f.bin", eFileMode_Binary));
            EXPECT_EQ('a', abandoned.back()->getChar());
        }
        // Without this the next round's first open would find every record taken and be fatal.
        closeEveryRawFile();
    }
    // The streams outlive the close, so each must know it is no longer open, and its destructor
    // must not give back a record or window a second time.
    for (CInStreamFile* file : abandoned) {
        EXPECT_FALSE(file->ok());
        delete file;
    }
    EXPECT_EQ(before, getLargestAvailableMemoryBlockOnMem2(0));
    CInStreamRawFile files[kMaxOpenRawFiles];
    for (auto& file : files)
        EXPECT_TRUE(file.open("f.bin"));
}

TEST_F(FileStreamFile, SynchronousOpenWhileForbiddenIsFatal)
{
    addFile("f.bin", "x");
    mountDisc();
    gShouldNotHitTheDisk = true;
    CInStreamFile file;
    EXPECT_DEATH(file.open("f.bin", eFileMode_Binary), "Opening file f.bin synchronously!");
    // The fatal open happened in a child process, so the flag is still set in this one.
    gShouldNotHitTheDisk = false;
}

TEST_F(FileStreamFile, TextModeTurnsCarriageReturnsIntoLineFeeds)
{
    addFile("t.txt", "a\r\nb\rc\n");
    mountDisc();
    CInStreamFile text("t.txt", eFileMode_Text);
    std::string got;
    for (int c = text.getChar(); c >= 0; c = text.getChar())
        got += (char)c;
    // The pair after a becomes one line feed, and the lone carriage return after b becomes one as
    // well.
    EXPECT_EQ("a\nb\nc\n", got);

    CInStreamFile binary("t.txt", eFileMode_Binary);
    got.clear();
    for (int c = binary.getChar(); c >= 0; c = binary.getChar())
        got += (char)c;
    EXPECT_EQ("a\r\nb\rc\n", got);

    // Lines read through the text helpers; a line feed given back returns
    // over the whole pair.
    ASSERT_TRUE(text.open("t.txt", eFileMode_Text));
    EXPECT_EQ('a', text.getChar());
    EXPECT_EQ('\n', text.peek());
    EXPECT_EQ('\n', text.getChar());
    // Positions count stored bytes: a is at 0 and the pair at 1 and 2, so one line feed read moves
    // from 1 to 3.
    EXPECT_EQ(3, text.tell());
    EXPECT_EQ(1, text.ungetChar('\n'));
    EXPECT_EQ(1, text.tell());
    char line[8];
    // The result is the line's length without its ending: 0 for what is left of the first line,
    // then 1 for b.
    EXPECT_EQ(0, text.getLine(line, sizeof line));
    EXPECT_EQ(1, text.getLine(line, sizeof line));
    EXPECT_STREQ("b", line);
}

TEST_F(FileStreamFile, ClosedFileAnswersErrors)
{
    mountDisc();
    CInStreamFile file;
    char c;
    EXPECT_FALSE(file.open("missing.txt", eFileMode_Text));
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(-2, file.getChar());
    EXPECT_EQ(-2, file.peek());
    EXPECT_EQ(-2, file.getCharAt(0));
    EXPECT_EQ(-2, file.read(&c, 1));
    EXPECT_EQ(-2, file.seek(0, 0));
    EXPECT_EQ(-2, file.tell());
    EXPECT_EQ(-1, file.getLength());
    EXPECT_EQ(1, file.close());
    // The constructor has no result to return, so a missing file is fatal here, while open only
    // answers false.
    EXPECT_DEATH({ CInStreamFile missing("missing.txt", eFileMode_Text); }, "Can't open 'missing.txt' for reading");
}

TEST_F(FileStreamFile, UnknownCompressionTypeDoesNotOpen)
{
    addFile("f.bin", "xxxx");
    mountDisc();
    CInStreamFile file;
    // The file exists and the entry fits in it, so only the compression type can make these opens
    // fail.
    EXPECT_FALSE(file.open(entryInfo("f.bin", 0, 4, 4, 11), eFileMode_Binary));
    EXPECT_FALSE(file.open(entryInfo("f.bin", 0, 4, 4, -1), eFileMode_Binary));
}

TEST_F(FileStreamFile, CompressedFileReadsItsLogicalBytes)
{
    std::string plain;
    while (plain.size() < 100000)
        plain += "line " + std::to_string(plain.size() % 977) + " of text\r\n";
    // The loop stops after a whole line and may overshoot, so the text is cut to the exact length
    // used below.
    plain.resize(100000);
    for (ECompressionType type : {eCompressionType_RLE, eCompressionType_LZW, eCompressionType_DBC}) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(compressWithEngineCodec(type, std::vector<uint8_t>(plain.begin(), plain.end()), packed));
        std::string prefix = "0123456789a"; // the entry starts at an odd offset
        std::string name = "c" + std::to_string(type) + ".bin";
        addFile(name, prefix + std::string(packed.begin(), packed.end()));
    }
    mountDisc();
    for (ECompressionType type : {eCompressionType_RLE, eCompressionType_LZW, eCompressionType_DBC}) {
        SCOPED_TRACE(type);
        std::string name = "c" + std::to_string(type) + ".bin";
        SFileInfo info;
        info.setName(nullptr, name.c_str());
        ASSERT_TRUE(getLocalFileInfo(&info));
        info.offset = 11;
        // The lookup gave the size of prefix and packed data together; the 11 prefix bytes come
        // off to leave the packed size.
        info.storedLength -= 11;
        // This is the unpacked size, which getLength and seeks from the end go by.
        info.length = 100000;
        info.compressionType = type;

        CInStreamFile file;
        // Binary mode matters: the text holds carriage returns, which text mode would change.
        ASSERT_TRUE(file.open(info, eFileMode_Binary));
        EXPECT_TRUE(file.isCompressed());
        EXPECT_EQ(100000, file.getLength());
        EXPECT_EQ(11, file.getFilePos0());

        // Seeking forward then reading matches a plain read.
        char ten[10];
        ASSERT_EQ(1, file.seek(50000, 0));
        ASSERT_EQ(10, file.read(ten, 10));
        EXPECT_EQ(plain.substr(50000, 10), std::string(ten, 10));
        ASSERT_EQ(1, file.seek(-10, 2));
        ASSERT_EQ(10, file.read(ten, 10));
        EXPECT_EQ(plain.substr(99990, 10), std::string(ten, 10));
        EXPECT_EQ(-1, file.read(ten, 10));
        // Going back after the end was reached must deliver the data from its first byte again,
        // with nothing left over from the earlier reads.
        ASSERT_EQ(1, file.seek(0, 0));
        std::string all(100000, 0);
        EXPECT_EQ(100000, file.read(&all[0], 100000));
        EXPECT_TRUE(all == plain);
    }
}

} // namespace
