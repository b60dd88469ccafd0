/*
 * Defines the shared frame-time and screen-size variables, all constant-initialised.
 */
#include "engine/platform/engineglobals.h"

int clipDeltaT = kClipDeltaT;
int prevDeltaT = kClipDeltaT;
int PIXX = 320;
int PIXY = 240;
int EFBX = 320;
int EFBY = 240;
