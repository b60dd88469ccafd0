// The sound engine's API, command queue and audio thread, driven by the AX
// stand-in's ticks.
#include "sdk/ax/control.h"
#include "sdk/os/control.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_event.h"
#include "sound/snd_index.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_memory.h"
#include "sound/snd_registry.h"
#include "sound/snd_stream_mgr.h"
#include "sound/snd_voice_systems.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_fixture.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using namespace SND::SoundEngine;

class SndEngineTest : public SndEngineFixture {
protected:
    CSndAudioMgr& mgr() { return *g_pAudioMgr; }
    uint32_t handled(uint32_t code) { return mgr().GetHandledCount(code); }
    uint32_t registered() { return g_pRegistryMgr->GetCount(); }
};

TEST(SndIDs, NamesHashWithoutRegardToCase)
{
    EXPECT_EQ(GetIDFromString("Music_Volume"), GetIDFromString("MUSIC_VOLUME"));
    EXPECT_EQ(GetIDFromString("none"), 0x2CA33BDBu);
    EXPECT_EQ(GetIDFromString("NoNe"), kNoneStateID);
    EXPECT_EQ(GetIDFromString(nullptr), 0u);
    EXPECT_EQ(GetIDFromString(""), 0x811C9DC5u);
    // Only the first 259 characters count.
    std::string longName(300, 'a'), other = longName;
    other[280] = 'b';
    EXPECT_EQ(GetIDFromString(longName.c_str()), GetIDFromString(other.c_str()));
    other[258] = 'b';
    EXPECT_NE(GetIDFromString(longName.c_str()), GetIDFromString(other.c_str()));
}

