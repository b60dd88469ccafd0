// Post-processing: the bloom and film-grain passes as the GX stream records
// them, the value lerp and the script setters' checks.
#include "engine/render/post_process.h"

#include "engine/math/random.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/texture.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/render/render_fixture.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace postprocesstest {

// Runs the bloom and grain passes against the recorded GX stream, judging them by draw count,
// texture, blend and colour, and checks the script setters through the static values they change.
// The fixture registers two render textures, points the view hooks at the globals below and opens
// a scene; a test then calls render() and reads the log back through passDraws(). One view without
// grain gives 21 quads (2 + 9 + 9 + 1), so grain tiles start at index 21. The settings are global,
// so the fixture resets them around each test.
int gViewCount = 1;
// Left, top, right and bottom edges of each view in pixels; the second stays empty until the
// two-view test fills it.
float gViewWindows[2][4] = {{0, 0, 640, 480}, {0, 0, 0, 0}};

class PostProcessTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedTextures = gSpecialTextures.renderTextureCount;
        // Zeroed so that the next two textures get indexes 0 and 1, the pair the streaks pass the
        // picture between.
        gSpecialTextures.renderTextureCount = 0;
        ASSERT_EQ(0, addSpecialTexture(256, 256));
        ASSERT_EQ(1, addSpecialTexture(256, 256));
        CMini3D::createSpecialTextures();
        // The passes draw with the white and grain textures level set-up
        // caches (the grain falls back to the placeholder without a disc).
        cacheTwoDTexturesForTest();
        savedHooks = gPostProcessViewHooks;
        // The hooks read the globals when they are called, so a test can change the view count or
        // a window after SetUp and the next render() sees it.
        gPostProcessViewHooks.count = [] { return gViewCount; };
        gPostProcessViewHooks.window = [](int v, float* w) { std::memcpy(w, gViewWindows[v], sizeof gViewWindows[v]); };
        gViewCount = 1;
        gPostProcessFx->reset();
        CPostProcessFx::enableHDR = true;
        CPostProcessFx::resetFilmGrainValues();
        CMini3D::beginScene();
        // Cleared after the scene is opened, so that the counts hold nothing the set-up may have
        // drawn.
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        gPostProcessViewHooks = savedHooks;
        CPostProcessFx::enableDOF = false;
        CPostProcessFx::enableHDR = true;
        CPostProcessFx::resetFilmGrainValues();
        gPostProcessFx->reset();
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = savedTextures;
        CMini3D::resetTextureCache();
        // A refused setter leaves its code and message in these statics, where the next test would
        // find them.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        RenderTest::TearDown();
    }

    // The quads the passes draw (triangle lists; the back end saves and
    // restores the frame around render textures with quads of its own).
    static std::vector<const GXControlDraw*> passDraws()
    {
        // The pointers lead into the draw log and own nothing, so collect them after render() and
        // again after each clear.
        std::vector<const GXControlDraw*> out;
        for (u32 d = 0; d < GXControlGetDrawCount(); ++d)
            if (GXControlGetDraw(d)->primitive == GX_TRIANGLES)
                out.push_back(GXControlGetDraw(d));
        return out;
    }
    // Runs of pass quads that read the same texture: their lengths and
    // each run's texture.
    static void textureRuns(std::vector<int>& lengths, std::vector<const void*>& images)
    {
        for (const GXControlDraw* d : passDraws()) {
            // Only neighbours are compared, so a texture that comes back later starts a new run:
            // reads of A, B, A give three. The results are appended, so callers pass empty
            // vectors.
            if (images.empty() || images.back() != d->texture.image) {
                images.push_back(d->texture.image);
                lengths.push_back(0);
            }
            ++lengths.back();
        }
    }

    int savedTextures = 0;
    SPostProcessViewHooks savedHooks = {};
};

