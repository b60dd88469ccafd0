// The demo disc's trail strip and pebble models drawn through the effect's
// display-list nodes and shown by the rasteriser: each effect is read from
// the disc, run for a fixed number of frames from a fixed random seed,
// added to a display list and its nodes drawn as one main pass.
#include "tests/engine/render/render_fixture.h"

#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/model_cache.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/rast/rast.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/golden_picture.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace drawinggolden {

void keepDrawingFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

bool drawingEffectsOnDisc()
{
    struct stat st;
    return stat(VADIV_DEMO_DISC "/fx/trail.qnb", &st) == 0 && stat(VADIV_DEMO_DISC "/fx/pebbles.qnb", &st) == 0 &&
           stat(VADIV_DEMO_DISC "/art/fx_trail.tex", &st) == 0;
}

class DrawingGolden : public RenderTest {
protected:
    void SetUp() override
    {
        if (!drawingEffectsOnDisc())
            GTEST_SKIP() << "the demo disc is not built";
        ASSERT_TRUE(emptyDisc.init("drawinggolden"));
        RenderTest::SetUp();
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        ASSERT_TRUE(bringUpTextureTable());
        if (!gScratchMemory)
            initScratchMemory();
        if (!CModelCache::initted) {
            CModelCache::init();
            ownsModelCache = true;
        }
        rast.init();
        ASSERT_TRUE(rast.attach());
        rast.setFrameSink(keepDrawingFrame, &frame);
        wiiReInit(true);
        CMini3D::setValidStates();
        gQuintara->init();
        savedLighting = CMini3D::useLighting;
        CMini3D::getAmbientLight(&savedAmbient[0], &savedAmbient[1], &savedAmbient[2]);
        savedLightVector = CMini3D::getLightVector(0);
        CMini3D::getLightColor(&savedLightColour[0], &savedLightColour[1], &savedLightColour[2], 0);
    }
    void TearDown() override
    {
        if (!drawingEffectsOnDisc())
            return;
        gQuintara->kill();
        // The lights this test turned on go back as they were.
        CMini3D::setLightEnable(savedLighting);
        CMini3D::setAmbientLight(savedAmbient[0], savedAmbient[1], savedAmbient[2]);
        CMini3D::setLightVector(savedLightVector, 0);
        CMini3D::setLightColor(savedLightColour[0], savedLightColour[1], savedLightColour[2], 0);
        if (ownsModelCache) {
            CModelCache::removeUnused(true);
            CModelCache::initted = false;
        }
        rast.kill();
        CMini3D::resetTextureCache();
        DVDControlSetRoot(emptyDisc.path());
        RenderTest::TearDown();
        emptyDisc.kill();
    }

    // Runs the effect for `steps` frames, moving it by `sweep` across the
    // screen along a wave, and draws its nodes in one main pass, seen from 3
    // units back and a little above.
    void drawEffect(const char* name, const CVector& at, int steps, float sweep)
    {
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(gQuintara->cacheEffect(name, error, warnings)) << (const char*)error;
        APIDLLclear(3, 0xFF101820u);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        CMini3D::setProjectionMode(0);
        CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
        CMini3D::setViewPosition(CVector(0, 0.6f, -3));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::setAmbientLight(0.3f, 0.3f, 0.35f);
        CMini3D::setLightVector(CVector(-0.5f, -0.7f, 0.5f), 0);
        CMini3D::setLightColor(1.0f, 0.9f, 0.7f, 0);
        CMini3D::setLightEnable(1);
        CMini3D::beginScene();

        gRandomNumber = 2026;
        const int handle = gQuintara->startEffect(name, 0, true);
        CEffectInstance* instance = gQuintara->resolve(handle);
        ASSERT_NE(nullptr, instance);
        for (int step = 0; step < steps; ++step) {
            const float t = float(step) / float(steps);
            instance->position = at + CVector(sweep * (t - 0.5f), 0.3f * sweep * std::sin(6.0f * t), 0);
            gQuintara->process(1.0f / 30, 0);
        }
        std::unique_ptr<CDisplayList> list(new CDisplayList);
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume = list->visibleClipVolume;
        gQuintara->addToDisplayList(*list, 0);
        ASSERT_GE(list->nodeCount, 1);
        CMini3D::blendFlag = 1;
        CMini3D::fogFlag = 1;
        CMini3D::setDestBlend(0);
        for (int i = 0; i < list->nodeCount; ++i) {
            SDisplayListCallbackInfo info{};
            info.context.reset();
            info.context.renderMode = 3;
            info.node = &list->nodes[i];
            info.list = list.get();
            list->nodes[i].callback(&info);
        }
        CMini3D::toggle();
    }

    CRasterizer rast;
    SRastImage frame;
    ScratchFolder emptyDisc;
    bool ownsModelCache = false;
    int savedLighting = 0;
    float savedAmbient[3] = {};
    CVector savedLightVector{0, 0, 0};
    float savedLightColour[3] = {};
};

TEST_F(DrawingGolden, TrailStrip)
{
    drawEffect("trail", CVector(0, 0.4f, 1.0f), 30, 2.5f);
    EXPECT_TRUE(matchesGolden("fx_trail_strip", frame));
    EXPECT_EQ(0u, rast.problemCount());
}

TEST_F(DrawingGolden, PebbleModels)
{
    drawEffect("pebbles", CVector(0, -0.8f, 1.0f), 20, 0.0f);
    EXPECT_TRUE(matchesGolden("fx_pebble_models", frame));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace drawinggolden
