// The shared fixture of the AI tests: CharacterWorldTest's level and
// characters with a navigation mesh built from floor quads, and a walking
// character (CAiWalker, a CFixtureCharacter) that owns an AI controller and
// whose "walk animation" gives root motion in proportion to its forward
// request, so that the program's own frame steps move it.
//
// A test controller (CAiTestController) counts the goals' enter, leave,
// arrival and failure notices through its own goal classes. Names here are
// unique in the test folder (its files share unity sources).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/actors/physics_object.h"
#include "engine/core/scratch.h"
#include "engine/file/qmstream_memory.h"
#include "engine/script/vesko_frame.h"
#include "engine/world/navmesh.h"
#include "game/actors/ai_controller.h"
#include "game/actors/obstacle_avoid.h"
#include "tests/engine/anim/lookat_fixture.h"
#include "tests/game/actors/character_fixture.h"
#include "tests/support/nav_mesh_load.h"

// Feet a walker's animation carries it per second at a full forward request.
constexpr float kAiWalkSpeed = 6.0f;
constexpr float kAiFrame = 1.0f / 30.0f;

// Counts of the goals' notices, per goal type.
struct SAiGoalCounts {
    int enters = 0, leaves = 0, arrivals = 0, failures = 0, processed = 0;
    int lastFailure = -1;
};

inline SAiGoalCounts* aiGoalCounts()
{
    static SAiGoalCounts counts[eGoalType_Count];
    return counts;
}

// The four goals with counters; otherwise as built.
template <class G>
class CAiCountedGoal : public G {
public:
    explicit CAiCountedGoal(CCharacter* owner) : G(owner) {}
    SAiGoalCounts& n() { return aiGoalCounts()[this->type]; }
    void enter() override
    {
        ++n().enters;
        G::enter();
    }
    void leave() override
    {
        ++n().leaves;
        G::leave();
    }
    void process(float dt) override
    {
        ++n().processed;
        G::process(dt);
    }
    void notifyDestinationReached() override
    {
        ++n().arrivals;
        G::notifyDestinationReached();
    }
    void notifyPathfindFailed(ESolveStatus status) override
    {
        ++n().failures;
        n().lastFailure = status;
        G::notifyPathfindFailed(status);
    }
};

class CAiTestController : public CAiControllerBase {
public:
    using CAiControllerBase::CAiControllerBase;
    CAIGoal* createNewGoal(EGoalType type) override
    {
        switch (type) {
        case eGoalType_Idle:
            return new CAiCountedGoal<CIdleGoal>(owner);
        case eGoalType_FollowActor:
            return new CAiCountedGoal<CFollowActorGoal>(owner);
        case eGoalType_GoToPoint:
            return new CAiCountedGoal<CGoToPointGoal>(owner);
        case eGoalType_Patrol:
            return new CAiCountedGoal<CPatrolGoal>(owner);
        default:
            return CAiControllerBase::createNewGoal(type);
        }
    }
    // Protected steps, open to the tests.
    using CAiControllerBase::smoothPathStart;
    using CAiControllerBase::calcObstacleAvoidanceOffset;
    using CAiControllerBase::shoveObstacles;
};

// A character that owns a counting controller from birth (so its set-up
// starts the controller) and walks by root motion.
class CAiWalker : public CFixtureCharacter {
public:
    CAiWalker() { setAiController(new CAiTestController(this)); }
    CAiTestController* ai() const { return static_cast<CAiTestController*>(getAiController()); }
    // The walk animation: root motion forward in body axes, in proportion
    // to the forward request.
    void filterWalkRunPct(float dt) override
    {
        ++walkFilterCalls;
        if (modelInstance && movementRequest.z > 0.0f)
            modelInstance->movement = CVector(0.0f, 0.0f, kAiWalkSpeed * dt * movementRequest.z);
    }
    int walkFilterCalls = 0;
};

// One recorded walk-end event.
struct SAiWalkEnd {
    CActor* who;
    std::string destination;
};

inline std::vector<SAiWalkEnd>& aiWalkEnds()
{
    static std::vector<SAiWalkEnd> calls;
    return calls;
}

