// Video state and retrace pacing.
#include "sdk/vi/control.h"
#include "sdk/vi/vi.h"

#include "sdk/os/control.h"
#include "sdk/os/os.h"

#include <atomic>

namespace {

std::atomic<u32> sTvFormat{VI_NTSC};
std::atomic<u32> sDTVStatus{0};
std::atomic<u32> sScanMode{VI_INTERLACE};
std::atomic<bool> sPendingBlack{false};
std::atomic<bool> sBlack{false};
std::atomic<s32> sGamma{VI_GM_1_0};
std::atomic<u32> sFlushes{0};
std::atomic<u32> sRetraces{0};
std::atomic<void*> sNextFrameBuffer{nullptr};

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
    sBlack = sPendingBlack.load();
    ++sFlushes;
}

void VIWaitForRetrace(void)
{
    ++sRetraces;
    if (OSControlIsDeterministic()) {
        OSControlAdvanceFakeTime(VI_RETRACE_TICKS);
        return;
    }
    // Sleep to the next retrace tick of the time base.
    OSTime now = OSGetTime();
    OSTime next = (now / VI_RETRACE_TICKS + 1) * VI_RETRACE_TICKS;
    OSSleepTicks(next - now);
}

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
}

}  // extern "C"
