// Screen overlays: letterbox bars and their timing, the safe area, the
// brightness quad, the screen saver and the loading screen.
#include "tests/engine/game/video_recorder.h"

#include "engine/game/gamebase_overlay_systems.h"

using OverlayTest = VideoTest;

// Switching the mode changes all three flags at once, in both directions, without a frame being
// rendered.
TEST_F(OverlayTest, LetterboxModeSwitchesTheAllowFlags)
{
    CVideoTestGame game;
    game.setLetterboxMode(1);
    EXPECT_FALSE(game.getAllowHeroDamage());
    EXPECT_FALSE(game.getAllowEnemyAttack());
    EXPECT_FALSE(game.getAllowHeroControls());
    game.setLetterboxMode(0);
    EXPECT_TRUE(game.getAllowHeroDamage());
    EXPECT_TRUE(game.getAllowEnemyAttack());
    EXPECT_TRUE(game.getAllowHeroControls());
}

// The amount moves by frame time / 0.35, so a frame of 0.07 changes it by 0.2. Five frames cover
// the full range. Further frames must stay at 1, and a start of 0.1 going down must stop at 0
// instead of reaching -0.1.
TEST_F(OverlayTest, LetterboxAmountMovesOverThreeTenthsAndAHalfSecond)
{
    struct Case {
        int mode;
        float start;
        int frames;
        float expected;
    } cases[] = {
        {1, 0.0f, 1, 0.2f}, {1, 0.0f, 2, 0.4f}, {1, 0.0f, 5, 1.0f}, {1, 0.0f, 9, 1.0f},
        {0, 1.0f, 1, 0.8f}, {0, 1.0f, 5, 0.0f}, {0, 0.1f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        // Packs frames and mode into one number for the failure message: 51 means five frames in
        // mode 1.
        SCOPED_TRACE(c.frames * 10 + c.mode);
        CVideoTestGame game;
        game.setLetterboxMode(c.mode);
        game.setLetterboxAmount(c.start);
        game.setFrameTime(0.07f);
        for (int i = 0; i < c.frames; ++i)
            game.renderLetterbox();
        EXPECT_NEAR(game.getLetterboxAmount(), c.expected, 1e-5f);
        EXPECT_GE(game.getLetterboxAmount(), 0.0f);
        EXPECT_LE(game.getLetterboxAmount(), 1.0f);
    }
}

// The fill edges are inclusive, so a bar of 80 rows is 0 to 79 at the top and 400 to 479 at the
// bottom. An amount of 0.5 gives 40 rows, the wide screen 26, and 0.01 gives 0.8 of a row, which
// is dropped.
TEST_F(OverlayTest, LetterboxBarsFollowWindowAspectAndAmount)
{
    struct Case {
        float amount;
        bool wide;
        const char* expected;
    } cases[] = {
        // Full bar height 0.5 * (480 - 640 / 2) = 80.
        {1.0f, false, "color FF000000, fill 0 0 639 79, fill 0 400 639 479"},
        {0.5f, false, "color FF000000, fill 0 0 639 39, fill 0 440 639 479"},
        // Wide screen: 0.5 * (480 - 4/3 * 320) = 26.67, truncated.
        {1.0f, true, "color FF000000, fill 0 0 639 25, fill 0 454 639 479"},
        // Below one pixel nothing is drawn.
        {0.01f, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        gVideoTrace.clear();
        gFakeScreen.wide = c.wide;
        CVideoTestGame game;
        game.setLetterboxMode(1);
        game.setLetterboxAmount(c.amount);
        // With no time passing, renderLetterbox() draws the amount just set instead of moving it
        // first.
        game.setFrameTime(0.0f);
        game.renderLetterbox();
        EXPECT_EQ(trace(), c.expected);
    }
}

TEST_F(OverlayTest, LetterboxOnATallWindowHasNoBars)
{
    gFakeScreen.window[2] = 200;  // 200 wide, 480 high
    gFakeScreen.window[3] = 100;
    CVideoTestGame game;
    game.setLetterboxMode(1);
    // The amount is at its full value, so the missing bars must come from the shape of the window.
    game.setLetterboxAmount(1.0f);
    game.setFrameTime(0.0f);
    game.renderLetterbox();
    EXPECT_EQ(trace(), "");
}

// The window is given by its edges, so the third case is again 640 by 480 and must give the same
// borders, without the offset of 100 and 50. Of 640 the share is 0.95, which is 608, leaving 16 on
// each side. Of 480 it is 403, and half of the remaining 77 is cut down to 38. An empty window
// gives zeros.
TEST_F(OverlayTest, SafeAreaIsCentredShareOfTheWindow)
{
    struct Case {
        float window[4];
        int sizeX, sizeY, borderX, borderY;
    } cases[] = {
        {{0, 0, 640, 480}, 608, 403, 16, 38},
        {{0, 0, 640, 448}, 608, 376, 16, 36},
        {{100, 50, 740, 530}, 608, 403, 16, 38},
        {{0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window[3]);
        std::copy(c.window, c.window + 4, gFakeScreen.window);
        CVideoTestGame game;
        EXPECT_EQ(game.getSafeAreaSizeX(), c.sizeX);
        EXPECT_EQ(game.getSafeAreaSizeY(), c.sizeY);
        EXPECT_EQ(game.getSafeAreaBorderX(), c.borderX);
        EXPECT_EQ(game.getSafeAreaBorderY(), c.borderY);
    }
}

TEST_F(OverlayTest, SafeAreaFrameIsThreeRedOutlinesAndRestoresState)
{
    // Sets a colour and a blend state unlike those used for the frame, so the last two trace
    // entries show whether both were put back.
    gFakeScreen.color = 0x12345678u;
    gFakeScreen.blend = true;
    CVideoTestGame game;
    // The innermost outline ends at 16 + 608 - 1 = 623 and 38 + 403 - 1 = 440. The other two each
    // lie one pixel further out.
    game.renderSafeArea();
    EXPECT_EQ(trace(),
              "color FFFF0000, outline 16 38 623 440, outline 15 37 624 441, outline 14 36 625 442, "
              "blend 1, color 12345678");
}

// Close to 0.5 nothing is drawn, as 0.52 and 0.46 show. Beyond that the grey depends on the
// distance alone: 0.8 and 0.2 both give 0x12, and 1.0 and 0.0 both give 0x1F. The side decides the
// destination blend, 1 above neutral and 5 below.
TEST_F(OverlayTest, BrightnessAddsOrSubtractsGreyAwayFromNeutral)
{
    struct Case {
        float brightness;
        const char* expected;
    } cases[] = {
        {0.5f, ""},
        {0.52f, ""},
        {0.46f, ""},
        {0.8f, "blend 1, destBlend 1, white, color FF121212, quad 0 0 640 480, destBlend 0"},
        {0.2f, "blend 1, destBlend 5, white, color FF121212, quad 0 0 640 480, destBlend 0"},
        {1.0f, "blend 1, destBlend 1, white, color FF1F1F1F, quad 0 0 640 480, destBlend 0"},
        {0.0f, "blend 1, destBlend 5, white, color FF1F1F1F, quad 0 0 640 480, destBlend 0"},
    };
    // The brightness is a global that other tests read as well, so it is saved here and put back
    // after the loop.
    const float saved = gameBrightness;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        gVideoTrace.clear();
        gameBrightness = c.brightness;
        CVideoTestGame game;
        game.renderBrightness();
        EXPECT_EQ(trace(), c.expected);
    }
    gameBrightness = saved;
}

TEST_F(OverlayTest, ScreenSaverDrawsFrameOnlyWithTheSwitchAndRestoresState)
{
    const float saved = gameBrightness;
    // Neutral brightness keeps the brightness quad out of the trace, which leaves just the
    // restored state.
    gameBrightness = 0.5f;
    gFakeScreen.color = 0xFF00FF00u;
    CVideoTestGame game;
    game.renderScreenSaver();
    EXPECT_EQ(trace(), "blend 0, color FF00FF00");

    gVideoTrace.clear();
    game.setCheat(CGameBase::kCheatShowSafeArea, 1);
    // Drawing the brightness quad turns blending on, so the final "blend 0" has something to undo.
    gameBrightness = 0.8f;
    game.renderScreenSaver();
    // Must be fatal on failure: with fewer than two entries, size() - 2 below would wrap around
    // and index far outside the trace.
    ASSERT_GE(gVideoTrace.size(), 8u);
    EXPECT_EQ(gVideoTrace[1], "outline 16 38 623 440");
    EXPECT_EQ(gVideoTrace[gVideoTrace.size() - 2], "blend 0");
    EXPECT_EQ(gVideoTrace.back(), "color FF00FF00");
    EXPECT_FALSE(gFakeScreen.blend);
    gameBrightness = saved;
}

TEST_F(OverlayTest, LoadScreenDrawsTheTextureOverTheScreen)
{
    CVideoTestGame game;
    // The texture is null here, which the trace shows as "(nil)"; the rest of the sequence runs
    // all the same.
    game.renderLoadScreen(nullptr);
    EXPECT_EQ(trace(), "resetStates, fullWindow, clear, texture (nil), screenQuad 1.5, polygonFlags 192");
}

TEST_F(OverlayTest, NoRendererDrawsNothingAndDoesNotCrash)
{
    // An empty table stands for a missing renderer. Brightness 0.9 and letterbox mode 1 are chosen
    // because both would otherwise ask for drawing, so an empty trace says something.
    gGameOverlaySystems = SGameOverlaySystems();
    const float saved = gameBrightness;
    gameBrightness = 0.9f;
    CVideoTestGame game;
    game.setLetterboxMode(1);
    game.renderLetterbox();
    game.renderScreenSaver();
    game.renderLoadScreen(nullptr);
    EXPECT_EQ(game.getSafeAreaSizeX(), 0);
    EXPECT_EQ(trace(), "");
    gameBrightness = saved;
}
