// Test and program controls of the speaker encoder: the decoder of its
// 4-bit stream and a 6 kHz WAV writer for what a remote would play.
#pragma once

#include "sdk/wenc/wenc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WENC_SAMPLE_RATE 6000

typedef struct WENCControlDecoder {
    s32 predictor;
    s32 step;
} WENCControlDecoder;

// A decoder at the start of a stream.
void WENCControlDecodeInit(WENCControlDecoder* decoder);
// Decodes `bytes` bytes (two samples each) into out; returns the samples
// written (0 for null pointers).
u32 WENCControlDecode(WENCControlDecoder* decoder, const u8* data, u32 bytes, s16* out);
// Writes samples as a 16-bit mono WAV at WENC_SAMPLE_RATE; FALSE when the
// file cannot be written.
BOOL WENCControlWriteWav(const char* path, const s16* samples, u32 count);

#ifdef __cplusplus
}
#endif
