// Test controls of the system-settings stand-in.
#pragma once

#include "sdk/sc/sc.h"

#ifdef __cplusplus
extern "C" {
#endif

void SCControlSetLanguage(u8 language);
void SCControlSetAspectRatio(u8 ratio);
void SCControlSetProgressiveMode(u8 on);
void SCControlSetSoundMode(u8 mode);
// Back to the defaults.
void SCControlReset(void);

#ifdef __cplusplus
}
#endif
