// The remotes' speakers: commands answered at once and called back later
// from an alarm, scripted busy and no-room refusals, and the packet log.
#include "sdk/os/control.h"
#include "sdk/wpad/control.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// (channel, result) of each speaker callback.
std::vector<std::pair<s32, s32>> gSpeakerCalls;
// Sends speaker commands and stream packets to remotes and checks the resulting state, callbacks
// and logs. A command changes the speaker at once, while its callback waits for the fake clock:
// later moves that clock by one callback period, and recordSpeaker notes the call in
// gSpeakerCalls. That list is global, so SetUp empties it to keep calls from leaking between
// tests. Packets need a connected remote that has had ON and then PLAY.
void recordSpeaker(s32 chan, s32 result) { gSpeakerCalls.emplace_back(chan, result); }

class WPADSpeakerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This fixture relies on the fake clock being on already and doesn't switch it on. A
        // failure here also skips the test body, whose callbacks would otherwise depend on real
        // time.
        ASSERT_TRUE(OSControlIsFakeClock());
        WPADControlReset();
        WPADInit();
        gSpeakerCalls.clear();
    }
    void TearDown() override { WPADControlReset(); }
    static void later() { OSControlAdvanceFakeTime(WPAD_SPEAKER_CALLBACK_TICKS); }
    static WPADControlSpeakerState state(s32 chan)
    {
        WPADControlSpeakerState s = {};
        EXPECT_TRUE(WPADControlGetSpeakerState(chan, &s));
        return s;
    }
};

TEST_F(WPADSpeakerTest, CommandsActAtOnceAndCallBackFromTheClock)
{
    WPADControlConnect(1, WPAD_DEV_CORE);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_NONE);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_PLAY, recordSpeaker), WPAD_ERR_NONE);
    EXPECT_TRUE(state(1).on);
    EXPECT_TRUE(state(1).playing);
    EXPECT_TRUE(gSpeakerCalls.empty());
    EXPECT_EQ(WPADControlGetPendingSpeakerCallbacks(1), 2u);
    // One callback per alarm period, in order.
    later();
    ASSERT_EQ(gSpeakerCalls.size(), 1u);
    later();
    ASSERT_EQ(gSpeakerCalls.size(), 2u);
    EXPECT_EQ(gSpeakerCalls[1].first, 1);
    EXPECT_EQ(gSpeakerCalls[1].second, WPAD_ERR_NONE);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_MUTE, nullptr), WPAD_ERR_NONE);
    EXPECT_TRUE(state(1).muted);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_UNMUTE, nullptr), WPAD_ERR_NONE);
    EXPECT_FALSE(state(1).muted);
    EXPECT_EQ(WPADControlSpeaker(1, WPAD_SPEAKER_OFF, nullptr), WPAD_ERR_NONE);
    // Switching off also ends the stream, with no separate command to stop it.
    EXPECT_FALSE(state(1).on);
    EXPECT_FALSE(state(1).playing);
    // The last three commands were sent without a callback; their periods must pass with nothing
    // to call.
    later();
    later();
    later();
    // ON, PLAY, MUTE, UNMUTE and OFF make five. The log counts from 0, so entry 1 is PLAY and
    // entry 5 is just past the end.
    EXPECT_EQ(WPADControlGetSpeakerCommandCount(1), 5u);
    WPADControlSpeakerCommand c = {};
    ASSERT_TRUE(WPADControlGetSpeakerCommand(1, 1, &c));
    EXPECT_EQ(c.command, u32(WPAD_SPEAKER_PLAY));
    EXPECT_FALSE(WPADControlGetSpeakerCommand(1, 5, &c));
}

