// The Wii Remote speakers: activation against WPAD's answers, remotes that
// connect later, and what a remote hears of a sound routed to it: one
// 20-byte packet per alarm period that decodes to the sound, unmuted while
// it plays and muted 20 periods after it stops.
#include "engine/core/heap.h"
#include "sdk/os/control.h"
#include "sdk/wenc/control.h"
#include "sdk/wpad/control.h"
#include "sdk/wpad/wpad.h"
#include "sound/objects/snd_wiimote.h"
#include "tests/sound/snd_event_fixture.h"
#include "tests/support/bank_builder.h"

#include <cmath>

namespace {

using namespace sndtest;

const OSTime kFrameTicks = OS_TIMER_CLOCK / 1000 * 3;  // one audio frame
const OSTime kPeriod = CSndWiimoteMgr::kPeriodTicks;

std::vector<WPADControlSpeakerCommand> speakerCommands(s32 chan)
{
    std::vector<WPADControlSpeakerCommand> out(WPADControlGetSpeakerCommandCount(chan));
    for (u32 i = 0; i < out.size(); ++i)
        WPADControlGetSpeakerCommand(chan, i, &out[i]);
    return out;
}

u32 countCommands(s32 chan, u32 command)
{
    u32 n = 0;
    for (const WPADControlSpeakerCommand& c : speakerCommands(chan))
        n += c.command == command && c.result == WPAD_ERR_NONE ? 1 : 0;
    return n;
}

// The manager alone over WPAD and the OS clock.
class SndRemoteManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WPADControlReset();
        WPADInit();
        CSndWiimoteMgr::Term();
        ASSERT_EQ(CSndWiimoteMgr::Init(), SND_Success);
        ASSERT_TRUE(CSndWiimoteMgr::m_bWasInitiated);
    }
    void TearDown() override
    {
        CSndWiimoteMgr::Term();
        WPADControlReset();
    }
    // Lets the speaker commands' callbacks arrive.
    static void settle() { OSControlAdvanceFakeTime(8 * WPAD_SPEAKER_CALLBACK_TICKS); }
};

TEST_F(SndRemoteManagerTest, ActivationWithNoRemoteSucceedsAndALaterRemoteIsSwitchedOn)
{
    EXPECT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Success);
    EXPECT_TRUE(CSndWiimoteMgr::m_bAreSpeakersActivated);
    EXPECT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Success);  // already active
    settle();
    WPADControlConnect(2, WPAD_DEV_CORE);
    CSndWiimoteMgr::ConnectCallback(2, WPAD_ERR_NONE);
    EXPECT_FALSE(CSndWiimoteMgr::m_info[2].ready);
    settle();
    EXPECT_TRUE(CSndWiimoteMgr::m_info[2].ready);
    EXPECT_EQ(countCommands(2, WPAD_SPEAKER_ON), 1u);
    EXPECT_EQ(countCommands(2, WPAD_SPEAKER_PLAY), 1u);
    // Nothing plays on it: it is muted at the next period.
    OSControlAdvanceFakeTime(kPeriod);
    EXPECT_EQ(countCommands(2, WPAD_SPEAKER_MUTE), 1u);
    // A remote that goes is no longer ready; channels out of range are ignored.
    CSndWiimoteMgr::ConnectCallback(2, WPAD_ERR_NO_CONTROLLER);
    EXPECT_FALSE(CSndWiimoteMgr::m_info[2].ready);
    CSndWiimoteMgr::ConnectCallback(4, 0);
    CSndWiimoteMgr::ConnectCallback(-1, 0);
    CSndWiimoteMgr::IncrementSpeakerActivityCount(9);
    CSndWiimoteMgr::DecrementSpeakerActivityCount(-1);
}

