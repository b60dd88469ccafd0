// CMini3D: colour, fog, cull and fill modes, lights and clipping.
#include "tests/engine/render/render_fixture.h"

#include <limits>

namespace {

class Mini3DStatesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        resetBackEndStates();
    }
};

TEST_F(Mini3DStatesTest, OpacityIsClampedAndBecomesTheAlphaByte)
{
    CMini3D::setARGB(0x00123456u);
    CMini3D::setOpacity(1.5f);
    EXPECT_EQ(1.0f, CMini3D::constantColorA);
    EXPECT_EQ(255, gOpacity);
    EXPECT_EQ(0xFF123456u, CMini3D::constantColorARGB);
    CMini3D::setOpacity(-1.0f);
    EXPECT_EQ(0.0f, CMini3D::constantColorA);
    EXPECT_EQ(0, gOpacity);
    EXPECT_EQ(0.0f, getBackEndStates().constantColor[0]);
}

// A NaN opacity is transparent, and a colour channel far past 0..1 gives a
// defined byte (the low byte of its truncated int, which stops at the
// int range's ends).
TEST_F(Mini3DStatesTest, NaNOpacityAndWildChannelsGiveDefinedBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CMini3D::setARGB(0xFF123456u);
    CMini3D::setOpacity(nan);
    EXPECT_EQ(0.0f, CMini3D::constantColorA);
    EXPECT_EQ(0, gOpacity);
    EXPECT_EQ(0x00123456u, CMini3D::constantColorARGB);
    EXPECT_EQ(0.0f, getBackEndStates().constantColor[0]);
    CMini3D::setARGB(1.0f, nan, 1e30f, 1.5f);
    EXPECT_EQ(0xFF00FF7Eu, CMini3D::constantColorARGB);
    EXPECT_EQ(255, gOpacity);
}

TEST_F(Mini3DStatesTest, ColourWordsAndFloats)
{
    CMini3D::setARGB(0x80FFFFFFu);
    CMini3D::setRGB(0x00102030u);
    EXPECT_EQ(0x80102030u, CMini3D::constantColorARGB);
    EXPECT_EQ(0x80, gOpacity);
    EXPECT_FLOAT_EQ(0x20 / 255.0f, CMini3D::constantColorG);
    CMini3D::setRGB(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(0x80FF7F00u, CMini3D::constantColorARGB);
    float a, r, g, b;
    CMini3D::getARGB(&a, &r, &g, &b);
    EXPECT_EQ(0.5f, g);
    EXPECT_EQ(0.5f, getBackEndStates().constantColor[2]);
}

TEST_F(Mini3DStatesTest, FogStoresItsColourWordAndChannels)
{
    CMini3D::setFog(255, 0, 0, 100, 200, 0.5f);
    EXPECT_EQ(0xFF0000u, CMini3D::getFogColor());
    EXPECT_EQ(1.0f, CMini3D::fogRed);
    EXPECT_EQ(0.0f, CMini3D::fogGreen);
    EXPECT_EQ(200.0f, CMini3D::fogMax);
    EXPECT_EQ(1, CMini3D::newMatrixFlag);
    EXPECT_EQ(0.5f, getBackEndStates().fog[5]);
}

TEST_F(Mini3DStatesTest, CullFillAndLightingModes)
{
    g_bInvertCullMode = true;
    CMini3D::setCullMode(1);
    EXPECT_EQ(0, CMini3D::cullMode);
    EXPECT_EQ(0, getBackEndStates().cullMode);
    CMini3D::setCullMode(2);
    EXPECT_EQ(2, CMini3D::cullMode);
    g_bInvertCullMode = false;

    // Unchanged fill mode and lighting send nothing.
    const u32 calls = GXControlGetCallCount();
    CMini3D::setFillMode(2);
    CMini3D::setLightEnable(CMini3D::useLighting);
    EXPECT_EQ(calls, GXControlGetCallCount());
    // Lighting on first, whatever an earlier test left, so that turning it
    // off after the back end's reset is a change that is sent.
    CMini3D::setLightEnable(1);
    resetBackEndStates();
    CMini3D::setLightEnable(0);
    EXPECT_FALSE(getBackEndStates().lighting);
    CMini3D::setLightEnable(1);
}

TEST_F(Mini3DStatesTest, LightPointWithoutLightsIsTheAmbientInBlueGreenRedOrder)
{
    for (int i = 0; i < 8; ++i)
        CMini3D::setLightVector(CVector(0, 0, 0), i);
    CMini3D::setAmbientLight(0.1f, 0.2f, 0.3f);
    CMini3D::setOpacity(0.5f);
    SVertex v = {0, 0, 0, 0, 1, 0, 0, 0};
    float colour[4];
    CMini3D::lightPoint(&v, colour);
    EXPECT_FLOAT_EQ(0.3f, colour[0]);
    EXPECT_FLOAT_EQ(0.2f, colour[1]);
    EXPECT_FLOAT_EQ(0.1f, colour[2]);
    EXPECT_FLOAT_EQ(0.5f, colour[3]);
    // A light shining down onto an upward normal adds its colour, capped
    // at 1.
    CMini3D::setLightVector(CVector(0, -2, 0), 0);
    CMini3D::setLightColor(1.0f, 0.5f, 0.25f, 0);
    EXPECT_TRUE(CMini3D::isLightActive(0));
    EXPECT_FALSE(CMini3D::isLightActive(1));
    CMini3D::lightPoint(&v, colour);
    EXPECT_FLOAT_EQ(0.55f, colour[0]);
    EXPECT_FLOAT_EQ(0.7f, colour[1]);
    EXPECT_FLOAT_EQ(1.0f, colour[2]);
    EXPECT_EQ(1.0f, getBackEndStates().lightColor[0][0]);
}

TEST_F(Mini3DStatesTest, ABadLightIndexIsFatal)
{
    EXPECT_DEATH(CMini3D::isLightActive(8), "CMini3D::isLightActive - Bad index");
}

TEST_F(Mini3DStatesTest, ClippingSendsOnlyThePlanesTheBoxCrosses)
{
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    // Entirely behind the near plane.
    EXPECT_FALSE(CMini3D::setClipping(CVector(-1, -1, -5), CVector(1, 1, -2)));
    // Straddling only the left edge at depth 10.
    resetBackEndStates();
    EXPECT_TRUE(CMini3D::setClipping(CVector(-12, -1, 10), CVector(-5, 1, 11)));
    EXPECT_EQ(eClip_Left, CMini3D::clipFlag);
    EXPECT_EQ(eClip_Left, getBackEndStates().clipMask);
    CMini3D::enableClipping();
    EXPECT_EQ(0x1F, CMini3D::getClipEnable());
    CMini3D::disableClipping();
    EXPECT_EQ(0, getBackEndStates().clipMask);
}

TEST_F(Mini3DStatesTest, StateSaversPutTheirMemberBack)
{
    CMini3D::polyFlag = 0xC0;
    CMini3D::setDestBlend(0);
    {
        CSavePolyType poly;
        CSaveDestBlend dest;
        CMini3D::polyFlag = 0x40;
        CMini3D::setDestBlend(5);
        EXPECT_EQ(5, getBackEndStates().destBlend);
    }
    EXPECT_EQ(0xC0, CMini3D::polyFlag);
    EXPECT_EQ(0, CMini3D::destBlendFlag);
    EXPECT_EQ(0, getBackEndStates().destBlend);
}

}  // namespace
