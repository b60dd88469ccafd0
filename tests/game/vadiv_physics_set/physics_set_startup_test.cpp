// The level's set geom through the program's own start-up (CGame::init on
// the demo disc, nothing installed by the test): the program fills the
// physics manager's and the broad phase's level-set hooks, preparing the
// demo level makes the set geom, and a box dropped in the hall comes to rest
// on its floor through the world's tree walks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/collide/collide_world_hooks.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/set_geom.h"
#include "engine/physics/set_sweep.h"
#include "engine/physics/sweep_space.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoPhysicsSetStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoPhysicsSetStartup, TheProgramFillsTheLevelSetHooks)
{
    EXPECT_TRUE(isSeamLibraryBuilt("engine_physics/levelset"));
    int rows = 0;
    for (int i = 0; i < kSeamEntryCount; ++i) {
        if (std::strcmp(kSeamEntries[i].library, "engine_physics/levelset") != 0)
            continue;
        rows++;
        EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(gPhysicsLevelSetHooks.createSet, &CreateSet);
    EXPECT_EQ(gSweepSetCollisionHooks.tunnelCompositeBodies, &tunnelCompositeBodies);
}

TEST_F(DemoPhysicsSetStartup, ABoxDroppedOnTheDemoFloorRestsOnIt)
{
    loadAndPrepareDemoLevel();
    ASSERT_NE(odeSetID, nullptr);
    EXPECT_EQ(odeSetID->classId, eGeomClass_Set);
    ASSERT_NE(gCollisionTreeWalks.setRoot, nullptr);
    ASSERT_NE(gCollisionTreeWalks.setRoot(), nullptr) << "the demo set's tree";

    dxGeom* box = CreateBox(gPhysics->mainSpace, 1.0f, 1.0f, 1.0f);
    dxBody* body = BodyCreate(gPhysics->mainWorld);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(body, &m);
    BodySetPosition(body, 6.0f, 3.0f, 5.0f);
    BodyEnable(body);
    GeomSetBody(box, body);

    // Three seconds of play: the fall, the landing and the settling.
    for (int frame = 0; frame < 75; ++frame)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_NEAR(body->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(body->position[0], 6.0f, 0.1f);
    EXPECT_NEAR(body->position[2], 5.0f, 0.1f);

    GeomDestroy(box);
    BodyDestroy(body);
}

}  // namespace
