// GX back end: stage selection, texture-coordinate generators, the TEV
// program, and the state groups setRenderStates sends only on change.
#include "tests/engine/render/render_fixture.h"

#include "engine/render/texture_format.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

uint64_t stages(std::initializer_list<int> list)
{
    uint64_t m = 0;
    for (int s : list)
        m |= uint64_t(1) << s;
    return m;
}

struct SGen {
    int type, src, mtx;
};

// One TEV stage as the table writes it: order, colour and alpha inputs,
// colour scale and output register, konst selections.
struct STev {
    int coord, map, chan;
    int c[4];
    int a[4];
    int scale, reg;
    int kc, ka;
};

struct SCase {
    const char* name;
    STevInputs in;
    uint64_t used;
    std::vector<SGen> gens;
    std::vector<STev> tev;
};

STevInputs inputs(int mode, uint32_t flags, int type, uint64_t desired, bool lighting, bool light0)
{
    STevInputs in;
    in.mode = mode;
    in.vertexFlags = flags;
    in.vertexType = type;
    in.desired = desired;
    in.lighting = lighting;
    in.light0Active = light0;
    return in;
}

const int N = GX_TEXCOORD_NULL, NM = GX_TEXMAP_NULL, NC = GX_COLOR_NULL;
const int M0 = GX_TEXMTX0, M1 = GX_TEXMTX0 + 3;
const int K0 = GX_TEV_KCSEL_K0, K0A = GX_TEV_KASEL_K0_A;

TEST(WiiTevPlanTest, TheTableOfStatesGivesTheGeneratorsAndStagesWorkedOutByHand)
{
    const SCase cases[] = {
        // Lighting off, no vertex colour: the constant colour lights the base.
        {"base, unlit", inputs(0, 0x19, 0, stages({0}), false, false), stages({0}),
         {{GX_TG_MTX2x4, GX_TG_TEX0, M0}},
         {{0, 0, NC, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}, GX_CS_SCALE_1, GX_TEVPREV, K0, K0A}}},
        // Coloured vertices, nothing textured: light plus nothing.
        {"untextured, prelit", inputs(0, 0x60011, 1, 0, true, false), 0, {},
         {{N, NM, GX_COLOR0A0, {GX_CC_RASC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA}, GX_CS_SCALE_1, GX_TEVPREV, K0, K0A}}},
        // A specular map: lit by channel 1 into register 1, added at the end.
        {"specular", inputs(0, 0x19, 0, stages({0, 6}), true, true), stages({0, 6}),
         {{GX_TG_MTX2x4, GX_TG_TEX0, M0}},
         {{0, 2, GX_COLOR1A1, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}, GX_CS_SCALE_2, GX_TEVREG1, K0, K0A},
          {0, 0, GX_COLOR0A0, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_C1},
           {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}, GX_CS_SCALE_1, GX_TEVPREV, K0, K0A}}},
        // Mode 12, not prelit, with a gobo: the gobo into register 2, then
        // the base over the lit colour by the constant colour's alpha.
        {"mode 12 gobo", inputs(12, 0x19, 0, stages({0, 35}), true, false), stages({0, 35}),
         {{GX_TG_MTX2x4, GX_TG_TEX0, M0}, {GX_TG_MTX3x4, GX_TG_POS, M1}},
         {{1, 1, NC, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}, GX_CS_SCALE_1, GX_TEVREG2, K0, K0A},
          {0, 0, GX_COLOR0A0, {GX_CC_RASC, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST}, GX_CS_SCALE_1, GX_TEVPREV,
           GX_TEV_KCSEL_K0_A, GX_TEV_KASEL_1}}},
        // Mode 1 without a gobo texture: the base texture becomes the gobo.
        {"mode 1, base moves", inputs(1, 0x19, 0, stages({0}), true, false), stages({35}),
         {{GX_TG_MTX3x4, GX_TG_POS, M1}},
         {{0, 1, NC, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}, GX_CS_SCALE_1, GX_TEVPREV, K0, K0A}}},
        // Mode 59: detail A and the base into register 0, times the light
        // map (doubled); the light-map set is the vertex's second set.
        {"detail and light map", inputs(59, 0x60419, 3, stages({0, 3, 12}), true, false), stages({0, 3, 12}),
         {{GX_TG_MTX2x4, GX_TG_TEX0, M0}, {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY}},
         {{0, 4, GX_COLOR0A0, {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
           {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO}, GX_CS_SCALE_1, GX_TEVPREV, K0, K0A},
          {0, 0, GX_COLOR0A0, {GX_CC_TEXC, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO}, GX_CS_SCALE_1, GX_TEVREG0, K0, K0A},
          {1, 1, NC, {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0}, GX_CS_SCALE_2, GX_TEVPREV, K0, K0A}}},
        // Mode 3 without a texture: channel 1 less konst 1.
        {"additive omni", inputs(3, 0x19, 0, stages({6}), true, true), 0, {},
         {{N, NM, GX_COLOR1A1, {GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC},
           {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV}, GX_CS_SCALE_1, GX_TEVPREV, GX_TEV_KCSEL_K1, K0A}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        STevPlan p;
        planTev(c.in, p);
        EXPECT_EQ(c.used, p.used);
        ASSERT_EQ((int)c.gens.size(), p.texGenCount);
        for (size_t i = 0; i < c.gens.size(); ++i) {
            EXPECT_EQ(c.gens[i].type, p.texGens[i].type) << i;
            EXPECT_EQ(c.gens[i].src, p.texGens[i].src) << i;
            EXPECT_EQ(c.gens[i].mtx, p.texGens[i].mtx) << i;
        }
        ASSERT_EQ((int)c.tev.size(), p.tevCount);
        for (size_t i = 0; i < c.tev.size(); ++i) {
            SCOPED_TRACE(i);
            const STev& e = c.tev[i];
            const STevStagePlan& s = p.tev[i];
            EXPECT_EQ(e.coord, s.coord);
            EXPECT_EQ(e.map, s.map);
            EXPECT_EQ(e.chan, s.chan);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(e.c[k], s.colorIn[k]) << "colour input " << k;
                EXPECT_EQ(e.a[k], s.alphaIn[k]) << "alpha input " << k;
            }
            EXPECT_EQ(e.scale, s.colorScale);
            EXPECT_EQ(e.reg, s.colorReg);
            if (std::find(std::begin(e.c), std::end(e.c), (int)GX_CC_KONST) != std::end(e.c)) {
                EXPECT_EQ(e.kc, s.kColorSel);
            }
            if (std::find(std::begin(e.a), std::end(e.a), (int)GX_CA_KONST) != std::end(e.a)) {
                EXPECT_EQ(e.ka, s.kAlphaSel);
            }
        }
    }
}

