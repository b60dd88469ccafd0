// Room streaming as the program brings it up (CGame::init on the demo disc,
// no seams installed by the test): the demo set loads through the level's
// seams with its streaming heap, the game's start of play makes the next
// frame's streaming step load the rooms a view in the hall sees (and the
// hall's probe its textures), the sim
// distances answer through the game loop's seams, and unloading gives the
// heap back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/render/base_view.h"
#include "engine/render/mini3d.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_set.h"
#include "engine/world/streaming.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoStreamingStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoStreamingStartup, TheDemoSetsRoomsStreamInThroughTheProgramsSeams)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/streaming")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    FastString error;
    CStrList warnings, errors;
    ASSERT_TRUE(gLevelSystems.loadSet("demo", error, warnings)) << (const char*)error;
    ASSERT_TRUE(gLevelPrepSystems.cacheSet(errors, warnings));
    ASSERT_NE(nullptr, gBigHeap);
    EXPECT_TRUE(gGeometryStreaming.streamingGeometryIsEnabled);
    const int hall = gPortalSet->findRoomByName("hall"), yard = gPortalSet->findRoomByName("yard");
    ASSERT_GE(hall, 0);
    ASSERT_GE(yard, 0);
    EXPECT_FALSE(gPortalSet->rooms[hall].isStreamingGeometryLoaded());

    // A view in the hall looking at the doorway in its east wall (+x).
    CBaseView view;
    view.position = view.visibilityPosition = CVector(4, 4, 10);
    view.orientation = CEulerAngles(0, 1.5707964f, 0);
    view.windowX2 = 640;
    view.windowY2 = 480;
    CBaseView* const savedView = gGameViewList[0];
    const int savedCount = gGameViewCount;
    gGameViewList[0] = &view;
    gGameViewCount = 1;

    // The start of play: the next streaming step loads what the view sees
    // before it returns.
    gGame.gameLoopGo(false, false);
    CMini3D::acquireThreadOwnership();
    gPortalSet->processStreamingGeometry(true);
    CMini3D::releaseThreadOwnership();
    EXPECT_EQ(eRoomPriority_Visible, gGeometryStreaming.roomPriorityList[hall]);
    EXPECT_EQ(eRoomPriority_Visible, gGeometryStreaming.roomPriorityList[yard]);
    EXPECT_TRUE(gPortalSet->rooms[hall].isStreamingGeometryLoaded());
    EXPECT_TRUE(gPortalSet->rooms[yard].isStreamingGeometryLoaded());
    // The hall's parts draw from its block.
    const CRoom& room = gPortalSet->rooms[hall];
    for (int i = 0; i < room.renderPartCount; ++i)
        EXPECT_TRUE(room.renderParts[i].isDrawable()) << i;
    EXPECT_TRUE(CMini3D::isTextureLoaded(const_cast<textureStruct*>(&room.lightmap.texture)));
    // The hall's probe takes its textures from the hall's block.
    ASSERT_EQ(1, room.probeCount);
    EXPECT_EQ(hall, gPortalSet->probes[room.probes[0]].registeredRoom);

    // Sim distances: a player in the hall, 6 units from the shared wall.
    gGameLoopSystems.resetSimDistances();
    gGameLoopSystems.updateSimDistancesFromPoint(CVector(14, 1, 10));
    EXPECT_EQ(0.0f, gGameLoopSystems.getRoomSimDistance(hall));
    EXPECT_FLOAT_EQ(6.0f, gGameLoopSystems.getRoomSimDistance(yard));
    EXPECT_GT(gGameLoopSystems.getRoomSimDistance(7), 1e20f);

    gGameViewList[0] = savedView;
    gGameViewCount = savedCount;
    gLevelPrepSystems.unloadSet();
    EXPECT_EQ(nullptr, gBigHeap);
}

}  // namespace
