// The demo disc's physics level through the game as the program brings it
// up (CGame::init on a copy of the demo disc, nothing installed by the
// test): the chain built by phystool loads as a physics object, its hinge
// joins it to the world on the first frame and holds it up while it
// swings, and the barrier and the box test stand as placed. The actor_sim
// tool, which runs such levels headless, knows the very classes the game's
// start-up registered.
#include <gtest/gtest.h>

#include "engine/actors/barrier.h"
#include "engine/actors/joint_actors.h"
#include "engine/actors/physics_box_test.h"
#include "engine/actors/physics_object.h"
#include "engine/physics/body.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/entity/entity_registry.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/tool_runner.h"

#include <string>

namespace {

class PhysicsActorsStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (copyDisc("physicsdisc", "world/physics.lvl"))
            startGame();
    }
};

TEST_F(PhysicsActorsStartup, TheDemoChainHangsFromItsHinge)
{
    ASSERT_TRUE(prepare("physics.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    CActor* chainActor = gGame.findActorByName("Chain");
    CActor* hingeActor = gGame.findActorByName("Chain_Hinge");
    ASSERT_NE(nullptr, chainActor);
    ASSERT_NE(nullptr, hingeActor);
    ASSERT_EQ(&CPhysicsObject::registryEntry, chainActor->getClassType());
    ASSERT_EQ(&CHingeActor::registryEntry, hingeActor->getClassType());
    CPhysicsObject* chain = static_cast<CPhysicsObject*>(asActorBase(chainActor));
    CHingeActor* hinge = static_cast<CHingeActor*>(asActorBase(hingeActor));
    ASSERT_NE(nullptr, chain->definition);
    EXPECT_STREQ(chain->definition->name, "DemoChain");
    EXPECT_EQ(chain->definition->components.n(), 3);
    EXPECT_EQ(hinge->object1, chain);
    EXPECT_EQ(hinge->getAngle(), 0.0f);

    CActor* fence = gGame.findActorByName("Crate_Fence");
    ASSERT_NE(nullptr, fence);
    EXPECT_EQ(&CBarrier::registryEntry, fence->getClassType());
    CActor* tumblers = gGame.findActorByName("Tumblers");
    ASSERT_NE(nullptr, tumblers);
    EXPECT_EQ(static_cast<CBoxTest*>(asActorBase(tumblers))->boxCount, 6);

    for (CActor* a : {chainActor, hingeActor, tumblers})
        asActorBase(a)->actorFlags |= kActorFlagAlwaysProcess;
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    gGame.simStepPrePhysics();
    dxBody* body = chain->getODEBody(nullptr);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(JointGetBody(hinge->joint, 0), body);
    // Pushed sideways, it swings about the hinge and stays hung from it.
    BodyEnable(body);
    BodySetLinearVel(body, 0, 0, 6.0f);
    for (int frame = 0; frame < 50; ++frame) {
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        gGame.simStepPrePhysics();
    }
    EXPECT_NE(hinge->getAngle(), 0.0f);
    EXPECT_LE(hinge->getAngle(), 61.0f);
    EXPECT_GE(hinge->getAngle(), -61.0f);
    EXPECT_GT(chain->pos.y, 7.0f);
}

// Both register from the one class list: the tool lists the game's
// registry, class for class and in the same order.
TEST_F(PhysicsActorsStartup, ActorSimListsEveryClassTheGameRegistered)
{
    std::string output;
    ASSERT_EQ(0, runCommand(toolPath("actor_sim") + " --list-classes", output)) << output;
    std::string listed;
    for (size_t at = output.find("class "); at != std::string::npos; at = output.find("\nclass ", at + 1)) {
        const size_t from = output[at] == '\n' ? at + 1 : at;
        const size_t end = output.find_first_of(" \n", from + 6);
        listed += output.substr(from + 6, end - from - 6) + "\n";
    }
    std::string registered;
    for (int i = 0; i < gActorClassRegistry->getCount(); ++i)
        registered += std::string(gActorClassRegistry->findByIndex(i)->name) + "\n";
    EXPECT_GT(gActorClassRegistry->getCount(), 70);
    EXPECT_EQ(listed, registered);
}

}  // namespace