// Nine stages, each with a texture of its own size: nine distinct
// generators.
STevInputs nineStages(int count)
{
    const int list[9] = {0, 6, 12, 20, 21, 23, 3, 10, 39};
    STevInputs in = inputs(59, 0x40419, 3, 0, true, true);
    for (int i = 0; i < count; ++i) {
        in.desired |= uint64_t(1) << list[i];
        in.texWidth[list[i]] = (uint16_t)(8 << i);
        in.texHeight[list[i]] = 8;
    }
    return in;
}

TEST(WiiTevPlanTest, GeneratorsAreSharedUntilANinthDistinctOneIsFatal)
{
    STevPlan p;
    planTev(nineStages(8), p);
    EXPECT_EQ(8, p.texGenCount);
    // Same sizes: stages 0, 6 and 10 share one generator.
    STevInputs same = inputs(0, 0x19, 0, stages({0, 6, 10}), true, true);
    planTev(same, p);
    EXPECT_EQ(1, p.texGenCount);
    EXPECT_EQ(p.stageCoord[0], p.stageCoord[10]);
    EXPECT_DEATH(planTev(nineStages(9), p), "Too many tex coord gens!");
}

TEST(WiiTevPlanTest, BumpAddsALightShiftedGeneratorAndExcludesDetailB)
{
    STevPlan p;
    planTev(inputs(0, 0x99, 0, stages({0, 1, 21}), true, true), p);
    EXPECT_EQ(stages({0, 1}), p.used);
    ASSERT_EQ(2, p.texGenCount);
    EXPECT_EQ(GX_TG_BUMP0, p.texGens[p.stageCoord[40]].type);
    EXPECT_EQ(GX_TG_TEXCOORD0 + p.stageCoord[1], p.texGens[p.stageCoord[40]].src);
    // The two emboss stages follow the base: brighten, then subtract at
    // the shifted coordinate.
    ASSERT_EQ(3, p.tevCount);
    EXPECT_EQ(GX_TEVREG2, p.tev[1].colorReg);
    EXPECT_EQ(0, p.tev[1].colorClamp);
    EXPECT_EQ(GX_TEV_SUB, p.tev[2].colorOp);
    EXPECT_EQ(p.stageCoord[40], p.tev[2].coord);
    // Without NBT vertices there is no bump.
    planTev(inputs(0, 0x19, 0, stages({0, 1}), true, true), p);
    EXPECT_EQ(stages({0}), p.used);
}

