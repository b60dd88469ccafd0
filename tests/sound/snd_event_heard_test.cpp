// Events heard through the mixer: a bank's sounds on the master bus,
// played, delayed, paused, resumed and stopped by posted events, with the
// onsets read from the AX stand-in's mixed buffer.
#include "engine/core/heap.h"
#include "sdk/os/os.h"
#include "sdk/wpad/control.h"
#include "sdk/wpad/wpad.h"
#include "sound/objects/snd_wiimote.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace sndtest;

const uint32_t kSound = 0x8001, kMixer = 0x8100, kMedia = 0x8201, kMasterBus = 0x8301;
const uint32_t kPlay = 0x10, kStopMixer = 0x20, kPause = 0x21, kResume = 0x22, kMasterResume = 0x23,
               kStopAll = 0x24;

HostVector<int16_t> tone(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = (i / 8) % 2 ? 8000 : -8000;
    return s;
}

class SndHeardTest : public SndEventTest {
protected:
    void SetUp() override
    {
        SndEventTest::SetUp();
        CBankBuilder bank(0xB00);
        SBankSource source;
        source.sourceID = kMedia;
        bank.media({{kMedia, bankRifxWave(tone(1920))}});
        CHircBuilder items;
        items.bus(kMasterBus).node(7, kMixer, kMasterBus).sound(kSound, source, 0, kMixer);
        bank.hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        Body master;
        transition(master).u32(1).u32(0).u32(0).u32(0).u32(0);
        action(kStopMixer, 0x1010, kMixer);
        action(kStopAll, 0x1020, 0);
        action(kPause, 0x2010, kSound);
        action(kResume, 0x3010, kSound);
        action(actionBody(kMasterResume, 0x3010, kSound, 0, 0, 0, master));
        event(0xE20, {kStopMixer});
        event(0xE24, {kStopAll});
        event(0xE21, {kPause});
        event(0xE22, {kResume});
        event(0xE23, {kMasterResume});
        registerObject(100);
    }
    // An event of one play of the sound, delayed by ms (or a random range).
    uint32_t playEvent(int32_t ms, int32_t minMs = 0, int32_t maxMs = 0)
    {
        ++mNext;
        action(actionBody(0x100 + mNext, 0x4011, kSound, ms, minMs, maxMs));
        event(0xE00 + mNext, {0x100 + mNext});
        return 0xE00 + mNext;
    }
    // Posts the event on a fresh buffer and mixes frames; the first rise of
    // the tone in the buffer, in samples from the post's frame, or -1.
    int32_t heard(uint32_t eventID, uint32_t frameCount = 40)
    {
        AXControlOutputBuffer();
        post(eventID, 100);
        frames(frameCount - 1);
        return axFirstRise();
    }
    uint32_t mNext = 0;
};

TEST_F(SndHeardTest, DelayedPlaysStartTheirDelayAfterAnUndelayedOne)
{
    int32_t undelayed = heard(playEvent(0));
    ASSERT_GE(undelayed, 0);
    const struct {
        int32_t ms;
        int32_t samples;
    } cases[] = {{2, 64}, {3, 96}, {4, 128}, {30, 960}};
    for (const auto& c : cases)
        EXPECT_EQ(heard(playEvent(c.ms)) - undelayed, c.samples) << c.ms << " ms";
    AXControlOutputNone();
}

TEST_F(SndHeardTest, ARandomDelayOf10MsWithOffsets5And15StartsBetween480And800Samples)
{
    int32_t reference = heard(playEvent(0));
    uint32_t randomPlay = playEvent(10, 5, 15);
    CSndAction* a = CSndAction::GetAndAddRef(0x100 + mNext);
    for (uint32_t seed : {1u, 77u, 4242u, 99999u}) {
        SNDRANDOM::g_uiRandom = seed;
        int32_t expected = CSndAction::DrawInt(*a->DelayRange());
        SNDRANDOM::g_uiRandom = seed;
        int32_t late = heard(randomPlay) - reference;
        EXPECT_EQ(late, expected) << seed;
        EXPECT_GE(late, 480);
        EXPECT_LE(late, 800);
    }
    a->Release();
    AXControlOutputNone();
}

TEST_F(SndHeardTest, AStopDropsTheDelayedPlaysOfTheTargetsChildren)
{
    uint32_t delayed = playEvent(30);
    AXControlOutputBuffer();
    post(delayed, 100);
    post(0xE20, 100);  // stop the actor-mixer above the sound
    frames(30);
    EXPECT_EQ(axFirstRise(), -1);
    EXPECT_EQ(mgr().GetPendingCount(), 0u);
    AXControlOutputNone();
}

TEST_F(SndHeardTest, TwoPausesAndOneResumeKeepADelayedPlayPausedUntilAMasterResume)
{
    int32_t reference = heard(playEvent(0));
    uint32_t delayed = playEvent(30);  // 10 ticks
    const int32_t k = 12;
    AXControlOutputBuffer();
    post(delayed, 100);
    post(0xE21, 100);
    post(0xE21, 100);
    post(0xE22, 100);
    frames(k - 3);  // the master resume goes in k frames after the first pause
    uint32_t count = 0;
    AXControlGetBuffer(&count);
    EXPECT_GT(count, 96u * 10);  // past its first launch tick, not heard
    EXPECT_EQ(axFirstRise(), -1);
    post(0xE23, 100);  // master resume, k ticks after the first pause
    frames(30);
    // The remaining delay is kept: it starts k ticks late.
    EXPECT_EQ(axFirstRise() - reference, 960 + k * 96);
    AXControlOutputNone();
}

