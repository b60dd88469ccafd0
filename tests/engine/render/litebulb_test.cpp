// Light bulb actors: gobo animation and its clamped count, the fitted
// attenuation and cone of the fast bulb, the colour blend, switching,
// flicker, the lightning link, model parts, influences, level text and the
// script methods; every lit frame queues the light.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"
#include "engine/math/random.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/litebulb.h"
#include "engine/render/litebulb_script.h"
#include "engine/render/litebulbfast.h"
#include "engine/render/skybox.h"
#include "tests/engine/render/model_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Drives the two bulb actors, CLiteBulb and CLiteBulbFast, the way a level does and checks what
// they hand to the renderer. A test fills in the fields or reads them from text, runs setUp once,
// and then runs frames: process settles colour, position and gobo and, if the bulb is lit, puts a
// copy of its light in gDynamicLightQueue. The queue, the sky's lightning intensity and the random
// seed are globals that affect the outcome, so the fixture sets them before each test.
class LiteBulbTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        installTextureServices();
        installModelServices();
        for (const char* name : {"lights/default_omni_falloff", "lights/default_spot", "gobo0", "gobo1", "gobo2",
                                 "gobo3"})
            addFile(std::string("art/") + name + ".tex", plainTexture());
        addModel("bulb", namedPartsModel({"socket", "light_on", "light_off"}));
        // This model has no light_off part, which makes it the case where the bulb must leave the
        // model's parts alone.
        addModel("half_bulb", namedPartsModel({"socket", "light_on"}));
        mountDisc();
        gDynamicLightQueue->count = 0;
        gSkyBox->lightningIntensity = 0;
        // Flicker lengths and lightning jitter are random; a fixed seed makes a failing run
        // repeatable.
        gRandomNumber = 12345;
        // The registered properties, once per program (the game registers
        // them at start-up).
        if (!CLiteBulb::registryEntry.findPropertyByKey("goboFPS")) {
            // The goboFPS lookup guards the registration of both classes, so it must stay a
            // registered property of CLiteBulb. Without it each test would register everything
            // again.
            CLiteBulb::registryEntry.inheritProperties();
            CLiteBulb::initProperties();
            CLiteBulbFast::registryEntry.inheritProperties();
            CLiteBulbFast::initProperties();
        }
    }
    void TearDown() override
    {
        // Queued lights can point at textures inside a bulb that was local to the test and is gone
        // by now, so they are dropped.
        gDynamicLightQueue->count = 0;
        gSkyBox->lightningIntensity = 0;
        RenderModelTest::TearDown();
    }

    // Reads one level text property into the entity.
    static bool readText(CEntity& entity, const char* tag, const std::string& value, FastString& error)
    {
        CInStreamMemory in(value.data(), int(value.size()));
        return entity.readPropertyText(tag, in, error);
    }
    template <class TBulb> static bool setUp(TBulb& bulb)
    {
        FastString error;
        CStrList warnings;
        // The result is returned as well as checked, because ASSERT macros can't be used in a
        // function that returns a value. Callers wrap the call in ASSERT_TRUE to stop when set-up
        // fails.
        const bool ok = bulb.setup(error, warnings);
        EXPECT_TRUE(ok) << (const char*)error;
        return ok;
    }
    // Runs the frame and reports whether it queued a light.
    template <class TBulb> static bool frame(TBulb& bulb, float dt)
    {
        // Emptying the queue first makes a count of 1 mean that this bulb queued its light in this
        // very frame.
        gDynamicLightQueue->count = 0;
        bulb.process(dt);
        return gDynamicLightQueue->count == 1;
    }
};

