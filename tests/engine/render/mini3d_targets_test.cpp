// CMini3D's texture stages and render targets: the stage cache, the
// default material states, texture transforms, the render-to-texture
// bracket and back-buffer copies, against the loaded GX back end.
#include "tests/engine/render/texture_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include "engine/entity/actorbase.h"
#include "engine/render/wiirend_texture.h"

#include <algorithm>
#include <string>

#include <vector>

namespace {

// What the replaced back-end hooks were called with. copy holds the target number followed by the
// rectangle as x0, y0, x1, y1.
struct SRecorded {
    std::vector<int> disabled;
    std::vector<int> transformIndexes;
    float copy[5] = {};
    int copies = 0;
};
// Global because the hooks are plain function pointers: only lambdas without captures convert to
// them, so they cannot reach the fixture object.
SRecorded gRecorded;

// Saves the three hooks that tests may replace and caches the 2D textures, so that selections have
// slots to work with.
class Mini3DTargetsTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // The record outlives each test, so it is emptied here.
        gRecorded = SRecorded();
        savedDisable = pAPIDLLdisableTextureStage;
        savedTransform = pAPIDLLsetTextureTransform;
        savedCopy = pAPIDLLcopyBackBufferToRenderTexture;
        CMini3D::cache2DTextures();
        // Forgets what the stages hold, so that the first selection in a test is really sent.
        CMini3D::invalidateAllTextureStages();
    }
    void TearDown() override
    {
        // The real hooks return before the base tear-down, which would otherwise call the
        // recorders.
        pAPIDLLdisableTextureStage = savedDisable;
        pAPIDLLsetTextureTransform = savedTransform;
        pAPIDLLcopyBackBufferToRenderTexture = savedCopy;
        // Cleared in case a test ended inside an open bracket; the next beginRenderToTexture()
        // would be fatal.
        CMini3D::renderToTextureFlag = 0;
        TextureTest::TearDown();
        loadLiveTexelsIntoAllMaps();
    }
    // Records the disables and transforms instead of sending them.
    static void recordStages()
    {
        pAPIDLLdisableTextureStage = [](int stage) {
            gRecorded.disabled.push_back(stage);
            return 1;
        };
        pAPIDLLsetTextureTransform = [](const float*, int index) {
            gRecorded.transformIndexes.push_back(index);
            return 1;
        };
    }

    int (*savedDisable)(int) = nullptr;
    int (*savedTransform)(const float*, int) = nullptr;
    int (*savedCopy)(int, float, float, float, float) = nullptr;
};

TEST_F(Mini3DTargetsTest, TheStageCacheSendsASelectionOnceUntilForgotten)
{
    // This fixture does not reset the statistics, so the test counts from the current value.
    const int before = CMini3D::stats.textureSelections;
    CMini3D::selectWhiteTexture(0);
    CMini3D::selectWhiteTexture(0);
    EXPECT_EQ(before + 1, CMini3D::stats.textureSelections);
    EXPECT_EQ(whiteTexture.slot, currentSlot[0]);
    // The cache is kept per stage: white on stage 0 does not spare the selection on stage 3.
    CMini3D::selectWhiteTexture(3);
    EXPECT_EQ(before + 2, CMini3D::stats.textureSelections);

    CMini3D::invalidateAllTextureStages();
    CMini3D::selectWhiteTexture(0);
    EXPECT_EQ(before + 3, CMini3D::stats.textureSelections);
    // A render-target change empties the cache as well.
    CMini3D::selectRenderTexture(0, 1);
    // White was already on stage 0 before the render texture, yet it is sent again. The total
    // grows by one only, so the render texture itself is not counted as a selection.
    CMini3D::selectWhiteTexture(0);
    EXPECT_EQ(before + 4, CMini3D::stats.textureSelections);
}

TEST_F(Mini3DTargetsTest, BlackOnTheSpecularAndGlowStagesDisablesThem)
{
    recordStages();
    CMini3D::selectBlackTexture(6);
    CMini3D::selectBlackTexture(6);
    CMini3D::selectBlackTexture(10);
    CMini3D::selectBlackTexture(2);
    CMini3D::selectWhiteTexture(6);
    // The second black on stage 6 is caught by the cache, and black on stage 2 is an ordinary
    // selection, so only the first calls for 6 and 10 disable a stage.
    EXPECT_EQ((std::vector<int>{6, 10}), gRecorded.disabled);
    EXPECT_EQ(whiteTexture.slot, currentSlot[6]);
}

TEST_F(Mini3DTargetsTest, SelectingAnUncachedTextureStops)
{
    // Named but never cached, so it has no slot; the name must show up in the fatal message.
    textureStruct stray;
    stray.setName("stray.tga");
    EXPECT_DEATH(CMini3D::texture(&stray, 0), "Texture 'stray.tga' was selected for rendering without being cached");
}

TEST_F(Mini3DTargetsTest, DefaultMaterialStatesDisableTheMaterialStagesInOrder)
{
    recordStages();
    // Gives stage 12 a slot other than 0, so that the check for 0 below proves it was cleared.
    CMini3D::selectWhiteTexture(12);
    // With the flag false the clearing of the transforms would not reach the back end, and the -1
    // expected below would be missing.
    CMini3D::textureTransformActive = true;
    CMini3D::setAlphaRef(40);
    materialUseFoliageLighting = true;
    CMini3D::setDefaultMaterialStates();
    // Equality of the vectors fixes the order as well as the set: a stage added, dropped or moved
    // in setDefaultMaterialStates() has to be changed here too.
    EXPECT_EQ((std::vector<int>{12, 21, 6, 20, 23, 1, 13, 22, 10, 39}), gRecorded.disabled);
    EXPECT_EQ(0, currentSlot[12]);
    EXPECT_EQ(0, CMini3D::alphaRef);
    EXPECT_EQ((std::vector<int>{-1}), gRecorded.transformIndexes);
    EXPECT_FALSE(CMini3D::textureTransformActive);
    EXPECT_FALSE(materialUseFoliageLighting);
}

