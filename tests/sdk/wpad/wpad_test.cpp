// The remote stand-in's WPAD and KPAD calls driven through control.h.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/wpad/control.h"

namespace {

// Connects channels, queues samples and sends commands from the control side, then checks what the
// WPAD and KPAD calls report. Channel state lives outside the fixture, so WPADControlReset runs
// before and after each test. recordConnect and testAlloc note their calls in gCalls and gAllocs,
// which SetUp empties for the same reason. A channel must be connected before it takes samples,
// and KPADRead then hands them out newest first, each at most once.
struct SCall {
    s32 chan;
    s32 reason;
};
std::vector<SCall> gCalls;
void recordConnect(s32 chan, s32 reason) { gCalls.push_back({chan, reason}); }

std::vector<u32> gAllocs;
char gWork[WPAD_WORK_MEMORY_SIZE];
// Hands out the same static block whatever size is asked for. That is enough because init asks
// once, for exactly this block's length.
void* testAlloc(u32 size)
{
    gAllocs.push_back(size);
    return gWork;
}
u8 testFree(void*) { return 0; }

class WPADTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WPADControlReset();
        gCalls.clear();
        gAllocs.clear();
    }
    void TearDown() override { WPADControlReset(); }

    // The pointer fields are valid and nonzero by default, so a test can tell values passed
    // through from values cleared. Press and release bits stay zero here, since they are worked
    // out from hold later.
    static KPADStatus sample(u32 hold, float ax = 0, float ay = 0, float az = 0)
    {
        KPADStatus s = {};
        s.hold = hold;
        s.acc = {ax, ay, az};
        s.pos = {0.25f, -0.5f};
        s.dist = 2.0f;
        s.dpd_valid_fg = 1;
        return s;
    }
};

TEST_F(WPADTest, StatusIsDisabledUntilInitThenSetUpAfterTheDelay)
{
    EXPECT_EQ(WPAD_STATE_DISABLED, WPADGetStatus());
    // Each status question uses up one step of the delay: with 2, two answers say enabling and the
    // third says set up, which then stays.
    WPADControlSetSetupDelay(2);
    WPADInit();
    EXPECT_EQ(WPAD_STATE_ENABLING, WPADGetStatus());
    EXPECT_EQ(WPAD_STATE_ENABLING, WPADGetStatus());
    EXPECT_EQ(WPAD_STATE_SETUP, WPADGetStatus());
    EXPECT_EQ(WPAD_STATE_SETUP, WPADGetStatus());
}

TEST_F(WPADTest, InitTakesItsWorkMemoryFromTheRegisteredAllocatorOnce)
{
    WPADRegisterAllocator(testAlloc, testFree);
    WPADInit();
    // A second init must keep the block it has and not ask the allocator again.
    WPADInit();
    ASSERT_EQ(1u, gAllocs.size());
    EXPECT_EQ(static_cast<u32>(WPAD_WORK_MEMORY_SIZE), gAllocs[0]);
    EXPECT_EQ(static_cast<void*>(gWork), WPADControlGetWorkMemory());
    EXPECT_EQ(static_cast<u32>(WPAD_WORK_MEMORY_SIZE), WPADControlGetWorkMemorySize());
}

TEST_F(WPADTest, InitWithoutAllocatorHoldsNoMemory)
{
    WPADInit();
    EXPECT_EQ(0u, WPADControlGetWorkMemorySize());
    // No delay was set, so the first question already finds the library set up, even without work
    // memory.
    EXPECT_EQ(WPAD_STATE_SETUP, WPADGetStatus());
}

TEST_F(WPADTest, ProbeReportsConnectionAndDeviceType)
{
    WPADInit();
    // Result and type are checked apart because they can differ: channel 3 is connected, so the
    // probe succeeds, yet its type is still not found. Channels -1 and 4 lie just outside the
    // valid 0 to 3, and connecting them has no effect.
    struct {
        s32 chan;
        bool connect;
        u32 dev;
        s32 result;
        u32 type;
    } cases[] = {
        {0, false, 0, WPAD_ERR_NO_CONTROLLER, WPAD_DEV_NOT_FOUND},
        {1, true, WPAD_DEV_CORE, WPAD_ERR_NONE, WPAD_DEV_CORE},
        {2, true, WPAD_DEV_FREESTYLE, WPAD_ERR_NONE, WPAD_DEV_FREESTYLE},
        {3, true, WPAD_DEV_NOT_FOUND, WPAD_ERR_NONE, WPAD_DEV_NOT_FOUND},
        {-1, true, WPAD_DEV_CORE, WPAD_ERR_NO_CONTROLLER, WPAD_DEV_NOT_FOUND},
        {4, true, WPAD_DEV_CORE, WPAD_ERR_NO_CONTROLLER, WPAD_DEV_NOT_FOUND},
    };
    for (const auto& c : cases) {
        if (c.connect)
            WPADControlConnect(c.chan, c.dev);
        // An odd starting value shows that the type is written even when the probe fails.
        u32 type = 77;
        EXPECT_EQ(c.result, WPADProbe(c.chan, &type)) << c.chan;
        EXPECT_EQ(c.type, type) << c.chan;
    }
    EXPECT_EQ(WPAD_ERR_NONE, WPADProbe(1, nullptr));
    WPADControlSetDevice(1, WPAD_DEV_CLASSIC);
    u32 type = 0;
    WPADProbe(1, &type);
    EXPECT_EQ(static_cast<u32>(WPAD_DEV_CLASSIC), type);
}

