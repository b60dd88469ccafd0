// Light descriptions: derived range and perspective, boxes, planes and
// volumes, visibility and strength, and the shared light texture list.
#include "engine/game/levelprep_systems.h"
#include "engine/math/clip_volume.h"
#include "engine/render/light_info.h"
#include "engine/render/render_services.h"
#include "engine/render/texture.h"
#include "tests/engine/render/texture_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// Builds light descriptions by hand and compares what is derived from them with worked numbers.
// The usual path is to set type, size or position, call precomputeStuff, and then read fallOff,
// boundingBox, the matrices, or the plane, slab, visibility and strength queries, because those
// results follow the last derivation and not the raw fields. Texture names go into a static list
// shared by all lights, so the fixture empties it before and after each test. The closing test
// starts the render services instead and checks that the default light textures land in texture
// slots.
class LightInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        CBasicLightInfo::resetTextureList();
        light.setDefaults();
    }
    void TearDown() override { CBasicLightInfo::resetTextureList(); }

    // The derived values come last because they are computed from lightType and size. The position
    // is left as it was, so a test that wants the apex elsewhere sets it beforehand.
    void spot(const CVector& size)
    {
        light.lightType = eLightType_Spot;
        light.size = size;
        light.precomputeStuff();
    }
    // Is p inside all planes (n . p <= d)?
    bool insidePlanes(const CVector& p) const
    {
        CVector n[6];
        float d[6];
        // Only the first count entries of n and d are filled. A count of 0 makes the loop fall
        // through and return true, so a type without planes treats each point as inside.
        const int count = light.getWorldSpaceClipPlanes(n, d);
        for (int i = 0; i < count; ++i)
            if (n[i] * p > d[i] + 1e-3f)
                return false;
        return true;
    }

    CBasicLightInfo light;
};

TEST_F(LightInfoTest, DefaultOmniHasHalfDiagonalRangeAndCentredBox)
{
    light.position = CVector(10, 20, 30);
    light.precomputeStuff();
    // The range reaches the box's corner: half sizes of 16 give sqrt(3 * 16 * 16) = sqrt(768),
    // about 27.71.
    EXPECT_NEAR(std::sqrt(768.0f), light.fallOff, 1e-3f);
    EXPECT_NEAR(27.71f, light.fallOff, 0.01f);
    EXPECT_EQ(16.0f, light.halfSize.x);
    // The box is position plus or minus 16: x runs from 10 - 16 = -6 to 10 + 16 = 26, y starts at
    // 20 - 16 = 4 and z ends at 30 + 16 = 46.
    EXPECT_NEAR(-6.0f, light.boundingBox.min.x, 1e-4f);
    EXPECT_NEAR(26.0f, light.boundingBox.max.x, 1e-4f);
    EXPECT_NEAR(4.0f, light.boundingBox.min.y, 1e-4f);
    EXPECT_NEAR(46.0f, light.boundingBox.max.z, 1e-4f);
    EXPECT_TRUE(light.useCubeShadow());
}

TEST_F(LightInfoTest, SpotFocalLengthAndDeriveSizeRoundTrip)
{
    spot(CVector(16, 16, 32));
    EXPECT_FLOAT_EQ(72.0f, light.focalLength);
    EXPECT_FLOAT_EQ(1.0f, light.aspect);
    EXPECT_FLOAT_EQ(32.0f, light.fallOff);
    // Wiping size shows that deriveSize rebuilds it from the perspective values alone: the fallOff
    // of 32 returns as the depth, and focal length 72 with aspect 1 returns 16 for both width and
    // height.
    light.size = CVector(0, 0, 0);
    light.deriveSize();
    EXPECT_FLOAT_EQ(16.0f, light.size.x);
    EXPECT_FLOAT_EQ(16.0f, light.size.y);
    EXPECT_FLOAT_EQ(32.0f, light.size.z);
    EXPECT_FLOAT_EQ(8.0f, light.halfSize.x);
    EXPECT_FALSE(light.useCubeShadow());
}

