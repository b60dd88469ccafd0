// Post-processing over many frames: a script fade of the exposure as the
// bright pass draws it frame by frame, a second target midway, the film
// grain and the whole bloom switched on and off between frames, and a
// depth-of-field transition replaced before it ends.
#include "engine/render/post_process.h"

#include "engine/platform/engineglobals.h"
#include "engine/render/texture.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/render/render_fixture.h"

#include <cstring>
#include <vector>

namespace postprocessframes {

class PostProcessFramesTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedTextures = gSpecialTextures.renderTextureCount;
        gSpecialTextures.renderTextureCount = 0;
        ASSERT_EQ(0, addSpecialTexture(128, 128));
        ASSERT_EQ(1, addSpecialTexture(128, 128));
        CMini3D::createSpecialTextures();
        cacheTwoDTexturesForTest();
        savedHooks = gPostProcessViewHooks;
        gPostProcessViewHooks.count = [] { return 1; };
        gPostProcessViewHooks.window = [](int, float* w) {
            const float full[4] = {0, 0, float(PIXX), float(PIXY)};
            std::memcpy(w, full, sizeof full);
        };
        gPostProcessFx->reset();
        CPostProcessFx::enableHDR = true;
        CPostProcessFx::resetFilmGrainValues();
    }
    void TearDown() override
    {
        gPostProcessViewHooks = savedHooks;
        CPostProcessFx::enableHDR = true;
        CPostProcessFx::resetFilmGrainValues();
        gPostProcessFx->reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = savedTextures;
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    // One frame: the simulation step, then the passes as drawn; the pass
    // quads (triangle lists) in order.
    std::vector<GXControlDraw> frame(float dt)
    {
        gPostProcessFx->process(dt);
        CMini3D::beginScene();
        GXControlClearLog();
        gPostProcessFx->render();
        std::vector<GXControlDraw> out;
        for (u32 d = 0; d < GXControlGetDrawCount(); ++d)
            if (GXControlGetDraw(d)->primitive == GX_TRIANGLES)
                out.push_back(*GXControlGetDraw(d));
        CMini3D::endScene();
        return out;
    }
    // The grey the bright pass subtracts this frame (-1: no bloom drawn).
    int brightGrey(float dt)
    {
        const std::vector<GXControlDraw> quads = frame(dt);
        if (quads.empty() || !quads[0].storedVertices)
            return -1;
        return int(quads[0].vertices[0].color >> 24);
    }

    int savedTextures = 0;
    SPostProcessViewHooks savedHooks = {};
};

// The exposure fades linearly over one second from its settled value; a
// second target midway restarts from the settled value, not the current
// one; once settled it stays, frame after frame.
TEST_F(PostProcessFramesTest, AnExposureFadeIsDrawnFrameByFrame)
{
    EXPECT_EQ(229, brightGrey(0.1f));  // reset value 0.9, settled
    CPostProcessFx::setTarget(CPostProcessFx::exposure, 0.3f);
    // Weights of the old value 0.8, then 0.6: 0.2 x 0.3 + 0.8 x 0.9 = 0.78.
    EXPECT_EQ(198, brightGrey(0.2f));  // 0.78
    EXPECT_EQ(168, brightGrey(0.2f));  // 0.66
    CPostProcessFx::setTarget(CPostProcessFx::exposure, 0.1f);
    EXPECT_EQ(127, brightGrey(0.5f));  // from 0.9 again: 0.5 x 0.1 + 0.5 x 0.9 = 0.5
    EXPECT_EQ(25, brightGrey(0.75f));  // past the end: the target 0.1
    EXPECT_EQ(0.0f, CPostProcessFx::lerpTimer);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(25, brightGrey(1.0f / 30.0f)) << "settled frame " << i;
    EXPECT_FLOAT_EQ(0.1f, CPostProcessFx::exposure.last);
    // A new fade now starts from the settled 0.1.
    CPostProcessFx::setTarget(CPostProcessFx::exposure, 0.9f);
    EXPECT_EQ(127, brightGrey(0.5f));
}

