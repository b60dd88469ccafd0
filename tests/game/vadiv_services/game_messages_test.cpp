// The game's message slots, script lights, font scale and missing fonts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/platform/engineglobals.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_info.h"
#include "game/vadiv/game.h"

// The script native that colours a message slot (game_globals.cpp).
void GameGlobals_setDisplayColor_proxy(void* frame);

namespace {

uint32_t wordOfFloat(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// The slots live in the global game, so they are reset on both sides of each test and no message
// leaks in or out.
class GameMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { gGame.resetMessages(); }
    void TearDown() override { gGame.resetMessages(); }
};

TEST_F(GameMessagesTest, ANegativeDurationGivesASecondPerTwentyCharactersPlusOne)
{
    // "Hello" has 5 characters, and 5 / 20 + 1 gives the 1.25 s expected below.
    gGame.displayMessage("Hello", -1.0f, 2, 10, 20, eTextAlignX_Right, true, 0x80FF0000u, nullptr, 2.0f);
    const SMessageSlot& m = gGame.getMessageSlot(2);
    EXPECT_FLOAT_EQ(m.timeLeft, 1.25f);
    EXPECT_STREQ(m.text, "Hello");
    EXPECT_EQ(m.font, gMediumFont);
    EXPECT_EQ(m.x, 10.0f);
    EXPECT_EQ(m.y, 20.0f);
    EXPECT_EQ(m.align, eTextAlignX_Right);
    EXPECT_TRUE(m.boxed);
    EXPECT_EQ(m.colour, 0x80FF0000u);
    EXPECT_EQ(m.scale, 2.0f);

    gGame.processMessages(1.0f);
    EXPECT_FLOAT_EQ(gGame.getMessageSlot(2).timeLeft, 0.25f);
    gGame.processMessages(1.0f);
    // The second step takes 1 s from the remaining 0.25 s. The time stops at exactly 0 and does
    // not go negative, which matters because a time of 0 marks a slot as idle.
    EXPECT_EQ(gGame.getMessageSlot(2).timeLeft, 0.0f);
}

TEST_F(GameMessagesTest, SlotsOutsideZeroToFiveAreSlotZero)
{
    // 6 is the first number past the last slot, and -1 must not index in front of the array. The
    // other slots are checked too, so that the message lands in slot 0 and nowhere else.
    for (int slot : {9, 6, -1}) {
        gGame.resetMessages();
        gGame.displayMessage("x", 3.0f, slot, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
        EXPECT_EQ(gGame.getMessageSlot(0).timeLeft, 3.0f) << slot;
        for (int other = 1; other < kMessageSlots; ++other)
            EXPECT_EQ(gGame.getMessageSlot(other).timeLeft, 0.0f) << slot;
    }
}

TEST_F(GameMessagesTest, ALongTextIsCutAndAnEmptyOneClearsOnlyTheTime)
{
    const std::string longText(300, 'a');
    gGame.displayMessage(longText.c_str(), 5.0f, 1, 0, 0, eTextAlignX_Left, false, 0xFF00FF00u, nullptr, 1.0f);
    // 255 characters are kept out of 300, and strlen shows that the cut text is still terminated.
    EXPECT_EQ(std::strlen(gGame.getMessageSlot(1).text), 255u);
    // Every argument differs from the previous call, so the old colour and position below prove
    // that an empty text returns before it stores them. A null text behaves the same way.
    gGame.displayMessage("", 5.0f, 1, 99, 99, eTextAlignX_Right, true, 0, nullptr, 3.0f);
    EXPECT_EQ(gGame.getMessageSlot(1).timeLeft, 0.0f);
    EXPECT_EQ(gGame.getMessageSlot(1).colour, 0xFF00FF00u);
    EXPECT_EQ(gGame.getMessageSlot(1).x, 0.0f);
    gGame.displayMessage(nullptr, 5.0f, 1, 0, 0, eTextAlignX_Left, false, 0, nullptr, 1.0f);
    EXPECT_EQ(gGame.getMessageSlot(1).timeLeft, 0.0f);
}

// Each channel is 255 times the script's value, kept to the byte: an
// over-bright value is full, a negative or not-a-number one is none (never
// a wrapped or undefined conversion).
TEST_F(GameMessagesTest, ScriptColoursAreKeptToTheirChannels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fraction is dropped, not rounded: 0.5 * 255 is 127.5 and gives 0x7F.
    const struct {
        float value;
        uint32_t channel;
    } cases[] = {{1.0f, 0xFF}, {0.5f, 0x7F}, {0.0f, 0x00}, {1.5f, 0xFF}, {2.0f, 0xFF}, {1e10f, 0xFF},
                 {inf, 0xFF},  {-0.5f, 0x00}, {-1e10f, 0x00}, {-inf, 0x00}, {nan, 0x00}};
    for (const auto& c : cases) {
        // Word 0 is the slot and words 1 to 3 are red, green and blue. Blue stays at full while
        // the value under test goes through red and then green; for 0.5 in red the colour is
        // 0xFF7F00FF, with alpha always full.
        uint32_t frame[4] = {3, wordOfFloat(c.value), wordOfFloat(0.0f), wordOfFloat(1.0f)};
        GameGlobals_setDisplayColor_proxy(frame);
        EXPECT_EQ(gGame.getMessageSlot(3).colour, 0xFF000000u | c.channel << 16 | 0xFFu) << c.value;
        frame[1] = wordOfFloat(0.0f);
        frame[2] = wordOfFloat(c.value);
        GameGlobals_setDisplayColor_proxy(frame);
        EXPECT_EQ(gGame.getMessageSlot(3).colour, 0xFF000000u | c.channel << 8 | 0xFFu) << c.value;
    }
    // A slot outside 0..5 is left alone, slot 0 included.
    const uint32_t before = gGame.getMessageSlot(0).colour;
    // This differs from displayMessage, which sends a slot out of range to slot 0. The black
    // passed here would show up in slot 0 if the native did the same.
    uint32_t frame[4] = {6, wordOfFloat(0.0f), wordOfFloat(0.0f), wordOfFloat(0.0f)};
    GameGlobals_setDisplayColor_proxy(frame);
    EXPECT_EQ(gGame.getMessageSlot(0).colour, before);
}

TEST_F(GameMessagesTest, ResetPutsEverySlotAtItsDefaults)
{
    // Fills the slot with values unlike the defaults, so that the checks below can only pass if
    // the reset wrote them.
    gGame.displayMessage("x", 3.0f, 4, 5, 6, eTextAlignX_Left, true, 0, nullptr, 2.0f);
    gGame.resetMessages();
    const SMessageSlot& m = gGame.getMessageSlot(4);
    EXPECT_EQ(m.text[0], 0);
    EXPECT_EQ(m.timeLeft, 0.0f);
    EXPECT_EQ(m.align, eTextAlignX_Center);
    EXPECT_EQ(m.x, -1.0f);
    EXPECT_EQ(m.y, -1.0f);
    EXPECT_EQ(m.maxWidth, -1.0f);
    EXPECT_EQ(m.colour, 0xFFFFFFFFu);
    EXPECT_FALSE(m.boxed);
}

// A streamed cinematic's subtitle line: its own slot, boxed and centred at
// the foot of the safe area, kept a little past its duration (the
// cinematic clears it on time), without a duration for a while; an empty
// text clears it; the script slots are untouched.
TEST_F(GameMessagesTest, TheSubtitleLineHasASlotOfItsOwn)
{
    gGame.displayMessage("script", 3.0f, 0, -1, -1, eTextAlignX_Center, false, 0xFFFFFFFFu, nullptr, 1.0f);
    gGame.setSubtitle("Follow the beat.", 1.5f);
    // A reference, not a copy: the later checks through it see each change to the slot.
    const SMessageSlot& line = gGame.getSubtitleSlot();
    EXPECT_STREQ(line.text, "Follow the beat.");
    // The line is kept half a second past its duration: 1.5 + 0.5 = 2.
    EXPECT_FLOAT_EQ(line.timeLeft, 2.0f);
    EXPECT_TRUE(line.boxed);
    EXPECT_EQ(line.x, -1.0f);
    EXPECT_EQ(line.y, kSubtitleLayoutY);
    EXPECT_EQ(line.font, gMediumFont);
    EXPECT_STREQ(gGame.getMessageSlot(0).text, "script");
    gGame.processMessages(1.0f);
    EXPECT_FLOAT_EQ(line.timeLeft, 1.0f);
    gGame.setSubtitle("", 0.0f);
    EXPECT_EQ(line.timeLeft, 0.0f);
    // The script message was counted down by the same processMessages call, from 3 to 2, and
    // clearing the subtitle did not touch it.
    EXPECT_EQ(gGame.getMessageSlot(0).timeLeft, 2.0f);
    gGame.setSubtitle("Held", 0.0f);
    // A duration of 0 is read as unknown and gives 10 s, while an empty or null text clears the
    // line whatever the duration.
    EXPECT_FLOAT_EQ(line.timeLeft, 10.0f);
    gGame.setSubtitle(nullptr, 2.0f);
    EXPECT_EQ(line.timeLeft, 0.0f);
    gGame.setSubtitle("Again", 2.0f);
    // The general reset covers the subtitle slot as well, text included.
    gGame.resetMessages();
    EXPECT_EQ(line.timeLeft, 0.0f);
    EXPECT_STREQ(line.text, "");
}

TEST(MessageLayout, DefaultsCentreAndSitThreeQuartersDownTheSafeArea)
{
    SMessageSlot m = {};
    // An x of -1 means no position was given. The line is then centred whatever its alignment, so
    // Right is set here to show that it is overruled.
    m.align = eTextAlignX_Right;
    m.x = m.y = -1.0f;
    m.maxWidth = -1.0f;
    // Safe area 40..600 x 20..460.
    SMessageLayout l = layoutMessage(m, 40, 20, 600, 460);
    // The safe area is 560 wide and 440 high: the centre is 40 + 280 = 320, and three quarters
    // down is 20 + 330 = 350.
    EXPECT_EQ(l.align, eTextAlignX_Center);
    EXPECT_FLOAT_EQ(l.x, 320.0f);
    EXPECT_FLOAT_EQ(l.wrapWidth, 560.0f);
    EXPECT_FLOAT_EQ(l.y, 20.0f + 0.75f * 440.0f);

    // Without a width of its own, text wraps at the safe area's edge: left-aligned text at x 180
    // has 420 up to the right edge, right-aligned text has 140 back to the left edge, and centred
    // text gets the full 560. A width of 0 counts as not given, and a positive one is used as it
    // is.
    struct {
        ETextAlignX align;
        float maxWidth, wrapWidth;
    } const cases[] = {
        {eTextAlignX_Left, -1.0f, 600.0f - 180.0f},
        {eTextAlignX_Center, 0.0f, 560.0f},
        {eTextAlignX_Right, -1.0f, 180.0f - 40.0f},
        {eTextAlignX_Right, 100.0f, 100.0f},
    };
    // Positions are scaled into the safe area: a quarter of its width is 140, and 40 + 140 = 180.
    // The y of 240 comes out unchanged because it falls on the middle of 20..460.
    m.x = 160.0f;  // a quarter of 640
    m.y = 240.0f;
    for (const auto& c : cases) {
        m.align = c.align;
        m.maxWidth = c.maxWidth;
        l = layoutMessage(m, 40, 20, 600, 460);
        EXPECT_FLOAT_EQ(l.x, 180.0f);
        EXPECT_FLOAT_EQ(l.y, 240.0f);
        EXPECT_EQ(l.align, c.align);
        EXPECT_FLOAT_EQ(l.wrapWidth, c.wrapWidth) << int(c.align) << " " << c.maxWidth;
    }
}

// Swaps the global light queue for a private one, so that only the script lights under test appear
// in it, and puts the old pointer back before the private queue is destroyed.
class ScriptLightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGame.resetLights();
        saved = gDynamicLightQueue;
        gDynamicLightQueue = &queue;
        queue.count = 0;
    }
    void TearDown() override
    {
        gGame.resetLights();
        gDynamicLightQueue = saved;
    }
    // Returns the intensity of the one light queued since the last call and empties the queue for
    // the next step. With nothing queued it gives -1, which no expected intensity equals. Only the
    // count is reset, so the last entry can still be read afterwards.
    float queuedIntensity()
    {
        EXPECT_EQ(queue.count, 1);
        float intensity = queue.count ? queue.lights[0].intensity : -1.0f;
        queue.count = 0;
        return intensity;
    }
    CDynamicLightQueue queue;
    CDynamicLightQueue* saved = nullptr;
};