TEST_F(WPADSpeakerTest, BusyAndMissingRemotesAreRefusedWithoutACallback)
{
    EXPECT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_NO_CONTROLLER);
    // A channel number out of range is answered like an empty channel.
    EXPECT_EQ(WPADControlSpeaker(7, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_NO_CONTROLLER);
    WPADControlConnect(0, WPAD_DEV_CORE);
    // The next two commands are refused as busy and change nothing; the third goes through.
    WPADControlScriptSpeakerBusy(0, 2);
    EXPECT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_BUSY);
    EXPECT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_BUSY);
    EXPECT_FALSE(state(0).on);
    EXPECT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_ON, recordSpeaker), WPAD_ERR_NONE);
    later();
    // The one call belongs to the third command on channel 0. Neither the busy refusals nor the
    // missing remotes caused any.
    ASSERT_EQ(gSpeakerCalls.size(), 1u);
    // A remote that goes before its callback hears it as gone.
    EXPECT_EQ(WPADControlSpeaker(0, WPAD_SPEAKER_PLAY, recordSpeaker), WPAD_ERR_NONE);
    WPADControlDisconnect(0);
    EXPECT_FALSE(state(0).playing);
    later();
    ASSERT_EQ(gSpeakerCalls.size(), 2u);
    EXPECT_EQ(gSpeakerCalls[1].second, WPAD_ERR_NO_CONTROLLER);
}

TEST_F(WPADSpeakerTest, PacketsAreLoggedOnlyWhileAStreamPlaysWithRoom)
{
    WPADControlConnect(2, WPAD_DEV_CORE);
    const u8 packet[WPAD_STREAM_PACKET_BYTES] = {1, 2, 3};
    EXPECT_FALSE(WPADCanSendStreamData(2));
    EXPECT_EQ(WPADSendStreamData(2, packet, 20), WPAD_ERR_TRANSFER);
    WPADControlSpeaker(2, WPAD_SPEAKER_ON, nullptr);
    EXPECT_FALSE(WPADCanSendStreamData(2));  // on, but no stream yet
    WPADControlSpeaker(2, WPAD_SPEAKER_PLAY, nullptr);
    EXPECT_TRUE(WPADCanSendStreamData(2));
    // Asking uses up the scripted shortage: the first question is answered no, the second yes,
    // with nothing else changed in between.
    WPADControlScriptStreamNoRoom(2, 1);
    EXPECT_FALSE(WPADCanSendStreamData(2));
    EXPECT_TRUE(WPADCanSendStreamData(2));
    EXPECT_EQ(WPADSendStreamData(2, packet, 20), WPAD_ERR_NONE);
    WPADControlSpeaker(2, WPAD_SPEAKER_MUTE, nullptr);
    EXPECT_EQ(WPADSendStreamData(2, packet, 20), WPAD_ERR_NONE);
    EXPECT_EQ(WPADSendStreamData(2, packet, 21), WPAD_ERR_TRANSFER);
    EXPECT_EQ(WPADSendStreamData(2, nullptr, 20), WPAD_ERR_TRANSFER);
    EXPECT_EQ(WPADSendStreamData(3, packet, 20), WPAD_ERR_NO_CONTROLLER);
    // Only the two accepted packets are logged. The one sent before the stream, the 21-byte one
    // and the null one left no entry.
    ASSERT_EQ(WPADControlGetStreamPacketCount(2), 2u);
    WPADControlStreamPacket got = {};
    ASSERT_TRUE(WPADControlGetStreamPacket(2, 0, &got));
    // Set on the first packet after PLAY and clear on the next. Muting doesn't stop packets; it
    // only marks them.
    EXPECT_TRUE(got.streamStart);
    EXPECT_FALSE(got.muted);
    EXPECT_EQ(got.length, 20u);
    EXPECT_EQ(got.data[2], 3);
    ASSERT_TRUE(WPADControlGetStreamPacket(2, 1, &got));
    EXPECT_FALSE(got.streamStart);
    EXPECT_TRUE(got.muted);
    WPADControlClearSpeakerLogs();
    EXPECT_EQ(WPADControlGetStreamPacketCount(2), 0u);
    // Clearing the logs leaves the speaker itself as it was.
    EXPECT_TRUE(state(2).playing);
}

}  // namespace
