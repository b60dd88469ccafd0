// The savetool program: listings built into save images (also damaged, also
// as whole flash files) that dump back to the same listing, and that the
// game's load check judges as the dump says; bad input gets one-line errors.
#include "engine/core/byteorder.h"
#include "engine/platform/savefile.h"
#include "game/vadiv/save_image.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/save_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SaveTool : public ToolTest {
protected:
    SaveTool() : ToolTest("savetool") {}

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
    EXPECT_EQ(image, build(listing));
}

TEST_F(SaveTool, DamagedSavesDumpWhatIsWrong)
{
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
        ASSERT_EQ(644u, image.size()) << c.option;
        EXPECT_NE(eSaveImage_Ok, checkSaveImage(image.data(), image.size())) << c.option;
        const std::string listing = dump(path("save.sav"));
        EXPECT_NE(std::string::npos, listing.find(c.says)) << c.option << "\n" << listing;
    }
}

TEST_F(SaveTool, FlashFilesCarryTheHeaderAndDumpToo)
{
    const std::vector<uint8_t> file = build("progress.m_nAchievementCount 3\n", " --flash");
    ASSERT_EQ(size_t(kFileHeaderSize + 672), file.size());
    EXPECT_TRUE(isFileHeaderCrcValid(file.data()));
    EXPECT_EQ(644u, readBE32(file.data() + kHeaderLength));
    EXPECT_EQ(3u, readBE32(file.data() + kFileHeaderSize + 92 + 432));
    const std::string listing = dump(path("save.sav"));
    EXPECT_NE(std::string::npos, listing.find("# flash file header: crc ok, data length 644")) << listing;
    EXPECT_NE(std::string::npos, listing.find("progress.m_nAchievementCount 3\n")) << listing;
}

TEST_F(SaveTool, PicturesBecomeTheBannerAndIconTextures)
{
    // An icon: red at (0,0), green at (4,0) (the second 4 x 4 tile),
    // transparent blue at (1,1), the rest black.
    STexImage icon;
    icon.width = icon.height = 48;
    icon.rgba.assign(48 * 48, 0x000000FFu);
    icon.rgba[0] = 0xFF0000FFu;
    icon.rgba[4] = 0x00FF00FFu;
    icon.rgba[48 + 1] = 0x0000FF00u;
    HostString error;
    ASSERT_TRUE(writePngImage(path("icon.png").c_str(), icon, error)) << error;
    std::string output;
    ASSERT_EQ(0, run("image " + path("icon.tga") + " " + path("icon.png"), output)) << output;
    std::vector<uint8_t> tga;
    ASSERT_TRUE(::readHostFile(path("icon.tga"), tga));
    ASSERT_EQ(size_t(38 + 12 + 4608), tga.size());
    EXPECT_EQ(38u, readBE32(tga.data() + 34));
    EXPECT_EQ(0, std::memcmp("nw4r_txd", tga.data() + 38, 8));
    const uint8_t* texels = tga.data() + 50;
    EXPECT_EQ(0xFC00u, uint32_t(readBE16(texels)));             // opaque red
    EXPECT_EQ(0x001Fu, uint32_t(readBE16(texels + 2 * 5)));     // (1,1): blue, alpha 0
    EXPECT_EQ(0x83E0u, uint32_t(readBE16(texels + 2 * 16)));    // (4,0): opaque green
    EXPECT_EQ(0x8000u, uint32_t(readBE16(texels + 2 * 17)));    // opaque black

    STexImage banner;
    banner.width = 192;
    banner.height = 64;
    banner.rgba.assign(192 * 64, 0xFFFFFFFFu);
    ASSERT_TRUE(writePngImage(path("banner.png").c_str(), banner, error)) << error;
    ASSERT_EQ(0, run("image " + path("banner.tga") + " " + path("banner.png"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("save banner image"));
    ASSERT_TRUE(::readHostFile(path("banner.tga"), tga));
    EXPECT_EQ(size_t(38 + 12 + 24576), tga.size());

    STexImage odd;
    odd.width = 64;
    odd.height = 64;
    odd.rgba.assign(64 * 64, 0);
    ASSERT_TRUE(writePngImage(path("odd.png").c_str(), odd, error)) << error;
    expectOneLineError("image " + path("o.tga") + " " + path("odd.png"), "64 x 64, must be 192 x 64");
    expectOneLineError("image " + path("o.tga"), "image takes OUT.tga and IN.png");
    ASSERT_TRUE(::writeHostFile(path("notpng.png"), std::string("not a picture")));
    expectOneLineError("image " + path("o.tga") + " " + path("notpng.png"), "notpng.png");
}

}  // namespace
