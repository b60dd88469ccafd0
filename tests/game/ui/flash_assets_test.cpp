// A movie's files into the kit's asset cache, from the disc folder or from
// the mounted archives, and out again.
#include "game/ui/flash_assets.h"

#include "engine/file/dosio.h"
#include "engine/file/pod.h"
#include "game/ui/scaleform.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/pod_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks what vCacheFlashAsset and vReleaseFlashAsset leave in gasAssetCache, with movies coming
// from loose files, from a mounted archive or from both. Each test sets gUsePods, adds its files,
// mounts the disc and, where it needs one, an archive, then caches by movie name and reads the
// outcome through cached() and cachedCount(). The asset cache, ourPodSystem and gUsePods are
// global, so SetUp and TearDown empty or restore them around each test.
class FlashAssets : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        // Saved ahead of the assertion below: TearDown runs even when SetUp fails, and would
        // otherwise write back the member's default.
        savedUsePods = gUsePods;
        CScaleformGFx::unloadAssetCache();
        ASSERT_TRUE(CScaleformGFx::init(0x40000, 0x40000));
    }
    void TearDown() override
    {
        CScaleformGFx::unloadAssetCache();
        CScaleformGFx::kill();
        // An archive mounted by one test must not outlast it, as
        // WithoutAMountedArchiveTheDiscIsSearched needs none to be mounted.
        ourPodSystem.kill();
        gUsePods = savedUsePods;
        FileTestDisc::TearDown();
    }
    // The cached bytes of a path; "(absent)" when the path is not cached,
    // "(no data)" when it is but was not read.
    std::string cached(const char* path)
    {
        void* data = nullptr;
        unsigned int size = 0;
        if (!CScaleformGFx::getAssetCache(path, &data, &size))
            return "(absent)";
        // The string is built from the reported size, so the comparison covers the whole file and
        // needs no terminating zero.
        return data ? std::string(static_cast<const char*>(data), size) : "(no data)";
    }
    int cachedCount()
    {
        int count = 0;
        // A slot is in use when its path is not empty, so an entry whose data was not read still
        // counts.
        for (const SScaleformAssetCache& entry : gasAssetCache)
            count += entry.path[0] != 0;
        return count;
    }
    bool savedUsePods = true;
};

TEST_F(FlashAssets, EveryFlashFileStartingWithTheMovieNameIsCachedFromTheDisc)
{
    gUsePods = false;
    addFile("flash/Countdown.gfx", "count");
    addFile("flash/Countdown_3.gfx", "three");
    addFile("flash/countdownlabel.txt", "label");  // names match ignoring case
    // The match runs one way: the file name must start with "Countdown", and "Count" is only the
    // beginning of it.
    addFile("flash/Count.gfx", "shorter");
    addFile("flash/Background.gfx", "back");
    addFile("Countdown.gfx", "outside the flash folder");
    mountDisc();
    vCacheFlashAsset("Countdown.swf");
    EXPECT_EQ("count", cached("flash\\Countdown.gfx"));
    EXPECT_EQ("three", cached("flash\\Countdown_3.gfx"));
    EXPECT_EQ("label", cached("flash\\countdownlabel.txt"));
    EXPECT_EQ("(absent)", cached("flash\\Count.gfx"));
    EXPECT_EQ("(absent)", cached("flash\\Background.gfx"));
    // The total also catches entries no lookup above asks for, such as the file outside the flash
    // folder.
    EXPECT_EQ(3, cachedCount());

    vCacheFlashAsset("Background.swf");
    vCacheFlashAsset("Countdown.swf");  // already cached: no second entries
    // Three Countdown files plus Background.gfx make 4; a repeat that added entries would give 7.
    EXPECT_EQ(4, cachedCount());
    vCacheFlashAsset(nullptr);
    vCacheFlashAsset("NoSuchMovie.swf");
    EXPECT_EQ(4, cachedCount());

    // Releasing one movie empties the whole cache.
    vReleaseFlashAsset("Background.swf");
    EXPECT_EQ(0, cachedCount());
    EXPECT_EQ("(absent)", cached("flash\\Countdown.gfx"));
}

TEST_F(FlashAssets, MountedArchivesAreSearchedInsteadOfTheDisc)
{
    gUsePods = true;
    CPodBuilder builder;
    builder.addEntry("flash\\Countdown.gfx", "from the archive");
    builder.addEntry("flash\\Countdown_beat.gfx", "beat");
    builder.addEntry("flash\\Other.gfx", "other");
    addFile("ASSETS.POD", std::string(reinterpret_cast<const char*>(builder.build().data()), builder.build().size()));
    // Matches the movie name, but stays out because the archive already has matching files.
    addFile("flash/Countdown_disc.gfx", "only on the disc");
    mountDisc();
    // The archive is itself a file on the disc, so the disc has to be mounted first.
    ASSERT_TRUE(ourPodSystem.mountPodSet("ASSETS.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    vCacheFlashAsset("Countdown.swf");
    EXPECT_EQ("from the archive", cached("flash\\Countdown.gfx"));
    EXPECT_EQ("beat", cached("flash\\Countdown_beat.gfx"));
    EXPECT_EQ("(absent)", cached("flash\\Countdown_disc.gfx"));
    EXPECT_EQ(2, cachedCount());
    vReleaseFlashAsset("Countdown.swf");
    EXPECT_EQ(0, cachedCount());
}

TEST_F(FlashAssets, WithoutAMountedArchiveTheDiscIsSearched)
{
    gUsePods = true;  // reading from archives, but none is mounted
    addFile("flash/Countdown.gfx", "count");
    mountDisc();
    vCacheFlashAsset("Countdown.swf");
    EXPECT_EQ("count", cached("flash\\Countdown.gfx"));
}

}  // namespace

namespace {

// A disc whose movies lie beside its archives, not in them (the demo disc).
TEST_F(FlashAssets, MoviesBesideTheArchivesAreCachedFromTheDisc)
{
    // Archives are on and one is mounted, but it holds no file for this movie, so the search has
    // to go on to the disc.
    gUsePods = true;
    CPodBuilder builder;
    builder.addEntry("flash\\Other.gfx", "other");
    const HostBytes pod = builder.build();
    addFile("ASSETS.POD", std::string(reinterpret_cast<const char*>(pod.data()), pod.size()));
    addFile("flash/Countdown.gfx", "loose");
    mountDisc();
    ASSERT_TRUE(ourPodSystem.mountPodSet("ASSETS.POD", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);
    vCacheFlashAsset("Countdown.swf");
    EXPECT_EQ("loose", cached("flash\\Countdown.gfx"));
    EXPECT_EQ(1, cachedCount());
}

}  // namespace
