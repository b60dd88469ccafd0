// The gfxtool program: good movie files pass the check and dump what was
// read, a bad one is named with its first bad line while the others are
// still checked, and the demo disc's movies all pass.
#include "tests/support/host_file.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>

namespace {

// Runs the tool's two commands on movie text and on the demo disc's own files. The check command
// says nothing about a good file and prints one line for each bad one, with an exit code covering
// the whole batch. The dump command prints what was understood, so it shows values after styles
// have been applied.
class GfxTool : public ToolTest {
protected:
    GfxTool() : ToolTest("gfxtool") {}
};

// The clip gives just its position and takes its size and fill from the style, so the dump can
// prove that the style was applied.
const char* const kGood = "GFXMOVIE 2\nbehaviour list\nstage 320 200\n"
                          "font \"VAG Round\" ui\\font_vaground_16.fnt 16\n"
                          "style item w=30 h=20 fill=#102030\n"
                          "clip _root.a style=item x=5 y=6\n"
                          "anim _root.a intro 12 from dy=-60\n"
                          "delay list_focus 2\nparam lists r_list\n";

TEST_F(GfxTool, AGoodMovieChecksAndDumpsWhatWasRead)
{
    ::writeHostFile(path("good.gfx"), std::string(kGood));
    std::string output;
    EXPECT_EQ(0, run("check " + path("good.gfx"), output)) << output;
    // Success is silent, which lets the next test count lines to count bad files.
    EXPECT_EQ("", output);
    EXPECT_EQ(0, run("dump " + path("good.gfx"), output)) << output;
    // The clip line shows the style's 30x20 size next to the clip's own 5,6. The six-digit colour
    // #102030 comes out as FF102030, with a full leading byte added.
    EXPECT_EQ("version 2, behaviour list, stage 320x200\n"
              "font \"VAG Round\": ui\\font_vaground_16.fnt at 16\n"
              "style item: size 30x20 fill FF102030\n"
              "clip _root.a at 5,6 size 30x20 fill FF102030\n"
              "tween _root.a \"intro\": 12 frames from\n"
              "delay list_focus 2\n"
              "param lists r_list\n",
              output);
}

TEST_F(GfxTool, ABadMovieIsNamedWithItsLineAndTheRestAreStillChecked)
{
    ::writeHostFile(path("good.gfx"), std::string(kGood));
    ::writeHostFile(path("bad.gfx"), std::string("GFXMOVIE 2\nbehaviour clip\nclip _root.a fill=#12\n"));
    std::string output;
    // The bad file is given both before and after the good one, so two reports prove that checking
    // goes on after a failure. One bad file is enough to make the exit code 1.
    EXPECT_EQ(1, run("check " + path("bad.gfx") + " " + path("good.gfx") + " " + path("bad.gfx"), output));
    EXPECT_NE(std::string::npos, output.find("bad.gfx': line 3: bad value")) << output;
    // One line for each bad file, none for the good one.
    EXPECT_EQ(2, std::count(output.begin(), output.end(), '\n')) << output;
    expectOneLineError("dump " + path("bad.gfx"), "line 3: bad value");
    expectOneLineError("dump " + path("missing.gfx"), "missing.gfx");
    expectOneLineError("check", "check takes one or more FILEs");
    expectOneLineError("dump", "dump takes one FILE");
}

TEST_F(GfxTool, TheDemoDiscsMoviesAllPass)
{
    const std::string folder = std::string(VADIV_DEMO_DISC) + "/flash";
    DIR* dir = opendir(folder.c_str());
    // The folder exists only once the demo disc has been built, so its absence skips the test and
    // does not fail it.
    if (!dir)
        GTEST_SKIP() << "the demo disc is not built";
    std::string files;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
        // name such as "." or "..". It also leaves out a file called just ".gfx".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gfx") == 0) {
            files += " " + folder + "/" + name;
            ++count;
        }
    }
    closedir(dir);
    // Guards against a pass that proves little, such as a folder that is present but nearly empty.
    EXPECT_GT(count, 20);
    std::string output;
    // All the files go to one run, and the tool's output is shown on failure to tell which movie
    // was refused.
    EXPECT_EQ(0, run("check" + files, output)) << output;
}

}  // namespace
