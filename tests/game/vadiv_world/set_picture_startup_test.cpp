// The demo level set drawn by the program's own start-up (CGame::init on
// the demo disc, nothing installed by the test): a view in the hall looks
// through the doorway into the yard; the game streams the rooms in and
// draws a frame with the set's volumetric fog, which the rasteriser turns
// into a picture compared with its golden; then the same view through the
// collision view.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/vartable.h"
#include "engine/render/base_view.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"
#include "engine/world/set_display_list.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/game_views.h"
#include "game/vadiv/seam_list.h"
#include "sdk/gx/rast/rast.h"
#include "tests/game/demo_startup.h"
#include "tests/support/golden_picture.h"

namespace {

void keepSetFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

class DemoSetPicture : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoSetPicture, TheHallSeenThroughTheDoorwayIntoTheYard)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/set_display_list"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/set_display_list")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }
    loadAndPrepareDemoLevel();

    // The game's main view, from the hall's west end toward the doorway in
    // its east wall (+x).
    ASSERT_NE(nullptr, gRenderView);
    CGameView& view = *gRenderView;
    const CVector savedPosition = view.position, savedVisibilityPosition = view.visibilityPosition;
    const CEulerAngles savedOrientation = view.orientation;
    view.position = view.visibilityPosition = CVector(3, 5, 10);
    view.orientation = CEulerAngles(0, 1.5707964f, 0);
    CBaseView* const savedView = gGameViewList[0];
    const int savedCount = gGameViewCount;
    gGameViewList[0] = &view;
    gGameViewCount = 1;

    CRasterizer rast;
    SRastImage frame;
    rast.init();
    ASSERT_TRUE(rast.attach());
    rast.setFrameSink(keepSetFrame, &frame);

    // The start of play loads the rooms the view saw in its first frame
    // before the next frame draws.
    auto drawFrame = [] {
        CMini3D::acquireThreadOwnership();
        gSetDisplayListStats.reset();
        gGame.createDisplayList();
        gGame.renderDisplayList();
        CMini3D::toggle();
        CMini3D::releaseThreadOwnership();
    };
    drawFrame();
    gGame.gameLoopGo(false, false);
    CMini3D::acquireThreadOwnership();
    gPortalSet->processStreamingGeometry(true);
    CMini3D::releaseThreadOwnership();
    drawFrame();

    // Both rooms' geometry was drawn: the hall's walls and floor, and the
    // yard's ground through the doorway; the set's haze of volumetric fog
    // over them.
    EXPECT_EQ(300, gPortalSet->fogPosCount);
    EXPECT_EQ(3, gPortalSet->rooms[0].inUseFrames);
    EXPECT_EQ(3, gPortalSet->rooms[1].inUseFrames);
    // Nine parts of the two rooms and the hall's whole crate, whose
    // damaged looks and pieces are switched off; the crate stands behind
    // the view and is not drawn.
    EXPECT_EQ(10, gSetDisplayListStats.partsBucketed);
    EXPECT_EQ(2u, rast.frameCount());
    EXPECT_TRUE(matchesGolden("world_demo_set_hall", frame));
    EXPECT_EQ(0u, rast.problemCount());

    // The collision view, switched on by its developer switch: the views
    // ask for the rooms' collision trees instead of the set's geometry, and
    // the frame shows the collision triangles lit in white with their
    // flagged edges.
    const SRastImage hall = frame;
    ASSERT_NE(nullptr, gGVars->findMember("Rendering", "Render collision geometry"));
    gGVars->set("Rendering", "Render collision geometry", 1.0f, false);
    ASSERT_TRUE(gRenderCollisionGeometry);
    drawFrame();
    gGVars->set("Rendering", "Render collision geometry", 0.0f, false);
    EXPECT_EQ(0, gSetDisplayListStats.partsBucketed);
    EXPECT_EQ(3u, rast.frameCount());
    EXPECT_TRUE(matchesGolden("world_demo_set_collision", frame));
    EXPECT_NE(0u, rastCompareImages(hall, frame, kGoldenTolerance, false).differentPixels);
    EXPECT_EQ(0u, rast.problemCount());
    // Switched off, the set is drawn again.
    drawFrame();
    EXPECT_EQ(10, gSetDisplayListStats.partsBucketed);

    rast.kill();
    view.position = savedPosition;
    view.visibilityPosition = savedVisibilityPosition;
    view.orientation = savedOrientation;
    gGameViewList[0] = savedView;
    gGameViewCount = savedCount;
    gGame.unloadLevel();
}

}  // namespace
