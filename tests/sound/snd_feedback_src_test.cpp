// Motion sources rendered by a plug-in in the running engine: with a
// player's device added, a played motion source's tone plug-in renders
// every 8th frame and its samples reach the device at the motion bus's
// level, ending with the plug-in; without a device nothing renders.
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_feedback_device_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_listener.h"
#include "sound/snd_math.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_test_motion_device.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"
#include "tests/support/tone_source_plugin.h"

#include <cmath>

namespace {

using namespace sndtest;

const uint32_t kGenMotionBus = 0x8531, kGenAudioBus = 0x8532, kGenSource = 0x8533, kGenFx = 0x8534;
const uint32_t kGenPlay = 0xE531;
const uint32_t kGenCompany = 1, kGenDevice = 2;
const float kGenHz = 4000.0f, kGenAmplitude = 0.5f;

class SndFeedbackSrcTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        gToneStats = SToneStats();
        const SNDRESULT toneReg = SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeSource, kToneCompanyID,
                                                                kTonePluginID, toneCreate, toneCreateParams);
        ASSERT_TRUE(toneReg == SND_Success || toneReg == SND_Fail);
        const SNDRESULT device = CTestMotionDevice::Register(kGenCompany, kGenDevice, &mLog);
        ASSERT_TRUE(device == SND_Success || device == SND_Fail);
        // A motion source whose one source is the tone plug-in, under a
        // motion bus of -6 dB.
        SBankMotionNode m;
        m.id = kGenSource;
        SBankMotionSource tone;
        tone.company = kGenCompany;
        tone.device = kGenDevice;
        tone.source.pluginID = kToneKey;
        tone.source.sourceID = kGenFx;
        m.sources = {tone};
        m.node.bus = kGenAudioBus;
        m.node.motionBus = kGenMotionBus;
        CHircBuilder items;
        items.motion = true;
        items.item(16, sndBusBody(kGenMotionBus, 0, -6.0f, true))
            .item(8, sndBusBody(kGenAudioBus, 0, 0, true))
            .item(17, bankMotionNodeBody(m, true));
        CBankBuilder bank(0xB35);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        action(0x8540, 0x4011, kGenSource);
        event(kGenPlay, {0x8540});
        registerObject(100);
        CSndListener::SetListenerPipeline(0, true, true);
    }
    void TearDown() override
    {
        CSndListener::SetListenerPipeline(0, true, false);
        SndEventTest::TearDown();
    }
    // The custom effect the motion source names, with the tone's parameters.
    void toneEffect(uint32_t frames)
    {
        CSndFxCustom* fx = CSndFxCustom::Create(kGenFx);
        ASSERT_NE(fx, nullptr);
        owned.push_back(fx);
        SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceUpper;
        auto* params = static_cast<SND::ISndPluginParam*>(toneCreateParams(allocator));
        ASSERT_NE(params, nullptr);
        const HostBytes block = toneBlock(kGenHz, kGenAmplitude, frames, 4);
        ASSERT_EQ(params->Init(allocator, block.data(), uint32_t(block.size())), SND_Success);
        fx->SetFX(kToneKey, params);
    }
    void addDevice()
    {
        OSLockMutex(&g_csMain);
        CSndFeedbackDeviceMgr* devices = CSndFeedbackDeviceMgr::Create();
        const SNDRESULT r = devices ? devices->AddPlayerFeedbackDevice(0, kGenCompany, kGenDevice, nullptr) : SND_Fail;
        OSUnlockMutex(&g_csMain);
        ASSERT_EQ(r, SND_Success);
    }
    // The tone plug-in's frame n as an f32 sample.
    static float toneSample(uint32_t n)
    {
        const double phase = 2.0 * M_PI * kGenHz * double(n) / 32000.0;
        return float(std::lround(32767.0 * kGenAmplitude * std::sin(phase))) / 32768.0f;
    }
    STestMotionLog mLog;
};

// The device gets two frames of the tone every 8th audio frame, on both of
// its channels (a centred mono source) at the motion bus's -6 dB.
TEST_F(SndFeedbackSrcTest, TheDeviceGetsThePluginsSamplesAtTheBusGain)
{
    addDevice();
    toneEffect(0);
    post(kGenPlay, 100);
    frames(64);
    ASSERT_GE(mLog.buffers.size(), 4u);
    EXPECT_LE(mLog.buffers.size(), 9u);  // every 8th frame, not every frame
    EXPECT_EQ(gToneStats.lastMaxFrames, 2u);
    EXPECT_EQ(gToneStats.lastChannelMask, 4u);
    const float g = SndMath::dBToLin(-6.0f);
    const uint32_t frames = CTestMotionDevice::kFrames;
    for (size_t b = 0; b < mLog.buffers.size(); ++b) {
        const std::vector<float>& got = mLog.buffers[b];
        ASSERT_EQ(got.size(), 2u * frames);
        for (uint32_t c = 0; c < 2; ++c) {
            for (uint32_t f = 0; f < 2; ++f)
                EXPECT_NEAR(got[c * frames + f], g * toneSample(uint32_t(2 * b + f)), 1e-5f) << b << " " << c << " " << f;
            for (uint32_t f = 2; f < frames; ++f)
                EXPECT_EQ(got[c * frames + f], 0.0f) << b << " " << c << " " << f;
        }
    }
    // The samples are not all silent.
    float peak = 0.0f;
    for (const std::vector<float>& got : mLog.buffers)
        for (float s : got)
            peak = std::fabs(s) > peak ? std::fabs(s) : peak;
    EXPECT_NEAR(peak, g * kGenAmplitude, 1e-3f);
}

// A tone of 5 frames ends the instance after its last frame is mixed; the
// plug-in is not asked again.
TEST_F(SndFeedbackSrcTest, ThePluginsEndEndsTheInstanceAfterItsLastFrames)
{
    addDevice();
    toneEffect(5);
    post(kGenPlay, 100);
    frames(80);
    ASSERT_EQ(mLog.buffers.size(), 3u);  // frames 0-1, 2-3 and 4
    const uint32_t frames = CTestMotionDevice::kFrames;
    EXPECT_NEAR(mLog.buffers[2][0], SndMath::dBToLin(-6.0f) * toneSample(4), 1e-5f);
    EXPECT_EQ(mLog.buffers[2][1], 0.0f);
    EXPECT_EQ(mLog.buffers[2][frames + 1], 0.0f);
    EXPECT_EQ(gToneStats.executes, 3u);
    EXPECT_EQ(gToneStats.instances, 0u);  // the instance ended and freed it
}

// With no device manager the motion source plays nothing and no plug-in is
// made.
TEST_F(SndFeedbackSrcTest, WithoutADeviceNothingRenders)
{
    toneEffect(0);
    post(kGenPlay, 100);
    frames(64);
    EXPECT_TRUE(mLog.buffers.empty());
    EXPECT_EQ(gToneStats.executes, 0u);
    EXPECT_EQ(gToneStats.instances, 0u);
}

}  // namespace
