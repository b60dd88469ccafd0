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
#include "sound/objects/snd_urenderer.h"
#include "tests/support/bank_builder.h"
#include "tests/support/rifx_writer.h"
#include "tests/support/tone_source_plugin.h"

#include <cmath>

namespace {

using namespace sndtest;

const uint32_t kGenMotionBus = 0x8531, kGenAudioBus = 0x8532, kGenSource = 0x8533, kGenFx = 0x8534;
const uint32_t kGenPlay = 0xE531;
// The same tone an octave up (a node pitch of +1200 cents).
const uint32_t kGenHighSource = 0x8535, kGenPlayHigh = 0xE532;
// Motion sources of media in memory: 16-bit PCM (read), DSP-ADPCM (none).
const uint32_t kGenMediaSource = 0x8536, kGenMedia = 0x8537, kGenPlayMedia = 0xE533;
const uint32_t kGenAdpcmSource = 0x8538, kGenAdpcmMedia = 0x8539, kGenPlayAdpcm = 0xE534;
const uint32_t kGenMediaFrames = 960;  // 20 motion frames of 48 samples

int16_t genMediaSample(uint32_t i)
{
    return int16_t(int32_t(i * 37 % 20000) - 10000);
}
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
        SRifxMedia pcm;
        pcm.samples.resize(kGenMediaFrames);
        for (uint32_t i = 0; i < kGenMediaFrames; ++i)
            pcm.samples[i] = genMediaSample(i);
        SRifxMedia adpcm = pcm;
        adpcm.codec = SRifxMedia::eCodec_ADPCM;
        adpcm.samples.resize(966);
        SBankMotionNode media = m;
        media.id = kGenMediaSource;
        media.sources[0].source.pluginID = 0x10001;
        media.sources[0].source.streamType = 0;
        media.sources[0].source.sourceID = kGenMedia;
        media.loop.count = 1;
        SBankMotionNode adpcmNode = media;
        adpcmNode.id = kGenAdpcmSource;
        adpcmNode.sources[0].source.pluginID = 0x50001;
        adpcmNode.sources[0].source.sourceID = kGenAdpcmMedia;
        SBankMotionNode high = m;
        high.id = kGenHighSource;
        high.node.pitch.value = 1200.0f;
        CHircBuilder items;
        items.motion = true;
        items.item(16, sndBusBody(kGenMotionBus, 0, -6.0f, true))
            .item(8, sndBusBody(kGenAudioBus, 0, 0, true))
            .item(17, bankMotionNodeBody(m, true))
            .item(17, bankMotionNodeBody(high, true))
            .item(17, bankMotionNodeBody(media, true))
            .item(17, bankMotionNodeBody(adpcmNode, true));
        CBankBuilder bank(0xB35, 56, 1);  // a bank with motion links
        bank.media({{kGenMedia, writeRifx(pcm)}, {kGenAdpcmMedia, writeRifx(adpcm)}});
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        action(0x8540, 0x4011, kGenSource);
        event(kGenPlay, {0x8540});
        action(0x8541, 0x4011, kGenHighSource);
        event(kGenPlayHigh, {0x8541});
        action(0x8542, 0x4011, kGenMediaSource);
        event(kGenPlayMedia, {0x8542});
        action(0x8543, 0x4011, kGenAdpcmSource);
        event(kGenPlayAdpcm, {0x8543});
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
    // The tone plug-in's frame n as an f32 sample (at a playback rate).
    static float toneSample(uint32_t n, double rate = 1.0)
    {
        const double phase = 2.0 * M_PI * kGenHz * double(n) * rate / 32000.0;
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

// No voice resamples motion samples: the pitch reaches the plug-in as a
// playback rate, clamped as a voice's pitch is.
TEST_F(SndFeedbackSrcTest, TheMotionPitchReachesThePluginAsARate)
{
    addDevice();
    toneEffect(0);
    post(kGenPlayHigh, 100);
    frames(32);
    EXPECT_FLOAT_EQ(gToneStats.lastRate, 2.0f);
    ASSERT_GE(mLog.buffers.size(), 2u);
    const float g = SndMath::dBToLin(-6.0f);
    for (size_t b = 0; b < 2; ++b)
        for (uint32_t f = 0; f < 2; ++f)
            EXPECT_NEAR(mLog.buffers[b][f], g * toneSample(uint32_t(2 * b + f), 2.0), 1e-5f) << b << " " << f;
    frames(64);
    SND::SoundEngine::StopAll(100);
    frames(16);
    gToneStats.lastRate = 0.0f;
    post(kGenPlay, 100);
    frames(16);
    EXPECT_FLOAT_EQ(gToneStats.lastRate, 1.0f) << "no pitch, the recorded speed";
}

// The players a motion sound reaches are those whose ports both its game
// object's motion player mask and the listeners' feedback mask name.
TEST_F(SndFeedbackSrcTest, TheGameObjectsMotionPlayerMaskChoosesThePlayers)
{
    addDevice();
    toneEffect(0);
    CSndRegisteredObj* object = SND::SoundEngine::g_pRegistryMgr->GetObjAndAddref(100);
    ASSERT_NE(object, nullptr);
    struct SCase {
        uint8_t mask;
        bool heard;
    } cases[] = {{0x0F, true}, {0x01, true}, {0x0E, false}, {0x00, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(int(c.mask));
        object->motionPlayerMask = c.mask;
        mLog.buffers.clear();
        post(kGenPlay, 100);
        frames(32);
        float peak = 0.0f;
        for (const std::vector<float>& got : mLog.buffers)
            for (float v : got)
                peak = std::fabs(v) > peak ? std::fabs(v) : peak;
        EXPECT_EQ(peak > 0.1f, c.heard);
        SND::SoundEngine::StopAll(100);
        frames(16);
    }
    object->motionPlayerMask = 0x0F;
    object->Release();
}

// A motion source of PCM media in memory reads the media at its position,
// one sample every 48 output samples, until the media ends; a motion
// source of DSP-ADPCM media has no source and plays nothing.
TEST_F(SndFeedbackSrcTest, AMotionSourceOfMediaReadsItsSamples)
{
    addDevice();
    post(kGenPlayMedia, 100);
    frames(160);
    const uint32_t deviceFrames = CTestMotionDevice::kFrames;
    ASSERT_EQ(mLog.buffers.size(), 10u) << "20 motion frames, two a period";
    const float g = SndMath::dBToLin(-6.0f);
    for (size_t b = 0; b < mLog.buffers.size(); ++b)
        for (uint32_t f = 0; f < 2; ++f)
            for (uint32_t c = 0; c < 2; ++c)
                EXPECT_NEAR(mLog.buffers[b][c * deviceFrames + f], g * genMediaSample(uint32_t(48 * (2 * b + f))) / 32768.0f,
                            1e-5f)
                    << b << " " << f << " " << c;
    EXPECT_EQ(CSndURenderer::PBICount(), 0u) << "the instance ended with its media";
    mLog.buffers.clear();
    post(kGenPlayAdpcm, 100);
    frames(64);
    EXPECT_TRUE(mLog.buffers.empty());
    EXPECT_EQ(CSndURenderer::PBICount(), 0u);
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
