// The skytool program: a source becomes the block the builder writes, the
// dump prints a source that makes the same bytes again, and bad sources and
// blocks get one-line errors.
#include "tests/support/host_file.h"
#include "tests/support/sky_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Binds the shared tool fixture to skytool, so run() takes only the arguments and the tests deal
// with files through path().
class SkyTool : public ToolTest {
protected:
    SkyTool() : ToolTest("skytool") {}

    // Writes the source and runs create; the exit code.
    int create(const std::string& source, std::string& output, const char* out = "out.sky")
    {
        ::writeHostFile(path("sky.txt"), source);
        // The block comes first and its source second. Each call writes over sky.txt, so a test
        // that needs two blocks side by side must give the second one its own name in out, as the
        // round trip does with again.sky.
        return run("create " + path(out) + " " + path("sky.txt"), output);
    }
};

// One layer of each of the five kinds, with most keys left out on purpose of the comparison:
// whatever a line omits has to come out as skyLayerDefaults gives it. Group 49 is the last slot
// the program accepts.
const char* const kSource =
    "# every kind\n"
    "layer dome texture=sky.tga spin=0,0,0,0,0.01,0 position=0,-2,0\n"
    "layer billboard texture=sun.tga material=sun.mtb rotation=-0.5,1,0,0,0.02,0,500 size=40,30\n"
    "layer cloud opacity=0.5 fog=0.25 translation=0,200,0,5,0,2,1500 fade=1200 size=300,300\n"
    "layer stars count=17\n"
    "layer model model=bird.smf translation=1,2,3,4,5,6,700 spin=1,2,3,0,0,0\n"
    "moon-direction 0.25 -1 0.5\n"
    "moon-color 200 190 170\n"
    "group 1 3\n"
    "group 49 -2\n";

TEST_F(SkyTool, ASourceMakesTheBuildersBlockAndTheDumpMakesItAgain)
{
    std::string output;
    ASSERT_EQ(0, create(kSource, output)) << output;
    EXPECT_NE(std::string::npos, output.find("5 layers, 3320 bytes")) << output;

    // The same sky is set up a second time as builder structs, value by value. A change to kSource
    // must be repeated here, or the byte comparison fails.
    SSkyBuild sky;
    SSkyBuildLayer dome = skyLayerDefaults(eSkyBuild_Dome);
    dome.texture = "sky.tga";
    // The source's spin=0,0,0,0,0.01,0 has its only non-zero number in fifth place, hence index 4.
    dome.spin[4] = 0.01f;
    dome.position[1] = -2;
    SSkyBuildLayer sun = skyLayerDefaults(eSkyBuild_Billboard);
    sun.texture = "sun.tga";
    sun.material = "sun.mtb";
    const float rotation[7] = {-0.5f, 1, 0, 0, 0.02f, 0, 500};
    std::copy(rotation, rotation + 7, sun.rotation);
    sun.size[0] = 40;
    sun.size[1] = 30;
    SSkyBuildLayer cloud = skyLayerDefaults(eSkyBuild_Cloud);
    cloud.opacity = 0.5f;
    cloud.fogAmount = 0.25f;
    const float drift[7] = {0, 200, 0, 5, 0, 2, 1500};
    std::copy(drift, drift + 7, cloud.translation);
    cloud.fadeDistance = 1200;
    cloud.size[0] = cloud.size[1] = 300;
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.starCount = 17;
    SSkyBuildLayer bird = skyLayerDefaults(eSkyBuild_Model);
    bird.model = "bird.smf";
    // A local named path would hide the fixture's path(), which is still called further down.
    const float path7[7] = {1, 2, 3, 4, 5, 6, 700};
    std::copy(path7, path7 + 7, bird.translation);
    bird.spin[0] = 1;
    bird.spin[1] = 2;
    bird.spin[2] = 3;
    // Layers are compared in the order of the source, since the block holds them as a sequence.
    sky.layers = {dome, sun, cloud, stars, bird};
    sky.moonDirection[0] = 0.25f;
    sky.moonDirection[1] = -1;
    sky.moonDirection[2] = 0.5f;
    sky.moonColor[0] = 200;
    sky.moonColor[1] = 190;
    sky.moonColor[2] = 170;
    sky.groups[1] = 3;
    sky.groups[49] = -2;
    HostBytes made;
    ASSERT_TRUE(readHostFile(path("out.sky"), made));
    // Comparing inside EXPECT_TRUE reports only that the blocks differ, without printing thousands
    // of bytes.
    EXPECT_TRUE(buildSkyBlock(sky) == made);

    std::string dumped;
    ASSERT_EQ(0, run("dump " + path("out.sky"), dumped)) << dumped;
    // The source said no more than "layer stars count=17". The dump spells out the defaults too,
    // so its text does not depend on them when it is made into a block again.
    EXPECT_NE(std::string::npos, dumped.find("layer stars opacity=1 fog=0 texture=white.tga count=17\n")) << dumped;
    EXPECT_NE(std::string::npos, dumped.find("group 49 -2\n")) << dumped;
    // The dump now replaces kSource in sky.txt. The first block is already held in made, and the
    // second goes to again.sky.
    ASSERT_EQ(0, create(dumped, output, "again.sky")) << output;
    HostBytes again;
    ASSERT_TRUE(readHostFile(path("again.sky"), again));
    EXPECT_TRUE(made == again);
}

