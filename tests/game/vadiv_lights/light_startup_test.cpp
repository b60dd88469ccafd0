// The demo level set's lighting through the program's own start-up
// (CGame::init on the demo disc, nothing installed by the test): a view in
// the hall looking through the doorway sees the yard too, the hall's lamp
// lights what stands in the hall until a script switches it off, the
// hall's probe answers for its points and lights both rooms' parts, and the
// file's fog and ambient stand still until a script ramps the fog.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/strlist.h"
#include "engine/platform/ptrword.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/light_context.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/portal_light.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_visibility.h"
#include "game/vadiv/game.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"
#include "tests/support/native_call.h"

namespace {

constexpr float kHalfPi = 1.5707963f;

class DemoLightStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }

    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        loadAndPrepareDemoLevel();
        ASSERT_EQ(2, gPortalSet->roomCount);
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
    }
    void TearDown() override
    {
        list.reset();
        if (started)
            gGame.unloadLevel();
    }

    // The view stands at the point looking along the heading (radians).
    void look(const CVector& at, float heading)
    {
        view.position = view.visibilityPosition = at;
        view.orientation = CEulerAngles(0, heading, 0);
        view.createDisplayList(*list);
    }
    std::vector<int> seenRooms() const
    {
        const CPortalVisibility& v = *list->scenes[0].visibility;
        return std::vector<int>(v.visibleRooms, v.visibleRooms + v.visibleRoomCount);
    }
    bool lampIsActive() const
    {
        for (int i = 0; i < list->activeLightCount; ++i)
            if (std::string(list->activeLights[i].name) == "hall_lamp")
                return true;
        return false;
    }

    // The lamp is among the lights that a node at the point is drawn with.
    bool nodeIsLitByLamp(const CVector& point) const
    {
        SGen2SimpleLightContext context;
        context.setup(point, 1, gPortalSet->findRoomForPoint(point), *list, false, false);
        for (int i = 0; i < context.count; ++i)
            if (context.lights[i] == &gPortalSet->lights[0])
                return true;
        return false;
    }

    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};

TEST_F(DemoLightStartup, TheHallsViewSeesTheYardThroughTheDoorwayAndTheLampLightsTheHallOnly)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/visibility"));
    const CPortalSet& set = *gPortalSet;
    ASSERT_EQ(1, set.lightCount);
    ASSERT_STREQ("hall_lamp", set.lights[0].name);

    // From the hall toward the doorway in the wall at x = 20.
    look(CVector(5, 4, 10), kHalfPi);
    EXPECT_EQ(0, list->scenes[0].visibility->cameraRoom);
    EXPECT_EQ((std::vector<int>{0, 1}), seenRooms());
    // The lamp is baked into the rooms' lightmaps (both skip switches):
    // the view's light passes leave it to them.
    EXPECT_FALSE(lampIsActive());
    // It lights what stands in the hall, not what stands in the yard.
    EXPECT_TRUE(nodeIsLitByLamp(CVector(10, 4, 10)));
    EXPECT_FALSE(nodeIsLitByLamp(CVector(30, 4, 10)));

    // From the yard's far end looking away from the doorway: only the yard.
    look(CVector(55, 4, 10), kHalfPi);
    EXPECT_EQ((std::vector<int>{1}), seenRooms());

    // Scripts switch the lamp off, and on again.
    uint32_t frame[2] = {ptrToWord(&gPortalSet->lights[0]), 0};
    callNativeExport("CPortalLight", "void enable(bool flag)", frame);
    look(CVector(5, 4, 10), kHalfPi);
    EXPECT_FALSE(nodeIsLitByLamp(CVector(10, 4, 10)));
    frame[1] = 1;
    callNativeExport("CPortalLight", "void enable(bool flag)", frame);
    EXPECT_TRUE(nodeIsLitByLamp(CVector(10, 4, 10)));
}

TEST_F(DemoLightStartup, TheHallsProbeAnswersForTheHallAndLightsBothRoomsParts)
{
    const CPortalSet& set = *gPortalSet;
    ASSERT_EQ(1, set.probeCount);
    const CLightingProbe* probe = &set.probes[0];
    EXPECT_EQ(probe, set.findLightingProbeForPoint(CVector(3, 2, 15), -1));
    // The yard lists no probe: its neighbour the hall answers.
    EXPECT_EQ(probe, set.findLightingProbeForPoint(CVector(50, 2, 5), -1));
    EXPECT_EQ(nullptr, set.findLightingProbeForPoint(CVector(-5, 2, 5), -1));
    for (int room = 0; room < 2; ++room)
        for (int k = 0; k < set.rooms[room].renderPartCount; ++k)
            EXPECT_EQ(probe, set.rooms[room].renderParts[k].lightingProbe) << room << " " << k;
}

TEST_F(DemoLightStartup, TheFilesFogAndAmbientHoldUntilAScriptRampsTheFog)
{
    CPortalSet& set = *gPortalSet;
    EXPECT_EQ(40, set.fogColor[0]);
    EXPECT_EQ(900.0f, set.fogEnd);
    EXPECT_EQ(0.0f, set.fogRampTime);
    EXPECT_FLOAT_EQ(0.25f, set.ambientTarget[2]);
    gGame.simulate();
    EXPECT_EQ(40, set.fogColor[0]);
    EXPECT_FLOAT_EQ(0.25f, set.ambient[2]);

    uint32_t frame[7] = {240, 50, 70};
    const float values[4] = {200, 900, 0.8f, 1};
    std::memcpy(frame + 3, values, sizeof values);
    callNativeExport(nullptr,
                     "void setFog(int r, int g, int b, float beginDistance, float endDistance, float maxValue, "
                     "float rampTime)",
                     frame);
    gGame.simulate();
    EXPECT_GT(set.fogColor[0], 40);
    EXPECT_LT(set.fogColor[0], 240);
}

}  // namespace