TEST_F(SndRemoteManagerTest, ABusyRemoteGives77AndLeavesNothingActive)
{
    WPADControlConnect(0, WPAD_DEV_CORE);
    WPADControlConnect(1, WPAD_DEV_CORE);
    WPADControlScriptSpeakerBusy(1, 1);
    EXPECT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_DeviceNotReady);
    EXPECT_FALSE(CSndWiimoteMgr::m_bAreSpeakersActivated);
    settle();
    OSControlAdvanceFakeTime(40 * kPeriod);
    for (const CSndWiimoteMgr::SInfo& info : CSndWiimoteMgr::m_info)
        EXPECT_FALSE(info.ready);
    // No alarm runs: nothing is muted.
    EXPECT_EQ(countCommands(0, WPAD_SPEAKER_MUTE), 0u);
    // The retry succeeds and makes both ready.
    EXPECT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Success);
    settle();
    EXPECT_TRUE(CSndWiimoteMgr::m_info[0].ready);
    EXPECT_TRUE(CSndWiimoteMgr::m_info[1].ready);
}

TEST_F(SndRemoteManagerTest, DeactivationStopsTheStreamAndSwitchesOffOnlyWhenAsked)
{
    WPADControlConnect(3, WPAD_DEV_CORE);
    ASSERT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Success);
    settle();
    WPADControlSpeakerState state = {};
    const struct {
        bool turnOff;
        BOOL on;
    } cases[] = {{false, TRUE}, {true, FALSE}};
    for (const auto& c : cases) {
        ASSERT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Success);
        settle();
        ASSERT_TRUE(CSndWiimoteMgr::m_info[3].ready);
        CSndWiimoteMgr::DeactivateRemoteSpeakers(c.turnOff);
        EXPECT_FALSE(CSndWiimoteMgr::m_bAreSpeakersActivated);
        EXPECT_FALSE(CSndWiimoteMgr::m_info[3].ready);
        WPADControlGetSpeakerState(3, &state);
        EXPECT_EQ(state.on, c.on) << c.turnOff;
    }
}

TEST(SndRemoteManagerSetup, WithoutWPADEverySpeakerCallFailsOrDoesNothing)
{
    WPADControlReset();
    CSndWiimoteMgr::Term();
    CSndWiimoteMgr::Init();
    EXPECT_FALSE(CSndWiimoteMgr::m_bWasInitiated);
    EXPECT_EQ(CSndWiimoteMgr::ActivateRemoteSpeakers(), SND_Fail);
    CSndWiimoteMgr::IncrementSpeakerActivityCount(0);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 0);
    CSndWiimoteMgr::ConnectCallback(0, 0);
    CSndWiimoteMgr::DeactivateRemoteSpeakers(true);
    EXPECT_EQ(WPADControlGetSpeakerCommandCount(0), 0u);
}

// 500 Hz, looped for ever.
HostVector<int16_t> sine500(size_t samples)
{
    HostVector<int16_t> s(samples);
    for (size_t i = 0; i < samples; ++i)
        s[i] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * double(i) / 64.0)));
    return s;
}

// A looping sine played on remote 0 and the main output, through the engine.
class SndRemoteHeardTest : public SndEventTest {
protected:
    static const uint32_t kSound = 0x8401, kMixer = 0x8402, kMedia = 0x8403, kBus = 0x8404;
    void SetUp() override
    {
        WPADControlReset();
        WPADInit();
        WPADControlConnect(0, WPAD_DEV_CORE);
        SndEventTest::SetUp();
        SBankNode node;
        node.parent = kMixer;
        SBankSource source;
        source.sourceID = kMedia;
        CHircBuilder items;
        items.bus(kBus).node(7, kMixer, kBus).sound(kSound, source, node, SBankLoop{0, 0, 0});  // looped for ever
        CBankBuilder bank(0xB01);
        bank.media({{kMedia, bankRifxWave(sine500(3200))}}).hirc(items);
        ASSERT_EQ(loadBank(bank.bytes()), SND_Success);
        action(0x8410, 0x4011, kSound);
        action(0x8411, 0x1010, kMixer);
        event(0xE401, {0x8410});
        event(0xE402, {0x8411});
        registerObject(100);
        ASSERT_EQ(SND::SoundEngine::Wii::SetActiveControllers(100, 0x1001), SND_Success);
        ASSERT_EQ(SND::SoundEngine::Wii::ActivateRemoteSpeakers(), SND_Success);
        run(2);
        ASSERT_TRUE(CSndWiimoteMgr::m_info[0].ready);
    }
    void TearDown() override
    {
        SND::SoundEngine::Wii::DeactivateRemoteSpeakers(false);
        SndEventTest::TearDown();
        WPADControlReset();
    }
    // Virtual time in audio frames: each frame is mixed, then the clock
    // moves 3 ms and the speaker alarms due go off.
    void run(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            frames(1);
            OSControlAdvanceFakeTime(kFrameTicks);
        }
    }
};

