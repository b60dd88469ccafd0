// A level script's on-screen services over many frames, as the natives
// reach them: messages shown, restyled, replaced and run out; a fade to
// black turned round half-way; script lights filling the eight records and
// freeing them as they end; and a level start clearing what was left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/platform/ptrword.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_info.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"

// The script natives of these services (game_globals.cpp).
void GameGlobals_display_proxy(void* frame);
void GameGlobals_setDisplayColor_proxy(void* frame);
void GameGlobals_setDisplayPosition_proxy(void* frame);
void GameGlobals_setDisplaySize_proxy(void* frame);
void GameGlobals_setDisplayBoxed_proxy(void* frame);
void GameGlobals_fade_proxy(void* frame);
void GameGlobals_addLight_proxy(void* frame);

namespace {

const float kFrame = 1.0f / 60.0f;

uint32_t word(float value)
{
    uint32_t w;
    std::memcpy(&w, &value, 4);
    return w;
}

void display(const char* text, float duration, int slot)
{
    uint32_t frame[3] = {ptrToWord(text), word(duration), uint32_t(slot)};
    GameGlobals_display_proxy(frame);
}

void fade(float opacity, float r, float g, float b, float duration)
{
    uint32_t frame[5] = {word(opacity), word(r), word(g), word(b), word(duration)};
    GameGlobals_fade_proxy(frame);
}

void addLight(float radius, float intensity, float duration, float rampUp, float rampDown)
{
    uint32_t frame[11] = {word(1.0f), word(2.0f),      word(3.0f),     word(radius), word(255.0f), word(255.0f),
                          word(0.0f), word(intensity), word(duration), word(rampUp), word(rampDown)};
    GameGlobals_addLight_proxy(frame);
}

class ScriptServicesFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedQueue = gDynamicLightQueue;
        gDynamicLightQueue = &queue;
        queue.count = 0;
        levelStart();
    }
    void TearDown() override
    {
        levelStart();
        gDynamicLightQueue = savedQueue;
    }
    // What the level loop's start clears.
    static void levelStart()
    {
        gGame.resetScreenFade();
        gGame.resetMessages();
        gGame.resetLights();
    }
    // One simulated frame of these services; the lights queued this frame.
    int frame(float dt = kFrame)
    {
        queue.count = 0;
        gGame.processMessages(dt);
        gGame.processLights(dt);
        stepScreenFade(gGame.screenFade, dt);
        return queue.count;
    }
    static int liveLights()
    {
        int n = 0;
        for (int i = 0; i < kScriptLights; ++i)
            n += gGame.getLight(i).timeLeft > 0.0f;
        return n;
    }

    CDynamicLightQueue queue;
    CDynamicLightQueue* savedQueue = nullptr;
};

TEST_F(ScriptServicesFlow, AMessageRestyledThenReplacedThenRunOut)
{
    display("Get ready!", -1.0f, 1);  // ten characters: 1.5 s
    // The script styles the slot after showing the text.
    uint32_t colour[4] = {1, word(1.0f), word(0.5f), word(0.0f)};
    GameGlobals_setDisplayColor_proxy(colour);
    uint32_t place[4] = {1, 40, 100, uint32_t(eTextAlignX_Left)};
    GameGlobals_setDisplayPosition_proxy(place);
    uint32_t size[2] = {1, word(2.0f)};
    GameGlobals_setDisplaySize_proxy(size);
    uint32_t boxed[2] = {1, 1};
    GameGlobals_setDisplayBoxed_proxy(boxed);
    const SMessageSlot& slot = gGame.getMessageSlot(1);
    EXPECT_EQ(slot.colour, 0xFFFF7F00u);
    EXPECT_EQ(slot.x, 40.0f);
    EXPECT_TRUE(slot.boxed);

    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_NEAR(slot.timeLeft, 1.0f, 1e-4f);
    EXPECT_EQ(slot.scale, 2.0f);  // the style holds while the text shows

    // The next text in the slot brings its own plain style and time.
    display("Go!", 0.5f, 1);
    EXPECT_STREQ(slot.text, "Go!");
    EXPECT_EQ(slot.timeLeft, 0.5f);
    EXPECT_EQ(slot.colour, 0xFFFFFFFFu);
    EXPECT_EQ(slot.x, -1.0f);
    EXPECT_EQ(slot.align, eTextAlignX_Center);
    EXPECT_FALSE(slot.boxed);
    EXPECT_EQ(slot.scale, 1.0f);

    int shown = 0;
    while (slot.timeLeft > 0.0f && shown < 100) {
        frame();
        ++shown;
    }
    EXPECT_NEAR(shown, 30, 1);
    EXPECT_EQ(slot.timeLeft, 0.0f);
    // Run out, it stays run out; the other slots were never touched.
    for (int i = 0; i < 10; ++i)
        frame();
    for (int s = 0; s < kMessageSlots; ++s)
        EXPECT_EQ(gGame.getMessageSlot(s).timeLeft, 0.0f) << s;

    // A message still up when the level starts again is gone.
    display("Again", 5.0f, 3);
    levelStart();
    EXPECT_EQ(gGame.getMessageSlot(3).timeLeft, 0.0f);
    EXPECT_STREQ(gGame.getMessageSlot(3).text, "");
}

