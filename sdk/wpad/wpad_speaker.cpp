// The remotes' speakers: state per channel, the command and packet logs,
// scripted refusals, and callbacks delivered later from an alarm per
// channel. Everything here is touched with interrupts disabled, the lock
// alarm handlers run under.
#include "sdk/os/hostmem.h"
#include "sdk/wpad/wpad_state.h"

#include <cstring>

namespace {

const u32 kMaxPendingCallbacks = 8;

// Holds no result, because that is decided only when the callback is delivered.
struct SPending {
    WPADCallback callback;
};

struct SSpeaker {
    bool on;
    bool playing;
    bool muted;
    bool streamStartNext;  // the next packet starts a stream
    u32 busyCommands;      // scripted refusals left
    // WPADCanSendStreamData calls still to be answered FALSE; only calls made while a stream plays
    // use them up.
    u32 noRoomCalls;
    SPending pending[kMaxPendingCallbacks];  // oldest first
    u32 pendingCount;
    OSAlarm alarm;
    // True from arming until the alarm fires or is cancelled, so that a channel has at most one
    // alarm under way.
    bool alarmSet;
    // Accepted and refused commands alike, each with its result; a call with an invalid channel is
    // not logged.
    HostVector<WPADControlSpeakerCommand> commands;
    HostVector<WPADControlStreamPacket> packets;
};

SSpeaker sSpeakers[WPAD_MAX_CONTROLLERS];

void armCallbackAlarm(s32 chan);

// Delivers the channel's oldest pending callback; the next one waits for
// another period.
void callbackAlarm(OSAlarm* alarm, OSContext*)
{
    const s32 chan = s32(reinterpret_cast<intptr_t>(OSGetAlarmUserData(alarm)));
    if (!wpadstate::validChannel(chan))
        return;
    SSpeaker& s = sSpeakers[chan];
    // Must be cleared before armCallbackAlarm below, which does nothing while it is set.
    s.alarmSet = false;
    if (s.pendingCount == 0)
        return;
    const SPending p = s.pending[0];
    // The ranges overlap, hence memmove. With one entry it moves zero bytes.
    memmove(s.pending, s.pending + 1, sizeof(SPending) * (s.pendingCount - 1));
    --s.pendingCount;
    // Queue and alarm are settled before the callback runs, because the callback may issue the
    // next command, which adds to both.
    if (s.pendingCount)
        armCallbackAlarm(chan);
    // Judged at delivery: a remote that left after the command gives WPAD_ERR_NO_CONTROLLER, while
    // one that is back by now gives WPAD_ERR_NONE.
    const s32 result = wpadstate::gState.channels[chan].connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
    if (p.callback)
        p.callback(chan, result);
}

// One alarm serves the whole queue: three commands issued together are answered after one, two and
// three periods.
void armCallbackAlarm(s32 chan)
{
    SSpeaker& s = sSpeakers[chan];
    if (s.alarmSet)
        return;
    OSCreateAlarm(&s.alarm);
    OSSetAlarmUserData(&s.alarm, reinterpret_cast<void*>(intptr_t(chan)));
    s.alarmSet = true;
    OSSetAlarm(&s.alarm, WPAD_SPEAKER_CALLBACK_TICKS, callbackAlarm);
}

// Drops pending callbacks without calling them. The logs and scripted refusals are left to
// resetSpeakers.
void clearSpeaker(SSpeaker& s)
{
    if (s.alarmSet)
        OSCancelAlarm(&s.alarm);
    s.alarmSet = false;
    s.on = s.playing = s.muted = s.streamStartNext = false;
    s.pendingCount = 0;
}

// The pointer to member picks the log, so commands and packets share this code.
template <class T>
u32 logSize(s32 chan, HostVector<T> SSpeaker::*log)
{
    if (!wpadstate::validChannel(chan))
        return 0;
    OSInterruptsOff off;
    return u32((sSpeakers[chan].*log).size());
}

// Copies the entry out while interrupts are off, so the caller keeps no reference into a vector
// that may grow or be cleared.
template <class T>
BOOL logEntry(s32 chan, u32 index, HostVector<T> SSpeaker::*log, T* out)
{
    if (!wpadstate::validChannel(chan) || !out)
        return FALSE;
    OSInterruptsOff off;
    const HostVector<T>& entries = sSpeakers[chan].*log;
    if (index >= entries.size())
        return FALSE;
    *out = entries[index];
    return TRUE;
}

}  // namespace

namespace wpadstate {

void resetSpeakers()
{
    OSInterruptsOff off;
    for (SSpeaker& s : sSpeakers) {
        clearSpeaker(s);
        s.busyCommands = s.noRoomCalls = 0;
        s.commands.clear();
        s.packets.clear();
    }
}

// Pending callbacks and their alarm stay: they are still delivered, and report the missing remote.
void speakerDisconnected(s32 chan)
{
    if (!validChannel(chan))
        return;
    OSInterruptsOff off;
    SSpeaker& s = sSpeakers[chan];
    s.on = s.playing = s.muted = s.streamStartNext = false;
}

}  // namespace wpadstate

using namespace wpadstate;

