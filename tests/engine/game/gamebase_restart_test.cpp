// The game base starts a second time in one process: a full start, a level
// with its script, a stop, and the same again; stopping twice and stopping
// what never started are harmless.
#include "tests/engine/game/levelprep_fixture.h"

#include "engine/core/vartable.h"
#include "engine/entity/actor.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/package.h"
#include "engine/game/actorgroup.h"
#include "engine/game/demonetstate.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase_exports.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/heroes.h"
#include "engine/game/netstate.h"
#include "engine/script/script_globals.h"
#include "engine/script/timefactor_exports.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

namespace level_test {
namespace {

// Adds the game base's global state to the level fixture. The tests alternate startAndPlay, kill
// and expectStopped, and compare what each start builds and what each stop leaves.
class RestartTest : public LevelPrepTest {
protected:
    void SetUp() override
    {
        LevelPrepTest::SetUp();
        // The systems table and the handler count are global, so values from an earlier test would
        // change what init finds. TearDown resets them again for the tests that follow.
        gGameBaseSystems = SGameBaseSystems();
        packageLoadHandlerCount = 0;
        installCinematSystem();
        // Entities from outside the test may hold handles already, so the stop is measured against
        // this count and not against zero.
        liveHandles = CEntityHandleBase::getFactory()->getLiveCount();
        addProgram("global", {});
        // The numbers are what the script functions write to gScriptRecord. setupLevel records 1,
        // and the sound-bank function records 5, idles, then records 6, so a 6 proves that it was
        // run to its end past the idle step.
        addProgram("stage", {{"void setupLevel()", {1}}, {"void unLoadActiveSoundBanks()", {5, kStepIdle, 6}}});
    }
    void TearDown() override
    {
        LevelPrepTest::TearDown();
        gGameBaseSystems = SGameBaseSystems();
        packageLoadHandlerCount = 0;
    }

    // Starts the game base, loads and prepares a level with its script and
    // runs the script's level set-up.
    void startAndPlay()
    {
        ASSERT_TRUE(game->init());
        // Exports belong to the running machine and go with it, so this follows init and is
        // repeated on each start.
        exportRecordingNatives();
        // Drops the record of the previous round, so the exact comparisons below hold in the
        // second round too.
        gScriptRecord.clear();
        // A fatal failure inside loadStageLevel leaves only that function. The wrapper ends this
        // one as well, so the script does not run on a half-loaded level.
        ASSERT_NO_FATAL_FAILURE(loadStageLevel());
        FastString message;
        ASSERT_TRUE(prep()->scriptInitializeLevel(message)) << (const char*)message;
        EXPECT_EQ((std::vector<int>{1}), gScriptRecord);
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("CPrepTestActor Lamp"));
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("int subtitleMode"));
        EXPECT_EQ(1, gHeroCount);
        EXPECT_EQ(1u, gLiveCinemats.size());
    }
    // After a stop nothing of the level is left: no actor, hero, group,
    // cinematic or entity handle.
    void expectStopped()
    {
        EXPECT_FALSE(VeskoVirtualMachine::isInitialized());
        EXPECT_EQ(nullptr, game->getFirstActor());
        EXPECT_EQ(0, gHeroCount);
        EXPECT_EQ(nullptr, gHeroList[0]);
        EXPECT_EQ(0, game->getActorGroups().n());
        EXPECT_TRUE(gLiveCinemats.empty());
        EXPECT_EQ(liveHandles, CEntityHandleBase::getFactory()->getLiveCount());
        // The stop also empties the handler list. Otherwise a second start would register its
        // handlers on top of the first set.
        EXPECT_EQ(0, packageLoadHandlerCount);
    }

    // The number of live entity handles before the test started anything.
    int liveHandles = 0;
};

TEST_F(RestartTest, ASecondStartRunsTheSameLevelAgain)
{
    // Both rounds run the same checks, so an actor, hero or handler left by the first would show
    // up as a wrong count in the second.
    for (int round = 0; round < 2; ++round) {
        startAndPlay();
        EXPECT_EQ(eGamePackageHandler_Count, packageLoadHandlerCount);
        game->kill();
        // The level script's sound-bank release ran before the machine went.
        EXPECT_EQ((std::vector<int>{1, 5, 6}), gScriptRecord) << round;
        expectStopped();
    }
}

