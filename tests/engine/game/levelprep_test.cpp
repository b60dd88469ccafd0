// Preparing a loaded level: the steps in order, what a restart skips, the
// streaming heap, failing set-up data, actors and cinematics, the level
// script's messages and the caches.
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/file/quit_request.h"
#include "engine/game/levelprep_systems.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include "tests/support/level_builder.h"

#include <cstdio>
#include <cstring>

namespace level_test {
namespace {

using Strings = std::vector<std::string>;

// Supplies the two programs that preparing the level "stage" loads. "global" has no functions of
// its own, so the main() in "stage" is what makes the set-events step run.
class GetReadyTest : public LevelPrepTest {
protected:
    void SetUp() override
    {
        LevelPrepTest::SetUp();
        addProgram("global", {});
        addProgram("stage", {{"void setupLevel()", {1}}, {"void main()", {2}}});
    }
};

// The game settings are first moved away from the values expected at the end, so the checks prove
// that preparation resets them. The trace is cleared after loading, which leaves only the steps of
// getReady() in the comparison.
TEST_F(GetReadyTest, PreparesALoadedLevelInOrder)
{
    ASSERT_TRUE(loadLevelWith("stage", {{"Lamp", ""}, {"Door", ""}})) << (const char*)error;
    prep()->setLetterboxMode(1);
    prep()->setAllowHeroDamageEnable(false);
    prep()->setAllowEnemyAttackEnable(false);
    prep()->setAllowHeroControlsEnable(false);
    prep()->setMovieCaptureEnable(true);
    CEventBase::allowLateBinding = true;
    gPrepTrace.clear();

    ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
    EXPECT_EQ(0, errors.count);
    // The whole trace is compared, so an added, missing or moved step fails here. The heap gets
    // 1000, the first of the two sizes, because no size choice was made. The loading mark goes on
    // before the heap is made and off after the set is loaded.
    EXPECT_EQ((Strings{"loadSetInitializationData theset", "initStreamingHeap 1000", "setSetLoading 1",
                       "loadSet theset", "setSetLoading 0", "initScene", "presetupLevel", "resetEffectInstances",
                       "setup Lamp", "setup Door", "setupSetEvents", "resetChunkManager", "cache2DTextures",
                       "cacheSet", "cacheDefaultLightTextures", "cacheViews", "loadFlashAssetCache"}),
              gPrepTrace);

    // Table order follows load order: the natives come first, then "global", then the level's
    // program with "global" as its parent.
    ASSERT_EQ(3, VeskoVirtualMachine::getProgramCount());
    EXPECT_STREQ("_native", VeskoVirtualMachine::getProgram(0)->name);
    EXPECT_STREQ("global", VeskoVirtualMachine::getProgram(1)->name);
    EXPECT_STREQ("stage", VeskoVirtualMachine::getProgram(2)->name);
    EXPECT_STREQ("global", VeskoVirtualMachine::getProgram(2)->parentName);

    EXPECT_EQ(0, prep()->getLetterboxMode());
    EXPECT_EQ(0.0f, prep()->getLetterboxAmount());
    EXPECT_TRUE(prep()->getAllowHeroDamage());
    EXPECT_TRUE(prep()->getAllowEnemyAttack());
    EXPECT_TRUE(prep()->getAllowHeroControls());
    EXPECT_FALSE(prep()->getMovieCapture());
    EXPECT_FALSE(CEventBase::allowLateBinding);
    EXPECT_TRUE(actor("Lamp")->isEnabled());
    // Preparing runs no script: set-up belongs to the loop's start.
    EXPECT_TRUE(gScriptRecord.empty());
}

// The first ready() is a full preparation that leaves the set and the programs loaded. Only the
// second run is traced, so the list shows what a restart still repeats: the actors' set-up, the
// set events and the Flash assets, but no set load, scene or caches.
TEST_F(GetReadyTest, RestartSkipsSetPackagesSceneAndCaches)
{
    ASSERT_TRUE(loadLevelWith("stage", {{"Lamp", ""}}));
    ASSERT_TRUE(ready());
    gPrepTrace.clear();
    ASSERT_TRUE(ready(true)) << ::testing::PrintToString(items(errors));
    EXPECT_EQ((Strings{"presetupLevel", "resetEffectInstances", "setup Lamp", "setupSetEvents", "resetChunkManager",
                       "loadFlashAssetCache"}),
              gPrepTrace);
}

// Choice 1 takes the first size and 2 the second. The value 7 is neither and falls back to the
// first, 1000.
TEST_F(GetReadyTest, StreamingHeapSizeFollowsTheChoice)
{
    ASSERT_TRUE(loadLevelWith("stage", {}));
    struct SCase {
        int choice;
        const char* expected;
    };
    for (const SCase& c : {SCase{1, "initStreamingHeap 1000"}, SCase{2, "initStreamingHeap 2000"},
                           SCase{7, "initStreamingHeap 1000"}}) {
        prep()->setStreamingHeapSizeChoice(c.choice);
        gPrepTrace.clear();
        ASSERT_TRUE(ready());
        EXPECT_EQ((Strings{c.expected}), traced("initStreamingHeap")) << c.choice;
    }
}

// The first size is 0 and the second is 5. With no choice made the first one counts, so no heap is
// made although the other size is not zero.
TEST_F(GetReadyTest, ZeroStreamingHeapSizeMakesNoHeap)
{
    ASSERT_TRUE(loadLevelWith("stage", {}));
    gLevelPrepSystems.loadSetInitializationData = [](const char*, int* size1, int* size2, bool*, String&) {
        *size1 = 0;
        *size2 = 5;
        return true;
    };
    gPrepTrace.clear();
    ASSERT_TRUE(ready());
    EXPECT_TRUE(traced("initStreamingHeap").empty());
    // Only the clearing after the set's load.
    EXPECT_EQ((Strings{"setSetLoading 0"}), traced("setSetLoading"));
}

// Breaks three steps in turn on the same loaded level. Before each new case the earlier failing
// hook is emptied or replaced, so that preparation gets as far as the next one. The prefix "setup"
// covers both the actors and setupSetEvents, and none of them may have run.
TEST_F(GetReadyTest, SetInitialisationAndSceneFailuresStopPreparation)
{
    ASSERT_TRUE(loadLevelWith("stage", {{"Lamp", ""}}));
    gLevelPrepSystems.loadSetInitializationData = [](const char*, int*, int*, bool*, String& e) {
        e = "no file";
        return false;
    };
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"Can't load theset initialization data: no file"}), items(errors));
    EXPECT_TRUE(traced("setup").empty());

    gLevelPrepSystems.loadSetInitializationData = nullptr;
    gLevelPrepSystems.initScene = [](String& e) {
        e = "scene broke";
        return false;
    };
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"scene broke"}), items(errors));
    EXPECT_TRUE(traced("setup").empty());

    gLevelPrepSystems.initScene = nullptr;
    gLevelPrepSystems.initStreamingHeap = [](int, String& e) {
        e = "heap too big";
        return false;
    };
    gLevelPrepSystems.loadSetInitializationData = [](const char*, int* size1, int*, bool*, String&) {
        *size1 = 64;
        return true;
    };
    // Scene set-up comes after the set's load, so the run above can leave a loadSet entry that has
    // to be cleared. The replaced loadSetInitializationData records nothing, so the bare prefix
    // "loadSet" below can only match a real set load.
    gPrepTrace.clear();
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"heap too big"}), items(errors));
    EXPECT_TRUE(traced("loadSet").empty());
}

