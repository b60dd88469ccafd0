// The game's sound layer, brought up as the program does: the game's own
// sound services, then gSoundBase's init.
#include "engine/entity/actorbase_hooks.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/gtfo.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sdk/os/control.h"
#include "sdk/wpad/control.h"
#include "engine/platform/controller.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_file_access.h"
#include "sound/snd_stream_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_event_names.h"
#include "sound/snd_memory.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"
#include "sdk/dvd/control.h"
#include "sound/hsound.h"
#include "tests/sound/disc_root_back.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gWarnings;
void keepWarning(const char* channel, const char* text)
{
    gWarnings.push_back(std::string(channel) + ": " + text);
}

bool warned(const char* part)
{
    for (const std::string& w : gWarnings)
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

// A package chunk: the bank's byte count (little-endian) and its bytes.
std::vector<uint8_t> packageChunk(const std::vector<uint8_t>& bank, uint32_t statedSize)
{
    std::vector<uint8_t> out = {uint8_t(statedSize), uint8_t(statedSize >> 8), uint8_t(statedSize >> 16),
                                uint8_t(statedSize >> 24)};
    out.insert(out.end(), bank.begin(), bank.end());
    return out;
}

class SoundLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        gWarnings.clear();
        gRedTextSink = keepWarning;
        installGameSoundServices();
    }
    void TearDown() override
    {
        gSoundBase->kill();
        gRedTextSink = nullptr;
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Lets the audio thread carry out what the layer queued.
    void runFrame()
    {
        SND::SoundEngine::RenderAudio();
        AXControlTick(1);
    }
};

TEST_F(SoundLayerTest, StartsThroughTheProgramsOwnServicesWithItsFixedObjects)
{
    EXPECT_EQ(gGameBaseSystems.packageHandlers[eGamePackageHandler_bnk], packageHandler__bnk);
    EXPECT_NE(gActorSoundHooks.registerActorGameObject, nullptr);
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    EXPECT_TRUE(gSoundBase->isInitialized());
    EXPECT_TRUE(gSoundBase->init("Tarn", false));  // the second call does nothing
    runFrame();
    EXPECT_EQ(SND::SoundEngine::g_pRegistryMgr->GetCount(), 36u);  // objects 3 to 38
    CSndRegisteredObj* music = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(5);
    ASSERT_NE(music, nullptr);
    music->Release();
    // The stream device is served by the game's disc resolver and hook.
    EXPECT_EQ(SND::StreamMgr::GetFileLocationResolver(), &sndFileResolver);
    SND::StreamMgr::SndDeviceDesc device;
    sndIOHookDeferred.GetDeviceDesc(device);
    EXPECT_NE(device.deviceID, SND::StreamMgr::kInvalidDeviceID);
    EXPECT_EQ(device.uStringSize, 9u);
    // The start-up banks are asked for by name (not on this disc).
    EXPECT_TRUE(warned("Unable to load sound bank Init.bnk"));
    // The hardware's frames drive the audio thread.
    uint32_t ticks = SND::SoundEngine::g_pAudioMgr->GetBufferTick();
    AXControlTick(10);
    EXPECT_EQ(SND::SoundEngine::g_pAudioMgr->GetBufferTick(), ticks + 10);
}

TEST_F(SoundLayerTest, OnTheDemoDiscInitLoadsTheThreeStartUpBanksAndTheSongIsHeard)
{
    const std::string disc = demoDiscFolder();
    CDiscRootBack rootBack;
    if (!DVDControlSetRoot(disc.c_str()))
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    for (const char* name : {"Init.bnk", "Global.bnk", "Global_VO.bnk"})
        EXPECT_GE(gSound->findBank(name), 0) << name;
    EXPECT_FALSE(warned("Unable to load sound bank"));
    // A level's bank by name, then its song through the game's shortcut.
    EXPECT_TRUE(loadBank("Song_Demo"));
    AXControlOutputBuffer();
    EXPECT_TRUE(soundEventGlobal("Play_Song_Demo"));
    for (int i = 0; i < 40; ++i)
        runFrame();
    EXPECT_GE(axFirstRise(), 0);
    AXControlOutputNone();
    // Level unloads keep the start-up banks.
    gSoundBase->removeUnused();
    EXPECT_LT(gSound->findBank("Song_Demo.bnk"), 0);
    EXPECT_GE(gSound->findBank("Global_VO.bnk"), 0);
}

