// Playback instances over many frames, heard in the mix: instances that a
// limit pushed out coming back when room frees (where their virtual queue
// behaviour says), pauses and resumes with fades cut short by each other,
// fade-ins cut by stops and pauses, stops on paused or fading instances,
// seeks while paused or virtual, play positions through pause and virtual
// time, a bank unloaded under them, and an engine shut down while they play.
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_sound.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/sound/snd_engine_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const uint32_t kVfMaster = 0x7A00;
const uint32_t kVfMixer = 0x7A01;
const uint32_t kVfLoop = 0x7A10;    // a dc tone looping forever on the master bus
const uint32_t kVfLimited = 0x7A11; // the same tone under a mixer that lets one play
const uint32_t kVfLoud = 0x7A12;    // the tone under that mixer, above the others' priority
const uint32_t kVfRamp = 0x7A13;    // a rising ramp under that mixer, by virtual queue behaviour: +0, +1, +2
const uint32_t kVfMedia = 0x7A20;
const uint32_t kVfRampMedia = 0x7A21;
const uint32_t kVfRampEvent = 0x7A30, kVfRampAction = 0x7A31;  // plays the ramp that keeps time
const SndGameObjectID kVfObject = 330;
const uint32_t kVfRampSamples = 19200;  // its sample i is i
const int16_t kVfLevel = 2000;

const TransParams kVfNoFade = {0, eSndCurve_Linear};
const TransParams kVfFade = {60, eSndCurve_Linear};  // 20 audio frames

struct SVfLock {
    SVfLock() { OSLockMutex(&g_csMain); }
    ~SVfLock() { OSUnlockMutex(&g_csMain); }
};

class SndVoiceFlowTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        SndNodeFixture::SetUp();
        loadBank();
    }
    void TearDown() override
    {
        AXControlOutputNone();
        SndNodeFixture::TearDown();
    }
    void loadBank()
    {
        CBankBuilder bank(0xB00);
        HostVector<int16_t> tone(960, kVfLevel);
        HostVector<int16_t> ramp(kVfRampSamples);
        for (uint32_t i = 0; i < kVfRampSamples; ++i)
            ramp[i] = int16_t(i);
        bank.media({{kVfMedia, bankRifxWave(tone)}, {kVfRampMedia, bankRifxWave(ramp)}});
        SBankSource source;
        source.sourceID = kVfMedia;
        SBankLoop forever;
        forever.count = 0;
        SBankNode loop;
        loop.bus = kVfMaster;
        SBankNode mixer;
        mixer.bus = kVfMaster;
        mixer.maxInstances = 1;
        mixer.killNewest = 1;
        mixer.overLimitVirtual = 1;
        mixer.globalLimit = 1;
        SBankNode limited;
        limited.parent = kVfMixer;
        limited.belowThreshold = eSndBelowThreshold_SetAsVirtualVoice;
        limited.virtualQueue = eSndVirtualQueue_FromElapsedTime;
        limited.virtualOverride = 1;
        CHircBuilder items;
        items.bus(kVfMaster)
            .actorMixer(kVfMixer, mixer)
            .sound(kVfLoop, source, loop, forever)
            .sound(kVfLimited, source, limited, forever);
        SBankNode loud = limited;
        loud.priority = 80;
        loud.priorityOverride = 1;
        items.sound(kVfLoud, source, loud, forever);
        SBankSource rampSource;
        rampSource.sourceID = kVfRampMedia;
        for (uint8_t queue = 0; queue < 3; ++queue) {
            SBankNode r = limited;
            r.virtualQueue = queue;
            items.sound(kVfRamp + queue, rampSource, r);
        }
        SBankAction play;
        play.id = kVfRampAction;
        play.target = kVfRamp + eSndVirtualQueue_FromElapsedTime;
        items.action(play).event(kVfRampEvent, {kVfRampAction});
        bank.hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        AXControlOutputBuffer();
    }
    static HostVector<CSndPBI*> listed()
    {
        SVfLock lock;
        HostVector<CSndPBI*> out;
        for (CSndPBI* p = CSndURenderer::FirstPBI(); p; p = p->pNextItem)
            out.push_back(p);
        return out;
    }
    // The level of the last frame heard (the tone is constant).
    static int32_t heard(uint32_t frames = 1) { return axPeakOfLastFrames(frames); }
    // Pause, resume or stop every instance of the sound.
    void transport(ESndActionParamType type, uint32_t sound, TransParams trans, bool master = true)
    {
        SVfLock lock;
        CSndSoundBase* s = node<CSndSoundBase>(sound);
        if (type == eSndActionParam_Stop)
            CSndURenderer::Stop(s, nullptr, trans, 0);
        else if (type == eSndActionParam_Pause)
            CSndURenderer::Pause(s, nullptr, trans, 0);
        else
            CSndURenderer::Resume(s, nullptr, trans, master, 0);
    }
    void tickUntilIdle(uint32_t max = 200)
    {
        for (uint32_t i = 0; i < max && !listed().empty(); ++i)
            AXControlTick(1);
    }
    // One instance's level, measured once the tone has settled.
    int32_t soloLevel()
    {
        EXPECT_EQ(sndPlayNode(kVfLoop), SND_Success);
        AXControlTick(20);
        const int32_t level = heard();
        transport(eSndActionParam_Stop, kVfLoop, kVfNoFade);
        tickUntilIdle();
        AXControlTick(4);
        EXPECT_EQ(heard(), 0);
        return level;
    }
};

