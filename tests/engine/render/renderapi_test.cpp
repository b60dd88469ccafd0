// The render API table: which slots loading fills, unloading, the (A) rule
// and the accelerator's start.
#include "tests/engine/render/render_fixture.h"

#include <set>
#include <string>

namespace {

// Slots that loading must leave null. The 21 names and the 90 filled slots add up to 111, which
// fits indices 0 to 110; a slot that gains or loses a function means changing this list and both
// counts.
const char* const kEmptySlots[] = {
    "setMotionBlur", "polyListBone", "getShadowMapTextureHandle", "getRenderTextureHandle",
    "getDynamicTextureHandle", "copyDepthToTexture", "selectDepthTexture", "beginShadowCubeRender",
    "endShadowCubeRender", "selectShadowCubeTexture", "transferDataToVolume", "selectVolumeTexture",
    "selectDynamicTexture", "beginUpdateDynamicTexture", "endUpdateDynamicTexture", "setDepthBias",
    "setShaderGPRAllocation", "setShaderConstant", "setTextureFilterMode", "setCustomClipPlaneEnable",
    "setCustomClipPlane"};

int filledSlots()
{
    int n = 0;
    for (int i = 0; i < kRenderApiSlotCount; ++i)
        n += renderApiSlotFilled(i);
    return n;
}

class RenderApiTest : public RenderTest {
protected:
    void TearDown() override
    {
        // Tests here unload the table or kill the accelerator, so acceleration is set again before
        // the base fixture tears down.
        FastString error;
        CMini3D::setAcceleration(error);
        RenderTest::TearDown();
    }
};

TEST_F(RenderApiTest, LoadingFillsNinetySlotsAndUnloadingEmptiesAll)
{
    // Starting from an unloaded table makes the counts below come from this load, not from the
    // fixture's set-up.
    unloadDLL();
    FastString error;
    ASSERT_TRUE(loadDLL(error));
    EXPECT_EQ(90, filledSlots());
    EXPECT_EQ(0, APImode);
    std::set<std::string> empty(std::begin(kEmptySlots), std::end(kEmptySlots));
    ASSERT_EQ(21u, empty.size());
    // A slot must be filled exactly when its name is not in the set, so a wrong slot is reported
    // by name where the bare count of 90 would not tell which.
    for (int i = 0; i < kRenderApiSlotCount; ++i)
        EXPECT_EQ(empty.count(renderApiSlotName(i)) == 0, renderApiSlotFilled(i)) << renderApiSlotName(i);
    EXPECT_STREQ("init", renderApiSlotName(0));
    EXPECT_STREQ("setCustomClipPlane", renderApiSlotName(110));
    EXPECT_EQ(nullptr, renderApiSlotName(111));
    EXPECT_EQ(pAPIDLLtoggle, &APIDLLtoggle);

    // Set by hand, since loading leaves the mode at 0 and the check after unloading would
    // otherwise prove nothing.
    APImode = 1;
    unloadDLL();
    EXPECT_EQ(0, filledSlots());
    EXPECT_EQ(0, APImode);
    // Unloading an already empty table has to be harmless.
    unloadDLL();
    EXPECT_EQ(0, filledSlots());
}

TEST_F(RenderApiTest, LoadedButNotActiveOnlyUnmarkedCallersReachTheBackEnd)
{
    unloadDLL();
    FastString error;
    // Loading leaves APImode at 0: the source blend still gets through, while the ambient light is
    // held back.
    loadDLL(error);
    resetBackEndStates();
    CMini3D::setSrcBlend(1);
    CMini3D::setAmbientLight(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(1, getBackEndStates().srcBlendSets);
    EXPECT_EQ(1, getBackEndStates().srcBlend);
    EXPECT_EQ(0, getBackEndStates().ambientSets);
    // The state is kept either way.
    EXPECT_EQ(0.75f, CMini3D::ambientBlue);

    // With the mode at 1 the same ambient call arrives, taking its count from 0 to 1.
    APImode = 1;
    CMini3D::setAmbientLight(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(1, getBackEndStates().ambientSets);
}

TEST_F(RenderApiTest, EmptySlotsKeepTheirStateAndReachNoHardware)
{
    const u32 calls = GXControlGetCallCount();
    CMini3D::setDepthBias(0.5f);
    CMini3D::setShaderGPRAllocation(3);
    CMini3D::setCustomClipPlaneEnable(0, true);
    EXPECT_EQ(0.5f, CMini3D::depthBias);
    EXPECT_EQ(calls, GXControlGetCallCount());
    EXPECT_EQ(nullptr, pAPIDLLsetDepthBias);
}

TEST_F(RenderApiTest, TheAcceleratorStartsOnTheLastWindowGiven)
{
    int window = 0;
    FastString error;
    ASSERT_TRUE(initAccelerator(&window, error));
    EXPECT_EQ(&window, getCardWindow());
    // A null window keeps the one given before.
    ASSERT_TRUE(initAccelerator(nullptr, error));
    EXPECT_EQ(&window, getCardWindow());
    // The GX card set-up's warning is not an error.
    EXPECT_STREQ("", (const char*)error);
    killAccelerator();
    EXPECT_EQ(0, filledSlots());
}

TEST(RenderApiStart, SpecialTextureWordsStartAtEight)
{
    for (int w : gSpecialTextures.extraDefaults)
        EXPECT_EQ(8, w);
}

}  // namespace
