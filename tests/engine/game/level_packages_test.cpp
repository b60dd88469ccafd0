// The level's packages load in their order (common, localised common,
// localised level, level), none while the staging area is in use; the
// level set loads, or is only reset when it is the one loaded already.
#include "tests/engine/game/level_fixture.h"

#include "engine/core/strlist.h"
#include "engine/file/dosio.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/package.h"
#include "tests/support/pkg_builder.h"

#include <string>
#include <vector>

namespace level_test {
namespace {

// The load handler is a plain function without a context argument, so it records here. Each chunk
// bears its package's name, which makes this the order in which packages were loaded.
std::vector<std::string> gLoadedChunks;

void recordChunk(int tag, const char* name, CInStream& stream)
{
    gLoadedChunks.push_back(name);
}

class LevelPackageTest : public LevelTest {
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        gLoadedChunks.clear();
        // Drops handlers registered earlier, so that only recordChunk is called and each package
        // is recorded once.
        packageLoadHandlerCount = 0;
        addPackageLoadHandler("_tst", recordChunk);
    }
    void TearDown() override
    {
        // The derived state is put back first, then the base fixture unloads the game and removes
        // the scratch folder.
        packageLoadHandlerCount = 0;
        gUseStagingArea = false;
        LevelTest::TearDown();
    }
    // A package on the disc whose one chunk is named after the package.
    void addPackage(const char* name)
    {
        // The bytes are only a payload, since recordChunk looks at the name alone. The file counts
        // as part of the disc after the next mount.
        CPkgBuilder builder;
        builder.addChunk("_tst", name, HostBytes{1, 2, 3, 4});
        const HostBytes bytes = builder.build();
        addFile(std::string(kPackageDirectory) + "/" + name, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(LevelPackageTest, CommonThenLevelPackagesPlainAndLocalised)
{
    char common[kMaxPathLength], localCommon[kMaxPathLength], level[kMaxPathLength], localLevel[kMaxPathLength];
    // The level is "songs\stage.lvl" but its packages are built from "stage", so the folder plays
    // no part in the package name.
    getPackageName("common", common);
    getLocalizedPackageName("common", localCommon);
    getPackageName("stage", level);
    getLocalizedPackageName("stage", localLevel);
    for (const char* name : {common, localCommon, level, localLevel}) addPackage(name);
    addFile("world/songs/stage.lvl", "version = 19\n");
    mount();
    ASSERT_TRUE(game->loadLevel("songs\\stage.lvl", error)) << (const char*)error;

    game->loadLevelPackages();
    EXPECT_EQ((std::vector<std::string>{common, localCommon, localLevel, level}), gLoadedChunks);
}

TEST_F(LevelPackageTest, MissingPackagesAreSkipped)
{
    char level[kMaxPathLength];
    getPackageName("stage", level);
    addPackage(level);
    // loadText mounts after writing its file, so the package added before it is listed as well.
    ASSERT_TRUE(loadText("stage.lvl", "version = 19\n"));
    game->loadLevelPackages();
    EXPECT_EQ((std::vector<std::string>{level}), gLoadedChunks);
}

TEST_F(LevelPackageTest, StagingAreaLoadsNone)
{
    char common[kMaxPathLength];
    getPackageName("common", common);
    addPackage(common);
    ASSERT_TRUE(loadText("stage.lvl", "version = 19\n"));
    // Switched on after the level has loaded, so that the flag affects only the package step.
    gUseStagingArea = true;
    game->loadLevelPackages();
    EXPECT_TRUE(gLoadedChunks.empty());
}

// The stand-in level set system.
struct SSetCalls {
    std::string loaded;
    int resets = 0;
    std::vector<std::string> loads;
    bool fail = false;
};
// The hooks are plain function pointers, so their state is global, and SetUp renews it for each
// test.
SSetCalls gSet;

const char* loadedSetName() { return gSet.loaded.c_str(); }
void resetSetState() { ++gSet.resets; }
// The name is recorded before the refusal, so a failed attempt still shows in loads, while loaded
// changes only on success.
bool loadSet(const char* name, String& error, CStrList& warnings)
{
    gSet.loads.push_back(name);
    if (gSet.fail) {
        error = "set refused";
        return false;
    }
    gSet.loaded = name;
    warnings.add("set warning");
    return true;
}

class LevelSetTest : public LevelTest {
protected:
    void SetUp() override
    {
        // Must run first, because it clears gLevelSystems and would wipe the hooks set below.
        LevelTest::SetUp();
        gSet = SSetCalls{};
        gLevelSystems.getLoadedSetName = loadedSetName;
        gLevelSystems.resetSetState = resetSetState;
        gLevelSystems.loadSet = loadSet;
        ASSERT_TRUE(loadText("stage.lvl", "version = 19\nset-filename = Stage01\n")) << (const char*)error;
    }
    CStrList warnings;
};

TEST_F(LevelSetTest, LoadsTheNamedSet)
{
    EXPECT_TRUE(game->loadSet(error, warnings));
    EXPECT_EQ((std::vector<std::string>{"Stage01"}), gSet.loads);
    EXPECT_EQ(0, gSet.resets);
    ASSERT_EQ(1, warnings.count);
    EXPECT_STREQ("set warning", warnings.get(0));
}

TEST_F(LevelSetTest, SameSetIsOnlyReset)
{
    // The level says "Stage01", so the names are compared without regard to case.
    gSet.loaded = "STAGE01";
    EXPECT_TRUE(game->loadSet(error, warnings));
    EXPECT_TRUE(gSet.loads.empty());
    EXPECT_EQ(1, gSet.resets);
}

TEST_F(LevelSetTest, FailureIsPassedOn)
{
    gSet.fail = true;
    EXPECT_FALSE(game->loadSet(error, warnings));
    EXPECT_STREQ("set refused", error);
}

TEST_F(LevelSetTest, WithoutASetSystemThereIsNothingToLoad)
{
    // Removes the hooks that SetUp installed. With none to call, loadSet reports success and
    // records no load.
    gLevelSystems = SLevelSystems{};
    EXPECT_TRUE(game->loadSet(error, warnings));
    EXPECT_TRUE(gSet.loads.empty());
}

}  // namespace
}  // namespace level_test
