// The pkgtool program: packages it builds list every chunk and load in the
// engine; bad input gets a clear error.
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/pkg_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the pkgtool program on files in a scratch folder, then reads the resulting package in two
// ways: through the tool's own list command and through the engine's loader. The loader calls
// recordChunk for chunks whose tag a test has registered, and that plain function hands its
// results to the test through gLoaded. The handler count and gLoaded are global, so SetUp clears
// both before a test and TearDown drops the handlers again.
std::vector<std::string> gLoaded;

// Keeps "name=data" with at most 15 bytes of data. The 16-byte buffer starts zeroed and its last
// byte is not read into, so it stays a terminated string; a 100-byte chunk is recorded as its
// first 15 bytes.
void recordChunk(int, const char* name, CInStream& stream)
{
    char data[16] = {};
    stream.read(data, 15);
    gLoaded.push_back(std::string(name) + "=" + data);
}

class PackageTool : public ToolTest {
protected:
    PackageTool() : ToolTest("pkgtool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        // A count of 0 unregisters handlers that other tests in this process added, so a tag is
        // handled only by what the test itself registers.
        packageLoadHandlerCount = 0;
        gLoaded.clear();
    }
    void TearDown() override
    {
        packageLoadHandlerCount = 0;
        ToolTest::TearDown();
    }
};

TEST_F(PackageTool, HelpShowsUsage)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: pkgtool build OUT.pkg TAG:FILE[=NAME]..."));
    expectOneLineError("", "missing command");
    expectOneLineError("pack x", "unknown command pack");
}

TEST_F(PackageTool, BuildThenListAndTheEngineLoadsIt)
{
    writeHostFile(path("wall.tex"), "bricks");
    // Longer than recordChunk reads, so the loader has to get past the 85 bytes the handler leaves
    // behind.
    writeHostFile(path("hero.skl"), std::string(100, 'b'));
    std::string output;
    ASSERT_EQ(0, run("build " + path("level.pkg") + " 1tex:" + path("wall.tex") + " _skl:" + path("hero.skl") +
                         "=hero",
                     output))
        << output;
    EXPECT_NE(std::string::npos, output.find("2 chunks"));

    ASSERT_EQ(0, run("list " + path("level.pkg"), output)) << output;
    // The columns are offset, size, tag and name. Without =NAME the chunk takes the file's name
    // without its folder.
    EXPECT_NE(std::string::npos, output.find("         0          6  1tex  wall.tex")) << output;
    EXPECT_NE(std::string::npos, output.find("       128        100  _skl  hero")) << output;
    EXPECT_NE(std::string::npos, output.find("NoMo")) << output;
    EXPECT_NE(std::string::npos, output.find("2 chunks; the engine loads them all")) << output;

    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("level.pkg"), bytes));
    addPackageLoadHandler("1tex", recordChunk);
    addPackageLoadHandler("_skl", recordChunk);
    CInStreamMemory stream(bytes.data(), (int)bytes.size());
    char message[kPackageMessageSize];
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    EXPECT_EQ((std::vector<std::string>{"wall.tex=bricks", "hero=" + std::string(15, 'b')}), gLoaded);
}

// Skeletal simulation text files get the chunk header the engine's
// "_sbs" and "_jug" handlers read: version 1 and the text's size.
TEST_F(PackageTool, SkeletalSimFilesGetTheirChunkHeader)
{
    writeHostFile(path("flag.jug"), "17\n");
    writeHostFile(path("rag.sbs"), "13\nx\n");
    std::string output;
    ASSERT_EQ(0, run("build " + path("sim.pkg") + " _jug:" + path("flag.jug") + " _sbs:" + path("rag.sbs") + "=ragdoll.sbs",
                     output))
        << output;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("sim.pkg"), bytes));
    // Skips the package's own chunk header to reach the data: version 1 and text size 3 as
    // little-endian words, then the 3 characters of the text, 11 bytes in all.
    const HostBytes jug(bytes.begin() + CPkgBuilder::kHeaderSize, bytes.begin() + CPkgBuilder::kHeaderSize + 11);
    EXPECT_EQ(jug, (HostBytes{1, 0, 0, 0, 3, 0, 0, 0, '1', '7', '\n'}));
    ASSERT_EQ(0, run("list " + path("sim.pkg"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("        11  _jug  flag.jug")) << output;
    // 13 is the 8-byte header plus the 5 characters of rag.sbs.
    EXPECT_NE(std::string::npos, output.find("        13  _sbs  ragdoll.sbs")) << output;
}

TEST_F(PackageTool, BadInputGetsAClearError)
{
    writeHostFile(path("data.bin"), "x");
    struct SCase {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"build " + path("o.pkg"), "no chunks to add"},
        {"build " + path("o.pkg") + " tex:" + path("data.bin"), "tag 'tex' is not four characters"},
        {"build " + path("o.pkg") + " " + path("data.bin"), "is not TAG:FILE[=NAME]"},
        {"build " + path("o.pkg") + " 1tex:" + path("none.bin"), "cannot read"},
        {"build " + path("o.pkg") + " 1tex:" + path("data.bin") + "=" + std::string(84, 'n'),
         "longer than 83 characters"},
        // The end tag would end the package at that chunk.
        {"build " + path("o.pkg") + " 1tex:" + path("data.bin") + " NoMo:" + path("data.bin"),
         "tag 'NoMo' marks the end of a package"},
        {"list " + path("data.bin"), "chunk header cut short at offset 0"},
        {"list " + path("none.pkg"), "cannot read"},
        {"list", "list takes one package"},
    };
    for (const SCase& c : cases)
        expectOneLineError(c.arguments, c.message);
    // The failed builds above all name o.pkg as output. The NoMo case has a good chunk before the
    // bad one, so this also shows that no partial package is left behind.
    std::string listing;
    EXPECT_EQ(1, run("list " + path("o.pkg"), listing)) << "no package was written";

    // Damage the list sees, and damage only the engine's loader finds.
    CPkgBuilder builder;
    // One chunk with 3 bytes of data. build(false) leaves out the end chunk; build() adds it.
    builder.addChunk("_mat", "stone", "abc");
    ::writeHostFile(path("noend.pkg"), builder.build(false));
    HostBytes badMagic = builder.build();
    // The end chunk's header starts at 128, so this spoils its magic and leaves the first chunk
    // whole.
    badMagic[128] = 0;
    ::writeHostFile(path("magic.pkg"), badMagic);
    std::string output;
    EXPECT_EQ(1, run("list " + path("noend.pkg"), output));
    EXPECT_NE(std::string::npos, output.find("without the end chunk")) << output;
    EXPECT_EQ(1, run("list " + path("magic.pkg"), output));
    EXPECT_NE(std::string::npos, output.find("bad chunk magic at offset 128")) << output;
}

} // namespace
