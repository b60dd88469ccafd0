// The console's Wii Remote library (WPAD) on the host.
//
// Four channels, each empty or holding a remote whose extension (none,
// Nunchuk, Classic Controller, or not yet identified) is known. Remotes are
// connected, changed and removed from control.h: by a test directly, or by
// a scripted per-frame sample file. WPAD asks the allocator registered with
// WPADRegisterAllocator for its work memory at WPADInit and keeps it while
// it runs; it never reads or writes that memory. WPADInit finishes set-up at
// once unless a test asks for a slower start (control.h).
// Main thread only; the connect callbacks of kpad.h run on the caller's
// thread, inside the call that changed the connection.
#pragma once

#include "sdk/os/os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WPAD_MAX_CONTROLLERS 4

// WPADGetStatus.
#define WPAD_STATE_DISABLED 0
#define WPAD_STATE_ENABLING 1
#define WPAD_STATE_ENABLED 2
#define WPAD_STATE_SETUP 3
#define WPAD_STATE_DISABLING 4

// Results of WPADProbe and the wpad_err of a KPAD sample.
#define WPAD_ERR_NONE 0
#define WPAD_ERR_NO_CONTROLLER -1
#define WPAD_ERR_BUSY -2
#define WPAD_ERR_TRANSFER -3

// Device types: the remote and what is plugged into it.
#define WPAD_DEV_CORE 0
#define WPAD_DEV_FREESTYLE 1   // Nunchuk
#define WPAD_DEV_CLASSIC 2     // Classic Controller
#define WPAD_DEV_NOT_FOUND 253 // connected, extension not identified yet

// Button bits of the remote; Z and C are the Nunchuk's, merged in by KPAD.
#define WPAD_BUTTON_LEFT 0x0001
#define WPAD_BUTTON_RIGHT 0x0002
#define WPAD_BUTTON_DOWN 0x0004
#define WPAD_BUTTON_UP 0x0008
#define WPAD_BUTTON_PLUS 0x0010
#define WPAD_BUTTON_2 0x0100
#define WPAD_BUTTON_1 0x0200
#define WPAD_BUTTON_B 0x0400
#define WPAD_BUTTON_A 0x0800
#define WPAD_BUTTON_MINUS 0x1000
#define WPAD_BUTTON_Z 0x2000
#define WPAD_BUTTON_C 0x4000
#define WPAD_BUTTON_HOME 0x8000

// WPADControlMotor commands.
#define WPAD_MOTOR_STOP 0
#define WPAD_MOTOR_RUMBLE 1

// Bytes WPADInit asks of the registered allocator.
#define WPAD_WORK_MEMORY_SIZE 0x2000

typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
// Starts the library; a second call while it runs does nothing.
void WPADInit(void);
s32 WPADGetStatus(void);
// WPAD_ERR_NONE with the device type of a connected remote (which may be
// WPAD_DEV_NOT_FOUND while its extension is being identified), or
// WPAD_ERR_NO_CONTROLLER (type WPAD_DEV_NOT_FOUND) for an empty or invalid
// channel. type may be null.
s32 WPADProbe(s32 chan, u32* type);
// Drops the channel's remote; its connect callback hears of it.
void WPADDisconnect(s32 chan);
// Starts or stops the rumble motor of a connected remote.
void WPADControlMotor(s32 chan, u32 command);

// ---- Speaker ------------------------------------------------------------------
//
// Each remote has a speaker that plays a stream of 4-bit ADPCM packets
// (sdk/wenc) at 6 kHz. WPADControlSpeaker takes a command at once and calls
// its callback later, from an OS alarm (the clock thread, or the fake
// clock's move), with WPAD_ERR_NONE, or WPAD_ERR_NO_CONTROLLER when the
// remote went meanwhile. A refused command (busy, no remote) has no
// callback. These calls may come from alarm handlers: they hold interrupts
// disabled while they touch the speaker state.
#define WPAD_SPEAKER_OFF 0
#define WPAD_SPEAKER_ON 1
#define WPAD_SPEAKER_MUTE 2
#define WPAD_SPEAKER_UNMUTE 3
#define WPAD_SPEAKER_PLAY 4  // starts the play stream of a speaker that is on
#define WPAD_STREAM_PACKET_BYTES 20
// Time from a speaker command to its callback.
#define WPAD_SPEAKER_CALLBACK_TICKS (OS_TIMER_CLOCK / 1000)

typedef void (*WPADCallback)(s32 chan, s32 result);

// WPAD_ERR_NONE, WPAD_ERR_BUSY (the remote cannot take a command now; the
// caller tries again) or WPAD_ERR_NO_CONTROLLER. callback may be null.
s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback);
// TRUE when the remote's speaker plays a stream and has room for a packet.
BOOL WPADCanSendStreamData(s32 chan);
// Sends one packet of at most WPAD_STREAM_PACKET_BYTES bytes: WPAD_ERR_NONE,
// WPAD_ERR_NO_CONTROLLER, or WPAD_ERR_TRANSFER (no stream playing, no room,
// or a bad packet).
s32 WPADSendStreamData(s32 chan, const void* data, u32 length);

#ifdef __cplusplus
}
#endif
