// The game light bulbs: vSetColor's packing and its fade over time (for both
// bulb kinds, through the script export), and the dance light's flash on
// each measure's first beat and its fall over one beat.
#include "engine/platform/ptrword.h"
#include "tests/game/vadiv_stage/stage_fixture.h"

#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace stagelightstest {

using stagerig::StageTest;

const char* const kSetColor = "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)";

// vSetColor through the script export, as a level script calls it.
void scriptSetColor(const char* className, CActor* bulb, int red, int green, int blue, float time)
{
    uint32_t frame[5] = {bulb ? ptrToWord(bulb) : 0u, uint32_t(red), uint32_t(green), uint32_t(blue), 0};
    std::memcpy(&frame[4], &time, 4);
    callNativeExport(className, kSetColor, frame);
}

class StageLights : public StageTest {
protected:
    // One frame of a bulb; the colour its light was queued with.
    template <class TBulb> static uint32_t frameColour(TBulb& bulb, float dt)
    {
        gDynamicLightQueue->count = 0;
        bulb.process(dt);
        EXPECT_EQ(1, gDynamicLightQueue->count);
        return gDynamicLightQueue->count > 0 ? gDynamicLightQueue->lights[0].colour : 0xDEADu;
    }

    template <class TBulb> void checkImmediateColours(const char* className)
    {
        const struct {
            int red, green, blue;
            float time;
            uint32_t colour;
        } cases[] = {
            {255, 128, 0, 0.0f, 0x00FF8000u},
            // Only the low byte of each value counts.
            {300, 0, 0, 0.0f, 0x002C0000u},
            {-1, 0, 0, 0.0f, 0x00FF0000u},
            {0, 256, 0x1FF, 0.0f, 0x000000FFu},
            // A negative change time is immediate too.
            {1, 2, 3, -5.0f, 0x00010203u},
            // So is one that is no number: the request is not lost.
            {9, 8, 7, std::numeric_limits<float>::quiet_NaN(), 0x00090807u},
        };
        // On the heap: scripts hold objects in 32-bit words.
        std::unique_ptr<TBulb> owned(new TBulb);
        TBulb& bulb = *owned;
        bulb.bulb.modelInstance.setModelName("bulb");
        setUp(bulb);
        for (const auto& c : cases) {
            scriptSetColor(className, &bulb, c.red, c.green, c.blue, c.time);
            EXPECT_EQ(c.colour, bulb.bulb.onRGB) << className << " " << c.red;
            EXPECT_EQ(0.0f, bulb.m_oFade.m_fChangeTimeLeft);
            EXPECT_EQ(c.colour, frameColour(bulb, 1.0f / 30));
        }
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        scriptSetColor(className, nullptr, 1, 2, 3, 0.0f);
        EXPECT_EQ(std::string(className) + "::vSetColor - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
        EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode);
    }

    // A one-second change at 30 frames a second from 0x00FF0000 to
    // 0x000000C9: the first frame blends 1/30 of the way, the fifteenth
    // 1/16, the twenty-ninth half way; the target once the time is used up.
    template <class TBulb> void checkOneSecondChange(const char* className)
    {
        std::unique_ptr<TBulb> owned(new TBulb);
        TBulb& bulb = *owned;
        bulb.bulb.onRGB = 0x00FF0000u;
        setUp(bulb);
        EXPECT_EQ(0x00FF0000u, bulb.m_oFade.m_uStartColor);
        EXPECT_EQ(0x00FF0000u, bulb.m_oFade.m_uTargetColor);
        scriptSetColor(className, &bulb, 0, 0, 201, 1.0f);
        // Nothing changes until the next frame.
        EXPECT_EQ(0x00FF0000u, bulb.bulb.onRGB);
        EXPECT_EQ(0x00FF0000u, bulb.m_oFade.m_uStartColor);
        EXPECT_EQ(0x000000C9u, bulb.m_oFade.m_uTargetColor);
        const float dt = 1.0f / 30;
        int reachedAt = 0;
        for (int n = 1; n <= 32; ++n) {
            const uint32_t colour = frameColour(bulb, dt);
            EXPECT_EQ(colour, bulb.bulb.onRGB);
            if (n == 1) {
                EXPECT_EQ(0x00F60006u, colour);  // 255 - 255/30, 201/30
            }
            if (n == 15) {
                EXPECT_EQ(0x00EF000Cu, colour);  // 255 - 255/16, 201/16
            }
            if (n == 29) {
                EXPECT_EQ(0x007F0064u, colour);  // half way
            }
            if (n < 29) {
                EXPECT_GT(bulb.m_oFade.m_fChangeTimeLeft, 0.0f) << n;
            }
            if (!reachedAt && bulb.m_oFade.m_fChangeTimeLeft == 0.0f) {
                reachedAt = n;
                EXPECT_EQ(0x000000C9u, colour) << n;
            }
        }
        // 1 s of 1/30 s frames: the thirtieth, or one more for rounding.
        EXPECT_GE(reachedAt, 30);
        EXPECT_LE(reachedAt, 31);
        EXPECT_EQ(0x000000C9u, bulb.bulb.onRGB);
    }
};

