// The demo level set's sky through the program's own start-up (CGame::init
// on the demo disc, nothing installed by the test): the sky box block loads
// from the disc, its layers cache and restart, the level set's clear draws
// it through a room that sees the sky, the frame step advances it and the
// scripts reach it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_file.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/ptrword.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/skybox.h"
#include "engine/render/view_world.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_visibility.h"
#include "game/vadiv/game.h"
#include "game/vadiv/seam_list.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/control.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoSkyStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.sky"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoSkyStartup, TheDemoSkyLoadsAndDrawsThroughTheLevelSetsClear)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].entry, "clearDisplayList")) {
            ASSERT_TRUE(kSeamEntries[i].isFilled());
        }

    CInStreamFile file;
    ASSERT_TRUE(file.open("sets\\demo.sky", eFileMode_Binary));
    FastString error;
    ASSERT_TRUE(gPortalSet->loadSkyBox(file, error)) << (const char*)error;
    file.close();
    EXPECT_EQ(170, gPortalSet->moonColor[2]);
    CStrList errors, warnings;
    ASSERT_TRUE(gPortalSet->cacheSkyBox(errors, warnings)) << (errors.count ? errors[0] : "");
    ASSERT_TRUE(gPortalSet->initSkyBox(error)) << (const char*)error;
    const int kinds[] = {eSkyBoxLayer_Dome, eSkyBoxLayer_Billboard, eSkyBoxLayer_Cloud, eSkyBoxLayer_Cloud,
                         eSkyBoxLayer_StarField};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(nullptr, gSkyBox->layers[i]);
        EXPECT_EQ(kinds[i], gSkyBox->layers[i]->type);
    }
    EXPECT_TRUE(gSkyBox->layers[0]->GetModel()->model.hasModel());

    // One outdoor room that sees the sky, seen by a main scene.
    CRoom room;
    room.seesSky = 1;
    CRoom* savedRooms = gPortalSet->rooms;
    const int savedCount = gPortalSet->roomCount;
    gPortalSet->rooms = &room;
    gPortalSet->roomCount = 1;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    CDisplayListScene* scene = list->addScene();
    ASSERT_NE(nullptr, scene->visibility);
    scene->visibility->visibleRoomCount = 1;
    scene->visibility->visibleRooms[0] = 0;
    SDisplayListCallbackInfo info{};
    info.scene = scene;

    CMini3D::beginScene();
    GXControlClearLog();
    gViewWorldHooks.clearDisplayList(&info, true);
    // The dome's mesh, the sun and two cloud quads, and the 200 stars (one
    // indexed list of 400 triangles).
    u32 stars = 0, quads = 0, others = 0;
    for (u32 d = 0; d < GXControlGetDrawCount(); ++d) {
        const u32 n = GXControlGetDraw(d)->vertexCount;
        stars += n == 1200;
        quads += n == 6;
        others += n != 1200 && n != 6;
    }
    CMini3D::endScene();
    EXPECT_EQ(1u, stars);
    EXPECT_GE(quads, 3u);
    EXPECT_GE(others, 2u);  // the depth clear and the dome

    // The frame step turns the sky toward the script's angles.
    gSkyBox->setAngles(1.0f, 0, 0, false);
    gGame.simulate();
    EXPECT_GT(gSkyBox->currentAngles.pitch, 0.0f);
    EXPECT_LT(gSkyBox->currentAngles.pitch, 0.2f);

    list.reset();
    gPortalSet->rooms = savedRooms;
    gPortalSet->roomCount = savedCount;
    gPortalSet->unloadSkyBox();
    EXPECT_TRUE(gSkyBox->isEmpty());
}

TEST_F(DemoSkyStartup, ScriptsReachTheSkyBoxAndTheSkyAngle)
{
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport("@CSkyBox gSkyBox"));
    char key[256];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("CSkyBox", "void showLayer(int layer, bool show)", key,
                                                           sizeof key));
    const VeskoExport* showLayer = VeskoVirtualMachine::findExport(key);
    ASSERT_NE(nullptr, showLayer);
    // The sky box is an object scripts may hand to its methods.
    gSkyBox->SetLayerType(0, eSkyBoxLayer_StarField);
    gSkyBox->layers[0]->visible = 1;
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    uint32_t frame[3] = {ptrToWord(gSkyBox), 0, 0};
    reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(showLayer->value)))(frame);
    EXPECT_STREQ("", (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    EXPECT_EQ(0, gSkyBox->layers[0]->visible);
    gSkyBox->freeMemory();
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(
        nullptr, "void setSkyboxAngle(float pitch, float bank, float heading, bool slam = false)", key, sizeof key));
    EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(key));
}

}  // namespace
