// The demo disc's physics level through the game as the program brings it
// up (CGame::init on a copy of the demo disc, nothing installed by the
// test): the chain built by phystool loads as a physics object, its hinge
// joins it to the world on the first frame and holds it up while it
// swings, and the barrier and the box test stand as placed.
#include <gtest/gtest.h>

#include "engine/actors/barrier.h"
#include "engine/actors/joint_actors.h"
#include "engine/actors/physics_box_test.h"
#include "engine/actors/physics_object.h"
#include "engine/physics/body.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "tests/game/scratch_disc_startup.h"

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

}  // namespace
