// Selecting a material: the texture stages of each role, the alpha test,
// blending and fog, lighting and self-illumination, culling and polygon
// flags, the texture transform and the back end's material switches, read
// from CMini3D and the loaded GX back end.
#include "tests/engine/render/material_fixture.h"
#include "tests/engine/render/render_fixture.h"

#include "engine/render/wiirend_texture.h"

#include <cstring>
#include <utility>

namespace {

// Checks what selecting a material leaves behind in CMini3D and the back end. The fixture saves
// the render states, swaps two back-end entry points for recorders, loads the stock materials and
// plants recognisable "saved" values that a render pass would have left. Each test then builds a
// material with cached(), calls select() and compares the resulting states, stage slots or
// recorded calls. The states are global, so TearDown puts the real entry points and old values
// back before the base fixture cleans up.
struct SSelectRecord {
    // Stages in the order they were disabled; the tests compare the order too.
    std::vector<int> disabled;
    std::vector<std::pair<int, int>> clamps;  // mode, stage
};
// Global because the back-end entry points are plain function pointers, so the recording lambdas
// can capture nothing.
SSelectRecord gSelectRecord;

// The CMini3D states selection changes, put back after each test.
struct SMini3DSaved {
    // take() fills these fields by position, so their order must match its initialiser list.
    // Swapping two of the same type would compile and restore the wrong states.
    int polyFlag, blendFlag, srcBlend, destBlend, alphaRef, alphaFunc, cullMode, lighting;
    int savePolyType, saveCullMode, saveSrcBlend, saveDestBlend, saveLightEnable;
    float fogMin, fogMax, fogMaxValue, saveFogMin, saveFogMax, saveFogMaxValue, constantA;
    unsigned fogColour, saveFogColor;

