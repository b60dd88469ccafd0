// The low-level engine through the program's own start-up: commands and
// their play-event groups, voice pipelines on AX voices, virtual voices when
// AX has none, and what the voices are given: AX priority, sample-rate
// ratio, low-pass filter and speaker volumes.
#include "tests/sound/objects/snd_node_fixture.h"

#include "sdk/ax/control.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/objects/snd_vpl_src_cbx.h"
#include "sound/snd_playing_mgr.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

#include <cmath>

namespace {

// The left samples of the kept output that sound (above a faint level);
// the output is no longer kept afterwards.
uint32_t takeHeardSamples()
{
    uint32_t count = 0;
    const s16* samples = AXControlGetBuffer(&count);
    uint32_t heard = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (std::abs(samples[2 * i]) > 100)
            ++heard;
    AXControlOutputNone();
    return heard;
}

const uint32_t kLeMaster = 0x7F0;
const uint32_t kLeMedia = 0x8100;
const uint32_t kLeShortMedia = 0x8101;
const uint32_t kLeFastMedia = 0x8102;
const uint32_t kLeStereoMedia = 0x8103;

HostVector<int16_t> leTone(size_t samples, int16_t level = 8000)
{
    HostVector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = (i / 8) % 2 ? level : int16_t(-level);
    return out;
}

class SndLEngineTest : public SndNodeFixture {
protected:
    void TearDown() override
    {
        AXControlSetVoicePool(AX_MAX_VOICES);
        AXControlForceDspCycles(0);
        SndNodeFixture::TearDown();
    }
    // A sound on the master bus, heard whatever its level (below-threshold
    // behaviour 2 makes it virtual instead), from the media given.
    static SBankNode soundNode(int8_t priority, uint8_t belowThreshold = 0)
    {
        SBankNode n;
        n.bus = kLeMaster;
        n.priority = priority;
        n.priorityOverride = 1;
        n.belowThreshold = belowThreshold;
        n.virtualQueue = 1;  // from the elapsed time
        n.virtualOverride = 1;
        return n;
    }
    static SBankSource media(uint32_t id)
    {
        SBankSource s;
        s.sourceID = id;
        return s;
    }
    // Loads the sounds (after their bus) with 1 s, 0.1 s and 48 kHz media.
    void loadSounds(CHircBuilder& items)
    {
        const HostVector<SBankMedia> media = {
            {kLeMedia, bankRifxWave(leTone(32000))},
            {kLeShortMedia, bankRifxWave(leTone(3200))},
            {kLeFastMedia, bankRifxWave(leTone(48000), 48000)},
            {kLeStereoMedia, bankRifxWave(leTone(2 * 32000), 32000, 2)},
        };
        ASSERT_EQ(load(CBankBuilder(0xB70).media(media).hirc(items).bytes()), SND_Success);
    }
    static void frames(uint32_t n) { sndRenderFrames(n); }
    static uint32_t listed()
    {
        OSLockMutex(&g_csMain);
        const uint32_t n = CSndURenderer::PBICount();
        OSUnlockMutex(&g_csMain);
        return n;
    }
    static uint32_t virtualCount()
    {
        OSLockMutex(&g_csMain);
        const uint32_t n = CSndURenderer::m_uNumVirtualizedSounds;
        OSUnlockMutex(&g_csMain);
        return n;
    }
    // Stops every instance and lets them end.
    static void stopAll() { ASSERT_EQ(sndStopEveryPBI(), 0u); }
    // The first held AX voice's view.
    static AXControlVoiceInfo heldVoice()
    {
        AXControlVoiceInfo info = {};
        for (uint32_t i = 0; i < AX_MAX_VOICES; ++i)
            if (AXControlGetVoiceInfo(i, &info) && info.priority)
                return info;
        ADD_FAILURE() << "no voice held";
        return info;
    }
};

TEST(SndLEngineMath, InstancePrioritiesMapOntoAXPrioritiesTwoToThirty)
{
    const struct {
        float priority;
        uint8_t ax;
    } cases[] = {{100.0f, 30}, {0.0f, 2}, {50.0f, 16}, {99.9f, 29}, {-5.0f, 2}, {101.0f, 30}, {NAN, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CSndVPLSrcNode::AXPriorityOf(c.priority), c.ax) << c.priority;
}

TEST(SndLEngineMath, LowPassValuesInterpolateTheFilterTable)
{
    const struct {
        float lowPass;
        uint16_t b0;
    } cases[] = {{0.0f, 0}, {100.0f, 32765}, {150.0f, 32765}, {50.0f, 28416}, {7.5f, 7}, {52.5f, 29385},
                 {-3.0f, 0}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CSndVPLSrcNode::LPFCoefficient(c.lowPass), c.b0) << c.lowPass;
}

TEST(SndLEngineMath, EnvironmentSendsMergeWithTheLastOnesSoEachCanRamp)
{
    const SndEnvironmentValue last[3] = {{7, 0.5f}, {9, 0.25f}, {0, 0.0f}};
    const SndEnvironmentValue current[3] = {{9, 1.0f}, {4, 0.75f}, {0, 0.0f}};
    SndMergedEnvironmentValue merged[3];
    MergeLastAndCurrentValues(last, current, merged);
    EXPECT_EQ(merged[0].environmentID, 9u);
    EXPECT_FLOAT_EQ(merged[0].currentValue, 1.0f);
    EXPECT_FLOAT_EQ(merged[0].lastValue, 0.25f);
    EXPECT_EQ(merged[1].environmentID, 4u);
    EXPECT_FLOAT_EQ(merged[1].lastValue, 0.0f);
    EXPECT_EQ(merged[2].environmentID, 7u);  // gone: ramps from its last value to 0
    EXPECT_FLOAT_EQ(merged[2].currentValue, 0.0f);
    EXPECT_FLOAT_EQ(merged[2].lastValue, 0.5f);
    // Three current sends leave no room for a fourth that went.
    const SndEnvironmentValue full[3] = {{1, 1.0f}, {2, 1.0f}, {3, 1.0f}};
    MergeLastAndCurrentValues(last, full, merged);
    EXPECT_EQ(merged[2].environmentID, 3u);
}

TEST_F(SndLEngineTest, AStopBeforeThePipelineExistsTakesNoVoice)
{
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x901, media(kLeMedia), soundNode(50));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x901), SND_Success);
    OSLockMutex(&g_csMain);
    CSndPBI* pbi = CSndURenderer::FirstPBI();
    ASSERT_NE(pbi, nullptr);
    EXPECT_EQ(CSndLEngine::PendingCommands(), 1u);
    pbi->_Stop(eSndPBIStopMode_Normal, false);
    // The play command went with the instance.
    EXPECT_EQ(CSndLEngine::PendingCommands(), 0u);
    OSUnlockMutex(&g_csMain);
    for (int i = 0; i < 5; ++i) {
        frames(1);
        EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    }
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(CSndLEngine::RunningPipelines(), 0u);
    // Once the pipeline exists a stop is a command of its own.
    ASSERT_EQ(sndPlayNode(0x901), SND_Success);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 1u);
    OSLockMutex(&g_csMain);
    CSndURenderer::FirstPBI()->_Stop(eSndPBIStopMode_Normal, false);
    EXPECT_EQ(CSndLEngine::PendingCommands(), 1u);
    OSUnlockMutex(&g_csMain);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    EXPECT_EQ(listed(), 0u);
}

