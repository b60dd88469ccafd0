// Triggers placed by the demo disc's trigger level, through the game as the
// program brings it up (CGame::init on a copy of the demo disc, nothing
// installed by the test but the level designer's event functions): the
// registry makes them from the level text, the character services are the
// program's own, and a waypoint carried through them along the level's
// path raises the contains-actor and flow events in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/actors/camera_path_actor.h"
#include "engine/actors/character_services.h"
#include "engine/actors/trigger.h"
#include "engine/entity/actor_hooks.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "tests/game/scratch_disc_startup.h"

namespace {

std::vector<std::string> gTriggerCalls;

// One recorder per event text of the level; each logs "<trigger>.<event>".
const char* const kTriggerTexts[] = {
    "void Gate_onActive(@CTrigger trigger, @CActor triggerActor)",
    "void Gate_onRisingEdge(@CTrigger trigger)",
    "void Gate_onFallingEdge(@CTrigger trigger)",
    "void Gate_onActorEnter(@CTrigger trigger, @CActor triggerActor)",
    "void Gate_onActorInside(@CTrigger trigger, @CActor triggerActor)",
    "void Gate_onactorLeave(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onActorEnter(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onActorInside(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onactorLeave(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onactorEnterUpStream(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onactorEnterDownStream(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onactorLeaveUpStream(@CTrigger trigger, @CActor triggerActor)",
    "void Flow_onactorLeaveDownStream(@CTrigger trigger, @CActor triggerActor)",
};
const int kTriggerTextCount = int(sizeof kTriggerTexts / sizeof kTriggerTexts[0]);

template <int N> void recordLevelEvent(void*)
{
    const std::string text = kTriggerTexts[N];
    // "void Gate_onActorEnter(..." -> "Gate.onActorEnter"
    const size_t name = text.find(' ') + 1, underscore = text.find('_'), paren = text.find('(');
    gTriggerCalls.push_back(text.substr(name, underscore - name) + "." +
                            text.substr(underscore + 1, paren - underscore - 1));
}

template <int... I> void exportLevelRecorders(std::integer_sequence<int, I...>)
{
    void (*const recorders[])(void*) = {&recordLevelEvent<I>...};
    for (int i = 0; i < kTriggerTextCount; ++i)
        VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kTriggerTexts[i],
                                       int(ptrToWord(reinterpret_cast<void*>(recorders[i]))), nullptr);
}

class TriggerStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("triggersdisc", "world/triggers.lvl"))
            return;
        startGame();
        if (started)
            exportLevelRecorders(std::make_integer_sequence<int, kTriggerTextCount>{});
    }
};

// Folds the calls of one trigger into one entry per frame.
std::vector<std::string> framesOf(const std::vector<std::vector<std::string>>& frames, const std::string& trigger)
{
    std::vector<std::string> out;
    for (const std::vector<std::string>& calls : frames) {
        std::string line;
        for (const std::string& c : calls)
            if (c.compare(0, trigger.size() + 1, trigger + ".") == 0)
                line += (line.empty() ? "" : ",") + c.substr(trigger.size() + 1);
        if (!line.empty() && (out.empty() || (out.back() != line && out.back() != line + "*")))
            out.push_back(line);
        else if (!line.empty() && out.back() == line)
            out.back() += "*";
    }
    return out;
}

TEST_F(TriggerStartup, TheDemoTriggersWatchAMoverCrossingThem)
{
    // The program's own character services.
    ASSERT_NE(nullptr, gActorCharacterHooks.isCharacter);
    ASSERT_NE(nullptr, gActorCharacterHooks.getViewRecord);
    ASSERT_TRUE(prepare("triggers.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* gate = gGame.findActorByName("Gate");
    CActor* flow = gGame.findActorByName("Flow");
    CActor* mover = gGame.findActorByName("Mover");
    ASSERT_NE(nullptr, gate);
    ASSERT_NE(nullptr, flow);
    ASSERT_NE(nullptr, mover);
    ASSERT_EQ(&CTrigger::registryEntry, gate->getClassType());
    EXPECT_EQ(eTriggerActivation_Flow, static_cast<CTrigger*>(flow)->activationType);
    EXPECT_FALSE(isGameCharacter(mover));

    // Ride the path, as the level's script does, and keep the triggers
    // processed at any distance (the demo level has no rooms to be near).
    CCameraPathActor* path = static_cast<CCameraPathActor*>(gGame.findActorByName("Path"));
    ASSERT_NE(nullptr, path);
    if (!path->hasFollower(mover))
        gCameraPathHooks.addFollower(path, mover);
    for (CActor* a : {static_cast<CActor*>(path), gate, flow})
        asActorBase(a)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error << " " << path->getFollowerCount();
    std::vector<std::vector<std::string>> frames;
    for (int frame = 0; frame < 70; ++frame) {
        gTriggerCalls.clear();
        gGame.simStepPrePhysics();
        frames.push_back(gTriggerCalls);
    }
    EXPECT_EQ((std::vector<std::string>{"onActorEnter,onActorInside,onRisingEdge,onActive",
                                        "onActorInside,onActive*", "onactorLeave,onFallingEdge"}),
              framesOf(frames, "Gate"));
    EXPECT_EQ((std::vector<std::string>{"onactorEnterUpStream,onActorEnter,onActorInside", "onActorInside*",
                                        "onactorLeaveUpStream,onactorLeave"}),
              framesOf(frames, "Flow"));
}

}  // namespace