TEST_F(SndEngineTest, InitNeedsTheMemoryAndStreamManagersAndRunsOnce)
{
    SND::ISndStreamMgr::m_pStreamMgr->Destroy();
    EXPECT_EQ(Init(nullptr, nullptr), SND_StreamMgrNotInitialized);
    EXPECT_FALSE(IsInitialized());
    // Refused calls queue nothing while the engine is down.
    EXPECT_EQ(RegisterGameObj(100), SND_Fail);
    EXPECT_EQ(SetState("Music", "none"), SND_Fail);
    EXPECT_EQ(PostEvent(GetIDFromString("Play_Song"), 100, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(RenderAudio(), SND_Fail);
    SND::StreamMgr::SndStreamMgrSettings streams;
    SND::StreamMgr::GetDefaultSettings(streams);
    ASSERT_NE(SND::StreamMgr::Create(streams), nullptr);
    start();
    EXPECT_TRUE(IsInitialized());
    EXPECT_EQ(Init(nullptr, nullptr), SND_Fail);  // already running
    Term();
    EXPECT_FALSE(IsInitialized());
    EXPECT_EQ(g_pAudioMgr, nullptr);
}

TEST_F(SndEngineTest, RefusedArgumentsQueueNothing)
{
    start();
    uint32_t renders = mgr().GetRenderCount();
    EXPECT_EQ(RegisterGameObj(0), SND_Fail);
    EXPECT_EQ(RegisterGameObj(kSndInvalidGameObject), SND_Fail);
    EXPECT_EQ(UnregisterGameObj(0), SND_Fail);
    SndEnvironmentValue four[4] = {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}};
    EXPECT_EQ(SetGameObjectEnvironmentsValues(100, four, 4), SND_InvalidParameter);
    SndEnvironmentValue twice[2] = {{7, 0.5f}, {7, 0.25f}};
    EXPECT_EQ(SetGameObjectEnvironmentsValues(100, twice, 2), SND_InvalidParameter);
    EXPECT_EQ(SetSwitch("Group", nullptr, 100), SND_IDNotFound);
    EXPECT_EQ(SetRTPCValue(static_cast<const char*>(nullptr), 1.0f, 100, 0, 4), SND_IDNotFound);
    EXPECT_EQ(SetVolumeThresholdInternal(-100.0f, 1), SND_InvalidParameter);
    EXPECT_EQ(SetVolumeThresholdInternal(3.0f, 1), SND_InvalidParameter);
    EXPECT_EQ(SetMaxNumVoicesLimitInternal(0, 1), SND_InvalidParameter);
    int32_t position;
    EXPECT_EQ(GetSourcePlayPosition(1, nullptr, false), SND_InvalidParameter);
    (void)position;
    EXPECT_EQ(SeekOnEvent(GetIDFromString("Not_Loaded"), 100, 0, false), SND_Fail);
    EXPECT_EQ(PostEvent(GetIDFromString("Not_Loaded"), 100, 0, nullptr, nullptr, nullptr), 0u);
    RenderAudio();  // nothing was queued: no batch
    EXPECT_EQ(mgr().GetRenderCount(), renders);
}

TEST_F(SndEngineTest, VolumeThresholdKeepsTheStrongerPriority)
{
    start();
    EXPECT_EQ(SetVolumeThresholdInternal(-40.0f, 2), SND_Success);
    EXPECT_FLOAT_EQ(g_fVolumeThresholdDB, -40.0f);
    EXPECT_NEAR(g_fVolumeThreshold, 0.01f, 1e-6f);
    EXPECT_EQ(SetVolumeThresholdInternal(-20.0f, 3), SND_Success);
    EXPECT_FLOAT_EQ(g_fVolumeThresholdDB, -40.0f);  // priority 3 does not replace 2
}

TEST_F(SndEngineTest, NothingRunsUntilRenderAudioClosesTheBatch)
{
    start();
    EXPECT_EQ(RegisterGameObj(100, "Dancer"), SND_Success);
    AXControlTick(20);  // many audio frames, no RenderAudio
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(handled(SndQueuedMsgType_RegisterGameObj), 0u);
    EXPECT_EQ(RenderAudio(), SND_Success);
    RegisterGameObj(101);  // after the batch: waits for the next one
    AXControlTick(1);
    EXPECT_EQ(registered(), 1u);
    EXPECT_EQ(handled(SndQueuedMsgType_RegisterGameObj), 1u);
    RenderAudio();
    AXControlTick(1);
    EXPECT_EQ(registered(), 2u);
    EXPECT_EQ(mgr().GetBufferTick(), 23u);  // every frame rendered
}

TEST_F(SndEngineTest, TwoRendersBetweenFramesRunBothBatchesInTheNextPass)
{
    start();
    // RenderAudio wakes the audio thread itself; hold it off with the main
    // lock so that both batches wait for one pass.
    OSLockMutex(&g_csMain);
    RegisterGameObj(100);
    RenderAudio();
    RegisterGameObj(101);
    SndSoundPosition p = {{1, 2, 3}, {0, 0, 1}};
    SetPosition(101, p, kSndInvalidGameObject);
    RenderAudio();
    EXPECT_EQ(registered(), 0u);
    OSUnlockMutex(&g_csMain);
    AXControlTick(1);
    EXPECT_EQ(registered(), 2u);
    EXPECT_EQ(mgr().GetProcessedCount(), mgr().GetRenderCount());
    CSndRegisteredObj* obj = g_pRegistryMgr->GetObjAndAddref(101);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(obj->positionCount, 1u);
    EXPECT_EQ(obj->positions[0].position[2], 3.0f);
    obj->Release();
    UnregisterAllGameObj();
    RenderAudio();
    AXControlTick(1);
    EXPECT_EQ(registered(), 0u);
}

TEST_F(SndEngineTest, GlobalStopAllRunsWithoutTheGamesRender)
{
    start();
    EXPECT_EQ(StopAll(100), SND_Success);
    AXControlTick(2);
    EXPECT_EQ(handled(SndQueuedMsgType_StopAll), 0u);  // one object: waits for the game
    EXPECT_EQ(StopAll(kSndInvalidGameObject), SND_Success);
    AXControlTick(1);
    EXPECT_EQ(handled(SndQueuedMsgType_StopAll), 2u);
}

TEST_F(SndEngineTest, AFullQueueBlocksTheWriterUntilAPassEmptiesIt)
{
    start(4096);  // two chunks of 2 KB
    const int kMessages = 2000;
    std::atomic<int> written{0};
    struct SWriter {
        static void* run(void* arg)
        {
            std::atomic<int>* count = static_cast<std::atomic<int>*>(arg);
            for (int i = 0; i < kMessages; ++i) {
                SetGameObjectDryLevelValue(100, 0.5f);
                count->fetch_add(1);
            }
            return nullptr;
        }
    };
    static OSThread writer;
    ASSERT_TRUE(OSCreateThread(&writer, SWriter::run, &written, nullptr, 0x4000, 16, 0));
    OSResumeThread(&writer);
    ASSERT_TRUE(OSJoinThread(&writer, nullptr));
    // No RenderAudio was called: only the full queue let the passes run.
    EXPECT_EQ(written.load(), kMessages);
    EXPECT_LE(mgr().GetChunkCount(), 2u);
    EXPECT_GT(handled(SndQueuedMsgType_GameObjDryLevel), 0u);
    RenderAudio();
    AXControlTick(1);
    EXPECT_EQ(handled(SndQueuedMsgType_GameObjDryLevel), uint32_t(kMessages));
}

TEST_F(SndEngineTest, TheRingGrowsChunkByChunkWhileWritersRunAhead)
{
    start();
    for (int i = 0; i < 500; ++i)
        SetGameObjectDryLevelValue(100, 0.5f);
    EXPECT_GT(mgr().GetChunkCount(), 2u);
    RenderAudio();
    AXControlTick(1);
    EXPECT_EQ(handled(SndQueuedMsgType_GameObjDryLevel), 500u);
}

TEST_F(SndEngineTest, InMemoryBanksAreCheckedAndLoadedSynchronously)
{
    start();
    uint32_t bankID = 0;
    alignas(32) static uint8_t buffer[256];
    EXPECT_EQ(LoadBank(buffer + 1, 100, bankID), SND_InvalidParameter);  // odd address
    EXPECT_EQ(LoadBank(buffer, 23, bankID), SND_InvalidParameter);       // 23 bytes
    EXPECT_EQ(LoadBank(nullptr, 100, bankID), SND_InvalidParameter);
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
        SNDRESULT expected;
    };
    const SCase cases[] = {
        {"good", CBankBuilder(0x1234).chunk("HIRC", {0, 0, 0, 0}).build(), SND_Success},
        {"again", CBankBuilder(0x1234).build(), 69},
        {"old version", CBankBuilder(0x99, 55).build(), SND_WrongBankVersion},
        {"chunk past the end", CBankBuilder(0x77).chunk("DATA", {1, 2, 3, 4}).build(1), 7},
        {"no header", CBankBuilder(0x78).build(), 7},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        if (!strcmp(c.name, "no header"))
            memcpy(bytes.data(), "XXXX", 4);
        ASSERT_LE(bytes.size(), sizeof buffer);
        memcpy(buffer, bytes.data(), bytes.size());
        EXPECT_EQ(LoadBank(buffer, uint32_t(bytes.size()), bankID), c.expected) << c.name;
    }
    EXPECT_EQ(g_pBankManager->GetLoadedCount(), 1u);
    SndMemPoolId pool = 0;
    EXPECT_EQ(UnloadBank(0x1234, &pool), SND_Success);
    EXPECT_EQ(pool, kSndInvalidPoolId);
    EXPECT_EQ(UnloadBank(0x1234, nullptr), SND_Success);  // a bank not loaded is answered at once
    EXPECT_EQ(ClearBanks(), SND_Success);
}