TEST_F(ScriptServicesFlow, AFadeToBlackTurnedRoundHalfWay)
{
    fade(255.0f, 0.0f, 0.0f, 0.0f, 2.0f);
    int previous = 0;
    for (int i = 0; i < 60; ++i) {
        frame();
        const int alpha = gGame.screenFade.current[3];
        EXPECT_GE(alpha, previous) << i;
        previous = alpha;
    }
    EXPECT_NEAR(gGame.screenFade.current[3], 128, 2);

    // Back to clear over one second, from where the fade stands.
    fade(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_NEAR(gGame.screenFade.current[3], 64, 2);
    for (int i = 0; i < 31; ++i)
        frame();
    EXPECT_EQ(gGame.screenFade.current[3], 0);
    EXPECT_EQ(gGame.screenFade.remaining, 0.0f);

    // A bad request mid-fade leaves the running fade alone.
    fade(255.0f, 10.0f, 20.0f, 30.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
        frame();
    fade(300.0f, 0.0f, 0.0f, 0.0f, 0.1f);
    fade(255.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(gGame.screenFade.target[3], 255);
    EXPECT_EQ(gGame.screenFade.target[0], 10);
    for (int i = 0; i < 31; ++i)
        frame();
    EXPECT_EQ(gGame.screenFade.current[3], 255);
    EXPECT_EQ(gGame.screenFade.current[2], 30);

    // A fade of no time is done at the next frame; a level start clears all.
    fade(0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    frame();
    EXPECT_EQ(gGame.screenFade.current[3], 0);
    fade(255.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    frame();
    levelStart();
    EXPECT_EQ(gGame.screenFade.current[3], 0);
    frame();
    EXPECT_EQ(gGame.screenFade.current[3], 0);
}

// A long fade moves a little every frame: less than half a unit a frame
// must still add up, not leave the screen unchanged for most of the fade.
TEST_F(ScriptServicesFlow, LongFadesRunEvenlyOverTheirWholeTime)
{
    for (float seconds : {2.0f, 10.0f, 30.0f}) {
        for (bool toBlack : {true, false}) {
            levelStart();
            if (!toBlack) {
                fade(255.0f, 0.0f, 0.0f, 0.0f, 0.0f);
                frame();
            }
            fade(toBlack ? 255.0f : 0.0f, 0.0f, 0.0f, 0.0f, seconds);
            const int frames = int(seconds * 60.0f + 0.5f);
            for (int i = 1; i <= frames; ++i) {
                frame();
                if (i % (frames / 4) != 0 && i != 60)
                    continue;
                const float done = float(i) / float(frames);
                const float expected = 255.0f * (toBlack ? done : 1.0f - done);
                EXPECT_NEAR(gGame.screenFade.current[3], expected, 2.0f)
                    << seconds << " s " << (toBlack ? "to black" : "to clear") << " frame " << i;
            }
            frame();
            EXPECT_EQ(gGame.screenFade.current[3], toBlack ? 255 : 0) << seconds;
        }
    }
}

TEST_F(ScriptServicesFlow, ScriptLightsFillTheRecordsAndFreeThemAsTheyEnd)
{
    // Eight lights of half a second to seven and a half; the ninth finds
    // no record.
    for (int i = 0; i < kScriptLights; ++i)
        addLight(1.0f, 1.0f, float(i) + 0.5f, 0.0f, 0.0f);
    addLight(1.0f, 1.0f, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(liveLights(), kScriptLights);
    EXPECT_EQ(frame(), kScriptLights);

    // Each second one light ends and its record takes the next request.
    for (int second = 1; second <= 3; ++second) {
        int queued = 0;
        for (int i = 0; i < 60; ++i)
            queued = frame();
        EXPECT_EQ(liveLights(), kScriptLights - 1) << second;
        EXPECT_EQ(queued, kScriptLights - 1) << second;
        // A light whose ramps outlast it is refused, the rest take the hole.
        addLight(1.0f, 1.0f, 0.5f, 0.5f, 0.5f);
        EXPECT_EQ(liveLights(), kScriptLights - 1) << second;
        addLight(2.0f, 3.0f, 20.0f, 1.0f, 0.0f);
        EXPECT_EQ(liveLights(), kScriptLights) << second;
        EXPECT_EQ(gGame.getLight(second - 1).duration, 20.0f) << second;
    }
    // The new light rises over its first second.
    frame();
    bool found = false;
    for (int i = 0; i < queue.count; ++i)
        if (queue.lights[i].intensity > 0.0f && queue.lights[i].intensity < 3.0f * 2.0f * kFrame) {
            found = true;
            EXPECT_EQ(queue.lights[i].size.x, 4.0f);
        }
    EXPECT_TRUE(found);

    // A level start frees every record: nothing more is queued.
    levelStart();
    EXPECT_EQ(liveLights(), 0);
    EXPECT_EQ(frame(), 0);
    addLight(1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(liveLights(), 1);
    EXPECT_EQ(frame(), 1);
}

}  // namespace
