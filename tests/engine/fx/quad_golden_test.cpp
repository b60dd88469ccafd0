// The demo disc's spark effect drawn by its quad renderer and shown by the
// rasteriser: the effect is read from "fx\spark.qnb", run for a fixed
// number of frames from a fixed random seed and drawn as one main pass.
#include "tests/engine/render/render_fixture.h"

#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/rast/rast.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/golden_picture.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

namespace quadgolden {

void keepQuadFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

bool sparkOnDisc()
{
    struct stat st;
    return stat(VADIV_DEMO_DISC "/fx/spark.qnb", &st) == 0 && stat(VADIV_DEMO_DISC "/art/fx_spark.tex", &st) == 0;
}

class QuadGolden : public RenderTest {
protected:
    void SetUp() override
    {
        if (!sparkOnDisc())
            GTEST_SKIP() << "the demo disc is not built";
        ASSERT_TRUE(emptyDisc.init("quadgolden"));
        RenderTest::SetUp();
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        ASSERT_TRUE(bringUpTextureTable());
        if (!gScratchMemory)
            initScratchMemory();
        rast.init();
        ASSERT_TRUE(rast.attach());
        rast.setFrameSink(keepQuadFrame, &frame);
        wiiReInit(true);
        CMini3D::setValidStates();
        gQuintara->init();
    }
    void TearDown() override
    {
        if (!sparkOnDisc())
            return;
        gQuintara->kill();
        rast.kill();
        CMini3D::resetTextureCache();
        DVDControlSetRoot(emptyDisc.path());
        RenderTest::TearDown();
        emptyDisc.kill();
    }

    CRasterizer rast;
    SRastImage frame;
    ScratchFolder emptyDisc;
};

TEST_F(QuadGolden, SparkQuads)
{
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(gQuintara->cacheEffect("spark", error, warnings)) << (const char*)error;
    CEffect* effect = gQuintara->getEffect("spark");
    ASSERT_NE(nullptr, effect);
    CQuintaraModule* quad = nullptr;
    for (int i = 0; i < effect->moduleCount; ++i)
        if (effect->modules[i]->getType() == kQuadRendererModuleType)
            quad = effect->modules[i];
    ASSERT_NE(nullptr, quad);

    // The camera 3 units back and a little above, looking at the fountain.
    APIDLLclear(3, 0xFF101820u);
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f);
    CMini3D::setProjectionMode(0);
    CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
    CMini3D::setViewPosition(CVector(0, 0.6f, -3));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::beginScene();

    // The effects' screen frame follows the same camera, as the views set it.
    gQuintara->setViewForProcess(CVector(0, 0.6f, -3), CEulerAngles(0, 0, 0));
    gRandomNumber = 2026;
    const int handle = gQuintara->startEffect("spark", 0, true);
    CEffectInstance* instance = gQuintara->resolve(handle);
    ASSERT_NE(nullptr, instance);
    for (int step = 0; step < 24; ++step)
        gQuintara->process(1.0f / 30, 0);
    // The main pass's states as the views set them: blending and fog on.
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    CMini3D::setDestBlend(0);
    SDisplayListCallbackInfo info{};
    info.context.renderMode = 3;
    quad->render(&info, instance);
    CMini3D::toggle();
    EXPECT_TRUE(matchesGolden("fx_spark_quads", frame));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace quadgolden