TEST_F(StageLights, SetColorPacksTheLowBytesAndAppliesAtOnceWithoutChangeTime)
{
    checkImmediateColours<CLiteBulbGame>("CLiteBulbGame");
    checkImmediateColours<CLiteBulbFastGame>("CLiteBulbFastGame");
}

TEST_F(StageLights, AOneSecondChangeEasesInAndLandsOnTheTarget)
{
    checkOneSecondChange<CLiteBulbGame>("CLiteBulbGame");
    checkOneSecondChange<CLiteBulbFastGame>("CLiteBulbFastGame");
}

TEST_F(StageLights, ANewChangeStartsFromTheColourOfTheMoment)
{
    CLiteBulbGame bulb;
    bulb.bulb.onRGB = 0;
    setUp(bulb);
    bulb.vSetColor(200, 0, 0, 1.0f);
    // Half a second in one frame: half way.
    EXPECT_EQ(0x00640000u, frameColour(bulb, 0.5f));
    bulb.vSetColor(0, 0, 100, 0.5f);
    EXPECT_EQ(0x00640000u, bulb.m_oFade.m_uStartColor);
    EXPECT_EQ(0x00000064u, bulb.m_oFade.m_uTargetColor);
    EXPECT_EQ(0x00320032u, frameColour(bulb, 0.25f));
    // A frame longer than the time left lands on the target.
    EXPECT_EQ(0x00000064u, frameColour(bulb, 2.0f));
    EXPECT_EQ(0.0f, bulb.m_oFade.m_fChangeTimeLeft);
    // An immediate colour during a change ends the change: the light stays
    // with the latest request.
    bulb.vSetColor(0, 0, 0, 1.0f);
    EXPECT_EQ(0x00000032u, frameColour(bulb, 0.5f));
    bulb.vSetColor(10, 10, 10, 0.0f);
    EXPECT_EQ(0x000A0A0Au, bulb.bulb.onRGB);
    EXPECT_EQ(0.0f, bulb.m_oFade.m_fChangeTimeLeft);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(0x000A0A0Au, frameColour(bulb, 0.5f)) << n;
}

TEST_F(StageLights, TheGameBulbsRegisterAfterTheEngineBulbsWithTheirScriptClasses)
{
    const struct {
        CEntityClassType* type;
        const CEntityClassType* base;
        const char* name;
    } cases[] = {
        {&CLiteBulbGame::registryEntry, &CLiteBulb::registryEntry, "CLiteBulbGame"},
        {&CLiteBulbFastGame::registryEntry, &CLiteBulbFast::registryEntry, "CLiteBulbFastGame"},
        {&CVadivLight::registryEntry, &CLiteBulb::registryEntry, "CVadivLight"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.name, c.type->name);
        EXPECT_EQ(c.base, c.type->parent) << c.name;
        EXPECT_EQ(1, *c.type->fileVersion) << c.name;
        // The bulb's level properties are the game bulb's too.
        EXPECT_NE(nullptr, c.type->findPropertyByKey("onRGB")) << c.name;
        CEntity* entity = c.type->createObject();
        ASSERT_NE(nullptr, entity);
        EXPECT_EQ(c.type, entity->getClassType());
        delete entity;
    }
    char key[512];
    for (const char* className : {"CLiteBulbGame", "CLiteBulbFastGame"}) {
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, kSetColor, key, sizeof key));
        EXPECT_NE(nullptr, VeskoVirtualMachine::findExport(key)) << className;
    }
}

// ---- The dance light ------------------------------------------------------------------

class DanceLight : public StageLights {
protected:
    // One frame: the metronome on beat `beat` (or between beats), then the
    // light.
    void frame(CVadivLight& light, bool onBeat, int beat, float dt)
    {
        metronome->m_bOnBeat = onBeat;
        metronome->m_nBeat = beat;
        gDynamicLightQueue->count = 0;
        light.process(dt);
    }
    bool inPalette(const CVadivLight& light, uint32_t colour)
    {
        for (uint32_t c : light.m_auColor)
            if (c == colour)
                return true;
        return false;
    }
};