TEST(WiiTevPlanTest, AnOmniColourAboveOneDoublesTheGoboStage)
{
    STevInputs in = inputs(30, 0x19, 0, stages({35}), true, false);
    in.omniScale = true;
    STevPlan p;
    planTev(in, p);
    ASSERT_EQ(1, p.tevCount);
    EXPECT_EQ(GX_CS_SCALE_2, p.tev[0].colorScale);
    EXPECT_EQ(GX_CC_RASC, p.tev[0].colorIn[2]);
}

class WiiStatesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        setRenderStates(0xC0, 1);
        GXControlClearLog();
    }
};

TEST_F(WiiStatesTest, TheSameBlendTwiceIsSentOnce)
{
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    setRenderStates(0xE0, 1);
    EXPECT_EQ(1u, GXControlCountCalls("GXSetBlendMode"));
    EXPECT_EQ((u32)GX_BM_BLEND, GXControlGetState()->blendMode);
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    setRenderStates(0xE0, 1);
    EXPECT_EQ(1u, GXControlCountCalls("GXSetBlendMode"));
    // A new factor, and blending off, are each sent.
    APIDLLsetDestBlend(5);
    setRenderStates(0xE0, 1);
    EXPECT_EQ(2u, GXControlCountCalls("GXSetBlendMode"));
    EXPECT_EQ((u32)GX_BM_SUBTRACT, GXControlGetState()->blendMode);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(3u, GXControlCountCalls("GXSetBlendMode"));
    EXPECT_EQ((u32)GX_BM_NONE, GXControlGetState()->blendMode);
    // Factors changed while blending is off wait for blending.
    APIDLLsetDestBlend(0);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(3u, GXControlCountCalls("GXSetBlendMode"));
}

// Destination factors by number, each blending, 5 subtracting; any other
// number is the inverse source alpha. Source: 1 one, 2 zero, else alpha.
TEST_F(WiiStatesTest, BlendFactorNumbersMapAsTheTableSays)
{
    const struct {
        int dest;
        u32 factor, mode;
    } dests[] = {
        {1, GX_BL_ONE, GX_BM_BLEND},         {2, GX_BL_SRCCLR, GX_BM_BLEND},  {3, GX_BL_INVSRCCLR, GX_BM_BLEND},
        {4, GX_BL_ZERO, GX_BM_BLEND},        {5, GX_BL_ONE, GX_BM_SUBTRACT}, {6, GX_BL_SRCALPHA, GX_BM_BLEND},
        {0, GX_BL_INVSRCALPHA, GX_BM_BLEND}, {7, GX_BL_INVSRCALPHA, GX_BM_BLEND},
    };
    for (const auto& c : dests) {
        APIDLLsetDestBlend(c.dest);
        setRenderStates(0xE0, 1);
        EXPECT_EQ(c.factor, GXControlGetState()->blendDst) << c.dest;
        EXPECT_EQ(c.mode, GXControlGetState()->blendMode) << c.dest;
    }
    const struct {
        int source;
        u32 factor;
    } sources[] = {{1, GX_BL_ONE}, {2, GX_BL_ZERO}, {0, GX_BL_SRCALPHA}, {4, GX_BL_SRCALPHA}};
    for (const auto& c : sources) {
        APIDLLsetSrcBlend(c.source);
        setRenderStates(0xE0, 1);
        EXPECT_EQ(c.factor, GXControlGetState()->blendSrc) << c.source;
    }
}

TEST_F(WiiStatesTest, UnchangedStatesSendNoProgramAndAForcedSetUpSendsAll)
{
    setRenderStates(0xC0, 1);
    EXPECT_EQ(0u, GXControlCountCalls("GXSetNumTevStages"));
    EXPECT_EQ(0u, GXControlCountCalls("GXSetZMode"));
    EXPECT_EQ(0u, GXControlCountCalls("GXSetNumChans"));
    // Matrices go every time.
    EXPECT_EQ(2u, GXControlCountCalls("GXLoadPosMtxImm"));
    wiiReInit(false);
    GXControlClearLog();
    setRenderStates(0xC0, 1);
    EXPECT_EQ(1u, GXControlCountCalls("GXSetNumTevStages"));
    EXPECT_EQ(1u, GXControlCountCalls("GXSetZMode"));
    EXPECT_EQ(1u, GXControlCountCalls("GXSetBlendMode"));
    EXPECT_FALSE(getForceStateChanges());
}