TEST_F(ScriptLightTest, RampsLongerThanTheDurationDropTheLight)
{
    // The two ramps need 0.6 + 0.6 = 1.2 s but the light lasts only 1 s, so it is refused and no
    // slot is taken.
    EXPECT_FALSE(gGame.addLight(CVector(0, 0, 0), 1.0f, CVector(255, 0, 0), 1.0f, 1.0f, 0.6f, 0.6f));
    for (int i = 0; i < kScriptLights; ++i)
        EXPECT_EQ(gGame.getLight(i).timeLeft, 0.0f);
}

TEST_F(ScriptLightTest, ALightRisesThenFallsAndIsQueuedEachFrame)
{
    // Colour channels are cut to whole numbers and held to the byte: 128.9 becomes 0x80 and -5
    // becomes 0, giving 0xFF8000. The size is twice the 4.0 passed in.
    ASSERT_TRUE(gGame.addLight(CVector(1, 2, 3), 4.0f, CVector(255, 128.9f, -5), 2.0f, 1.0f, 0.5f, 0.5f));
    const CGame::SLight& light = gGame.getLight(0);
    EXPECT_EQ(light.colour, 0xFF8000u);
    EXPECT_EQ(light.size.x, 8.0f);
    EXPECT_EQ(light.blendMode, 0);
    // The light climbs to 2 over its first 0.5 s and falls over the last 0.5 s. After 0.25 s it is
    // halfway up at 1, after 0.5 s at its peak of 2, after 0.75 s back at 1, and with 0.125 s left
    // it is at 2 * 0.125 / 0.5 = 0.5.
    struct {
        float dt, intensity;
    } const steps[] = {{0.25f, 1.0f}, {0.25f, 2.0f}, {0.25f, 1.0f}, {0.125f, 0.5f}};
    for (const auto& s : steps) {
        gGame.processLights(s.dt);
        EXPECT_NEAR(queuedIntensity(), s.intensity, 1e-5f);
    }
    EXPECT_EQ(queue.lights[0].lightSetFlag, 1);
    // Longer than the 0.125 s left, so the light ends in this step and is not queued one last
    // time.
    gGame.processLights(0.5f);
    EXPECT_EQ(queue.count, 0);  // gone at the end
    EXPECT_EQ(gGame.getLight(0).timeLeft, 0.0f);
}

