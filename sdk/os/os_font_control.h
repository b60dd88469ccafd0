// Test control of the ROM font stand-in (os_font.h).
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// While on, OSInitFont fails as on a console whose boot ROM has no font.
void OSControlSetFontLoadFails(BOOL fail);
// Forgets the loaded font, as before the first OSInitFont (start-up code of
// the engine loads one before main).
void OSControlForgetFont(void);

#ifdef __cplusplus
}
#endif