extern "C" {

s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback)
{
    // Applies due script events first, so the connection tested below is current. It runs before
    // interrupts go off, and so do the connect callbacks it may call.
    runScript();
    if (!validChannel(chan))
        return WPAD_ERR_NO_CONTROLLER;
    OSInterruptsOff off;
    SSpeaker& s = sSpeakers[chan];
    s32 result = WPAD_ERR_NONE;
    if (!gState.channels[chan].connected)
        result = WPAD_ERR_NO_CONTROLLER;
    else if (s.busyCommands > 0 || s.pendingCount == kMaxPendingCallbacks)
        result = WPAD_ERR_BUSY;
    // A scripted refusal is used up even when the missing remote decided the result.
    if (s.busyCommands > 0)
        --s.busyCommands;
    // Logged before the early return, so refused commands show up too.
    s.commands.push_back({command, result});
    if (result != WPAD_ERR_NONE)
        return result;
    switch (command) {
    case WPAD_SPEAKER_OFF:
        s.on = s.playing = s.muted = false;
        break;
    case WPAD_SPEAKER_ON:
        // Switching on again ends a playing stream but keeps the mute setting.
        s.on = true;
        s.playing = false;
        break;
    case WPAD_SPEAKER_MUTE:
        s.muted = true;
        break;
    case WPAD_SPEAKER_UNMUTE:
        s.muted = false;
        break;
    case WPAD_SPEAKER_PLAY:
        // PLAY on a speaker that is off starts nothing, yet is accepted and gets its callback. On
        // one that already plays, it marks the next packet as a new start.
        s.playing = s.on;
        s.streamStartNext = s.on;
        break;
    // An unknown command changes no state but still counts as accepted.
    default:
        break;
    }
    // There is room, because a full queue was answered with WPAD_ERR_BUSY above. A null callback
    // takes a place as well.
    s.pending[s.pendingCount++] = {callback};
    armCallbackAlarm(chan);
    return WPAD_ERR_NONE;
}

BOOL WPADCanSendStreamData(s32 chan)
{
    if (!validChannel(chan))
        return FALSE;
    OSInterruptsOff off;
    SSpeaker& s = sSpeakers[chan];
    if (!gState.channels[chan].connected || !s.playing)
        return FALSE;
    if (s.noRoomCalls > 0) {
        --s.noRoomCalls;
        return FALSE;
    }
    return TRUE;
}

s32 WPADSendStreamData(s32 chan, const void* data, u32 length)
{
    if (!validChannel(chan) || !gState.channels[chan].connected)
        return WPAD_ERR_NO_CONTROLLER;
    OSInterruptsOff off;
    SSpeaker& s = sSpeakers[chan];
    // The length bound protects the copy into packet.data below. A refused packet is not logged
    // and leaves streamStartNext set.
    if (!s.playing || !data || length == 0 || length > WPAD_STREAM_PACKET_BYTES)
        return WPAD_ERR_TRANSFER;
    // Zeroed first, so the bytes after a short packet read as 0.
    WPADControlStreamPacket packet = {};
    memcpy(packet.data, data, length);
    packet.length = length;
    packet.streamStart = s.streamStartNext ? TRUE : FALSE;
    packet.muted = s.muted ? TRUE : FALSE;
    packet.time = OSGetTime();
    // Only the first accepted packet after PLAY carries streamStart.
    s.streamStartNext = false;
    s.packets.push_back(packet);
    return WPAD_ERR_NONE;
}

void WPADControlScriptSpeakerBusy(s32 chan, u32 commands)
{
    if (!validChannel(chan))
        return;
    OSInterruptsOff off;
    // Replaces what is left of an earlier count instead of adding to it.
    sSpeakers[chan].busyCommands = commands;
}

void WPADControlScriptStreamNoRoom(s32 chan, u32 calls)
{
    if (!validChannel(chan))
        return;
    OSInterruptsOff off;
    sSpeakers[chan].noRoomCalls = calls;
}

u32 WPADControlGetSpeakerCommandCount(s32 chan)
{
    return logSize(chan, &SSpeaker::commands);
}

BOOL WPADControlGetSpeakerCommand(s32 chan, u32 index, WPADControlSpeakerCommand* out)
{
    return logEntry(chan, index, &SSpeaker::commands, out);
}

BOOL WPADControlGetSpeakerState(s32 chan, WPADControlSpeakerState* out)
{
    if (!validChannel(chan) || !out)
        return FALSE;
    OSInterruptsOff off;
    const SSpeaker& s = sSpeakers[chan];
    out->on = s.on ? TRUE : FALSE;
    out->playing = s.playing ? TRUE : FALSE;
    out->muted = s.muted ? TRUE : FALSE;
    return TRUE;
}

u32 WPADControlGetPendingSpeakerCallbacks(s32 chan)
{
    if (!validChannel(chan))
        return 0;
    OSInterruptsOff off;
    return sSpeakers[chan].pendingCount;
}

u32 WPADControlGetStreamPacketCount(s32 chan)
{
    return logSize(chan, &SSpeaker::packets);
}

BOOL WPADControlGetStreamPacket(s32 chan, u32 index, WPADControlStreamPacket* out)
{
    return logEntry(chan, index, &SSpeaker::packets, out);
}

// Clears only the logs, so indexes start again at 0; speaker state, pending callbacks and scripted
// refusals carry on.
void WPADControlClearSpeakerLogs(void)
{
    OSInterruptsOff off;
    for (SSpeaker& s : sSpeakers) {
        s.commands.clear();
        s.packets.clear();
    }
}

}  // extern "C"
