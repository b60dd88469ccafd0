// The ".qmz" builder against hand-written bytes, and the qmztool program:
// files it makes are read by the engine; bad input gets a clear error.
#include "engine/core/codec/codec.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_file.h"
#include "tests/support/host_file.h"
#include "tests/support/qmz_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the compressed file format at three levels: the builder's bytes, the qmztool commands and
// the engine's own file reading. textBytes supplies repetitive input of an exact length by
// repeating a 31-character phrase and cutting off the end, so a count of 500 takes 17 copies and
// drops 27 bytes; the count must not be negative. The round-trip test works in two passes, because
// the tool must first leave one file per compression type for the engine to open. The error test
// damages copies of one good file.
HostBytes textBytes(int count)
{
    HostBytes bytes;
    const std::string words = "left right clap spin jump step ";
    while ((int)bytes.size() < count)
        bytes.insert(bytes.end(), words.begin(), words.end());
    bytes.resize(count);
    return bytes;
}

TEST(QmzBuilder, MatchesHandWrittenBytes)
{
    SQmzHeader header;
    header.compressionType = 2;
    header.length = 1000;
    // Bytes 0 to 3 are the mark, 4 and 5 are zero, 6 and 7 hold the type and 8 to 11 the decoded
    // length, low byte first: 1000 is 0x3E8, so E8 03 00 00.
    EXPECT_EQ((HostBytes{'q', 'm', 'z', 0, 0, 0, 2, 0, 0xE8, 0x03, 0, 0}), buildQmzHeader(header));

    HostBytes file;
    // Type 0 stores the data as it is, so the file is the 12 header bytes followed by the 3 given
    // ones.
    ASSERT_TRUE(buildQmz(0, HostBytes{7, 8, 9}, file));
    EXPECT_EQ((HostBytes{'q', 'm', 'z', 0, 0, 0, 0, 0, 3, 0, 0, 0, 7, 8, 9}), file);
    EXPECT_FALSE(buildQmz(11, HostBytes{1}, file));

    HostString error;
    ASSERT_TRUE(readQmzHeader(HostBytes{'q', 'm', 'z', 0, 0, 0, 9, 0, 0x10, 0x27, 0, 0}, header, error));
    EXPECT_EQ(9, header.compressionType);
    EXPECT_EQ(10000u, header.length);
    // Three headers with one fault each: a nonzero byte 4, a capital Q in the mark, and 5 bytes
    // where 12 are needed.
    EXPECT_FALSE(readQmzHeader(HostBytes{'q', 'm', 'z', 0, 1, 0, 9, 0, 0, 0, 0, 0}, header, error));
    EXPECT_FALSE(readQmzHeader(HostBytes{'Q', 'm', 'z', 0, 0, 0, 9, 0, 0, 0, 0, 0}, header, error));
    EXPECT_FALSE(readQmzHeader(HostBytes{'q', 'm', 'z', 0, 0}, header, error));
}

class QmzTool : public ToolTest {
protected:
    QmzTool() : ToolTest("qmztool") {}
};

TEST_F(QmzTool, HelpShowsUsage)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: qmztool make [--type T] IN OUT.qmz"));
    expectOneLineError("squeeze", "unknown command squeeze");
}

