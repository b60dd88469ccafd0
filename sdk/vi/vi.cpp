// Video state and retrace pacing.
#include "sdk/vi/control.h"
#include "sdk/vi/vi.h"

#include "sdk/gx/gx.h"
#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <atomic>

namespace {

// A frame buffer passes through three stages: VISetNextFrameBuffer stores it, VIFlush latches it
// together with the pending black state, and the next retrace shows it. VIWaitForRetrace drives
// the retraces on the calling thread, so none happens unless it is called. Gamma and the
// VIConfigure values skip the latch and can be read back at once.
std::atomic<u32> sTvFormat{VI_NTSC};
std::atomic<u32> sDTVStatus{0};
std::atomic<u32> sScanMode{VI_INTERLACE};
std::atomic<bool> sPendingBlack{false};
std::atomic<bool> sBlack{false};
std::atomic<s32> sGamma{VI_GM_1_0};
std::atomic<u32> sFlushes{0};
std::atomic<u32> sRetraces{0};
std::atomic<void*> sNextFrameBuffer{nullptr};
std::atomic<void*> sFlushedFrameBuffer{nullptr};
std::atomic<void*> sShownFrameBuffer{nullptr};
std::atomic<VIRetraceCallback> sPreRetrace{nullptr};
std::atomic<u32> sWidth{640};
std::atomic<u32> sXOrigin{40};
std::atomic<u32> sHeight{480};
std::atomic<u32> sTvMode{0};

// The retrace's interrupt: the callback, then the flip.
void retrace()
{
    BOOL level = OSDisableInterrupts();
    // The callback gets the count before this retrace is added, so the first one sees 0. It runs
    // with interrupts disabled and ahead of the flip, so a buffer it sets and flushes is shown in
    // this same retrace.
    if (VIRetraceCallback cb = sPreRetrace.load())
        cb(sRetraces.load());
    sShownFrameBuffer = sFlushedFrameBuffer.load();
    ++sRetraces;
    OSRestoreInterrupts(level);
}

}  // namespace

extern "C" {

void VIInit(void)
{
}

void VISetBlack(BOOL black)
{
    sPendingBlack = black != FALSE;
}

void VIFlush(void)
{
    // The pending values stay in place, so another flush without new ones latches the same state
    // again.
    sBlack = sPendingBlack.load();
    sFlushedFrameBuffer = sNextFrameBuffer.load();
    ++sFlushes;
}

void VIWaitForRetrace(void)
{
    if (OSControlIsDeterministic()) {
        // Time moves first, so alarms due within this interval go off before the retrace callback
        // runs.
        OSControlAdvanceFakeTime(VI_RETRACE_TICKS);
        retrace();
        return;
    }
    // Sleep to the next retrace tick of the time base.
    OSTime now = OSGetTime();
    // Rounds up to a strictly later multiple. With a period of 100, a time of 250 gives 300 and a
    // sleep of 50, while exactly 300 gives 400, a full period rather than no wait.
    OSTime next = (now / VI_RETRACE_TICKS + 1) * VI_RETRACE_TICKS;
    OSSleepTicks(next - now);
    retrace();
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb)
{
    return sPreRetrace.exchange(cb);
}

u32 VIGetNextField(void)
{
    // The parity of the coming retrace: 1 before any retrace, 0 after one, then alternating.
    return (sRetraces.load() + 1) & 1;
}

void VIConfigure(const GXRenderModeObj* mode)
{
    // A null mode keeps the earlier configuration.
    if (!mode)
        return;
    sWidth = mode->viWidth;
    sXOrigin = mode->viXOrigin;
    sHeight = mode->viHeight;
    sTvMode = mode->viTVmode;
}

void* VIControlGetShownFrameBuffer(void) { return sShownFrameBuffer.load(); }
u32 VIControlGetConfiguredWidth(void) { return sWidth.load(); }
u32 VIControlGetConfiguredXOrigin(void) { return sXOrigin.load(); }
u32 VIControlGetConfiguredHeight(void) { return sHeight.load(); }
u32 VIControlGetConfiguredTvMode(void) { return sTvMode.load(); }

void VISetNextFrameBuffer(void* fb)
{
    sNextFrameBuffer = fb;
}

void* VIGetNextFrameBuffer(void)
{
    return sNextFrameBuffer.load();
}

u32 VIGetTvFormat(void) { return sTvFormat.load(); }
u32 VIGetDTVStatus(void) { return sDTVStatus.load(); }
u32 VIGetScanMode(void) { return sScanMode.load(); }
u32 VIGetRetraceCount(void) { return sRetraces.load(); }

void VISetGamma(VIGamma gamma)
{
    sGamma = s32(gamma);
}

void VIControlSetTvFormat(u32 format) { sTvFormat = format; }
void VIControlSetDTVStatus(u32 status) { sDTVStatus = status; }
void VIControlSetScanMode(u32 mode) { sScanMode = mode; }
BOOL VIControlIsBlack(void) { return sBlack.load() ? TRUE : FALSE; }
BOOL VIControlGetPendingBlack(void) { return sPendingBlack.load() ? TRUE : FALSE; }
s32 VIControlGetGamma(void) { return sGamma.load(); }
u32 VIControlGetFlushCount(void) { return sFlushes.load(); }

void VIControlReset(void)
{
    sTvFormat = VI_NTSC;
    sDTVStatus = 0;
    sScanMode = VI_INTERLACE;
    sPendingBlack = false;
    sBlack = false;
    sGamma = VI_GM_1_0;
    sFlushes = 0;
    sRetraces = 0;
    sNextFrameBuffer = nullptr;
    sFlushedFrameBuffer = nullptr;
    sShownFrameBuffer = nullptr;
    // The callback is dropped too, so it must be registered again after a reset.
    sPreRetrace = nullptr;
    sWidth = 640;
    sXOrigin = 40;
    sHeight = 480;
    sTvMode = 0;
}

}  // extern "C"
