// The console's video interface on the host.
//
// There is no picture: the stand-in keeps the state the program sets (black
// screen, next frame buffer, gamma, configured mode) for tests to read, and
// paces retraces. VIWaitForRetrace waits for the next 1/60 s tick of the
// clock in real time; in the deterministic mode it returns at once and moves
// the fake clock on by one retrace period. Call from the main thread.
//
// At each retrace the pre-retrace callback runs first (with interrupts
// disabled, as in an interrupt handler), then the frame buffer last set with
// VISetNextFrameBuffer and flushed becomes the one shown, and the retrace
// count moves on.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// TV formats.
#define VI_NTSC 0
#define VI_PAL 1
#define VI_MPAL 2
#define VI_DEBUG 3
#define VI_DEBUG_PAL 4
#define VI_EURGB60 5

// Scan modes.
#define VI_INTERLACE 0
#define VI_NON_INTERLACE 1
#define VI_PROGRESSIVE 2

typedef enum VIGamma {
    VI_GM_0_1 = 0,
    VI_GM_0_2, VI_GM_0_3, VI_GM_0_4, VI_GM_0_5, VI_GM_0_6, VI_GM_0_7, VI_GM_0_8, VI_GM_0_9,
    VI_GM_1_0, VI_GM_1_1, VI_GM_1_2, VI_GM_1_3, VI_GM_1_4, VI_GM_1_5, VI_GM_1_6, VI_GM_1_7,
    VI_GM_1_8, VI_GM_1_9, VI_GM_2_0, VI_GM_2_1, VI_GM_2_2, VI_GM_2_3, VI_GM_2_4, VI_GM_2_5,
    VI_GM_2_6, VI_GM_2_7, VI_GM_2_8, VI_GM_2_9, VI_GM_3_0
} VIGamma;

// Retrace period in timer ticks (60 Hz).
#define VI_RETRACE_TICKS 1012500

void VIInit(void);
void VISetBlack(BOOL black);
void VIFlush(void);
void VIWaitForRetrace(void);
void VISetNextFrameBuffer(void* fb);
void* VIGetNextFrameBuffer(void);
u32 VIGetTvFormat(void);
u32 VIGetDTVStatus(void);   // 1 with a component cable
u32 VIGetScanMode(void);    // VI_INTERLACE, VI_NON_INTERLACE or VI_PROGRESSIVE
u32 VIGetRetraceCount(void);
void VISetGamma(VIGamma gamma);

typedef void (*VIRetraceCallback)(u32 retraceCount);
// Returns the callback it replaces.
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb);
// The field the next retrace shows: 0 or 1, alternating.
u32 VIGetNextField(void);

struct GXRenderModeObj;
// Takes the render mode's video settings (width, origin, height).
void VIConfigure(const struct GXRenderModeObj* mode);

#ifdef __cplusplus
}
#endif
