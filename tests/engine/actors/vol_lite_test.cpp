// Volumetric light shafts: the beam descriptions the presets give, the dust
// beam and its stirs, the strobe and the spot light it gates, fades, the
// legacy "addDust" key, and what the callback draws (GX record).
#include "engine/actors/vol_lite.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/random.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/skybox.h"
#include "tests/engine/actors/vol_fixtures.h"

#include <cmath>
#include <cstring>

namespace {

// Checks a volumetric light from its beam description to the vertices it draws. Fields are filled
// in before setup, which builds the beams; process then advances stirs, strobes and fades by time
// steps passed in by hand, and the tests read the outcome from beam colours, dust angles, actor
// flags and the spot light queue. In the main beam layer 0 is the inner shaft and layer 1 the
// outer, and segmentLength carries a layer's strength. The light queue, the sky box and the file
// version are globals, so the tests using them clear or reset them.
class VolLiteTest : public VolLiteFixture {
protected:
    // The messages of setup go into the fixture's error and warnings, so a failed assertion can
    // print the error.
    bool setUp(CVolLite& light) { return light.setup(error, warnings); }
    // Colours are packed with the alpha in the top byte: 0xFF333333 gives 255.
    static uint32_t alphaOf(uint32_t argb) { return argb >> 24; }
};

// Pins the values that later tests build on: outer widths 0.5 and 5, lengths 7 and 12, strengths
// 0.25 and 0.5.
TEST_F(VolLiteTest, TheDefaultLightIsASmallIdleBeam)
{
    CVolLite light;
    ASSERT_TRUE(setUp(light)) << (const char*)error;
    const SBeam& b = light.beam.beam;
    EXPECT_FLOAT_EQ(b.layer[0].length, 7);
    EXPECT_FLOAT_EQ(light.beam.getLength(), 12);
    EXPECT_FLOAT_EQ(b.layer[0].startWidth, 0.45f);
    EXPECT_FLOAT_EQ(b.layer[0].endWidth, 2.0f);
    EXPECT_FLOAT_EQ(b.layer[1].startWidth, 0.5f);
    EXPECT_FLOAT_EQ(b.layer[1].endWidth, 5.0f);
    EXPECT_FLOAT_EQ(b.layer[0].segmentLength, 0.25f);
    EXPECT_FLOAT_EQ(b.layer[1].segmentLength, 0.5f);
    EXPECT_EQ(b.layer[0].startColour, 0xFF333333u);
    EXPECT_EQ(b.layer[0].endColour, 0u);
    EXPECT_EQ(b.layer[1].startColour, 0xFF060605u);
    EXPECT_EQ(b.layer[1].endColour, 0xFF050504u);
    const CBoundingBox3D& box = light.getBoundingBox();
    // The box starts at the light and runs along +z. Its half width equals the outer end width of
    // 5, and its depth of 19 equals the two lengths together, 7 + 12.
    EXPECT_EQ(box.min, CVector(-5, -5, 0));
    EXPECT_EQ(box.max, CVector(5, 5, 19));
    EXPECT_EQ(light.baseAlpha, 255);
    EXPECT_EQ(light.processPriority, 40);
    EXPECT_TRUE(light.actorFlags & kActorFlagRenderable);
    EXPECT_FALSE(light.actorFlags & kActorFlagCollidable);
    // With no dust, strobe, fade or lightning to follow, the light asks for no processing.
    EXPECT_FALSE(light.actorFlags & kActorFlagWantsProcessing);
}

// Each case changes a few fields of a default light and compares the complete description, so a
// change to one preset table shows up as a wrong length, width, strength or colour.
TEST_F(VolLiteTest, PresetsAndCustomValuesMakeTheBeam)
{
    struct SCase {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(CVolLite&);
        float innerLength, length, innerStart, innerEnd, outerStart, outerEnd, innerStrength, outerStrength;
        uint32_t start, end, inner;
    } cases[] = {
        {"length 3, diameter 1, intensity 2",
         [](CVolLite& l) { l.length = 3, l.diameter = 1, l.intensity = 2; }, 50, 60, 0.7f, 3, 1.25f, 6, 1.65f, 3.0f,
         0xFF060605u, 0xFF050504u, 0xFF333333u},
        {"custom diameters keep the preset's strengths",
         [](CVolLite& l) { l.length = 3, l.diameter = 1, l.diameterPickType = 1; }, 50, 60, 0.15f, 0.15f, 0.25f,
         0.25f, 0.55f, 1.0f, 0xFF060605u, 0xFF050504u, 0xFF333333u},
        {"length 2 widens the 'other' diameter", [](CVolLite& l) { l.length = 2, l.diameter = 2, l.color = 7; }, 15,
         40, 0.85f, 4, 1.85f, 8, 0.7f, 1.7f, 0xFF0F0F0Au, 0xFF070704u, 0xFF333333u},
        {"thick shaft, intensity 1", [](CVolLite& l) { l.shaftThickness = 1, l.intensity = 1, l.color = 4; }, 7, 12,
         1.0f, 2, 3.5f, 5, 0.875f, 1.25f, 0xFF552814u, 0u, 0xFF111111u},
        {"custom colours with their alphas",
         [](CVolLite& l) {
             // The separate alpha replaces the top byte of the custom colour: 0x12345678 with
             // alpha 0x80 becomes 0x80345678, and 0xAABBCCDD with alpha 0 becomes 0x00BBCCDD.
             l.colorPickType = 1, l.length = 5, l.diameter = 6;
             l.customStartColor = 0x12345678u, l.customStartColorAlpha = 0x80;
             l.customEndColor = 0xAABBCCDDu, l.customEndColorAlpha = 0;
             l.customInnerColor = 0x00010203u, l.customInnerColorAlpha = 0x40;
         },
         1.75f, 3, 0.1125f, 0.5f, 0.125f, 1.25f, 0.0625f, 0.125f, 0x80345678u, 0x00BBCCDDu, 0x40010203u},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CVolLite light;
        c.set(light);
        // No setup is needed here: the description is worked out from the fields alone.
        const SBeam b = light.mainBeamInfo();
        EXPECT_FLOAT_EQ(b.layer[0].length, c.innerLength);
        EXPECT_FLOAT_EQ(b.layer[1].length, c.length);
        EXPECT_FLOAT_EQ(b.layer[0].startWidth, c.innerStart);
        EXPECT_FLOAT_EQ(b.layer[0].endWidth, c.innerEnd);
        EXPECT_FLOAT_EQ(b.layer[1].startWidth, c.outerStart);
        EXPECT_FLOAT_EQ(b.layer[1].endWidth, c.outerEnd);
        EXPECT_FLOAT_EQ(b.layer[0].segmentLength, c.innerStrength);
        EXPECT_FLOAT_EQ(b.layer[1].segmentLength, c.outerStrength);
        EXPECT_EQ(b.layer[1].startColour, c.start);
        EXPECT_EQ(b.layer[1].endColour, c.end);
        EXPECT_EQ(b.layer[0].startColour, c.inner);
    }
}

// Follows one stir of 1 s up, 2 s hold and 1 s down, checking the dust's alpha at each stage and
// its turning speed early and at the end.
TEST_F(VolLiteTest, AStirRampsTheDustUpHoldsAndRampsItDown)
{
    CVolLite light;
    light.dustType = eVolLiteDust_WhenStirred;
    ASSERT_TRUE(setUp(light)) << (const char*)error;
    // A reference, so it shows the beam that setup built. The dust takes its size from the main
    // beam's outer layer (widths 0.5 and 5, strength 0.5), scaled down in width and up in
    // strength.
    const SBeam& d = light.dustBeam.beam;
    EXPECT_FLOAT_EQ(d.layer[0].length, 12);
    EXPECT_FLOAT_EQ(d.layer[0].startWidth, 0.5f * 0.85f);
    EXPECT_FLOAT_EQ(d.layer[0].endWidth, 5.0f * 0.8f);
    EXPECT_FLOAT_EQ(d.layer[0].segmentLength, 0.5f * 1.75f);
    EXPECT_FLOAT_EQ(d.layer[1].segmentLength, 0.5f * 1.5f);
    EXPECT_EQ(d.layer[0].startColour, 0xFF404040u);
    EXPECT_EQ(d.layer[1].startColour, 0xFF303030u);
    // Idle until stirred.
    EXPECT_FALSE(light.actorFlags & kActorFlagWantsProcessing);

    light.stirDust(1, 2, 1);
    EXPECT_TRUE(light.actorFlags & kActorFlagWantsProcessing);
    // The steps add up to the stir's 4 s. Half way up or down gives 255 x 0.5 = 127.5, cut to 127;
    // the 2 s step ends exactly with the hold, still at 255.
    const struct {
        float dt;
        uint32_t alpha;
    } steps[] = {{0.5f, 127}, {0.5f, 255}, {2.0f, 255}, {0.5f, 127}, {0.5f, 0}};
    float lastTurn = 0;
    for (const auto& s : steps) {
        const float before = light.dustAngle[1];
        light.process(s.dt);
        EXPECT_EQ(alphaOf(light.dustBeam.beam.layer[0].startColour), s.alpha) << light.dustTimer;
        // Average speed over the step; after the loop it holds that of the last half second of the
        // ramp down.
        lastTurn = (light.dustAngle[1] - before) / s.dt;
    }
    EXPECT_FALSE(light.actorFlags & kActorFlagWantsProcessing);
    // At the stir's end the layer turns at its normal speed, pi/4 x 0.03.
    EXPECT_NEAR(lastTurn, float(M_PI) / 4 * 0.03f, 1e-4f);
    // Early in a stir it turns almost twice as fast.
    light.stirDust(1, 2, 1);
    const float before = light.dustAngle[1];
    light.process(0.01f);
    EXPECT_NEAR((light.dustAngle[1] - before) / 0.01f, float(M_PI) / 4 * 0.03f * 2, 1e-3f);
    // The scrolls wrap below 1.
    for (int i = 0; i < 100; ++i)
        light.process(0.1f);
    // The 100 frames make 10 s, well past the 4 s stir.
    EXPECT_TRUE(light.dustOffset[0] >= 0 && light.dustOffset[0] < 1);
    EXPECT_TRUE(light.dustAngle[0] >= 0 && light.dustAngle[0] <= 2 * float(M_PI));
}

// Runs 3 s in 1 ms frames. Periods lie between 0.05 and 0.15 s, so even the longest ones give
// about 19 switches, above the 15 asked for.
TEST_F(VolLiteTest, TheStrobeAlternatesAndGatesTheSpotLight)
{
    CVolLite light;
    light.type = eVolLite_FlareOnly;
    light.strobeFlash = 1;
    light.addDynamicLightFlag = 1;
    ASSERT_TRUE(setUp(light));
    EXPECT_TRUE(light.actorFlags & kActorFlagWantsProcessing);
    const float dt = 0.001f;
    float period = 0;
    int lastOn = light.lightOn, switches = 0;
    for (int i = 0; i < 3000; ++i) {
        // Emptied each frame, so the count shows what this frame alone queued: one spot when the
        // light is on after processing, none when it is off.
        gDynamicLightQueue->count = 0;
        light.process(dt);
        period += dt;
        EXPECT_EQ(gDynamicLightQueue->count, light.lightOn ? 1 : 0) << i;
        if (light.lightOn != lastOn) {
            // The first switch is left out, because the period before it was not timed from a
            // switch.
            if (switches > 0) {
                EXPECT_GE(period, 0.05f - 2 * dt) << switches;
                EXPECT_LE(period, 0.15f + 2 * dt) << switches;
            }
            ++switches;
            period = 0;
            lastOn = light.lightOn;
        }
    }
    EXPECT_GT(switches, 15);

    // The spot: width 5 and depth 12 of the defaults, white.
    gDynamicLightQueue->count = 0;
    while (!light.lightOn)
        light.process(dt);
    // The frame that switched the light on has queued a spot already; without clearing again the
    // next one would make two.
    gDynamicLightQueue->count = 0;
    light.process(0);
    ASSERT_EQ(gDynamicLightQueue->count, 1);
    const CDynamicLightInfo& spot = gDynamicLightQueue->lights[0];
    EXPECT_EQ(spot.lightType, int(eLightType_Spot));
    // The spot is wider and deeper than the beam: 3 x 5 = 15 across and 1.1 x 12 = 13.2 deep.
    EXPECT_FLOAT_EQ(spot.size.x, 15);
    EXPECT_FLOAT_EQ(spot.size.y, 15);
    EXPECT_NEAR(spot.size.z, 13.2f, 1e-5f);
    EXPECT_EQ(spot.colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(spot.intensity, 4.0f);
    EXPECT_EQ(spot.blendMode, 1);

    // While off it draws nothing.
    while (light.lightOn)
        light.process(dt);
    EXPECT_EQ(light.addToDisplayList(*list), nullptr);
}

// Lengths of zero or less are ignored, so they neither start a fade nor wake the light.
TEST_F(VolLiteTest, FadesChangeTheBeamsAlphaAndAFadeOutDisablesTheLight)
{
    CVolLite light;
    ASSERT_TRUE(setUp(light));
    light.fadeOut(0);
    light.fadeOut(-1);
    EXPECT_EQ(light.fadeMode, eVolLiteFade_None);
    EXPECT_FALSE(light.actorFlags & kActorFlagWantsProcessing);

    light.fadeOut(2);
    EXPECT_TRUE(light.actorFlags & kActorFlagWantsProcessing);
    // A quarter of the 2 s fade leaves 255 x 0.75 = 191.25, cut to 191; after 1.5 s it is 255 x
    // 0.25 = 63.75, cut to 63.
    light.process(0.5f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 191u);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[0].startColour), 191u);
    light.process(1.0f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 63u);
    EXPECT_TRUE(light.isEnabled());
    light.process(0.5f);
    EXPECT_FALSE(light.isEnabled());
    EXPECT_EQ(light.fadeMode, eVolLiteFade_None);
    EXPECT_FALSE(light.actorFlags & kActorFlagWantsProcessing);

