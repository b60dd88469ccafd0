// The dynamic light queue: lights queued in order up to twelve, copies that
// outlive the caller's light, and the glow and spot lights it makes.
#include <gtest/gtest.h>

#include "engine/render/dynamic_light_queue.h"
#include "engine/render/texture.h"

#include <cstdio>

namespace {

// The queue is one global object shared by the tests, so its count is zeroed before and after each
// of them.
class DynamicLightQueueTest : public testing::Test {
protected:
    void SetUp() override { gDynamicLightQueue->count = 0; }
    void TearDown() override { gDynamicLightQueue->count = 0; }
    static CDynamicLightQueue& queue() { return *gDynamicLightQueue; }
};

TEST_F(DynamicLightQueueTest, TwelveLightsStayInOrderAndTheThirteenthIsDropped)
{
    CDynamicLightInfo light;
    light.setDefaults();
    // Name and blend mode change with i, so the checks below catch a wrong order and also a
    // thirteenth light that overwrote an earlier entry instead of being dropped.
    for (int i = 0; i < 13; ++i) {
        std::snprintf(light.name, sizeof light.name, "light%d", i);
        light.blendMode = i % 3;
        queue().addDynamicLightNextFrame(light);
    }
    ASSERT_EQ(queue().count, 12);
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "light%d", i);
        EXPECT_STREQ(queue().lights[i].name, name);
        EXPECT_EQ(queue().lights[i].blendMode, i % 3);
    }
}

TEST_F(DynamicLightQueueTest, AQueuedLightKeepsItsOwnCopies)
{
    CDynamicLightInfo light;
    light.setDefaults();
    light.colour = 0x00123456;
    light.ownedTexture = new textureStruct;
    light.ownedTexture->setName("bulb.tga");
    queue().addDynamicLightNextFrame(light);
    // The caller's light is changed and its texture freed after queueing. An entry that shared the
    // texture would now point at freed memory, so the name can be read below only from a copy of
    // its own.
    light.colour = 0;
    light.freeMemory();
    const CDynamicLightInfo& entry = queue().lights[0];
    EXPECT_EQ(entry.colour, 0x00123456u);
    ASSERT_NE(entry.ownedTexture, nullptr);
    EXPECT_STREQ(entry.ownedTexture->name, "bulb.tga");
}

TEST_F(DynamicLightQueueTest, GlowsShorterThanOneHundredthAreNotQueued)
{
    const CVector at(1, 2, 3);
    queue().addGlowNextFrame(&at, 0.005f, 0xFFFFFF, 0, 0, 0);
    EXPECT_EQ(queue().count, 0);
    // The limit itself is accepted; only radii below 0.01 are dropped.
    queue().addGlowNextFrame(&at, 0.01f, 0xFFFFFF, 0, 0, 0);
    EXPECT_EQ(queue().count, 1);
}

TEST_F(DynamicLightQueueTest, GlowIsAnOmniLightOfItsRadius)
{
    const CVector at(1, 2, 3);
    queue().addGlowNextFrame(&at, 4.0f, 0x00FF8000, 0, 0, 1);
    const CDynamicLightInfo& glow = queue().lights[0];
    EXPECT_EQ(glow.lightType, eLightType_Omni);
    EXPECT_EQ(glow.position, at);
    EXPECT_EQ(glow.fallOff, 4.0f);
    // The size is the full width, twice the radius of 4. The box below runs 4 either way from (1,
    // 2, 3).
    EXPECT_EQ(glow.size, CVector(8, 8, 8));
    EXPECT_EQ(glow.colour, 0x00FF8000u);
    EXPECT_EQ(glow.blendMode, 1);
    EXPECT_EQ(glow.goboTexture, &CBasicLightInfo::spotTex);
    EXPECT_EQ(glow.falloffTexture, &CBasicLightInfo::omniFalloffTex);
    // The box is the light's volume around its position.
    EXPECT_EQ(glow.boundingBox.min, CVector(-3, -2, -1));
    EXPECT_EQ(glow.boundingBox.max, CVector(5, 6, 7));
}

TEST_F(DynamicLightQueueTest, GlowLightsAndShadowsWhatItIsAskedTo)
{
    struct {
        // A lightWhat of 1 selects the set and 2 the actors, while 0 and 3 select both. With
        // castShadows on, the shadow flags repeat the light flags, and with it off both are 0. A
        // blendSwitch of 0 gives blend mode 2, and 1 gives 1.
        int lightWhat, castShadows, blendSwitch;
        int lightSet, lightActor, castSet, castActor, blendMode;
    } cases[] = {
        {1, 1, 0, 1, 0, 1, 0, 2},  // the level only: set shadows, no actor shadows
        {2, 1, 0, 0, 1, 0, 1, 2},
        {0, 1, 1, 1, 1, 1, 1, 1},
        {3, 0, 0, 1, 1, 0, 0, 2},
    };
    const CVector at(0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lightWhat " << c.lightWhat << " castShadows " << c.castShadows);
        // Emptied on each round so that the new glow is entry 0.
        queue().count = 0;
        queue().addGlowNextFrame(&at, 1.0f, 0xFFFFFF, c.lightWhat, c.castShadows, c.blendSwitch);
        const CDynamicLightInfo& glow = queue().lights[0];
        EXPECT_EQ(glow.lightSetFlag, c.lightSet);
        EXPECT_EQ(glow.lightActorFlag, c.lightActor);
        EXPECT_EQ(glow.castSetShadows, c.castSet);
        EXPECT_EQ(glow.castActorShadows, c.castActor);
        EXPECT_EQ(glow.blendMode, c.blendMode);
        EXPECT_EQ(glow.skipSwitch1, 0);
        EXPECT_EQ(glow.skipSwitch2, 0);
    }
}

TEST_F(DynamicLightQueueTest, SpotTakesItsSizeFromRangeAndFocalLength)
{
    textureStruct gobo;
    gobo.setName("gobo.tga");
    const CVector at(0, 5, 0);
    const CEulerAngles facing(0, 0, 0);
    // 36 x 10 / 36 makes the spot 10 wide, equal to its range, hence the cube expected below.
    queue().addSpotNextFrame(&at, &facing, 36.0f, 10.0f, 0x00FFFFFF, &gobo, 0, true, 0x5);
    queue().addSpotNextFrame(&at, &facing, 36.0f, 10.0f, 0x00FFFFFF, nullptr, 1, false, 0x5);
    ASSERT_EQ(queue().count, 2);
    const CDynamicLightInfo& spot = queue().lights[0];
    EXPECT_EQ(spot.lightType, eLightType_Spot);
    EXPECT_EQ(spot.nearClip, 1.0f);
    // Width 36 x range / focal length, square, as deep as the range.
    EXPECT_EQ(spot.size, CVector(10, 10, 10));
    // The entry holds the caller's own texture by pointer, so the texture must outlive the queued
    // light. A null gobo stays null, where a glow gets spotTex.
    EXPECT_EQ(spot.goboTexture, &gobo);
    EXPECT_EQ(spot.falloffTexture, &CBasicLightInfo::spotFalloffTex);
    EXPECT_EQ(spot.shadowOwner, 5);
    EXPECT_EQ(spot.blendMode, 0);
    EXPECT_EQ(queue().lights[1].blendMode, 1);
    EXPECT_EQ(queue().lights[1].goboTexture, nullptr);
    // The light faces +z from its position: a point ahead is lit.
    EXPECT_GT(spot.getStrengthBasedOnLinearFalloff(CVector(0, 5, 5)), 0.0f);
}

}  // namespace