bool near(int32_t a, int32_t b)
{
    return std::abs(a - b) <= std::max(2, b / 50);
}

TEST_F(SndVoiceFlowTest, AnInstancePushedOutByALimitIsHeardAgainWhenRoomFrees)
{
    const int32_t one = soloLevel();
    ASSERT_GT(one, 0);
    ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
    AXControlTick(10);
    ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
    AXControlTick(20);
    // Kill newest: the second is forced virtual, only one is heard.
    HostVector<CSndPBI*> all = listed();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
    EXPECT_FALSE(all[0]->IsVirtual() || all[0]->IsForcedVirtual());
    // The first ends: the second takes its place and is heard.
    {
        SVfLock lock;
        all[0]->_Stop(kVfNoFade, true);
    }
    AXControlTick(30);
    all = listed();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
    transport(eSndActionParam_Stop, kVfLimited, kVfNoFade);
    tickUntilIdle();
    AXControlTick(4);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(heard(), 0);
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
}

TEST_F(SndVoiceFlowTest, AVoicePushedOutByAHigherOneComesBackWhereItsQueueBehaviourSays)
{
    const double gain = double(soloLevel()) / kVfLevel;
    ASSERT_GT(gain, 0.0);
    // The ramp plays alone for 30 frames, a sound of higher priority takes
    // its place for 30, then the ramp is heard again; at frame 100 the mix
    // tells where in its media it is.
    for (uint8_t queue = 0; queue < 3; ++queue) {
        SCOPED_TRACE(int(queue));
        ASSERT_EQ(sndPlayNode(kVfRamp + queue), SND_Success);
        AXControlTick(30);
        ASSERT_EQ(sndPlayNode(kVfLoud), SND_Success);
        AXControlTick(30);
        ASSERT_EQ(listed().size(), 2u);
        EXPECT_TRUE(listed()[0]->IsVirtual());
        transport(eSndActionParam_Stop, kVfLoud, kVfNoFade);
        // Back once the other has ended and its volumes are computed again.
        uint32_t back = 0;
        for (; back < 40 && listed()[0]->IsVirtual(); ++back)
            AXControlTick(1);
        ASSERT_LT(back, 30u);
        AXControlTick(40 - back);
        ASSERT_EQ(listed().size(), 1u);
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        const double heardFrames = samples[2 * (count - 1)] / gain / AX_FRAME_SAMPLES;
        const double sinceBack = 40.0 - back;
        if (queue == eSndVirtualQueue_FromBeginning)
            EXPECT_NEAR(heardFrames, sinceBack, 2.0);
        else if (queue == eSndVirtualQueue_FromElapsedTime)
            EXPECT_NEAR(heardFrames, 100.0, 2.0);  // it kept time while virtual
        else
            EXPECT_NEAR(heardFrames, 30.0 + sinceBack, 4.0);  // on from where it left
        transport(eSndActionParam_Stop, kVfRamp + queue, kVfNoFade);
        tickUntilIdle();
    }
}

