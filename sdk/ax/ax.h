// The console's audio interface on the host: AX voices mixed in software.
//
// What it provides:
// - A pool of voices (AX_MAX_VOICES, or fewer chosen in control.h), each
//   with a priority (AX_PRIORITY_MIN to AX_PRIORITY_NODROP; 0 is a free
//   voice), a state (stopped or running), sample addresses with an optional
//   loop, a resampling ratio, a volume with a per-sample delta, a mix to the
//   main bus and the aux buses A to C whose changes ramp over one audio
//   frame, a one-pole low-pass filter and a mix to the four Wii Remote
//   speakers. Acquiring a voice when none is free takes the one of lowest
//   priority below the request, after its drop callback has run.
// - Addresses are physical addresses (sdk/os: OSCachedToPhysical) in the
//   unit of the voice's format: 16-bit PCM samples, 8-bit PCM bytes,
//   DSP-ADPCM nibbles (the two header nibbles of each 8-byte frame
//   included). Sample memory is big-endian, as on the console, and must lie
//   in MEM1 or MEM2: every read goes through a bounds-checked accessor, and a
//   stray address stops the voice and is counted (control.h).
// - Each voice has a parameter block (AXVPB::pb) that the program may read
//   and write, and a copy the mixer plays from. The setters write the
//   program's block and set the block's sync bit (AX_SYNC_*); at the start
//   of the next audio frame the mixer takes over the blocks whose bits are
//   set and clears them. A field written straight into pb therefore takes
//   effect only when its block is marked anyway: the way the console's
//   engines change addresses that AX is about to update in the same frame.
//   After each frame the mixer writes the state, the current address and
//   the ADPCM decoder state back into pb. Volume, mix, filter, resampling
//   and remote settings take effect at the next frame without sync bits.
// - Mixing to 16-bit stereo at AX_SAMPLE_RATE, one audio frame of
//   AX_FRAME_SAMPLES samples (3 ms) at a time, in integer arithmetic, so the
//   same calls give the same bytes on every run. After each frame the aux
//   callbacks have run and the frame callback is called with interrupts
//   disabled (it stands for the audio interrupt).
// - Where the frames go and what drives the clock are chosen in control.h.
// All functions may be called from any thread.
#pragma once

#include "sdk/os/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AX_SAMPLE_RATE 32000
#define AX_FRAME_SAMPLES 96  // one audio frame, 3 ms
#define AX_MAX_VOICES 96

#define AX_PRIORITY_FREE 0
#define AX_PRIORITY_MIN 1
#define AX_PRIORITY_NODROP 31

#define AX_VOICE_STOP 0
#define AX_VOICE_RUN 1

#define AX_FORMAT_ADPCM 0
#define AX_FORMAT_PCM16 10
#define AX_FORMAT_PCM8 25

#define AX_MODE_STEREO 0
#define AX_MODE_SURROUND 1
#define AX_MODE_DPL2 2
#define AX_MODE_MONO 3

#define AX_VOLUME_UNITY 0x8000  // volumes and mix levels: 0x8000 is 1.0
#define AX_SRC_UNITY 0x10000    // resampling ratio in 16.16: one input sample per output sample
#define AX_REMOTES 4


typedef struct AXPBADDR {
    u16 looping;  // non-zero: play on from loopAddress after endAddress
    u16 format;   // AX_FORMAT_*
    u32 loopAddress;
    u32 endAddress;  // the last sample played
    u32 currentAddress;
} AXPBADDR;

// DSP-ADPCM decoder state: eight coefficient pairs (signed 4.11), the
// predictor/scale of the current frame and the last two output samples.
typedef struct AXPBADPCM {
    s16 coefs[16];
    u16 predScale;
    s16 yn1;
    s16 yn2;
} AXPBADPCM;

// The decoder state at the loop start, restored when the voice loops.
typedef struct AXPBADPCMLOOP {
    u16 loopPredScale;
    s16 loopYn1;
    s16 loopYn2;
} AXPBADPCMLOOP;

typedef struct AXPBVE {
    u16 currentVolume;  // AX_VOLUME_UNITY is 1.0
    s16 currentDelta;   // added to the volume after every sample
} AXPBVE;

// A voice's mixer levels: each field is a level (AX_VOLUME_UNITY is 1.0)
// and a delta added to it after every output sample, so a ramp lasts as
// long as the program lets it run (across frames), until the field is set
// again. S fields are the surround channel of a bus. In AX_MODE_DPL2 aux C
// is no effect bus: vAuxCL carries the main right surround, vAuxCR aux A's
// and vAuxCS aux B's.
typedef struct AXPBMIX {
    u16 vL, vR;
    u16 vAuxAL, vAuxAR;
    u16 vAuxBL, vAuxBR;
    u16 vAuxCL, vAuxCR;
    u16 vS, vAuxAS, vAuxBS, vAuxCS;
    s16 vDeltaL, vDeltaR;
    s16 vDeltaAuxAL, vDeltaAuxAR;
    s16 vDeltaAuxBL, vDeltaAuxBR;
    s16 vDeltaAuxCL, vDeltaAuxCR;
    s16 vDeltaS, vDeltaAuxAS, vDeltaAuxBS, vDeltaAuxCS;
} AXPBMIX;

