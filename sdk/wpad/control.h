// Test and program controls of the Wii Remote stand-in.
//
// Remotes are driven in one of two ways, which may be mixed:
// - directly: connect, change the extension, disconnect and queue samples;
// - by a remote script, a text file of per-frame events (below), whose
//   frames are 1/60 s of the OS clock counted from the moment the script is
//   loaded (in the deterministic mode the fake clock moves one frame per
//   video retrace). Every WPAD and KPAD call first applies the events that
//   have fallen due, in file order; samples of frames that nobody read
//   before a newer one arrived are dropped, as KPADRead keeps the newest.
//
// Remote script format (UTF-8/ASCII text, lines end with LF or CR LF):
//
//     WPADSCRIPT 1
//     # frame channel event [arguments]
//     0   0 connect core
//     0   0 sample buttons=A+B acc=0,-1,0 pos=0.1,-0.2 dist=1.5
//     30  0 extension nunchuk
//     31  0 sample buttons=Z stick=0.5,1 nacc=0,0,-1
//     120 0 disconnect
//
// - The first line that is not blank or a comment is the header
//   "WPADSCRIPT 1"; another version number is refused.
// - Blank lines and lines whose first non-blank character is '#' are
//   skipped. A line holds at most WPAD_SCRIPT_MAX_LINE characters.
// - An event line is: frame (decimal, 0 to WPAD_SCRIPT_MAX_FRAME, never
//   smaller than the frame of the line before), channel (0 to 3), event.
// - Events: "connect DEVICE", "extension DEVICE" (the extension changed),
//   "disconnect", "sample [KEY=VALUE ...]". DEVICE is core, nunchuk,
//   classic or unknown (connected, extension not identified yet). The
//   script starts with every channel empty as far as its own checks go:
//   connecting a connected channel, and anything but connect on an empty
//   one, are refused.
// - Sample keys (each at most once; absent ones are 0): buttons=NAMES with
//   NAMES one or more of A B 1 2 PLUS MINUS HOME UP DOWN LEFT RIGHT Z C
//   joined by '+', or a hexadecimal bit mask 0x...; acc=X,Y,Z (g);
//   pos=X,Y (pointer); dist=D; dpd=N (pointer validity -2 to 2, 1 when
//   pos is given and dpd is not); stick=X,Y and nacc=X,Y,Z (Nunchuk).
//   Numbers are decimal, finite and at most 1000 in magnitude. A sample's
//   acceleration magnitudes and their changes since the channel's previous
//   sample in the file fill acc_value/acc_speed and their Nunchuk twins.
// A refused file loads nothing and leaves any earlier script in place; the
// error text names the line and what is wrong.
#pragma once

#include "sdk/wpad/kpad.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WPAD_SCRIPT_MAX_LINE 1023
#define WPAD_SCRIPT_MAX_FRAME 100000000u
#define WPAD_SCRIPT_MAX_FILE_SIZE (16u << 20)
// Frame length of a remote script in OS timer ticks (60 frames a second).
#define WPAD_SCRIPT_FRAME_TICKS 1012500
// Samples a channel keeps for KPADRead; older ones are dropped.
#define WPAD_SAMPLE_QUEUE_LENGTH 16

// Back to the start-up state: library stopped, no allocator, callbacks,
// remotes, samples, script or counters. Work memory WPAD holds is
// forgotten, not freed: the heap it came from may be gone already.
void WPADControlReset(void);

// Number of WPADGetStatus calls that answer WPAD_STATE_ENABLING after
// WPADInit before set-up is done (0 by default).
void WPADControlSetSetupDelay(u32 calls);

// Connection changes; each runs the channel's connect callback when the
// remote connects or goes. Invalid channels are ignored.
void WPADControlConnect(s32 chan, u32 devType);
void WPADControlSetDevice(s32 chan, u32 devType);
void WPADControlDisconnect(s32 chan);
BOOL WPADControlIsConnected(s32 chan);

// Queues a sample for KPADRead. The channel's device type, wpad_err 0 and
// trig/release (against the previous queued sample) are filled in; the rest
// is taken as given. FALSE for an empty or invalid channel.
BOOL WPADControlQueueSample(s32 chan, const KPADStatus* sample);
u32 WPADControlGetQueuedSampleCount(s32 chan);

// What the program asked of the library.
BOOL WPADControlIsMotorOn(s32 chan);
u32 WPADControlGetMotorCommandCount(s32 chan);
BOOL WPADControlIsDPDEnabled(s32 chan);
void WPADControlGetAccParam(s32 chan, f32* playRadius, f32* sensitivity);
void WPADControlGetPosParam(s32 chan, f32* playRadius, f32* sensitivity);
KPADConnectCallback WPADControlGetConnectCallback(s32 chan);
u32 WPADControlGetDisconnectCount(s32 chan);  // WPADDisconnect calls
u32 WPADControlGetKPADResetCount(void);
BOOL WPADControlIsKPADInitialised(void);
// Bytes of work memory the library holds from the registered allocator.
u32 WPADControlGetWorkMemorySize(void);
void* WPADControlGetWorkMemory(void);

// The speakers. Scripted refusals, per channel: the next `commands`
// speaker commands answer WPAD_ERR_BUSY; the next `calls` calls of
// WPADCanSendStreamData answer FALSE (no room).
void WPADControlScriptSpeakerBusy(s32 chan, u32 commands);
void WPADControlScriptStreamNoRoom(s32 chan, u32 calls);
// Every speaker command asked, in order, with its answer.
typedef struct WPADControlSpeakerCommand {
    u32 command;  // WPAD_SPEAKER_*
    s32 result;   // what WPADControlSpeaker answered
} WPADControlSpeakerCommand;
u32 WPADControlGetSpeakerCommandCount(s32 chan);
BOOL WPADControlGetSpeakerCommand(s32 chan, u32 index, WPADControlSpeakerCommand* out);
typedef struct WPADControlSpeakerState {
    BOOL on;
    BOOL playing;
    BOOL muted;
} WPADControlSpeakerState;
BOOL WPADControlGetSpeakerState(s32 chan, WPADControlSpeakerState* out);
// Speaker callbacks not yet delivered.
u32 WPADControlGetPendingSpeakerCallbacks(s32 chan);
// The packets a remote took, in order. streamStart marks the first packet
// after a play command (the decoder starts over there); muted, a packet
// that arrived while the speaker was muted.
typedef struct WPADControlStreamPacket {
    u8 data[WPAD_STREAM_PACKET_BYTES];
    u32 length;
    BOOL streamStart;
    BOOL muted;
    OSTime time;
} WPADControlStreamPacket;
u32 WPADControlGetStreamPacketCount(s32 chan);
BOOL WPADControlGetStreamPacket(s32 chan, u32 index, WPADControlStreamPacket* out);
// Forgets the command and packet logs (the speakers keep their state).
void WPADControlClearSpeakerLogs(void);

// Remote scripts. FALSE with a message in error (always terminated when
// errorSize > 0) for an unreadable or bad file.
BOOL WPADControlLoadScript(const char* path, char* error, u32 errorSize);
BOOL WPADControlLoadScriptText(const char* text, u32 length, char* error, u32 errorSize);
void WPADControlUnloadScript(void);
BOOL WPADControlIsScriptLoaded(void);
// Events of the loaded script, and how many have been applied.
u32 WPADControlGetScriptEventCount(void);
u32 WPADControlGetScriptEventsApplied(void);

#ifdef __cplusplus
}
#endif
