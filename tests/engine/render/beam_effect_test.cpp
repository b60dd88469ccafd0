// Light beams: colour arithmetic, the quads a layer draws and the flare.
#include "engine/render/beam_effect.h"

#include "engine/core/strlist.h"
#include "engine/render/texture.h"
#include "tests/engine/render/render_fixture.h"

namespace beameffecttest {

// Checks the beam's colour arithmetic directly, then counts what its drawing sends to the graphics
// log. The fixture caches the beam, opens a scene and clears the log last, so later counts hold
// nothing from the setup. The rendering tests compare vertices at four to a quad and check that
// the blend flags are back at 0.
TEST(BeamColour, LerpAndModifyWorkPerChannelAndClamp)
{
    // The last channel runs from 0 to 255, so halfway is 127.5, cut to 0x7F; equal channels stay
    // put.
    EXPECT_EQ(0x1020307Fu, CBeamEffect::lerpARGB(0x10203000u, 0x102030FFu, 0.5f));
    // Adding gives 0x10 + 0x20 = 0x30 for alpha, while 0xF0 + 0x20 stops at 0xFF instead of
    // carrying into the next channel.
    EXPECT_EQ(0x30FFFFFFu, CBeamEffect::modifyARGB(0x10F0F0F0u, 0x20202020u, true));
    EXPECT_EQ(0x00D0D0D0u, CBeamEffect::modifyARGB(0x10F0F0F0u, 0x20202020u, false));
    EXPECT_EQ(0xFF000000u, CBeamEffect::lerpARGB(0xFF000000u, 0xFFFFFFFFu, -2.0f));
}

TEST(BeamColour, SetAlphaKeepsTheStartColoursRGB)
{
    CBeamEffect beam;
    beam.setAlpha(0x80);
    EXPECT_EQ(0x80333333u, beam.beam.layer[0].startColour);
    EXPECT_EQ(0x80320050u, beam.beam.layer[1].startColour);
    EXPECT_FLOAT_EQ(20.0f, beam.getLength());
}

class BeamRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        FastString error;
        CStrList warnings;
        ASSERT_TRUE(beam.cache(error, warnings)) << (const char*)error;
        CMini3D::beginScene();
        GXControlClearLog();
    }
    void TearDown() override
    {
        CMini3D::endScene();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
    static u32 vertexCount()
    {
        u32 n = 0;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
            n += GXControlGetDraw(i)->vertexCount;
        return n;
    }
    CBeamEffect beam;
};

TEST_F(BeamRenderTest, ALayerDrawsOneQuadPerSegmentAndRestoresItsStates)
{
    struct SCase {
        int layer;
        // Layer -1 draws both layers, 25 + 26 = 51, and 2 names no layer.
        u32 quads;
    } cases[] = {{0, 25}, {1, 26}, {-1, 51}, {2, 0}};
    for (const SCase& c : cases) {
        GXControlClearLog();
        beam.render(nullptr, c.layer, false, 0.0f, 0.0f);
        EXPECT_EQ(c.quads * 4, vertexCount()) << c.layer;
        EXPECT_EQ(0, CMini3D::blendFlag);
        EXPECT_EQ(0, CMini3D::destBlendFlag);
    }
}

TEST_F(BeamRenderTest, BadSegmentSizesDrawNothingWithoutHanging)
{
    SBeam info = beam.beam;
    info.layer[0].segmentLength = 0.0f;
    info.layer[1].segmentLength = -1.0f;
    beam.setBeamInfo(&info);
    beam.render(nullptr, -1, true, 0.0f, 0.0f);
    EXPECT_EQ(0u, GXControlGetDrawCount());
}

TEST_F(BeamRenderTest, TheFlareDrawsTwoQuads)
{
    beam.renderFlare(0, 1.0f);
    EXPECT_EQ(8u, vertexCount());
    EXPECT_EQ(0, CMini3D::blendFlag);
}

}  // namespace beameffecttest