// Mixer control: which fields of the mix a voice feeds and which of them
// ramp (their deltas apply). AXSetVoiceMix sets every field that is or
// ramps away from 0 with its ramp; AXSetVoiceMixerCtrl then narrows it.
#define AX_MIXCTRL_L 0x00000001u
#define AX_MIXCTRL_R 0x00000002u
#define AX_MIXCTRL_LR_RAMP 0x00000004u
#define AX_MIXCTRL_S 0x00000008u
#define AX_MIXCTRL_S_RAMP 0x00000010u
#define AX_MIXCTRL_AUXA_L 0x00000100u
#define AX_MIXCTRL_AUXA_R 0x00000200u
#define AX_MIXCTRL_AUXA_LR_RAMP 0x00000400u
#define AX_MIXCTRL_AUXA_S 0x00000800u
#define AX_MIXCTRL_AUXA_S_RAMP 0x00001000u
#define AX_MIXCTRL_AUXB_L 0x00010000u
#define AX_MIXCTRL_AUXB_R 0x00020000u
#define AX_MIXCTRL_AUXB_LR_RAMP 0x00040000u
#define AX_MIXCTRL_AUXB_S 0x00080000u
#define AX_MIXCTRL_AUXB_S_RAMP 0x00100000u
#define AX_MIXCTRL_AUXC_L 0x01000000u
#define AX_MIXCTRL_AUXC_R 0x02000000u
#define AX_MIXCTRL_AUXC_LR_RAMP 0x04000000u
#define AX_MIXCTRL_AUXC_S 0x08000000u
#define AX_MIXCTRL_AUXC_S_RAMP 0x10000000u
#define AX_MIXCTRL_DPL2 0x80000000u  // the voice's aux C carries right surrounds
// Per bus (0 main, 1 aux A, 2 aux B, 3 aux C) the same five bits.
#define AX_MIXCTRL_BUS_SHIFT(bus) ((bus) * 8u)

// Sample-rate conversion: off plays one input sample per output sample
// whatever the ratio; linear interpolates at the voice's 16.16 ratio.
#define AX_SRC_TYPE_NONE 0
#define AX_SRC_TYPE_LINEAR 1

// How an ADPCM voice loops: a normal voice restores the loop predictor/
// scale and history; a stream voice takes the loop predictor/scale and keeps
// its history, its data running on across the loop.
#define AX_PB_TYPE_NORMAL 0
#define AX_PB_TYPE_STREAM 1

// One-pole low-pass: y = (a0 x + b0 y[n-1]) / 0x8000.
typedef struct AXPBLPF {
    u16 on;
    s16 yn1;
    u16 a0;
    u16 b0;
} AXPBLPF;

typedef struct AXPBRMTMIX {
    u16 vMain[AX_REMOTES];
} AXPBRMTMIX;

// The filter over what a voice sends to the remotes: a biquad
// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2], coefficients in
// 1.15 fixed point; the history is the filter's own.
typedef struct AXPBRMTIIR {
    u16 on;
    s16 b0, b1, b2, a1, a2;
    s16 xn1, xn2, yn1, yn2;
} AXPBRMTIIR;

// Sync bits: the blocks of pb that the next audio frame takes over.
#define AX_SYNC_STATE 0x0001u
#define AX_SYNC_ADDR 0x0002u      // the whole address block (AXSetVoiceAddr)
#define AX_SYNC_LOOP 0x0004u      // addr.looping
#define AX_SYNC_LOOPADDR 0x0008u  // addr.loopAddress
#define AX_SYNC_ENDADDR 0x0010u   // addr.endAddress
#define AX_SYNC_CURRADDR 0x0020u  // addr.currentAddress
#define AX_SYNC_ADPCM 0x0040u
#define AX_SYNC_ADPCMLOOP 0x0080u

// A voice's parameter block: what the program sets and what the mixer
// writes back after each frame (state, addr.currentAddress, the decoder
// state of adpcm).
typedef struct AXPB {
    u16 state;  // AX_VOICE_*
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
} AXPB;

// A voice. The mixer's own state follows these fields inside the stand-in.
typedef struct AXVPB {
    u32 index;     // 0 to AX_MAX_VOICES - 1
    u32 priority;  // AX_PRIORITY_FREE when free
    u32 sync;      // AX_SYNC_* bits not yet taken over
    AXPB pb;
} AXVPB;

typedef void (*AXVoiceCallback)(AXVPB* voice);  // a voice was taken away
typedef void (*AXUserCallback)(void);           // after every audio frame
// Processes one frame of an aux bus in place: data[0] left, data[1] right,
// data[2] surround, AX_FRAME_SAMPLES 32-bit samples each. The result returns
// into the main mix at the bus's return volume; a bus without a callback
// returns its sends unchanged.
typedef void (*AXAuxCallback)(s32** data, void* context);

