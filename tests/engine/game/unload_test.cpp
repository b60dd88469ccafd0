// Unloading a level releases everything in order and leaves nothing
// behind, a second load of the same level works, and unloading everything
// drops the set, the navigation mesh, the unused caches and the programs.
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/file/dosio.h"
#include "engine/game/heroes.h"
#include "engine/game/levelprep_systems.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include <algorithm>

namespace level_test {
namespace {

using Strings = std::vector<std::string>;

// Adds to the level fixture a "global" program, which outlives a level, and a "stage" program,
// which goes with it. The numbers in the stage functions are steps that the tests later find in
// the trace or the script record.
class UnloadTest : public LevelPrepTest {
protected:
    void SetUp() override
    {
        LevelPrepTest::SetUp();
        installCinematSystem();
        addProgram("global", {});
        // The idle step splits the sound bank script in two, so reaching 6 proves that the thread
        // was run on after it paused.
        addProgram("stage", {{"void setupLevel()", {1}}, {"void unLoadActiveSoundBanks()", {5, kStepIdle, 6}}});
    }
};

// Both script steps come before the missions and actors go, so the script still has its level
// around it. Each actor is deleted and then taken out of the BSP before the next one, and the
// assets are released only after the actors and the managers that follow them.
TEST_F(UnloadTest, ReleasesEverythingInOrder)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    // Drops what loading traced, leaving only the unload.
    gPrepTrace.clear();
    game->unloadLevel();
    EXPECT_EQ((Strings{"resetQuintaraEffectCache", "stopAllSoundInstances", "script 5", "script 6",
                       "unloadAllMissions", "delete Lamp", "removeFromBsp Lamp", "delete Door", "removeFromBsp Door",
                       "resetAI", "resetPhysicsManager",
                       "resetSetChunks", "resetSweepObjects", "makeSureWorldIsEmpty", "resetChunkManager",
                       "resetStreamingCinematCache", "releaseAssets", "removeUnusedSound",
                       "resetSkeletalSimFileCache", "removeUnusedSubtitles", "unloadFlashAssetCache"}),
              gPrepTrace);
    // The sound-bank thread is gone with the rest.
    for (int i = 0; i < kVeskoMaxThreads; ++i)
        EXPECT_FALSE(VeskoVirtualMachine::getThread(i)->inUse()) << i;
}

TEST_F(UnloadTest, LeavesNoLevelBehindButKeepsGlobal)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    game->unloadLevel();
    EXPECT_EQ(nullptr, game->getFirstActor());
    // Actors kept for reuse must go as well, not only the live ones.
    EXPECT_EQ(nullptr, game->getFirstRecycledActor());
    // Groups, cinematics, heroes and names as for a level never prepared.
    EXPECT_EQ(0, game->getActorGroups().n() + game->getCinematCount() + gHeroCount);
    EXPECT_STREQ("", game->getLevelName());
    EXPECT_TRUE(game->isActorListChanged());
    // A negative index means the program was not found.
    EXPECT_LT(VeskoVirtualMachine::findProgramByName("stage"), 0);
    EXPECT_EQ(1, VeskoVirtualMachine::findProgramByName("global"));
    EXPECT_EQ(nullptr, VeskoVirtualMachine::findExport("CPrepTestActor Lamp"));
}

TEST_F(UnloadTest, TheSameLevelLoadsAndRunsASecondTime)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    FastString message;
    // Runs the level's script once, so the second load follows a level that was really used.
    ASSERT_TRUE(prep()->scriptInitializeLevel(message));
    game->unloadLevel();

    gPrepTrace.clear();
    // Without this the step 1 recorded by the first run would still be there, and the final check
    // would see it twice.
    gScriptRecord.clear();
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    EXPECT_EQ((Strings{"setup Lamp", "setup Door"}), traced("setup "));
    VeskoExport* lamp = VeskoVirtualMachine::findExport("CPrepTestActor Lamp");
    ASSERT_NE(nullptr, lamp);
    // The slot right after "global", which stays at 1, so the first load has not used up a slot
    // for good.
    EXPECT_EQ(2, lamp->programIndex);
    ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
    EXPECT_EQ((std::vector<int>{1}), gScriptRecord);
}

TEST_F(UnloadTest, UnloadingWithNoLevelAndNoSystemsIsHarmless)
{
    // Every hook is back at its default, so unloading must cope with having none installed. The
    // second call starts from an already empty game.
    gLevelPrepSystems = SLevelPrepSystems{};
    game->unloadLevel();
    game->unloadLevel();
    EXPECT_EQ(nullptr, game->getFirstActor());
}

TEST_F(UnloadTest, UnloadEverythingDropsSetNavMeshCachesAndPrograms)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    gPrepTrace.clear();
    game->unloadEverything();
    const Strings trace = gPrepTrace;
    // The level unload ends with this step, as the ordered test shows, so what follows belongs to
    // unloadEverything alone.
    const auto after = std::find(trace.begin(), trace.end(), "unloadFlashAssetCache");
    // Must stop the test on failure, since after + 1 below is not valid when nothing was found.
    ASSERT_NE(trace.end(), after);
    // Some steps, such as resetPhysicsManager and removeUnusedSound, have already run in the level
    // unload and are expected a second time here.
    EXPECT_EQ((Strings{"unloadSet", "emptyNavMesh", "resetPhysicsManager", "resetCharacterInfoManager",
                       "resetTextureCache", "resetFxEffectCache", "removeUnusedModels", "removeUnusedFonts",
                       "removeUnusedDeformableModels", "removeUnusedSkeletons", "removeUnusedAnimationFiles",
                       "resetSkeletalSimFileCache", "resetStreamingCinematCache", "removeUnusedMaterials",
                       "removeUnusedSound", "resetVideoToTextureGizmos", "freeSpecialTextures",
                       "removeUnusedSubtitles"}),
              Strings(after + 1, trace.end()));
    // After a plain level unload "global" is still found at index 1; here only one program is
    // left.
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
}

TEST_F(UnloadTest, UnloadEverythingLeavesTheCachesWhileStaging)
{
    ASSERT_NO_FATAL_FAILURE(loadStageLevel());
    // Set after loading, so that only the unload sees it.
    gUseStagingArea = true;
    gPrepTrace.clear();
    game->unloadEverything();
    // Restored before the checks, because a failing ASSERT leaves the test at once and the flag
    // would carry over into later tests.
    gUseStagingArea = false;
    const Strings trace = gPrepTrace;
    const auto after = std::find(trace.begin(), trace.end(), "unloadFlashAssetCache");
    ASSERT_NE(trace.end(), after);
    EXPECT_EQ((Strings{"unloadSet", "emptyNavMesh"}), Strings(after + 1, trace.end()));
    // Staging spares the caches but not the programs.
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
}

}  // namespace
}  // namespace level_test