TEST_F(SndHeardTest, StopsReachWhatPlaysThroughTheNodeAboveItAndTheMasterBus)
{
    uint32_t play = playEvent(0);
    const uint32_t stops[] = {0xE20, 0xE24};  // the actor-mixer above, then everything
    for (uint32_t stop : stops) {
        post(play, 100);
        frames(2);
        EXPECT_EQ(AXControlRunningVoices(), 1u);
        post(stop, 100);
        frames(30);  // the voice ramps down, then stops
        EXPECT_EQ(AXControlRunningVoices(), 0u) << std::hex << stop;
    }
}

int gEndsOfEvent = 0;
int gOtherCallbacks = 0;

void onCallback(uint32_t type, void*)
{
    if (type == SndCallback_EndOfEvent)
        ++gEndsOfEvent;
    else
        ++gOtherCallbacks;
}

TEST_F(SndHeardTest, Flags0x10104GiveNoEndOfEventWhenTheVoiceStops)
{
    gEndsOfEvent = gOtherCallbacks = 0;
    uint32_t play = playEvent(0);
    AXControlOutputBuffer();
    SndPlayingID id = post(play, 100);  // no callback: the playing ID just ends
    SndPlayingID withFlags = SND::SoundEngine::PostEvent(play, 100, 0x10104, onCallback, nullptr, nullptr);
    SND::SoundEngine::RenderAudio();
    frames(3);
    EXPECT_TRUE(SND::SoundEngine::g_pPlayingMgr->IsActive(withFlags));
    frames(30);  // 1920 samples are 20 buffers
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(id));
    EXPECT_FALSE(SND::SoundEngine::g_pPlayingMgr->IsActive(withFlags));
    EXPECT_EQ(gEndsOfEvent, 0);
    EXPECT_EQ(gOtherCallbacks, 0);  // no markers or beats in a plain sound
    EXPECT_GE(axFirstRise(), 0);
    AXControlOutputNone();
}

TEST_F(SndHeardTest, APlayingObjectsRemoteMaskMovesSpeakerActivityBetweenRemotes)
{
    using SND::SoundEngine::Wii::SetActiveControllers;
    // The counts are kept once the remotes were set up at start-up.
    WPADInit();
    CSndWiimoteMgr::Term();
    CSndWiimoteMgr::Init();
    CSndWiimoteMgr::SInfo* remotes = CSndWiimoteMgr::m_info;
    SetActiveControllers(100, 0x1001);
    post(playEvent(0), 100);
    frames(2);
    ASSERT_EQ(AXControlRunningVoices(), 1u);
    EXPECT_EQ(remotes[0].activity, 1);
    EXPECT_EQ(remotes[1].activity, 0);
    SetActiveControllers(100, 0x1002);
    SND::SoundEngine::RenderAudio();
    frames(1);
    EXPECT_EQ(remotes[0].activity, 0);
    EXPECT_EQ(remotes[1].activity, 1);
    frames(30);  // the sound ends: no playing object routes to a remote
    EXPECT_EQ(AXControlRunningVoices(), 0u);
    EXPECT_EQ(remotes[1].activity, 0);
    CSndWiimoteMgr::Term();
    WPADControlReset();
}

// The remote filter is off unless set; once switched on, voices with
// remote outputs take it when they are set up, and a change reaches the
// voices updated in the frame after it.
TEST_F(SndHeardTest, VoicesWithRemoteOutputsTakeTheRemoteFilterWhenItIsOnOrChanged)
{
    using SND::SoundEngine::Wii::SetActiveControllers;
    // The filter applies only once the remotes were set up at start-up.
    WPADInit();
    CSndWiimoteMgr::Term();
    CSndWiimoteMgr::Init();
    SetActiveControllers(100, 0x1001);
    const AXPBRMTIIR half = {1, 0x4000, 0, 0, 0, 0, 0, 0, 0, 0};
    auto voiceFilter = []() {
        AXControlVoiceInfo info = {};
        for (uint32_t i = 0; i < AX_MAX_VOICES; ++i)
            if (AXControlGetVoiceInfo(i, &info) && info.priority)
                return info.rmtIIR;
        ADD_FAILURE() << "no voice held";
        return info.rmtIIR;
    };
    post(playEvent(0), 100);
    frames(2);
    EXPECT_EQ(voiceFilter().on, 0);
    // A change while the voice plays reaches it with its next remote
    // update, and the flag is down after that frame.
    CSndWiimoteMgr::m_rmtIIR = half;
    CSndWiimoteMgr::m_bIIRDirty = true;
    frames(1);
    EXPECT_EQ(voiceFilter().on, 1);
    EXPECT_EQ(voiceFilter().b0, 0x4000);
    EXPECT_FALSE(CSndWiimoteMgr::m_bIIRDirty);
    frames(30);
    ASSERT_EQ(AXControlRunningVoices(), 0u);
    // Switched on, a new voice takes it at its set-up: the remote hears the
    // tone at half the level of the main output's left.
    CSndWiimoteMgr::m_bRmtIIRActivated = true;
    post(playEvent(0), 100);
    frames(4);
    EXPECT_EQ(voiceFilter().on, 1);
    int16_t remotePeak = 0;
    for (uint32_t s = 0; s < AX_FRAME_SAMPLES; ++s)
        remotePeak = std::max<int16_t>(remotePeak, AXControlGetRemoteFrame(0)[s]);
    EXPECT_NEAR(remotePeak, 4000, 2);  // 8000 at unity remote volume, halved
    CSndWiimoteMgr::Term();
    CSndWiimoteMgr::Init();
    WPADControlReset();
    EXPECT_FALSE(CSndWiimoteMgr::m_bRmtIIRActivated);
}

}  // namespace
