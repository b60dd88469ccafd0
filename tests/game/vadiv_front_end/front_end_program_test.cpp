// The program's own start-up on the demo disc runs the front end: legal
// screen, logos, the loading screen and the menus, frame for frame the same
// pictures run after run, ended by the frame limit. A sample of the pictures
// is drawn (strap reminder, legal screen, logos, the last ones: the menus),
// so that the check stays quick on a slow or sanitised build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_runner.h"

namespace {

TEST(FrontEndProgram, TheDemoDiscRunsLegalScreenLogosAndMenusTheSameEveryTime)
{
    const std::string vadiv = toolPath("vadiv");
    const std::string disc = VADIV_DEMO_DISC;
    struct stat st;
    if (stat((disc + "/video/xo_logo_wii_wide.bik").c_str(), &st) != 0)
        GTEST_SKIP() << "the demo disc is not built";
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("frontend"));
    const std::string root = scratch.path();
    const std::string dirs[2] = {root + "/run1", root + "/run2"};
    const struct {
        int first, last;
    } kDrawn[] = {{0, 9}, {295, 305}, {565, 580}, {615, 625}, {680, 100000}};
    std::string list;
    for (const auto& range : kDrawn)
        list += (list.empty() ? "" : ",") + std::to_string(range.first) + "-" + std::to_string(range.last);
    for (const std::string& dir : dirs) {
        std::string output;
        ASSERT_EQ(0, runCommand("timeout 300 " + vadiv + " --disc " + disc + " --deterministic --frames 40 --png " +
                                    dir + " --png-pictures " + list + " 2>&1",
                                output))
            << output;
        EXPECT_EQ(std::string::npos, output.find("FATAL")) << output;
    }
    int pictures = 0;
    int last = -1;
    for (const auto& range : kDrawn) {
        for (int i = range.first; i <= range.last; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%05d.png", i);
            HostBytes a, b;
            HostString error;
            const bool present = readHostFile((dirs[0] + name).c_str(), a, error);
            EXPECT_EQ(present, readHostFile((dirs[1] + name).c_str(), b, error)) << name;
            if (!present)
                break;
            EXPECT_TRUE(a == b) << name;
            ++pictures;
            last = i;
        }
    }
    // The run reaches the menus: its pictures go past the logos.
    EXPECT_GT(last, 680);
    // The logos' frames and black frames, the loading screen's frames and
    // the menu frames that draw the front end's container.
    EXPECT_GT(pictures, 40);
    scratch.kill();
}

}  // namespace