    static SMini3DSaved take()
    {
        // The fog colour comes from theFogColor32, packed as 0xRRGGBB, which restore() splits
        // again.
        return {CMini3D::polyFlag,     CMini3D::blendFlag,       CMini3D::srcBlend,       CMini3D::destBlendFlag,
                CMini3D::alphaRef,     CMini3D::alphaCmpFunc,    CMini3D::cullMode,       CMini3D::useLighting,
                CMini3D::savePolyType, CMini3D::saveCullMode,    CMini3D::saveSrcBlend,   CMini3D::saveDestBlend,
                CMini3D::saveLightEnable, CMini3D::fogMin,       CMini3D::fogMax,         CMini3D::fogMaxValue,
                CMini3D::saveFogMin,   CMini3D::saveFogMax,      CMini3D::saveFogMaxValue, CMini3D::constantColorA,
                theFogColor32,         CMini3D::saveFogColor};
    }
    // States that have a setter go back through it, the rest by plain assignment.
    void restore() const
    {
        CMini3D::polyFlag = polyFlag;
        CMini3D::blendFlag = blendFlag;
        CMini3D::setSrcBlend(srcBlend);
        CMini3D::setDestBlend(destBlend);
        CMini3D::setAlphaRef(alphaRef);
        CMini3D::setAlphaCompareFunc(alphaFunc);
        CMini3D::setCullMode(cullMode);
        CMini3D::setLightEnable(lighting);
        CMini3D::savePolyType = savePolyType;
        CMini3D::saveCullMode = saveCullMode;
        CMini3D::saveSrcBlend = saveSrcBlend;
        CMini3D::saveDestBlend = saveDestBlend;
        CMini3D::saveLightEnable = saveLightEnable;
        CMini3D::saveFogMin = saveFogMin;
        CMini3D::saveFogMax = saveFogMax;
        CMini3D::saveFogMaxValue = saveFogMaxValue;
        CMini3D::saveFogColor = saveFogColor;
        CMini3D::constantColorA = constantA;
        // Unpacks the colour a byte at a time: 0x112233 becomes 0x11, 0x22 and 0x33.
        CMini3D::setFog((fogColour >> 16) & 0xFF, (fogColour >> 8) & 0xFF, fogColour & 0xFF, fogMin, fogMax,
                        fogMaxValue);
    }
};

class MaterialSelectTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        // Taken before anything below changes a state, or restore() would bring back the test's
        // own values.
        saved = SMini3DSaved::take();
        gSelectRecord = SSelectRecord();
        savedDisable = pAPIDLLdisableTextureStage;
        savedClamp = pAPIDLLsetTextureClamp;
        // From here to TearDown the call only records the stage and reports 1; the real back end
        // does not see it.
        pAPIDLLdisableTextureStage = [](int stage) {
            gSelectRecord.disabled.push_back(stage);
            return 1;
        };
        pAPIDLLsetTextureClamp = [](int mode, int stage) {
            gSelectRecord.clamps.push_back({mode, stage});
            return 1;
        };
        // The order matters: the files are added before the disc is mounted, init() reads the
        // stock materials from it, and cache2DTextures() then gives their textures slots.
        addStockMaterials();
        mountDisc();
        CMaterialCache::init();
        CMini3D::cache2DTextures();
        CMini3D::invalidateAllTextureStages();
        g_bInvertCullMode = false;
        resetBackEndStates();
        // The states a render pass saved before drawing.
        CMini3D::allowMaterialRenderStateChanges = true;
        // Blending starts off, so a blend flag of 1 after select() is the material's doing.
        CMini3D::blendFlag = 0;
        // The factors 7 and 6 appear in no other row of the blend function table, so finding them
        // shows that the saved pair was used.
        CMini3D::saveSrcBlend = 7;
        CMini3D::saveDestBlend = 6;
        CMini3D::saveFogColor = 0x112233;
        CMini3D::saveFogMin = 10.0f;
        CMini3D::saveFogMax = 20.0f;
        CMini3D::saveFogMaxValue = 0.5f;
        CMini3D::saveLightEnable = 1;
        CMini3D::savePolyType = 0x48;
        CMini3D::saveCullMode = 1;
        CMini3D::constantColorA = 0.5f;
    }
    void TearDown() override
    {
        // The real entry points return before the default states are set, so that those calls
        // reach the loaded back end.
        pAPIDLLdisableTextureStage = savedDisable;
        pAPIDLLsetTextureClamp = savedClamp;
        CMini3D::setDefaultMaterialStates();
        CMini3D::allowMaterialRenderStateChanges = true;
        // The first test turns two of these switches off; left so, they would disable stages in
        // later tests.
        gDiffuseMapFlag = gSpecMapFlag = gBumpMapFlag = gRenderSphereMaps = true;
        saved.restore();
        RenderMaterialTest::TearDown();
        loadLiveTexelsIntoAllMaps();
    }

    // A cached material with a white diffuse map and the given changes.
    CMaterialGen2 cached(void (*change)(CMaterialGen2&) = nullptr)
    {
        // The change runs before cache(), so textures it names get slots as well. It is a plain
        // function pointer, so the lambdas passed in cannot capture; a test that needs values from
        // a table sets them on the returned copy.
        CMaterialGen2 m;
        m.diffuseMap[0].setName("white.tga");
        m.cachedFlag = 1;
        if (change)
            change(m);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(m.cache(error, warnings)) << (const char*)error;
        return m;
    }

    int (*savedDisable)(int) = nullptr;
    int (*savedClamp)(int, int) = nullptr;
    SMini3DSaved saved;
};

// Checks three things for each role: the slot on its stage, the clamp call for that stage, and the
// disable calls for roles without a texture.
TEST_F(MaterialSelectTest, EachRoleGoesToItsStageAndTheRestAreDisabled)
{
    CMaterialGen2 m = cached([](CMaterialGen2& m) {
        m.specularMap[0].setName("shiny.tga");
        m.bumpMap[0].setName("bumpy.tga");
        m.diffuseMap[1].setName("_swatch_gray_000.tga");
        m.sphereMap.setName("shiny.tga");
        m.bumpMap[2].setName("bumpy.tga");  // never selected
        m.textureClamp = 3;
    });
    m.select();
    EXPECT_EQ(m.diffuseMap[0].slot, currentSlot[0]);
    EXPECT_EQ(m.specularMap[0].slot, currentSlot[6]);
    EXPECT_EQ(m.bumpMap[0].slot, currentSlot[1]);
    EXPECT_EQ(m.diffuseMap[1].slot, currentSlot[12]);
    EXPECT_EQ(m.sphereMap.slot, currentSlot[39]);
    // Slot 0 means no texture was cached: the third bump map is skipped by cache() as well as by
    // select().
    EXPECT_EQ(0, m.bumpMap[2].slot);
    EXPECT_EQ((std::vector<int>{10, 20, 13, 21, 23}), gSelectRecord.disabled);
    // The clamp mode 3 goes to each of the five stages in use, in the order diffuse, specular,
    // bump, second diffuse, sphere.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 0}, {3, 6}, {3, 1}, {3, 12}, {3, 39}}), gSelectRecord.clamps);
    // The base map reached the back end's stage.
    EXPECT_EQ(getHardwareTexture(slotList[m.diffuseMap[0].slot].hardwareTexture), desiredTexture[0]);

    // A role whose switch is off is disabled instead.
    gSelectRecord = SSelectRecord();
    // The specular and sphere maps still have slots, so only the switches can disable stages 6 and
    // 39. The list grows from five to seven, with 6 first and 39 last, following the order of
    // selection.
    gSpecMapFlag = false;
    gRenderSphereMaps = false;
    m.select();
    EXPECT_EQ((std::vector<int>{6, 10, 20, 13, 21, 23, 39}), gSelectRecord.disabled);
}