TEST_F(SndLEngineTest, WithFourAXVoicesAFifthSoundGoesVirtualAndReturnsOnceOneFrees)
{
    AXControlSetVoicePool(4);
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x911, media(kLeShortMedia), soundNode(50, 2)).sound(0x912, media(kLeMedia), soundNode(50, 2));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x911), SND_Success);  // 100 ms: frees first
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sndPlayNode(0x912), SND_Success);
    frames(2);
    ASSERT_EQ(AXControlAcquiredVoices(), 4u);
    ASSERT_EQ(sndPlayNode(0x912), SND_Success);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 4u);
    EXPECT_EQ(listed(), 5u);
    EXPECT_EQ(virtualCount(), 1u);
    // The short sound ends after 34 frames; the waiting one takes its voice.
    frames(40);
    EXPECT_EQ(listed(), 4u);
    EXPECT_EQ(AXControlAcquiredVoices(), 4u);
    EXPECT_EQ(virtualCount(), 0u);
}

TEST_F(SndLEngineTest, AStereoSoundTakesTwoVoicesOrNone)
{
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x971, media(kLeStereoMedia), soundNode(50, 2));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x971), SND_Success);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 2u);
    stopAll();
    // With one voice left the first is given back and the sound waits.
    AXControlSetVoicePool(1);
    ASSERT_EQ(sndPlayNode(0x971), SND_Success);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    EXPECT_EQ(virtualCount(), 1u);
    EXPECT_EQ(listed(), 1u);
}