// Every type: make, list and extract round-trip, and the engine reads the
// made file as a compressed staging file.
TEST_F(QmzTool, MadeFilesListExtractAndReadInTheEngine)
{
    const HostBytes plain = textBytes(20000);
    ::writeHostFile(path("plain.bin"), plain);
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        const std::string name = "f" + std::to_string(type) + ".bin";
        std::string output;
        ASSERT_EQ(0, run("make --type " + std::to_string(type) + " " + path("plain.bin") + " " + root + "/" + name +
                             ".qmz",
                         output))
            << output;
        ASSERT_EQ(0, run("list " + root + "/" + name + ".qmz", output)) << output;
        EXPECT_NE(std::string::npos, output.find("type " + std::to_string(type) + " (")) << output;
        // This line depends on the data as well as the header: list decodes the file and compares
        // the result with the stated length.
        EXPECT_NE(std::string::npos, output.find("length 20000; decodes completely")) << output;
        ASSERT_EQ(0, run("extract " + root + "/" + name + ".qmz " + path("out.bin"), output)) << output;
        HostBytes extracted;
        ASSERT_TRUE(readHostFile(path("out.bin"), extracted));
        EXPECT_EQ(plain, extracted);
    }

    mountDisc();
    for (int type = 0; type < eCompressionType_Count; ++type) {
        SCOPED_TRACE(type);
        SFileInfo info;
        const std::string name = "f" + std::to_string(type) + ".bin";
        // The engine is asked for the plain name, such as f0.bin, while the file on disc is
        // f0.bin.qmz. The length reported must be the decoded one: for type 0 that is 20000,
        // though the file itself takes 20012 bytes.
        info.setName(nullptr, name.c_str());
        ASSERT_TRUE(getQMZFileInfo(&info, getLocalFileInfo));
        EXPECT_EQ(type, info.compressionType);
        EXPECT_EQ(20000, info.length);
        CInStreamFile file;
        ASSERT_TRUE(file.open(info, eFileMode_Binary));
        HostBytes read(20000);
        EXPECT_EQ(20000, file.read(read.data(), 20000));
        EXPECT_EQ(plain, read);
    }
}

TEST_F(QmzTool, DefaultTypeIsLZW)
{
    ::writeHostFile(path("plain.bin"), textBytes(500));
    std::string output;
    ASSERT_EQ(0, run("make " + path("plain.bin") + " " + path("a.qmz"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("LZW")) << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("a.qmz"), bytes));
    // Byte 6 is the low byte of the header's type, and 1 is LZW.
    EXPECT_EQ(1, bytes[6]);
}

TEST_F(QmzTool, BadInputGetsAClearError)
{
    HostBytes good;
    ASSERT_TRUE(buildQmz(1, textBytes(3000), good));
    // Each copy gets a single kind of damage, so the message it draws points to one particular
    // check.
    HostBytes reserved = good, badType = good, longer = good, cut = good;
    reserved[4] = 1;
    badType[6] = 11;
    // 3000 is 0xBB8, so the low bytes B9 0B give 3001. The data still decodes to 3000 bytes, and
    // only decoding it reveals the difference.
    longer[8] = 0xB9; // header says 3001 bytes
    longer[9] = 0x0B;
    // Half the file still holds the whole header, so the fault shows only when the data is
    // decoded.
    cut.resize(cut.size() / 2);
    ::writeHostFile(path("reserved.qmz"), reserved);
    ::writeHostFile(path("type.qmz"), badType);
    ::writeHostFile(path("longer.qmz"), longer);
    ::writeHostFile(path("cut.qmz"), cut);
    // At 27 bytes this passes the 12-byte length check and is refused for its first bytes instead.
    writeHostFile(path("text.txt"), "hello there, not compressed");
    writeHostFile(path("tiny.qmz"), "qmz");

    struct SCase {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"list " + path("text.txt"), "not a .qmz file"},
        {"list " + path("tiny.qmz"), "shorter than the 12-byte header"},
        {"list " + path("reserved.qmz"), "bad header"},
        {"list " + path("type.qmz"), "unknown compression type 11"},
        {"list " + path("longer.qmz"), "decodes to 3000 bytes, the header says 3001"},
        {"extract " + path("cut.qmz") + " " + path("o.bin"), "the data does not decode"},
        {"list " + path("none.qmz"), "cannot read"},
        {"make --type 11 " + path("text.txt") + " " + path("o.qmz"), "--type must be a compression type"},
        {"make " + path("none.txt") + " " + path("o.qmz"), "cannot read"},
        {"make " + path("text.txt"), "make takes one input and one output file"},
        {"extract " + path("text.txt"), "extract takes one file and one output"},
    };
    for (const SCase& c : cases)
        expectOneLineError(c.arguments, c.message);
}

} // namespace
