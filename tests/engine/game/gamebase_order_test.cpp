// The game base starts its systems in order and stops them in its own
// order, recorded through the systems table and the virtual operations.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/core/scratch.h"
#include "engine/core/text_depot.h"
#include "engine/core/textdb.h"
#include "engine/core/vartable.h"
#include "engine/file/asyncload.h"
#include "engine/file/rwvalues.h"
#include "engine/game/controller_monkey.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>
#include <memory>

namespace {

// The machine test comes first, so the export lookup runs only while the machine is up. A result
// of false therefore has two causes, which the traces tell apart by the vm value printed beside
// it.
bool subtitleModeExported()
{
    return VeskoVirtualMachine::isInitialized() && VeskoVirtualMachine::findExport("int subtitleMode") != nullptr;
}

// Installed as gGameBaseTraceState during init. Its text ends up behind the step's name in the
// trace, as in "initPhysics vm=1 handlers=0 subtitle=0", so each such entry shows what was already
// up when that step ran.
std::string initState()
{
    char text[64];
    std::snprintf(text, sizeof text, "vm=%d handlers=%d subtitle=%d", VeskoVirtualMachine::isInitialized() ? 1 : 0,
                  packageLoadHandlerCount, subtitleModeExported() ? 1 : 0);
    return text;
}

// The variable table is given this variable's address, so it needs static storage that outlasts
// the test body.
int gTestVariable = 0;

// The counterpart of initState for the stop. It uses gGVars and gAsyncLoadManager without a null
// check, so both objects must still be usable at the last recorded step, even after their contents
// have been dropped.
std::string killState()
{
    char text[80];
    std::snprintf(text, sizeof text, "vm=%d gvar=%d pending=%d depot=%d",
                  VeskoVirtualMachine::isInitialized() ? 1 : 0,
                  gGVars->findMember("GameBaseTest", "variable") ? 1 : 0, gAsyncLoadManager->getPendingCount(),
                  theTextDepot.getDatabaseCount());
    return text;
}

// Looks only at whether the pointer is set, so it can run before the scratch memory exists.
std::string scratchState()
{
    return gScratchMemory ? "scratch=1" : "scratch=0";
}

using Trace = std::vector<std::string>;

}  // namespace

TEST_F(GameBaseTest, InitStartsTheSystemsInOrder)
{
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    // The recorders must be in place before init, or the start-up steps would leave no entries.
    installRecordingSystems();
    gGameBaseTraceState = initState;

    EXPECT_TRUE(game->init());

    // The state changes place the unrecorded work between two steps. The handler count goes from 0
    // to 18 after registerPackageLoadHandlers, and the subtitle export appears between
    // initSubtitleCache and initVideoFileExtensions.
    const Trace expected = {
        "initSkeletalSystem vm=1 handlers=0 subtitle=0",
        "initModelCache vm=1 handlers=0 subtitle=0",
        "initFontCache vm=1 handlers=0 subtitle=0",
        "initChunks vm=1 handlers=0 subtitle=0",
        "initPhysics vm=1 handlers=0 subtitle=0",
        "resetAI",
        "registerPackageLoadHandlers",
        "initSweepObjects vm=1 handlers=18 subtitle=0",
        "initSubtitleCache vm=1 handlers=18 subtitle=0",
        "initVideoFileExtensions vm=1 handlers=18 subtitle=1",
        "checkDebugPrintPerformanceStatistics",
    };
    EXPECT_EQ(expected, gGameBaseTrace);

    // The script global is bound to the game object's own member.
    VeskoExport* exported = VeskoVirtualMachine::findExport("int subtitleMode");
    // Ends the test here on a failed lookup, because the next check dereferences the export.
    ASSERT_NE(nullptr, exported);
    // The export keeps the member's address as a machine word, not the mode's current value.
    // Comparing it with this game's own member would catch a binding to some other variable.
    EXPECT_EQ(static_cast<int>(ptrToWord(game->subtitleModeAddress())), exported->value);

    // The trace has been compared by now, so the stop needs no state text.
    gGameBaseTraceState = nullptr;
    game->kill();
}

