// The game base's file system selection: archives then local files, or the
// staging area then local files, chosen by the disc's marker files.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/file/dosio.h"
#include "engine/file/pod.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/pod_builder.h"

#include <memory>

namespace {

// Start-up needs all of these when no staging area is used; a single one missing ends the program.
const char* const kRequiredArchives[] = {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD",
                                         "WIICOMMON.POD"};

// Finds nothing. It stands for a hook left over from earlier, which initFileSystem must drop from
// the list.
bool otherHook(SFileInfo*)
{
    return false;
}

class GameBaseFileSystemTest : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        // Read before the new game is made, because constructing a CGameBase overwrites gGameBase.
        saved = gGameBase;
        game.reset(new CGameBase);
        gForceSkipFirstMIP = false;
        gUsePods = false;
        gUseStagingArea = false;
    }
    void TearDown() override
    {
        gPod->kill();
        // The game goes before the pointer is put back: its destructor sets gGameBase to null and
        // would otherwise wipe out the restored value.
        game.reset();
        gGameBase = saved;
        gUsePods = false;
        gUseStagingArea = false;
        gForceSkipFirstMIP = false;
        FileTestDisc::TearDown();
    }
    // The required archives, each holding one file named after it.
    void addRequiredArchives(const char* skip = nullptr)
    {
        for (const char* name : kRequiredArchives) {
            if (skip && std::string(skip) == name)
                continue;
            CPodBuilder builder;
            // For example, WIIMODEL.POD holds in\WIIMODEL.POD.txt, so a file found shows which
            // archive it came from.
            builder.addEntry(std::string("in\\") + name + ".txt", "archived");
            addFile(name, builder.build());
        }
    }
    std::vector<GetFileInfoHook> hooks() const
    {
        // Copies the used part of the hook array, in the order in which lookups ask the hooks.
        return std::vector<GetFileInfoHook>(getFileInfoHookList, getFileInfoHookList + getFileInfoHookCount);
    }

    std::unique_ptr<CGameBase> game;
    CGameBase* saved = nullptr;
};

}  // namespace

TEST_F(GameBaseFileSystemTest, WithoutStagingTheArchivesAreMountedAndLookedUpFirst)
{
    addRequiredArchives();
    addFile("loose.txt", "local");
    mountDisc();
    addGetFileInfoHook(otherHook);

    game->initFileSystem();

    EXPECT_TRUE(gUsePods);
    EXPECT_FALSE(gUseStagingArea);
    EXPECT_EQ((std::vector<GetFileInfoHook>{getFileInfoPod, getLocalFileInfo}), hooks());
    EXPECT_EQ(5, gPod->getPodCount());

    SFileInfo info;
    info.setName("in", "WIIMODEL.POD.txt");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(eFileLocation_Pod, info.location);
    // No archive holds this name, so the lookup falls through to the second hook and finds the
    // file on the disc.
    info.setName(nullptr, "loose.txt");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(eFileLocation_Disc, info.location);
}

TEST_F(GameBaseFileSystemTest, WithStagingTheArchivesAreNotMounted)
{
    // The marker is empty; that it exists is enough.
    addFile("staging.yes", "");
    mountDisc();

    game->initFileSystem();

    EXPECT_FALSE(gUsePods);
    EXPECT_TRUE(gUseStagingArea);
    EXPECT_EQ((std::vector<GetFileInfoHook>{getStagingAreaFileInfo, getLocalFileInfo}), hooks());
    EXPECT_EQ(0, gPod->getPodCount());
}

TEST_F(GameBaseFileSystemTest, TheDerivedGameMayChooseTheStagingArea)
{
    // The disc has neither the marker nor the archives, so just this override can select staging,
    // and without it start-up would end on a missing archive.
    struct CStagingGame : CGameBase {
        bool checkUseStagingArea() override { return true; }
    };
    mountDisc();
    std::unique_ptr<CStagingGame> staging(new CStagingGame);
    staging->initFileSystem();
    EXPECT_TRUE(gUseStagingArea);
    EXPECT_EQ((std::vector<GetFileInfoHook>{getStagingAreaFileInfo, getLocalFileInfo}), hooks());
}

TEST_F(GameBaseFileSystemTest, SkipMipMarkerSetsTheFlag)
{
    struct SCase {
        bool marker;
        bool expected;
    };
    // The case without the marker must come first, because nothing in the loop takes skipmip.yes
    // off the disc again.
    for (SCase c : {SCase{false, false}, SCase{true, true}}) {
        gForceSkipFirstMIP = false;
        // Selects staging, so that start-up does not stop for the archives this disc lacks.
        addFile("staging.yes", "");
        if (c.marker)
            addFile("skipmip.yes", "");
        mountDisc();
        game->initFileSystem();
        EXPECT_EQ(c.expected, gForceSkipFirstMIP) << c.marker;
    }
}

TEST_F(GameBaseFileSystemTest, HideStatsMarkerTurnsThePerformanceStatisticsOff)
{
    mountDisc();
    // Set to the opposite of what is expected, so the check has to write the flag itself.
    gDebugPrintPerformanceStatistics = false;
    game->checkDebugPrintPerformanceStatistics();
    EXPECT_TRUE(gDebugPrintPerformanceStatistics);

    addFile("HideStats.yes", "");
    mountDisc();
    game->checkDebugPrintPerformanceStatistics();
    EXPECT_FALSE(gDebugPrintPerformanceStatistics);
}

TEST_F(GameBaseFileSystemTest, AMissingRequiredArchiveIsFatal)
{
    addRequiredArchives("WIILANGUAGE.POD");
    mountDisc();
    // The exit happens in a child process, so the test program itself lives on.
    EXPECT_EXIT(game->initFileSystem(), testing::ExitedWithCode(1), "Can't mount WIILANGUAGE.POD");
}