TEST_F(SndVoiceFlowTest, PausesAndResumesWithFadesEndAtSilenceOrFullLevel)
{
    const int32_t one = soloLevel();
    ASSERT_GT(one, 0);
    ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
    AXControlTick(20);
    ASSERT_TRUE(near(heard(), one));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A full pause fade: silent and paused.
        transport(eSndActionParam_Pause, kVfLoop, kVfFade);
        AXControlTick(10);
        const int32_t midway = heard();
        EXPECT_GT(midway, 0);
        EXPECT_LT(midway, one);
        AXControlTick(30);
        EXPECT_EQ(heard(), 0);
        ASSERT_EQ(listed().size(), 1u);
        EXPECT_TRUE(listed()[0]->IsPaused());
        // A full resume fade: back to the whole level.
        transport(eSndActionParam_Resume, kVfLoop, kVfFade);
        AXControlTick(40);
        EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
        // A pause fade cut short by a resume: back to the whole level.
        transport(eSndActionParam_Pause, kVfLoop, kVfFade);
        AXControlTick(8);
        transport(eSndActionParam_Resume, kVfLoop, kVfFade);
        AXControlTick(40);
        EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
        EXPECT_FALSE(listed()[0]->IsPaused());
        // A resume fade cut short by a pause: silent again.
        transport(eSndActionParam_Pause, kVfLoop, kVfNoFade);
        AXControlTick(10);  // the voice's volume ramps over 8 frames
        EXPECT_EQ(heard(), 0);
        transport(eSndActionParam_Resume, kVfLoop, kVfFade);
        AXControlTick(6);
        transport(eSndActionParam_Pause, kVfLoop, kVfFade);
        AXControlTick(40);
        EXPECT_EQ(heard(), 0);
        EXPECT_TRUE(listed()[0]->IsPaused());
        // Nested: two pauses, one plain resume stays silent; a master
        // resume brings it back.
        transport(eSndActionParam_Pause, kVfLoop, kVfNoFade);
        transport(eSndActionParam_Resume, kVfLoop, kVfNoFade, false);
        AXControlTick(10);
        EXPECT_EQ(heard(), 0);
        transport(eSndActionParam_Resume, kVfLoop, kVfNoFade, true);
        AXControlTick(10);
        EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
    }
    transport(eSndActionParam_Stop, kVfLoop, kVfNoFade);
    tickUntilIdle();
    EXPECT_TRUE(listed().empty());
}

TEST_F(SndVoiceFlowTest, StopsOnPausedAndFadingInstancesEndThemAndGiveTheirMemoryBack)
{
    const int32_t one = soloLevel();
    const uint32_t pool = poolUsedSteady();
    struct {
        const char* name;
        bool pauseFirst;
        TransParams pause;
        TransParams stop;
        uint32_t framesBeforeStop;
    } cases[] = {
        {"stop fade on a playing one", false, kVfNoFade, kVfFade, 0},
        {"stop fade on a paused one", true, kVfNoFade, kVfFade, 0},
        {"stop during a pause fade", true, kVfFade, kVfFade, 5},
        {"stop fade cut by a plain stop", false, kVfNoFade, kVfFade, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        AXControlTick(20);
        EXPECT_TRUE(near(heard(), 2 * one)) << heard();
        if (cases[i].pauseFirst)
            transport(eSndActionParam_Pause, kVfLoop, cases[i].pause);
        AXControlTick(cases[i].framesBeforeStop);
        transport(eSndActionParam_Stop, kVfLoop, cases[i].stop);
        if (i == 3) {
            AXControlTick(5);
            transport(eSndActionParam_Stop, kVfLoop, kVfNoFade);
        }
        tickUntilIdle();
        AXControlTick(4);
        EXPECT_TRUE(listed().empty());
        EXPECT_EQ(heard(), 0);
        EXPECT_EQ(poolUsedSettled(pool), pool);
    }
}

TEST_F(SndVoiceFlowTest, AnEngineShutDownWhileSoundsPlayComesBackAndPlaysTheSame)
{
    const int32_t one = soloLevel();
    const uint32_t pool = poolUsedSteady();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
        transport(eSndActionParam_Pause, kVfLoop, kVfFade);
        AXControlTick(3);
        AXControlOutputNone();
        SND::SoundEngine::Term();
        EXPECT_EQ(CSndURenderer::FirstPBI(), nullptr);
        start();
        loadBank();
        EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
        EXPECT_EQ(poolUsedSteady(), pool);
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        AXControlTick(20);
        EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
        transport(eSndActionParam_Stop, kVfLoop, kVfNoFade);
        tickUntilIdle();
    }
}