TEST_F(SndLEngineTest, ABanksUnloadEndsItsVoicesBeforeItsMediaGo)
{
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x981, media(kLeMedia), soundNode(50));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x981), SND_Success);
    frames(2);
    ASSERT_EQ(AXControlAcquiredVoices(), 1u);
    // The unload waits for the bank thread, which stops the bank's
    // instances under the main lock: their voices are free by then.
    EXPECT_EQ(unload(0xB70), SND_Success);
    EXPECT_EQ(AXControlAcquiredVoices(), 0u);
    EXPECT_EQ(listed(), 0u);
    EXPECT_EQ(CSndLEngine::RunningPipelines(), 0u);
    frames(3);
    EXPECT_EQ(AXControlGetStrayReads(), 0u);
}

TEST_F(SndLEngineTest, UnderFullDspLoadAWaitingSoundTakesNoVoiceBack)
{
    AXControlSetVoicePool(2);
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x921, media(kLeShortMedia), soundNode(50, 2)).sound(0x922, media(kLeMedia), soundNode(50, 2));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x921), SND_Success);
    ASSERT_EQ(sndPlayNode(0x922), SND_Success);
    frames(2);
    ASSERT_EQ(sndPlayNode(0x922), SND_Success);
    frames(2);
    ASSERT_EQ(virtualCount(), 1u);
    // No budget: the freed voice is not taken again (no lower priority to
    // steal from either).
    AXControlForceDspCycles(AX_MAX_DSP_CYCLES);
    frames(40);
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(AXControlAcquiredVoices(), 1u);
    EXPECT_EQ(virtualCount(), 1u);
    AXControlForceDspCycles(0);
    frames(2);
    EXPECT_EQ(AXControlAcquiredVoices(), 2u);
    EXPECT_EQ(virtualCount(), 0u);
}