// Without the own-test flag, the material's function 4 and reference 77 are ignored and the blend
// mode decides. With it, both values pass through unchanged, whether or not the material blends.
TEST_F(MaterialSelectTest, AlphaTestByBlendMode)
{
    struct Case {
        int blendMode, flags, func, ref;
        int expectFunc, expectRef, expectBlend;
    } cases[] = {
        {0, 0, 4, 77, 0, 0, 0},
        {1, 0, 4, 77, 0, 124, 1},  // 248 x constant alpha 0.5
        {8, 0, 4, 77, 0, 0, 1},
        {1, CMaterialGen2::kFlagOwnAlphaTest, 4, 77, 4, 77, 1},
        {0, CMaterialGen2::kFlagOwnAlphaTest, 3, 9, 3, 9, 0},
    };
    for (const Case& c : cases) {
        CMaterialGen2 m = cached();
        m.blendMode = c.blendMode;
        m.flags = c.flags;
        m.alphaCompareFunc = c.func;
        m.alphaRef = c.ref;
        // Cleared for each row, since a blended row before it leaves the flag at 1.
        CMini3D::blendFlag = 0;
        m.select();
        EXPECT_EQ(c.expectFunc, CMini3D::alphaCmpFunc) << c.blendMode << " " << c.flags;
        EXPECT_EQ(c.expectRef, CMini3D::alphaRef) << c.blendMode << " " << c.flags;
        // The reference is read from the back end too, so a value kept only in CMini3D would fail.
        EXPECT_EQ(c.expectRef, getBackEndStates().alphaRef) << c.blendMode << " " << c.flags;
        EXPECT_EQ(c.expectBlend, CMini3D::blendFlag) << c.blendMode << " " << c.flags;
    }
}

// Functions 1 to 4 turn blending on with fixed factors; 0 keeps the saved factors 7 and 6 with
// blending off. Functions 2 and 3 draw with black fog, the others with the saved colour 0x112233.
TEST_F(MaterialSelectTest, BlendFunctionsSetTheFactorsAndTheFogColour)
{
    struct Case {
        int function;
        int src, dest, blend;
        unsigned fog;
    } cases[] = {
        {1, 0, 0, 1, 0x112233}, {2, 1, 1, 1, 0}, {3, 1, 5, 1, 0}, {4, 1, 4, 1, 0x112233}, {0, 7, 6, 0, 0x112233},
    };
    for (const Case& c : cases) {
        CMaterialGen2 m = cached();
        m.blendFunction = c.function;
        CMini3D::blendFlag = 0;
        // A wrong colour and range are set first, so the expected ones can only come from select()
        // copying the saved fog: 10, 20 and 0.5.
        CMini3D::setFog(9, 9, 9, 1, 2, 3);
        m.select();
        EXPECT_EQ(c.src, CMini3D::srcBlend) << c.function;
        EXPECT_EQ(c.dest, CMini3D::destBlendFlag) << c.function;
        EXPECT_EQ(c.blend, CMini3D::blendFlag) << c.function;
        EXPECT_EQ(c.fog, theFogColor32) << c.function;
        EXPECT_EQ(10.0f, CMini3D::fogMin) << c.function;
        EXPECT_EQ(20.0f, CMini3D::fogMax) << c.function;
        EXPECT_EQ(0.5f, getBackEndStates().fog[5]) << c.function;
    }
    // Without permission the render states stay as they are.
    CMini3D::allowMaterialRenderStateChanges = false;
    // The factor 2 is in no row of the table. Function 3 would set it to 1, so a 2 afterwards
    // shows that nothing was written.
    CMini3D::setSrcBlend(2);
    CMaterialGen2 m = cached([](CMaterialGen2& m) { m.blendFunction = 3; });
    m.select();
    EXPECT_EQ(2, CMini3D::srcBlend);
}