// Switching the grain and the bloom between frames changes exactly what
// the next frame draws: 21 bloom quads, plus 63 grain tiles per pass.
TEST_F(PostProcessFramesTest, EffectsSwitchedBetweenFramesDrawFromTheNextFrame)
{
    struct Step {
        bool hdr, grain, fast;
        size_t quads;
    } steps[] = {
        {true, false, false, 21},       {true, true, false, 21 + 126}, {true, true, true, 21 + 63},
        {false, true, true, 0},         {true, true, true, 21 + 63},   {true, false, true, 21},
        {false, false, false, 0},       {true, false, false, 21},
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        CPostProcessFx::enableHDR = steps[i].hdr;
        CPostProcessFx::enableFilmGrain = steps[i].grain;
        CPostProcessFx::fastFilmGrain = steps[i].fast;
        const std::vector<GXControlDraw> quads = frame(1.0f / 60.0f);
        ASSERT_EQ(steps[i].quads, quads.size()) << "step " << i;
        if (quads.empty())
            continue;
        // The composite, the last bloom quad, always covers the whole screen.
        EXPECT_FLOAT_EQ(float(PIXX), quads[20].vertices[1].pos[0]) << "step " << i;
        EXPECT_FLOAT_EQ(float(PIXY), quads[20].vertices[2].pos[1]) << "step " << i;
        if (steps[i].grain) {
            // The first tile of the grain in its grey 51 (0.2), the last
            // ending at the screen's corner.
            EXPECT_EQ(51u, quads[21].vertices[0].color >> 24) << "step " << i;
            EXPECT_NEAR(float(PIXX), quads.back().vertices[1].pos[0], 0.01f) << "step " << i;
        }
    }
}

// A depth-of-field transition replaced midway moves from where the planes
// are toward the new target and lands on it exactly when its time is up;
// a negative time leaves the current planes where they are.
TEST_F(PostProcessFramesTest, ADepthOfFieldTransitionReplacedMidway)
{
    SDOFPlanes first = {10, 20, 200, 800};
    gPostProcessFx->setDOFSettings(true, &first, 1.0f);
    gPostProcessFx->process(0.5f);  // f = 0.5 / 0.5: the planes reach the target early
    EXPECT_FLOAT_EQ(10.0f, CPostProcessFx::dofPlanes.nearStartDepth);
    EXPECT_FLOAT_EQ(800.0f, CPostProcessFx::dofPlanes.farEndDepth);
    SDOFPlanes second = {0, 4, 40, 80};
    gPostProcessFx->setDOFSettings(true, &second, 0.4f);
    gPostProcessFx->process(0.1f);  // f = 0.1 / 0.3
    EXPECT_NEAR(10.0f - 10.0f / 3.0f, CPostProcessFx::dofPlanes.nearStartDepth, 1e-4f);
    EXPECT_NEAR(800.0f - 720.0f / 3.0f, CPostProcessFx::dofPlanes.farEndDepth, 1e-3f);
    gPostProcessFx->process(0.1f);
    gPostProcessFx->process(0.25f);  // at least the time left: snaps
    EXPECT_EQ(0.0f, gPostProcessFx->dofPlanesTimer);
    EXPECT_EQ(0.0f, CPostProcessFx::dofPlanes.nearStartDepth);
    EXPECT_EQ(80.0f, CPostProcessFx::dofPlanes.farEndDepth);
    SDOFPlanes third = {1, 2, 3, 4};
    gPostProcessFx->setDOFSettings(false, &third, -1.0f);
    for (int i = 0; i < 5; ++i)
        gPostProcessFx->process(0.5f);
    EXPECT_FALSE(CPostProcessFx::enableDOF);
    EXPECT_EQ(80.0f, CPostProcessFx::dofPlanes.farEndDepth);
    EXPECT_EQ(4.0f, CPostProcessFx::desiredPlanes.farEndDepth);
}

}  // namespace postprocessframes
