// The motion device pipeline with a test device: adding and removing
// devices, which motion sources then play, and how a played motion
// instance's samples reach the device's buffers through its motion bus's
// splitter.
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_feedback_node.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_splitter_bus.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_math.h"
#include "sound/snd_memory.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/objects/snd_test_motion_device.h"

#include <gtest/gtest.h>

namespace {

const uint32_t kDevMotionBus = 0x4450;
const uint32_t kDevAudioBus = 0x4451;
const uint32_t kDevSource = 0x4452;
const uint32_t kDevCompany = 1;
const uint32_t kDevPlugin = 2;  // the device ID the source targets

class SndFeedbackDeviceTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        ASSERT_EQ(CTestMotionDevice::Register(kDevCompany, kDevPlugin, &mLog), SND_Success);
        // A motion source of the device under a motion bus of -6 dB, another
        // source targeting a device no player has.
        CHircBuilder items;
        items.motion = true;
        SBankMotionNode m;
        m.id = kDevSource;
        SBankMotionSource mine;
        mine.company = kDevCompany;
        mine.device = kDevPlugin;
        mine.source.sourceID = 0x4453;
        SBankMotionSource other = mine;
        other.device = 9;
        other.source.sourceID = 0x4454;
        m.sources = {mine, other};
        m.node.bus = kDevAudioBus;
        m.node.motionBus = kDevMotionBus;
        items.item(16, sndBusBody(kDevMotionBus, 0, -6.0f, true))
            .item(8, sndBusBody(kDevAudioBus, 0, 0, true))
            .item(17, bankMotionNodeBody(m, true));
        ASSERT_EQ(loadItems(items), SND_Success);
        CSndListener::SetListenerPipeline(0, true, true);
    }
    void TearDown() override
    {
        CSndListener::SetListenerPipeline(0, true, false);
        SndNodeFixture::TearDown();
    }
    STestMotionLog mLog;
};