    // Fading in does not enable it again; it ends at the full alpha.
    light.fadeIn(1);
    light.process(0.25f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 63u);
    // This frame overshoots the 1 s fade by 0.25 s, and the alpha stops at 255.
    light.process(1.0f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 255u);
    EXPECT_FALSE(light.isEnabled());
}

// Alpha is scaled by one minus the lightning's intensity: at 0.5 that is 127.5, cut to 127.
TEST_F(VolLiteTest, LightningDimsTheBeamAndTheStirredDust)
{
    CVolLite light;
    light.fadeDuringLightning = true;
    light.dustType = eVolLiteDust_WhenStirred;
    ASSERT_TRUE(setUp(light));
    EXPECT_TRUE(light.actorFlags & kActorFlagWantsProcessing);
    const float saved = gSkyBox->lightningIntensity;
    gSkyBox->lightningIntensity = 0.5f;
    // With no ramp up the dust is at full strength at once, so only the lightning dims it.
    light.stirDust(0, 1, 0);
    light.process(0.1f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 127u);
    EXPECT_EQ(alphaOf(light.dustBeam.beam.layer[0].startColour), 127u);
    gSkyBox->lightningIntensity = 0.0f;
    light.process(0.1f);
    EXPECT_EQ(alphaOf(light.beam.beam.layer[1].startColour), 255u);
    // Still busy after the stir: the lightning keeps it processed.
    light.process(1.0f);
    EXPECT_TRUE(light.actorFlags & kActorFlagWantsProcessing);
    // Only non-fatal checks stand between the change and this line, so the shared sky box gets its
    // value back even when one fails.
    gSkyBox->lightningIntensity = saved;
}