TEST_F(SndLEngineTest, VoicesTakeTheInstancesAXPriorityPitchAndLowPass)
{
    struct SCase {
        const char* what;
        int8_t priority;
        float pitch;
        float lowPass;
        uint32_t media;
        uint32_t axPriority;
        uint32_t srcType;
        uint32_t srcRatio;  // when linear
        uint16_t b0;        // 0: filter off
    };
    const SCase cases[] = {
        {"priority 100, +2400 cents at 32 kHz", 100, 2400.0f, 0.0f, kLeMedia, 30, AX_SRC_TYPE_LINEAR, 0x40000, 0},
        {"priority 0, no pitch: converter off", 0, 0.0f, 100.0f, kLeMedia, 2, AX_SRC_TYPE_NONE, 0, 32765},
        {"pitch beyond 2400 is held there", 50, 3600.0f, 50.0f, kLeMedia, 16, AX_SRC_TYPE_LINEAR, 0x40000, 28416},
        {"48 kHz media at 0 cents", 50, 0.0f, 0.0f, kLeFastMedia, 16, AX_SRC_TYPE_LINEAR, 0x18000, 0},
        {"-1200 cents", 50, -1200.0f, 0.0f, kLeMedia, 16, AX_SRC_TYPE_LINEAR, 0x8000, 0},
    };
    CHircBuilder items;
    items.bus(kLeMaster);
    uint32_t id = 0x930;
    for (const SCase& c : cases) {
        SBankNode n = soundNode(c.priority);
        n.pitch.value = c.pitch;
        n.lpf.value = c.lowPass;
        items.sound(id++, media(c.media), n);
    }
    loadSounds(items);
    id = 0x930;
    for (const SCase& c : cases) {
        ASSERT_EQ(sndPlayNode(id++), SND_Success) << c.what;
        frames(2);
        ASSERT_EQ(AXControlAcquiredVoices(), 1u) << c.what;
        const AXControlVoiceInfo v = heldVoice();
        EXPECT_EQ(v.priority, c.axPriority) << c.what;
        EXPECT_EQ(v.srcType, c.srcType) << c.what;
        if (c.srcType == AX_SRC_TYPE_LINEAR) {
            EXPECT_EQ(v.srcRatio, c.srcRatio) << c.what;
        }
        EXPECT_EQ(v.lpf.on, c.b0 ? 1 : 0) << c.what;
        if (c.b0) {
            EXPECT_EQ(v.lpf.b0, c.b0) << c.what;
            EXPECT_EQ(v.lpf.a0, 0x8000 - c.b0) << c.what;
        }
        stopAll();
    }
}

HostVector<SndDurationCallbackInfo> gDurations;

void onDuration(uint32_t type, void* info)
{
    if (type == SndCallback_Duration)
        gDurations.push_back(*static_cast<const SndDurationCallbackInfo*>(info));
}

TEST_F(SndLEngineTest, TheEstimatedDurationIsAtThePitchTheVoicePlays)
{
    // One second of media: the estimate divides it by the rate the voice
    // plays at, so a pitch beyond +-2400 cents (or none a number, which the
    // voice plays at the low end) counts as the voice holds it.
    struct SCase {
        const char* what;
        float pitch;
        float randomPitch;  // both ends of the pitch's random range
        float estimated;    // ms
    };
    const SCase cases[] = {
        {"no pitch", 0.0f, 0.0f, 1000.0f},
        {"-1200 cents", -1200.0f, 0.0f, 2000.0f},
        {"+3600 cents plays at +2400", 3600.0f, 0.0f, 250.0f},
        {"-100000 cents plays at -2400", 0.0f, -1e5f, 4000.0f},
        {"no number plays at -2400", 0.0f, NAN, 4000.0f},
    };
    const uint32_t kSound = 0x9B0, kAction = 0x9C0, kEvent = 0x9D0;
    CHircBuilder items;
    items.bus(kLeMaster);
    for (uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SBankNode n = soundNode(50);
        n.pitch.value = cases[i].pitch;
        n.pitch.min = n.pitch.max = cases[i].randomPitch;
        SBankAction play;
        play.id = kAction + i;
        play.target = kSound + i;
        items.sound(kSound + i, media(kLeMedia), n).action(play).event(kEvent + i, {kAction + i});
    }
    loadSounds(items);
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(100), SND_Success);
    for (uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const SCase& c = cases[i];
        gDurations.clear();
        EXPECT_NE(SND::SoundEngine::PostEvent(kEvent + i, 100, SndCallback_Duration, onDuration, nullptr, nullptr),
                  0u);
        frames(3);
        ASSERT_EQ(gDurations.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(gDurations[0].fDuration, 1000.0f) << c.what;
        EXPECT_NEAR(gDurations[0].fEstimatedDuration, c.estimated, 0.5f) << c.what;
        // The voice's 16.16 ratio is that same rate.
        if (c.estimated != 1000.0f) {
            EXPECT_EQ(heldVoice().srcRatio, uint32_t(65536.0f * 1000.0f / c.estimated)) << c.what;
        }
        stopAll();
    }
    EXPECT_EQ(SND::SoundEngine::UnregisterGameObj(100), SND_Success);
}

