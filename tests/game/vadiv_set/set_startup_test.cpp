// The demo level set through the program's own start-up (CGame::init on the
// demo disc, nothing installed by the test): the demo level names its set,
// preparing the level loads it through the level seams, its rooms are the
// actors' room table and its scripts' objects, and the rooms the game's
// views see come back through the views' seam.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/anim/streaming_cinemat_world.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/level_systems.h"
#include "engine/render/base_view.h"
#include "engine/game/levelprep_systems.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoSetStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoSetStartup, TheDemoLevelLoadsItsTwoRoomSet)
{
    for (const char* library : {"engine_world/set", "engine_actors/wind"})
        EXPECT_TRUE(isSeamLibraryBuilt(library)) << library;

    loadAndPrepareDemoLevel();
    CStrList warnings;
    ASSERT_STREQ("demo.bst", gLevelSystems.getLoadedSetName());

    const CPortalSet& set = *gPortalSet;
    EXPECT_STREQ("demo", set.setName);
    ASSERT_EQ(2, set.roomCount);
    EXPECT_STREQ("hall", set.rooms[0].name);
    EXPECT_TRUE(set.rooms[1].isOutdoor);
    EXPECT_EQ(1, set.doorwayCount);
    EXPECT_EQ(1, set.lightCount);
    EXPECT_EQ(1, set.probeCount);
    EXPECT_TRUE(CPortalSet::sceneInitted);
    EXPECT_EQ(0, set.findRoomForPoint(CVector(5, 1, 5)));
    EXPECT_EQ(1, set.findRoomForPoint(CVector(40, 1, 5)));
    EXPECT_EQ(&set.rooms[1], gActorWorldHooks.getRoom(1));
    EXPECT_EQ(2, gLevelPrepSystems.getSetScriptObjectCount(eSetScriptObject_Room));

    // The rooms the game's views see, each once and only the set's.
    CBaseView view;
    const int seen[4] = {1, 0, 1, 9};
    std::memcpy(view.visibleRooms, seen, sizeof seen);
    view.visibleRoomCount = 4;
    CBaseView* const savedView = gGameViewList[0];
    const int savedCount = gGameViewCount;
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    int rooms[8] = {};
    EXPECT_EQ(2, gGameLoopSystems.getGameViewRooms(rooms, 8));
    EXPECT_EQ(1, rooms[0]);
    EXPECT_EQ(0, rooms[1]);
    gGameViewList[0] = savedView;
    gGameViewCount = savedCount;

    // Its materials' textures and the sky cache from the disc.
    CStrList cacheErrors;
    EXPECT_TRUE(gLevelPrepSystems.cacheSet(cacheErrors, warnings)) << (cacheErrors.count ? cacheErrors[0] : "");

    gGame.unloadLevel();
}

// Streamed cinematics reach the loaded set's rooms and flags through the
// world's seam as the program's start-up fills it.
TEST_F(DemoSetStartup, StreamedCinematicsReachTheDemoSetsRooms)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/cinematics"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/cinematics")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    loadAndPrepareDemoLevel();
    CPortalSet& set = *gPortalSet;
    ASSERT_EQ(2, streamingCinematRoomCount());
    setStreamingCinematRoomWanted(1, true);
    setStreamingCinematRoomWanted(2, true);  // outside the set: ignored
    setStreamingCinematLevelFlag(true);
    EXPECT_EQ(0, set.rooms[0].wantedByCinematic);
    EXPECT_EQ(1, set.rooms[1].wantedByCinematic);
    EXPECT_EQ(1, set.cinematicStreaming);
    EXPECT_LT(findStreamingCinematBreaker("no such part"), 0);
    clearStreamingCinematFlags();
    EXPECT_EQ(0, set.rooms[1].wantedByCinematic);
    EXPECT_EQ(0, set.cinematicStreaming);
    gGame.unloadLevel();
}

}  // namespace