TEST_F(WPADTest, ConnectCallbackHearsConnectionsAndDisconnections)
{
    KPADSetConnectCallback(1, recordConnect);
    WPADControlConnect(1, WPAD_DEV_CORE);
    WPADControlSetDevice(1, WPAD_DEV_FREESTYLE);  // an extension change is no connection
    WPADControlConnect(1, WPAD_DEV_CORE);          // already connected
    WPADControlDisconnect(1);
    WPADControlDisconnect(1);                      // already gone
    WPADControlConnect(1, WPAD_DEV_CORE);
    WPADDisconnect(1);
    WPADControlConnect(2, WPAD_DEV_CORE);          // no callback on 2
    // Two connections and two disconnections on channel 1, in turn. The repeated calls and the
    // extension change add nothing.
    ASSERT_EQ(4u, gCalls.size());
    EXPECT_EQ(WPAD_ERR_NONE, gCalls[0].reason);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, gCalls[1].reason);
    EXPECT_EQ(WPAD_ERR_NONE, gCalls[2].reason);
    EXPECT_EQ(WPAD_ERR_NO_CONTROLLER, gCalls[3].reason);
    for (const SCall& c : gCalls)
        EXPECT_EQ(1, c.chan);
    // Only the WPADDisconnect call is counted. The remote also went once through
    // WPADControlDisconnect, and that isn't included.
    EXPECT_EQ(1u, WPADControlGetDisconnectCount(1));
    EXPECT_FALSE(WPADControlIsConnected(1));
}

TEST_F(WPADTest, ReadGivesQueuedSamplesNewestFirstAndEachOnce)
{
    WPADControlConnect(0, WPAD_DEV_FREESTYLE);
    KPADStatus a = sample(WPAD_BUTTON_A, 1, 0, 0);
    KPADStatus b = sample(WPAD_BUTTON_B, 2, 0, 0);
    a.wpad_err = 5;  // filled in by the queue
    ASSERT_TRUE(WPADControlQueueSample(0, &a));
    ASSERT_TRUE(WPADControlQueueSample(0, &b));
    KPADStatus out[4] = {};
    ASSERT_EQ(2, KPADRead(0, out, 4));
    EXPECT_EQ(2.0f, out[0].acc.x);
    EXPECT_EQ(1.0f, out[1].acc.x);
    EXPECT_EQ(WPAD_ERR_NONE, out[1].wpad_err);
    EXPECT_EQ(WPAD_DEV_FREESTYLE, out[0].dev_type);
    // Press and release bits against the previous sample.
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), out[1].trig);
    // Sample a holds A alone and b holds B alone, so going from a to b presses B and releases A.
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_B), out[0].trig);
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), out[0].release);
    EXPECT_EQ(0, KPADRead(0, out, 4));
}

TEST_F(WPADTest, ReadOfLengthOneKeepsOnlyTheNewest)
{
    WPADControlConnect(0, WPAD_DEV_CORE);
    for (int i = 0; i < 3; ++i) {
        KPADStatus s = sample(0, static_cast<float>(i));
        WPADControlQueueSample(0, &s);
    }
    KPADStatus out = {};
    ASSERT_EQ(1, KPADRead(0, &out, 1));
    EXPECT_EQ(2.0f, out.acc.x);
    // The two older samples were dropped by the first read, not kept for this one.
    EXPECT_EQ(0, KPADRead(0, &out, 1));
}

TEST_F(WPADTest, QueueHoldsAtMostItsLengthDroppingTheOldest)
{
    WPADControlConnect(3, WPAD_DEV_CORE);
    // Five more than fit. Each sample carries its own number in acc.x, so the survivors can be
    // told apart.
    const int n = WPAD_SAMPLE_QUEUE_LENGTH + 5;
    for (int i = 0; i < n; ++i) {
        KPADStatus s = sample(0, static_cast<float>(i));
        WPADControlQueueSample(3, &s);
    }
    EXPECT_EQ(static_cast<u32>(WPAD_SAMPLE_QUEUE_LENGTH), WPADControlGetQueuedSampleCount(3));
    // Longer than the queue, so the count returned is limited by the queue and not by the buffer.
    KPADStatus out[WPAD_SAMPLE_QUEUE_LENGTH + 8] = {};
    ASSERT_EQ(WPAD_SAMPLE_QUEUE_LENGTH, KPADRead(3, out, WPAD_SAMPLE_QUEUE_LENGTH + 8));
    EXPECT_EQ(static_cast<float>(n - 1), out[0].acc.x);
    // Samples 0 to 4 were pushed out, so the oldest one left is number 5.
    EXPECT_EQ(static_cast<float>(n - WPAD_SAMPLE_QUEUE_LENGTH), out[WPAD_SAMPLE_QUEUE_LENGTH - 1].acc.x);
}