TEST_F(PostProcessTest, BloomDrawsTheBrightPassBothStreaksAndTheComposite)
{
    gPostProcessFx->render();
    std::vector<int> lengths;
    std::vector<const void*> images;
    textureRuns(lengths, images);
    // Bright pass (white), horizontal streak (reads texture 0), vertical
    // streak (reads texture 1), composite (reads texture 0 again).
    ASSERT_EQ((std::vector<int>{2, 9, 9, 1}), lengths);
    // The streaks must read different textures, since each reads what the step before it drew; the
    // composite then reads the texture holding the vertical streak's result.
    EXPECT_NE(images[1], images[2]);
    EXPECT_EQ(images[1], images[3]);
    EXPECT_NE(images[0], images[1]);
    const std::vector<const GXControlDraw*> quads = passDraws();
    // The bright pass subtracts the exposure's grey (0.9 after reset: 229).
    ASSERT_GE(quads[0]->storedVertices, 1u);
    EXPECT_EQ(GX_BL_ONE, quads[1]->blendDst);
    // 0.9 x 255 is 229.5, cut to 229; for a grey, the top byte is enough to check.
    EXPECT_EQ(229u, quads[0]->vertices[0].color >> 24);
    // The composite adds the blurred texture over the whole screen.
    const GXControlDraw* last = quads.back();
    ASSERT_GE(last->storedVertices, 6u);
    EXPECT_EQ(GX_BL_ONE, last->blendDst);
    EXPECT_FLOAT_EQ(float(PIXX), last->vertices[1].pos[0]);
}

