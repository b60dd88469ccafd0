// The level set's part of the views' lit passes, through the services the
// world installs: wire-frame modes in the recorded stream, the set's fog,
// the clear, the dynamic lights' blends on the set and the water switches.
#include "engine/render/base_view.h"
#include "engine/render/view_world.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/water.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_visibility.h"
#include "tests/engine/render/render_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace portalsetdrawtest {

// Renders through a view, or calls the set directly, and checks what reaches the graphics layer:
// the draw log, the render state left behind and the trace each node callback writes. A typical
// test sets fields of the global level set, has the fixture build and render a one-node display
// list, and compares this trace with the expected passes. The set, the water, the light queue and
// the view hooks are globals, so the fixture puts them back after each test. The hooks must be
// installed before anything is rendered, since the views reach the set through them.
std::vector<std::string> gTrace;

// Records the pass, the fill mode and the fog start, and draws a triangle.
void drawTriangle(SDisplayListCallbackInfo* info)
{
    // One entry per pass, such as "box@3 fill 2 fog": the node's user data, the render mode, the
    // fill mode, and the fog mark when the fog start is below 1e19. A huge start thus counts as no
    // fog.
    gTrace.push_back(std::string(static_cast<const char*>(info->node->userData)) + "@" +
                     std::to_string(info->context.renderMode) + " fill " + std::to_string(CMini3D::fillMode) +
                     (CMini3D::fogMin < 1e19f ? " fog" : ""));
    const SD3DLVertex v[3] = {{0, 0, 10, 0, 0xFF808080u, 0, 0, 0},
                              {1, 0, 10, 0, 0xFF808080u, 0, 1, 0},
                              {0, 1, 10, 0, 0xFF808080u, 0, 0, 1}};
    static const unsigned short kIndices[3] = {0, 1, 2};
    CMini3D::polyList(v, 3, kIndices, 1);
}

class PortalSetDrawTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gTrace.clear();
        // Saved before the install, which changes the hooks, so that TearDown can hand back the
        // earlier ones.
        savedHooks = gViewWorldHooks;
        installWorldDrawServices();
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        // The drawing tests set up no rooms, so the node must not depend on portal culling.
        view.renderOptions.portalCulling = 0;
    }
    void TearDown() override
    {
        CPortalSet& set = *gPortalSet;
        set.wireFrameMode = 0;
        set.fogEnabled = 0;
        set.waterEnabled = 0;
        set.roomCount = 0;
        // The water test points the set at an array on its own stack; the pointer must not outlive
        // it.
        set.rooms = nullptr;
        for (uint8_t& seen : set.globalWaterVis)
            seen = 0;
        gWater->enabled = 1;
        gDynamicLightQueue->count = 0;
        gViewWorldHooks = savedHooks;
        list.reset();
        RenderTest::TearDown();
    }

    // One opaque node in front of the camera, the frame drawn.
    void renderOneNode()
    {
        view.createDisplayList(*list);
        const CBoundingBox3D box(CVector(-1, -1, 9), CVector(1, 1, 11));
        ASSERT_NE(nullptr, list->addNodeNoTrivialReject(box, drawTriangle, kNodeOpaque, nullptr, 0, "box"));
        // Cleared after the list is built, so the log holds only what rendering draws.
        GXControlClearLog();
        view.renderDisplayList(*list);
    }
    // Counts draws of exactly three vertices, which is what the callback submits, so that draws of
    // other sizes, such as a clear, do not disturb the result.
    static int triangleDraws()
    {
        int count = 0;
        for (const GXControlDraw* d : draws())
            count += d->vertexCount == 3;
        return count;
    }

    SViewWorldHooks savedHooks;
    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

TEST_F(PortalSetDrawTest, WireFrameModesDrawWireOnlyOrAnOverlay)
{
    // Modes 0 and 1 draw the node once and differ only in the fill. Mode 2 runs the callback
    // twice, first as in mode 0 and then in pass 11 with fill 1, which gives two triangles.
    struct SCase {
        int mode;
        std::vector<std::string> trace;
        int draws;
    } cases[] = {
        {0, {"box@3 fill 2"}, 1},
        {1, {"box@3 fill 1"}, 1},
        {2, {"box@3 fill 2", "box@11 fill 1"}, 2},
    };
    for (const SCase& c : cases) {
        gTrace.clear();
        gPortalSet->wireFrameMode = c.mode;
        renderOneNode();
        EXPECT_EQ(c.trace, gTrace) << "mode " << c.mode;
        EXPECT_EQ(c.draws, triangleDraws()) << "mode " << c.mode;
        // The fill mode is shared state: unless it returns to 2, the next case would start with
        // the wrong fill.
        EXPECT_EQ(2, CMini3D::fillMode) << "mode " << c.mode;
    }
}

TEST_F(PortalSetDrawTest, TheLitSceneTakesTheSetsFog)
{
    gPortalSet->fogBegin = 10;
    gPortalSet->fogEnd = 100;
    gPortalSet->fogMax = 1;
    // Fog on comes first, so the second round also shows that the fog start does not linger once
    // the set's fog is off.
    for (int fog : {1, 0}) {
        gTrace.clear();
        gPortalSet->fogEnabled = uint8_t(fog);
        renderOneNode();
        EXPECT_EQ(std::vector<std::string>{fog ? "box@3 fill 2 fog" : "box@3 fill 2"}, gTrace);
    }
}

