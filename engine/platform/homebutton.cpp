// The HOME button handler, the home-button menu and its assets.
#include "engine/platform/homebutton.h"

#include "engine/core/heap.h"
#include "engine/file/dosio.h"
#include "engine/platform/consolescreen_draw.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/discerror.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/rezuv.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <cstdio>
#include <cstring>

// One number holds both the menu's permission and the icon's progress. The allowed and prohibited
// states are negative, 0 to kHomeIconFrames - 1 is the icon frame to draw next, and
// kHomeIconFrames means the icon has run out but has not been ended yet.
int homeDisableAlpha = kHomeMenuAllowed;
// Icon opacity for each frame, indexed by homeDisableAlpha: seven steps up from 16 to 200, a hold
// at 255, then the same steps down.
const unsigned char alphaTable[kHomeIconFrames] = {
    16, 32, 64, 96, 128, 160, 200,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    200, 160, 128, 96, 64, 32, 16,
};
// The HOME value of each remote at the last check; a press counts as new when the value has
// changed and is not 0.
int homeButtonLast[kHomeButtonRemotes];
HBMDataInfo hbmDataInfo;
// While true, the menu's files and buffers outlive a visit to the menu: wiiHandleHomeButton
// neither loads nor frees them.
bool keepHomeButtonCached = false;
void* gHomeButtonMem = nullptr;

