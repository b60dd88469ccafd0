// Test controls of the video stand-in: the console's answers and what the
// program last set.
#pragma once

#include "sdk/vi/vi.h"

#ifdef __cplusplus
extern "C" {
#endif

void VIControlSetTvFormat(u32 format);
void VIControlSetDTVStatus(u32 status);
void VIControlSetScanMode(u32 mode);

// State after the last VIFlush (VISetBlack takes effect at a flush, as on
// the console), and the value last passed to VISetBlack.
BOOL VIControlIsBlack(void);
BOOL VIControlGetPendingBlack(void);
s32 VIControlGetGamma(void);
u32 VIControlGetFlushCount(void);
// The frame buffer shown since the last retrace (null before the first).
void* VIControlGetShownFrameBuffer(void);
// What VIConfigure was given last: VI width, x origin, height, TV mode.
u32 VIControlGetConfiguredWidth(void);
u32 VIControlGetConfiguredXOrigin(void);
u32 VIControlGetConfiguredHeight(void);
u32 VIControlGetConfiguredTvMode(void);
// Back to the start-up state (retrace count 0, not black, NTSC, no cable).
void VIControlReset(void);

#ifdef __cplusplus
}
#endif
