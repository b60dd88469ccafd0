// The sound engine brought up as the program brings it up (the voices
// library's own install, the sound heap, memory and stream managers), with
// the AX clock stepped by the test.
#pragma once

#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

class SndEngineFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sndStartEngineManagers()); }
    void TearDown() override { sndStopEngine(); }
    void start(uint32_t queueBytes = 0x40000)
    {
        ASSERT_TRUE(sndStartEngineCore(0x100000, queueBytes));
        AXControlTick(1);  // the audio thread is up and asleep
    }
};