std::atomic<int> gBankCallbacks{0};
std::atomic<uint32_t> gBankResult{0};
void onBank(uint32_t, SNDRESULT result, SndMemPoolId, void*)
{
    gBankResult.store(result);
    gBankCallbacks.fetch_add(1);
}

TEST_F(SndEngineTest, BanksByNameAreNamedByTheirStem)
{
    start();
    uint32_t a = 0, b = 0;
    gBankCallbacks = 0;
    EXPECT_EQ(LoadBank("Global.bnk", onBank, nullptr, kSndInvalidPoolId, a), SND_Success);
    EXPECT_EQ(LoadBank("GLOBAL", onBank, nullptr, kSndInvalidPoolId, b), SND_Success);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, GetIDFromString("global"));
    while (gBankCallbacks.load() < 2)
        OSYieldThread();
    EXPECT_EQ(gBankResult.load(), SND_Fail);  // no resolver is set to find the file
}

TEST_F(SndEngineTest, TheAudioThreadRendersEveryFrameTheHardwareCounted)
{
    start();
    uint32_t before = mgr().GetBufferTick();
    // Five audio frames signalled while the thread is held off: it catches
    // up in one pass.
    OSLockMutex(&g_csMain);
    for (int i = 0; i < 5; ++i)
        CSndLEngine::CallbackAudioFrame();
    EXPECT_EQ(mgr().GetBufferTick(), before);
    OSUnlockMutex(&g_csMain);
    ASSERT_TRUE(OSControlWaitThreadsAsleep(5000));
    EXPECT_EQ(mgr().GetBufferTick(), before + 5);
    EXPECT_EQ(CSndLEngine::GetNumBufferNeededAndSubmit(), 0u);
    AXControlTick(3);
    EXPECT_EQ(mgr().GetBufferTick(), before + 8);
}

