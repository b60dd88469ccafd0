// Test and program controls of the AX stand-in: where mixed frames go, what
// drives the audio clock, and measures of what was heard.
//
// Clock: AX_CLOCK_REALTIME mixes one frame every 3 ms of host time on a
// thread of its own; AX_CLOCK_FAKE follows the OS fake clock, mixing the
// frames that became due whenever the fake clock moves, on the thread that
// moved it; AX_CLOCK_MANUAL mixes only on AXControlTick. AXInit takes the
// chosen clock, by default the fake one in deterministic mode and the
// real-time one otherwise.
//
// Output: nothing (the default), an in-memory buffer of interleaved 16-bit
// stereo samples, or a WAV file (16-bit stereo, AX_SAMPLE_RATE).
#pragma once

#include "sdk/ax/ax.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AX_CLOCK_DEFAULT 0
#define AX_CLOCK_MANUAL 1
#define AX_CLOCK_REALTIME 2
#define AX_CLOCK_FAKE 3

// Takes effect at the next AXInit.
void AXControlSetClock(int clock);
int AXControlGetClock(void);  // the clock running now (AX_CLOCK_DEFAULT before AXInit)

// Mixes n audio frames. Before and after each frame it waits until the
// threads that were woken (by the frame callback or otherwise) sleep again,
// so the same calls give the same frames. Needs AXInit.
void AXControlTick(u32 frames);
// Audio frames mixed since AXInit.
u64 AXControlGetFrameCount(void);

void AXControlOutputNone(void);
void AXControlOutputBuffer(void);  // also empties the buffer
// FALSE (and no output) when the file cannot be created.
BOOL AXControlOutputWav(const char* path);
// Finishes a WAV file and returns to no output.
void AXControlCloseOutput(void);
// The buffer: interleaved left/right; *frames receives the samples per channel.
const s16* AXControlGetBuffer(u32* samplesPerChannel);
void AXControlClearBuffer(void);

// Measures one channel (0 left, 1 right) of the buffer over
// [first, first + count) samples, clipped to what the buffer holds.
// onset: index of the first sample whose magnitude reaches threshold, or -1.
typedef struct AXControlLevels {
    s32 peak;  // largest magnitude
    f32 rms;
    s32 onset;
    u32 samples;  // samples measured
} AXControlLevels;
void AXControlMeasure(u32 first, u32 count, int channel, s32 threshold, AXControlLevels* out);

// Voices: running and acquired counts, and one voice's view.
typedef struct AXControlVoiceInfo {
    u32 priority;  // 0 when free
    u16 state;
    u16 format;
    u32 currentAddress;
    u32 userContext;
    u32 srcType;  // AX_SRC_TYPE_*
    u32 srcRatio;
    AXPBLPF lpf;
    u32 mixerCtrl;
    s32 mixLevel[12];  // main L, R, S, aux A L, R, S, B ..., C ...: now
    s32 mixDelta[12];
    AXPBRMTIIR rmtIIR;
} AXControlVoiceInfo;
// The last AXSetCompressor setting (0 before any).
u32 AXControlGetCompressor(void);
u32 AXControlRunningVoices(void);
u32 AXControlAcquiredVoices(void);
BOOL AXControlGetVoiceInfo(u32 index, AXControlVoiceInfo* out);

// The voice pool: how many voices AX hands out (1 to AX_MAX_VOICES; the
// default is AX_MAX_VOICES). Voices above a smaller pool that are held keep
// playing until freed. FALSE for a size out of range.
BOOL AXControlSetVoicePool(u32 voices);
u32 AXControlGetVoicePool(void);
// Voices of the pool that AXAcquireVoice can still take without a drop.
u32 AXControlFreeVoices(void);
// One line per held voice: index, priority, state, format, loop flag,
// loop/end/current addresses, pending sync bits, user context.
void AXControlDump(FILE* out);
// Takes a held voice away as a higher-priority acquisition would: its drop
// callback runs (interrupts disabled), then the voice is free. FALSE when
// the voice is not held.
BOOL AXControlDropVoice(u32 index);

// Sample reads at addresses outside MEM1 and MEM2 since AXInit (each stops
// its voice), and the physical byte address of the last one.
u32 AXControlGetStrayReads(void);
u32 AXControlGetLastStrayAddress(void);

// DSP load: frames cost AX_DSP_FRAME_CYCLES plus AX_DSP_VOICE_CYCLES per
// running voice, out of AX_MAX_DSP_CYCLES. A non-zero forced count is what
// AXGetDspCycles answers from then on (a high load on demand); 0 computes.
#define AX_MAX_DSP_CYCLES 100000u
#define AX_DSP_FRAME_CYCLES 2000u
#define AX_DSP_VOICE_CYCLES 1000u
void AXControlForceDspCycles(u32 cycles);
// The return level last set for aux bus 0 (A) to 2 (C).
u16 AXControlGetAuxReturnVolume(int bus);
// The last frame's surround channels before they were folded into the
// stereo output (AX_FRAME_SAMPLES each): 0 left (or mode 1's one), 1 right.
const s32* AXControlGetSurroundFrame(int side);

// The frequency (Hz) of the strongest tone in one channel of the buffer
// over [first, first + count) samples, to 0.1 Hz between 20 Hz and 8 kHz;
// 0 when fewer than 256 samples are measured.
f32 AXControlDominantFrequency(u32 first, u32 count, int channel);

// Last frame mixed for one Wii Remote speaker (AX_FRAME_SAMPLES samples).
const s16* AXControlGetRemoteFrame(int remote);
// Remote samples a full ring dropped since AXInit (each ring counted once:
// the four move together).
u32 AXControlGetRemoteDropped(void);

#ifdef __cplusplus
}
#endif
