// Plug-in sources over many frames, heard in the mix: a tone of a set
// length paused and resumed part way, and stopped and started again, is
// heard for its whole length each time and no longer.
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/objects/snd_tone_fx_fixture.h"

#include <cmath>

namespace {

const uint32_t kPfBus = 0x8631, kPfFx = 0x8633, kPfSound = 0x8640;
const uint32_t kPfToneFrames = 6400;  // 200 ms, about 67 audio frames

class SndPluginFlowTest : public SndToneFxFixture {
protected:
    void SetUp() override
    {
        SndToneFxFixture::SetUp();
        if (HasFatalFailure())
            return;
        SBankSource tone;
        tone.pluginID = kToneKey;
        tone.sourceID = kPfFx;
        CHircBuilder items;
        items.bus(kPfBus).sound(kPfSound, tone, kPfBus);
        ASSERT_EQ(loadItems(items), SND_Success);
        makeTone(kPfFx, toneBlock(500.0f, 0.5f, kPfToneFrames, 4));
    }
    void TearDown() override
    {
        SndToneFxFixture::TearDown();
        EXPECT_EQ(gToneStats.instances, 0u);
    }
    static void transport(ESndActionParamType type)
    {
        OSLockMutex(&g_csMain);
        CSndAudioNode* found = sndGetAudioNodeAndAddRef(kPfSound);
        CSndSoundBase* sound = static_cast<CSndSoundBase*>(static_cast<CSndParameterNodeBase*>(found));
        TransParams none = {0, eSndCurve_Linear};
        if (type == eSndActionParam_Pause)
            CSndURenderer::Pause(sound, nullptr, none, 0);
        else if (type == eSndActionParam_Resume)
            CSndURenderer::Resume(sound, nullptr, none, true, 0);
        else
            CSndURenderer::Stop(sound, nullptr, none, 0);
        found->Release();
        OSUnlockMutex(&g_csMain);
    }
    static bool idle()
    {
        OSLockMutex(&g_csMain);
        const bool none = CSndURenderer::FirstPBI() == nullptr;
        OSUnlockMutex(&g_csMain);
        return none;
    }
    // The output samples in which the tone is heard (its samples near 0
    // are a few in a thousand).
    static uint32_t heardSamples()
    {
        uint32_t count = 0, heard = 0;
        const s16* samples = AXControlGetBuffer(&count);
        for (uint32_t i = 0; i < count; ++i)
            heard += std::abs(samples[2 * i]) > 100;
        return heard;
    }
    // Plays the tone to its end with a pause of pauseFrames after
    // playFrames; the samples heard. A pause silences the voice over its
    // volume ramp, which plays on meanwhile.
    uint32_t playWithPause(uint32_t playFrames, uint32_t pauseFrames)
    {
        AXControlOutputBuffer();
        EXPECT_EQ(sndPlayNode(kPfSound), SND_Success);
        if (pauseFrames) {
            AXControlTick(playFrames);
            transport(eSndActionParam_Pause);
            AXControlTick(pauseFrames);
            transport(eSndActionParam_Resume);
        }
        for (int i = 0; i < 300 && !idle(); ++i)
            AXControlTick(1);
        EXPECT_TRUE(idle());
        AXControlTick(4);
        const uint32_t heard = heardSamples();
        AXControlOutputNone();
        return heard;
    }
};

TEST_F(SndPluginFlowTest, APausedToneIsHeardForItsWholeLengthOnceResumed)
{
    const uint32_t whole = playWithPause(0, 0);
    EXPECT_NEAR(double(whole), double(kPfToneFrames), 0.05 * kPfToneFrames);
    // Paused early, in the middle, and near the end (past the last half
    // the plug-in renders), for long enough that the ring would be
    // rendered over many times if the plug-in ran on.
    const uint32_t at[] = {5, 30, 60};
    for (uint32_t frames : at) {
        SCOPED_TRACE(frames);
        EXPECT_NEAR(double(playWithPause(frames, 40)), double(whole), 0.02 * kPfToneFrames);
    }
    EXPECT_EQ(gToneStats.instances, 0u);
}

TEST_F(SndPluginFlowTest, AToneStoppedPartWayStartsAgainFromItsBeginning)
{
    const uint32_t whole = playWithPause(0, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        AXControlOutputBuffer();
        ASSERT_EQ(sndPlayNode(kPfSound), SND_Success);
        AXControlTick(20);
        transport(eSndActionParam_Stop);
        for (int i = 0; i < 100 && !idle(); ++i)
            AXControlTick(1);
        ASSERT_TRUE(idle());
        AXControlOutputNone();
        EXPECT_EQ(gToneStats.instances, 0u);
        EXPECT_NEAR(double(playWithPause(0, 0)), double(whole), 2.0);
    }
}

}  // namespace