TEST_F(SndFeedbackDeviceTest, DevicesComeAndGoPerPlayer)
{
    OSLockMutex(&g_csMain);
    CSndFeedbackDeviceMgr* mgr = CSndFeedbackDeviceMgr::Create();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(CSndFeedbackDeviceMgr::Create(), mgr);  // one manager
    EXPECT_FALSE(mgr->IsFeedbackEnabled());
    int data = 7;
    const struct {
        const char* name;
        uint8_t player;
        uint32_t company, plugin;
        SNDRESULT result;
    } cases[] = {
        {"player 1's device", 1, kDevCompany, kDevPlugin, SND_Success},
        {"the same again: nothing new", 1, kDevCompany, kDevPlugin, SND_Success},
        {"a bus nobody registered", 0, kDevCompany, 77, SND_Fail},
        {"a fifth player", 4, kDevCompany, kDevPlugin, SND_InvalidParameter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mgr->AddPlayerFeedbackDevice(c.player, c.company, c.plugin, &data), c.result) << c.name;
    EXPECT_TRUE(mLog.initialised);
    EXPECT_EQ(mLog.player, 1);
    EXPECT_EQ(mLog.deviceData, &data);
    EXPECT_TRUE(mgr->IsFeedbackEnabled());
    EXPECT_TRUE(mgr->IsDeviceActive(kDevCompany, kDevPlugin));
    EXPECT_FALSE(mgr->IsDeviceActive(kDevCompany, 9));
    EXPECT_EQ(mgr->PlayerMask(), 2);
    EXPECT_EQ(mgr->PlayerCount(), 2);
    mgr->CommandTick();
    mgr->Stop();
    EXPECT_EQ(mLog.ticks, 1u);
    EXPECT_EQ(mLog.stops, 1u);
    mgr->RemovePlayerFeedbackDevice(1, kDevCompany, kDevPlugin);
    EXPECT_TRUE(mLog.ended);
    EXPECT_FALSE(mgr->IsFeedbackEnabled());
    EXPECT_EQ(mgr->PlayerCount(), 0);
    // A bus whose set-up fails is ended and not added.
    STestMotionLog failing;
    failing.initResult = SND_Fail;
    CTestMotionDevice::Log() = &failing;
    EXPECT_EQ(mgr->AddPlayerFeedbackDevice(0, kDevCompany, kDevPlugin, nullptr), SND_Fail);
    EXPECT_TRUE(failing.ended);
    EXPECT_FALSE(mgr->IsFeedbackEnabled());
    CSndFeedbackDeviceMgr::Destroy();
    EXPECT_EQ(CSndFeedbackDeviceMgr::Get(), nullptr);
    OSUnlockMutex(&g_csMain);
}

// The effects manager makes a player's motion bus: set up with the
// player's device data, or nothing at all when it is not registered or its
// set-up fails (the failed bus is ended and its memory given back).
TEST_F(SndFeedbackDeviceTest, AllocFeedbackBusMakesASetUpBusOrNothing)
{
    OSLockMutex(&g_csMain);
    const SndMemPoolId pool = SndFXMemAlloc::m_instanceLower.Pool();
    SND::MemoryMgr::PoolMemInfo before = {};
    SND::MemoryMgr::GetPoolMemoryUsed(pool, before);
    int data = 3;
    struct {
        const char* name;
        uint32_t plugin;
        SNDRESULT init;
        SNDRESULT result;
    } cases[] = {
        {"registered, set up", kDevPlugin, SND_Success, SND_Success},
        {"not registered", 77, SND_Success, SND_Fail},
        {"set-up fails", kDevPlugin, SND_Fail, SND_Fail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        STestMotionLog log;
        log.initResult = c.init;
        CTestMotionDevice::Log() = &log;
        SND::ISndMotionMixBus* bus = reinterpret_cast<SND::ISndMotionMixBus*>(uintptr_t(1));
        EXPECT_EQ(CSndEffectsMgr::AllocFeedbackBus(kDevCompany, c.plugin, nullptr, 2, bus, &data), c.result);
        EXPECT_EQ(bus != nullptr, c.result == SND_Success);
        EXPECT_EQ(log.initialised, c.plugin == kDevPlugin);
        EXPECT_EQ(log.ended, c.init == SND_Fail);
        if (bus) {
            EXPECT_EQ(log.player, 2);
            EXPECT_EQ(log.deviceData, &data);
            CSndEffectsMgr::FreeFeedbackBus(bus);
            EXPECT_TRUE(log.ended);
        }
    }
    SND::MemoryMgr::PoolMemInfo after = {};
    SND::MemoryMgr::GetPoolMemoryUsed(pool, after);
    EXPECT_EQ(after.uUsed, before.uUsed) << "every bus given back";
    CTestMotionDevice::Log() = &mLog;
    OSUnlockMutex(&g_csMain);
}

// A played motion source makes one instance, for the source whose device a
// player has; its samples reach that player's device through the splitter
// of its motion bus at the motion bus's level, ramping up over the first
// buffer 8 samples at a time.
TEST_F(SndFeedbackDeviceTest, APlayedMotionSoundReachesTheDevicesBuffers)
{
    OSLockMutex(&g_csMain);
    CSndFeedbackDeviceMgr* mgr = CSndFeedbackDeviceMgr::Create();
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->AddPlayerFeedbackDevice(0, kDevCompany, kDevPlugin, nullptr), SND_Success);
    CSndFeedbackNode* source = node<CSndFeedbackNode>(kDevSource);
    ASSERT_NE(source, nullptr);
    SndPBIParams params = {};
    params.playingID = 1;
    EXPECT_EQ(source->Play(params), SND_Success);
    ASSERT_EQ(CSndURenderer::PBICount(), 1u);
    CSndPBI* pbi = CSndURenderer::FirstPBI();
    EXPECT_TRUE(pbi->IsForFeedbackPipeline());
    EXPECT_EQ(pbi->GetSource(), source->Source(0));
    EXPECT_EQ(mgr->GetActivePlayers(pbi), 1u);
    // The source's volume offset is the instance's starting volume: a
    // change reaches it at once and stays through a refresh.
    const float before = pbi->GetVolume();
    source->SetSourceVolumeOffset(0x4453, -2.0f);
    EXPECT_FLOAT_EQ(pbi->GetVolume(), before - 2.0f);
    pbi->RecalcNotification();
    EXPECT_FLOAT_EQ(pbi->GetVolume(), before - 2.0f);
    source->SetSourceVolumeOffset(0x4453, 0.0f);

    SndFeedbackParams* p = pbi->GetFeedbackParameters();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pBus, node<CSndAudioNode>(kDevMotionBus));
    EXPECT_FLOAT_EQ(p->m_fMotionVolume, -6.0f);

    // 16 samples of 1.0 on one channel, panned all to the first component.
    float samples[CTestMotionDevice::kFrames];
    for (float& s : samples)
        s = 1.0f;
    SndRunningVPL vpl = {};
    vpl.pbi = pbi;
    vpl.buffer = {samples, 4, CTestMotionDevice::kFrames};
    vpl.mix.channel[0].volumes[0] = 1.0f;
    vpl.ready = true;
    EXPECT_EQ(mgr->ConsumeVPL(vpl), SND_Success);
    mgr->RenderData();
    EXPECT_EQ(mgr->ConsumeVPL(vpl), SND_Success);
    mgr->RenderData();
    // Nothing mixed: the device renders without a buffer.
    mgr->RenderData();
    EXPECT_EQ(mLog.renders, 3u);
    ASSERT_EQ(mLog.buffers.size(), 2u);
    const float g = SndMath::dBToLin(-6.0f);
    for (uint32_t f = 0; f < CTestMotionDevice::kFrames; ++f) {
        EXPECT_FLOAT_EQ(mLog.buffers[0][f], f < 8 ? g / 2 : g) << f;  // the ramp from 0
        EXPECT_FLOAT_EQ(mLog.buffers[1][f], g) << f;                    // then steady
        EXPECT_EQ(mLog.buffers[0][CTestMotionDevice::kFrames + f], 0.0f);  // the second channel gets nothing
    }
    // A buffer of more channels than the instance has gains for mixes only
    // those it has gains for.
    float stereo[2 * CTestMotionDevice::kFrames];
    for (uint32_t f = 0; f < 2 * CTestMotionDevice::kFrames; ++f)
        stereo[f] = f < CTestMotionDevice::kFrames ? 1.0f : 100.0f;
    SndRunningVPL wide = vpl;
    wide.buffer = {stereo, 3, CTestMotionDevice::kFrames};
    EXPECT_EQ(p->ChannelCount(), 1u);
    EXPECT_EQ(mgr->ConsumeVPL(wide), SND_Success);
    mgr->RenderData();
    ASSERT_EQ(mLog.buffers.size(), 3u);
    EXPECT_EQ(mLog.buffers[2], mLog.buffers[1]);
    // A player whose port no listener feeds gets nothing.
    CSndListener::SetListenerPipeline(0, true, false);
    EXPECT_EQ(mgr->GetActivePlayers(pbi), 0u);
    mgr->ConsumeVPL(vpl);
    mgr->RenderData();
    EXPECT_EQ(mLog.buffers.size(), 3u);
    OSUnlockMutex(&g_csMain);
    EXPECT_EQ(sndStopEveryPBI(), 0u);
}

}  // namespace