TEST_F(GetReadyTest, AQuitDuringPackagesStopsBeforeTheSet)
{
    ASSERT_TRUE(loadLevelWith("stage", {}));
    // Static, because setQuitFlagSource() receives its address rather than a copy of the value.
    static volatile int quit = 1;
    setQuitFlagSource(&quit);
    gPrepTrace.clear();
    // The result is stored first so that the flag source is removed before any check, and later
    // tests do not see a quit request.
    const bool ok = ready();
    setQuitFlagSource(nullptr);
    EXPECT_FALSE(ok);
    // The trailing space leaves out loadSetInitializationData, an earlier step that may still be
    // recorded.
    EXPECT_TRUE(traced("loadSet ").empty());
    // The loading mark does not outlive the stop.
    EXPECT_EQ((Strings{"setSetLoading 1", "setSetLoading 0"}), traced("setSetLoading"));
}

// The failing actor stands between two good ones, so "setup Door" shows that the loop goes on
// after the failure. Only the failed actor is taken out of the BSP. Warnings are listed one by
// one, each with its actor's name in front.
TEST_F(GetReadyTest, AFailingActorIsReportedAndTheOthersAreStillSetUp)
{
    ASSERT_TRUE(loadLevelWith("stage", {{"Lamp", "warn"}, {"Broken", "nosetup"}, {"Door", ""}}));
    gPrepTrace.clear();
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"Actor 'Broken': no model"}), items(errors));
    EXPECT_EQ((Strings{"Actor 'Lamp': w1", "Actor 'Lamp': w2"}), items(warnings));
    EXPECT_EQ((Strings{"setup Lamp", "setup Broken", "setup Door"}), traced("setup "));
    EXPECT_EQ((Strings{"removeFromBsp Broken"}), traced("removeFromBsp"));
    // Preparation ends with the actors: no caches.
    EXPECT_TRUE(traced("cache").empty());
}