TEST_F(LightInfoTest, SpotMatrixMapsTheFarCornerToTheTextureCorner)
{
    spot(CVector(16, 16, 32));
    // Facing +Z from the origin: the far corner (8, 8, 32) lies on the cone's
    // edge, x / z = 1 after the scale, so u = 1 and v = 0 at the far plane.
    const CVector p(8, 8, 32);
    float l[4], t[4];
    const float in[4] = {p.x, p.y, p.z, 1};
    // Points are row vectors multiplied from the left, so the sum runs over the row index r.
    // Swapping the indices would transpose the matrices and apply the translation wrongly.
    for (int c = 0; c < 4; ++c) {
        l[c] = 0;
        for (int r = 0; r < 4; ++r)
            l[c] += in[r] * light.worldToLight[r][c];
    }
    for (int c = 0; c < 4; ++c) {
        t[c] = 0;
        for (int r = 0; r < 4; ++r)
            t[c] += l[r] * light.projection[r][c];
    }
    EXPECT_NEAR(1.0f, t[0] / t[3], 1e-5f);
    EXPECT_NEAR(0.0f, t[1] / t[3], 1e-5f);
    // Depth is linear, not divided: (z - near) / (depth - near).
    EXPECT_NEAR(1.0f, t[2], 1e-5f);
}

TEST_F(LightInfoTest, ClipPlanesBoundTheVolume)
{
    // Half the width, 8, is reached at depth 32, so at z = 16 the cone extends 4 to each side: 3.9
    // is inside and 4.5 outside. The near plane rejects z = 0.5 and the far plane z = 33.
    spot(CVector(16, 16, 32));
    EXPECT_TRUE(insidePlanes(CVector(0, 0, 16)));
    EXPECT_TRUE(insidePlanes(CVector(3.9f, 0, 16)));
    EXPECT_FALSE(insidePlanes(CVector(4.5f, 0, 16)));
    EXPECT_FALSE(insidePlanes(CVector(0, -4.5f, 16)));
    EXPECT_FALSE(insidePlanes(CVector(0, 0, 0.5f)));
    EXPECT_FALSE(insidePlanes(CVector(0, 0, 33)));

    // Type 8 is half-open along Z for its planes, though its box is centred.
    light.setDefaults();
    light.lightType = eLightType_OmniParallelClip;
    light.precomputeStuff();
    EXPECT_FALSE(insidePlanes(CVector(0, 0, -1)));
    EXPECT_TRUE(insidePlanes(CVector(0, 0, 31)));
    // This box lies at negative z, where the planes above reject points, yet it counts as visible.
    // The box test and the plane test therefore can't stand in for each other with this type.
    EXPECT_TRUE(light.isBoxVisible(CBoundingBox3D(CVector(-1, -1, -2), CVector(1, 1, -1))));

    light.lightType = 42;
    CVector n[6];
    float d[6];
    // A type that is not handled yields no planes and no fatal error here, unlike deriving the
    // size or testing a box.
    EXPECT_EQ(0, light.getWorldSpaceClipPlanes(n, d));
}

TEST_F(LightInfoTest, ClipVolumeSlabsPerType)
{
    CClipVolume v;
    light.position = CVector(0, 0, 100);
    light.precomputeStuff();
    light.getWorldSpaceClipVolume(&v);
    // An omni light gives one slab per axis. The third is z, at 100 - 16 = 84 to 100 + 16 = 116.
    ASSERT_EQ(3, v.count);
    EXPECT_FLOAT_EQ(84.0f, v.slabs[2].min);
    EXPECT_FLOAT_EQ(116.0f, v.slabs[2].max);

    spot(CVector(16, 16, 32));
    light.getWorldSpaceClipVolume(&v);
    ASSERT_EQ(5, v.count);
    // The last of the five slabs is depth, measured from the apex at z = 100: near distance 1
    // gives 101 and depth 32 gives 132. The four before it are the sides.
    EXPECT_FLOAT_EQ(101.0f, v.slabs[4].min);
    EXPECT_FLOAT_EQ(132.0f, v.slabs[4].max);
    // A side slab's maximum passes through the apex.
    EXPECT_NEAR(v.slabs[0].normal * light.position, v.slabs[0].max, 1e-4f);
    EXPECT_LT(v.slabs[0].min, v.slabs[0].max);

    // The 7 is a marker that neither earlier call produced. It survives, so this type leaves the
    // volume untouched and a caller can't rely on count being reset.
    v.count = 7;
    light.lightType = eLightType_OmniPlain;
    light.getWorldSpaceClipVolume(&v);
    EXPECT_EQ(7, v.count);
}

