// Environmental buses over many frames, heard in the mix: a sound paused
// long enough for its bus to expire and resumed, and a game object moved
// through more environments than there are auxiliary buses.
#include "tests/sound/objects/snd_gain_fx_fixture.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

#include <algorithm>
#include <string>

namespace {

// Renders a looping square wave whose game object sends to one of four gain effects, and checks
// after runs of frames which environments hold an auxiliary bus, how many effect instances live
// and how loud the mix is. SetUp loads one bank with the effects, buses, sound and play event; the
// tests then choose the environment with sendTo, start the sound with postPlay and pause or resume
// it with transport. Levels are compared with a peak measured earlier in the same test, so no
// absolute loudness is assumed.
const uint32_t kEfMaster = 0x7C0, kEfEnvBus = 0x7C1, kEfSound = 0x9C1, kEfAction = 0x9C2, kEfEvent = 0x9C3;
const uint32_t kEfMedia = 0x8C00, kEfObject = 310;
const uint32_t kEfEnvs[4] = {0x4C0, 0x4C1, 0x4C2, 0x4C3};  // gains 1.0, 0.0, 0.5, 1.0
const float kEfGains[4] = {1.0f, 0.0f, 0.5f, 1.0f};
// 99 ms over 33 frames makes a frame 3 ms. The render counts below depend on this: 60 frames (180
// ms) outlast a tail, while 27 frames (81 ms) do not.
const uint32_t kEfTailMs = 99;  // 33 frames

class SndEnvFlowTest : public SndGainFxFixture {
protected:
    void SetUp() override
    {
        SndGainFxFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // tested here before the bank is built.
        if (HasFatalFailure())
            return;
        CHircBuilder items;
        items.bus(kEfMaster);
        for (int i = 0; i < 4; ++i) {
            SBankFx set;
            set.id = kEfEnvs[i];
            set.pluginID = kGainFxKey;
            set.params = gainFxBlock(kEfGains[i], kEfTailMs);
            items.item(18, bankFxBody(set));
        }
        SBankBus env;
        env.id = kEfEnvBus;
        env.parent = kEfMaster;
        env.environmental = 1;
        SBankNode n;
        n.bus = kEfEnvBus;
        SBankSource source;
        source.sourceID = kEfMedia;
        SBankLoop forever;
        // A loop count of 0 repeats without end, so silence in the mix comes from pausing or
        // stopping and not from the media running out.
        forever.count = 0;
        SBankAction play;
        play.id = kEfAction;
        play.target = kEfSound;
        items.bus(env).sound(kEfSound, source, n, forever).action(play).event(kEfEvent, {kEfAction});
        const HostVector<SBankMedia> media = {{kEfMedia, bankRifxWave(sndSquareWave(3200))}};
        ASSERT_EQ(load(CBankBuilder(0xBC0).media(media).hirc(items).bytes()), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kEfObject), SND_Success);
        AXControlOutputBuffer();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndGainFxFixture::TearDown();
    }
    static void sendTo(uint32_t env)
    {
        const SndEnvironmentValue values[1] = {{env, 0.5f}};
        ASSERT_EQ(SND::SoundEngine::SetGameObjectEnvironmentsValues(kEfObject, values, 1), SND_Success);
    }
    static void postPlay() { ASSERT_NE(SND::SoundEngine::PostEvent(kEfEvent, kEfObject, 0, nullptr, nullptr, nullptr), 0u); }
    static void transport(bool pause)
    {
        // The renderer is called directly rather than through an event, so the global lock is held
        // here from the node lookup until its reference is released.
        OSLockMutex(&g_csMain);
        CSndAudioNode* found = sndGetAudioNodeAndAddRef(kEfSound);
        CSndSoundBase* sound = static_cast<CSndSoundBase*>(static_cast<CSndParameterNodeBase*>(found));
        TransParams none = {0, eSndCurve_Linear};
        if (pause)
            CSndURenderer::Pause(sound, nullptr, none, 0);
        else
            CSndURenderer::Resume(sound, nullptr, none, true, 0);
        found->Release();
        OSUnlockMutex(&g_csMain);
    }
    // The environments that hold an auxiliary bus now, by index in kEfEnvs.
    static std::string busesHeld()
    {
        std::string held;
        for (uint32_t slot = 0; slot < CSndLEngine::EnvSlotCount(); ++slot)
            if (CSndVPLMixBusNode* bus = CSndLEngine::EnvBus(slot))
                for (int i = 0; i < 4; ++i)
                    if (bus->EnvironmentID() == kEfEnvs[i])
                        held += char('0' + i);
        // Sorting makes the text independent of which slot each environment got. Two buses of one
        // environment would show as a doubled digit.
        std::sort(held.begin(), held.end());
        return held;
    }
};

TEST_F(SndEnvFlowTest, ASoundPausedPastItsBusesTailGetsTheBusBackWhenResumed)
{
    sendTo(kEfEnvs[0]);
    postPlay();
    sndRenderFrames(60);
    ASSERT_EQ(busesHeld(), "0");
    const int32_t full = axPeakOfLastFrames(8);
    // Without a signal here, the later comparison with this peak would pass on silence.
    ASSERT_GT(full, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        transport(true);
        sndRenderFrames(60);
        // Nothing sends while paused: silence, and the bus has gone.
        EXPECT_EQ(axPeakOfLastFrames(8), 0);
        EXPECT_EQ(busesHeld(), "");
        EXPECT_EQ(gGainFxStats.instances, 0u);
        transport(false);
        sndRenderFrames(60);
        EXPECT_EQ(busesHeld(), "0");
        EXPECT_EQ(gGainFxStats.instances, 1u);
        EXPECT_NEAR(axPeakOfLastFrames(8), full, 2);
    }
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(60);
    EXPECT_EQ(busesHeld(), "");
}

TEST_F(SndEnvFlowTest, MovingThroughMoreEnvironmentsThanBusesEndsOnTheLastOneHeardWhole)
{
    // The last environment alone first, for its level.
    sendTo(kEfEnvs[3]);
    postPlay();
    sndRenderFrames(60);
    const int32_t alone = axPeakOfLastFrames(8);
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(60);
    ASSERT_EQ(busesHeld(), "");
    // Each environment for nine frames (sends follow every eighth): their
    // tails keep three buses busy when the fourth is asked for.
    postPlay();
    for (int i = 0; i < 4; ++i) {
        sendTo(kEfEnvs[i]);
        sndRenderFrames(9);
    }
    // Environment 0 lost its send at frame 9 and this is frame 36: 27 frames, under its 33-frame
    // tail, so its bus is still held and environment 3 has none.
    EXPECT_EQ(busesHeld(), "012");
    // Once the tails have ended, the sound gets its bus for environment 3 without another sendTo.
    sndRenderFrames(80);
    EXPECT_EQ(busesHeld(), "3");
    EXPECT_EQ(gGainFxStats.instances, 1u);
    EXPECT_NEAR(axPeakOfLastFrames(8), alone, 2);
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(60);
    EXPECT_EQ(busesHeld(), "");
    EXPECT_EQ(gGainFxStats.instances, 0u);
}

}  // namespace