// The HOME menu pauses the voice-over bus and resumes it when it closes; a
// start-up bank without the resume leaves every line paused, and screens
// that wait for their line to end wait for ever.
TEST_F(SoundLayerTest, OnTheDemoDiscTheHomeMenusVoicePauseHasItsResume)
{
    const std::string disc = demoDiscFolder();
    CDiscRootBack rootBack;
    if (!DVDControlSetRoot(disc.c_str()))
        GTEST_SKIP() << "the demo disc is not built";
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    SND::SoundEngine::ResetUnknownEvents();
    EXPECT_TRUE(soundEventGlobal("Pause_VO"));
    EXPECT_TRUE(soundEventGlobal("Unpause_VO"));
    runFrame();
    EXPECT_EQ(SND::SoundEngine::GetUnknownEventCount(), 0u);
}

TEST_F(SoundLayerTest, PackageBanksLoadOnceAndUnloadByName)
{
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    std::vector<uint8_t> chunk = packageChunk(CBankBuilder(0xABCD).build(), 24);
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    EXPECT_TRUE(gSound->loadBank("levels\\Song01.bnk", stream));
    int slot = gSound->findBank("SONG01.BNK");
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(gSound->getBankName(slot), "Song01.bnk");
    CInStreamMemory again(chunk.data(), int(chunk.size()));
    EXPECT_TRUE(gSound->loadBank("Song01", again));  // already loaded
    EXPECT_FALSE(gSound->unloadBank("Never"));
    EXPECT_TRUE(gSound->unloadBank("song01"));
    EXPECT_LT(gSound->findBank("Song01.bnk"), 0);
}

TEST_F(SoundLayerTest, BadBankNamesAndChunksAreRefusedWithTheirWarnings)
{
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    std::string longName(29, 'n');  // 33 characters with ".bnk"
    EXPECT_FALSE(gSound->loadBank(longName.c_str()));
    EXPECT_TRUE(warned("The file path is too long. Max(32)"));
    EXPECT_TRUE(warned("SOUND: "));
    gWarnings.clear();
    // A chunk shorter than its byte count is refused, and not remembered.
    std::vector<uint8_t> bank = CBankBuilder(0x4444).build();
    std::vector<uint8_t> chunk = packageChunk(bank, uint32_t(bank.size() + 100));
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    EXPECT_FALSE(gSound->loadBank("Short", stream));
    EXPECT_TRUE(warned("Unable to load sound bank Short  Sound Error 56"));
    EXPECT_LT(gSound->findBank("Short.bnk"), 0);
    uint8_t two[2] = {1, 0};
    CInStreamMemory tiny(two, 2);
    EXPECT_FALSE(gSound->loadBank("Tiny", tiny));
    // A bank of another version: the engine's answer, and the slot is free.
    std::vector<uint8_t> old = CBankBuilder(0x55, 48).build();
    std::vector<uint8_t> oldChunk = packageChunk(old, uint32_t(old.size()));
    CInStreamMemory oldStream(oldChunk.data(), int(oldChunk.size()));
    EXPECT_FALSE(gSound->loadBank("Old", oldStream));
    EXPECT_TRUE(warned("Unable to load sound bank Old  Sound Error 64"));
    EXPECT_FALSE(gSound->unloadBank("Old"));
}

