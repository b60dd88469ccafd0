// The kit door's start and stop, loading, rendering brackets and memory
// report; its file opener with the asset cache; the allocator whose
// exhaustion is fatal; and the screen ratio the menus and the HUD give
// their movies.
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/engineglobals.h"
#include "game/ui/flash_hud_container.h"
#include "game/ui/flash_screen_container.h"
#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_behaviour.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_renderer.h"
#include "tests/game/ui/scaleform_disc.h"

namespace {

using ScaleformKit = ScaleformDisc;

// Reads a movie through the kit door; null with the error when it fails.
GFxMovieDef* loadMovie(const char* name, std::string* error = nullptr)
{
    FastString why;
    CStrList warnings;
    // The 2 is passed as the load flags; a later test reads it back from the loader's
    // GetLastLoadFlags.
    GFxMovieDef* def = CScaleformGFx::load(name, 2, why, warnings);
    // Copied on success too, so a caller's string is overwritten in either case and is empty when
    // the kit door gave no message.
    if (error)
        *error = (const char*)why;
    // The caller holds a reference to the definition and has to Release it.
    return def;
}

TEST_F(ScaleformKit, StartsOnceWithItsStatesAndStopsCleanly)
{
    mountDisc();
    EXPECT_EQ(nullptr, CScaleformGFx::getLoader());
    std::string error;
    EXPECT_EQ(nullptr, loadMovie("flash\\Any.swf", &error));  // not started: no message
    EXPECT_EQ("", error);
    EXPECT_FALSE(GFxIsBehaviourRegistered("container"));
    // Two different sizes, so that the checks below can tell the segments apart and see their sum:
    // 0x20000 + 0x30000 = 0x50000.
    start(0x20000, 0x30000);
    ASSERT_NE(nullptr, gScaleform);
    // The game's movie behaviours come with the kit and go with it.
    EXPECT_TRUE(GFxIsBehaviourRegistered("container"));
    EXPECT_TRUE(GFxIsBehaviourRegistered("caption"));
    EXPECT_EQ(0x50000u, gScaleform->getTotalMemory());
    // Had the refused call replaced the running kit, the total would now read 0x2000 instead of
    // 0x50000.
    EXPECT_FALSE(CScaleformGFx::init(0x1000, 0x1000));  // the running kit stays
    EXPECT_EQ(0x50000u, gScaleform->getTotalMemory());
    const GFlashControlStart& kit = GFlashControlGetLastStart();
    EXPECT_EQ(2, kit.segmentCount);
    EXPECT_EQ(0x20000u, kit.segmentSizes[0]);
    EXPECT_EQ(0x30000u, kit.segmentSizes[1]);
    EXPECT_EQ(0x4000u, kit.desc.Granularity);
    GFxLoader* loader = CScaleformGFx::getLoader();
    ASSERT_NE(nullptr, loader);
    EXPECT_NE(nullptr, loader->GetLog());
    EXPECT_NE(nullptr, loader->GetZlibSupport());
    ASSERT_NE(nullptr, loader->GetRenderConfig());
    EXPECT_EQ(16u, loader->GetRenderConfig()->GetRenderFlags());
    GRendererWii* renderer = CScaleformGFx::getRenderer();
    ASSERT_NE(nullptr, renderer);
    EXPECT_TRUE(renderer->HasVideoMode());
    EXPECT_NE(nullptr, renderer->GetRenderMode());
    // The rendering brackets.
    CScaleformGFx::beginRendering();
    EXPECT_EQ(1, renderer->GetFrameDepth());
    CScaleformGFx::endRendering();
    EXPECT_EQ(0, renderer->GetFrameDepth());
    // The memory report's line.
    COutStreamMemory report;
    gScaleform->getMemoryUsageReport(report, false);
    // The stream holds bare bytes; strncmp and strstr below need the terminating zero.
    report.putChar(0);
    // 26 is the length of the expected text without its terminator, so only the start of the
    // report is compared.
    EXPECT_EQ(0, std::strncmp(reinterpret_cast<const char*>(report.getBuffer()), "Total for Scaleform system", 26));
    EXPECT_NE(nullptr, std::strstr(reinterpret_cast<const char*>(report.getBuffer()), "KB\n"));
    // The counter may already stand above zero here, so the stop is checked by its difference.
    const int destroyed = GFlashControlGetDestroyCount();
    CScaleformGFx::kill();
    EXPECT_EQ(nullptr, gScaleform);
    EXPECT_EQ(nullptr, CScaleformGFx::getLoader());
    EXPECT_EQ(destroyed + 1, GFlashControlGetDestroyCount());
    EXPECT_FALSE(GFxIsBehaviourRegistered("container"));
    // This behaviour does not come and go with the game's own, so it must outlast the stop.
    EXPECT_TRUE(GFxIsBehaviourRegistered("clip"));
    // It may start again.
    start();
    // The second start has to register the behaviours again. This kit is left running for TearDown
    // to kill.
    EXPECT_TRUE(GFxIsBehaviourRegistered("container"));
}

TEST_F(ScaleformKit, AMovieIsReadFromItsGfxFileOrNamedInTheError)
{
    addMovie("Menu.gfx", CFlashMovieBuilder("clip").clip("_root.header").build());
    // This file exists but cannot be loaded as a movie, whereas Missing.gfx is not there at all;
    // both must give the same message.
    addMovie("Broken.gfx", "GFXMOVIE 7\n");
    mountDisc();
    start();
    GFxMovieDef* def = loadMovie("flash\\Menu.swf");
    ASSERT_NE(nullptr, def);
    // The movie was asked for as .swf, but the definition names the .gfx file that was opened.
    EXPECT_STREQ("flash\\Menu.gfx", def->GetFileURL());
    EXPECT_EQ(2u, CScaleformGFx::getLoader()->GetLastLoadFlags());
    GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams(), true);
    ASSERT_NE(nullptr, view);
    EXPECT_NE(nullptr, view->FindObject("_root.header"));
    view->Release();
    def->Release();
    for (const char* name : {"flash\\Missing.swf", "flash\\Broken.swf"}) {
        std::string error;
        EXPECT_EQ(nullptr, loadMovie(name, &error));
        std::string gfx = name;
        // Swaps the last three letters, so "flash\Missing.swf" becomes "flash\Missing.gfx", the
        // name the message has to show.
        gfx.replace(gfx.size() - 3, 3, "gfx");
        EXPECT_EQ("Unable to load '" + gfx + "'.  Debug log may have more info.", error);
    }
    // A name longer than a path is cut, never overrun.
    std::string error;
    // The name has 410 characters: 6 for the folder, 400 letters and 4 for the ending. Only the
    // start of the message is checked, so the test does not fix where the cut falls.
    EXPECT_EQ(nullptr, loadMovie(("flash\\" + std::string(400, 'a') + ".swf").c_str(), &error));
    EXPECT_EQ(0u, error.find("Unable to load 'flash\\aaa"));
}