TEST_F(PostProcessTest, NothingIsDrawnWithoutHDRFilmGrainIncluded)
{
    CPostProcessFx::enableHDR = false;
    // Grain is switched on to show that the HDR switch stops it as well as the bloom.
    CPostProcessFx::enableFilmGrain = true;
    gPostProcessFx->render();
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

TEST_F(PostProcessTest, NothingIsDrawnWhenSwitchedOffOrInsideATexturePass)
{
    gRenderPostProcessFX = false;
    gPostProcessFx->render();
    // Switched back on before the second call, so that only the texture pass can stop that one;
    // the single count below covers both calls.
    gRenderPostProcessFX = true;
    CMini3D::inCubeMapRender = 1;
    gPostProcessFx->render();
    CMini3D::inCubeMapRender = 0;
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

TEST_F(PostProcessTest, FilmGrainDrawsOneTileEachPerPass)
{
    // The tile counts fit 8 columns and 6 rows per unit of size, rounded down: 1.2 gives 9.6 and
    // 7.2, so 9 x 7 = 63, while 0.1 gives 0.8 columns, so none.
    struct SCase {
        bool fast;
        float size;
        unsigned grainDraws;
    } cases[] = {
        {true, 1.2f, 63},   // 9 x 7 tiles, one multiplied layer
        {false, 1.2f, 126}, // added then subtracted
        {true, 0.1f, 0},    // no columns
        {true, 2.0f, 192},  // 16 x 12
    };
    for (const SCase& c : cases) {
        CMini3D::endScene();
        CMini3D::beginScene();
        // Without this the quads of earlier cases would be counted again, as the log keeps
        // growing.
        GXControlClearLog();
        CPostProcessFx::enableFilmGrain = true;
        CPostProcessFx::fastFilmGrain = c.fast;
        CPostProcessFx::grainSize = c.size;
        gPostProcessFx->render();
        EXPECT_EQ(21u + c.grainDraws, passDraws().size()) << c.size << (c.fast ? " fast" : " two-pass");
    }
}

// Script values reach the grain and the bright pass unchecked: a huge size
// must not draw billions of tiles (at most one per pixel), and NaN must
// neither draw nor convert out of range.
TEST_F(PostProcessTest, HostileGrainAndExposureValuesStayBounded)
{
    const int savedX = PIXX, savedY = PIXY;
    // A tiny screen brings the limit of one tile per pixel down to 192 draws, few enough to count
    // exactly.
    PIXX = 16;
    PIXY = 12;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Greys are the value x 255 held to 0..255: 0.2 gives 51, 1e30 gives 255, -1e30 gives 0, and
    // NaN counts as 0. A NaN or negative size draws no tiles.
    struct SCase {
        float size, value, exposure;
        unsigned grainDraws, brightGrey, grainGrey;
    } cases[] = {
        {1e4f, 0.2f, 0.9f, 16 * 12, 229, 51},  // one tile per pixel, not 80000 x 60000
        {1e9f, 0.2f, 0.9f, 16 * 12, 229, 51},
        {inf, 0.2f, 0.9f, 16 * 12, 229, 51},
        {nan, 0.2f, 0.9f, 0, 229, 0},
        {-inf, 0.2f, 0.9f, 0, 229, 0},
        {1.2f, nan, nan, 63, 0, 0},
        {1.2f, 1e30f, -1e30f, 63, 0, 255},
    };
    for (const SCase& c : cases) {
        CMini3D::endScene();
        CMini3D::beginScene();
        GXControlClearLog();
        CPostProcessFx::enableFilmGrain = true;
        CPostProcessFx::fastFilmGrain = true;
        CPostProcessFx::grainSize = c.size;
        CPostProcessFx::grainValue = c.value;
        CPostProcessFx::exposure.value = c.exposure;
        gPostProcessFx->render();
        const std::vector<const GXControlDraw*> quads = passDraws();
        // An assertion that stops the test, because the checks below index into the list.
        ASSERT_EQ(21u + c.grainDraws, quads.size()) << c.size;
        ASSERT_GE(quads[0]->storedVertices, 1u);
        EXPECT_EQ(c.brightGrey, quads[0]->vertices[0].color >> 24) << c.exposure;
        // Without grain the list ends at index 20, so there is no quad 21 to look at.
        if (c.grainDraws) {
            ASSERT_GE(quads[21]->storedVertices, 1u);
            EXPECT_EQ(c.grainGrey, quads[21]->vertices[0].color >> 24) << c.value;
        }
    }
    PIXX = savedX;
    PIXY = savedY;
}

TEST_F(PostProcessTest, GrainTilesCoverTheScreenInGreyOfTheGrainValue)
{
    CPostProcessFx::enableFilmGrain = true;
    CPostProcessFx::fastFilmGrain = true;
    gPostProcessFx->render();
    const std::vector<const GXControlDraw*> quads = passDraws();
    ASSERT_EQ(21u + 63u, quads.size());
    const GXControlDraw* first = quads[21];
    // Index 62 after the bloom is the last of the 63 tiles, whose far corner must reach the
    // screen's far corner.
    const GXControlDraw* last = quads[21 + 62];
    ASSERT_GE(first->storedVertices, 6u);
    ASSERT_GE(last->storedVertices, 6u);
    EXPECT_FLOAT_EQ(0.0f, first->vertices[0].pos[0]);
    EXPECT_FLOAT_EQ(0.0f, first->vertices[0].pos[1]);
    // Nine columns do not divide the width evenly, so the edge may be off by a rounding error.
    EXPECT_NEAR(float(PIXX), last->vertices[2].pos[0], 0.01f);
    EXPECT_NEAR(float(PIXY), last->vertices[2].pos[1], 0.01f);
    EXPECT_EQ(GX_BL_SRCCLR, first->blendDst);  // the one-pass grain multiplies
}

TEST_F(PostProcessTest, EachGameViewGetsItsOwnPasses)
{
    gViewCount = 2;
    // Splits the screen at x = 320: the first view ends there and the second begins there.
    gViewWindows[0][2] = 320;
    gViewWindows[1][0] = 320;
    gViewWindows[1][2] = 640;
    gViewWindows[1][3] = 480;
    float before[4];
    CMini3D::getWindow(&before[0], &before[1], &before[2], &before[3]);
    gPostProcessFx->render();
    float after[4];
    CMini3D::getWindow(&after[0], &after[1], &after[2], &after[3]);
    // Put back by hand, since SetUp resets the view count but not these windows.
    gViewWindows[0][2] = 640;
    gViewWindows[1][0] = gViewWindows[1][2] = gViewWindows[1][3] = 0;
    // Two views at 21 quads each. The window read before and after must match, because the passes
    // change it for each view.
    EXPECT_EQ(42u, passDraws().size());
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(before[i], after[i]);
}

TEST_F(PostProcessTest, SettersClampCheckAndLerpOverOneSecond)
{
    // Setters write only the desired value; process() moves the current value towards it. Contrast
    // is held to at most 2 and brightness to at least -1.
    CPostProcessFx::setContrast(3.0f);
    EXPECT_FLOAT_EQ(2.0f, CPostProcessFx::contrast.desired);
    CPostProcessFx::setBrightness(-5.0f);
    EXPECT_FLOAT_EQ(-1.0f, CPostProcessFx::brightness.desired);

    // A threshold of zero is refused rather than clamped: the script exception is set and the
    // desired value stays at 1.
    EXPECT_FALSE(CPostProcessFx::setBrightThreshold(0.0f));
    EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
    EXPECT_STREQ("CPostProcessFx::setBrightThreshold - threshold must be greater than 0",
                 (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    EXPECT_FLOAT_EQ(1.0f, CPostProcessFx::brightThreshold.desired);

    // The view index is checked: no write past the two views.
    const float other = CPostProcessFx::saturation[1].desired;
    EXPECT_FALSE(CPostProcessFx::setSaturationView(0.5f, 2));
    EXPECT_FALSE(CPostProcessFx::setSaturationView(0.5f, -1));
    EXPECT_FLOAT_EQ(other, CPostProcessFx::saturation[1].desired);
    EXPECT_TRUE(CPostProcessFx::setSaturationView(0.5f, 1));
    EXPECT_FLOAT_EQ(0.5f, CPostProcessFx::saturation[1].desired);

    // Contrast 1 -> 2 over one second: half way after 0.5 s, there after 1 s.
    gPostProcessFx->process(0.5f);
    EXPECT_FLOAT_EQ(1.5f, CPostProcessFx::contrast.value);
    gPostProcessFx->process(0.5f);
    EXPECT_FLOAT_EQ(2.0f, CPostProcessFx::contrast.value);
    gPostProcessFx->process(0.1f);  // settled: last and target follow the value
    EXPECT_FLOAT_EQ(2.0f, CPostProcessFx::contrast.last);
}

TEST_F(PostProcessTest, Gen2SettingsRefuseOutOfRangeArgumentsInOrder)
{
    // Each row mends the argument the row before was refused for and leaves the later ones wrong,
    // so the message shows which check comes first. The last row passes at the lower limits.
    struct SCase {
        int start, step, opacity;
        const char* message;
    } cases[] = {
        {0, 0, 300, "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0"},
        {1, 501, 300, "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501"},
        {1, 500, 256, "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255"},
        {1, 1, 0, ""},
    };
    for (const SCase& c : cases) {
        // Cleared so that a message left by the previous row cannot pass for this one's.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        const bool ok = CPostProcessFx::setDOFSettingsGen2(c.start, c.step, c.opacity);
        EXPECT_EQ(c.message[0] == 0, ok);
        EXPECT_STREQ(c.message, (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    EXPECT_EQ(1, CPostProcessFx::gen2Settings.step);
}

TEST_F(PostProcessTest, DepthOfFieldPlanesMoveOverTheirTransitionTime)
{
    const SDOFPlanes target = {1, 2, 3, 4};
    // A time of zero puts the planes at the target at once, without a process() call.
    gPostProcessFx->setDOFSettings(true, &target, 0.0f);
    EXPECT_FLOAT_EQ(4.0f, CPostProcessFx::dofPlanes.farEndDepth);
    gPostProcessFx->reset();
    gPostProcessFx->setDOFSettings(true, &target, -1.0f);  // only the target
    gPostProcessFx->process(0.1f);
    // 400 is the far end after reset(): a negative time stores the target but starts no movement.
    EXPECT_FLOAT_EQ(400.0f, CPostProcessFx::dofPlanes.farEndDepth);
    gPostProcessFx->setDOFSettings(true, &target, 1.0f);
    gPostProcessFx->process(0.5f);  // half the time left: moves by 0.5 / 0.5
    EXPECT_FLOAT_EQ(4.0f, CPostProcessFx::dofPlanes.farEndDepth);
    // The planes have already arrived; this call uses up the last 0.5 s of the timer.
    gPostProcessFx->process(0.5f);
    EXPECT_FLOAT_EQ(0.0f, gPostProcessFx->dofPlanesTimer);
    gPostProcessFx->setDOFSettings(false, nullptr, 0.0f);  // null: nothing
    // The ignored call passed false, so the switch still being on shows that null planes leave it
    // alone too.
    EXPECT_TRUE(CPostProcessFx::enableDOF);
}

}  // namespace postprocesstest
