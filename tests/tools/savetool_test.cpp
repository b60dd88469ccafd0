// The savetool program: listings built into save images (also damaged, also
// as whole flash files) that dump back to the same listing, and that the
// game's load check judges as the dump says; bad input gets one-line errors.
#include "engine/core/byteorder.h"
#include "engine/platform/savefile.h"
#include "game/vadiv/save_image.h"
#include "tests/support/host_file.h"
#include "tests/support/save_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the tool through text listings and checks the binary saves it makes against the game's
// own layout, checksum and load check. A listing goes through build into an image, whose bytes are
// read at fixed offsets, and then through dump back into text. Both helpers expect the tool to
// succeed, so failing commands go to expectOneLineError instead. They share the file save.sav,
// which each build overwrites, so a test dumps an image before building the next.
class SaveTool : public ToolTest {
protected:
    SaveTool() : ToolTest("savetool") {}

    // The options text is appended as it stands and so must begin with a space. EXPECT is used
    // because gtest's ASSERT macros return without a value and cannot stand in a function that
    // returns one; after a failure the caller still gets whatever bytes were read.
    std::vector<uint8_t> build(const std::string& listing, const std::string& options = "")
    {
        EXPECT_TRUE(::writeHostFile(path("save.txt"), listing));
        std::string output;
        EXPECT_EQ(0, run("build " + path("save.sav") + " " + path("save.txt") + options, output)) << output;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(::readHostFile(path("save.sav"), bytes));
        return bytes;
    }
    std::string dump(const std::string& file)
    {
        std::string output;
        EXPECT_EQ(0, run("dump " + file, output)) << output;
        return output;
    }
};

TEST_F(SaveTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: savetool dump FILE"));
    EXPECT_NE(std::string::npos, output.find("savetool build OUT LISTING [--damage KIND] [--flash]"));
    expectOneLineError("", "savetool");
    expectOneLineError("build only-one", "build takes OUT and LISTING");
    expectOneLineError("build a b c", "build takes OUT and LISTING");
    expectOneLineError("build a b --damage", "--damage takes a KIND");
    expectOneLineError("build a b --bogus", "unknown option --bogus");
    expectOneLineError("build " + path("o.sav") + " " + path("missing.txt"), "savetool: cannot read");
    ASSERT_TRUE(::writeHostFile(path("bad.txt"), std::string("m_nVersion 9\nprogress.m_nScore many\n")));
    expectOneLineError("build " + path("o.sav") + " " + path("bad.txt"), "bad.txt:2: bad value 'many'");
    // This listing is valid, so the error can only come from the damage kind.
    ASSERT_TRUE(::writeHostFile(path("ok.txt"), std::string("m_nVersion 9\n")));
    expectOneLineError("build " + path("o.sav") + " " + path("ok.txt") + " --damage all", "unknown damage 'all'");
    expectOneLineError("dump " + path("missing.sav"), "savetool: cannot read");
    ASSERT_TRUE(::writeHostFile(path("short.sav"), std::string(100, 'x')));
    expectOneLineError("dump " + path("short.sav"), "100 bytes, a save image has 644");
}

TEST_F(SaveTool, AListingBuildsTheImageAndDumpsBackToIt)
{
    const std::vector<uint8_t> image =
        build("# two songs played\nprogress.m_anBestStars[0] 3\nprogress.m_anHighScore[0] 31337\n"
              "progress.m_fPlayTime 125.5\noptions.m_bLyricsDisplayEnabled 0\n");
    // The numbers are big-endian. Progress starts at byte 92, so the first high score lies at 92 +
    // 244 = 336. The options block fills the last 48 bytes, 596 to 643, and the checksum at byte 4
    // covers that block alone. The version is 9 although the listing does not set it.
    ASSERT_EQ(644u, image.size());
    EXPECT_EQ(9u, readBE32(image.data()));
    EXPECT_EQ(3u, readBE32(image.data() + 92 + 124));
    EXPECT_EQ(31337u, readBE32(image.data() + 92 + 244));
    EXPECT_EQ(0, image[596 + 20]);
    EXPECT_EQ(saveCrc(image.data() + 596, 48), readBE32(image.data() + 4));

    const std::string listing = dump(path("save.sav"));
    EXPECT_NE(std::string::npos, listing.find("# version 9: ok")) << listing;
    EXPECT_NE(std::string::npos, listing.find(": ok (options block computes")) << listing;
    EXPECT_NE(std::string::npos, listing.find("# load check: ok")) << listing;
    EXPECT_NE(std::string::npos, listing.find("progress.m_anHighScore[0] 31337\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("progress.m_fPlayTime 125.5\n")) << listing;
    // The whole dump is fed back, including its # lines, which build has to ignore. The play time
    // 125.5 is exact in binary, so its text loses nothing.
    EXPECT_EQ(image, build(listing));
}

TEST_F(SaveTool, DamagedSavesDumpWhatIsWrong)
{
    // The checksum covers only the options block, so damage to progress cannot show there and has
    // to be caught by the check of the values themselves.
    const struct {
        const char* option;
        const char* says;
    } cases[] = {
        {" --damage crc", ": wrong (options block computes"},
        {" --damage version", "# version 8: wrong (must be 9)"},
        {" --damage options", "# load check: bad crc"},
        {" --damage progress", "# load check: impossible progress"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> image = build("progress.m_anBestStars[0] 1\n", c.option);
        // The size stays right under every kind of damage, so the load check has to refuse the
        // content and not the length.
        ASSERT_EQ(644u, image.size()) << c.option;
        EXPECT_NE(eSaveImage_Ok, checkSaveImage(image.data(), image.size())) << c.option;
        const std::string listing = dump(path("save.sav"));
        EXPECT_NE(std::string::npos, listing.find(c.says)) << c.option << "\n" << listing;
    }
}

TEST_F(SaveTool, FlashFilesCarryTheHeaderAndDumpToo)
{
    const std::vector<uint8_t> file = build("progress.m_nAchievementCount 3\n", " --flash");
    // The part after the header takes 672 bytes, but the length field counts only the 644 of the
    // image. Offsets inside the image stay the same once the header size is added.
    ASSERT_EQ(size_t(kFileHeaderSize + 672), file.size());
    EXPECT_TRUE(isFileHeaderCrcValid(file.data()));
    EXPECT_EQ(644u, readBE32(file.data() + kHeaderLength));
    EXPECT_EQ(3u, readBE32(file.data() + kFileHeaderSize + 92 + 432));
    const std::string listing = dump(path("save.sav"));
    EXPECT_NE(std::string::npos, listing.find("# flash file header: crc ok, data length 644")) << listing;
    EXPECT_NE(std::string::npos, listing.find("progress.m_nAchievementCount 3\n")) << listing;
}

}  // namespace
