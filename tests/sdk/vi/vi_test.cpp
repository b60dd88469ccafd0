/*
 * Exercises the video interface through its test controls: a display change that waits for a
 * flush, the two ways a retrace wait can pass time, and settings that read back. Video state and
 * clock mode are global, so a test starts with what the last one left unless it resets it.
 */
#include "sdk/os/control.h"
#include "sdk/vi/control.h"
#include "sdk/vi/vi.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoInterface, BlackTakesEffectAtTheFlush)
{
    VIControlReset();
    VIInit();
    VISetBlack(TRUE);
    EXPECT_FALSE(VIControlIsBlack());
    EXPECT_TRUE(VIControlGetPendingBlack());
    VIFlush();
    EXPECT_TRUE(VIControlIsBlack());
    VISetBlack(FALSE);
    VIFlush();
    EXPECT_FALSE(VIControlIsBlack());
    EXPECT_EQ(VIControlGetFlushCount(), 2u);
}

TEST(VideoInterface, DeterministicRetraceIsImmediateAndMovesTheClockOneField)
{
    VIControlReset();
    // Starting at 5 rather than 0 shows that retraces advance the current time instead of deriving
    // it from the retrace count.
    OSControlSetFakeTime(5);
    for (int i = 0; i < 60; ++i)
        VIWaitForRetrace();
    EXPECT_EQ(VIGetRetraceCount(), 60u);
    EXPECT_EQ(OSGetTime(), 5 + OSTime(OS_TIMER_CLOCK));  // 60 retraces are one second
}

TEST(VideoInterface, RealTimeRetracePacesAtSixtyHertz)
{
    OSControlSetDeterministic(FALSE);
    OSTime start = OSGetTime();
    // The first wait can begin partway through a field, so three waits are sure to span only two
    // full periods.
    for (int i = 0; i < 3; ++i)
        VIWaitForRetrace();
    OSTime took = OSGetTime() - start;
    // Put back before the checks, because the deterministic test relies on this mode without
    // setting it.
    OSControlSetDeterministic(TRUE);
    // Three retraces: more than two periods, and well under a second.
    EXPECT_GT(took, 2 * VI_RETRACE_TICKS);
    EXPECT_LT(took, OSTime(OS_TIMER_CLOCK));
}

TEST(VideoInterface, SettingsReadBack)
{
    VIControlReset();
    EXPECT_EQ(VIGetTvFormat(), u32(VI_NTSC));
    VIControlSetTvFormat(VI_EURGB60);
    VIControlSetDTVStatus(1);
    VIControlSetScanMode(VI_PROGRESSIVE);
    EXPECT_EQ(VIGetTvFormat(), u32(VI_EURGB60));
    EXPECT_EQ(VIGetDTVStatus(), 1u);
    EXPECT_EQ(VIGetScanMode(), u32(VI_PROGRESSIVE));
    // Only the address is compared; static storage keeps it valid while the interface holds it.
    static int frame;
    VISetNextFrameBuffer(&frame);
    EXPECT_EQ(VIGetNextFrameBuffer(), &frame);
    VISetGamma(VI_GM_1_0);
    EXPECT_EQ(VIControlGetGamma(), 9);
    VIControlReset();
}

}  // namespace