TEST_F(SndLEngineTest, SpeakerVolumesFoldIntoEachOutputModeAndRampOverEightFrames)
{
    // A mono sound panned fully to the rear left.
    SBankNode n = soundNode(50);
    n.positioning.overrideParent = 1;
    n.positioning.panLR = -100.0f;
    n.positioning.panFR = -100.0f;
    n.positioning.panner = 1;
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x941, media(kLeMedia), n);
    loadSounds(items);
    struct SCase {
        uint32_t mode;
        int32_t l, r, s, auxCL;
        uint32_t ctrl;
    };
    const SCase cases[] = {
        // Stereo: the rear folds in at sqrt(1/2).
        {AX_MODE_STEREO, 23170, 0, 0, 0, AX_MIXCTRL_L},
        // Surround: half the rear power in the one surround channel.
        {AX_MODE_SURROUND, 0, 0, 16384, 0, AX_MIXCTRL_S},
        // Pro Logic II: 3/4 of the rear left's power left, 1/4 right (aux C).
        {AX_MODE_DPL2, 0, 0, 28377, 16384, AX_MIXCTRL_S | AX_MIXCTRL_AUXC_L | AX_MIXCTRL_DPL2},
    };
    for (const SCase& c : cases) {
        AXSetMode(c.mode);
        ASSERT_EQ(sndPlayNode(0x941), SND_Success);
        frames(2);
        const AXControlVoiceInfo v = heldVoice();
        // The first computation has nothing to ramp from.
        EXPECT_NEAR(v.mixLevel[0], c.l, 1) << c.mode;
        EXPECT_NEAR(v.mixLevel[1], c.r, 1) << c.mode;
        EXPECT_NEAR(v.mixLevel[2], c.s, 1) << c.mode;
        EXPECT_NEAR(v.mixLevel[9], c.auxCL, 1) << c.mode;
        EXPECT_EQ(v.mixerCtrl, c.ctrl) << c.mode;
        stopAll();
    }
    AXSetMode(AX_MODE_STEREO);
}

TEST_F(SndLEngineTest, AVolumeChangeRampsFromTheLastVolumesOverTheNextEightFrames)
{
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x951, media(kLeMedia), soundNode(50));
    loadSounds(items);
    ASSERT_EQ(sndPlayNode(0x951), SND_Success);
    frames(2);
    const int32_t start = heldVoice().mixLevel[0];
    // Centred mono in stereo: sqrt(0.375).
    EXPECT_NEAR(start, 20066, 1);
    // Silence the instance: the next computation ramps to 0 by a delta of
    // -level/768 per sample, spread over the frames until the one after.
    OSLockMutex(&g_csMain);
    CSndURenderer::FirstPBI()->_Pause(false);
    OSUnlockMutex(&g_csMain);
    bool ramped = false;
    for (int i = 0; i < 9 && !ramped; ++i) {
        frames(1);
        const AXControlVoiceInfo v = heldVoice();
        if (v.mixDelta[0] != 0) {
            ramped = true;
            EXPECT_EQ(v.mixDelta[0], -(start / 768));
            EXPECT_TRUE(v.mixerCtrl & AX_MIXCTRL_LR_RAMP);
        }
    }
    EXPECT_TRUE(ramped);
}