TEST_F(LiteBulbTest, FourGobosAtTenFramesASecondCycleInFourTenths)
{
    CLiteBulb bulb;
    FastString error;
    ASSERT_TRUE(readText(bulb, "goboCount", "4", error));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(readText(bulb, ("goboList_" + std::to_string(i)).c_str(), "gobo" + std::to_string(i) + ".tga",
                             error))
            << (const char*)error;
    ASSERT_TRUE(setUp(bulb));
    // goboTime counts gobo frames, not seconds. At the default ten per second each 0.1 s step adds
    // 1, so after four steps it wraps from 3 to 0.
    const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3, 0};
    for (int step = 0; step <= 8; ++step) {
        if (step > 0) {
            ASSERT_TRUE(frame(bulb, 0.1f));
        }
        EXPECT_NEAR(float(expected[step]), bulb.goboTime, 1e-3f) << step;
        EXPECT_EQ(expected[step], bulb.getGoboFrame()) << step;
        EXPECT_EQ(&bulb.goboList[bulb.getGoboFrame()], bulb.lightInfo.goboTexture) << step;
    }
    // The queued copy carries the frame's gobo.
    ASSERT_TRUE(frame(bulb, 0.15f));
    // The 0.15 s frame adds 1.5 to a goboTime of 0, which selects gobo 1. The queued copy holds
    // pointers to the bulb's own textures, so the bulb has to outlive their use.
    EXPECT_EQ(&bulb.goboList[1], gDynamicLightQueue->lights[0].goboTexture);
    EXPECT_EQ(&bulb.falloffTex, gDynamicLightQueue->lights[0].falloffTexture);
}

TEST_F(LiteBulbTest, GoboCountAboveTheListIsClampedAndOneGoboNeverAnimates)
{
    const struct {
        const char* text;
        int count;
    } cases[] = {{"40", 32}, {"32", 32}, {"1", 1}, {"0", 0}};
    for (const auto& c : cases) {
        CLiteBulb bulb;
        FastString error;
        ASSERT_TRUE(readText(bulb, "goboCount", c.text, error));
        EXPECT_EQ(c.count, bulb.goboCount) << c.text;
        if (c.count == 32) {
            // Far beyond the list: the frame stays inside it.
            bulb.goboFPS = 1000.0f;
            // 1000 frames per second for 0.0371 s is about 37 gobos, past the end of the 32 in the
            // list, so an index that did not wrap would read outside it.
            bulb.process(0.0371f);
            EXPECT_GE(bulb.getGoboFrame(), 0);
            EXPECT_LT(bulb.getGoboFrame(), CLiteBulb::kMaxGobos);
        } else {
            bulb.process(1.0f);
            // With one gobo or none there is nothing to cycle through, so a whole second leaves
            // the time at zero.
            EXPECT_EQ(0.0f, bulb.goboTime) << c.text;
        }
    }
}

TEST_F(LiteBulbTest, DefaultGoboNamesBecomeTheDefaultSpot)
{
    CLiteBulb bulb;
    // Set-up swaps this name for the default spot texture, which the fixture supplies, and loads
    // it. The positive slot shows that the load happened after the swap.
    bulb.goboList[0].setName("SPOT_GOBO_DEFAULT.tga");
    ASSERT_TRUE(setUp(bulb));
    EXPECT_STREQ("lights\\default_spot.tga", bulb.goboList[0].name);
    EXPECT_GT(bulb.goboList[0].slot, 0);
}

