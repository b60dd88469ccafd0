// The console's 8-bit RGBA colour record, shared by the fatal screen (OS) and
// the graphics interface. Defined once here so both headers can include it.
#pragma once

#include "sdk/os/types.h"

#ifndef SDK_GXCOLOR_DEFINED
#define SDK_GXCOLOR_DEFINED
typedef struct _GXColor {
    u8 r;
    u8 g;
    u8 b;
    u8 a;
} GXColor;
#endif