TEST_F(DanceLight, At120BeatsAMinuteEachMeasureFlashesToTwoAndFallsBackInHalfASecond)
{
    useMetronome(120.0f);
    CVadivLight light;
    light.bulb.modelInstance.setModelName("bulb");
    light.bulb.onRGB = 0x00123456u;
    setUp(light);
    EXPECT_EQ(0x00FF0000u, light.m_auColor[0]);
    EXPECT_EQ(0x0000FF00u, light.m_auColor[1]);
    EXPECT_EQ(0x000000FFu, light.m_auColor[2]);
    // Before the first beat the light is as placed.
    frame(light, false, 0, 1.0f / 30);
    EXPECT_EQ(0x00123456u, light.bulb.onRGB);
    EXPECT_EQ(1.0f, light.bulb.onIntensity);

    const float dt = 1.0f / 60;
    std::set<uint32_t> colours;
    for (int measure = 0; measure < 12; ++measure) {
        gRandomNumber = 1000u + 7919u * uint32_t(measure);
        frame(light, true, 0, 0.0f);
        EXPECT_EQ(2.0f, light.m_fFlash) << measure;
        EXPECT_EQ(2.0f, light.bulb.onIntensity) << measure;
        EXPECT_EQ(2.0f, light.lightInfo.intensity) << measure;
        EXPECT_FLOAT_EQ(2.0f, light.m_fFlashDecay);
        EXPECT_TRUE(inPalette(light, light.bulb.onRGB)) << std::hex << light.bulb.onRGB;
        EXPECT_EQ(light.bulb.onRGB, gDynamicLightQueue->lights[0].colour);
        colours.insert(light.bulb.onRGB);
        const uint32_t flashColour = light.bulb.onRGB;
        // Linear fall: a quarter second is half way.
        for (int n = 1; n <= 15; ++n)
            frame(light, false, 0, dt);
        EXPECT_NEAR(1.5f, light.bulb.onIntensity, 1e-4f);
        // The later beats of the measure do not flash.
        frame(light, true, 1, dt);
        for (int n = 17; n <= 29; ++n)
            frame(light, false, 1, dt);
        EXPECT_GT(light.bulb.onIntensity, 1.0f);
        // Half a second after the beat (one more frame for rounding): 1.0.
        frame(light, false, 1, dt);
        frame(light, false, 1, dt);
        EXPECT_EQ(1.0f, light.bulb.onIntensity) << measure;
        EXPECT_EQ(1.0f, light.m_fFlash);
        frame(light, true, 2, dt);
        frame(light, true, 3, dt);
        EXPECT_EQ(1.0f, light.bulb.onIntensity);
        EXPECT_EQ(flashColour, light.bulb.onRGB);
    }
    // The colour is drawn from the whole palette.
    EXPECT_EQ(3u, colours.size());
}

TEST_F(DanceLight, TheFlashFallsOverTheBeatOfTheTempo)
{
    const struct {
        float bpm;
        float decay;
    } cases[] = {{60.0f, 1.0f}, {150.0f, 2.5f}};
    for (const auto& c : cases) {
        useMetronome(c.bpm);
        CVadivLight light;
        setUp(light);
        frame(light, true, 0, 0.1f);
        EXPECT_FLOAT_EQ(c.decay, light.m_fFlashDecay) << c.bpm;
        EXPECT_NEAR(2.0f - 0.1f * c.decay, light.bulb.onIntensity, 1e-5f) << c.bpm;
        delete metronome;
        metronome = nullptr;
    }
}

TEST_F(DanceLight, WithoutAMetronomeOrABeatLengthNothingBreaks)
{
    CVadivLight light;
    setUp(light);
    ASSERT_EQ(nullptr, wg_poMetronome);
    light.process(1.0f / 30);
    EXPECT_EQ(1.0f, light.m_fFlash);
    EXPECT_EQ(1.0f, light.bulb.onIntensity);

    // A clock without a beat length: the flash shows for its frame and is
    // over with the next.
    useMetronome(120.0f).m_fBeatLength = 0.0f;
    frame(light, true, 0, 0.0f);
    EXPECT_EQ(2.0f, light.bulb.onIntensity);
    frame(light, false, 0, 1.0f / 30);
    EXPECT_EQ(1.0f, light.bulb.onIntensity);
}

TEST_F(DanceLight, SetUpLeavesTheLightOutOfCollisions)
{
    for (int collide : {0, 1}) {
        CLiteBulb plain;
        CVadivLight light;
        for (CLiteBulb* bulb : {&plain, static_cast<CLiteBulb*>(&light)}) {
            bulb->bulb.modelInstance.setModelName("bulb");
            bulb->bulb.collisionFlag = collide;
            setUp(*bulb);
        }
        EXPECT_EQ(collide != 0, (plain.actorFlags & kActorFlagCollidable) != 0);
        EXPECT_EQ(0u, light.actorFlags & kActorFlagCollidable) << collide;
        EXPECT_NE(0u, light.actorFlags & kActorFlagRenderable);
    }
    // A bulb whose set-up fails fails the light's.
    CVadivLight broken;
    broken.bulb.modelInstance.setModelName("no_such_bulb");
    FastString error;
    EXPECT_FALSE(setUp(broken, error));
}

}  // namespace stagelightstest