TEST_F(SndVoiceFlowTest, ABankUnloadedUnderPlayingPausedAndVirtualInstancesLeavesNothingAndReloads)
{
    const int32_t one = soloLevel();
    const uint32_t before = poolUsedSteady();
    ASSERT_EQ(unload(), SND_Success);
    const uint32_t empty = poolUsedSteady();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        loadBank();
        EXPECT_EQ(poolUsedSteady(), before);
        // Playing, paused part way into a fade, virtual behind a limit,
        // and fading in.
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
        ASSERT_EQ(sndPlayNode(kVfRamp + eSndVirtualQueue_FromElapsedTime), SND_Success);
        AXControlTick(12);
        {
            SVfLock lock;
            listed()[1]->_Pause(kVfFade);
        }
        AXControlTick(5);
        EXPECT_TRUE(listed()[3]->IsVirtual());
        ASSERT_EQ(unload(), SND_Success);
        AXControlTick(20);
        EXPECT_TRUE(listed().empty());
        EXPECT_EQ(heard(), 0);
        EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
        EXPECT_EQ(poolUsedSettled(empty), empty);
    }
    loadBank();
    ASSERT_EQ(sndPlayNode(kVfLoop), SND_Success);
    AXControlTick(20);
    EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
}

TEST_F(SndVoiceFlowTest, ASeekWhilePausedOrVirtualIsHeardFromItsPlaceOnceBack)
{
    const double gain = double(soloLevel()) / kVfLevel;
    // The ramp's position heard in the last sample, in audio frames.
    auto heardFrames = [gain]() {
        uint32_t count = 0;
        const s16* samples = AXControlGetBuffer(&count);
        return samples[2 * (count - 1)] / gain / AX_FRAME_SAMPLES;
    };
    auto seek = [](uint32_t ms) {
        SVfLock lock;
        listed()[0]->SeekTimeAbsolute(int32_t(ms), false);
    };
    const uint32_t ramp = kVfRamp + eSndVirtualQueue_FromElapsedTime;
    // Paused: the seek waits for the resume, then plays on from 60 frames
    // (180 ms).
    ASSERT_EQ(sndPlayNode(ramp), SND_Success);
    AXControlTick(10);
    transport(eSndActionParam_Pause, ramp, kVfNoFade);
    AXControlTick(20);
    EXPECT_EQ(heard(), 0);
    seek(180);
    AXControlTick(10);
    EXPECT_EQ(heard(), 0);
    transport(eSndActionParam_Resume, ramp, kVfNoFade);
    AXControlTick(20);
    EXPECT_NEAR(heardFrames(), 80.0, 3.0);
    transport(eSndActionParam_Stop, ramp, kVfNoFade);
    tickUntilIdle();
    // Virtual: the seek moves the time it keeps.
    ASSERT_EQ(sndPlayNode(ramp), SND_Success);
    AXControlTick(10);
    ASSERT_EQ(sndPlayNode(kVfLoud), SND_Success);
    AXControlTick(20);
    ASSERT_TRUE(listed()[0]->IsVirtual());
    seek(150);  // 50 frames
    AXControlTick(10);
    transport(eSndActionParam_Stop, kVfLoud, kVfNoFade);
    uint32_t back = 0;
    for (; back < 40 && listed()[0]->IsVirtual(); ++back)
        AXControlTick(1);
    AXControlTick(40 - back);
    EXPECT_NEAR(heardFrames(), 50.0 + 10.0 + 40.0, 3.0);
}

TEST_F(SndVoiceFlowTest, AFadeInCutByAStopOrAPauseNeverOvershootsAndEndsRight)
{
    const int32_t one = soloLevel();
    auto playFadingIn = []() {
        SVfLock lock;
        CSndAudioNode* found = sndGetAudioNodeAndAddRef(kVfLoop);
        SndPBIParams params = {nullptr, 1, 0, 0, 0};
        params.fadeIn = &kVfFade;
        EXPECT_EQ(found->Play(params), SND_Success);
        found->Release();
    };
    // Stopped with a fade half way in: the level, which follows the fade
    // at the voices' pace, turns down short of the whole level and falls
    // without rising again.
    playFadingIn();
    AXControlTick(10);
    EXPECT_LT(heard(), one);
    transport(eSndActionParam_Stop, kVfLoop, kVfFade);
    std::vector<int32_t> levels;
    for (int i = 0; i < 40; ++i) {
        AXControlTick(1);
        levels.push_back(heard());
    }
    const size_t peak = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    EXPECT_LT(levels[peak], one * 9 / 10);
    for (size_t i = peak + 1; i < levels.size(); ++i)
        EXPECT_LE(levels[i], levels[i - 1] + 2) << i;
    EXPECT_EQ(levels.back(), 0);
    tickUntilIdle();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(heard(), 0);
    // Paused half way in and resumed: the fade goes on to the whole level.
    playFadingIn();
    AXControlTick(10);
    transport(eSndActionParam_Pause, kVfLoop, kVfNoFade);
    AXControlTick(30);
    EXPECT_EQ(heard(), 0);
    transport(eSndActionParam_Resume, kVfLoop, kVfNoFade);
    AXControlTick(40);
    EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
    transport(eSndActionParam_Stop, kVfLoop, kVfNoFade);
    tickUntilIdle();
}

