// The room BSP as the program brings it up (CGame::init, no seams installed
// by the test): the actor base files actors in gPortalSet's BSP when they
// are placed, re-files them when they move and takes them out when they
// go.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/filed_actor.h"

namespace {

class DemoBspStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.sky"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoBspStartup, ActorsAreFiledThroughTheProgramsSeams)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gActorBspHooks")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }

    // Two rooms side by side along x.
    CRoom rooms[2];
    rooms[0].bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(100, 50, 100));
    rooms[1].bounds = CBoundingBox3D(CVector(100, 0, 0), CVector(200, 50, 100));
    CRoom* const savedRooms = gPortalSet->rooms;
    const int savedCount = gPortalSet->roomCount;
    gPortalSet->rooms = rooms;
    gPortalSet->roomCount = 2;
    loadRoomBsp(rooms, 2);

    CFiledActor* actor = new CFiledActor;
    const CVector inFirst(50, 10, 50), inSecond(150, 10, 50), onWall(100, 10, 50);
    actor->setPos(&inFirst, nullptr);
    actor->insertIntoBsp();
    EXPECT_GE(actor->bspNode, 0);
    EXPECT_EQ(actor->centerRoom, 0);
    EXPECT_EQ(actorsInNodesCount, 1);

    actor->setPos(&inSecond, nullptr);
    EXPECT_EQ(actor->centerRoom, 1);
    EXPECT_EQ(actor->roomCount, 1);
    actor->setPos(&onWall, nullptr);
    EXPECT_EQ(actor->roomCount, 2);
    CActor* found[2];
    EXPECT_EQ(gPortalSet->findActorsInVicinity(onWall, 5, found, 2, "CFiledActor", 0xFFFFFFFFu), 1);
    EXPECT_EQ(actorsInNodesCount, 1);

    delete actor;
    EXPECT_EQ(actorsInNodesCount, 0);
    CPortalSet::resetBsp();
    gPortalSet->rooms = savedRooms;
    gPortalSet->roomCount = savedCount;
}

}  // namespace