TEST_F(LightInfoTest, BoxVisibility)
{
    light.precomputeStuff();
    // Straddling the whole volume: no corner inside, yet lit.
    EXPECT_TRUE(light.isBoxVisible(CBoundingBox3D(CVector(-100, -1, -1), CVector(100, 1, 1))));
    // The default box ends at x = 16, so one that starts at 20 misses it. The spot cases below sit
    // inside the cone, past its depth of 32, and behind the apex.
    EXPECT_FALSE(light.isBoxVisible(CBoundingBox3D(CVector(20, -1, -1), CVector(30, 1, 1))));
    spot(CVector(16, 16, 32));
    EXPECT_TRUE(light.isBoxVisible(CBoundingBox3D(CVector(-1, -1, 10), CVector(1, 1, 12))));
    EXPECT_FALSE(light.isBoxVisible(CBoundingBox3D(CVector(-1, -1, 40), CVector(1, 1, 50))));
    EXPECT_FALSE(light.isBoxVisible(CBoundingBox3D(CVector(-1, -1, -9), CVector(1, 1, -2))));
}

TEST_F(LightInfoTest, SphereVisibility)
{
    light.precomputeStuff();
    CVector c(20, 0, 0);
    // The centre at x = 20 is 4 away from the box's face at 16, so radius 3 falls short and radius
    // 5 reaches it.
    EXPECT_FALSE(light.isSphereVisible(&c, 3.0f));
    EXPECT_TRUE(light.isSphereVisible(&c, 5.0f));
    light.lightType = eLightType_Parallel;
    light.precomputeStuff();
    // A parallel light extends forward from its position only. A sphere at z = -2 with radius 1
    // ends at -1 and misses, while a bare point at z = 31 is inside.
    c = CVector(0, 0, -2);
    EXPECT_FALSE(light.isSphereVisible(&c, 1.0f));
    c = CVector(0, 0, 31);
    EXPECT_TRUE(light.isSphereVisible(&c, 0.0f));
}