// Follows a cache entry through its life: adding notes the path, loadAssetCache reads the
// contents, opens are then served from memory, and removal sends them back to the disc.
TEST_F(ScaleformKit, ACachedFileOpensFromMemoryEvenWithItsFileGone)
{
    const HostString movie = CFlashMovieBuilder("clip").clip("_root.cached").build();
    addMovie("Cached.gfx", movie);
    addMovie("Later.gfx", movie);
    mountDisc();
    start();
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\Cached.gfx"));
    EXPECT_TRUE(CScaleformGFx::addAssetCache("FLASH\\cached.GFX"));  // the same entry
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\Later.gfx"));
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\NotOnDisc.gfx"));
    // Has to run while the files are still on the disc, since they are removed further down and
    // only this copy remains.
    CScaleformGFx::loadAssetCache();
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\cached.gfx", &data, &size));
    // The pointer leads into the cache's own copy, so the test does not free it.
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(movie.size(), size);
    EXPECT_EQ(0, std::memcmp(data, movie.data(), size));
    // A file that cannot be read stays cached without data.
    ASSERT_TRUE(CScaleformGFx::getAssetCache("flash\\NotOnDisc.gfx", &data, &size));
    EXPECT_EQ(nullptr, data);
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Other.gfx", &data, &size));

    removeFile("flash/Cached.gfx");
    removeFile("flash/Later.gfx");
    mountDisc();  // the disc no longer lists them
    // Neither the folder nor the disc's list has the file now, so a definition can only come from
    // the cached bytes.
    GFxMovieDef* def = loadMovie("flash\\Cached.swf");
    ASSERT_NE(nullptr, def);
    def->Release();
    // The opener itself: from memory the file has no path.
    GFxFileOpenerBase* opener = CScaleformGFx::getLoader()->GetFileOpener();
    GFile* file = opener->OpenFile("flash\\Cached.gfx", GFxFileOpenerBase::Open_Read, 0);
    ASSERT_NE(nullptr, file);
    // The empty path is how a caller can tell a memory file from one opened on the disc.
    EXPECT_STREQ("", file->GetFilePath());
    EXPECT_EQ(int(movie.size()), file->GetLength());
    EXPECT_EQ(int(movie.size()), file->BytesAvailable());
    EXPECT_EQ(10, file->SkipBytes(10));
    EXPECT_EQ(10, file->Tell());
    unsigned char bytes[4] = {};
    EXPECT_EQ(4, file->Read(bytes, 4));
    // Ten bytes were skipped, so the four read are bytes 10 to 13 of the movie.
    EXPECT_EQ(0, std::memcmp(bytes, movie.data() + 10, 4));
    // Seek returns the new position, or -1 for an origin it does not know, such as the 7 below.
    EXPECT_EQ(2, file->Seek(2, GFile::Seek_Set));
    EXPECT_EQ(-1, file->Seek(0, 7));
    EXPECT_FALSE(file->IsWritable());
    EXPECT_EQ(-1, file->Write(bytes, 1));
    EXPECT_TRUE(file->Close());
    // Close does not give up the reference that OpenFile returned; Release does.
    file->Release();
    // Removing the entry sends the next open to the disc, where it is gone.
    CScaleformGFx::removeAssetCache("flash\\CACHED.gfx");
    // The entry was added as "Cached" and removed as "CACHED": paths are matched without regard to
    // case.
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Cached.gfx", &data, &size));
    EXPECT_EQ(nullptr, loadMovie("flash\\Cached.swf"));
    CScaleformGFx::unloadAssetCache();
    // Later.gfx was not removed singly, so its absence shows that unloading drops the remaining
    // entries.
    EXPECT_FALSE(CScaleformGFx::getAssetCache("flash\\Later.gfx", &data, &size));
}