TEST_F(SndLEngineTest, ASoundThroughAMixingBusSendsToItsEnvironmentsAuxBus)
{
    const uint32_t kFxBus = 0x7F1, kSound = 0x9A1, kAction = 0x9A2, kEvent = 0x9A3, kEnv = 0x9002;
    SBankBus fx;
    fx.id = kFxBus;
    fx.parent = kLeMaster;
    fx.effects = {{0, 0x9001, 1, 0}};
    SBankNode n = soundNode(50);
    n.bus = kFxBus;
    SBankAction play;
    play.id = kAction;
    play.target = kSound;
    CHircBuilder items;
    items.bus(kLeMaster)
        .item(18, bankFxBody(0x9001))
        .item(18, bankFxBody(0x9002))
        .bus(fx)
        .sound(kSound, media(kLeMedia), n)
        .action(play)
        .event(kEvent, {kAction});
    loadSounds(items);
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(100), SND_Success);
    const SndEnvironmentValue env[1] = {{kEnv, 0.5f}};
    ASSERT_EQ(SND::SoundEngine::SetGameObjectEnvironmentsValues(100, env, 1), SND_Success);
    EXPECT_NE(SND::SoundEngine::PostEvent(kEvent, 100, 0, nullptr, nullptr, nullptr), 0u);
    frames(3);
    ASSERT_NE(CSndLEngine::EnvBus(0), nullptr);
    EXPECT_EQ(CSndLEngine::EnvBus(0)->EnvironmentID(), kEnv);
    const AXControlVoiceInfo v = heldVoice();
    // The dry path at the centre (sqrt(0.375)) and the send to aux A at half
    // of it, held (the ramp in from no send lasted one computation).
    EXPECT_NEAR(v.mixLevel[0], 20066, 1);
    EXPECT_NEAR(v.mixLevel[3], 10033, 1);
    EXPECT_NEAR(v.mixLevel[4], 10033, 1);
    EXPECT_EQ(v.mixDelta[3], 0);
    EXPECT_EQ(v.mixerCtrl & (AX_MIXCTRL_AUXA_L | AX_MIXCTRL_AUXA_R | AX_MIXCTRL_AUXB_L),
              AX_MIXCTRL_AUXA_L | AX_MIXCTRL_AUXA_R);
    EXPECT_EQ(SND::SoundEngine::UnregisterGameObj(100), SND_Success);
}

TEST_F(SndLEngineTest, PlaysOfOnePostedEventStartInTheSameFrame)
{
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x961, media(kLeMedia), soundNode(50)).sound(0x962, media(kLeShortMedia), soundNode(50));
    loadSounds(items);
    OSLockMutex(&g_csMain);
    const uint32_t event = CSndLEngine::m_ulPlayEventID;
    OSUnlockMutex(&g_csMain);
    ASSERT_EQ(sndPlayNode(0x961), SND_Success);
    ASSERT_EQ(sndPlayNode(0x962), SND_Success);
    OSLockMutex(&g_csMain);
    // Plays queued between two advances carry one number.
    EXPECT_EQ(CSndLEngine::PendingCommands(), 2u);
    EXPECT_EQ(CSndLEngine::m_ulPlayEventID, event);
    OSUnlockMutex(&g_csMain);
    frames(1);
    EXPECT_EQ(CSndLEngine::RunningPipelines(), 2u);
    EXPECT_EQ(AXControlRunningVoices(), 2u);
    EXPECT_EQ(CSndLEngine::PendingCommands(), 0u);
}

TEST_F(SndLEngineTest, MixingBusVolumesMultiplyAndAForcedVolumeSetsThem)
{
    OSLockMutex(&g_csMain);
    CSndLEngine::ForceBusVolume(1, 0.0f);
    EXPECT_FLOAT_EQ(CSndLEngine::m_fNextEnvVolume, 1.0f);
    CSndLEngine::SetBusVolume(1, -6.0f);
    CSndLEngine::SetBusVolume(2, -6.0f);  // the ID does not matter
    EXPECT_NEAR(CSndLEngine::m_fNextEnvVolume, std::pow(10.0f, -0.6f), 1e-5f);
    // Too quiet for environmental buses.
    CSndLEngine::ForceBusVolume(1, -80.0f);
    EXPECT_EQ(CSndLEngine::GetEnvironmentalBus(0x55, nullptr), -1);
    CSndLEngine::ForceBusVolume(1, 0.0f);
    EXPECT_FLOAT_EQ(CSndLEngine::m_fNextEnvVolume, 1.0f);
    // One slot per environment, up to the mode's slots.
    const int32_t a = CSndLEngine::GetEnvironmentalBus(0x55, nullptr);
    EXPECT_EQ(CSndLEngine::GetEnvironmentalBus(0x55, nullptr), a);
    const int32_t b = CSndLEngine::GetEnvironmentalBus(0x56, nullptr);
    const int32_t c = CSndLEngine::GetEnvironmentalBus(0x57, nullptr);
    EXPECT_EQ(CSndLEngine::GetEnvironmentalBus(0x58, nullptr), -1);
    EXPECT_EQ((1 << a) | (1 << b) | (1 << c), 7);
    OSUnlockMutex(&g_csMain);
    // Unused buses expire; a silent mixing volume drops them at once.
    OSLockMutex(&g_csMain);
    CSndLEngine::ForceBusVolume(1, -80.0f);
    OSUnlockMutex(&g_csMain);
    frames(1);
    EXPECT_EQ(CSndLEngine::EnvBus(0), nullptr);
    OSLockMutex(&g_csMain);
    CSndLEngine::ForceBusVolume(1, 0.0f);
    OSUnlockMutex(&g_csMain);
}


