// The console's processed Wii Remote reader (KPAD) on the host.
//
// KPADRead hands out the samples that control.h queued for a channel, the
// newest first, each once: a frame in which nothing new arrived reads no
// sample. A sample carries the held buttons (press and release bits are
// worked out against the channel's previous sample when it is queued), the
// remote's acceleration in g, the pointer in screen coordinates (-1 to 1)
// with its distance and validity, and the Nunchuk's stick and acceleration.
// While the pointer is disabled (KPADDisableDPD) a sample's pointer reads
// invalid. The play radius and sensitivity parameters are recorded only:
// samples come already filtered. Main thread only.
#pragma once

#include "sdk/wpad/wpad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KPADVec2 {
    f32 x, y;
} KPADVec2;

typedef struct KPADVec {
    f32 x, y, z;
} KPADVec;

// The Nunchuk's part of a sample (device type WPAD_DEV_FREESTYLE).
typedef struct KPADEXStatusFS {
    KPADVec2 stick;   // -1 to 1, up positive
    KPADVec acc;      // g
    f32 acc_value;    // magnitude of acc
    f32 acc_speed;    // change of acc_value since the previous sample
} KPADEXStatusFS;

typedef struct KPADStatus {
    u32 hold;         // WPAD_BUTTON_* held
    u32 trig;         // pressed since the previous sample
    u32 release;      // released since the previous sample
    KPADVec acc;      // g
    f32 acc_value;    // magnitude of acc
    f32 acc_speed;    // change of acc_value since the previous sample
    KPADVec2 pos;     // pointer, -1 to 1 each way
    f32 dist;         // distance to the sensor bar in metres
    u8 dev_type;      // WPAD_DEV_*
    s8 wpad_err;      // WPAD_ERR_*
    s8 dpd_valid_fg;  // 0 when the pointer does not see the sensor bar
    u8 data_format;
    union {
        KPADEXStatusFS fs;
    } ex_status;
} KPADStatus;

// reason: WPAD_ERR_NONE when a remote connected, WPAD_ERR_NO_CONTROLLER
// when it went.
typedef void (*KPADConnectCallback)(s32 chan, s32 reason);

void KPADInit(void);
// Copies up to length of the channel's new samples, newest first, into
// samples; returns how many (0 when nothing new arrived or the channel is
// empty or invalid).
s32 KPADRead(s32 chan, KPADStatus* samples, u32 length);
// Forgets the filter history of every channel (the previous samples that
// trig, release and the speeds are worked out against).
void KPADReset(void);
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADEnableDPD(s32 chan);
void KPADDisableDPD(s32 chan);
void KPADSetConnectCallback(s32 chan, KPADConnectCallback callback);

#ifdef __cplusplus
}
#endif
