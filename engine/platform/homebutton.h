// The HOME button: the console's home-button menu (HBM) opened from any
// part of the game, or, while the game prohibits it, an icon saying that
// the menu is not available.
//
// homeDisableAlpha holds the state: -2 the menu is allowed (the start
// value), -1 not allowed now, 0 to 43 the frame of the icon being shown
// (alpha from alphaTable); an icon that ends returns to -2 when it was
// started while the menu was allowed, else to -1. A HOME press is a change
// of a remote's HOME edge slot to a non-zero value against homeButtonLast,
// so a press seen by one screen (the disc-retry screen copies the slots
// too) is not seen again.
// The menu's files live under "HomeButton2" on the disc; the strap screen
// loads them once and keeps them (keepHomeButtonCached), so opening the
// menu later reads nothing. Main thread only.
#pragma once

#include "sdk/hbm/hbm.h"

const int kHomeMenuAllowed = -2;
const int kHomeMenuProhibited = -1;
const int kHomeIconFrames = 44;
const int kHomeButtonRemotes = 4;
const int kHomeButtonMemSize = HBM_MEM_SIZE;                 // 512 KB work memory
const int kHomeButtonSoundBufferSize = HBM_SOUND_BUFFER_SIZE; // 100,096 bytes
constexpr const char* kHomeButtonDirectory = "HomeButton2";
constexpr const char* kHomeIconTexture = "nohome.tif";
// The icon: 58 x 58 pixels at (550, 388); on a wide screen its width is
// scaled by the screen width over 854.
const float kHomeIconX = 550.0f;
const float kHomeIconY = 388.0f;
const float kHomeIconSize = 58.0f;
const float kWideScreenWidth = 854.0f;

extern int homeDisableAlpha;
extern const unsigned char alphaTable[kHomeIconFrames];
extern int homeButtonLast[kHomeButtonRemotes];
extern HBMDataInfo hbmDataInfo;
extern bool keepHomeButtonCached;
extern void* gHomeButtonMem;

// The layout archive's name for a console language (SC_LANG_*).
const char* homeButtonLayoutArchive(int scLanguage);

// Fills the menu description: reads the layout archive of the console
// language, "/SpeakerSe.arc", "/home.csv" and "/config.txt" (nothing more
// when the layout is missing), sets the adjustments, reads the icon file and
// takes the remotes' current HOME edge slots into homeButtonLast.
void wiiHomeButtonInitInfo(HBMDataInfo* info);
// Frees the four files and the icon file.
void wiiHomeButtonKillInfo(HBMDataInfo* info);
// Frees the sound buffer, the sound archive, the menu files and the work
// memory.
void releaseHomeButtonAssets();
// Loads everything the menu needs and keeps it (the strap screen does this
// once); nothing when already kept.
void cacheHomeButtonAssets();

void wiiProhibitHomeMenu();    // -2 becomes -1; an icon in progress stays
void wiiEnableHomeMenu();      // -2
bool wiiGetHomeMenuEnabled();  // whether -2
void wiiResetHomeButtonIcon(); // an icon in progress ends (endHomeIcon)

// Starts the icon (frame 0), remembering whether the menu was allowed.
void startHomeIcon();
// Ends the icon: back to -2 when it started while the menu was allowed and
// the game has not prohibited it since, else -1.
void endHomeIcon();
// Draws the icon's current frame and advances it; nothing when no icon
// runs. When its texture is not cached yet it is cached instead of drawn.
void drawHomeIconFrame();

// Once a frame: shows the icon while it runs; opens the menu on a new HOME
// press (or openNow) when allowed, or starts the icon when not. Returns
// true when the menu was shown and the game resumes. Returning to the
// system menu or resetting from the menu does not return.
bool wiiHandleHomeButton(bool openNow, void (*beforeMenu)(), void (*afterMenu)());
