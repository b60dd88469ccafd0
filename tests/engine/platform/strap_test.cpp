/*
 * Plays the strap reminder screens against a simulated console and examines what was drawn. A
 * callback run on each frame records engine times and can queue a button press, while the recorded
 * GX draws are read back as a list of image, opacity and texture coordinates. The tests combine
 * the two to check how long images show, when they change, how they fade and which presses end
 * them. They also check the state around the screens: the home menu, the vertical filter, the
 * texture cache and the home button's assets.
 */
#include "engine/platform/controller.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/rezuv.h"
#include "engine/platform/strapscreens.h"
#include "sdk/hbm/control.h"
#include "sdk/os/control.h"
#include "sdk/sc/control.h"
#include "sdk/wpad/control.h"
#include "tests/engine/platform/consolescreen_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kDirectory = "ui\\Panel\\Strap_Reminder\\";

// One presented frame of the strap screen: its image, opacity and the
// engine time at which it was drawn.
struct SStrapFrame {
    std::string image;
    unsigned alpha;
    // The u of the first two vertices and the v of the third, which together give the part of the
    // texture shown.
    float u0, u1, v1;
};

class StrapTest : public ConsoleScreenTest {
protected:
    void SetUp() override
    {
        ConsoleScreenTest::SetUp();
        addFile("HomeButton2/homeBtn_ENG.arc", std::string(64, 'E'));
        addFile("HomeButton2/HomeButtonSe.arc", std::string(64, 's'));
        mountDisc();
        WPADControlConnect(0, WPAD_DEV_FREESTYLE);
        pollControls();
        // Takes the first button edge of any controller, as the logical
        // controls do.
        gConsoleScreenHooks.anyButtonPressed = [] {
            for (SController& c : gController)
                for (int b = 0; b < kControllerButtonCount; ++b)
                    if (c.pressed[b] > 0) {
                        // Clearing the edge consumes it, so one press is reported once. Edges of
                        // other buttons stay for later calls.
                        c.pressed[b] = 0;
                        return true;
                    }
            return false;
        };
        // Each frame's time, taken when the frame's script runs.
        onFrame() = [](int frame) { times().push_back(getTime()); };
        // The list is static and outlives each fixture object, so times from the previous test
        // have to go.
        times().clear();
    }

    // Static, so that frame callbacks without a captured fixture, and secondsAt, can reach it.
    static std::vector<unsigned>& times()
    {
        static std::vector<unsigned> all;
        return all;
    }
    // The image frames drawn, in order.
    static std::vector<SStrapFrame> frames()
    {
        // Walks the recorded draws and keeps those whose texture name contains wii_strap_, so
        // draws with other textures do not count as strap frames. The opacity is the low byte of
        // the first vertex's colour.
        std::vector<SStrapFrame> out;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            const GXControlDraw* d = GXControlGetDraw(i);
            std::string name = textureName(d->texture.image);
            if (name.find("wii_strap_") == std::string::npos)
                continue;
            out.push_back({name, d->vertices[0].color & 0xFF, d->vertices[0].tex[0][0], d->vertices[1].tex[0][0],
                           d->vertices[2].tex[0][1]});
        }
        return out;
    }
    // Seconds of engine time from the first frame to frame i.
    static double secondsAt(size_t i) { return double(times()[i] - times()[0]) / kEngineClockRate; }
    // A button press on remote 0 at the frame whose script runs at that
    // many seconds.
    void pressAt(double seconds, u32 button)
    {
        onFrame() = [seconds, button](int frame) {
            // This callback replaces the one from SetUp, so it has to record the time as well;
            // secondsAt and the tests depend on that list.
            times().push_back(getTime());
            // Static because it must last from frame to frame, and therefore also from test to
            // test: frame 0 resets it.
            static bool pressed;
            if (frame == 0)
                pressed = false;
            // The time just added is this frame's, so the press falls on the first frame at or
            // after the requested second, and only once.
            if (!pressed && secondsAt(times().size() - 1) >= seconds) {
                KPADStatus s = {};
                s.hold = button;
                s.dev_type = WPAD_DEV_FREESTYLE;
                WPADControlQueueSample(0, &s);
                pressed = true;
            }
        };
    }
};

