// The subtool program: listings made into subtitle sets that dump back to
// the same listing, that pkgtool packs and the engine reads as written; bad
// listings and files get one-line errors.
#include "engine/core/newmsg.h"
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/subtitle.h"
#include "tests/support/host_file.h"
#include "tests/support/subtitle_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Besides running subtool, this fixture prepares the engine's subtitle cache, because one test
// loads the tool's output in the same process.
class SubTool : public ToolTest {
protected:
    SubTool() : ToolTest("subtool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        // The language setting outlives a test, so TearDown puts English back for whatever runs
        // next.
        setCurrentLanguage(eLanguage_French);
        CSubtitleCache::init();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the cache goes first, then the language, and the base fixture
        // last.
        CSubtitleCache::kill();
        setCurrentLanguage(eLanguage_English);
        ToolTest::TearDown();
    }
};

// Written exactly as the dump prints it, since the round trip compares the whole text. The second
// subtitle has no French line and begins at 2.25, the moment the first one ends.
const char* const kListing =
    "dependency intro.txt\n"
    "subtitle 0.5 2.25\n"
    "en Hello there.\n"
    "fr Bonjour !\n"
    "subtitle 2.25 3\n"
    "ru Privet\n";

TEST_F(SubTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: subtool create OUT.subb SOURCE.txt"));
    expectOneLineError("", "subtool");
    expectOneLineError("create only-one", "create takes OUT.subb and SOURCE.txt");
    expectOneLineError("create " + path("o.subb") + " " + path("missing.txt"), "subtool: cannot read");
    // The first two lines are valid, so the error has to point at the third and not at the start
    // of the subtitle.
    ASSERT_TRUE(::writeHostFile(path("bad.txt"), std::string("subtitle 0 1\nen fine\nzz what\n")));
    expectOneLineError("create " + path("o.subb") + " " + path("bad.txt"), "bad.txt:3: unknown item 'zz'");
    expectOneLineError("dump " + path("missing.subb"), "subtool: cannot read");
}

TEST_F(SubTool, ListingsRoundTripAndTheEngineReadsThePackedChunk)
{
    // The added comment is not part of the set. The dump must equal kListing without it, which
    // shows that comments are dropped.
    ASSERT_TRUE(::writeHostFile(path("intro.txt"), std::string(kListing) + "# the end\n"));
    std::string output;
    ASSERT_EQ(0, run("create " + path("intro.subb") + " " + path("intro.txt"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("2 subtitles"));
    ASSERT_EQ(0, run("dump " + path("intro.subb"), output)) << output;
    EXPECT_EQ(output, kListing);

    // The dump, created again, gives the same bytes.
    ASSERT_TRUE(::writeHostFile(path("again.txt"), output));
    ASSERT_EQ(0, run("create " + path("again.subb") + " " + path("again.txt"), output)) << output;
    HostBytes first, second;
    ASSERT_TRUE(readHostFile(path("intro.subb"), first));
    ASSERT_TRUE(readHostFile(path("again.subb"), second));
    EXPECT_EQ(first, second);

    const std::string package = path("subs.pkg");
    // run() is tied to subtool, so the packer is started by its full path. The argument gives the
    // chunk type, the file and, after the equals sign, the name that find() looks up later.
    ASSERT_EQ(0, runCommand(toolPath("pkgtool") + " build " + package + " _sub:" + path("intro.subb") + "=intro",
                            output))
        << output;
    HostBytes packed;
    ASSERT_TRUE(readHostFile(package, packed));
    // The handler has to be registered before the package is loaded, as it is what takes _sub
    // chunks into the cache.
    addPackageLoadHandler("_sub", CSubtitleCache::packageHandler__sub);
    CInStreamMemory stream(packed.data(), int(packed.size()));
    char message[kPackageMessageSize] = "";
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    CSubtitleSet* set = CSubtitleCache::find("intro");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->subtitles.n(), 2);
    EXPECT_STREQ(set->subtitles[0].text[eLanguage_French], "Bonjour !");
    // 0.5 and 3 have exact float values, so plain equality is right here and any rounding on the
    // way would be an error.
    EXPECT_EQ(set->subtitles[0].start, 0.5f);
    EXPECT_EQ(set->subtitles[1].end, 3.0f);
}

TEST_F(SubTool, DumpRefusesDamagedFiles)
{
    // With no dependencies the layout is short: version at 0, an empty list of 20 bytes, the count
    // at 24 and the first text at 28. The damaged copies below rely on these offsets and need
    // changing if the layout moves.
    SSubtitleSetBuild set;
    set.subtitles.resize(1);
    set.subtitles[0].text[0] = "x";
    const HostBytes whole = buildSubtitleSet(set);
    // Each lambda copies the whole set and damages one place, so the cases do not affect each
    // other. Setting byte 24 to 0x7F turns the count into 127, far more than the file can hold,
    // and the other edits hit the version, the end and a text byte.
    const struct {
        HostBytes bytes;
        const char* message;
    } cases[] = {
        {HostBytes(whole.begin(), whole.end() - 1), "count 1 does not fit in the file"},
        {HostBytes(whole.begin(), whole.begin() + 2), "the version runs past the end"},
        {[&] { HostBytes b = whole; b[0] = 2; return b; }(), "version 2, must be 3"},
        {[&] { HostBytes b = whole; b[24] = 0x7F; return b; }(),
         "count 127 does not fit in the file"},
        {[&] { HostBytes b = whole; b.push_back(0); return b; }(), "1 bytes follow the last subtitle"},
        {[&] { HostBytes b = whole; b[28] = 0xC3; return b; }(), "subtitle 1 has a text byte above 127"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(::writeHostFile(path("bad.subb"), c.bytes));
        // The prefix checks that the message names the file as well as the fault.
        expectOneLineError("dump " + path("bad.subb"), std::string("bad.subb': ") + c.message);
    }
}

}  // namespace
