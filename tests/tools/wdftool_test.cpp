// The wdftool program: waves from parameters and frames from pictures make
// the builder's bytes, the dump reads them back, and bad parameters,
// pictures and files get one-line errors.
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/wdf_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the wdftool program from outside: each test runs it with a command line and looks at the
// file, output or error that results. Input files are written first, pictures by writeRamp and
// damaged WDF files by the builder. What the tool writes is read back whole by readOut and
// compared with builder output or with bytes worked out by hand. Both helpers resolve names
// through path, as the command lines do, so a test must use the same short name in both places.
class WdfTool : public ToolTest {
protected:
    WdfTool() : ToolTest("wdftool") {}

    HostBytes readOut(const char* name)
    {
        HostBytes bytes;
        // ASSERT can't be used in a function that returns a value, so a failed read is only
        // recorded here; the callers' size assertions then stop the test before they index the
        // bytes.
        EXPECT_TRUE(::readHostFile(path(name), bytes));
        return bytes;
    }
    // An N x N picture whose red channel is 128 + the height (x - z).
    void writeRamp(const char* name, int n, int shift)
    {
        STexImage image;
        image.width = image.height = n;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                image.rgba.push_back((uint32_t)(128 + x - z + shift) << 24 | 0xFF);
        HostString error;
        // A failed ASSERT leaves only this helper; the calling test still goes on to run the tool.
        ASSERT_TRUE(writePngImage(path(name).c_str(), image, error)) << error.c_str();
    }
};

TEST_F(WdfTool, WavesMakeTheBuildersFileAndTheDumpReadsIt)
{
    std::string output;
    ASSERT_EQ(0, run("waves " + path("a.wdf") + " size=8 frames=3 scale=0.5 amplitude=10 wavelength-x=4 "
                                                "wavelength-z=8",
                     output))
        << output;
    // These values repeat the command line above, so a change to one needs the same change to the
    // other.
    SWdfWaveParameters p;
    p.gridSize = 8;
    p.frameCount = 3;
    p.heightScale = 0.5f;
    p.amplitude = 10;
    p.wavelengthX = 4;
    p.wavelengthZ = 8;
    SWdfBuild expected;
    HostString error;
    ASSERT_TRUE(buildWdfWaves(p, expected, error));
    const HostBytes bytes = readOut("a.wdf");
    EXPECT_EQ(buildWdf(expected), bytes);
    // 20 header bytes, then one byte per height: 3 frames of 8 x 8. The assertion also keeps the
    // 20-byte slice below in range.
    ASSERT_EQ(20u + 3 * 64, bytes.size());
    // The header by hand: magic, reserved, 3 frames, size 8, 0.5.
    const HostBytes header = {'W', 'D', 'F', '2', 0, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x3F};
    EXPECT_EQ(header, HostBytes(bytes.begin(), bytes.begin() + 20));

    ASSERT_EQ(0, run("dump " + path("a.wdf"), output)) << output;
    EXPECT_EQ(0u, output.find("frames 3\nsize 8\nscale 0.5\nframe 0 ")) << output;
}

TEST_F(WdfTool, PicturesBecomeFrames)
{
    writeRamp("f0.png", 4, 0);
    writeRamp("f1.png", 4, 5);
    std::string output;
    ASSERT_EQ(0, run("images " + path("b.wdf") + " 0.25 " + path("f0.png") + " " + path("f1.png"), output))
        << output;
    const HostBytes bytes = readOut("b.wdf");
    ASSERT_EQ(20u + 2 * 16, bytes.size());
    EXPECT_EQ(2, bytes[8]);
    EXPECT_EQ(4, bytes[12]);
    // Frame 0 row 1: x - 1 for x = 0..3; frame 1 shifted by 5.
    EXPECT_EQ(0xFF, bytes[20 + 4]);
    // Row 1 starts at byte 4, so byte 7 is x = 3: red 130, less 128, gives 2.
    EXPECT_EQ(2, bytes[20 + 7]);
    // Frame 1 starts after the 16 heights of frame 0; its first is 0 - 0 + 5.
    EXPECT_EQ(5, bytes[20 + 16]);
}

TEST_F(WdfTool, RefusalsAreOneLine)
{
    writeRamp("odd.png", 3, 0);
    writeRamp("four.png", 4, 0);
    writeRamp("eight.png", 8, 0);
    SWdfBuild bad;
    bad.gridSize = 129;
    ::writeHostFile(path("big.wdf"), buildWdf(bad));
    // Starting again from the defaults leaves each file with a single fault, so the earlier size
    // can't cause the next refusal.
    bad = SWdfBuild();
    bad.magic[3] = '1';
    ::writeHostFile(path("magic.wdf"), buildWdf(bad));
    bad = SWdfBuild();
    // One height too many: the second is the 1 byte that the expected message counts.
    bad.heights = {1, 2};
    ::writeHostFile(path("long.wdf"), buildWdf(bad));
    const struct {
        std::string arguments, message;
    } cases[] = {
        {"waves " + path("x.wdf") + " size=33", "power of two"},
        {"waves " + path("x.wdf") + " frames=0", "frame count"},
        {"waves " + path("x.wdf") + " wavelength-x=3", "divide"},
        {"waves " + path("x.wdf") + " colour=3", "bad parameter"},
        {"images " + path("x.wdf") + " 1 " + path("odd.png"), "power of two"},
        {"images " + path("x.wdf") + " 1 " + path("four.png") + " " + path("eight.png"), "differ in size"},
        {"images " + path("x.wdf") + " 1 " + path("missing.png"), "missing.png"},
        {"images " + path("x.wdf") + " one " + path("four.png"), "bad scale"},
        {"dump " + path("big.wdf"), "Precomputed water cannot be converted from size(129) to Gen2 size(128)"},
        {"dump " + path("magic.wdf"), "Invalid WDF file.  WDF1 != WDF2"},
        {"dump " + path("long.wdf"), "1 bytes follow the height maps"},
        {"dump " + path("none.wdf"), "none.wdf"},
    };
    for (const auto& c : cases)
        expectOneLineError(c.arguments, c.message);
}

}  // namespace