TEST_F(LightInfoTest, OmniStrengthFallsLinearly)
{
    light.position = CVector(5, 5, 5);
    light.precomputeStuff();
    const float range = light.fallOff;
    const struct {
        // d is a fraction of the range, not a distance. Strength is 1 - d, held at zero past the
        // range: 1.5 gives 0, not -0.5.
        float d, expected;
    } cases[] = {{0, 1}, {0.5f, 0.5f}, {1.0f, 0}, {1.5f, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, light.getStrengthBasedOnLinearFalloff(light.position + CVector(c.d * range, 0, 0)),
                    1e-5f)
            << c.d;
}

TEST_F(LightInfoTest, SpotStrengthIsZeroOutsideTheCone)
{
    spot(CVector(16, 16, 32));
    EXPECT_NEAR(0.5f, light.getStrengthBasedOnLinearFalloff(CVector(0, 0, 16)), 1e-5f);
    EXPECT_EQ(0.0f, light.getStrengthBasedOnLinearFalloff(CVector(0, 0, -4)));
    // At depth 8 the cone is only 2 wide to each side, so x = 6 is outside although the point is
    // well within the range of 32.
    EXPECT_EQ(0.0f, light.getStrengthBasedOnLinearFalloff(CVector(6, 0, 8)));
}

TEST_F(LightInfoTest, TextureListSharesNamesAndIsFatalWhenFull)
{
    CBasicLightInfo other;
    other.setDefaults();
    light.setFalloffTexture("lights\\Ring.tga");
    // Names are matched without regard to case, so both lights share the first entry. The next new
    // name takes the second, and an empty name just clears the pointer.
    other.setFalloffTexture("LIGHTS\\ring.tga");
    ASSERT_NE(nullptr, light.falloffTexture);
    EXPECT_EQ(light.falloffTexture, other.falloffTexture);
    EXPECT_EQ(&CBasicLightInfo::textureList[0], light.falloffTexture);
    other.setGoboTexture("gobo.tga");
    EXPECT_EQ(&CBasicLightInfo::textureList[1], other.goboTexture);
    other.setGoboTexture("");
    EXPECT_EQ(nullptr, other.goboTexture);

    // The death test runs its statement in a child process, so the filled list never reaches this
    // one. The names t0.tga to t128.tga are all different; repeated names would share an entry and
    // never fill the list.
    EXPECT_DEATH(
        {
            char name[32];
            for (int i = 0; i < 129; ++i) {
                std::snprintf(name, sizeof name, "t%d.tga", i);
                light.setGoboTexture(name);
            }
        },
        "CBasicLightInfo::findTexture - no free texture slots");
}

TEST_F(LightInfoTest, DefaultTexturesByType)
{
    textureStruct *gobo, *falloff;
    CBasicLightInfo::getDefaultLightTextures(eLightType_Omni, &gobo, &falloff);
    EXPECT_EQ(&CBasicLightInfo::spotTex, gobo);
    EXPECT_STREQ("lights\\default_omni_falloff.tga", falloff->name);
    CBasicLightInfo::getDefaultLightTextures(eLightType_FakeSpot, &gobo, &falloff);
    EXPECT_STREQ("lights\\default_fake_spot.tga", gobo->name);
    // Both pointers still hold the fake spot's textures at this point, so reading null proves the
    // call writes them even for a type without defaults.
    CBasicLightInfo::getDefaultLightTextures(eLightType_OmniPlain, &gobo, &falloff);
    EXPECT_EQ(nullptr, gobo);
    EXPECT_EQ(nullptr, falloff);
}

TEST_F(LightInfoTest, CopiesOwnTheirTextureCopy)
{
    light.ownedTexture = new textureStruct;
    light.ownedTexture->setName("own.tga");
    CBasicLightInfo copy;
    copy = light;
    ASSERT_NE(nullptr, copy.ownedTexture);
    EXPECT_NE(light.ownedTexture, copy.ownedTexture);
    // The source releases its texture before the copy's name is read. An assignment that copied
    // only the pointer would leave the copy with a texture it does not own.
    light.freeMemory();
    EXPECT_STREQ("own.tga", copy.ownedTexture->name);
}

TEST_F(LightInfoTest, DynamicDefaultsAndUnknownTypes)
{
    CDynamicLightInfo d;
    d.setDefaults();
    EXPECT_EQ(0, d.castActorShadows + d.castSetShadows + d.skipSwitch1 + d.skipSwitch2);
    EXPECT_EQ(2, d.blendMode);
    EXPECT_EQ(1, d.lightSetFlag);
    light.lightType = 9;
    EXPECT_DEATH(light.precomputeStuff(), "CBasicLightInfo::deriveSize - Shouldn't have type here 9");
    EXPECT_DEATH(light.computeWorldToLightMatrix(nullptr),
                 "CBasicLightInfo::computeWorldToLightMatrix - Don't know light of 9 type");
    EXPECT_DEATH(light.isBoxVisible(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1))),
                 "CBasicLightInfo::isBoxVisible - Unknown light type 9");
}

}  // namespace

namespace {

using LightTextureTest = TextureTest;

// The level preparation caches the five default light textures through the
// entry the renderer's start-up fills (missing files become placeholders).
TEST_F(LightTextureTest, StartUpFillsTheDefaultLightTextureCache)
{
    mountDisc();
    installRenderServices();
    // The entry is asserted first because the test goes on to call through it.
    ASSERT_EQ(&CBasicLightInfo::cacheDefaultLightTextures, gLevelPrepSystems.cacheDefaultLightTextures);
    CStrList errors, warnings;
    EXPECT_TRUE(gLevelPrepSystems.cacheDefaultLightTextures(errors, warnings));
    EXPECT_EQ(0, errors.count);
    for (const textureStruct* t : {&CBasicLightInfo::spotTex, &CBasicLightInfo::spotFalloffTex,
                                   &CBasicLightInfo::omniFalloffTex, &CBasicLightInfo::fakeSpotTex,
                                   &CBasicLightInfo::fakeSpotFalloffTex}) {
        // The slot is asserted before it is used as an index into slotList. The matching name then
        // shows that the slot belongs to this texture.
        ASSERT_GE(t->slot, 1) << t->name;
        EXPECT_STREQ(t->name, slotList[t->slot].name);
    }
}

}  // namespace