TEST_F(SkyTool, HelpPrintsTheUsage)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: skytool create OUT.sky SOURCE.txt")) << output;
    EXPECT_NE(std::string::npos, output.find("stars:      count=N")) << output;
}

TEST_F(SkyTool, BadSourcesGiveOneLineNamingTheLine)
{
    std::string fifty;
    for (int i = 0; i < 51; ++i)
        fifty += "layer stars\n";
    // Each message is only a part of the expected error. Several cases sit just past a limit: 257
    // stars against 256, 128 letters against 127, 256 against 255, slot 50 against 49. The two
    // size cases give one number too few and one too many for a pair.
    const struct {
        std::string source;
        const char* message;
    } cases[] = {
        {"layer sun\n", ":1: unknown layer kind 'sun'"},
        {"layer stars\nlayer stars size=1,2\n", ":2: a stars layer takes no key 'size'"},
        {"layer stars count=257\n", "star count '257' is not a number from 0 to 256"},
        {"layer stars count=-1\n", "star count '-1' is not a number from 0 to 256"},
        {fifty, ":51: more than 50 layers"},
        {"layer model model=\n", "a model name may not be empty"},
        {"layer dome model=" + std::string(128, 'm') + "\n", "is longer than 127 characters"},
        {"layer dome texture=" + std::string(256, 't') + "\n", "is longer than 255 characters"},
        {"layer cloud size=1\n", "bad value '1' for size"},
        {"layer cloud size=1,2,3\n", "bad value '1,2,3' for size"},
        {"layer cloud opacity=x\n", "bad value 'x' for opacity"},
        {"layer cloud fade\n", "expected KEY=VALUE, found 'fade'"},
        {"group 50 1\n", "slot 50 is not from 0 to 49"},
        {"moon-color 1 2\n", "moon-color takes R G B"},
        {"sky\n", "unknown item 'sky'"},
    };
    for (const auto& c : cases) {
        ::writeHostFile(path("bad.txt"), c.source);
        expectOneLineError("create " + path("out.sky") + " " + path("bad.txt"), c.message);
    }
}

TEST_F(SkyTool, TheDumpRefusesBlocksTheEngineRefuses)
{
    // The builder writes the 300 without complaint, where create stops at 256, so only the builder
    // can supply a block for this check.
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.starCount = 300;
    SSkyBuild sky;
    sky.layers = {stars};
    ::writeHostFile(path("stars.sky"), buildSkyBlock(sky));
    expectOneLineError("dump " + path("stars.sky"), "300 stars");

    // One byte too many and, below, one too few: the dump must account for the exact length of the
    // block, not just for a readable beginning.
    HostBytes longer = buildSkyBlock(SSkyBuild());
    longer.push_back(0);
    ::writeHostFile(path("longer.sky"), longer);
    expectOneLineError("dump " + path("longer.sky"), "1 bytes follow the block");

    HostBytes shorter = buildSkyBlock(SSkyBuild());
    shorter.pop_back();
    ::writeHostFile(path("shorter.sky"), shorter);
    expectOneLineError("dump " + path("shorter.sky"), "ends early");
    expectOneLineError("dump", "dump takes");
}

}  // namespace