TEST_F(SoundLayerTest, ActorsAndOtherObjectsGetTheirOwnIDs)
{
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    const CActorBase* actor = reinterpret_cast<const CActorBase*>(0x1000);
    int key = 0;
    EXPECT_TRUE(gActorSoundHooks.registerActorGameObject(actor, "Dancer"));
    EXPECT_TRUE(gActorSoundHooks.registerActorGameObject(actor, "Dancer"));
    EXPECT_EQ(gSound->getGameObjectIDForActor(actor), kSndFirstActorObject);
    EXPECT_TRUE(gSoundBase->registerNonActorGameObject(&key, "Crowd"));
    EXPECT_EQ(gSoundBase->getGameObjectIDForNonActor(&key), kSndFirstNonActorObject);
    runFrame();
    EXPECT_EQ(SND::SoundEngine::g_pRegistryMgr->GetCount(), 38u);
    gActorSoundHooks.unregisterActorGameObject(actor);
    gSoundBase->unregisterNonActorGameObject(&key);
    EXPECT_EQ(gSoundBase->getGameObjectIDForNonActor(&key), kSndInvalidGameObject);
    runFrame();
    EXPECT_EQ(SND::SoundEngine::g_pRegistryMgr->GetCount(), 36u);
}

// The layer's start-up asks a busy remote again until it answers; a remote
// that connects later hears of it through the controllers' callback.
TEST_F(SoundLayerTest, BusySpeakersAreAskedAgainUntilTheyAnswer)
{
    WPADControlReset();
    WPADInit();
    WPADControlConnect(0, WPAD_DEV_CORE);
    WPADControlScriptSpeakerBusy(0, 3);
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    EXPECT_TRUE(CSndWiimoteMgr::m_bAreSpeakersActivated);
    ASSERT_EQ(WPADControlGetSpeakerCommandCount(0), 4u);
    WPADControlSpeakerCommand c = {};
    ASSERT_TRUE(WPADControlGetSpeakerCommand(0, 2, &c));
    EXPECT_EQ(c.result, WPAD_ERR_BUSY);
    ASSERT_TRUE(WPADControlGetSpeakerCommand(0, 3, &c));
    EXPECT_EQ(c.command, u32(WPAD_SPEAKER_ON));
    EXPECT_EQ(c.result, WPAD_ERR_NONE);
    initControls();
    WPADControlConnect(1, WPAD_DEV_CORE);
    ASSERT_TRUE(WPADControlGetSpeakerCommand(1, 0, &c));
    EXPECT_EQ(c.command, u32(WPAD_SPEAKER_ON));
    killControls();
    gSoundBase->kill();
    EXPECT_FALSE(CSndWiimoteMgr::m_bAreSpeakersActivated);
    WPADControlReset();
}

TEST_F(SoundLayerTest, AFailedStartUpRunsOnSilent)
{
    // The pool table is taken: the engine cannot make its pools.
    sndInitHeap();
    SndMemSettings one = {1};
    ASSERT_EQ(SND::MemoryMgr::Init(&one), SND_Success);
    ASSERT_GE(SND::MemoryMgr::CreatePool(nullptr, 0x10000, 64, 1, 0), 0);
    EXPECT_FALSE(gSoundBase->init("Tarn", false));
    EXPECT_TRUE(warned("Could not create the sound memory manager"));
    EXPECT_TRUE(warned("Could not create the sound streaming manager"));
    EXPECT_FALSE(gSoundBase->isInitialized());
    // The game carries on: nothing reaches an engine that is not there.
    const CActorBase* actor = reinterpret_cast<const CActorBase*>(0x2000);
    EXPECT_TRUE(gActorSoundHooks.registerActorGameObject(actor, "Dancer"));
    EXPECT_EQ(SND::SoundEngine::RegisterGameObj(100), SND_Fail);
    gSoundBase->process(1.0f / 60.0f);
    gSoundBase->removeUnused();
    EXPECT_FALSE(gSound->loadBank("Global"));
    gActorSoundHooks.unregisterActorGameObject(actor);
}

TEST_F(SoundLayerTest, AfterShutDownNoBankCountsAsLoaded)
{
    ASSERT_TRUE(gSoundBase->init("Tarn", false));
    HostBytes chunk = CBankBuilder::packageContent(CBankBuilder(0xABCD).bytes());
    CInStreamMemory stream(chunk.data(), int(chunk.size()));
    ASSERT_TRUE(gSound->loadBank("Song01", stream));
    gSoundBase->kill();
    EXPECT_LT(gSound->findBank("Song01.bnk"), 0);
    EXPECT_FALSE(gSound->loadBank("Song01"));  // no engine to load it
    EXPECT_FALSE(gSound->unloadBank("Song01"));
}

}  // namespace
