// Sound banks on a scratch disc (or the demo disc): the engine brought up
// with the game's resolver and deferred hook over the disc, and the bank
// commands run and waited for as the engine's own callers do.
#pragma once

#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_file_access.h"
#include "sound/snd_index.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// The banks' folder on the disc.
inline const std::string& sndBankFolder()
{
    static const std::string folder = "sound/GeneratedSoundBanks/Wii/";
    return folder;
}

// The objects of the banks these tests build: a bus, a sound playing one
// media, and a play action with its event.
namespace sndDiscBank {
const uint32_t kSound = 0x5101;
const uint32_t kMedia = 0x6101;
const uint32_t kBus = 0x7101;
const uint32_t kPlay = 0x8101;
const uint32_t kEvent = 0x8102;
}  // namespace sndDiscBank

class SndBankDiscFixture : public FileTestDisc {
protected:
    void TearDown() override
    {
        if (mStarted) {
            sndStopEngine();
            EXPECT_TRUE(filesClosed()) << "a bank file was left open";
        }
        FileTestDisc::TearDown();
    }
    // Mounts the disc (root, or the scratch disc with the files added so
    // far) and brings the engine up with the game's resolver and device.
    void start(const char* disc = nullptr)
    {
        if (disc)
            ASSERT_TRUE(DVDControlSetRoot(disc));
        else
            mountDisc();
        ASSERT_TRUE(sndStartEngineManagers());
        mStarted = true;
        SND::StreamMgr::SetFileLocationResolver(&sndFileResolver);
        SND::StreamMgr::SndDeviceSettings device;
        SND::StreamMgr::GetDefaultDeviceSettings(device);
        device.uIOMemorySize = 0x10000;
        device.uSchedulerTypeFlags = 2;
        ASSERT_EQ(SND::StreamMgr::CreateDevice(device, &sndIOHookDeferred), 0u);
        ASSERT_TRUE(sndStartEngineCore(0x200000, 0x40000));
        AXControlTick(1);
    }
    void addBank(const std::string& name, SBytesIn bytes)
    {
        addFile(sndBankFolder() + name, std::string(reinterpret_cast<const char*>(bytes.data), bytes.size));
    }
    // Loads by name (into the pool, or one of the bank's own) and waits for
    // the bank thread's answer.
    SNDRESULT loadByName(const char* name, uint32_t* id = nullptr, SndMemPoolId pool = kSndInvalidPoolId)
    {
        SND::SoundEngine::SndSyncLoader loader;
        loader.Init();
        uint32_t bankID = 0;
        SNDRESULT result = loader.Wait(
            SND::SoundEngine::LoadBank(name, SND::SoundEngine::DefaultBankCallbackFunc, &loader, pool, bankID));
        if (id)
            *id = bankID;
        return result;
    }
    // Posts a bank command (as the engine's own callers do) and waits for
    // the bank thread's answer.
    static SNDRESULT run(SndBankCommand c)
    {
        SND::SoundEngine::SndSyncLoader loader;
        loader.Init();
        c.callback = SND::SoundEngine::DefaultBankCallbackFunc;
        c.cookie = &loader;
        return loader.Wait(SND::SoundEngine::g_pBankManager->QueueBankCommand(c));
    }
    static SndBankCommand command(uint32_t kind, uint32_t id = 0)
    {
        SndBankCommand c = {};
        c.command = kind;
        c.poolID = kSndInvalidPoolId;
        c.bankID = id;
        c.count = 1;
        c.id = id;
        return c;
    }
    // Loads by ID alone (no name known for it), as the bank thread can.
    static SNDRESULT loadByID(uint32_t bankID)
    {
        SndBankCommand c = command(eSndBankCommand_Load, bankID);
        c.source = eSndBankSource_ID;
        return run(c);
    }
    // A destroyed stream's file is closed by the IO thread soon after.
    static bool filesClosed()
    {
        for (int i = 0; i < 2000 && sndFileResolver.usedSlots() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sndFileResolver.usedSlots() == 0;
    }
    uint32_t nodes() { return SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].count; }
    uint32_t playing()
    {
        OSLockMutex(&g_csMain);
        uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    // Posts the event and answers the output's peak over the next frames
    // (-1 when the event cannot be posted).
    int32_t heardPeak(uint32_t eventID, uint32_t frames)
    {
        SND::SoundEngine::RegisterGameObj(100);
        if (SND::SoundEngine::PostEvent(eventID, 100, 0, nullptr, nullptr, nullptr) == 0)
            return -1;
        AXControlOutputBuffer();
        SND::SoundEngine::RenderAudio();
        AXControlTick(frames);
        AXControlLevels levels;
        AXControlMeasure(0, 1u << 20, 0, 1000, &levels);
        AXControlOutputNone();
        return levels.peak;
    }

    bool mStarted = false;
};
