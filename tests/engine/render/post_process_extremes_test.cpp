// Post-processing at the edges: time steps that are NaN or infinite, views
// whose windows have no size or a negative one, bloom targets of zero or
// huge size,
// depth-of-field transitions of NaN or infinite length and the effect
// switched on and off every frame. Nothing that reaches GX may be a NaN and
// the window and the back end's scale must come back after every frame.
#include "engine/render/post_process.h"

#include "engine/platform/engineglobals.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend_internal.h"
#include "tests/engine/render/render_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace postprocessextremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

float gWindows[3][4];
int gViews = 1;

class PostProcessExtremesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        keptCount = gSpecialTextures.renderTextureCount;
        keptHooks = gPostProcessViewHooks;
        gViews = 1;
        const float full[4] = {0, 0, float(PIXX), float(PIXY)};
        for (float* w : gWindows)
            std::memcpy(w, full, sizeof full);
        gPostProcessViewHooks.count = [] { return gViews; };
        gPostProcessViewHooks.window = [](int v, float* w) { std::memcpy(w, gWindows[v], 4 * sizeof(float)); };
        gPostProcessFx->reset();
        CPostProcessFx::enableHDR = true;
    }
    void TearDown() override
    {
        gPostProcessViewHooks = keptHooks;
        CPostProcessFx::enableHDR = true;
        gRenderPostProcessFX = true;
        CPostProcessFx::resetFilmGrainValues();
        gPostProcessFx->reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = keptCount;
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    // The bloom's two targets at the given sizes.
    static void targets(int w0, int h0, int w1, int h1)
    {
        gSpecialTextures.renderTextureCount = 0;
        ASSERT_EQ(0, addSpecialTexture(w0, h0));
        ASSERT_EQ(1, addSpecialTexture(w1, h1));
        CMini3D::createSpecialTextures();
        cacheTwoDTexturesForTest();
    }
    // One frame of the passes; the number of pass quads drawn. Fails on a
    // NaN handed to GX or on a window or scale not given back.
    static int drawFrame(const char* what)
    {
        float before[4], after[4];
        CMini3D::getWindow(&before[0], &before[1], &before[2], &before[3]);
        const float sx = scaleX, sy = scaleY;
        CMini3D::beginScene();
        GXControlClearLog();
        gPostProcessFx->render();
        CMini3D::endScene();
        int quads = 0;
        for (u32 i = 0; i < GXControlGetCallCount(); ++i) {
            const GXControlCall* c = GXControlGetCall(i);
            for (u32 a = 0; a < c->argCount; ++a)
                EXPECT_TRUE(std::isfinite(c->args[a])) << what << ": " << c->name << " argument " << a;
        }
        for (u32 d = 0; d < GXControlGetDrawCount(); ++d) {
            const GXControlDraw* draw = GXControlGetDraw(d);
            quads += draw->primitive == GX_TRIANGLES;
            for (u32 v = 0; v < draw->storedVertices; ++v)
                for (int k = 0; k < 2; ++k) {
                    EXPECT_TRUE(std::isfinite(draw->vertices[v].pos[k])) << what << " draw " << d;
                    EXPECT_FALSE(std::isnan(draw->vertices[v].tex[0][k])) << what << " draw " << d;
                }
        }
        CMini3D::getWindow(&after[0], &after[1], &after[2], &after[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(before[i], after[i]) << what;
        EXPECT_EQ(sx, scaleX) << what;
        EXPECT_EQ(sy, scaleY) << what;
        return quads;
    }

    int keptCount = 0;
    SPostProcessViewHooks keptHooks = {};
};

// A step that is not a number (or minus infinity) counts as no time: a
// fade in progress neither turns NaN nor jumps; huge steps end it.
TEST_F(PostProcessExtremesTest, TimeStepsThatAreNotNumbersLeaveTheFadeWhereItIs)
{
    struct Case {
        const char* what;
        float dt;
        float exposureAfter;
        float timerAfter;
    };
    const Case cases[] = {
        {"NaN", kNaN, 0.9f, 1.0f},      {"-inf", -kInf, 0.9f, 1.0f}, {"0", 0.0f, 0.9f, 1.0f},
        {"+inf", kInf, 0.5f, 0.0f},     {"1e30", 1e30f, 0.5f, 0.0f}, {"half", 0.5f, 0.7f, 0.5f},
    };
    for (const Case& c : cases) {
        gPostProcessFx->reset();
        gPostProcessFx->process(0.0f);
        CPostProcessFx::setTarget(CPostProcessFx::exposure, 0.5f);
        gPostProcessFx->process(c.dt);
        EXPECT_NEAR(CPostProcessFx::exposure.value, c.exposureAfter, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(CPostProcessFx::lerpTimer, c.timerAfter) << c.what;
        // Frames after it still reach the target.
        for (int i = 0; i < 3; ++i)
            gPostProcessFx->process(0.5f);
        EXPECT_FLOAT_EQ(CPostProcessFx::exposure.value, 0.5f) << c.what;
        EXPECT_FLOAT_EQ(CPostProcessFx::saturation[1].value, 1.0f) << c.what;
    }
}

TEST_F(PostProcessExtremesTest, DepthOfFieldTransitionsOfAnyLengthKeepThePlanesFinite)
{
    const SDOFPlanes to = {1.0f, 2.0f, 3.0f, 4.0f};
    const float times[] = {kNaN, kInf, -kInf, 1e30f, 1e-30f, -1.0f};
    const float steps[] = {kNaN, 0.0f, 1.0f / 60, kInf};
    for (float time : times) {
        for (float dt : steps) {
            gPostProcessFx->reset();
            gPostProcessFx->setDOFSettings(true, &to, time);
            for (int i = 0; i < 5; ++i)
                gPostProcessFx->process(dt);
            const SDOFPlanes& p = CPostProcessFx::dofPlanes;
            for (float plane : {p.nearStartDepth, p.nearEndDepth, p.farStartDepth, p.farEndDepth})
                EXPECT_TRUE(std::isfinite(plane)) << "time " << time << " dt " << dt;
        }
    }
}

TEST_F(PostProcessExtremesTest, ViewsWithoutSizeOrTurnedInsideOutDrawNoNaN)
{
    targets(256, 256, 256, 256);
    struct Case {
        const char* what;
        float window[4];
    };
    const Case cases[] = {
        {"no size", {100, 100, 100, 100}},
        {"inside out", {400, 300, 200, 100}},
        {"one pixel", {10, 10, 11, 11}},
        {"far off screen", {1e7f, 1e7f, 2e7f, 2e7f}},
    };
    for (const Case& c : cases) {
        gViews = 2;
        std::memcpy(gWindows[1], c.window, sizeof c.window);
        EXPECT_EQ(42, drawFrame(c.what));
    }
}

TEST_F(PostProcessExtremesTest, BloomTargetsOfZeroOrHugeSizeDrawNoNaN)
{
    struct Case {
        const char* what;
        int w0, h0, w1, h1;
    };
    const Case cases[] = {
        {"both empty", 0, 0, 0, 0},
        {"first empty", 0, 0, 64, 64},
        {"second a line", 256, 256, 256, 0},
        {"one texel", 1, 1, 1, 1},
        {"past GX's largest", 4096, 2048, -5, 300},
    };
    for (const Case& c : cases) {
        targets(c.w0, c.h0, c.w1, c.h1);
        drawFrame(c.what);
        // Every texture made is one GX takes.
        EXPECT_EQ(0u, GXControlGetErrorCount()) << c.what << ": " << GXControlGetFirstError();
        CMini3D::freeSpecialTextures();
        CMini3D::resetTextureCache();
    }
}

TEST_F(PostProcessExtremesTest, SwitchedEveryFrameEachFrameDrawsAllOrNothing)
{
    targets(128, 128, 128, 128);
    CPostProcessFx::fastFilmGrain = true;
    for (int frame = 0; frame < 60; ++frame) {
        const bool hdr = frame % 2 == 0;
        const bool on = frame % 3 != 0;
        CPostProcessFx::enableHDR = hdr;
        CPostProcessFx::enableFilmGrain = frame % 5 < 2;
        gRenderPostProcessFX = on;
        gPostProcessFx->process(1.0f / 60);
        const int grain = CPostProcessFx::enableFilmGrain ? 63 : 0;
        const std::string what = "frame " + std::to_string(frame);
        EXPECT_EQ(hdr && on ? 21 + grain : 0, drawFrame(what.c_str())) << what;
    }
}

}  // namespace postprocessextremes