namespace {

// The icon ends in the state it was started from: a menu the game allowed
// is allowed again (the disc-retry screen starts the icon also then), a
// menu it prohibited, before or while the icon ran, stays prohibited.
bool sIconEndsAllowed = false;

void* sdatabuf = nullptr;  // the menu's sound archive
void* sbuf = nullptr;      // its sound work buffer
void* sIconTpl = nullptr;  // the menu's icon texture file

const int kHomeFileAlignment = 64;
// A menu file whose reads keep failing is given up after this many tries.
const int kHomeFileReadAttempts = 8;
const u32 kMissingConfigSize = 4096;
const int kMaxMenuSamples = 16;
const int kMenuGamma = 10;
const int kMenuMasterVolume = 0x6000;
const float kMenuTop = 228.0f;
const float kMenuFar = 500.0f;
const float kWideAdjust = 1.3684211f;
const float kPalFrameDelta = 1.2f;

// Reads "HomeButton2<name>" whole into a 64-byte aligned MEM2 buffer of its
// length rounded up to 32; null when it is missing or cannot be read.
void* readHomeButtonFile(const char* name, u32* size)
{
    char path[64];
    snprintf(path, sizeof path, "%s%s", kHomeButtonDirectory, name);
    DVDFileInfo file;
    if (!DVDOpen(path, &file))
        return nullptr;
    // errorCheckDVDRead rounds lengths down to a multiple of 32, so rounding up first keeps the
    // file's tail: 100 bytes become 131 & ~31 = 128. An empty file gets no buffer and ends as
    // null.
    int length = (int)((file.length + 31) & ~31u);
    void* buffer = length > 0 ? ourMemAlign2(kHomeFileAlignment, length) : nullptr;
    bool read = false;
    // A try succeeds when the whole rounded length arrives; -1 or a short count starts again from
    // offset 0.
    for (int attempt = 0; buffer && attempt < kHomeFileReadAttempts && !read; ++attempt)
        read = errorCheckDVDRead(&file, buffer, length, 0) == length;
    DVDClose(&file);
    if (!read) {
        if (buffer)
            ourFree2(buffer);
        return nullptr;
    }
    // Reports the true length, not the padded one. On failure the caller's value stays as it was.
    if (size)
        *size = file.length;
    return buffer;
}

// Clearing the caller's own pointer lets the release paths run again without freeing a block
// twice.
void freeAndClear(void*& block)
{
    if (block)
        ourFree2(block);
    block = nullptr;
}

bool isWideScreen()
{
    if (gConsoleScreenHooks.isWideScreen)
        return gConsoleScreenHooks.isWideScreen();
    return SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
}

const GXTexObj* findIcon(bool load)
{
    return gConsoleScreenHooks.findTexture ? gConsoleScreenHooks.findTexture(kHomeIconTexture, load)
                                           : nullptr;
}

void loadMenuSound()
{
    sbuf = ourMalloc2(kHomeButtonSoundBufferSize);
    if (!sbuf)
        GTFO("Well, crap.");
    std::memset(sbuf, 0, kHomeButtonSoundBufferSize);
    // A missing archive just leaves sdatabuf null, whereas failing to get the work buffer is
    // fatal.
    sdatabuf = readHomeButtonFile("/HomeButtonSe.arc", nullptr);
}

void allocMenuMemory()
{
    gHomeButtonMem = ourMemAlign2(32, kHomeButtonMemSize);
    if (!gHomeButtonMem)
        GTFO("Couldn't allocate memory for home button menu!!!!");
}

void call(void (*step)())
{
    if (step)
        step();
}

// One frame of the menu; returns its choice (HBM_SELECT_NULL: none yet).
int menuFrame()
{
    call(gConsoleScreenHooks.soundProcess);
    // The view's height is fixed and its width follows PIXX: at 640 pixels the half width is about
    // 390 on a wide screen and about 290 otherwise.
    float halfWidth = isWideScreen() ? 416.0f * ((float)PIXX / 682.0f) : 304.0f * ((float)PIXX / 670.0f);
    screenSetOrthographic(kMenuTop, -kMenuTop, -halfWidth, halfWidth, 0.0f, kMenuFar);
    HBMSetAdjustFlag(TRUE);

    // The controller data points into this array, so it has to stay valid until HBMCalc has run.
    static KPADStatus samples[kHomeButtonRemotes][kMaxMenuSamples];
    HBMControllerData data;
    std::memset(&data, 0, sizeof data);
    for (int remote = 0; remote < kHomeButtonRemotes; ++remote) {
        s32 count = KPADRead(remote, samples[remote], kMaxMenuSamples);
        u32 type = 0;
        s32 probe = WPADProbe(remote, &type);
        // Some negative probe results still count as a usable remote. With another negative
        // result, or without a new sample, the remote's entry stays zeroed for this frame.
        bool usable = probe == 0 || probe == -2 || probe == -3 || probe == -4 || probe == -7;
        if (count > 0 && usable) {
            data.wiiCon[remote].kpad = &samples[remote][0];
            data.wiiCon[remote].pos.x = samples[remote][0].pos.x;
            data.wiiCon[remote].pos.y = samples[remote][0].pos.y;
            data.wiiCon[remote].use_devtype = type;
        }
        // Runs even for a remote the menu does not use, so gController keeps following the samples
        // while the menu loop holds up the game.
        if (count > 0)
            readController(remote, &samples[remote][0]);
    }
    int choice = HBMCalc(&data);
    // Returns before drawing, so the frame in which a choice is made is not presented.
    if (choice >= HBM_SELECT_HOMEBTN) {
        OSReport("Select Btn:%d\n", choice);
        OSReport("Reassigned:%d\n", HBMIsReassignedControllers());
        return choice;
    }
    HBMUpdateSound();
    HBMDraw();
    screenPresentFrame();
    // The game loop stands still while the menu is open, so power-off and reset requests have to
    // be polled here.
    if (shouldPowerOff && mainProgramStarted)
        wiiPowerOff();
    if (OSGetResetButtonState()) {
        VISetBlack(TRUE);
        gameCubeReset();
    }
    return HBM_SELECT_NULL;
}

}  // namespace

// A language without its own case gets the plain archive name, so the result is never null.
const char* homeButtonLayoutArchive(int scLanguage)
{
    switch (scLanguage) {
    case SC_LANG_ENGLISH: return "/homeBtn_ENG.arc";
    case SC_LANG_GERMAN: return "/homeBtn_GER.arc";
    case SC_LANG_FRENCH: return "/homeBtn_FRA.arc";
    case SC_LANG_SPANISH: return "/homeBtn_SPA.arc";
    case SC_LANG_ITALIAN: return "/homeBtn_ITA.arc";
    case SC_LANG_DUTCH: return "/homeBtn_NED.arc";
    default: return "/homeBtn.arc";
    }
}

