// Plug-in sources heard through the mixer: a tone plug-in named by a custom
// effect renders into the voices' ring; an ending part way through a half
// plays its frames and stops; formats the voices cannot take, an
// asynchronous plug-in and a source ID that names no effect fail the start
// and leave nothing behind; stop offsets, also one taken in the lead-in
// silence of a sound started part way into a frame.
#include "sdk/ax/control.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/sound/snd_stop_at_pbi.h"
#include "tests/support/bank_builder.h"
#include "tests/support/tone_source_plugin.h"

#include <cmath>

namespace {

using namespace sndtest;

const uint32_t kToneSound = 0x8431, kToneBus = 0x8432, kToneFx = 0x8433, kNoFxSound = 0x8434;
const uint32_t kToneOctaveSound = 0x8435;  // the tone sound at +1200 cents
const uint32_t kTonePlay = 0xE431, kNoFxPlay = 0xE432;

class SndPluginSourceTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        gToneStats = SToneStats();
        // Registered once per engine run; a second run finds its key taken.
        const SNDRESULT registered = SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeSource, kToneCompanyID,
                                                                     kTonePluginID, toneCreate, toneCreateParams);
        ASSERT_TRUE(registered == SND_Success || registered == SND_Fail);
        ASSERT_TRUE(CSndEffectsMgr::IsRegistered(kToneKey));
        SBankNode node;
        node.bus = kToneBus;
        SBankSource tone;
        tone.pluginID = kToneKey;
        tone.sourceID = kToneFx;
        SBankSource unnamed = tone;
        unnamed.sourceID = kToneFx + 100;  // no effect of that ID
        SBankNode octave = node;
        octave.pitch.value = 1200.0f;
        CHircBuilder items;
        items.bus(kToneBus).sound(kToneSound, tone, node).sound(kNoFxSound, unnamed, node);
        items.sound(kToneOctaveSound, tone, octave);
        CBankBuilder bank(0xB31);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        action(0x8440, 0x4011, kToneSound);
        action(0x8441, 0x4011, kNoFxSound);
        event(kTonePlay, {0x8440});
        event(kNoFxPlay, {0x8441});
        registerObject(100);
    }
    // The custom effect the sound names, with the tone's parameters.
    void toneEffect(const HostBytes& block)
    {
        CSndFxCustom* fx = CSndFxCustom::Create(kToneFx);
        ASSERT_NE(fx, nullptr);
        owned.push_back(fx);
        SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceUpper;
        auto* params = static_cast<SND::ISndPluginParam*>(toneCreateParams(allocator));
        ASSERT_NE(params, nullptr);
        ASSERT_EQ(params->Init(allocator, block.data(), uint32_t(block.size())), SND_Success);
        fx->SetFX(kToneKey, params);
    }
    // Plays an event on a fresh buffer for `count` frames.
    void play(uint32_t eventID, uint32_t count)
    {
        AXControlOutputBuffer();
        post(eventID, 100);
        frames(count);
    }
    // Samples of the left channel louder than 100, and the first and last.
    static uint32_t loudSamples(int64_t* first = nullptr, int64_t* last = nullptr)
    {
        uint32_t count = 0, loud = 0;
        const s16* samples = AXControlGetBuffer(&count);
        int64_t a = -1, b = -1;
        for (uint32_t i = 0; i < count; ++i)
            if (std::abs(samples[2 * i]) > 100) {
                ++loud;
                a = a < 0 ? i : a;
                b = i;
            }
        if (first)
            *first = a;
        if (last)
            *last = b;
        return loud;
    }
};

TEST_F(SndPluginSourceTest, TheTonePluginIsHeard)
{
    toneEffect(toneBlock(1000.0f, 0.5f, 0, 4));
    play(kTonePlay, 60);
    EXPECT_EQ(AXControlRunningVoices(), 1u);
    uint32_t count = 0;
    AXControlGetBuffer(&count);
    AXControlLevels levels;
    AXControlMeasure(count - 3200, 3200, 0, 0, &levels);
    EXPECT_GT(levels.peak, 8000);
    EXPECT_NEAR(AXControlDominantFrequency(count - 3200, 3200, 0), 1000.0f, 5.0f);
    // The plug-in renders a half at a time, not every frame.
    EXPECT_EQ(gToneStats.lastMaxFrames, 784u);
    EXPECT_LT(gToneStats.executes, 10u);
    EXPECT_EQ(gToneStats.lastChannelMask, 4u);
}