// A loaded event with no actions.
CSndEvent* emptyEvent(uint32_t id)
{
    CSndEvent* event = CSndEvent::CreateNoIndex(id);
    event->AddToIndex();
    return event;
}

TEST_F(SndEngineTest, PostedEventsTakePlayingIDsThatEndWithTheirMessage)
{
    start();
    uint32_t id = GetIDFromString("Play_Music");
    CSndEvent* event = emptyEvent(id);
    SndPlayingID first = PostEvent(id, 5, 0, nullptr, nullptr, nullptr);
    SndExternalSourceInfo source = {{1, 2}, "media\\voice.wem", {0, 0, 0}};
    SndPlayingID second = PostEvent(id, 5, 0, nullptr, nullptr, 1, &source);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(event->refCount, 3);  // each message holds one
    EXPECT_TRUE(g_pPlayingMgr->IsActive(first));
    EXPECT_EQ(SeekOnEvent(id, 5, 1000, true), SND_Success);
    RenderAudio();
    AXControlTick(1);
    // No action holds them: the playing IDs end with the messages.
    EXPECT_FALSE(g_pPlayingMgr->IsActive(first));
    EXPECT_EQ(g_pPlayingMgr->GetCount(), 0u);
    EXPECT_EQ(event->refCount, 1);
    EXPECT_EQ(handled(SndQueuedMsgType_Event), 2u);
    EXPECT_EQ(handled(SndQueuedMsgType_Seek), 1u);
    event->Release();
    EXPECT_EQ(g_pIndex->tables[eSndIndex_Events].count, 0u);
    EXPECT_EQ(PostEvent(id, 5, 0, nullptr, nullptr, nullptr), 0u);
}

TEST_F(SndEngineTest, MessagesLeftInTheQueueAtTermDropTheirReferences)
{
    start();
    uint32_t id = GetIDFromString("Play_Crowd");
    CSndEvent* event = emptyEvent(id);
    event->AddRef();  // the test's own
    EXPECT_NE(PostEvent(id, 5, 0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(event->refCount, 3);
    Term();  // never rendered: dropped, not carried out
    EXPECT_EQ(event->refCount, 2);  // the index's and the test's
    delete event;
}

}  // namespace