TEST_F(RestartTest, StoppingTwiceOrWithoutAStartIsHarmless)
{
    // Neither the machine nor the game has been started here, so both calls must cope with state
    // that was never set up.
    VeskoVirtualMachine::kill();
    game->kill();  // never started
    EXPECT_FALSE(VeskoVirtualMachine::isInitialized());

    startAndPlay();
    game->kill();
    // The second stop finds everything already torn down and must not release it again.
    game->kill();
    expectStopped();

    // Shows that the repeated stop did no lasting damage: the game can still be started and a
    // level played.
    startAndPlay();
    game->kill();
}

}  // namespace
}  // namespace level_test

// ---- Class registration on a second machine ----------------------------------

namespace {

// What the framework's class registrations leave behind.
struct SRegistration {
    // The machine's total, which starts afresh with each machine.
    int exports;
    int registryCount;
    // This and the counts below come from the classes' static registry entries, which outlive the
    // machine. They would grow with each start if registration appended without starting over.
    int actorBaseProperties;
    int actorProperties;
    int actorBaseNetProperties;
    int actorNetProperties;
    int stateMachineProperties;
    int stateMachineNetProperties;
    // Compares every field, so one list that grew or shrank is enough to fail a round.
    bool operator==(const SRegistration& o) const
    {
        return exports == o.exports && registryCount == o.registryCount &&
               actorBaseProperties == o.actorBaseProperties && actorProperties == o.actorProperties &&
               actorBaseNetProperties == o.actorBaseNetProperties && actorNetProperties == o.actorNetProperties &&
               stateMachineProperties == o.stateMachineProperties &&
               stateMachineNetProperties == o.stateMachineNetProperties;
    }
};

// Registers every framework class with the machine and the actor registry,
// as each start-up does.
SRegistration registerFrameworkClasses()
{
    VeskoGlobals::initClass();
    TimefactGlobals::initClass();
    SDamageInfo::initClass();
    CEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    ActorBaseGlobals::initClass();
    CActorGroup::initClass();
    GameBaseGlobals::initClass();
    CMaterialSystem::initClass();
    CEditorTools::initClass();
    CNetworkStateMachine::initClass(gActorClassRegistry);
    CDemoNetworkStateMachine::initClass(gActorClassRegistry);
    // The values must follow the order of the fields. They are all plain integers, so a swapped
    // pair would compile and mislabel the counts.
    return {VeskoVirtualMachine::getExportCount(),
            gActorClassRegistry->getCount(),
            CActorBase::registryEntry.propertyCount,
            CActor::registryEntry.propertyCount,
            CActorBase::registryEntry.getNumNetworkProperties(),
            CActor::registryEntry.getNumNetworkProperties(),
            CNetworkStateMachine::registryEntry.propertyCount,
            CNetworkStateMachine::registryEntry.getNumNetworkProperties()};
}

TEST(RestartRegistrationTest, EachStartUpRegistersTheSameClassesAgain)
{
    // The variable table comes up before the machine and is taken down after it. It stays up
    // across the rounds below.
    gGVars->init();
    VeskoVirtualMachine::init();
    const SRegistration first = registerFrameworkClasses();
    // Guards the baseline: if nothing registered, all rounds would be equal and the test would
    // prove nothing.
    EXPECT_GT(first.exports, 100);
    // Only the machine is restarted. The registry and the static entries keep their contents, so
    // registering a class again has to replace its earlier entry and not add to it.
    for (int round = 0; round < 3; ++round) {
        VeskoVirtualMachine::kill();
        VeskoVirtualMachine::init();
        const SRegistration again = registerFrameworkClasses();
        EXPECT_TRUE(again == first) << round << ": exports " << again.exports << " of " << first.exports
                                    << ", actor properties " << again.actorProperties << " of "
                                    << first.actorProperties;
    }
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("@CNetworkStateMachine gNetworkStateMachine"));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("CEditorTools editorTools"));
    VeskoVirtualMachine::kill();
    gGVars->kill();
}

}  // namespace