TEST_F(ScaleformKit, AnAddedPathOpensFromTheDiscUntilLoaded)
{
    addMovie("Disc.gfx", CFlashMovieBuilder("clip").build());
    mountDisc();
    start();
    // No loadAssetCache follows, so the entry has a path but no data and the opener must fall
    // through to the disc.
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\Disc.gfx"));
    GFile* file = CScaleformGFx::getLoader()->GetFileOpener()->OpenFile("flash\\Disc.gfx", 1, 0);
    ASSERT_NE(nullptr, file);
    EXPECT_STREQ("flash\\Disc.gfx", file->GetFilePath());  // the disc's file keeps its path
    file->Release();
}

TEST_F(ScaleformKit, TheCacheHoldsAHundredPathsAndRefusesTheNext)
{
    mountDisc();
    for (int i = 0; i < SScaleformAssetCache::kEntryCount; ++i)
        EXPECT_TRUE(CScaleformGFx::addAssetCache(("flash\\File" + std::to_string(i) + ".gfx").c_str())) << i;
    // A byte-for-byte copy of the full table, to show that a refused path changes no entry.
    SScaleformAssetCache before[SScaleformAssetCache::kEntryCount];
    std::memcpy(before, gasAssetCache, sizeof before);
    EXPECT_FALSE(CScaleformGFx::addAssetCache("flash\\OneTooMany.gfx"));
    EXPECT_EQ(0, std::memcmp(before, gasAssetCache, sizeof before));
    // A full table still accepts a path it holds: "file7" matches the stored "File7" and needs no
    // new slot.
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\file7.gfx"));  // there already
    // Bad paths take no slot.
    CScaleformGFx::removeAssetCache("flash\\File3.gfx");
    // File3's slot is free by now, so these refusals come from the paths themselves and not from a
    // full table. The later success of OneTooMany shows that none of them took the slot.
    EXPECT_FALSE(CScaleformGFx::addAssetCache(""));
    EXPECT_FALSE(CScaleformGFx::addAssetCache(nullptr));
    EXPECT_FALSE(CScaleformGFx::addAssetCache(std::string(600, 'x').c_str()));
    EXPECT_TRUE(CScaleformGFx::addAssetCache("flash\\OneTooMany.gfx"));  // the freed slot
    CScaleformGFx::removeAssetCache(nullptr);
    CScaleformGFx::unloadAssetCache();
    // Slot 0 had a path before the unload; an empty path is what an unused slot looks like.
    EXPECT_EQ('\0', gasAssetCache[0].path[0]);
}