TEST_F(SndPluginSourceTest, AnEndingAfter300Of784FramesPlaysThemThenStops)
{
    toneEffect(toneBlock(1000.0f, 0.5f, 300, 4));
    play(kTonePlay, 30);
    int64_t first = -1, last = -1;
    loudSamples(&first, &last);
    ASSERT_GE(first, 0);
    // The 300 frames and nothing after them (the tone's zero crossings aside).
    EXPECT_NEAR(double(last - first), 300.0, 4.0);
    EXPECT_EQ(gToneStats.executes, 1u);  // not asked again after 17
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    EXPECT_EQ(gToneStats.instances, 0u);  // the instance ended and freed it
    EXPECT_EQ(gToneStats.params, 1u);     // the effect's own
}

TEST_F(SndPluginSourceTest, TwoChannelsGetTwoVoicesAndBadStartsLeaveNothing)
{
    toneEffect(toneBlock(1000.0f, 0.5f, 3000, 3));
    play(kTonePlay, 10);
    EXPECT_EQ(AXControlRunningVoices(), 2u);
    EXPECT_EQ(gToneStats.lastChannelMask, 3u);
    frames(40);  // 3000 frames end it
    ASSERT_EQ(AXControlRunningVoices(), 0u);
    const struct {
        const char* what;
        uint32_t mask;
        bool asynchronous;
        uint32_t eventID;
    } cases[] = {
        {"a channel mask of 7", 7, false, kTonePlay},
        {"six channels", 0x3F, false, kTonePlay},
        {"an asynchronous plug-in", 4, true, kTonePlay},
        {"a source ID that names no effect", 4, false, kNoFxPlay},
    };
    for (const auto& c : cases) {
        CSndFxBase* fx = sndGetFxAndAddRef(false, kToneFx);
        ASSERT_NE(fx, nullptr);
        SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceUpper;
        auto* params = static_cast<SND::ISndPluginParam*>(toneCreateParams(allocator));
        const HostBytes block = toneBlock(1000.0f, 0.5f, 0, c.mask);
        params->Init(allocator, block.data(), uint32_t(block.size()));
        fx->SetFX(kToneKey, params);
        fx->Release();
        gToneStats.asynchronous = c.asynchronous;
        play(c.eventID, 10);
        EXPECT_EQ(AXControlRunningVoices(), 0u) << c.what;
        EXPECT_EQ(loudSamples(), 0u) << c.what;
        EXPECT_EQ(gToneStats.instances, 0u) << c.what;
        EXPECT_EQ(gToneStats.params, 1u) << c.what;
    }
    gToneStats.asynchronous = false;
}


class SndPluginStopTest : public SndPluginSourceTest {
protected:
    // Plays the sound `ahead` output samples from now and gives it the stop
    // in tick `stopTick`; the tone's first and last loud samples (the
    // tone's first sample is 0: it is heard from first - 1).
    void playStopped(uint32_t sound, uint32_t ahead, uint32_t stopTick, float stop, int64_t& first, int64_t& last)
    {
        ASSERT_EQ(AXControlAcquiredVoices(), 0u);
        CStopAtMaker maker(0x9FF1);
        AXControlOutputBuffer();
        OSLockMutex(&g_csMain);
        CSndAudioNode* node = sndGetAudioNodeAndAddRef(sound);
        EXPECT_NE(node, nullptr);
        if (node) {
            SndPBIParams params = {nullptr, 1, ahead, 0, 0};
            params.instigator = &maker;
            CSndSound* s = static_cast<CSndSound*>(node);
            EXPECT_EQ(CSndURenderer::Play(s, &s->Source(), params), SND_Success);
            node->Release();
        }
        OSUnlockMutex(&g_csMain);
        SND::SoundEngine::RenderAudio();
        for (uint32_t t = 0; t < 120; ++t) {
            if (t == stopTick) {
                OSLockMutex(&g_csMain);
                EXPECT_NE(maker.made, nullptr);
                if (maker.made)
                    maker.made->m_fStop = stop;
                OSUnlockMutex(&g_csMain);
            }
            frames(1);
        }
        loudSamples(&first, &last);
        AXControlOutputNone();
        EXPECT_EQ(AXControlAcquiredVoices(), 0u) << "the stopped instance ended";
        EXPECT_EQ(gToneStats.instances, 0u);
    }
};