// A map keeps the wrap modes its texture was loaded with: the same texture
// met again on a stage that wants other modes is loaded again, whether the
// stage's clamp setting changed while it rested, the full-screen quad
// clamped the map meanwhile, or another stage of the same map loaded it.
TEST_F(WiiStatesTest, AMapIsLoadedAgainWhenItsWrapModesDifferFromTheStages)
{
    SAPITextureFormat f;
    f.type = 17;
    f.width = 16;
    f.height = 8;
    f.mipCount = 0;
    const int handle = APIDLLallocateTexture(&f, 0);
    ASSERT_GE(handle, 1);
    // Disabling stage 33 sets the planar mapping switch; it is given back.
    const bool planarMapping = gUsePlanarReflectionUVMapping;
    auto only = [&](int stage) {
        for (int s : {0, 33, 39})
            APIDLLdisableTextureStage(s);
        ASSERT_EQ(1, APIDLLselectTexture(handle, stage));
        setRenderStates(0xC0, 1);
    };
    auto wrap = [](int map) { return GXControlGetState()->texMap[map].wrapS; };
    const u32 clamp = GX_CLAMP, repeat = GX_REPEAT;

    // Stage 0 clamped, then set to repeat while it draws nothing.
    APIDLLsetTextureClamp(3, 0);
    only(0);
    EXPECT_EQ(clamp, wrap(0));
    APIDLLdisableTextureStage(0);
    APIDLLsetTextureClamp(0, 0);
    setRenderStates(0xC0, 1);
    only(0);
    EXPECT_EQ(repeat, wrap(0)) << "clamp changed while the stage rested";

    // The full-screen quad clamps map 0 with the stage's texture.
    renderQuad(0, 0, 64, 64, 1, 0, 0, 1, 1, &textureList[handle]);
    EXPECT_EQ(clamp, wrap(0));
    only(0);
    EXPECT_EQ(repeat, wrap(0)) << "after the full-screen quad";

    // Stages 33 and 39 share map 7; each draws with its own modes.
    APIDLLsetTextureClamp(0, 33);
    APIDLLsetTextureClamp(3, 39);
    only(33);
    EXPECT_EQ(repeat, wrap(7));
    only(39);
    EXPECT_EQ(clamp, wrap(7)) << "stage 39 after stage 33";
    only(33);
    EXPECT_EQ(repeat, wrap(7)) << "stage 33 after stage 39";

    APIDLLsetTextureClamp(0, 39);
    for (int s : {0, 33, 39})
        APIDLLdisableTextureStage(s);
    APIDLLresetTextureCache();
    gUsePlanarReflectionUVMapping = planarMapping;
    // The stand-in reads every loaded map at a stream's first draw: leave
    // the maps texels that outlive the test.
    static const u8 texels[32] = {};
    GXTexObj still;
    GXInitTexObj(&still, texels, 4, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&still, GX_TEXMAP0);
    GXLoadTexObj(&still, GX_TEXMAP7);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiStatesTest, DepthBitsAndTheCompareFunction)
{
    struct {
        int flags;
        GXBool compare, update;
        u32 func;
    } cases[] = {
        {0xC0, GX_TRUE, GX_TRUE, GX_LEQUAL},
        {0x40, GX_TRUE, GX_FALSE, GX_LEQUAL},
        {0x80, GX_TRUE, GX_TRUE, GX_ALWAYS},
        {0x00, GX_FALSE, GX_FALSE, GX_LEQUAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        setRenderStates(c.flags, 1);
        EXPECT_EQ(c.compare, GXControlGetState()->zCompare);
        EXPECT_EQ(c.update, GXControlGetState()->zUpdate);
        if (c.compare) {
            EXPECT_EQ(c.func, GXControlGetState()->zFunc);
        }
    }
    // Compare function 2 is not one the back end takes: nothing changes.
    EXPECT_EQ(-1, APIDLLsetZCmpFunc(2));
    EXPECT_EQ(GX_LEQUAL, gWiiStates.zCompare);
    APIDLLsetZCmpFunc(4);
    setRenderStates(0xC0, 1);
    EXPECT_EQ((u32)GX_GEQUAL, GXControlGetState()->zFunc);
    APIDLLsetZCmpFunc(1);
}

// Fog colour channels and line widths out of range (or NaN) give the
// nearest byte, not an undefined conversion.
TEST_F(WiiStatesTest, FogChannelsAndLineWidthsOutOfRangeAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    APIDLLsetFog(nan, 1.2f, -0.5f, 10, 100, 1);
    EXPECT_EQ(0, gWiiStates.fogColor.r);
    EXPECT_EQ(255, gWiiStates.fogColor.g);
    EXPECT_EQ(0, gWiiStates.fogColor.b);
    APIDLLsetFog(1.0f, 0.5f, 0.0f, 10, 100, 1);
    EXPECT_EQ(255, gWiiStates.fogColor.r);
    EXPECT_EQ(127, gWiiStates.fogColor.g);
    struct SWidth {
        float thickness;
        u32 sixths;
    } widths[] = {{1.0f, 6}, {0.5f, 3}, {100.0f, 255}, {-1.0f, 0}, {nan, 0}};
    for (const SWidth& w : widths) {
        APIDLLsetLineThickness(w.thickness);
        EXPECT_EQ(w.sixths, GXControlGetState()->lineWidth) << w.thickness;
    }
    APIDLLsetLineThickness(1.0f);
}

TEST_F(WiiStatesTest, ABadBlendModeIsFatal)
{
    EXPECT_DEATH(APIDLLsetMultiTextureBlend(2), "Unsupported multitexture blend mode: 2!");
    EXPECT_EQ(1, APIDLLsetMultiTextureBlend(59));
    APIDLLsetMultiTextureBlend(0);
}

TEST_F(WiiStatesTest, ALightTwiceAsLongIsTwiceAsBrightAndStraightOnIsNudged)
{
    for (int i = 1; i < 8; ++i)
        CMini3D::setLightVector(CVector(0, 0, 0), i);
    CMini3D::setLightColor(0.25f, 0.25f, 0.25f, 0);
    Mtx identityView = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(gWiiStates.posMatrix, identityView, sizeof identityView);
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    setRenderStates(0xC0, 0);
    const GXLightObj& unit = GXControlGetState()->lights[0];
    EXPECT_EQ(63, unit.color.r);
    // Straight at the viewer: the half vector comes from (0, 0.01, 0.99).
    EXPECT_LT(unit.pos[1], 0.0f);
    EXPECT_EQ(0.0f, unit.pos[0]);
    // A scaled frame gives a longer vector.
    CMini3D::iLightDir[0] = CVector(0, 0, 2);
    setRenderStates(0xC0, 0);
    EXPECT_EQ(127, GXControlGetState()->lights[0].color.r);
    CMini3D::setValidStates();
}

TEST_F(WiiStatesTest, OmniColourAboveOneIsHalvedAndMarked)
{
    APIDLLsetOmniLight(10, 1.5f, 0.5f, 0.25f);
    EXPECT_EQ(1, gWiiStates.omniLightScaleFactor);
    EXPECT_FLOAT_EQ(255.0f * 0.75f, gWiiStates.omniLightColorR);
    EXPECT_FLOAT_EQ(255.0f * 0.25f, gWiiStates.omniLightColorG);
    APIDLLsetOmniLight(0, 1, 1, 1);
    EXPECT_EQ(0, gWiiStates.omniLightScaleFactor);
}

TEST_F(WiiStatesTest, SettersClampAndMapTheirValues)
{
    APIDLLsetAmbientLightColor(2.0f, 0.5f, -1.0f);
    EXPECT_EQ(255, gWiiStates.ambientLightColor.r);
    EXPECT_EQ(127, gWiiStates.ambientLightColor.g);
    EXPECT_EQ(0, gWiiStates.ambientLightColor.b);
    EXPECT_EQ(0, APIDLLsetLightColor(8, 1, 1, 1));
    APIDLLsetAlphaCompareFunc(1);
    APIDLLsetAlphaRef(10);
    EXPECT_EQ((u32)GX_GEQUAL, GXControlGetState()->alphaCompare[0]);
    EXPECT_EQ(10u, GXControlGetState()->alphaCompare[1]);
    EXPECT_EQ(GX_FALSE, GXControlGetState()->zCompLocBeforeTex);
    APIDLLsetAlphaRef(0);
    EXPECT_EQ((u32)GX_ALWAYS, GXControlGetState()->alphaCompare[0]);
    EXPECT_EQ(GX_TRUE, GXControlGetState()->zCompLocBeforeTex);
    APIDLLsetAlphaCompareFunc(0);
    APIDLLsetSrcBlend(1);
    EXPECT_EQ(GX_BL_ONE, gWiiStates.srcBlend);
    APIDLLsetSrcBlend(9);
    EXPECT_EQ(GX_BL_SRCALPHA, gWiiStates.srcBlend);
    APIDLLenableCulling(7);
    EXPECT_EQ((u32)GX_CULL_BACK, GXControlGetState()->cullMode);
    APIDLLenableCulling(2);
    EXPECT_EQ((u32)GX_CULL_NONE, GXControlGetState()->cullMode);
    APIDLLenableCulling(0);
}

TEST_F(WiiStatesTest, UsedStagesLoadTheirTexturesOnlyWhenSomethingChanged)
{
    SAPITextureFormat f;
    f.type = 17;
    f.width = 16;
    f.height = 8;
    f.mipCount = 0;
    const int base = APIDLLallocateTexture(&f, 0), other = APIDLLallocateTexture(&f, 0);
    ASSERT_GE(base, 1);
    ASSERT_EQ(1, APIDLLselectTexture(base, 0));
    setRenderStates(0xC0, 1);
    EXPECT_EQ(1u, GXControlCountCalls("GXLoadTexObj"));
    EXPECT_EQ(16u, GXControlGetState()->texMap[0].width);
    // The draw samples map 0 through one generator.
    EXPECT_EQ(1u, GXControlGetState()->numTexGens);
    EXPECT_EQ((u32)GX_TEXMAP0, GXControlGetState()->tev[0].map);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(1u, GXControlCountCalls("GXLoadTexObj"));
    // A wrap mode, another texture, or a forced set-up load it again.
    APIDLLsetTextureClamp(3, 0);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(2u, GXControlCountCalls("GXLoadTexObj"));
    EXPECT_EQ((u32)GX_CLAMP, GXControlGetState()->texMap[0].wrapS);
    APIDLLselectTexture(other, 0);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(3u, GXControlCountCalls("GXLoadTexObj"));
    // Set-up clears stage 0; selected again, it is loaded again.
    wiiReInit(false);
    APIDLLselectTexture(other, 0);
    setRenderStates(0xC0, 1);
    EXPECT_EQ(4u, GXControlCountCalls("GXLoadTexObj"));
    // Mode 1 moves the base texture to the projected-light stage (map 1).
    GXControlClearLog();
    APIDLLsetMultiTextureBlend(1);
    setRenderStates(0xC0, 0);
    EXPECT_EQ(16u, GXControlGetState()->texMap[1].width);
    EXPECT_EQ((u32)GX_TEXMAP1, GXControlGetState()->tev[0].map);
    // Drawn while the texture lives: the stream reads every loaded map at
    // the next draw.
    const SD3DLVertex quad[4] = {};
    APIDLLquadList(kSD3DLVertexDesc, quad, 4, 0xC0);
    APIDLLsetMultiTextureBlend(0);
    // A sprite's source rectangle is in texels of the stage 0 texture.
    GXControlClearLog();
    const int src[4] = {0, 0, 8, 8}, dst[4] = {0, 0, 8, 8};
    APIDLLdrawSprite(src, dst, 0, 0);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_FLOAT_EQ(0.5f, GXControlGetDraw(0)->vertices[1].tex[0][0]);
    EXPECT_FLOAT_EQ(1.0f, GXControlGetDraw(0)->vertices[2].tex[0][1]);
    // The full-screen quad takes a texture of its own into map 0.
    GXControlClearLog();
    setRenderStates(0, 1);
    renderQuad(0, 0, 64, 64, 1, 0, 0, 1, 1, &textureList[base]);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_EQ(textureList[base].data, GXControlGetDraw(0)->texture.image);
    EXPECT_EQ((u32)GX_CC_TEXC, GXControlGetState()->tev[0].colorIn[3]);
    EXPECT_EQ(&textureList[base], lastTexture[0]);
    APIDLLresetTextureCache();
    // The freed textures stay loaded in GX maps 0 and 1, and the stand-in
    // reads every loaded map at a stream's first draw: give the maps texels
    // that outlive the test.
    static const u8 texels[32] = {};
    GXTexObj still;
    GXInitTexObj(&still, texels, 4, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&still, GX_TEXMAP0);
    GXLoadTexObj(&still, GX_TEXMAP1);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

}  // namespace