TEST_F(StrapTest, OneImagePlaysTwiceForTenAndAHalfSecondsFadingInAndOut)
{
    // Measured around the whole call, so the closing black frames count too. Two plays of 10.5
    // seconds make the 21 expected.
    const unsigned start = getTime();
    renderWiiStrapScreens(kDirectory, false, false);
    const double seconds = double(getTime() - start) / kEngineClockRate;
    EXPECT_NEAR(21.0, seconds, 0.1);

    std::vector<SStrapFrame> f = frames();
    // Stops the test here if too few frames were drawn, since fixed indices are read below.
    ASSERT_GT(f.size(), 100u);
    for (const SStrapFrame& frame : f)
        EXPECT_EQ(std::string(kDirectory) + "wii_strap_a_en.tga", frame.image);
    // Fade in from 0 over the first half second, then fully shown.
    EXPECT_EQ(0u, f.front().alpha);
    EXPECT_LT(f[5].alpha, 255u);
    EXPECT_GT(f[5].alpha, f[1].alpha);
    EXPECT_EQ(255u, f[f.size() / 2].alpha);
    EXPECT_LT(f.back().alpha, 40u);
    // The centre of the 1,024-texel image, as wide as the screen; the top
    // fifteen sixteenths.
    float u0 = (1024.0f - (float)PIXX) / 2048.0f;
    // Half of the texels that do not fit are cut from each side. With a PIXX of 640, for example,
    // u0 is (1024 - 640) / 2048 = 0.1875 and u1 is 0.8125, which leaves 640 texels.
    EXPECT_FLOAT_EQ(u0, f[0].u0);
    EXPECT_FLOAT_EQ(1.0f - u0, f[0].u1);
    EXPECT_FLOAT_EQ(0.9375f, f[0].v1);

    // Two black frames at the end, the image removed from the cache, the
    // vertical filter back on.
    const GXControlState* s = GXControlGetState();
    // If the last image is drawn in frame n, its own copy brings the count to n + 1 and the two
    // black frames bring it to n + 3.
    EXPECT_EQ(GXControlGetDraw(GXControlGetDrawCount() - 1)->frame + 3, s->copyCount);
    // Released once although it plays twice, so it stays loaded between the two showings.
    EXPECT_EQ(1, countEvents(std::string("releaseTexture(") + kDirectory + "wii_strap_a_en.tga)"));
    EXPECT_EQ(GX_TRUE, s->verticalFilter);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(StrapTest, TheMenuIsNotAllowedWhileTheScreensRunAndTheFilterIsOff)
{
    // Checked from inside the frames, because the menu and the filter are both back on when the
    // call returns.
    onFrame() = [](int) {
        EXPECT_FALSE(wiiGetHomeMenuEnabled());
        EXPECT_EQ(GX_FALSE, GXControlGetState()->verticalFilter);
    };
    renderWiiStrapScreens(kDirectory, false, false);
    EXPECT_TRUE(wiiGetHomeMenuEnabled());

    // A menu prohibited before stays prohibited.
    wiiProhibitHomeMenu();
    onFrame() = nullptr;
    renderWiiStrapScreens(kDirectory, false, false);
    // On its way out the screen has to put back the state it found, not simply allow the menu.
    EXPECT_EQ(kHomeMenuProhibited, homeDisableAlpha);
}

TEST_F(StrapTest, TwoImagesAlternateForFourShowings)
{
    SCControlSetLanguage(SC_LANG_DUTCH);
    renderWiiStrapScreens(kDirectory, true, false);
    std::vector<SStrapFrame> f = frames();
    // Each frame draws exactly one strap image, which is what lets index i stand for the same
    // frame in f and in times().
    ASSERT_EQ(f.size(), times().size());
    const std::string a = std::string(kDirectory) + "wii_strap_a_dutch.tga";
    const std::string b = std::string(kDirectory) + "wii_strap_b_dutch.tga";
    // The moments the image changes: 5.5, 10.5 and 15.5 s.
    std::vector<std::string> order;
    std::vector<double> changes;
    for (size_t i = 0; i < f.size(); ++i) {
        // Adds an entry only when the image differs from the previous frame's, which reduces the
        // frames to one entry per showing.
        if (order.empty() || order.back() != f[i].image) {
            order.push_back(f[i].image);
            changes.push_back(secondsAt(i));
        }
    }
    EXPECT_EQ((std::vector<std::string>{a, b, a, b}), order);
    ASSERT_EQ(4u, changes.size());
    // The four showings last 5.5, 5, 5 and 5.5 seconds, in total the same 21 seconds as a single
    // image.
    EXPECT_NEAR(5.5, changes[1], 0.05);
    EXPECT_NEAR(10.5, changes[2], 0.1);
    EXPECT_NEAR(15.5, changes[3], 0.15);
    EXPECT_NEAR(21.0, secondsAt(f.size() - 1), 0.2);
    EXPECT_EQ(1, countEvents("releaseTexture(" + a + ")"));
    EXPECT_EQ(1, countEvents("releaseTexture(" + b + ")"));
}

TEST_F(StrapTest, ImagesByConsoleLanguage)
{
    // Indexed by the console's language number. The last two entries have no image of their own
    // and fall back to English, as Korean does below.
    const char* a[] = {"wii_strap_a_jp.tga", "wii_strap_a_en.tga", "wii_strap_a_de.tga", "wii_strap_a_fr.tga",
                       "wii_strap_a_es.tga", "wii_strap_a_it.tga", "wii_strap_a_dutch.tga",
                       "wii_strap_a_en.tga", "wii_strap_a_en.tga"};
    for (int language = 0; language < 9; ++language)
        EXPECT_STREQ(a[language], strapImageName(language, false)) << language;
    EXPECT_STREQ("wii_strap_b_de.tga", strapImageName(SC_LANG_GERMAN, true));
    EXPECT_STREQ("wii_strap_b_en.tga", strapImageName(SC_LANG_KOREAN, true));
}

TEST_F(StrapTest, AButtonAfterOneAndAHalfSecondsEndsTheScreenWithAFade)
{
    pressAt(2.0, WPAD_BUTTON_A);
    renderWiiStrapScreens(kDirectory, false, false);
    std::vector<SStrapFrame> f = frames();
    double end = secondsAt(f.size() - 1);
    // The last frame lies after the press at 2 seconds but less than 0.7 seconds behind it, and is
    // partly transparent: the image fades out instead of being cut off.
    EXPECT_GT(end, 2.0);
    EXPECT_LT(end, 2.7);
    EXPECT_LT(f.back().alpha, 255u);
}

TEST_F(StrapTest, TheFirstSecondAndAHalfCannotBeSkipped)
{
    // The early press must be dropped, not just delayed: an edge still pending at 1.5 seconds
    // would end the screen there instead of at 21.
    pressAt(0.8, WPAD_BUTTON_A);
    renderWiiStrapScreens(kDirectory, false, false);
    EXPECT_NEAR(21.0, secondsAt(times().size() - 1), 0.1);
}

TEST_F(StrapTest, NunchukCAndZNeverSkip)
{
    // Both buttons go down in one sample, so a skip caused by either would show as an early end.
    pressAt(3.0, WPAD_BUTTON_C | WPAD_BUTTON_Z);
    renderWiiStrapScreens(kDirectory, false, false);
    EXPECT_NEAR(21.0, secondsAt(times().size() - 1), 0.1);
}

TEST_F(StrapTest, TwoImagesCannotBeSkipped)
{
    // Three seconds is late enough to skip a single image, so here it is the second image that
    // rules the skip out.
    pressAt(3.0, WPAD_BUTTON_A);
    renderWiiStrapScreens(kDirectory, true, false);
    EXPECT_NEAR(21.0, secondsAt(times().size() - 1), 0.1);
}

TEST_F(StrapTest, HomeButtonAssetsAreLoadedAndKeptDuringTheScreen)
{
    onFrame() = [](int) { times().push_back(getTime()); };
    renderWiiStrapScreens(kDirectory, false, true);
    EXPECT_TRUE(keepHomeButtonCached);
    EXPECT_NE(nullptr, gHomeButtonMem);
    EXPECT_NE(nullptr, hbmDataInfo.layoutBuf);
    bool iconCached = false;
    for (const std::string& name : cachedTextures())
        iconCached = iconCached || name == kHomeIconTexture;
    EXPECT_TRUE(iconCached);

    // Even a screen skipped at once loads them by its end.
    releaseHomeButtonAssets();
    pressAt(1.6, WPAD_BUTTON_B);
    renderWiiStrapScreens(kDirectory, false, true);
    EXPECT_TRUE(keepHomeButtonCached);
}

}  // namespace