// Started on a frame's first sample and stopped in a later tick: the voice
// plays the ticks before and the offset's samples of the frame about to be
// mixed, whether the stop lands in the half being played, in the one to be
// filled, or past the ring's wrap.
TEST_F(SndPluginStopTest, AStopOffsetCountsFromTheFrameAboutToBeMixed)
{
    toneEffect(toneBlock(1000.0f, 0.5f, 0, 4));
    for (uint32_t sound : {kToneSound, kToneOctaveSound}) {
        for (uint32_t tick : {0u, 1u, 7u, 52u}) {
            for (float stop : {0.0f, 11.0f, 500.0f, 1000.0f, 2500.0f}) {
                SCOPED_TRACE(testing::Message() << (sound == kToneSound ? "" : "+1200 cents, ") << "stop " << stop
                                                << " given in tick " << tick);
                int64_t first = -1, last = -1;
                playStopped(sound, 0, tick, stop, first, last);
                const int64_t heard = int64_t(tick) * AX_FRAME_SAMPLES + int64_t(stop);
                if (heard == 0) {
                    EXPECT_EQ(last, -1) << "nothing heard";
                    continue;
                }
                ASSERT_GE(first, 1);
                EXPECT_EQ(first - 1, AX_FRAME_SAMPLES);  // the tick after the play
                EXPECT_EQ(last - (first - 1) + 1, heard);
            }
        }
    }
}

// A sound started part way into a frame, its stop given before the voice
// starts or in the tick it starts in: the lead-in silence counts first, so
// the sound plays the offset's samples less that silence, and nothing for a
// stop within it. A stop within what the voice reads in its first frame
// comes too early for it to take as the end of the ring: it stops at once,
// as media in memory do. At +1200 cents the silence is as long in output
// samples.
TEST_F(SndPluginStopTest, AStopOffsetTakenBeforeTheFirstSampleCountsTheSilenceBeforeIt)
{
    toneEffect(toneBlock(1000.0f, 0.5f, 0, 4));
    // 52 frames and 8 samples ahead: the voice starts in tick 52.
    const uint32_t kAhead = 5000, kStartTick = kAhead / AX_FRAME_SAMPLES, kLead = kAhead % AX_FRAME_SAMPLES;
    for (uint32_t sound : {kToneSound, kToneOctaveSound}) {
        for (uint32_t tick : {0u, kStartTick}) {
            for (float stop : {0.0f, float(kLead), 50.0f, 150.0f, 500.0f, 2500.0f}) {
                SCOPED_TRACE(testing::Message() << (sound == kToneSound ? "" : "+1200 cents, ") << "stop " << stop
                                                << " given in tick " << tick);
                int64_t first = -1, last = -1;
                playStopped(sound, kAhead, tick, stop, first, last);
                if (stop <= float(AX_FRAME_SAMPLES)) {
                    EXPECT_EQ(last, -1) << "nothing heard";
                    continue;
                }
                ASSERT_GE(first, 1);
                EXPECT_EQ(first - 1, int64_t(kStartTick + 1) * AX_FRAME_SAMPLES + kLead);
                EXPECT_EQ(last - (first - 1) + 1, int64_t(stop) - int64_t(kLead));
            }
        }
    }
}

}  // namespace
