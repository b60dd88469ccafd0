// The reset and power buttons.
//
// The power button's callback only sets shouldPowerOff; the reset button is
// polled. checkTheDamnResetButton2, called on the main thread by the
// renderer's buffer swap every frame, by the disc-error screens while they
// wait and by the game's opening wait, acts on both. Reset: stop sound and
// rumble, start a disc check, blank the screen, then wait (screen black)
// until the game object consents and the disc check has answered, and
// restart. Power: wait for the game object's consent, stop sound, blank the
// screen and switch off. Neither returns. A reset press released before the
// next poll is not remembered; with both pending, reset wins.
//
// The sound engine and the game object sit above this library: they are
// reached through gResetHooks, filled by the modules that provide them. A
// null stopSound is skipped; a null canReset consents (before the game
// object is up nothing can be interrupted).
#pragma once

#include "sdk/dvd/dvd.h"

extern volatile bool shouldPowerOff;
extern volatile bool dvdCheckDiskFlag;

// Seconds slept between two asks while a restart or power-off waits.
const double kResetWaitSeconds = 0.1;

struct SResetHooks {
    void (*stopSound)();  // CSoundEngine::stop on gSoundBase
    bool (*canReset)();   // the game object's canReset
};
extern SResetHooks gResetHooks;

void resetButtonPressedCallback();
void powerButtonPressedCallback();
void DVDCheckDiskAsyncCallback(s32 result, DVDCommandBlock* block);

void checkTheDamnResetButton2();
// Kept for callers that poll at points where nothing may happen.
void checkTheDamnResetButton();
// The restart sequence without stopping sound or rumble (the home-button
// menu has done so): disc check, black screen, wait for consent and the
// check, restart.
void gameCubeReset();
// Stops sound, blanks the screen and switches off, without asking the game.
void wiiPowerOff();