TEST_F(LiteBulbTest, FastSpotOfSizeThirtyTwoAttenuatesThroughItsThreePoints)
{
    CLiteBulbFast bulb;
    bulb.lightInfo.lightType = eLightType_SpotPlain;
    ASSERT_TRUE(setUp(bulb));
    EXPECT_EQ(CVector(32, 32, 32), bulb.lightInfo.size);
    // The curve a * d * d + b * d + c is fitted through (0, 1), (16, 0.35) and (32, 0). That gives
    // c = 1, b = -0.05 and a = 0.3 / 512; at 16 the sum is 0.15 - 0.8 + 1 = 0.35.
    EXPECT_NEAR(1.0f, bulb.getAttenuation(0), 1e-5f);
    EXPECT_NEAR(0.35f, bulb.getAttenuation(16), 1e-5f);
    EXPECT_NEAR(0.0f, bulb.getAttenuation(32), 1e-5f);
    // Half the width over the depth is 16 / 32, so the half angle is atan(0.5), about 26.6
    // degrees. Term 4 is its cosine, about 0.894. Term 5 is how much larger the cosine is at three
    // quarters of that angle, about 0.046.
    const float halfCone = std::atan(0.5f);
    EXPECT_NEAR(std::cos(halfCone), bulb.lightInfo.bulbTerms[4], 1e-6f);
    EXPECT_NEAR(std::cos(halfCone * 0.75f) - std::cos(halfCone), bulb.lightInfo.bulbTerms[5], 1e-6f);

    // An omni bulb reaches half its size; a changed size refits and resizes
    // the actor's box.
    bulb.lightInfo.lightType = eLightType_OmniPlain;
    // Doubling the size while an omni reaches only half of it keeps the range at 32, so the
    // expected values match the spot's. No second setUp is run: process itself notices the change.
    bulb.size = 64;
    ASSERT_TRUE(frame(bulb, 0.1f));
    EXPECT_EQ(CVector(64, 64, 64), bulb.lightInfo.size);
    EXPECT_NEAR(0.35f, bulb.getAttenuation(16), 1e-5f);
    EXPECT_NEAR(0.0f, bulb.getAttenuation(32), 1e-5f);
    EXPECT_NEAR(32.0f, bulb.getBoundingBox().max.x, 1e-5f);
    // Evaluating the queued terms at distance 32 gives zero only if the light was copied after the
    // refit.
    EXPECT_NEAR(0.0f, gDynamicLightQueue->lights[0].bulbTerms[0] * 32 * 32 +
                          gDynamicLightQueue->lights[0].bulbTerms[1] * 32 + gDynamicLightQueue->lights[0].bulbTerms[2],
                1e-5f);
}

