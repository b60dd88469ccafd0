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

#include "sdk/os/types.h"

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

#ifdef __cplusplus
}
#endif
