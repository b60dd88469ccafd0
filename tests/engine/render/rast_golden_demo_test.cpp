// The demo scene's golden picture: the demo disc's placeholder model lit in
// perspective and a line of text in the disc's title font, drawn by the
// engine and shown by the rasteriser. The sky and the water join this scene
// when they are built.
#include "tests/engine/render/render_fixture.h"

#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/bitfont.h"
#include "engine/render/material.h"
#include "engine/render/model_rigid.h"
#include "engine/render/render_context.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/rast/rast.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/golden_picture.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

namespace rastdemogolden {

void keepFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

bool demoDiscBuilt()
{
    struct stat st;
    return stat(VADIV_DEMO_DISC "/models/placeholder.smb", &st) == 0 &&
           stat(VADIV_DEMO_DISC "/data/title.fnt", &st) == 0;
}

class RastDemoGolden : public RenderTest {
protected:
    void SetUp() override
    {
        if (!demoDiscBuilt())
            GTEST_SKIP() << "the demo disc is not built";
        ASSERT_TRUE(emptyDisc.init("rastdemo"));
        RenderTest::SetUp();
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        ASSERT_TRUE(bringUpTextureTable());
        if (!gScratchMemory)
            initScratchMemory();
        rast.init();
        ASSERT_TRUE(rast.attach());
        rast.setFrameSink(keepFrame, &frame);
        wiiReInit(true);
        CMini3D::setValidStates();
    }
    void TearDown() override
    {
        if (!demoDiscBuilt())
            return;
        rast.kill();
        model.freeMemory();
        CMini3D::resetTextureCache();
        DVDControlSetRoot(emptyDisc.path());
        RenderTest::TearDown();
        emptyDisc.kill();
    }

    CRasterizer rast;
    SRastImage frame;
    CModel model;
    ScratchFolder emptyDisc;
};

TEST_F(RastDemoGolden, AModelAndText)
{
    HostBytes bytes;
    HostString error;
    ASSERT_TRUE(readHostFile(VADIV_DEMO_DISC "/models/placeholder.smb", bytes, error)) << error;
    CInStreamMemory modelStream(bytes.data(), (int)bytes.size());
    FastString modelError;
    ASSERT_TRUE(model.loadHeader(modelStream, modelError) && model.loadMeshData(modelStream, modelError))
        << (const char*)modelError;

    APIDLLclear(3, 0xFF203050u);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f);
    CMini3D::setProjectionMode(0);
    CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
    CMini3D::setViewPosition(CVector(0, 0.5f, -2.5f));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setAmbientLight(0.25f, 0.25f, 0.3f);
    CMini3D::setLightVector(CVector(-0.5f, -0.7f, 0.5f), 0);
    CMini3D::setLightColor(1.0f, 0.9f, 0.7f, 0);
    CMini3D::setLightEnable(1);
    CMini3D::instance(CEulerAngles(0, 0.6f, 0), CVector(0, -0.5f, 2.5f));
    SRenderContext context;
    context.reset();
    model.render(nullptr, nullptr, context, SModelRenderOptions(), nullptr, 0);
    CMini3D::instanceRestore();

    HostBytes fnt;
    ASSERT_TRUE(readHostFile(VADIV_DEMO_DISC "/data/title.fnt", fnt, error)) << error;
    CInStreamMemory fontStream(fnt.data(), (int)fnt.size());
    CBitFont font;
    FastString fontError;
    CStrList warnings;
    ASSERT_TRUE(font.loadFnt(fontStream, "title.fnt", fontError, warnings)) << (const char*)fontError;
    ASSERT_TRUE(font.cache(fontError, warnings)) << (const char*)fontError;
    font.drawText("VADIV DEMO", 40, 400, 0xFFFFE080u, 0xFF000000u);
    font.flush();

    CMini3D::toggle();
    EXPECT_TRUE(matchesGolden("engine_demo_scene", frame));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace rastdemogolden
