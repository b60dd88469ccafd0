// The navigation mesh as the program brings it up (CGame::init on the demo
// disc, no seams installed by the test): the demo level's set carries a
// mesh of six polygons in two parts, the level's AI set-up resets it
// through the game loop's seam, the closest polygon answers for points in
// both rooms, and the path from the hall to the yard runs through the
// doorway. The obstacle avoidance is reset and aged through the same table.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/world/navmesh.h"
#include "engine/world/obsavoid.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoNavigationStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoNavigationStartup, TheDemoLevelsPathFromHallToYardRunsThroughTheDoorway)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gGameLoopSystems") &&
            (std::strstr(kSeamEntries[i].entry, "NavMesh") || std::strstr(kSeamEntries[i].entry, "ObstacleAvoidance"))) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    EXPECT_NE(nullptr, gLevelPrepSystems.emptyNavMesh);
    loadAndPrepareDemoLevel();
    ASSERT_NE(nullptr, gNavMesh);
    ASSERT_EQ(6, gNavMesh->numPolys);
    EXPECT_EQ(2, gNavMesh->numParts);
    EXPECT_EQ(1, gNavMesh->numComponents);
    EXPECT_TRUE(gNavMesh->getPartEnabledByName("hall"));
    EXPECT_TRUE(gNavMesh->getPartEnabledByName("YARD"));

    // The closest polygon: inside one in the hall, beside the yard's far
    // side.
    SNavPoly* poly = nullptr;
    CVector closest;
    ASSERT_TRUE(gNavMesh->findClosestPoly(CVector(15, 0.5f, 10), 2.0f, -1, &poly, &closest, 5, false, nullptr,
                                          nullptr, 0.0f));
    EXPECT_EQ(&gNavMesh->polys[2], poly);
    EXPECT_EQ(CVector(15, 0.5f, 10), closest);
    ASSERT_TRUE(gNavMesh->findClosestPoly(CVector(61, 0, 5), 2.0f, -1, &poly, &closest, 5, false, nullptr, nullptr,
                                          0.0f));
    EXPECT_EQ(&gNavMesh->polys[5], poly);
    EXPECT_EQ(CVector(60, 0, 5), closest);

    // The doorway's edge keeps 2.0 from the walls beside it.
    const SNavPoly& door = gNavMesh->polys[2];
    EXPECT_EQ(&gNavMesh->polys[4], door.neighbours[2]);
    EXPECT_EQ(2.0f, gNavMesh->edges[door.edges[2]].clearance[0]);

    SNavMeshPathQuery q;
    q.start = CVector(5, 0, 3);
    q.goal = CVector(50, 0, 16);
    gNavMesh->solve(&q);
    ASSERT_EQ(eSolveStatus_Solved, q.status);
    ASSERT_GE(q.numPathPoints, 3);
    EXPECT_EQ(q.start, q.path[0]);
    EXPECT_EQ(q.goal, q.path[q.numPathPoints - 1]);
    bool crossed = false;
    for (int i = 1; i < q.numPathPoints; ++i) {
        const CVector& a = q.path[i - 1];
        const CVector& b = q.path[i];
        if ((a.x < 20.0f) == (b.x < 20.0f))
            continue;
        crossed = true;
        const float z = a.z + (b.z - a.z) * (20.0f - a.x) / (b.x - a.x);
        EXPECT_GE(z, 8.0f) << i;
        EXPECT_LE(z, 12.0f) << i;
    }
    EXPECT_TRUE(crossed);
    // An agent wider than the doorway finds no way.
    SNavMeshPathQuery wide;
    wide.start = q.start;
    wide.goal = q.goal;
    wide.minimumRadius = 2.5f;
    gNavMesh->solve(&wide);
    EXPECT_EQ(eSolveStatus_NoPath, wide.status);

    // Closing the yard from a script's point of view: no path either.
    gNavMesh->enablePartByName("yard", false);
    SNavMeshPathQuery closed;
    closed.start = q.start;
    closed.goal = q.goal;
    gNavMesh->solve(&closed);
    EXPECT_NE(eSolveStatus_Solved, closed.status);
    gGameLoopSystems.resetNavMesh();
    EXPECT_TRUE(gNavMesh->getPartEnabledByName("yard"));
    gLevelPrepSystems.emptyNavMesh();
    EXPECT_EQ(0, gNavMesh->numPolys);

    // A cached answer ages with the frames and goes at the AI's reset.
    ASSERT_NE(nullptr, gObstacleAvoidance);
    auto* node = gObstacleAvoidance->collCache._add();
    ASSERT_NE(nullptr, node);
    *node->item() = {nullptr, 0, CVector(0, 0, 0), CVector(0, 0, 0), nullptr, 1.0f};
    gGameLoopSystems.processObstacleAvoidance(0.25f);
    EXPECT_FLOAT_EQ(0.75f, node->item()->timeToLive);
    gGameLoopSystems.resetObstacleAvoidance();
    EXPECT_EQ(nullptr, gObstacleAvoidance->collCache.head);
}

}  // namespace
