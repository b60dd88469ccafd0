// The sound engine brought up as the program brings it up (the voices
// library's own install, the sound heap, memory and stream managers), with
// the AX clock stepped by the test.
#pragma once

#include "sdk/ax/control.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

#include <gtest/gtest.h>

class SndEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installSoundVoiceSystems();
        sndInitHeap();
        SndMemSettings mem = {10};
        ASSERT_EQ(SND::MemoryMgr::Init(&mem), SND_Success);
        SND::StreamMgr::SndStreamMgrSettings streams;
        SND::StreamMgr::GetDefaultSettings(streams);
        ASSERT_NE(SND::StreamMgr::Create(streams), nullptr);
    }
    void TearDown() override
    {
        SND::SoundEngine::Term();
        if (SND::ISndStreamMgr::m_pStreamMgr)
            SND::ISndStreamMgr::m_pStreamMgr->Destroy();
        SND::MemoryMgr::Term();
        sndKillHeap();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    void start(uint32_t queueBytes = 0x40000)
    {
        SndInitSettings settings;
        SND::SoundEngine::GetDefaultInitSettings(settings);
        settings.uDefaultPoolSize = 0x100000;
        settings.uCommandQueueSize = queueBytes;
        ASSERT_EQ(SND::SoundEngine::Init(&settings, nullptr), SND_Success);
        AXControlTick(1);  // the audio thread is up and asleep
    }
};
