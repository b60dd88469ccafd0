// A compressed archive entry reads as exactly the length its directory
// states, whatever its stored data decodes to.
#include "engine/core/codec/codec.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "tests/engine/file/pod_disc_fixture.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ArchiveEntryLength : public PodDiscTest {
protected:
    // "L.POD" with "x.bin": `plain` compressed with `type`, its stated
    // uncompressed size `stated`.
    void mountEntry(const std::string& plain, int type, uint32_t stated)
    {
        SPodBuildEntry entry;
        entry.name = "x.bin";
        ASSERT_TRUE(compressWithEngineCodec(type, SBytesIn(plain), entry.stored));
        entry.uncompressedSize = stated;
        entry.compressionType = (uint32_t)type;
        CPodBuilder builder;
        builder.header.version = 4;
        builder.addRawEntry(entry);
        addFile("L.POD", builder.build());
        mountDisc();
        ASSERT_TRUE(ourPodSystem.mountPodSet("L.POD", nullptr, false));
        addGetFileInfoHook(getFileInfoPod);
    }

    std::string plain = std::string(5000, 'a') + "tail of the decoded data";
};

TEST_F(ArchiveEntryLength, ReaderGetsTheStatedLength)
{
    const int stated = 1234;
    mountEntry(plain, eCompressionType_LZW, stated);
    CInStreamFile file;
    ASSERT_TRUE(file.open("x.bin", eFileMode_Binary));
    EXPECT_EQ(stated, file.getLength());

    std::string got(plain.size(), 0);
    EXPECT_EQ(stated, file.read(&got[0], (int)got.size()));
    EXPECT_EQ(plain.substr(0, stated), got.substr(0, stated));
    EXPECT_EQ(-1, file.read(&got[0], 1));
    EXPECT_EQ(-1, file.getChar());
    EXPECT_EQ(1, file.eof());
    EXPECT_EQ(stated, file.tell());
}

TEST_F(ArchiveEntryLength, CharacterReadsEndAtTheStatedLengthInTextMode)
{
    const int stated = 10;
    plain = "line one\r\nline two\r\n";
    mountEntry(plain, eCompressionType_RLE, stated);
    CInStreamFile file;
    ASSERT_TRUE(file.open("x.bin", eFileMode_Text));
    std::string got;
    for (int c = file.getChar(); c >= 0; c = file.getChar())
        got += (char)c;
    // "line one", then the carriage return and line feed read as one.
    EXPECT_EQ("line one\n", got);
    EXPECT_EQ(1, file.eof());
}

} // namespace
