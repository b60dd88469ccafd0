// The demo disc's trail strip and pebble models drawn through the effect's
// display-list nodes and shown by the rasteriser: each effect is read from
// the disc, run for a fixed number of frames from a fixed random seed,
// added to a display list and its nodes drawn as one main pass.
#include "tests/engine/fx/fx_golden_fixture.h"

#include "engine/core/strlist.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/model_cache.h"
#include "tests/support/golden_picture.h"

#include <cmath>
#include <memory>

namespace drawinggolden {

class DrawingGolden : public CEffectGoldenTest {
protected:
    void SetUp() override
    {
        if (!bringUp("drawinggolden", {"fx/trail.qnb", "fx/pebbles.qnb", "art/fx_trail.tex"}))
            GTEST_SKIP() << "the demo disc is not built";
        if (!CModelCache::initted) {
            CModelCache::init();
            ownsModelCache = true;
        }
        savedLighting = CMini3D::useLighting;
        CMini3D::getAmbientLight(&savedAmbient[0], &savedAmbient[1], &savedAmbient[2]);
        savedLightVector = CMini3D::getLightVector(0);
        CMini3D::getLightColor(&savedLightColour[0], &savedLightColour[1], &savedLightColour[2], 0);
    }
    void TearDown() override
    {
        if (!up)
            return;
        // The lights this test turned on go back as they were.
        CMini3D::setLightEnable(savedLighting);
        CMini3D::setAmbientLight(savedAmbient[0], savedAmbient[1], savedAmbient[2]);
        CMini3D::setLightVector(savedLightVector, 0);
        CMini3D::setLightColor(savedLightColour[0], savedLightColour[1], savedLightColour[2], 0);
        if (ownsModelCache) {
            CModelCache::removeUnused(true);
            CModelCache::initted = false;
        }
        CEffectGoldenTest::TearDown();
    }

    // Runs the effect for `steps` frames, moving it by `sweep` across the
    // screen along a wave, and draws its nodes in one main pass, seen from 3
    // units back and a little above.
    void drawEffect(const char* name, const CVector& at, int steps, float sweep)
    {
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(gQuintara->cacheEffect(name, error, warnings)) << (const char*)error;
        beginFrame(CVector(0, 0.6f, -3), CEulerAngles(0, 0, 0), 0xFF101820u);
        CMini3D::setAmbientLight(0.3f, 0.3f, 0.35f);
        CMini3D::setLightVector(CVector(-0.5f, -0.7f, 0.5f), 0);
        CMini3D::setLightColor(1.0f, 0.9f, 0.7f, 0);
        CMini3D::setLightEnable(1);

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
    }

    bool ownsModelCache = false;
    int savedLighting = 0;
    float savedAmbient[3] = {};
    CVector savedLightVector{0, 0, 0};
    float savedLightColour[3] = {};
};

TEST_F(DrawingGolden, TrailStrip)
{
    drawEffect("trail", CVector(0, 0.4f, 1.0f), 30, 2.5f);
    EXPECT_TRUE(matchesGolden("fx_trail_strip", show()));
    EXPECT_EQ(0u, rast.problemCount());
}

TEST_F(DrawingGolden, PebbleModels)
{
    drawEffect("pebbles", CVector(0, -0.8f, 1.0f), 20, 0.0f);
    EXPECT_TRUE(matchesGolden("fx_pebble_models", show()));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace drawinggolden