void AXInit(void);
void AXQuit(void);
BOOL AXIsInit(void);

// A free voice, or, when none is free, the one of lowest priority below the
// given one (the lowest index among equals): its drop callback runs first,
// with interrupts disabled, and then the voice is handed over reset. Null
// when none can be had. The callback must not acquire voices.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext);
void AXFreeVoice(AXVPB* voice);
void AXSetVoicePriority(AXVPB* voice, u32 priority);
u32 AXGetVoiceUserContext(const AXVPB* voice);
u32 AXGetVoiceIndex(const AXVPB* voice);

void AXSetVoiceState(AXVPB* voice, u16 state);
u16 AXGetVoiceState(const AXVPB* voice);
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceLoop(AXVPB* voice, u16 looping);
void AXSetVoiceLoopAddr(AXVPB* voice, u32 address);
void AXSetVoiceEndAddr(AXVPB* voice, u32 address);
void AXSetVoiceCurrentAddr(AXVPB* voice, u32 address);
u32 AXGetVoiceCurrentAddr(const AXVPB* voice);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceSrcRatio(AXVPB* voice, u32 ratio16_16);
void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve);
void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix);
void AXSetVoiceMixerCtrl(AXVPB* voice, u32 ctrl);
u32 AXGetVoiceMixerCtrl(const AXVPB* voice);
void AXSetVoiceSrcType(AXVPB* voice, u32 type);
void AXSetVoiceType(AXVPB* voice, u16 type);  // AX_PB_TYPE_*
void AXSetVoiceLpf(AXVPB* voice, const AXPBLPF* lpf);
// New coefficients for a running filter; its history stays.
void AXSetVoiceLpfCoefs(AXVPB* voice, u16 a0, u16 b0);
void AXSetVoiceRmtOn(AXVPB* voice, u16 on);
void AXSetVoiceRmtMix(AXVPB* voice, const AXPBRMTMIX* mix);
void AXSetVoiceRmtIIR(AXVPB* voice, const AXPBRMTIIR* iir);

// Both return the callback installed before.
AXUserCallback AXRegisterCallback(AXUserCallback callback);
void AXRegisterAuxACallback(AXAuxCallback callback, void* context);
void AXRegisterAuxBCallback(AXAuxCallback callback, void* context);
void AXRegisterAuxCCallback(AXAuxCallback callback, void* context);

// AX_MODE_*; mono sums both channels.
void AXSetMode(u32 mode);
u32 AXGetMode(void);
// The output compressor on (1) or off (0): when on, a frame that would clip
// is scaled down to fit, and the gain recovers over the following frames.
void AXSetCompressor(u32 on);
// Return levels of the aux buses into the main mix (AX_VOLUME_UNITY 1.0,
// the default).
void AXSetAuxAReturnVolume(u16 volume);
void AXSetAuxBReturnVolume(u16 volume);
void AXSetAuxCReturnVolume(u16 volume);
// DSP cycles the last frame took (an estimate from the running voices, or
// what control.h forces) and the cycles a frame may take.
u32 AXGetDspCycles(void);
u32 AXGetMaxDspCycles(void);

// ---- Wii Remote speaker rings -------------------------------------------------

// What the voices send to each remote (AXSetVoiceRmtOn/RmtMix) is mixed
// with the frame and brought down to AX_RMT_SAMPLE_RATE (each output sample
// the mean of the 16/3 input samples it covers: 18 per audio frame) into
// one ring per remote. The four rings share one read position: a reader
// takes each remote's samples with AXRmtGetSamples and then moves all
// four on with AXRmtAdvancePtr. When nobody reads, a full ring drops its
// oldest samples.
#define AX_RMT_SAMPLE_RATE 6000
#define AX_RMT_FRAME_SAMPLES 18
#define AX_RMT_RING_SAMPLES 2400  // 400 ms

// Samples waiting in every ring.
u32 AXRmtGetSamplesLeft(void);
// Copies up to `samples` waiting samples of one remote (0 to 3) from the
// read position without moving it; returns how many it copied (0 for a
// bad remote or buffer).
u32 AXRmtGetSamples(s32 remote, s16* buffer, u32 samples);
// Moves the read position of all four rings on by up to `samples`; returns
// how far it moved.
u32 AXRmtAdvancePtr(u32 samples);

// ---- AI: the audio interface the mixer feeds --------------------------------

void AIInit(void* stack);
u32 AIGetDSPSampleRate(void);  // AX_SAMPLE_RATE

// ---- AXFX: memory of the aux effects -------------------------------------------

typedef void* (*AXFXAllocFunc)(u32 size);
typedef void (*AXFXFreeFunc)(void* ptr);
void AXFXSetHooks(AXFXAllocFunc alloc, AXFXFreeFunc free);
void AXFXGetHooks(AXFXAllocFunc* alloc, AXFXFreeFunc* free);

#ifdef __cplusplus
}
#endif
