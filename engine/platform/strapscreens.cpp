// The strap reminder screens.
#include "engine/platform/strapscreens.h"

#include "engine/platform/consolescreen_draw.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"
#include "sdk/gx/gx.h"
#include "sdk/sc/sc.h"
#include "sdk/wpad/kpad.h"

#include <cstdio>

// Indexed directly by the console's SC_LANG_* value, so the order of the names must stay that of
// the constants; the b table needs the same order.
const char* const kStrapImageA[kStrapLanguages] = {
    "wii_strap_a_jp.tga", "wii_strap_a_en.tga", "wii_strap_a_de.tga", "wii_strap_a_fr.tga",
    "wii_strap_a_es.tga", "wii_strap_a_it.tga", "wii_strap_a_dutch.tga",
};
const char* const kStrapImageB[kStrapLanguages] = {
    "wii_strap_b_jp.tga", "wii_strap_b_en.tga", "wii_strap_b_de.tga", "wii_strap_b_fr.tga",
    "wii_strap_b_es.tga", "wii_strap_b_it.tga", "wii_strap_b_dutch.tga",
};

namespace {

const int kStrapRemotes = 4;
const int kStrapPathSize = 256;
const int kStrapBlackFrames = 2;

struct SShowing {
    int image;        // 0: a, 1: b
    double seconds;
};

// The draw loop fades in the first entry of a table and fades out the last. The two entries of the
// single image therefore join without a fade and show it for 21 s.
const SShowing kOneImage[] = {{0, 10.5}, {0, 10.5}};
const SShowing kTwoImages[] = {{0, 5.5}, {1, 5.0}, {0, 5.0}, {1, 5.5}};

const GXTexObj* findTexture(const char* name)
{
    // Without the hook the result is null; the draw loop then skips the quad but keeps its timing.
    return gConsoleScreenHooks.findTexture ? gConsoleScreenHooks.findTexture(name, true) : nullptr;
}

}  // namespace

const char* strapImageName(int scLanguage, bool imageB)
{
    // Negative values take the English entry too, so the tables are not read out of range.
    if (scLanguage < 0 || scLanguage >= kStrapLanguages)
        scLanguage = SC_LANG_ENGLISH;
    return imageB ? kStrapImageB[scLanguage] : kStrapImageA[scLanguage];
}

void renderWiiStrapScreens(const char* directory, bool showBoth, bool preloadHomeButton)
{
    // Remembered so that the menu is allowed again at the end only if it was allowed on entry.
    const bool menuWasAllowed = wiiGetHomeMenuEnabled();
    wiiProhibitHomeMenu();
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);

    const int language = SCGetLanguage();
    // Kept until the end, because the textures are released by the same names they were found by.
    char paths[2][kStrapPathSize];
    const GXTexObj* images[2] = {nullptr, nullptr};
    const int imageCount = showBoth ? 2 : 1;
    for (int i = 0; i < imageCount; ++i) {
        snprintf(paths[i], sizeof paths[i], "%s%s", directory ? directory : "",
                 strapImageName(language, i == 1));
        images[i] = findTexture(paths[i]);
    }

    const bool wide = gConsoleScreenHooks.isWideScreen && gConsoleScreenHooks.isWideScreen();
    const float shownWidth = wide ? kWideScreenWidth : (float)PIXX;
    // Centres the shown part in the image: a shown width of 640 texels would give u0 = 384 / 2048
    // = 0.1875 and u1 = 0.8125.
    const float u0 = (kStrapImageWidth - shownWidth) / (2.0f * kStrapImageWidth);
    const float u1 = 1.0f - u0;

    const SShowing* showings = showBoth ? kTwoImages : kOneImage;
    const int showingCount = showBoth ? 4 : 2;
    bool preloaded = false;
    bool ending = false;
    double fadeLeft = 0.0;
    double total = 0.0;
    int frame = 0;
    unsigned last = getTime();
    for (int s = 0; s < showingCount; ++s) {
        const SShowing& showing = showings[s];
        // The time restarts at zero for each showing, while total runs on across them for the skip
        // test.
        for (double t = 0.0; t < showing.seconds;) {
            for (int remote = 0; remote < kStrapRemotes; ++remote)
                KPADDisableDPD(remote);

            double opacity = 1.0;
            if (s == 0 && t < kStrapFadeTime)
                opacity = t * kStrapFadeRate;
            if (s == showingCount - 1 && showing.seconds - t < kStrapFadeTime)
                opacity = (showing.seconds - t) * kStrapFadeRate;
            // The skip fade can only darken the image further: with 0.25 s left it caps the
            // opacity at 0.5.
            if (ending && fadeLeft * kStrapFadeRate < opacity)
                opacity = fadeLeft * kStrapFadeRate;
            if (opacity < 0.0)
                opacity = 0.0;

            screenBeginFrame();
            if (const GXTexObj* image = images[showing.image]) {
                // Adding 0.5 rounds to the nearest step, so an opacity of 0.5 gives 128.
                unsigned alpha = (unsigned)(opacity * 255.0 + 0.5);
                screenDrawQuad(0.0f, 0.0f, (float)PIXX, (float)PIXY, u0, 0.0f, u1,
                               kStrapImageShownHeight, 0xFFFFFF00u | alpha, image);
            }
            screenPresentFrame();
            sleepThread(kStrapFrameSleep);
            // Input and the reset button, as the renderer's frame end does.
            idleCheck();
            checkTheDamnResetButton2();
            consoleScreenScriptFrame(frame++, false);

            unsigned now = getTime();
            // The unsigned difference stays right when the counter wraps between two frames.
            double elapsed = (double)(now - last) / (double)kEngineClockRate;
            last = now;
            t += elapsed;
            total += elapsed;

            if (!showBoth) {
                // Cleared before the hook is asked below, so that these two buttons do not count
                // as a press.
                for (SController& controller : gController) {
                    controller.pressed[eButton_C] = 0;
                    controller.pressed[eButton_Z] = 0;
                }
                // Presses are taken every frame, so one made too early does
                // not skip later.
                const bool pressed =
                    gConsoleScreenHooks.anyButtonPressed && gConsoleScreenHooks.anyButtonPressed();
                // The opacity test refuses a skip during the fade in or the final fade out.
                if (pressed && !ending && total > kStrapSkipAfter && opacity >= 1.0) {
                    ending = true;
                    fadeLeft = kStrapFadeTime;
                }
            }
            if (preloadHomeButton && !preloaded && t >= kStrapPreloadAfter) {
                cacheHomeButtonAssets();
                preloaded = true;
            }
            // A skip fade may outlast its showing; the next showing then continues it, and the
            // test after the inner loop ends the sequence.
            if (ending) {
                fadeLeft -= elapsed;
                if (fadeLeft <= 0.0)
                    break;
            }
        }
        if (ending && fadeLeft <= 0.0)
            break;
    }
    // Covers a loop that ended before the preload time was seen, so a requested preload is still
    // done.
    if (preloadHomeButton && !preloaded)
        cacheHomeButtonAssets();

    // Black frames replace the image on screen before its texture is released.
    for (int i = 0; i < kStrapBlackFrames; ++i)
        screenPresentBlackFrame();
    if (gConsoleScreenHooks.releaseTexture)
        for (int i = 0; i < imageCount; ++i)
            gConsoleScreenHooks.releaseTexture(paths[i]);
    GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, nullptr);
    if (menuWasAllowed)
        wiiEnableHomeMenu();
}