TEST_F(Mini3DTargetsTest, ClearingTransformsReachesTheBackEndOnlyWhenOneIsSet)
{
    recordStages();
    const float matrix[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    // A matrix with a negative index goes to index 0.
    CMini3D::setTextureTransform(matrix, -3);
    EXPECT_TRUE(CMini3D::textureTransformActive);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, 2);
    // The -3 arrives as 0. The first clear with -1 is sent, the second is dropped because no
    // transform is active any more, and a clear of the single index 2 is passed on regardless.
    EXPECT_EQ((std::vector<int>{0, -1, 2}), gRecorded.transformIndexes);
    EXPECT_FALSE(CMini3D::textureTransformActive);
}

TEST_F(Mini3DTargetsTest, ACopyOfNoRectangleCopiesTheWindow)
{
    pAPIDLLcopyBackBufferToRenderTexture = [](int n, float x0, float y0, float x1, float y1) {
        const float got[5] = {(float)n, x0, y0, x1, y1};
        std::copy(got, got + 5, gRecorded.copy);
        ++gRecorded.copies;
        return 1;
    };
    // A window that differs from the empty rectangle in all four values, so a rectangle passed on
    // unchanged would be noticed.
    CMini3D::setWindow(10, 20, 300, 200);
    CMini3D::copyBackBufferToRenderTexture(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(1, gRecorded.copies);
    EXPECT_EQ(1.0f, gRecorded.copy[0]);
    EXPECT_EQ(CMini3D::winX1, gRecorded.copy[1]);
    EXPECT_EQ(CMini3D::winY1, gRecorded.copy[2]);
    EXPECT_EQ(CMini3D::winX2, gRecorded.copy[3]);
    EXPECT_EQ(CMini3D::winY2, gRecorded.copy[4]);
    // A real rectangle must go through as it is, without the window taking its place.
    CMini3D::copyBackBufferToRenderTexture(2, 1, 2, 3, 4, 0);
    EXPECT_EQ((std::vector<float>{2, 1, 2, 3, 4}), std::vector<float>(gRecorded.copy, gRecorded.copy + 5));
    // The window is static, so later tests get the full 640 by 480 again.
    CMini3D::setWindow(0, 0, 640, 480);
}

TEST_F(Mini3DTargetsTest, TheBracketOpensOnceAndClosesOnce)
{
    // Each fatal call runs in a child process, so the bracket state of this process stays as it
    // was.
    EXPECT_DEATH(CMini3D::endRenderToTexture(), "CMini3D::endRenderToTexture - Wasn't doing it");
    CMini3D::beginRenderToTexture(0, 0);
    EXPECT_EQ(1, CMini3D::renderToTextureFlag);
    EXPECT_EQ(0, CMini3D::renderToTextureNumber);
    // The child starts with the bracket opened above, so both the second begin and the selection
    // of target 0 meet a target in use.
    EXPECT_DEATH(CMini3D::beginRenderToTexture(1, 0), "CMini3D::beginRenderToTexture - Already doing it");
    EXPECT_DEATH(CMini3D::selectRenderTexture(0, 0),
                 "CMini3D::selectRenderTexture - Selecting render texture 0 and rendering to it");
    CMini3D::endRenderToTexture();
    EXPECT_EQ(0, CMini3D::renderToTextureFlag);
    // This hook is not among those the fixture saves, so the test restores it itself. The bracket
    // is closed by now, which leaves the missing hook as the cause of the fatal message.
    auto saved = pAPIDLLbeginRenderToTexture;
    pAPIDLLbeginRenderToTexture = nullptr;
    EXPECT_DEATH(CMini3D::beginRenderToTexture(0, 0), "Need DX8 driver to render to texture");
    pAPIDLLbeginRenderToTexture = saved;
}

TEST_F(Mini3DTargetsTest, TheCacheResetNamesAndCachesTheRenderTargets)
{
    const int saved = gSpecialTextures.renderTextureCount;
    // resetTextureCache() reads this count, so it is set before the call.
    gSpecialTextures.renderTextureCount = 3;
    CMini3D::resetTextureCache();
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ("renderTexture" + std::to_string(n), std::string(CMini3D::renderTextureList[n].name));
        // Slot 0 means not cached. The assertion stops the test before such a slot is used as an
        // index.
        ASSERT_GE(CMini3D::renderTextureList[n].slot, 1);
        const STextureEntry& slot = slotList[CMini3D::renderTextureList[n].slot];
        EXPECT_EQ(eTextureType_RenderTexture, slot.format.type);
        // For a render target this field holds the number of the target.
        EXPECT_EQ(n, slot.hardwareTexture);
    }
    // SetUp had cached the white texture; the reset forgets it while the render targets get new
    // slots.
    EXPECT_EQ(0, whiteTexture.slot);
    gSpecialTextures.renderTextureCount = saved;
}

}  // namespace