void wiiHomeButtonInitInfo(HBMDataInfo* info)
{
    // Wipes the struct without freeing what it points to; an info that still holds buffers must go
    // through wiiHomeButtonKillInfo first.
    std::memset(info, 0, sizeof *info);
    int language = SCGetLanguage();
    info->region = language <= SC_LANG_DUTCH ? language : 0;
    info->layoutBuf = readHomeButtonFile(homeButtonLayoutArchive(language), nullptr);
    if (info->layoutBuf) {
        info->spkSeBuf = readHomeButtonFile("/SpeakerSe.arc", nullptr);
        info->msgBuf = readHomeButtonFile("/home.csv", nullptr);
        // Keeps this default when config.txt cannot be read, because readHomeButtonFile sets the
        // size on success alone.
        u32 configSize = kMissingConfigSize;
        info->configBuf = readHomeButtonFile("/config.txt", &configSize);
        info->configBufSize = configSize;
        info->sound_callback = nullptr;
        info->backFlag = 1;
        info->cursor = 0;
        info->messageFlag = 0;
        info->adjust.x = isWideScreen() ? kWideAdjust : 1.0f;
        info->adjust.y = 1.0f;
        // PAL shows 50 frames a second instead of 60, so each menu frame advances by 60 / 50 =
        // 1.2.
        info->frameDelta = VIGetTvFormat() == VI_PAL ? kPalFrameDelta : 1.0f;
        // The console binds the icon file's textures here; the stand-in menu
        // draws no picture, so the file is only kept.
        sIconTpl = readHomeButtonFile("/homeBtnIcon.tpl", nullptr);
    }
    // Takes the current buttons as the starting point, so HOME already held down now is not seen
    // as a new press.
    for (int remote = 0; remote < kHomeButtonRemotes; ++remote)
        homeButtonLast[remote] = gController[remote].pressed[eButton_Home];
}

void wiiHomeButtonKillInfo(HBMDataInfo* info)
{
    freeAndClear(info->layoutBuf);
    freeAndClear(info->spkSeBuf);
    freeAndClear(info->msgBuf);
    freeAndClear(info->configBuf);
    freeAndClear(sIconTpl);
}

void releaseHomeButtonAssets()
{
    freeAndClear(sbuf);
    freeAndClear(sdatabuf);
    wiiHomeButtonKillInfo(&hbmDataInfo);
    freeAndClear(gHomeButtonMem);
    keepHomeButtonCached = false;
}

void cacheHomeButtonAssets()
{
    if (keepHomeButtonCached)
        return;
    wiiHomeButtonInitInfo(&hbmDataInfo);
    loadMenuSound();
    findIcon(true);
    keepHomeButtonCached = true;
    allocMenuMemory();
}

void wiiProhibitHomeMenu()
{
    // A running icon is not cut short: its frame number stays, and the cleared flag makes
    // endHomeIcon settle on prohibited.
    if (homeDisableAlpha == kHomeMenuAllowed)
        homeDisableAlpha = kHomeMenuProhibited;
    sIconEndsAllowed = false;
}

void wiiEnableHomeMenu()
{
    // Unlike prohibiting, this drops a running icon at once, since the frame number is
    // overwritten.
    homeDisableAlpha = kHomeMenuAllowed;
    sIconEndsAllowed = false;
}

bool wiiGetHomeMenuEnabled()
{
    return homeDisableAlpha == kHomeMenuAllowed;
}

void wiiResetHomeButtonIcon()
{
    if (homeDisableAlpha >= 0)
        endHomeIcon();
}

void startHomeIcon()
{
    // A finished icon not yet ended keeps the state it returns to.
    if (homeDisableAlpha < 0)
        sIconEndsAllowed = homeDisableAlpha == kHomeMenuAllowed;
    // Also restarts an icon that is already running from its first frame.
    homeDisableAlpha = 0;
}

void endHomeIcon()
{
    homeDisableAlpha = sIconEndsAllowed ? kHomeMenuAllowed : kHomeMenuProhibited;
    sIconEndsAllowed = false;
}

