// The console's system settings on the host: language, aspect ratio,
// progressive scan and sound mode, set from control.h (defaults: English,
// 4:3, no progressive scan, stereo).
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_LANG_JAPANESE 0
#define SC_LANG_ENGLISH 1
#define SC_LANG_GERMAN 2
#define SC_LANG_FRENCH 3
#define SC_LANG_SPANISH 4
#define SC_LANG_ITALIAN 5
#define SC_LANG_DUTCH 6
#define SC_LANG_SIMP_CHINESE 7
#define SC_LANG_TRAD_CHINESE 8
#define SC_LANG_KOREAN 9

#define SC_ASPECT_RATIO_4x3 0
#define SC_ASPECT_RATIO_16x9 1

#define SC_SOUND_MODE_MONO 0
#define SC_SOUND_MODE_STEREO 1
#define SC_SOUND_MODE_SURROUND 2

void SCInit(void);
u8 SCGetLanguage(void);
u8 SCGetAspectRatio(void);
u8 SCGetProgressiveMode(void);  // 1 when progressive scan is switched on
u8 SCGetSoundMode(void);

#ifdef __cplusplus
}
#endif
