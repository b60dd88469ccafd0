// The reset and power buttons.
//
// The power button's callback only sets shouldPowerOff; the reset button is
// polled. checkTheDamnResetButton2, called on the main thread by the
// renderer's buffer swap every frame, acts on both: on reset it stops the
// rumble, blanks the screen, waits for the disc check and restarts; on power
// it blanks the screen and switches off. Stopping sound and waiting for the
// game object's consent are not part of it yet: neither system exists.
#pragma once

#include "sdk/dvd/dvd.h"

extern volatile bool shouldPowerOff;
extern volatile bool dvdCheckDiskFlag;

void resetButtonPressedCallback();
void powerButtonPressedCallback();
void DVDCheckDiskAsyncCallback(s32 result, DVDCommandBlock* block);

void checkTheDamnResetButton2();
// Kept for callers that poll at points where nothing may happen.
void checkTheDamnResetButton();
// The restart and power-off sequences.
void gameCubeReset();
void wiiPowerOff();