void drawHomeIconFrame()
{
    if (homeDisableAlpha < 0 || homeDisableAlpha >= kHomeIconFrames)
        return;
    const GXTexObj* icon = findIcon(false);
    if (!icon)
        findIcon(true);
    else {
        float width = kHomeIconSize;
        if (isWideScreen())
            width = kHomeIconSize * (float)PIXX / kWideScreenWidth;
        // White with the opacity in the lowest byte: frame 0 gives 0xFFFFFF10.
        unsigned color = 0xFFFFFF00u | alphaTable[homeDisableAlpha];
        screenDrawQuad(kHomeIconX, kHomeIconY, kHomeIconX + width, kHomeIconY + kHomeIconSize, 0.0f,
                       0.0f, 1.0f, 1.0f, color, icon);
    }
    // Counts even when the texture was not there, so an icon that loads late appears partway
    // through its fade and the run still ends on time.
    ++homeDisableAlpha;
}

bool wiiHandleHomeButton(bool openNow, void (*beforeMenu)(), void (*afterMenu)())
{
    // The flag is restored on every way out, not only after the menu, so
    // the guard on synchronous disc opens is never lost.
    const bool savedShouldNotHitTheDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    // Ending a run-out icon first lets this same call go on to check the buttons.
    if (homeDisableAlpha >= kHomeIconFrames)
        endHomeIcon();

    // The buttons are not sampled while the icon runs, so the next check compares against the
    // values from before it.
    if (homeDisableAlpha >= 0) {
        drawHomeIconFrame();
        gShouldNotHitTheDisk = savedShouldNotHitTheDisk;
        return false;
    }

    bool newPress = false;
    // Goes through every remote without stopping at the first press, so that all stored values are
    // refreshed. A change from 0 to 1 is a press; 1 to 1 and 1 to 0 are not.
    for (int remote = 0; remote < kHomeButtonRemotes; ++remote) {
        int value = gController[remote].pressed[eButton_Home];
        if (value != homeButtonLast[remote] && value)
            newPress = true;
        homeButtonLast[remote] = value;
    }
    if (!openNow && !newPress) {
        gShouldNotHitTheDisk = savedShouldNotHitTheDisk;
        return false;
    }
    // Applies to openNow as well: a prohibited menu shows the icon instead of opening.
    if (homeDisableAlpha == kHomeMenuProhibited) {
        startHomeIcon();
        findIcon(true);
        gShouldNotHitTheDisk = savedShouldNotHitTheDisk;
        return false;
    }

    // a. Sound and video stop.
    const bool soundWasPaused = gConsoleScreenHooks.soundIsPaused && gConsoleScreenHooks.soundIsPaused();
    if (gConsoleScreenHooks.soundPostEvent)
        gConsoleScreenHooks.soundPostEvent("Pause_VO");
    // Remembered so that a video that was not playing before the menu is not started after it.
    const bool videoWasPlaying =
        gConsoleScreenHooks.globalVideoIsPlaying && gConsoleScreenHooks.globalVideoIsPlaying();
    if (videoWasPlaying && gConsoleScreenHooks.pauseGlobalVideo)
        gConsoleScreenHooks.pauseGlobalVideo(true);

    // b. The renderer finishes its frames.
    call(gConsoleScreenHooks.finishDMA);
    call(gConsoleScreenHooks.toggle);
    call(gConsoleScreenHooks.toggle);
    call(beforeMenu);

    // c. The menu's own settings. (The console also sets its paired-single
    // quantisation registers here; the host has none.)
    VISetGamma((VIGamma)kMenuGamma);
    if (gConsoleScreenHooks.soundPause)
        gConsoleScreenHooks.soundPause(true);
    call(gConsoleScreenHooks.speakerDisable);
    call(gConsoleScreenHooks.saveRenderState);
    const int masterVolume = gConsoleScreenHooks.getMasterVolume ? gConsoleScreenHooks.getMasterVolume() : 0;
    if (gConsoleScreenHooks.setMasterVolume)
        gConsoleScreenHooks.setMasterVolume(kMenuMasterVolume);
    const bool usedPointer = wiiUsePointer;
    wiiUsePointer = true;
    for (int remote = 0; remote < kHomeButtonRemotes; ++remote)
        KPADEnableDPD(remote);
    KPADReset();

    // d. Assets: loaded now unless kept from the strap screen.
    if (!keepHomeButtonCached) {
        allocMenuMemory();
        wiiHomeButtonInitInfo(&hbmDataInfo);
        loadMenuSound();
    }
    else
        std::memset(gHomeButtonMem, 0, kHomeButtonMemSize);
    // Has to come after wiiHomeButtonInitInfo, which zeroes the whole struct and would wipe these
    // two fields.
    hbmDataInfo.mem = gHomeButtonMem;
    hbmDataInfo.memSize = kHomeButtonMemSize;

    // e. The menu starts.
    HBMCreate(&hbmDataInfo);
    HBMInit();
    HBMCreateSound(sdatabuf, sbuf, kHomeButtonSoundBufferSize);
    const bool quickClear = gConsoleScreenHooks.getQuickClear && gConsoleScreenHooks.getQuickClear();
    if (gConsoleScreenHooks.setQuickClear)
        gConsoleScreenHooks.setQuickClear(true);
    GXColor black = {0, 0, 0, 0xFF};
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, black);
    const bool lockTo30Hz = gConsoleScreenHooks.getLockTo30Hz && gConsoleScreenHooks.getLockTo30Hz();
    if (gConsoleScreenHooks.setLockTo30Hz)
        gConsoleScreenHooks.setLockTo30Hz(false);

    // f. Until the menu reports a choice.
    int choice = HBM_SELECT_NULL;
    while ((choice = menuFrame()) < HBM_SELECT_HOMEBTN) {
    }

    // g. Leaving the game.
    if (gConsoleScreenHooks.setQuickClear)
        gConsoleScreenHooks.setQuickClear(quickClear);
    if (choice == HBM_SELECT_BTN2) {
        KPADReset();
        // Blanking is a buffered video setting: VIFlush hands it over and it takes effect at the
        // next retrace, so the wait makes the screen black before the reset.
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        gameCubeReset();
    }
    if (choice == HBM_SELECT_BTN1) {
        VISetBlack(TRUE);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToMenu();
    }

    // h. Back to the game.
    HBMDeleteSound();
    HBMDelete();
    if (!keepHomeButtonCached) {
        freeAndClear(sdatabuf);
        freeAndClear(sbuf);
        wiiHomeButtonKillInfo(&hbmDataInfo);
        freeAndClear(gHomeButtonMem);
    }
    if (gConsoleScreenHooks.setLockTo30Hz)
        gConsoleScreenHooks.setLockTo30Hz(lockTo30Hz);
    if (gConsoleScreenHooks.reInit)
        gConsoleScreenHooks.reInit(true);
    call(gConsoleScreenHooks.restoreRenderState);
    wiiUsePointer = usedPointer;
    if (!usedPointer) {
        for (int remote = 0; remote < kHomeButtonRemotes; ++remote)
            KPADDisableDPD(remote);
        KPADReset();
    }
    if (gConsoleScreenHooks.setMasterVolume)
        gConsoleScreenHooks.setMasterVolume(masterVolume);
    // Sound that was already paused when the menu opened stays paused.
    if (!soundWasPaused && gConsoleScreenHooks.soundPause)
        gConsoleScreenHooks.soundPause(false);
    if (gConsoleScreenHooks.soundPostEvent)
        gConsoleScreenHooks.soundPostEvent("Unpause_VO");
    if (videoWasPlaying && gConsoleScreenHooks.pauseGlobalVideo)
        gConsoleScreenHooks.pauseGlobalVideo(false);
    // The texture cache may still hold the menu's textures, so it is emptied before the game draws
    // again.
    GXInvalidateTexAll();
    call(gConsoleScreenHooks.invalidateTextureStages);
    call(gConsoleScreenHooks.postHBMFunction);
    // Marks HOME as already down on each remote, so the press that closed the menu does not reopen
    // it while held. Once released, the next check stores 0 and a new press counts again.
    for (int remote = 0; remote < kHomeButtonRemotes; ++remote)
        homeButtonLast[remote] = 1;
    call(afterMenu);
    call(gConsoleScreenHooks.waitForDisc);
    // Restored after afterMenu and waitForDisc, so both still run with disc access allowed.
    gShouldNotHitTheDisk = savedShouldNotHitTheDisk;
    return true;
}