inline void recordAiWalkEnd(void* frame)
{
    aiWalkEnds().push_back({wordToPtr<CActor>(veskoFrameWord(frame, 0)), veskoFrameText(frame, 4)});
}

// A floor quad of the navigation mesh from (x0, z0) to (x1, z1) at y 0.
inline nav_write::SOutline aiNavQuad(float x0, float z0, float x1, float z1)
{
    nav_write::SOutline o;
    o.corners = {CVector(x0, 0, z0), CVector(x0, 0, z1), CVector(x1, 0, z1), CVector(x1, 0, z0)};
    return o;
}

class AiWorldTest : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        if (!gScratchMemory)
            initScratchMemory();
        for (int i = 0; i < eGoalType_Count; ++i)
            aiGoalCounts()[i] = SAiGoalCounts();
        aiWalkEnds().clear();
        char reason[kVeskoErrorBufferSize] = {};
        ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(
                               0, VeskoExport::eKind_Native, kWalkEndEvent,
                               int(ptrToWord(reinterpret_cast<void*>(&recordAiWalkEnd))), reason))
            << reason;
        loadLevel(character_world::flatFloor());
        // Physics objects stand in the AI's way; the obstacle grids share
        // their work areas.
        if (!gActorClassRegistry->findByClassName("CPhysicsObject"))
            CPhysicsObject::initClass(gActorClassRegistry);
        CObstacleAvoid::resetSharedWorkAreas();
    }
    void TearDown() override
    {
        gNavMesh->empty();
        if (gGameBase)
            gGameBase->setCheat(kCheatStopAI, 0);
        CharacterWorldTest::TearDown();
        // The rig outlives the character that animates it.
        rig.reset();
    }

    // Loads the quads as the navigation mesh.
    void loadNav(const HostVector<nav_write::SOutline>& outlines)
    {
        HostString error;
        ASSERT_TRUE(nav_write::loadFloorMesh(outlines, error)) << error;
    }
    // One open floor over -40..40.
    void loadOpenNav() { loadNav({aiNavQuad(-40, -40, 40, 40)}); }

    // A walker at `at`, facing +z, set up (its controller idle), in the
    // kinematic mode, animating a small rig's instance, with the recording
    // walk-end event. One walker a test: the rigs share the animation
    // cache, which one rig empties when it goes.
    CAiWalker* makeWalker(const CVector& at)
    {
        if (rig) {
            ADD_FAILURE() << "one walker a test";
            return nullptr;
        }
        CAiWalker* w = makeCharacterOf<CAiWalker>(at);
        if (!w)
            return nullptr;
        rig.reset(new lookat_test::CLookRig);
        w->setModelInstance(&rig->instance);
        w->walkEndEvent.setData(kWalkEndEvent);
        return w;
    }
    // The program's frame steps of one character.
    void runFrames(CCharacter* c, int n, float dt = kAiFrame)
    {
        game->setFrameTime(dt);
        for (int i = 0; i < n; ++i) {
            c->processAutonomy(dt);
            c->process(dt);
            c->processInterpolation(dt);
        }
    }
    // A script go-to-point command (lock 2).
    static void goTo(CAiControllerBase* ai, const CVector& where, float tolerance = 1.0f, CActor* actor = nullptr)
    {
        CAiControllerBase::SCommand command;
        command.type = eGoalType_GoToPoint;
        command.fromScript = true;
        command.actor = actor;
        command.destination = where;
        command.atDestTol = tolerance;
        ai->setCommand(command);
    }
    static SAiGoalCounts& counts(EGoalType type) { return aiGoalCounts()[type]; }

    std::unique_ptr<lookat_test::CLookRig> rig;

    static constexpr const char* kWalkEndEvent = "void AiWalker_onWalkEnd(@CCharacter character, String destination)";
};

// The open level's navigation with one walker standing at the origin.
class AiWalkerTest : public AiWorldTest {
protected:
    void SetUp() override
    {
        AiWorldTest::SetUp();
        loadOpenNav();
        walker = makeWalker(CVector(0, 0, 0));
        ASSERT_NE(nullptr, walker);
        ai = walker->ai();
    }

    CAiWalker* walker = nullptr;
    CAiTestController* ai = nullptr;
};