TEST_F(LiteBulbTest, AttenuationFitStaysFiniteWithoutACurve)
{
    // x1 and y1 name the middle point of the curve. When x1 coincides with either end no parabola
    // can be solved, so y1 is ignored and the value halfway is 0.5, not 0.35. A zero range would
    // divide by zero, so the result is a constant 1.
    const struct {
        float x1, y1, range;
        float at0, atHalf, atRange;
    } cases[] = {
        {16, 0.35f, 32, 1, 0.35f, 0},
        {8, 0.5f, 16, 1, 0.5f, 0},
        // x1 at the light or at the range: the straight line.
        {0, 0.35f, 32, 1, 0.5f, 0},
        {32, 0.35f, 32, 1, 0.5f, 0},
        // No range: constant.
        {0, 0.35f, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // The -9 values must be overwritten, while d has to keep its 7. The arguments 3 and 4
        // leave no mark on the result, as none of the expected curves passes through (3, 4).
        float a = -9, b = -9, cc = -9, d = 7;
        ComputeLightingCoefficients(c.x1, c.y1, 3, 4, c.range, a, b, cc, d);
        EXPECT_EQ(7.0f, d);
        const float half = c.range * 0.5f;
        EXPECT_NEAR(c.at0, cc, 1e-5f) << c.x1;
        EXPECT_NEAR(c.atHalf, a * half * half + b * half + cc, 1e-5f) << c.x1;
        EXPECT_NEAR(c.atRange, a * c.range * c.range + b * c.range + cc, 1e-5f) << c.x1;
    }
}

TEST_F(LiteBulbTest, LerpARGBTruncatesAndClampsEachChannel)
{
    // Each byte is blended on its own. 0xFF halfway to 0 is 127.5 and is cut to 0x7F in both
    // directions, so the final value is truncated and not the difference. t itself is not limited:
    // at t = 2 the low byte goes from 0 past 1 to 2, while 0xFF would become 510 and stops at
    // 0xFF. At t = 3 a falling 0x10 would be -32 and stops at 0.
    const struct {
        unsigned a, b;
        float t;
        unsigned expected;
    } cases[] = {
        {0x00000000u, 0xFF804020u, 0.5f, 0x7F402010u},
        {0xFF804020u, 0x00000000u, 0.5f, 0x7F402010u},
        {0x10203040u, 0x10203040u, 0.7f, 0x10203040u},
        {0x00000000u, 0x00FF0001u, 2.0f, 0x00FF0002u},
        {0x000000FFu, 0x00000000u, -1.0f, 0x000000FFu},
        {0x00000010u, 0x00000000u, 3.0f, 0x00000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, lerpARGB(c.a, c.b, c.t)) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST_F(LiteBulbTest, AnInitiallyOffBulbIsQueuedOnlyOnceActivated)
{
    CLiteBulbFast bulb;
    bulb.bulb.isOn = false;
    bulb.bulb.onRGB = 0x00C08040u;
    ASSERT_TRUE(setUp(bulb));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(frame(bulb, 0.1f));
    // Being off shows up as colour 0, and a light of colour 0 is not queued.
    EXPECT_EQ(0u, bulb.lightInfo.colour);
    bulb.bulb.activate(true);
    ASSERT_TRUE(frame(bulb, 0.1f));
    EXPECT_EQ(0x00C08040u, gDynamicLightQueue->lights[0].colour);
    // Each frame queues a fresh copy at the bulb's place.
    const CVector moved(5, 6, 7);
    // The actor's position is copied to the light in process, so a move shows in the queue from
    // the next frame on.
    bulb.setPos(&moved, nullptr);
    ASSERT_TRUE(frame(bulb, 0.1f));
    EXPECT_EQ(moved, gDynamicLightQueue->lights[0].position);
    // A light that lights neither actors nor the set is not queued.
    bulb.lightInfo.lightActorFlag = bulb.lightInfo.lightSetFlag = 0;
    EXPECT_FALSE(frame(bulb, 0.1f));
}

TEST_F(LiteBulbTest, InterpolatedFlickerFadesAcrossEachPhase)
{
    CLiteBulbFast bulb;
    bulb.bulb.onRGB = 0x00FF0000u;
    // The off colour is 1 and not 0 because the on phase starts from it: with 0 that frame would
    // be dark and the test expects a light in every frame.
    bulb.bulb.offRGB = 0x00000000u + 0x00000001u;
    bulb.bulb.onIntensity = 2.0f;
    bulb.bulb.offIntensity = 0.0f;
    bulb.bulb.useFlicker = true;
    bulb.bulb.interpolateFlicker = true;
    // Equal minimum and maximum take the randomness out of the phase lengths, so the blend factors
    // below are exact.
    bulb.bulb.minFlickerOnTime = bulb.bulb.maxFlickerOnTime = 0.4f;
    bulb.bulb.minFlickerOffTime = bulb.bulb.maxFlickerOffTime = 0.2f;
    ASSERT_TRUE(setUp(bulb));
    // The first frame ends the starting on phase: an off phase of 0.2 s.
    ASSERT_TRUE(frame(bulb, 0.05f));
    EXPECT_FALSE(bulb.bulb.flickerOn);
    EXPECT_NEAR(0.2f, bulb.bulb.flickerDuration, 1e-6f);
    EXPECT_EQ(0x00FF0000u, bulb.lightInfo.colour);  // k = 0: still the on colour
    ASSERT_TRUE(frame(bulb, 0.1f));                 // half way to off
    EXPECT_EQ(lerpARGB(0x00FF0000u, 1u, 0.5f), bulb.lightInfo.colour);
    // 0.1 s into a 0.2 s off phase is a factor of 0.5, which takes the intensity from 2 down to 1.
    EXPECT_NEAR(1.0f, bulb.lightInfo.intensity, 1e-5f);
    ASSERT_TRUE(frame(bulb, 0.1f));                 // on phase of 0.4 s starts
    EXPECT_TRUE(bulb.bulb.flickerOn);
    EXPECT_NEAR(0.4f, bulb.bulb.flickerDuration, 1e-6f);
    ASSERT_TRUE(frame(bulb, 0.3f));                 // three quarters back to on
    EXPECT_EQ(lerpARGB(1u, 0x00FF0000u, 0.75f), bulb.lightInfo.colour);
    // 0.3 s into the 0.4 s on phase is a factor of 0.75, so the intensity has climbed from 0 to
    // 1.5.
    EXPECT_NEAR(1.5f, bulb.lightInfo.intensity, 1e-5f);
}

TEST_F(LiteBulbTest, FlickerWithoutInterpolationIsDarkInOffPhasesOfColourZero)
{
    CLiteBulb bulb;
    bulb.bulb.useFlicker = true;
    bulb.bulb.modelInstance.setModelName("bulb");
    bulb.bulb.minFlickerOnTime = bulb.bulb.maxFlickerOnTime = 0.3f;
    bulb.bulb.minFlickerOffTime = 0.1f;
    bulb.bulb.maxFlickerOffTime = 0.2f;
    ASSERT_TRUE(setUp(bulb));
    ASSERT_TRUE(bulb.bulb.partsValid);
    int dark = 0, lit = 0;
    // Forty frames of 0.05 s make 2 s, enough for several cycles. An on phase lasts 0.3 s and an
    // off phase at most 0.2 s, so lit frames must outnumber dark ones whatever lengths are drawn.
    for (int i = 0; i < 40; ++i) {
        const bool queued = frame(bulb, 0.05f);
        // The flicker state, the queue and the two model parts must change in the same frame, or
        // the lamp's model would glow without casting light.
        EXPECT_EQ(bulb.bulb.flickerOn, queued) << i;
        EXPECT_EQ(bulb.bulb.flickerOn, bulb.bulb.modelInstance.getPartStatus(bulb.bulb.lightOnPart)) << i;
        EXPECT_NE(bulb.bulb.flickerOn, bulb.bulb.modelInstance.getPartStatus(bulb.bulb.lightOffPart)) << i;
        if (!bulb.bulb.flickerOn) {
            EXPECT_GE(bulb.bulb.flickerDuration, 0.1f);
            EXPECT_LE(bulb.bulb.flickerDuration, 0.2f);
        }
        (queued ? lit : dark)++;
    }
    EXPECT_GT(dark, 0);
    EXPECT_GT(lit, dark);
    // Switched off by script: the flicker stops with the light.
    bulb.bulb.activate(false);
    // useFlicker is still set here, so being switched off has to win over the flicker's on phases.
    EXPECT_FALSE(frame(bulb, 0.05f));
}

TEST_F(LiteBulbTest, ALightningBulbShinesAndJittersOnlyDuringTheFlash)
{
    CLiteBulbFast bulb;
    bulb.bulb.connectToLightning = true;
    const CVector rest(10, 20, 30);
    bulb.setPos(&rest, nullptr);
    ASSERT_TRUE(setUp(bulb));
    EXPECT_FALSE(frame(bulb, 0.1f));
    gSkyBox->lightningIntensity = 0.5f;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(frame(bulb, 0.1f)) << i;
        // The offset is measured from the resting place in each of the ten frames. If the jitter
        // were added to the previous position it could wander beyond 0.1.
        const CVector d = bulb.pos - rest;
        EXPECT_LE(std::fabs(d.x), 0.1f);
        EXPECT_LE(std::fabs(d.y), 0.1f);
        EXPECT_LE(std::fabs(d.z), 0.1f);
        EXPECT_EQ(bulb.pos, gDynamicLightQueue->lights[0].position);
    }
    EXPECT_NE(rest, bulb.pos);
    gSkyBox->lightningIntensity = 0;
    EXPECT_FALSE(frame(bulb, 0.1f));

    // The opposite switch: dark while the sky flashes.
    CLiteBulbFast other;
    other.bulb.turnOffDuringLightning = true;
    ASSERT_TRUE(setUp(other));
    EXPECT_TRUE(frame(other, 0.1f));
    gSkyBox->lightningIntensity = 0.5f;
    EXPECT_FALSE(frame(other, 0.1f));
}

// The flash runs out while the sky is out of view (the camera indoors):
// the last drawn brightness does not keep a linked bulb lit, nor an
// opposite one dark, once the sky's frame has passed the flash's end.
TEST_F(LiteBulbTest, ABulbLinkedToTheFlashGoesDarkWhenTheFlashEndsUnseen)
{
    CLiteBulbFast linked;
    linked.bulb.connectToLightning = true;
    ASSERT_TRUE(setUp(linked));
    CLiteBulbFast opposite;
    opposite.bulb.turnOffDuringLightning = true;
    ASSERT_TRUE(setUp(opposite));

    // The three times add up to a flash of 0.2 s. With frames of 0.06 s the third ends at 0.18 s,
    // still inside it, and the fourth at 0.24 s is past it, hence three lit frames.
    gSkyBox->setLightning(0.05f, 0.1f, 0.05f);
    gSkyBox->lightningIntensity = 0.8f;  // as the one frame that drew the sky left it
    const float dt = 0.06f;
    int litFrames = 0;
    for (int i = 0; i < 6; ++i) {
        // The sky goes first so that the bulbs see this frame's state of the flash. Run after
        // them, it would keep the linked bulb lit for one frame more. Nothing here draws the sky,
        // so the end must be noticed without drawing.
        gSkyBox->process(dt);
        const bool lit = frame(linked, dt);
        EXPECT_NE(lit, frame(opposite, dt)) << i;
        litFrames += lit ? 1 : 0;
        if (i >= 3) {  // 0.24 s > 0.2 s: the flash is over
            EXPECT_FALSE(lit) << i;
        }
    }
    EXPECT_EQ(3, litFrames);
    gSkyBox->freeMemory();
}

TEST_F(LiteBulbTest, OnlyAModelWithBothPartsSwitchesThem)
{
    const struct {
        const char* model;
        bool valid;
    } cases[] = {{"bulb", true}, {"half_bulb", false}};
    for (const auto& c : cases) {
        CLiteBulb bulb;
        bulb.bulb.modelInstance.setModelName(c.model);
        bulb.bulb.isOn = false;
        ASSERT_TRUE(setUp(bulb));
        EXPECT_EQ(c.valid, bulb.bulb.partsValid) << c.model;
        EXPECT_EQ(&bulb.bulb.modelInstance, bulb.getModelInstancePtr());
        const int on = bulb.bulb.modelInstance.findPartByName("light_on");
        // The bulb starts switched off. With both parts present set-up hides light_on; with one
        // missing it touches neither, so light_on stays shown.
        EXPECT_EQ(!c.valid, bulb.bulb.modelInstance.getPartStatus(on)) << c.model;
        bulb.bulb.activate(true);
        // No frame is run in between: activate switches the parts at once.
        EXPECT_TRUE(bulb.bulb.modelInstance.getPartStatus(on)) << c.model;
        if (c.valid) {
            EXPECT_FALSE(bulb.bulb.modelInstance.getPartStatus(bulb.bulb.lightOffPart));
        }
    }
    CLiteBulb plain;
    ASSERT_TRUE(setUp(plain));
    // A bulb without a model name still sets up, and reports that it has no model instance.
    EXPECT_EQ(nullptr, plain.getModelInstancePtr());
    // A missing model fails set-up.
    CLiteBulb missing;
    missing.bulb.modelInstance.setModelName("no_such_bulb");
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(missing.setup(error, warnings));
}

TEST_F(LiteBulbTest, InfluencesMoveAndTiltTheBulb)
{
    std::unique_ptr<CLiteBulbFast> pa_(new CLiteBulbFast), pb_(new CLiteBulbFast);
    CLiteBulbFast& a = *pa_;
    CLiteBulbFast& b = *pb_;
    CLiteBulbFast bulb;
    const CVector pa(0, 0, 0), pb(2, 0, 0);
    a.setPos(&pa, nullptr);
    b.setPos(&pb, nullptr);
    bulb.bulb.hActor[0] = CEntityHandle<CActor>(&a);
    // Slots 1 and 2 stay empty on purpose: influences are counted by the handles that are set, not
    // up to the first gap.
    bulb.bulb.hActor[3] = CEntityHandle<CActor>(&b);
    bulb.bulb.heightOffset = 0;
    bulb.bulb.deltaMultiplier = 10;
    ASSERT_TRUE(setUp(a));
    ASSERT_TRUE(setUp(b));
    // The bulb's set-up records the centre of its influences as the rest position, so a and b need
    // their places and their handles before it runs. Here that is (0 + 2) / 2 = 1 along x.
    ASSERT_TRUE(setUp(bulb));
    EXPECT_EQ(2, bulb.bulb.influenceCount);
    EXPECT_EQ(CVector(1, 0, 0), bulb.bulb.restPosition);
    const CVector moved(4, 0, 1);
    b.setPos(&moved, nullptr);  // centre (2, 0, 0.5): delta (1, 0, 0.5)
    ASSERT_TRUE(frame(bulb, 0.1f));
    // The shift of the centre is multiplied by 10 and added to the rest position: x = 1 + 1 * 10 =
    // 11 and z = 0.5 * 10 = 5.
    EXPECT_NEAR(11.0f, bulb.pos.x, 1e-4f);
    EXPECT_NEAR(5.0f, bulb.pos.z, 1e-4f);
    EXPECT_EQ(0.0f, bulb.orient.pitch);
    // With a height offset the bulb tilts toward the influences.
    bulb.bulb.heightOffset = 2;
    ASSERT_TRUE(frame(bulb, 0.1f));
    // The height is the centre's vertical shift less the offset, 0 - 2 = -2. Pitch comes from the
    // z shift over it and bank from the x shift, about -0.245 and -0.464 radians.
    EXPECT_NEAR(std::atan(0.5f / -2.0f), bulb.orient.pitch, 1e-4f);
    EXPECT_NEAR(std::atan(1.0f / -2.0f), bulb.orient.bank, 1e-4f);
    EXPECT_EQ(bulb.pos, gDynamicLightQueue->lights[0].position);
    // Influences level with the height offset and no sideways offset: no
    // tilt rather than a NaN angle.
    const CVector level(0, 2, 0);
    a.setPos(&level, nullptr);
    const CVector side(4, 2, 0);
    b.setPos(&side, nullptr);  // centre (2, 2, 0): delta (1, 2, 0), height 0
    ASSERT_TRUE(frame(bulb, 0.1f));
    // Here the pitch would be atan(0 / 0), which is not a number and would spread into the queued
    // light's angles.
    EXPECT_EQ(0.0f, bulb.orient.pitch);
    EXPECT_FALSE(std::isnan(bulb.orient.bank));
    EXPECT_FALSE(std::isnan(gDynamicLightQueue->lights[0].angles.pitch));
}

TEST_F(LiteBulbTest, LevelTextReadsTheLightKeysAndWritesThemBack)
{
    CLiteBulb bulb;
    FastString error;
    // Keys match in any case, and the key lightMode sets the member lightType.
    ASSERT_TRUE(readText(bulb, "LIGHTINFO.LIGHTMODE", "6", error));
    ASSERT_TRUE(readText(bulb, "lightInfo.fallOff", "12.5", error));
    ASSERT_TRUE(readText(bulb, "lightInfo.nearClip", "0.25", error));
    ASSERT_TRUE(readText(bulb, "goboCount", "2", error));
    ASSERT_TRUE(readText(bulb, "goboList_1", "gobo1.tga", error));
    EXPECT_EQ(6, bulb.lightInfo.lightType);
    EXPECT_EQ(12.5f, bulb.lightInfo.fallOff);
    EXPECT_EQ(0.25f, bulb.lightInfo.nearClip);
    EXPECT_STREQ("gobo1.tga", bulb.goboList[1].name);
    // Registered keys reach the members.
    ASSERT_TRUE(readText(bulb, "onRGB", "4278190335", error)) << (const char*)error;
    // 4278190335 is 0xFF0000FF. It does not fit a signed 32-bit integer, so colours must be read
    // as unsigned.
    EXPECT_EQ(0xFF0000FFu, bulb.bulb.onRGB);
    ASSERT_TRUE(readText(bulb, "goboList[5]", "gobo3.tga", error)) << (const char*)error;
    EXPECT_STREQ("gobo3.tga", bulb.goboList[5].name);

    COutStreamMemory out;
    {
        // The inner scope ends the writer before the stream's buffer is read below.
        CWriter writer(out);
        ASSERT_TRUE(bulb.writeText(writer, error)) << (const char*)error;
    }
    const std::string text(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
    for (const char* key : {"goboCount", "goboList_0", "goboList_1", "lightInfo.innerFalloff", "lightInfo.fallOff",
                            "lightInfo.focalLength", "lightInfo.nearClip", "hActor9"})
        EXPECT_NE(std::string::npos, text.find(key)) << key;
    // goboCount is 2, so only entries 0 and 1 are written by this key, although entry 5 was given
    // a name above.
    EXPECT_EQ(std::string::npos, text.find("goboList_2"));

    CLiteBulbFast fast;
    ASSERT_TRUE(readText(fast, "lightInfo.focalLength", "40", error));
    EXPECT_EQ(40.0f, fast.lightInfo.focalLength);
    // The fast bulb reads the shared light keys but has no gobo animation, and its property table
    // must not pick up the other class's entries.
    EXPECT_EQ(nullptr, CLiteBulbFast::registryEntry.findPropertyByKey("goboFPS"));
    EXPECT_EQ(22, CLiteBulb::fileVersion);
    EXPECT_EQ(1, CLiteBulbFast::fileVersion);
}

TEST_F(LiteBulbTest, ScriptMethodsSwitchTheBulbAndRefuseANullObject)
{
    // The virtual machine's state is static. It is started before the classes are exported and
    // shut down at the end, so that nothing carries over into later tests.
    VeskoVirtualMachine::init();
    exportLiteBulbScriptClass<CLiteBulb>("CLiteBulb");
    exportLiteBulbScriptClass<CLiteBulbFast>("CLiteBulbFast");
    // The exported proxy of a class's method.
    auto proxy = [](const char* className, const char* declaration) -> void (*)(void*) {
        char key[512];
        // A declaration is turned into a lookup key, and the export found under it holds the
        // function's address as a word. Failure at either step gives null, which callers assert on
        // before calling.
        if (!VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key))
            return nullptr;
        const VeskoExport* entry = VeskoVirtualMachine::findExport(key);
        return entry ? reinterpret_cast<VeskoNativeFunction>(wordToPtr(static_cast<uint32_t>(entry->value)))
                     : nullptr;
    };
    std::unique_ptr<CLiteBulbFast> bulb(new CLiteBulbFast);
    // A native call gets its frame as 32-bit words: the object first, then the bool argument. The
    // 0 here means activate(false); setting the second word to 1 later makes it true.
    uint32_t frameWords[2] = {ptrToWord(bulb.get()), 0};
    auto activate = proxy("CLiteBulbFast", "void activate(bool flag)");
    auto activateFlicker = proxy("CLiteBulbFast", "void activateFlicker(bool flag)");
    ASSERT_NE(nullptr, activate);
    ASSERT_NE(nullptr, activateFlicker);
    activate(frameWords);
    EXPECT_FALSE(bulb->bulb.isOn);
    frameWords[1] = 1;
    activateFlicker(frameWords);
    EXPECT_TRUE(bulb->bulb.useFlicker);

    // Both classes share one export template, so each message has to carry the name of the class
    // it was exported for.
    const struct {
        const char* className;
        const char* declaration;
        const char* message;
    } cases[] = {
        {"CLiteBulb", "void activate(bool flag)", "CLiteBulb::activate - called on NULL object"},
        {"CLiteBulb", "void activateFlicker(bool flag)", "CLiteBulb::activateFlicker - called on NULL object"},
        {"CLiteBulbFast", "void activate(bool flag)", "CLiteBulbFast::activate - called on NULL object"},
        {"CLiteBulbFast", "void activateFlicker(bool flag)", "CLiteBulbFast::activateFlicker - called on NULL object"},
    };
    for (const auto& c : cases) {
        auto function = proxy(c.className, c.declaration);
        ASSERT_NE(nullptr, function) << c.message;
        uint32_t nullFrame[2] = {0, 1};
        // The code is cleared before each call, so the -10 must come from this one and not from
        // the case before.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        function(nullFrame);
        EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
        EXPECT_STREQ(c.message, (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    // The exception code and message are static too, so they are cleared for whatever runs next.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
    VeskoVirtualMachine::kill();
}

}  // namespace
