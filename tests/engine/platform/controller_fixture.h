// Shared set-up of the controller tests: the remote stand-in and the
// controller layer in their start-up state, remotes driven frame by frame.
#pragma once

#include <gtest/gtest.h>

#include "engine/platform/controller.h"
#include "engine/platform/forcefeedback.h"
#include "engine/platform/frametime.h"
#include "sdk/os/control.h"
#include "sdk/wpad/control.h"

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        WPADControlReset();
        OSControlUseFakeClock(TRUE);
        gControllerHooks = SControllerHooks();
        gForceFeedback = CForceFeedbackManager();
        gControllerListState = 0;
        wiiUsePointer = false;
        disableControlPolling = false;
        deltaT = kInitialDeltaT;
        initControls();
    }
    void TearDown() override
    {
        killControls();
        WPADControlReset();
        gControllerHooks = SControllerHooks();
    }

    // A sample as KPAD delivers it.
    static KPADStatus status(u32 hold, KPADVec acc = {0.0f, 0.0f, 0.0f}, u8 devType = WPAD_DEV_CORE)
    {
        KPADStatus s = {};
        s.hold = hold;
        s.acc = acc;
        s.dev_type = devType;
        return s;
    }
    // Queues a sample on a channel and polls once.
    static void feed(int chan, const KPADStatus& s)
    {
        ASSERT_TRUE(WPADControlQueueSample(chan, &s));
        pollControls();
    }
    static void connect(int chan, u32 devType = WPAD_DEV_CORE)
    {
        WPADControlConnect(chan, devType);
        pollControls();
    }
};