TEST_F(GameBaseTest, KillStopsTheSystemsInItsOwnOrder)
{
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    game->init();
    // The recorders go in only after init, so the start-up runs without them. The clear is still
    // needed, since virtual operations such as resetAI record themselves during init.
    installRecordingSystems();
    gGameBaseTrace.clear();

    // Something for each directly stopped system to drop.
    ASSERT_NE(nullptr, gGVars->insertInt("GameBaseTest", "variable", &gTestVariable, 0, 10, 1));
    // Static, so the buffer stays valid for as long as the request is pending.
    static uint8_t destination[64];
    SAsyncLoadRequest request;
    request.destination = destination;
    request.fileName = "never\\read.bin";
    request.length = 32;
    // The request has to be accepted, because pending=1 in the trace depends on it.
    ASSERT_NE(0, gAsyncLoadManager->request(request));
    theTextDepot.addDatabase(new CDialogDatabase);

    gGameBaseTraceState = killState;
    game->kill();

    // Each value drops between two recorded steps, which fixes where its owner stops: the variable
    // after killPhysics, the machine after killSkeletalSystem, the pending load after
    // killMaterialCache and the text database after killScaleform.
    const Trace expected = {
        "unloadEverything",
        "killSubtitleCache vm=1 gvar=1 pending=1 depot=1",
        "killCharacterInfoManager vm=1 gvar=1 pending=1 depot=1",
        "killPhysics vm=1 gvar=1 pending=1 depot=1",
        "killChunks vm=1 gvar=0 pending=1 depot=1",
        "killFontCache vm=1 gvar=0 pending=1 depot=1",
        "killModelCache vm=1 gvar=0 pending=1 depot=1",
        "killSkeletalSystem vm=1 gvar=0 pending=1 depot=1",
        "killMaterialCache vm=0 gvar=0 pending=1 depot=1",
        "killScaleform vm=0 gvar=0 pending=0 depot=1",
        "releaseHomeButtonAssets vm=0 gvar=0 pending=0 depot=0",
    };
    EXPECT_EQ(expected, gGameBaseTrace);
}

TEST_F(GameBaseTest, InitAndKillRunWithoutTheHigherSystems)
{
    // The forms are shared by the whole process. Clearing each one first means that those found
    // later were installed by this init and not by an earlier test.
    for (int type = 0; type < eTextValue_Count; ++type)
        setTextValueForm((ETextValueType)type, nullptr, nullptr);
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    EXPECT_TRUE(game->init());
    // The framework's property value forms are installed; those of the
    // modules not in this program are not.
    FastString missing;
    missingTextValueForms(missing);
    EXPECT_STREQ("CModelInstance, CDFMInstance, textureStruct, CKeyFramedARGB", missing);
    EXPECT_TRUE(VeskoVirtualMachine::isInitialized());
    EXPECT_EQ(eGamePackageHandler_Count, packageLoadHandlerCount);
    game->kill();
    EXPECT_FALSE(VeskoVirtualMachine::isInitialized());
    // With no recorders installed, only the virtual operations leave entries, three from init and
    // one from kill.
    const Trace expected = {"resetAI", "registerPackageLoadHandlers", "checkDebugPrintPerformanceStatistics",
                            "unloadEverything"};
    EXPECT_EQ(expected, gGameBaseTrace);
}

TEST_F(GameBaseTest, LowLevelSystemsStartBeforeAndStopAfterTheRest)
{
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    installRecordingSystems();
    gGameBaseTraceState = scratchState;

    game->initLowLevelSystems();
    // The scratch memory appears between the first two steps, so the 2D and 3D starts can already
    // count on it.
    EXPECT_EQ((Trace{"clearTextureFailHook scratch=0", "init2d scratch=1", "initMini3D scratch=1"}), gGameBaseTrace);
    EXPECT_NE(nullptr, gScratchMemory);

    // The controls bring the controller monkey with them, tweakables and all.
    gGameBaseTrace.clear();
    game->initLowLevelControls();
    EXPECT_TRUE(gGameBaseTrace.empty());
    EXPECT_NE(nullptr, gGVars->findMember(kControllerMonkeyCategory, "00: Active"));

    game->killLowLevelSystems();
    // The stop runs in reverse: both steps still see the scratch memory, and it goes only after
    // them.
    EXPECT_EQ((Trace{"killMini3D scratch=1", "kill2d scratch=1"}), gGameBaseTrace);
    EXPECT_EQ(nullptr, gScratchMemory);
}

TEST_F(GameBaseTest, AFailingSystemStopsTheStartUpWithItsFatalReport)
{
    gGameBaseSystems.initPhysics = [] { GTFO("CPhysics::init - no world"); };
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    // The start-up runs in a child process, so its exit with code 1 does not end the test program.
    // The message is matched against the child's error output, and the game object in this process
    // is never started.
    EXPECT_EXIT(game->init(), testing::ExitedWithCode(1), "CPhysics::init - no world");
}
