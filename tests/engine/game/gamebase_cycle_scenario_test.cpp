// The program's whole start-up and shut-down run twice in one process, as
// the game shell calls them: low-level systems, the game base, the controls
// with the controller monkey, then the reverse. The second run must look
// like the first to a developer: the monkey's switches work, its hook is in
// place, nothing is registered twice and nothing is left after the stop.
#include "tests/engine/game/gamebase_fixture.h"

#include "engine/core/vartable.h"
#include "engine/game/controller_monkey.h"
#include "engine/platform/controller.h"
#include "engine/script/vesko_vm.h"

#include <cstring>
#include <memory>

namespace {

// Variables registered in the category.
int variablesIn(const char* category)
{
    int n = 0;
    for (int i = 0; i < kMaxGlobalVariables; ++i) {
        const CGlobalVariable& v = gGVars->getVariable(i);
        if (v.category && std::strcmp(v.category, category) == 0)
            ++n;
    }
    return n;
}

TEST_F(GameBaseTest, ASecondStartUpAfterAShutDownWorksLikeTheFirst)
{
    std::unique_ptr<CTraceGame> game(new CTraceGame);
    int handlersFirstRun = -1;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        game->initLowLevelSystems();
        ASSERT_TRUE(game->init());
        game->initLowLevelControls();

        // Everything is there once.
        EXPECT_TRUE(VeskoVirtualMachine::isInitialized());
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("int subtitleMode"));
        if (run == 0)
            handlersFirstRun = packageLoadHandlerCount;
        EXPECT_EQ(handlersFirstRun, packageLoadHandlerCount);
        EXPECT_EQ(3 + kMonkeyControlCount, variablesIn(kControllerMonkeyCategory));
        EXPECT_NE(nullptr, gControllerHooks.controllerMonkeyProcess);

        // The developer switches the monkey on and tunes it through its
        // tweakables, then off again.
        gGVars->set(kControllerMonkeyCategory, "00: Active", 1.0f, false);
        EXPECT_TRUE(gControllerMonkey->active);
        gGVars->set(kControllerMonkeyCategory, "03: A", 40.0f, false);
        EXPECT_EQ(40, CControllerMonkey::controlInfo[0].weight);
        gGVars->set(kControllerMonkeyCategory, "00: Active", 0.0f, false);
        EXPECT_FALSE(gControllerMonkey->active);

        game->kill();
        game->killLowLevelSystems();

        // Nothing of the run is left behind.
        EXPECT_FALSE(VeskoVirtualMachine::isInitialized());
        EXPECT_EQ(0, packageLoadHandlerCount);
        EXPECT_EQ(0, variablesIn(kControllerMonkeyCategory));
        EXPECT_EQ(nullptr, gControllerHooks.controllerMonkeyProcess);
    }
    for (SMonkeyControlInfo& info : CControllerMonkey::controlInfo)
        info.weight = info.defaultWeight;
}

}  // namespace