TEST_F(WPADTest, SamplesForEmptyOrInvalidChannelsAreRefused)
{
    KPADStatus s = sample(0);
    // Channel 0 is a valid number but has no remote yet; the next two are out of range.
    EXPECT_FALSE(WPADControlQueueSample(0, &s));
    EXPECT_FALSE(WPADControlQueueSample(-1, &s));
    EXPECT_FALSE(WPADControlQueueSample(4, &s));
    WPADControlConnect(0, WPAD_DEV_CORE);
    EXPECT_FALSE(WPADControlQueueSample(0, nullptr));
    KPADStatus out = {};
    EXPECT_EQ(0, KPADRead(1, &out, 1));
    EXPECT_EQ(0, KPADRead(7, &out, 1));
    EXPECT_EQ(0, KPADRead(0, nullptr, 1));
}

TEST_F(WPADTest, DisconnectDropsQueuedSamples)
{
    WPADControlConnect(0, WPAD_DEV_CORE);
    KPADStatus s = sample(WPAD_BUTTON_A);
    WPADControlQueueSample(0, &s);
    WPADControlDisconnect(0);
    WPADControlConnect(0, WPAD_DEV_CORE);
    KPADStatus out = {};
    EXPECT_EQ(0, KPADRead(0, &out, 1));
    // A new remote's first press is a press again.
    WPADControlQueueSample(0, &s);
    ASSERT_EQ(1, KPADRead(0, &out, 1));
    // The sample before the disconnect held A as well. If it were still the one compared against,
    // A would count as held and trig would be 0.
    EXPECT_EQ(static_cast<u32>(WPAD_BUTTON_A), out.trig);
}

TEST_F(WPADTest, DisabledPointerReadsInvalid)
{
    WPADControlConnect(0, WPAD_DEV_CORE);
    EXPECT_TRUE(WPADControlIsDPDEnabled(0));
    // Switched off before the sample is queued. The sample claims a valid pointer, but validity,
    // position and distance all read as zero.
    KPADDisableDPD(0);
    KPADStatus s = sample(0);
    WPADControlQueueSample(0, &s);
    KPADStatus out = {};
    ASSERT_EQ(1, KPADRead(0, &out, 1));
    EXPECT_EQ(0, out.dpd_valid_fg);
    EXPECT_EQ(0.0f, out.pos.x);
    EXPECT_EQ(0.0f, out.dist);
    KPADEnableDPD(0);
    // The same sample is queued again and now reads in full, so switching the pointer off didn't
    // alter the caller's copy.
    WPADControlQueueSample(0, &s);
    ASSERT_EQ(1, KPADRead(0, &out, 1));
    EXPECT_EQ(1, out.dpd_valid_fg);
    EXPECT_EQ(0.25f, out.pos.x);
}

TEST_F(WPADTest, MotorFollowsCommandsOfConnectedRemotes)
{
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    WPADControlConnect(0, WPAD_DEV_CORE);
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    EXPECT_TRUE(WPADControlIsMotorOn(0));
    WPADControlMotor(0, WPAD_MOTOR_STOP);
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
    WPADControlDisconnect(0);
    EXPECT_FALSE(WPADControlIsMotorOn(0));
    // Four commands were sent to channel 0. The first counts even though no remote was connected,
    // while the stop caused by the disconnect does not.
    EXPECT_EQ(4u, WPADControlGetMotorCommandCount(0));
    WPADControlMotor(9, WPAD_MOTOR_RUMBLE);  // ignored
}

TEST_F(WPADTest, ReaderSettingsAreRecorded)
{
    KPADInit();
    EXPECT_TRUE(WPADControlIsKPADInitialised());
    KPADSetAccParam(2, 0.3f, 0.85f);
    KPADSetPosParam(2, 0.05f, 1.0f);
    KPADSetConnectCallback(2, recordConnect);
    KPADSetAccParam(5, 1, 1);  // ignored
    float r = 0, s = 0;
    WPADControlGetAccParam(2, &r, &s);
    // Exact comparison works because the settings come back just as they were stored.
    EXPECT_EQ(0.3f, r);
    EXPECT_EQ(0.85f, s);
    WPADControlGetPosParam(2, &r, &s);
    EXPECT_EQ(0.05f, r);
    EXPECT_EQ(1.0f, s);
    EXPECT_EQ(&recordConnect, WPADControlGetConnectCallback(2));
    KPADReset();
    KPADReset();
    EXPECT_EQ(2u, WPADControlGetKPADResetCount());
}

}  // namespace