// What the game's speaker-volume-matrix callback last saw; it silences the
// front right speaker of the first channel.
struct SMatrixSeen {
    uint32_t calls = 0;
    uint32_t mask = 0;
    bool secondChannel = true, aux = true;
    float frontLeft = 0.0f;
};
SMatrixSeen gMatrixSeen;

void silenceFrontRight(uint32_t type, void* info)
{
    if (type != SndCallback_SpeakerVolumeMatrix)
        return;
    SndSpeakerVolumeMatrixCallbackInfo* m = static_cast<SndSpeakerVolumeMatrixCallbackInfo*>(info);
    ++gMatrixSeen.calls;
    gMatrixSeen.mask = m->uChannelMask;
    gMatrixSeen.secondChannel = m->pVolumesDry[1] != nullptr;
    gMatrixSeen.aux = m->pVolumesAux[0] != nullptr;
    gMatrixSeen.frontLeft = m->pVolumesDry[0]->volumes[0];
    m->pVolumesDry[0]->volumes[1] = 0.0f;
}

TEST_F(SndLEngineTest, ASpeakerVolumeMatrixCallbackChangesTheVolumesTheVoiceUses)
{
    const uint32_t kSound = 0x9C1, kAction = 0x9C2, kEvent = 0x9C3;
    // A 3D sound straight ahead of the listener: both front speakers.
    SBankNode n = soundNode(50);
    n.positioning.overrideParent = 1;
    n.positioning.is3D = 1;
    n.positioning.type = 2;
    n.positioning.spatialized = 1;
    SBankAction play;
    play.id = kAction;
    play.target = kSound;
    CHircBuilder items;
    items.bus(kLeMaster).sound(kSound, media(kLeMedia), n).action(play).event(kEvent, {kAction});
    loadSounds(items);
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(101), SND_Success);
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        gMatrixSeen = SMatrixSeen();
        const uint32_t flags = asked ? SndCallback_SpeakerVolumeMatrix : 0;
        EXPECT_NE(SND::SoundEngine::PostEvent(kEvent, 101, flags, silenceFrontRight, nullptr, nullptr), 0u);
        frames(3);
        const AXControlVoiceInfo v = heldVoice();
        // -3 dB on each front speaker, unless the game took the right one.
        EXPECT_NEAR(v.mixLevel[0], 23170, 1);
        EXPECT_EQ(v.mixLevel[1], asked ? 0 : 23170);
        EXPECT_EQ(gMatrixSeen.calls > 0, asked);
        if (asked) {
            EXPECT_EQ(gMatrixSeen.mask, 4u);  // mono: front centre
            EXPECT_FALSE(gMatrixSeen.secondChannel);
            EXPECT_FALSE(gMatrixSeen.aux);    // no environmental sends
            EXPECT_NEAR(gMatrixSeen.frontLeft, 0.7071f, 1e-3f);
        }
        stopAll();
    }
    EXPECT_EQ(SND::SoundEngine::UnregisterGameObj(101), SND_Success);
}

}  // namespace