// SetUp writes no program called "other", so the script step fails. The error is kept and the run
// still reaches cacheViews, yet the final result is false. The message is nested, with each layer
// putting its own sentence before the cause.
TEST_F(GetReadyTest, AMissingLevelProgramIsReportedButTheActorsAreSetUp)
{
    ASSERT_TRUE(loadLevelWith("other", {{"Lamp", ""}}));
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"Can't load level script.  Can't load script 'other'.  Can't open 'other.vesko'"}),
              items(errors));
    EXPECT_EQ((Strings{"setup Lamp"}), traced("setup "));
    EXPECT_EQ(1, static_cast<int>(traced("cacheViews").size()));
}

// Removes the file that SetUp wrote. The level's own program is not loaded after this failure,
// which leaves one program in the table where a full run has three.
TEST_F(GetReadyTest, AMissingGlobalProgramIsReported)
{
    std::remove((root + "/world/global.vesko").c_str());
    ASSERT_TRUE(loadLevelWith("stage", {}));
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"Can't load level script.  Can't load global script.  Can't open 'global.vesko'"}),
              items(errors));
    EXPECT_EQ(1, VeskoVirtualMachine::getProgramCount());
}

TEST_F(GetReadyTest, SetEventsOnlyWhenTheScriptsHaveAMain)
{
    // Writes "stage" again without main(). As "global" has none either, no program exports it and
    // setupSetEvents is not called.
    addProgram("stage", {{"void setupLevel()", {1}}});
    ASSERT_TRUE(loadLevelWith("stage", {}));
    gPrepTrace.clear();
    ASSERT_TRUE(ready());
    EXPECT_TRUE(traced("setupSetEvents").empty());
}

TEST_F(GetReadyTest, ACacheFailureFailsPreparationAfterAllThreeCaches)
{
    ASSERT_TRUE(loadLevelWith("stage", {}));
    // Fails the first of the three caches that report a result. The two after it must still run,
    // and so must the Flash assets, before false is returned.
    gLevelPrepSystems.cacheSet = [](CStrList& errs, CStrList&) {
        gPrepTrace.push_back("cacheSet");
        errs.add("texture missing");
        return false;
    };
    gPrepTrace.clear();
    EXPECT_FALSE(ready());
    EXPECT_EQ((Strings{"texture missing"}), items(errors));
    // The prefix is compared from the start of an entry, so loadFlashAssetCache is not in this
    // list and is checked on its own below.
    EXPECT_EQ((Strings{"cache2DTextures", "cacheSet", "cacheDefaultLightTextures", "cacheViews"}), traced("cache"));
    EXPECT_EQ(1, static_cast<int>(traced("loadFlashAssetCache").size()));
}

// Cinematics of a stand-in set-up: "warned" has two warnings, "bad" fails.
std::vector<std::string> gFailedCinemats;

TEST_F(GetReadyTest, CinematicWarningsAndFailuresAreListedAndPreparationGoesOn)
{
    installCinematSystem();
    // Kept outside the test because the hooks are lambdas without captures and cannot reach a
    // local variable. It has to be emptied here, as SetUp does not know it.
    gFailedCinemats.clear();
    gLevelPrepSystems.setupCinemat = [](CCinemat* c, String& e, CStrList& w) {
        // The cast holds only while the installed cinematic system hands out STestCinemat objects.
        const std::string name = reinterpret_cast<STestCinemat*>(c)->name;
        if (name == "warned") {
            w.add("first");
            w.add("second");
        }
        if (name == "bad") {
            e = "no camera";
            return false;
        }
        return true;
    };
    gLevelPrepSystems.setCinematFailed = [](CCinemat* c) {
        gFailedCinemats.push_back(reinterpret_cast<STestCinemat*>(c)->name);
    };
    CLevelBuilder level;
    level.version(19).setFilename("theset").cinemat("warned").cinemat("bad").cinemat("plain");
    ASSERT_TRUE(loadText("stage.lvl", level.build())) << (const char*)error;

    EXPECT_TRUE(ready());  // the cinematics' result is not used
    // A tab separates the cinematic's name from its warning. The failure text is listed as it
    // stands, without a name, so setCinematFailed is what tells which one failed.
    EXPECT_EQ((Strings{"Cinemat warned\tfirst", "Cinemat warned\tsecond"}), items(warnings));
    EXPECT_EQ((Strings{"no camera"}), items(errors));
    EXPECT_EQ((Strings{"bad"}), gFailedCinemats);
}

TEST_F(GetReadyTest, WithoutAnySystemAboveTheFrameworkALevelIsReady)
{
    // Undoes what SetUp installed: with the hooks empty, preparation has to skip those steps
    // instead of calling them.
    gLevelPrepSystems = SLevelPrepSystems{};
    gLevelSystems.getLoadedSetName = nullptr;
    gLevelSystems.loadSet = nullptr;
    ASSERT_TRUE(loadLevelWith("stage", {{"Lamp", ""}}));
    EXPECT_TRUE(ready()) << ::testing::PrintToString(items(errors));
    // Finding the actor's export shows that the script step still ran and was not skipped along
    // with the systems.
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("CPrepTestActor Lamp"));
}

}  // namespace
}  // namespace level_test