TEST_F(SndRemoteHeardTest, AReadyRemoteGets150PacketsASecondThatDecodeToTheTone)
{
    post(0xE401, 100);
    EXPECT_EQ(countCommands(0, WPAD_SPEAKER_UNMUTE), 1u);  // unmuted as the sound starts
    run(700);  // a little over two virtual seconds
    const u32 count = WPADControlGetStreamPacketCount(0);
    ASSERT_GT(count, 300u);
    WPADControlStreamPacket first = {};
    ASSERT_TRUE(WPADControlGetStreamPacket(0, 0, &first));
    EXPECT_TRUE(first.streamStart);
    // Every packet is 20 bytes; the second virtual second holds 150.
    std::vector<s16> heard;
    WENCControlDecoder decoder;
    WENCControlDecodeInit(&decoder);
    u32 inSecond = 0;
    for (u32 i = 0; i < count; ++i) {
        WPADControlStreamPacket p = {};
        ASSERT_TRUE(WPADControlGetStreamPacket(0, i, &p));
        ASSERT_EQ(p.length, 20u);
        EXPECT_FALSE(p.muted);
        EXPECT_EQ(p.streamStart, i == 0 ? TRUE : FALSE);
        inSecond += p.time >= first.time + OS_TIMER_CLOCK && p.time < first.time + 2 * OS_TIMER_CLOCK ? 1 : 0;
        s16 samples[40];
        ASSERT_EQ(WENCControlDecode(&decoder, p.data, p.length, samples), 40u);
        heard.insert(heard.end(), samples, samples + 40);
    }
    EXPECT_EQ(inSecond, 150u);
    // The tone: 500 Hz (zero crossings over the last second) at a clear level.
    const size_t from = heard.size() - 6000;
    u32 crossings = 0;
    double energy = 0;
    for (size_t i = from; i + 1 < heard.size(); ++i) {
        crossings += (heard[i] < 0) != (heard[i + 1] < 0) ? 1 : 0;
        energy += double(heard[i]) * heard[i];
    }
    EXPECT_NEAR(crossings / 2.0, 500.0, 5.0);
    EXPECT_GT(std::sqrt(energy / 6000), 2000.0);
}

TEST_F(SndRemoteHeardTest, ItMutesTwentyPeriodsAfterItsLastSoundStops)
{
    post(0xE401, 100);
    run(50);
    ASSERT_EQ(CSndWiimoteMgr::m_info[0].activity, 1);
    const u32 mutesBefore = countCommands(0, WPAD_SPEAKER_MUTE);
    post(0xE402, 100);
    for (int i = 0; i < 20 && CSndWiimoteMgr::m_info[0].activity; ++i)
        frames(1);
    ASSERT_EQ(CSndWiimoteMgr::m_info[0].activity, 0);
    OSControlAdvanceFakeTime(19 * kPeriod);
    EXPECT_EQ(countCommands(0, WPAD_SPEAKER_MUTE), mutesBefore);
    OSControlAdvanceFakeTime(kPeriod);
    EXPECT_EQ(countCommands(0, WPAD_SPEAKER_MUTE), mutesBefore + 1);
}

}  // namespace
