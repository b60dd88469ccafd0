// A Wii Remote speaker over a game's minutes: a sound on a remote that the
// game object stops routing to it and routes again while it plays, a
// second sound joining and leaving, and what the remote hears and when it
// is muted through all of it.
#include "sdk/os/control.h"
#include "sdk/wenc/control.h"
#include "sdk/wpad/control.h"
#include "sdk/wpad/wpad.h"
#include "sound/objects/snd_wiimote.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/objects/snd_node_fixture.h"
#include "tests/sound/objects/snd_pbi_maker.h"
#include "tests/support/bank_builder.h"

#include <cmath>

namespace {

const uint32_t kRfSound = 0x8501, kRfBus = 0x8502, kRfMedia = 0x8503;
const uint32_t kRfPlay = 0xE501, kRfStop = 0xE502;
const SndGameObjectID kRfOne = 100, kRfTwo = 101;
const uint32_t kRfMain = 0x1000, kRfRemote0 = 0x1;

class SndRemoteFlowTest : public SndNodeFixture {
protected:
    void SetUp() override
    {
        // The speaker's alarm and WPAD's answers run on the virtual clock.
        wasFake = OSControlIsFakeClock();
        OSControlUseFakeClock(TRUE);
        WPADControlReset();
        WPADInit();
        WPADControlConnect(0, WPAD_DEV_CORE);
        SndNodeFixture::SetUp();
        HostVector<int16_t> tone(3200);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(std::lround(10000.0 * std::sin(2.0 * M_PI * double(i) / 32.0)));
        SBankNode node;
        node.bus = kRfBus;
        SBankSource source;
        source.sourceID = kRfMedia;
        SBankLoop forever;
        forever.count = 0;
        SBankAction play, stop;
        play.id = 0x8510;
        play.target = kRfSound;
        stop.id = 0x8511;
        stop.type = 0x1011;  // stop, on the posting object only
        stop.target = kRfSound;
        CHircBuilder items;
        items.bus(kRfBus).sound(kRfSound, source, node, forever).action(play).action(stop);
        items.event(kRfPlay, {play.id}).event(kRfStop, {stop.id});
        CBankBuilder bank(0xB02);
        bank.media({{kRfMedia, bankRifxWave(tone)}}).hirc(items);
        ASSERT_EQ(load(bank.bytes()), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kRfOne), SND_Success);
        ASSERT_EQ(SND::SoundEngine::RegisterGameObj(kRfTwo), SND_Success);
        route(kRfOne, true);
        route(kRfTwo, true);
        ASSERT_EQ(SND::SoundEngine::Wii::ActivateRemoteSpeakers(), SND_Success);
        run(2);
        ASSERT_TRUE(CSndWiimoteMgr::m_info[0].ready);
    }
    void TearDown() override
    {
        SND::SoundEngine::Wii::DeactivateRemoteSpeakers(false);
        SndNodeFixture::TearDown();
        WPADControlReset();
        OSControlUseFakeClock(wasFake);
    }
    static void route(SndGameObjectID object, bool toRemote)
    {
        ASSERT_EQ(SND::SoundEngine::Wii::SetActiveControllers(object, kRfMain | (toRemote ? kRfRemote0 : 0)),
                  SND_Success);
    }
    // Audio frames in virtual time: each is mixed, then the clock moves on
    // 3 ms and the speaker's periods due run.
    void run(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            sndRenderFrames(1);
            OSControlAdvanceFakeTime(OS_TIMER_CLOCK / 1000 * 3);
        }
    }
    // The loudness (rms) the remote got over its last `packets` packets,
    // decoding the whole stream from its start.
    static double remoteLevel(uint32_t packets)
    {
        const u32 count = WPADControlGetStreamPacketCount(0);
        WENCControlDecoder decoder;
        WENCControlDecodeInit(&decoder);
        double energy = 0;
        uint32_t samples = 0;
        for (u32 i = 0; i < count; ++i) {
            WPADControlStreamPacket p = {};
            WPADControlGetStreamPacket(0, i, &p);
            if (p.streamStart)
                WENCControlDecodeInit(&decoder);
            s16 out[40];
            WENCControlDecode(&decoder, p.data, p.length, out);
            if (i + packets >= count)
                for (s16 s : out) {
                    energy += double(s) * s;
                    ++samples;
                }
        }
        return samples ? std::sqrt(energy / samples) : 0.0;
    }
    static void post(uint32_t event, SndGameObjectID object)
    {
        ASSERT_NE(SND::SoundEngine::PostEvent(event, object, 0, nullptr, nullptr, nullptr), 0u);
    }
    static bool muted()
    {
        WPADControlSpeakerState state = {};
        WPADControlGetSpeakerState(0, &state);
        return state.muted != 0;
    }
    BOOL wasFake = FALSE;
};

TEST_F(SndRemoteFlowTest, ARemoteDroppedAndTakenBackWhileASoundPlaysHearsItOnlyWhileRouted)
{
    post(kRfPlay, kRfOne);
    run(100);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 1);
    EXPECT_FALSE(muted());
    const double heard = remoteLevel(20);
    ASSERT_GT(heard, 1000.0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Not routed any more: silence, then muted once the delay passes.
        route(kRfOne, false);
        run(100);
        EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 0);
        EXPECT_TRUE(muted());
        EXPECT_LT(remoteLevel(20), heard / 20);
        // Routed again: unmuted and heard as before.
        route(kRfOne, true);
        run(100);
        EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 1);
        EXPECT_FALSE(muted());
        EXPECT_NEAR(remoteLevel(20), heard, heard / 10);
    }
    // A second object's sound joins and leaves: the remote stays unmuted
    // for the first.
    post(kRfPlay, kRfTwo);
    run(30);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 2);
    post(kRfStop, kRfTwo);
    run(100);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 1);
    EXPECT_FALSE(muted());
    EXPECT_NEAR(remoteLevel(20), heard, heard / 10);
    // Dropped while it plays and then stopped: the count stays at 0, and
    // routing idle objects changes nothing.
    route(kRfOne, false);
    run(10);
    post(kRfStop, kRfOne);
    run(100);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 0);
    route(kRfOne, true);
    route(kRfTwo, false);
    run(100);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 0);
    EXPECT_TRUE(muted());
    // And a new sound is heard again.
    post(kRfPlay, kRfOne);
    run(100);
    EXPECT_EQ(CSndWiimoteMgr::m_info[0].activity, 1);
    EXPECT_FALSE(muted());
    EXPECT_NEAR(remoteLevel(20), heard, heard / 10);
}

}  // namespace