// Each row changes little from "plain", so a failure points to one rule. Flag bit 0 makes a
// material self-lit: with colour -1 it glows white and lighting goes off, while a real colour is
// used as given and lighting stays on. 0x336699 gives 51/255, 102/255 and 153/255, that is 0.2,
// 0.4 and 0.6.
TEST_F(MaterialSelectTest, LightingCullingAndPolygonFlags)
{
    struct Case {
        const char* what;
        int flags, flags2, blendMode, cullMode, selfIllumination;
        int lighting;
        float illumination[3];
        int polyFlag, cull;
    } cases[] = {
        {"plain", 0, 6, 0, 0, -1, 1, {0, 0, 0}, 0x48, 1},
        {"self-lit white", 1, 6, 0, 0, -1, 0, {1, 1, 1}, 0x48, 1},
        {"self-lit colour", 1, 6, 0, 0, 0x336699, 1, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f}, 0x48, 1},
        {"two-sided", 1 << 21, 6, 0, 0, -1, 1, {0, 0, 0}, 0x48, 2},
        {"two-sided blended, own flags", 1 << 21, 1 | 2, 1, 0, -1, 1, {0, 0, 0}, 0x40, 2},
        {"own flags 0x80 only", 0, 1 | 4, 0, 0, -1, 1, {0, 0, 0}, 0x88, 1},
        {"own flags none", 0, 1, 0, 0, -1, 1, {0, 0, 0}, 0x08, 1},
        {"cull 1", 0, 6, 0, 1, -1, 1, {0, 0, 0}, 0x48, 0},
        {"cull 3 two-sided", 1 << 21, 6, 0, 3, -1, 1, {0, 0, 0}, 0x48, 2},
        {"cull 2", 0, 6, 0, 2, -1, 1, {0, 0, 0}, 0x48, 1},
    };
    // In flags2, bit 0 says the material brings its own polygon flags; bit 1 then gives 0x40 and
    // bit 2 gives 0x80. The usual value 6 has bit 0 clear, so its other bits are ignored and the
    // saved 0x48 is used. The opaque rows with their own flags also carry 0x08, as in 0x80 + 0x08
    // = 0x88; the blended row does not.
    for (const Case& c : cases) {
        CMaterialGen2 m = cached();
        m.flags = c.flags;
        m.flags2 = c.flags2;
        m.blendMode = c.blendMode;
        m.cullMode = c.cullMode;
        m.selfIlluminationColor = c.selfIllumination;
        // Starts with 0x40 and 0x80 set, so the row that expects 0x08 shows that select() clears
        // both.
        CMini3D::polyFlag = 0xC0;
        m.select();
        EXPECT_EQ(c.lighting, CMini3D::useLighting) << c.what;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(c.illumination[i], getBackEndStates().selfIllumination[i]) << c.what;
        EXPECT_EQ(c.polyFlag, CMini3D::polyFlag) << c.what;
        // Cull mode 0 takes the saved mode 1, mode 1 gives 0 and mode 2 gives 1. The two-sided
        // flag gives 2, even over a material cull mode of 3.
        EXPECT_EQ(c.cull, CMini3D::cullMode) << c.what;
    }
}

