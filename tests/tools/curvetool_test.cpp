// The curvetool program: text tables made into "_ccf" and "_cch" chunk data
// that pkgtool packs and the engine's chunk caches read as written; bad
// tables get one-line errors.
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/color_curves.h"
#include "tests/support/color_curves_builder.h"
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Turns small text tables into curve data and checks it twice: byte for byte against the shared
// builder, and as entries in the engine's two caches after a trip through a package. Both caches
// are static, one for "_ccf" and one for "_cch" chunks. The fixture sets their counts to zero
// before and after each test, so a loaded curve is found at index 0.
class CurveTool : public ToolTest {
protected:
    CurveTool() : ToolTest("curvetool") {}
    void SetUp() override
    {
        ToolTest::SetUp();
        CColorCurvesManager::CacheCount = 0;
        CColorCurvesHDRManager::CacheCount = 0;
    }
    void TearDown() override
    {
        CColorCurvesManager::CacheCount = 0;
        CColorCurvesHDRManager::CacheCount = 0;
        ToolTest::TearDown();
    }
};

TEST_F(CurveTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: curvetool ccf OUT SOURCE.txt"));
    expectOneLineError("", "curvetool");
    expectOneLineError("ccf only-one", "ccf takes OUT and SOURCE.txt");
    // One argument too many is refused with the same message as one too few.
    expectOneLineError("cch a b c", "cch takes OUT and SOURCE.txt");
    expectOneLineError("ccf " + path("o.bin") + " " + path("missing.txt"), "curvetool: cannot read");
    ASSERT_TRUE(::writeHostFile(path("bad.txt"), std::string("# warm\nred red 0 1 2\nred red 0 300\n")));
    expectOneLineError("ccf " + path("o.bin") + " " + path("bad.txt"),
                       "bad.txt:3: value '300' is not a number from 0 to 255");
}

TEST_F(CurveTool, TablesBecomeChunksThatPkgtoolPacksAndTheEngineCaches)
{
    // A row names two channels and a starting entry, then gives values for consecutive entries.
    // "red red 0 10 20 30" therefore sets entries 0, 1 and 2, and "blue green 255 7" sets the last
    // entry of its curve.
    ASSERT_TRUE(::writeHostFile(path("warm.txt"), std::string("# a warm look\nred red 0 10 20 30\nblue green 255 7\n")));
    // Starting at 1022, the two values fill entries 1022 and 1023, the end of a 1024-entry curve.
    // One more value would not fit.
    ASSERT_TRUE(::writeHostFile(path("bright.txt"), std::string("green green 1022 1000 1001  # top end\n")));
    std::string output;
    ASSERT_EQ(0, run("ccf " + path("warm.ccf") + " " + path("warm.txt"), output)) << output;
    ASSERT_EQ(0, run("cch " + path("bright.cch") + " " + path("bright.txt"), output)) << output;

    // The files hold exactly what the builder makes of the same table.
    CColorCurvesBuilder warm(false);
    // Just the entries named in the table are set here, so the comparison also covers the values
    // that the tool gives to all the others.
    warm.at(eCCRed, eCCRed, 0) = 10;
    warm.at(eCCRed, eCCRed, 1) = 20;
    warm.at(eCCRed, eCCRed, 2) = 30;
    warm.at(eCCBlue, eCCGreen, 255) = 7;
    HostBytes bytes;
    ASSERT_TRUE(readHostFile(path("warm.ccf"), bytes));
    EXPECT_EQ(bytes, warm.build());

    const std::string pkgtool = toolPath("pkgtool");
    const std::string package = path("looks.pkg");
    ASSERT_EQ(0, runCommand(pkgtool + " build " + package + " _ccf:" + path("warm.ccf") + "=warm _cch:" +
                                path("bright.cch") + "=bright",
                            output))
        << output;
    HostBytes packed;
    ASSERT_TRUE(readHostFile(package, packed));
    // Each chunk tag has its own handler and cache, and both must be registered before the load.
    addPackageLoadHandler("_ccf", CColorCurvesManager::packageHandler__ccf);
    addPackageLoadHandler("_cch", CColorCurvesHDRManager::packageHandler__cch);
    CInStreamMemory stream(packed.data(), int(packed.size()));
    char message[kPackageMessageSize] = "";
    ASSERT_TRUE(loadPackage(stream, message)) << message;
    ASSERT_EQ(CColorCurvesManager::CacheCount, 1);
    ASSERT_EQ(CColorCurvesHDRManager::CacheCount, 1);
    EXPECT_STREQ(CColorCurvesManager::aColorCurveCache[0].name, "warm");
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[2], 30);
    // Entry 3 is the first one the table leaves alone. It keeps its own index as its value, so the
    // red curve passes unlisted levels through unchanged.
    EXPECT_EQ(CColorCurvesManager::aColorCurveCache[0].data[3], 3);
    const uint16_t* hdr = CColorCurvesHDRManager::aColorCurveCache[0].data;
    // The first channel steps by 4096 entries and the second by 1024, so green to green, 1 and 1,
    // starts at 5120 and its entry 1022 is at 6142. Entry 1021 was not listed and still equals its
    // index.
    EXPECT_EQ(hdr[1 * 4096 + 1 * 1024 + 1022], 1000);
    EXPECT_EQ(hdr[1 * 4096 + 1 * 1024 + 1023], 1001);
    EXPECT_EQ(hdr[1 * 4096 + 1 * 1024 + 1021], 1021);
}

}  // namespace