TEST_F(ScaleformKit, TheOpenerRefusesWriting)
{
    // The file really exists, so a null result below is due to the flags and not to a missing
    // file.
    addMovie("Disc.gfx", CFlashMovieBuilder("clip").build());
    mountDisc();
    start();
    GFxFileOpenerBase* opener = CScaleformGFx::getLoader()->GetFileOpener();
    // Asking for reading as well does not help: one flag for writing, truncating or creating is
    // enough for a refusal.
    for (int flags : {int(GFxFileOpenerBase::Open_Write), int(GFxFileOpenerBase::Open_Read | GFxFileOpenerBase::Open_Write),
                      int(GFxFileOpenerBase::Open_Read | GFxFileOpenerBase::Open_Truncate),
                      int(GFxFileOpenerBase::Open_Read | GFxFileOpenerBase::Open_Create)})
        EXPECT_EQ(nullptr, opener->OpenFile("flash\\Disc.gfx", flags, 0)) << flags;
    EXPECT_EQ(nullptr, opener->OpenFileEx("flash\\Disc.gfx", nullptr, GFxFileOpenerBase::Open_Create, 0));
    EXPECT_EQ(nullptr, opener->OpenFile(nullptr, 1, 0));
    EXPECT_EQ(nullptr, opener->OpenFile(("flash\\" + std::string(300, 'a')).c_str(), 1, 0));
}

TEST_F(ScaleformKit, RunningOutOfTheKitsBlocksIsFatal)
{
    CFlashMovieBuilder big("clip");
    // Two hundred named clips make a movie too large for the 0x2000 bytes (8 KB) the kit is given
    // below.
    for (int i = 0; i < 200; ++i)
        big.clip(("_root.clip" + std::to_string(i)).c_str());
    addMovie("Big.gfx", big.build());
    mountDisc();
    // The statement runs in a child process, so the kit it starts does not exist in this one; that
    // is why the test does not call start itself. Either the load or the instance may use up the
    // blocks, and both count.
    EXPECT_DEATH(
        {
            CScaleformGFx::init(0x2000, 0);
            GFxMovieDef* def = loadMovie("flash\\Big.swf");
            if (def)
                def->CreateInstance(GFxMovieDef::MemoryParams(), true);
        },
        "Out of heap space for Scaleform GFX.  You may need to increase the heap size or reduce the complexity of "
        "the movies.");
    // An allocator that was given no blocks must fail on its first request, even one of 16 bytes.
    GSysAllocStaticWrapper empty;
    EXPECT_DEATH(empty.Alloc(16, 16), "Out of heap space for Scaleform GFX");
}

// The two movie owners of the game, bare: the menus' container and a HUD.
class CBareMenus : public FlashScreenContainerBase {
public:
    // The name has to be set before vLoad, which is what opens the movie.
    CBareMenus() { vSetContainerMovieName("Menus.swf"); }
    void vLoadScreen(int) override {}
};
class CBareHud : public FlashHudContainerBase {
public:
    CBareHud() { vSetHudMovieName("Hud.swf"); }
    ~CBareHud() override {}
};

double screenRatioOf(GFxMovieView* view)
{
    GFxValue ratio;
    // No real ratio is negative, so -1 marks a missing view, a variable that was not set or one
    // that is not a number. A movie that failed to load therefore shows up as a wrong ratio in the
    // test below.
    if (!view || !view->GetVariable(&ratio, "m_fScreenRatio") || !ratio.IsNumber())
        return -1.0;
    return ratio.GetNumber();
}

// The menus' movie learns the frame buffer's shape; the HUD's the screen's,
// which differs from it when the picture is cut for the television's
// overscan (640 x 448 of a 640 x 480 screen).
TEST_F(ScaleformKit, TheMenusGetTheFrameBuffersRatioAndTheHudTheScreens)
{
    addMovie("Menus.gfx", CFlashMovieBuilder("clip").build());
    addMovie("Hud.gfx", CFlashMovieBuilder("clip").build());
    mountDisc();
    start();
    // These globals outlive the test, so they are put back at its end. Only EXPECT checks stand in
    // between; an ASSERT would return early and leave the changed sizes to later tests.
    const int saved[4] = {PIXX, PIXY, EFBX, EFBY};
    PIXX = 640;
    PIXY = 480;
    EFBX = 640;
    // Only the heights differ, which gives about 1.429 for the frame buffer and 1.333 for the
    // screen; with equal heights a mix-up of the two would go unnoticed.
    EFBY = 448;
    {
        CBareMenus menus;
        menus.vLoad();
        EXPECT_DOUBLE_EQ(640.0 / 448.0, screenRatioOf(menus.getContainerView()));
        // Released while the kit is still running, since TearDown kills the kit only after the
        // test body.
        menus.vRelease();
    }
    {
        CBareHud hud;
        FastString error;
        CStrList warnings;
        // The error is not looked at here; a failed load would appear as -1 in the next check.
        hud.vLoadMovie(error, warnings);
        EXPECT_DOUBLE_EQ(640.0 / 480.0, screenRatioOf(hud.getView()));
        hud.vRelease();
    }
    PIXX = saved[0];
    PIXY = saved[1];
    EFBX = saved[2];
    EFBY = saved[3];
}

}  // namespace
