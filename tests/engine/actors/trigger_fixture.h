// Fixture of the trigger tests: a fresh game base with the actor classes
// registered, the character services installed, and recorders bound to
// the ten trigger events, which log each call as "<event>" or
// "<event>:<actor name>" (":-" for a null actor).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/actors/character_services.h"
#include "engine/actors/trigger.h"
#include "engine/actors/waypoint.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/euler_angles.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/actor_classes.h"
#include "game/actors/character.h"

namespace trigger_test {

// Event keys of the trigger's properties, in declaration order, with the
// names the log uses.
const char* const kTriggerEventKeys[kTriggerEventCount] = {
    "onEvent",         "risingEdgeEvent",         "fallingEdgeEvent",          "actorEnterEvent",
    "actorInsideEvent", "actorLeaveEvent",        "actorEnterUpStreamEvent",   "actorEnterDownStreamEvent",
    "actorLeaveUpStreamEvent", "actorLeaveDownStreamEvent",
};
const char* const kTriggerLogNames[kTriggerEventCount] = {
    "on", "rising", "falling", "enter", "inside", "leave", "enterUp", "enterDown", "leaveUp", "leaveDown",
};

inline std::vector<std::string>& triggerLog()
{
    static std::vector<std::string> log;
    return log;
}

// For each recorded call, whether the trigger raising it was enabled then.
inline std::vector<bool>& triggerEnabledAtCall()
{
    static std::vector<bool> log;
    return log;
}

template <int N> void recordTriggerEvent(void* frame)
{
    uint32_t triggerWord = 0;
    std::memcpy(&triggerWord, frame, 4);
    const CActor* trigger = wordToPtr<CActor>(triggerWord);
    triggerEnabledAtCall().push_back(trigger && asActorBase(trigger)->isEnabled());
    std::string line = kTriggerLogNames[N];
    // The edge events pass the trigger alone.
    if (N != 1 && N != 2) {
        uint32_t word = 0;
        std::memcpy(&word, static_cast<const uint8_t*>(frame) + 4, 4);
        const CActor* actor = wordToPtr<CActor>(word);
        line += std::string(":") + (actor ? asActorBase(actor)->getName() : "-");
    }
    triggerLog().push_back(line);
}

// The export key of event N's recorder.
inline std::string triggerEventText(int n)
{
    return std::string("void Test_") + kTriggerLogNames[n] + "(@CTrigger trigger, @CActor triggerActor)";
}

class CTriggerTestGame : public CGameBase {
public:
    using CGameBase::CGameBase;
};

class TriggerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        static bool registered = false;
        VeskoVirtualMachine::init();
        if (!registered) {
            registered = true;
            if (!gActorClassRegistry->findByClassName("CActorBase"))
                CActorBase::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CActor"))
                CActor::initClass(gActorClassRegistry);
            if (!gActorClassRegistry->findByClassName("CTrigger"))
                registerActorClasses(gActorClassRegistry);
        }
        // Registration exports the script class once; a later machine needs
        // it again.
        char key[256] = {};
        VeskoVirtualMachine::buildNativeFunctionKey("CTrigger", "void setMaxHitPoints(float newMaxHitPoints)", key,
                                                    sizeof key);
        if (!VeskoVirtualMachine::findExport(key))
            CTrigger::exportScriptClass();
        installCharacterServices();
        void (*const recorders[kTriggerEventCount])(void*) = {
            &recordTriggerEvent<0>, &recordTriggerEvent<1>, &recordTriggerEvent<2>, &recordTriggerEvent<3>,
            &recordTriggerEvent<4>, &recordTriggerEvent<5>, &recordTriggerEvent<6>, &recordTriggerEvent<7>,
            &recordTriggerEvent<8>, &recordTriggerEvent<9>,
        };
        for (int i = 0; i < kTriggerEventCount; ++i) {
            char reason[kVeskoErrorBufferSize] = {};
            ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, triggerEventText(i).c_str(),
                                                             int(ptrToWord(reinterpret_cast<void*>(recorders[i]))),
                                                             reason))
                << reason;
        }
        triggerLog().clear();
        // Event texts bind at set-up, as a level's do.
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
        savedGame = gGameBase;
        game = new CTriggerTestGame;
    }
    void TearDown() override
    {
        for (CActor* a : actors)
            deleteActor(a);
        actors.clear();
        for (CActor*& hero : gHeroList)
            hero = nullptr;
        gHeroCount = 0;
        delete game;
        game = nullptr;
        // The game object the program had before (its destructor cleared
        // the global), for the suites that follow in this process.
        gGameBase = savedGame;
        gActorCharacterHooks = {};
        CEventBase::allowLateBinding = savedLateBinding;
        VeskoVirtualMachine::kill();
    }

    // A trigger at the origin, turned by heading, with the events named (by
    // their log index), not yet set up.
    CTrigger* makeTrigger(int activation, std::initializer_list<int> eventsSet, float heading = 0.0f)
    {
        CTrigger* t = new CTrigger;
        std::snprintf(asActorBase(t)->name, CActorBase::kNameSize, "Gate");
        t->activationType = activation;
        t->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, heading, 0));
        CEventCommand* all[kTriggerEventCount] = {
            &t->onEvent,          &t->risingEdgeEvent,         &t->fallingEdgeEvent,       &t->actorEnterEvent,
            &t->actorInsideEvent, &t->actorLeaveEvent,         &t->actorEnterUpStreamEvent, &t->actorEnterDownStreamEvent,
            &t->actorLeaveUpStreamEvent, &t->actorLeaveDownStreamEvent,
        };
        for (int n : eventsSet)
            all[n]->setData(triggerEventText(n).c_str());
        game->addActorToList(t);
        actors.push_back(t);
        return t;
    }
    // A small actor (a waypoint, 1 x 1 x 1 from its origin up) named name.
    CWayPoint* makeMover(const char* name, const CVector& at)
    {
        CWayPoint* w = new CWayPoint;
        std::snprintf(asActorBase(w)->name, CActorBase::kNameSize, "%s", name);
        game->addActorToList(w);
        actors.push_back(w);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(w->setup(error, warnings)) << static_cast<const char*>(error);
        moveTo(w, at);
        return w;
    }
    // Places the actor so that its bounds centre is at `centre`.
    // Exports native functions under their declaration texts, for events
    // to name.
    static void exportNatives(std::initializer_list<std::pair<const char*, void (*)(void*)>> natives)
    {
        for (const auto& n : natives) {
            char reason[kVeskoErrorBufferSize] = {};
            ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, n.first,
                                                             int(ptrToWord(reinterpret_cast<void*>(n.second))),
                                                             reason))
                << reason;
        }
    }
    static void moveTo(CActor* actor, const CVector& centre)
    {
        asActorBase(actor)->warpToEulerAngles(centre - CVector(0, 0.5f, 0), CEulerAngles(0, 0, 0));
    }
    bool setUp(CTrigger* t, CStrList* warningsOut = nullptr)
    {
        FastString error;
        CStrList warnings;
        const bool ok = t->setup(error, warnings);
        lastError = static_cast<const char*>(error);
        if (warningsOut)
            for (int i = 0; i < warnings.count; ++i)
                warningsOut->add(warnings[i]);
        return ok;
    }
    // One frame of the trigger, returning the events it raised.
    std::vector<std::string> frame(CTrigger* t, float dt = 1.0f / 30.0f)
    {
        triggerLog().clear();
        if (asActorBase(t)->isEnabled())
            t->processAutonomy(dt);
        return triggerLog();
    }

    CTriggerTestGame* game = nullptr;
    CGameBase* savedGame = nullptr;
    bool savedLateBinding = false;
    std::vector<CActor*> actors;
    std::string lastError;
};

using Events = std::vector<std::string>;

}  // namespace trigger_test
