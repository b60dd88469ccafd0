// The demo disc's spark effect drawn by its quad renderer and shown by the
// rasteriser: the effect is read from "fx\spark.qnb", run for a fixed
// number of frames from a fixed random seed and drawn as one main pass.
#include "tests/engine/fx/fx_golden_fixture.h"

#include "engine/core/strlist.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/quad_renderer.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "tests/support/golden_picture.h"

namespace quadgolden {

class QuadGolden : public CEffectGoldenTest {
protected:
    void SetUp() override
    {
        if (!bringUp("quadgolden", {"fx/spark.qnb", "art/fx_spark.tex"}))
            GTEST_SKIP() << "the demo disc is not built";
    }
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
    beginFrame(CVector(0, 0.6f, -3), CEulerAngles(0, 0, 0), 0xFF101820u);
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
    EXPECT_TRUE(matchesGolden("fx_spark_quads", show()));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace quadgolden
