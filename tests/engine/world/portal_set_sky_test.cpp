// The level set's sky box steps: the clear draws the sky through the first
// visible room that sees it, with that room's draw group; loading hands the
// block's moon to the set; the frame step and the script function turn and
// advance the sky.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/math_consts.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"
#include "engine/render/skybox.h"
#include "engine/render/view_world.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "engine/world/portal_visibility.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/sky_builder.h"

#include <memory>
#include <string>

namespace portalsetskytest {

// A star field (drawn as one indexed list of 1,200 stream vertices) in
// group 2 and a billboard in group 5.
HostBytes twoGroupSky()
{
    SSkyBuildLayer stars = skyLayerDefaults(eSkyBuild_Stars);
    stars.texture = "";
    SSkyBuild sky;
    sky.layers = {stars, skyLayerDefaults(eSkyBuild_Billboard)};
    sky.groups[0] = 2;
    sky.groups[1] = 5;
    sky.moonDirection[0] = 0;
    sky.moonDirection[1] = -2;
    sky.moonDirection[2] = 0;
    sky.moonColor[0] = 10;
    sky.moonColor[1] = 20;
    sky.moonColor[2] = 30;
    return buildSkyBlock(sky);
}

class PortalSetSkyTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        savedHooks = gViewWorldHooks;
        installWorldDrawServices();
        rooms[1].seesSky = 1;
        rooms[1].skyIndex = 2;
        rooms[2].seesSky = 1;
        rooms[2].skyIndex = 5;
        gPortalSet->rooms = rooms;
        gPortalSet->roomCount = 3;
        list.reset(new CDisplayList);
        CMini3D::beginScene();
    }
    void TearDown() override
    {
        gPortalSet->unloadSkyBox();
        gPortalSet->rooms = nullptr;
        gPortalSet->roomCount = 0;
        gPortalSet->moonDir = CVector(-0.57735027f, -0.57735027f, -0.57735027f);
        for (int& c : gPortalSet->moonColor)
            c = 0;
        list.reset();
        gViewWorldHooks = savedHooks;
        CMini3D::endScene();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    bool load(const HostBytes& bytes)
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        return gPortalSet->loadSkyBox(in, error);
    }
    // Clears a main scene that sees the rooms listed; the stream vertices
    // drawn.
    u32 clearSeeing(std::initializer_list<int> seen, bool withSky)
    {
        list->reset();
        CDisplayListScene* scene = list->addScene();
        // The scene sees through a visibility of the test's own.
        scene->visibility = &visibility;
        visibility.visibleRoomCount = 0;
        for (int room : seen)
            visibility.visibleRooms[visibility.visibleRoomCount++] = room;
        SDisplayListCallbackInfo info{};
        info.scene = scene;
        GXControlClearLog();
        gViewWorldHooks.clearDisplayList(&info, withSky);
        scene->visibility = nullptr;
        u32 vertices = 0;
        for (const GXControlDraw* d : draws())
            vertices += d->vertexCount;
        return vertices;
    }

    CRoom rooms[3];
    CPortalVisibility visibility;
    SViewWorldHooks savedHooks;
    std::unique_ptr<CDisplayList> list;
    FastString error;
};

TEST_F(PortalSetSkyTest, LoadingHandsTheMoonToTheSet)
{
    ASSERT_TRUE(load(twoGroupSky())) << (const char*)error;
    EXPECT_FLOAT_EQ(-1, gPortalSet->moonDir.y);
    EXPECT_FLOAT_EQ(0, gPortalSet->moonDir.x);
    EXPECT_EQ(30, gPortalSet->moonColor[2]);
    gPortalSet->unloadSkyBox();
    EXPECT_TRUE(gSkyBox->isEmpty());

    SSkyBuild bad;
    bad.overrideCount = true;
    bad.count = 60;
    EXPECT_FALSE(load(buildSkyBlock(bad)));
    EXPECT_NE(nullptr, std::strstr((const char*)error, "at most 50"));
    EXPECT_EQ(30, gPortalSet->moonColor[2]);
}

TEST_F(PortalSetSkyTest, TheClearDrawsTheSkyThroughTheFirstRoomThatSeesIt)
{
    ASSERT_TRUE(load(twoGroupSky())) << (const char*)error;
    // Without a sky drawn the clears alone draw: measure them.
    const u32 clearOnly = clearSeeing({0}, true);
    const struct {
        const char* name;
        std::initializer_list<int> seen;
        bool withSky;
        bool stars;
    } cases[] = {
        {"room 1 first: group 2", {0, 1, 2}, true, true},
        {"room 2 first: group 5", {2, 1}, true, false},
        {"no room sees the sky", {0}, true, false},
        {"a room outside the table", {7, 1}, true, true},
        {"the sky not asked for", {1}, false, false},
    };
    for (const auto& c : cases) {
        const u32 vertices = clearSeeing(c.seen, c.withSky);
        EXPECT_EQ(c.stars, vertices >= 1200) << c.name << ": " << vertices;
    }
    // The billboard of group 5 is one quad; the sky replaces the colour
    // clear (its first layer covers the screen).
    EXPECT_EQ(clearOnly, clearSeeing({0}, false));
    EXPECT_LT(clearSeeing({1}, true), clearOnly + 1200);

    gPortalSet->unloadSkyBox();
    EXPECT_EQ(clearOnly, clearSeeing({1}, true));
}

TEST_F(PortalSetSkyTest, TheFrameStepAndTheScriptFunctionTurnTheSky)
{
    ASSERT_TRUE(load(twoGroupSky())) << (const char*)error;
    gSkyBox->setLightning(0.1f, 0.1f, 0.1f);
    gPortalSet->process(0.25f);
    EXPECT_NEAR(0.05f, gSkyBox->lightningTime, 1e-6f);

    VeskoVirtualMachine::init();
    PortalGlobals::initClass();
    char key[256];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(
        nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)", key, sizeof key));
    const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
    ASSERT_NE(nullptr, entry) << key;
    const float degrees[3] = {90, 45, -30};
    uint32_t frame[4] = {0, 0, 0, 1};
    std::memcpy(frame, degrees, sizeof degrees);
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))(frame);
    VeskoVirtualMachine::kill();
    EXPECT_NEAR(kPi / 2, gSkyBox->currentAngles.pitch, 1e-4f);
    EXPECT_NEAR(kPi / 4, gSkyBox->currentAngles.bank, 1e-4f);
    EXPECT_NEAR(-kPi / 6, gSkyBox->currentAngles.heading, 1e-4f);
}

}  // namespace portalsetskytest
