// Overlay elements drawn over several frames: an image cross-fading while
// its parent fades, and a model whose draw puts the 3D layer's state back.
// (Kept apart from the other overlay tests: these bring the renderer up.)
#include "game/ui/hud_element.h"

#include "engine/render/hud_poly.h"
#include "engine/render/model_cache.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class HudImageFlowTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::beginScene();
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        RenderTest::TearDown();
    }
    // The alpha of each quad drawn since the last look, in draw order, and
    // the width of each.
    void drawn(std::vector<int>& alphas, std::vector<float>& widths)
    {
        alphas.clear();
        widths.clear();
        for (const GXControlDraw* d : draws()) {
            if (!d->storedVertices)
                continue;
            alphas.push_back(int(d->vertices[0].color & 0xFFu));
            float lo = d->vertices[0].pos[0], hi = lo;
            for (u32 i = 1; i < d->storedVertices; ++i) {
                lo = std::min(lo, d->vertices[i].pos[0]);
                hi = std::max(hi, d->vertices[i].pos[0]);
            }
            widths.push_back(hi - lo);
        }
        GXControlClearLog();
    }
};

// Image A is shown, then B fades in over 1 s while the parent fades to
// half over 0.5 s: each frame draws A with the fade's weight and B with
// the rest, both times the parent's opacity; a finished fade draws B only.
TEST_F(HudImageFlowTest, ACrossFadeWeighsBothImagesByTheFadeAndTheParentsOpacity)
{
    SHudImage a = {nullptr, 0, 0, 1, 1, 40, 20};
    SHudImage b = {nullptr, 0, 0, 1, 1, 80, 20};
    CHudElement parent;
    CHudImage image;
    image.reset();
    parent.addChild(&image);
    parent.moveTo(CVector(320, 240, 0), 0.0f);
    image.setImage(&a, 0.0f);
    image.setImage(&b, 1.0f);
    parent.fadeTo(0.5f, 0.5f);

    std::vector<int> alphas;
    std::vector<float> widths;
    struct SStep {
        float dt;
        std::vector<int> alphas;
        std::vector<float> widths;
    };
    // Opacity and fade as each frame leaves them (the parent computes its
    // opacity before counting down; the image counts its fade first).
    const SStep steps[] = {
        {0.25f, {191, 63}, {40, 80}},   // fade 0.75, opacity 1
        {0.25f, {95, 95}, {40, 80}},    // fade 0.5, opacity 0.75
        {0.25f, {31, 95}, {40, 80}},    // fade 0.25, opacity 0.5
        {0.25f, {127}, {80}},           // fade over: B only
        {0.25f, {127}, {80}},
    };
    for (const SStep& s : steps) {
        parent.process(s.dt);
        parent.render();
        drawn(alphas, widths);
        EXPECT_EQ(s.alphas.size(), alphas.size());
        for (size_t i = 0; i < s.alphas.size() && i < alphas.size(); ++i) {
            EXPECT_NEAR(s.alphas[i], alphas[i], 1) << i;
            EXPECT_NEAR(s.widths[i], widths[i], 0.01f) << i;
        }
    }

    // Hidden over 0.5 s: drawn while it goes, not once it has gone.
    image.deactivate(0.5f);
    parent.process(0.25f);
    parent.render();
    drawn(alphas, widths);
    EXPECT_EQ(1u, alphas.size());
    parent.process(0.25f);
    parent.process(0.25f);
    EXPECT_EQ(CHudElement::eInactive, image.getState());
    parent.render();
    drawn(alphas, widths);
    EXPECT_TRUE(alphas.empty());
}

}  // namespace

namespace {

class HudModelDrawTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        addModel("block", oneMeshModel());
        mountDisc();
        FastString error;
        CStrList warnings;
        instance.reset(new CModelInstance("block"));
        ASSERT_TRUE(instance->cache(error, warnings)) << (const char*)error;
        CMini3D::beginScene();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        CMini3D::setMultiTextureBlend(0);
        CMini3D::blendFlag = 0;
        CMini3D::setARGB(1.0f, 1.0f, 1.0f, 1.0f);
        CMini3D::polyFlag = 0;
        // The instance lets its model go before the model cache does.
        instance.reset();
        RenderModelTest::TearDown();
    }
    std::unique_ptr<CModelInstance> instance;
};

// A model drawn over several frames puts back the 3D layer's window,
// blend state, colour, polygon flags and lighting after each one.
TEST_F(HudModelDrawTest, EachModelDrawPutsTheLayersStateBack)
{
    CHudModel model;
    model.setModelInstance(instance.get());
    model.setDisplayTime(10.0f, 0.0f);
    CMini3D::setWindow(10, 20, 630, 470);
    CMini3D::setMultiTextureBlend(3);
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(0.5f, 0.25f, 0.75f, 1.0f);
    CMini3D::polyFlag = 0x10;
    CMini3D::setLightEnable(0);
    for (int frame = 0; frame < 3; ++frame) {
        GXControlClearLog();
        model.process(1.0f / 30.0f);
        model.render();
        EXPECT_LT(0u, GXControlGetDrawCount()) << frame;
        float x1, y1, x2, y2;
        CMini3D::getWindow(&x1, &y1, &x2, &y2);
        EXPECT_FLOAT_EQ(10.0f, x1);
        EXPECT_FLOAT_EQ(20.0f, y1);
        EXPECT_FLOAT_EQ(630.0f, x2);
        EXPECT_FLOAT_EQ(470.0f, y2);
        EXPECT_EQ(3, CMini3D::mtb);
        EXPECT_EQ(1, CMini3D::blendFlag);
        EXPECT_EQ(0x10, CMini3D::polyFlag);
        EXPECT_EQ(0, CMini3D::useLighting);
        float a, r, g, b;
        CMini3D::getARGB(&a, &r, &g, &b);
        EXPECT_FLOAT_EQ(0.5f, a);
        EXPECT_FLOAT_EQ(0.25f, r);
        EXPECT_FLOAT_EQ(0.75f, g);
        EXPECT_FLOAT_EQ(1.0f, b);
    }
}

}  // namespace