TEST_F(SndLEngineTest, ASeekWhilePausedWaitsForTheResumeAndThenPlaysFromThere)
{
    // The 100 ms sound is paused long enough for its voice to stop, sought,
    // held paused for longer than it lasts, then resumed: it plays from the
    // position sought to its end, and only then ends.
    const struct {
        int32_t ms;
        uint32_t samples;  // left to play from there
    } cases[] = {{0, 3200}, {50, 1600}};
    CHircBuilder items;
    items.bus(kLeMaster).sound(0x9F1, media(kLeShortMedia), soundNode(50));
    loadSounds(items);
    for (const auto& c : cases) {
        ASSERT_EQ(sndPlayNode(0x9F1), SND_Success);
        frames(5);
        OSLockMutex(&g_csMain);
        CSndPBI* pbi = CSndURenderer::FirstPBI();
        pbi->_Pause(TransParams{0, eSndCurve_Linear});
        OSUnlockMutex(&g_csMain);
        frames(30);
        ASSERT_EQ(AXControlRunningVoices(), 0u) << c.ms;
        OSLockMutex(&g_csMain);
        pbi->SeekTimeAbsolute(c.ms, false);
        OSUnlockMutex(&g_csMain);
        frames(60);
        EXPECT_EQ(AXControlRunningVoices(), 0u) << c.ms;
        ASSERT_EQ(listed(), 1u) << c.ms;
        AXControlOutputBuffer();
        OSLockMutex(&g_csMain);
        pbi->_Resume(TransParams{0, eSndCurve_Linear}, false);
        OSUnlockMutex(&g_csMain);
        frames(50);
        EXPECT_EQ(listed(), 0u) << c.ms;
        const uint32_t heard = takeHeardSamples();
        // The first samples come up from silence with the volume.
        EXPECT_LE(heard, c.samples) << c.ms;
        EXPECT_GE(heard, c.samples - 96) << c.ms;
        stopAll();
    }
}

// A looping sound (twice over 3,200 samples) whose voice the audio layer
// drops part-way: it comes back as its virtual queue says (from the start,
// or from where it had got to), is heard out and ends, and no voice reads
// past its media.
TEST_F(SndLEngineTest, ADroppedVoiceOfALoopingSoundComesBackAsItsQueueSays)
{
    const uint32_t whole = 6400;
    for (uint8_t queue : {0, 1, 2}) {
        for (int drop : {-1, 20, 40}) {
            CHircBuilder items;
            SBankNode n = soundNode(50, 2);
            n.virtualQueue = queue;
            SBankLoop loop;
            loop.count = 2;
            items.bus(kLeMaster).sound(0x9F2, media(kLeShortMedia), n, loop);
            loadSounds(items);
            AXControlOutputBuffer();
            ASSERT_EQ(sndPlayNode(0x9F2), SND_Success);
            int ended = -1;
            for (int f = 0; f < 120 && ended < 0; ++f) {
                if (f == drop) {
                    for (uint32_t i = 0; i < AX_MAX_VOICES; ++i) {
                        AXControlVoiceInfo info = {};
                        if (AXControlGetVoiceInfo(i, &info) && info.priority) {
                            AXControlDropVoice(i);
                            break;
                        }
                    }
                }
                frames(1);
                if (listed() == 0)
                    ended = f;
            }
            const uint32_t heard = takeHeardSamples();
            const std::string what = "queue " + std::to_string(queue) + " drop " + std::to_string(drop);
            EXPECT_GE(ended, 0) << what;
            EXPECT_EQ(AXControlGetStrayReads(), 0u) << what;
            if (drop < 0) {
                EXPECT_EQ(heard, whole) << what;
            } else if (queue == 0) {
                // From the start again: what it had played is heard twice.
                EXPECT_GT(heard, whole + static_cast<uint32_t>(drop - 4) * 96) << what;
            } else {
                // From where it had got to: a ramp's worth may go unheard.
                EXPECT_LE(heard, whole) << what;
                EXPECT_GE(heard, whole - 192) << what;
            }
            stopAll();
            unload(0xB70);
        }
    }
}
