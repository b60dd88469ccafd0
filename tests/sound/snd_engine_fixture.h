// The sound engine brought up as the program brings it up (the voices
// library's own install, the sound heap, memory and stream managers), with
// the AX clock stepped by the test.
#pragma once

#include "tests/sound/snd_engine_start.h"
#include "tests/support/byte_view.h"
#include "engine/core/heap.h"
#include "sdk/os/hostmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

class SndEngineFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sndStartEngineManagers()); }
    void TearDown() override
    {
        // The voices read nothing outside MEM1 and MEM2.
        EXPECT_EQ(AXControlGetStrayReads(), 0u);
        sndStopEngine();
    }
    void start(uint32_t queueBytes = 0x40000)
    {
        ASSERT_TRUE(sndStartEngineCore(0x100000, queueBytes));
        AXControlTick(1);  // the audio thread is up and asleep
    }
};

// The same, loading banks from memory.
class SndBankMemoryFixture : public SndEngineFixture {
protected:
    void TearDown() override
    {
        SndEngineFixture::TearDown();
        for (void* block : mBlocks)
            ourFree2(block);
    }
    // Loads bytes from 32-byte aligned memory that stays until the test ends:
    // the MEM2 heap, where the game keeps the banks it loads itself (the
    // voices read media by physical address).
    SNDRESULT load(SBytesIn bytes)
    {
        size_t size = (bytes.size + 31) & ~size_t(31);
        void* block = ourMemAlign2(32, int(size ? size : 32));
        memcpy(block, bytes.data, bytes.size);
        mBlocks.push_back(block);
        uint32_t id = 0;
        return SND::SoundEngine::LoadBank(block, uint32_t(bytes.size), id);
    }
    HostVector<void*> mBlocks;
};