TEST_F(SndVoiceFlowTest, APlayPositionRunsWithTheVoiceStandsWhilePausedAndKeepsTimeWhileVirtual)
{
    ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kVfObject), SND_Success);
    const SndPlayingID id = SND::SoundEngine::PostEvent(kVfRampEvent, kVfObject, SndCallback_EnableGetSourcePlayPosition,
                                                        nullptr, nullptr, nullptr);
    ASSERT_NE(id, 0u);
    auto position = [id]() {
        int32_t ms = -1;
        EXPECT_EQ(SND::SoundEngine::GetSourcePlayPosition(id, &ms, false), SND_Success);
        return ms;
    };
    sndRenderFrames(10);
    const int32_t start = position();
    sndRenderFrames(10);  // 30 ms
    EXPECT_NEAR(position() - start, 30, 2);
    transport(eSndActionParam_Pause, kVfRamp + eSndVirtualQueue_FromElapsedTime, kVfNoFade);
    // The voice plays on silently over its next volume computation and
    // ramp (up to 16 frames), then stands.
    sndRenderFrames(20);
    const int32_t paused = position();
    sndRenderFrames(20);
    EXPECT_EQ(position(), paused);
    transport(eSndActionParam_Resume, kVfRamp + eSndVirtualQueue_FromElapsedTime, kVfNoFade);
    sndRenderFrames(10);
    const int32_t resumed = position();
    EXPECT_GT(resumed, paused);
    // Pushed out by a louder sound: virtual, its time still runs.
    ASSERT_EQ(sndPlayNode(kVfLoud), SND_Success);
    sndRenderFrames(10);
    ASSERT_TRUE(listed()[0]->IsVirtual());
    const int32_t virtualFrom = position();
    sndRenderFrames(20);
    EXPECT_NEAR(position() - virtualFrom, 60, 2);
    // Ended: no position any more.
    ASSERT_EQ(SND::SoundEngine::StopAll(), SND_Success);
    sndRenderFrames(1);
    tickUntilIdle();
    int32_t ms = -1;
    EXPECT_NE(SND::SoundEngine::GetSourcePlayPosition(id, &ms, false), SND_Success);
    EXPECT_EQ(ms, 0);
}

TEST_F(SndVoiceFlowTest, AVirtualInstancePausedStaysSilentWhenRoomFreesAndIsHeardOnceResumed)
{
    const int32_t one = soloLevel();
    ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
    ASSERT_EQ(sndPlayNode(kVfLimited), SND_Success);
    AXControlTick(20);
    HostVector<CSndPBI*> all = listed();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_TRUE(all[1]->IsVirtual());
    {
        SVfLock lock;
        all[1]->_Pause(kVfNoFade);
        all[0]->_Stop(kVfNoFade, true);
    }
    AXControlTick(40);
    ASSERT_EQ(listed().size(), 1u);
    EXPECT_EQ(heard(), 0);
    EXPECT_TRUE(listed()[0]->IsPaused());
    transport(eSndActionParam_Resume, kVfLimited, kVfNoFade);
    AXControlTick(30);
    EXPECT_TRUE(near(heard(), one)) << heard() << " vs " << one;
    EXPECT_FALSE(listed()[0]->IsVirtual());
    EXPECT_EQ(CSndURenderer::m_uNumVirtualizedSounds, 0u);
    transport(eSndActionParam_Stop, kVfLimited, kVfNoFade);
    tickUntilIdle();
    EXPECT_TRUE(listed().empty());
}

}  // namespace