TEST_F(PortalSetDrawTest, TheClearSkipsDistortionScenesAndTheLatePass)
{
    struct SCase {
        int kind;
        bool late;
        bool clears;
    } cases[] = {
        {kSceneMain, false, true},
        {kSceneRenderToTexture, false, true},
        {kSceneDistortion, false, false},
        {kSceneMain, true, false},
    };
    for (const SCase& c : cases) {
        list->reset();
        CDisplayListScene* scene = list->addScene();
        scene->kind = c.kind;
        SDisplayListCallbackInfo info{};
        info.scene = scene;
        // Raised only around the call, because the flag is global and would otherwise suppress the
        // clear in later cases. The last case differs from the first in this flag alone.
        g_bLateDraw = c.late;
        GXControlClearLog();
        gPortalSet->clearDisplayList(&info, true);
        g_bLateDraw = false;
        // A clear shows up in the log as a draw, so an empty log means that nothing was cleared.
        EXPECT_EQ(c.clears, !draws().empty()) << c.kind << " late " << c.late;
    }
}

TEST_F(PortalSetDrawTest, DynamicLightsBlendBySubtractingOrAdding)
{
    struct SCase {
        int blendMode;
        int destBlend;
    } cases[] = {{0, 5}, {1, 1}, {2, 1}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.destBlend, CPortalSet::dynamicLightDestBlend(c.blendMode)) << c.blendMode;

    // Drawing the queue puts every state back.
    gDynamicLightQueue->count = 0;
    const CVector at(0, 0, 10);
    gDynamicLightQueue->addGlowNextFrame(&at, 5.0f, 0xFF8040u, 0, 0, 1);
    gDynamicLightQueue->addGlowNextFrame(&at, 5.0f, 0xFF8040u, 0, 0, 0);
    ASSERT_EQ(2, gDynamicLightQueue->count);
    // Forces mode 0 on the second light, so the pass over the queue also meets the mode whose
    // destination blend is 5.
    gDynamicLightQueue->lights[1].blendMode = 0;
    // Without the default light textures cached (level preparation does
    // that) the lights draw untextured.
    for (int i = 0; i < 2; ++i) {
        gDynamicLightQueue->lights[i].setFalloffTexturePtr(nullptr);
        gDynamicLightQueue->lights[i].setGoboTexturePtr(nullptr);
    }
    // Marker values: 0 is none of the destination blends in the table above and the colour is not
    // the lights' own, so a state left over from drawing would show.
    CMini3D::setDestBlend(0);
    CMini3D::setARGB(0xFF123456u);
    gPortalSet->renderDynamicLightsOnSet();
    EXPECT_EQ(0, CMini3D::destBlendFlag);
    EXPECT_EQ(0xFF123456u, CMini3D::constantColorARGB);
}

using PortalSetDrawDeathTest = PortalSetDrawTest;

TEST_F(PortalSetDrawDeathTest, ADynamicLightOfAnotherBlendModeIsFatal)
{
    gDynamicLightQueue->count = 0;
    const CVector at(0, 0, 10);
    gDynamicLightQueue->addGlowNextFrame(&at, 5.0f, 0xFF8040u, 0, 0, 1);
    // The first value past the accepted modes 0 to 2. The fatal exit happens in the death test's
    // child process, so the queue here still holds its light until TearDown empties it.
    gDynamicLightQueue->lights[0].blendMode = 3;
    EXPECT_DEATH(gPortalSet->renderDynamicLightsOnSet(), "Invalid lighting mode for dynamic light: 3");
}

TEST_F(PortalSetDrawTest, GlobalWaterNeedsTheSetsWaterTheWaterObjectAndASeenRoom)
{
    CRoom rooms[3];
    gPortalSet->rooms = rooms;
    gPortalSet->roomCount = 3;
    // Indexed by room: of the three rooms, only room 2 sees the water.
    gPortalSet->globalWaterVis[2] = 1;
    CPortalVisibility seesWater, seesDry, seesPastTheRooms;
    seesWater.visibleRoomCount = 2;
    seesWater.visibleRooms[0] = 0;
    // The water room comes second in the list, so a check that stopped at the first visible room
    // would miss it.
    seesWater.visibleRooms[1] = 2;
    seesDry.visibleRoomCount = 1;
    seesDry.visibleRooms[0] = 1;
    seesPastTheRooms.visibleRoomCount = 2;
    // The nearest indices outside the valid range 0 to 2, one on each side; they must count as
    // seeing no water.
    seesPastTheRooms.visibleRooms[0] = -1;
    seesPastTheRooms.visibleRooms[1] = 3;
    // Enabling needs both switches and ignores visibility. Rendering needs a visible water room as
    // well, so a null visibility gives enabled but not rendered.
    struct SCase {
        uint8_t setWater, waterObject;
        const CPortalVisibility* seen;
        bool enabled, render;
    } cases[] = {
        {1, 1, &seesWater, true, true},
        {1, 1, &seesDry, true, false},
        {1, 1, &seesPastTheRooms, true, false},
        {1, 1, nullptr, true, false},
        {1, 0, &seesWater, false, false},
        {0, 1, &seesWater, false, false},
    };
    for (const SCase& c : cases) {
        gPortalSet->waterEnabled = c.setWater;
        gWater->enabled = c.waterObject;
        EXPECT_EQ(c.enabled, gPortalSet->getWaterEnable());
        EXPECT_EQ(c.render, gViewWorldHooks.shouldRenderGlobalWater(c.seen));
    }
}

}  // namespace portalsetdrawtest