// Version 4 turns the key into a dust type; version 5 still accepts the key but leaves the type
// alone.
TEST_F(VolLiteTest, OldLevelsNameTheDustByAddDust)
{
    const struct {
        int version;
        const char* value;
        int dustType;
    } cases[] = {{4, "1", eVolLiteDust_Always}, {4, "0", eVolLiteDust_None}, {5, "1", eVolLiteDust_WhenStirred}};
    for (const auto& c : cases) {
        CVolLite light;
        // Neither old value maps to this type, so it shows whether the key was applied.
        light.dustType = eVolLiteDust_WhenStirred;
        CVolLite::fileVersion = c.version;
        CInStreamMemory in(c.value, int(std::strlen(c.value)));
        EXPECT_TRUE(light.readPropertyText("addDust", in, error)) << (const char*)error;
        EXPECT_EQ(light.dustType, c.dustType) << c.version << " " << c.value;
    }
    // The version is shared by all lights and would otherwise stay at the last case's 5.
    CVolLite::fileVersion = 6;
}

// Counts vertices, four to a quad: the inner layer has 7 / 0.25 = 28 quads, the outer 12 / 0.5 =
// 24. The dust's 13 and 16 match 12 / 0.875 = 13.7, cut, and 12 / 0.75.
TEST_F(VolLiteTest, TheCallbackDrawsWhatTheTypeAndShapeAsk)
{
    // Quads of the default beam: one per strength step of each layer.
    const u32 flare = 8, innerQuads = 28, outerQuads = 24;
    const struct {
        const char* what;
        int type, shaftShape, dustType;
        u32 vertices;
    } cases[] = {
        {"flare only", eVolLite_FlareOnly, 0, 0, flare},
        {"beam and flare", eVolLite_BeamAndFlare, 0, 0, flare + 4 * (innerQuads + outerQuads)},
        {"beam only", eVolLite_BeamOnly, 0, 0, 4 * (innerQuads + outerQuads)},
        {"square shaft: its outer layer", eVolLite_BeamOnly, 1, 0, 4 * outerQuads},
        {"with dust", eVolLite_BeamOnly, 0, eVolLiteDust_Always, 4 * (innerQuads + outerQuads) + 4 * (13 + 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CVolLite light;
        light.type = c.type;
        light.shaftShape = c.shaftShape;
        light.dustType = c.dustType;
        ASSERT_TRUE(setUp(light)) << (const char*)error;
        light.warpToEulerAngles(CVector(0, 0, 30), CEulerAngles(0, 0, 0));
        // Empties the list so that the byte count below is this light's alone.
        resetList();
        CDisplayListNode* node = light.addToDisplayList(*list);
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->sortBias, 2 * light.boundingSphereRadius);
        // The size is rounded up to a multiple of 8: 41 bytes would take 48.
        EXPECT_EQ(list->userDataUsed, int((sizeof(CVolLite::SRenderData) + 7) & ~7u));
        drawNode(node);
        EXPECT_EQ(drawnVertexCount(), c.vertices);
        EXPECT_EQ(CMini3D::blendFlag, 0);
    }
}

}  // namespace
