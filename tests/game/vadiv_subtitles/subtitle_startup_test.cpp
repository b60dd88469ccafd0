// The demo disc's subtitles through the program's own start-up (CGame::init
// on the demo disc, nothing installed by the test): the subtitle cache
// starts, the "_sub" chunk of a package and the loose set load, a cinematic's
// instance steps through them, level preparation's purge drops what no
// instance holds and shut-down stops the cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/deterministic.h"
#include "engine/render/subtitle.h"
#include "game/vadiv/game.h"
#include "game/vadiv/seam_list.h"
#include "sdk/dvd/control.h"
#include "tests/support/tool_runner.h"

namespace {

TEST(DemoSubtitleStartup, TheDemoSetsLoadFromThePackageAndTheSubtitleFolder)
{
    const std::string vadiv = toolPath("vadiv");
    const std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    struct stat st;
    if (stat((disc + "/package/demo_subtitles.pkg").c_str(), &st) != 0 || !DVDControlSetRoot(disc.c_str()))
        GTEST_SKIP() << "the demo disc is not built";
    setDeterministicMode(true);
    ASSERT_TRUE(gGame.init());

    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_render/subtitles")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    EXPECT_TRUE(CSubtitleCache::initted);

    ASSERT_TRUE(loadPackage("demo_subtitles.pkg"));
    ASSERT_EQ(CSubtitleCache::cacheUsedCount, 1);
    {
        CSubtitleSetInstance packed;
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(packed.cache("Demo_Intro_Pkg", error, warnings)) << (const char*)error;
        EXPECT_TRUE(packed.update(1.0f));
        float duration = 0.0f;
        EXPECT_STREQ(packed.getCurrentText(&duration), "Welcome to the dance floor.");
        EXPECT_EQ(duration, 2.0f);

        CSubtitleSetInstance loose;
        ASSERT_TRUE(loose.cache("demo_intro", error, warnings)) << (const char*)error;
        EXPECT_TRUE(loose.update(7.0f));
        EXPECT_STREQ(loose.getCurrentText(nullptr), "Strike a pose!");
        EXPECT_TRUE(loose.update(7.25f));
        EXPECT_EQ(loose.getCurrentText(nullptr), nullptr);
        loose.freeMemory();

        gLevelPrepSystems.removeUnusedSubtitles();
        ASSERT_EQ(CSubtitleCache::cacheUsedCount, 1);
        EXPECT_STREQ(CSubtitleCache::cacheList[0]->name, "demo_intro_pkg");
    }
    gGame.kill();
    EXPECT_FALSE(CSubtitleCache::initted);
    EXPECT_EQ(CSubtitleCache::cacheUsedCount, 0);
}

}  // namespace
