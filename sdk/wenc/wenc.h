// The console's Wii Remote speaker encoder (WENC) on the host.
//
// Turns 16-bit samples at the speaker's 6 kHz into 4-bit ADPCM, two samples
// a byte (the first in the high nibble): 40 samples make the 20 bytes of one
// speaker packet. The code is our own adaptive delta scheme: each nibble is
// a sign and a magnitude n; the decoder adds (2n + 1) * step / 8 to its
// prediction and scales the step by a factor of n (control.h decodes).
// The encoder's running state lives in the caller's WENCInfo, one per
// stream. Any thread; no allocation.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The running state of one stream (32 bytes, as the console's).
typedef struct WENCInfo {
    u8 data[32];
} WENCInfo;

// WENCGetEncodeData flags.
#define WENC_FLAG_FIRST 0  // starts a new stream: the state starts over
#define WENC_FLAG_CONT 1   // continues the stream of the state

// Encodes `samples` samples (an odd count leaves the last low nibble 0) into
// (samples + 1) / 2 bytes of out; returns the bytes written, 0 for null
// pointers or a negative count.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 samples, u8* out);

#ifdef __cplusplus
}
#endif