TEST_F(ScriptLightTest, EightLightsAtMost)
{
    for (int i = 0; i < kScriptLights; ++i)
        EXPECT_TRUE(gGame.addLight(CVector(0, 0, 0), 1.0f, CVector(1, 1, 1), 1.0f, 2.0f, 0.0f, 0.0f));
    EXPECT_FALSE(gGame.addLight(CVector(0, 0, 0), 1.0f, CVector(1, 1, 1), 1.0f, 2.0f, 0.0f, 0.0f));
    // All the lights last 2 s, so this one step ends them together and frees their slots for the
    // next call.
    gGame.processLights(2.0f);
    EXPECT_TRUE(gGame.addLight(CVector(0, 0, 0), 1.0f, CVector(1, 1, 1), 1.0f, 2.0f, 0.0f, 0.0f));
}

TEST(GameFontScale, TheSmallerOfHeightOver360AndWidthOver640)
{
    // The screen size is global, so it is saved here and restored after the loop for the tests
    // that follow.
    const int savedX = PIXX, savedY = PIXY;
    // The smaller ratio wins: 640 x 448 gives 1.24 by height but 1 by width, so 1. At 640 x 300
    // the height decides with 0.83, at 320 x 480 the width with 0.5, and at 1280 x 720 both give
    // 2.
    struct {
        int x, y;
        float scale;
    } const cases[] = {{640, 448, 1.0f}, {640, 300, 300.0f / 360.0f}, {1280, 720, 2.0f}, {320, 480, 0.5f}};
    for (const auto& c : cases) {
        PIXX = c.x;
        PIXY = c.y;
        gGame.scaleFontsToScreenResolution();
        EXPECT_FLOAT_EQ(gFontScale, c.scale) << c.x << " x " << c.y;
    }
    PIXX = savedX;
    PIXY = savedY;
}

TEST(GameFontDeathTest, AMissingFontStopsTheGame)
{
    // The load runs in a child process, so the game in this process lives on. The expected text is
    // a regular expression, which is why the backslash and the dots are escaped.
    EXPECT_DEATH(gGame.loadFont("ui\\no_such_font"), "Could not load font ui\\\\no_such_font\\.fnt\\.");
}

}  // namespace