TEST_F(MaterialSelectTest, AnAnimatedTransformIsComputedAtTheMaterialClock)
{
    CMaterialGen2 m = cached([](CMaterialGen2& m) {
        C2DTransform& t = m.textureTransform;
        t.flags = C2DTransform::kFlagTranslation | C2DTransform::kFlagTimeVarying;
        // A saw wave of amplitude 1 without a phase shift, so at time 0.25 it stands at 0.25.
        t.controllers[e2DTransformController_UTrans] = CWaveformControl{eWaveType_Saw, 0.0f, 1.0f, 1.0f, 0.0f};
    });
    CMaterial::currentTime = 0.25f;
    m.select();
    EXPECT_TRUE(CMini3D::textureTransformActive);
    // Identity about the centre, then a quarter of the U translation.
    EXPECT_FLOAT_EQ(0.25f, texMat2x4[0][0][3]);
    EXPECT_FLOAT_EQ(0.0f, texMat2x4[0][1][3]);

    // A material without a transform must also undo the one before it, or its texture would keep
    // the shift of 0.25.
    CMaterialGen2 still = cached();
    still.select();
    EXPECT_FALSE(CMini3D::textureTransformActive);
    EXPECT_FLOAT_EQ(0.0f, texMat2x4[0][0][3]);
}

// Sets the vertex colour flag but not vertex alpha, to show that the two switches are separate.
TEST_F(MaterialSelectTest, TheBackEndTakesTheMaterialSwitches)
{
    CMaterialGen2 m = cached([](CMaterialGen2& m) {
        m.flags = CMaterialGen2::kFlagFoliageLighting | CMaterialGen2::kFlagVertexColor;
        m.flags2 = CMaterialGen2::kFlag2ScreenSpaceTexCoords;
        m.embossTexelOffset = 0.5f;
        m.uvChannels = 0x4100;
    });
    m.select();
    EXPECT_TRUE(materialUseVertexColor);
    EXPECT_FALSE(materialUseVertexAlpha);
    EXPECT_TRUE(materialUseFoliageLighting);
    EXPECT_TRUE(materialScreenSpacePosTexCoords);
    EXPECT_EQ(0.5f, materialEmbossTexelOffset);
    EXPECT_EQ(0x4100, materialUVChannels);
    // The test never sets the specular power, so this is the material's default of 128 passed
    // through.
    EXPECT_EQ(128.0f, getBackEndStates().maxSpecularPower);
    // The defaults are not all off: vertex alpha comes on, while foliage lighting and the UV
    // channels are cleared.
    CMini3D::setDefaultMaterialStates();
    EXPECT_TRUE(materialUseVertexAlpha);
    EXPECT_FALSE(materialUseFoliageLighting);
    EXPECT_EQ(0, materialUVChannels);
}

TEST_F(MaterialSelectTest, AnUncachedMaterialStops)
{
    CMaterialGen2 m;
    m.diffuseMap[0].setName("white.tga");
    // The material has no name, so the message shows its diffuse map in brackets. The expected
    // text is a pattern, hence the escaped brackets.
    EXPECT_TEXTURE_DEATH(m.select(), "Material '\\(white.tga\\)' selected for rendering before being cached.");
}

TEST_F(MaterialSelectTest, TransparentSelectionDrawsOpaqueMaterialsAsBlack)
{
    CMaterialGen2 opaque = cached();
    opaque.selectTransparent();
    const CMaterial* black = CMaterialCache::getStockMaterial(eStockMaterial_Black);
    // Guards the next check: if both materials shared a slot, finding it on stage 0 would prove
    // nothing.
    EXPECT_NE(opaque.diffuseMap[0].slot, black->diffuseMap[0].slot);
    EXPECT_EQ(black->diffuseMap[0].slot, currentSlot[0]);
    CMaterialGen2 blended = cached([](CMaterialGen2& m) { m.blendMode = 1; });
    blended.selectTransparent();
    // A blended material is drawn with its own texture, not replaced by black.
    EXPECT_EQ(blended.diffuseMap[0].slot, currentSlot[0]);

    CMini3D::selectWhiteSelfIlluminatedMaterial();
    // The two white materials are told apart by lighting: off for the self-illuminated one, on for
    // the diffuse one.
    EXPECT_EQ(0, CMini3D::useLighting);
    CMini3D::selectWhiteDiffuseMaterial();
    EXPECT_EQ(1, CMini3D::useLighting);
    EXPECT_EQ(CMaterialCache::getStockMaterial(eStockMaterial_WhiteDiffuse)->diffuseMap[0].slot, currentSlot[0]);
}

}  // namespace
