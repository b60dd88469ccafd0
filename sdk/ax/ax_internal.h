// Inside the AX stand-in: voice records, the mixer state and the sinks.
#pragma once

#include "sdk/ax/ax.h"

#include <pthread.h>

// Mix fields in the order of the mixer's buses: main L, R, S, then aux A,
// B, C, each L, R, S.
enum { kAXMixFields = 12 };

// A voice: the public record first (AXVPB* points at it), then the mixer's
// own state.
struct SAXVoice {
    AXVPB v;
    AXVoiceCallback callback;
    u32 userContext;
    bool dropping;  // its drop callback runs; no one else may take it
    AXPB dsp;       // the block the mixer plays from
    bool inputEnded;  // the last sample was read and the voice does not loop
    u32 srcType;      // AX_SRC_TYPE_*
    u16 pbType;       // AX_PB_TYPE_*
    u32 srcRatio;     // 16.16
    u32 srcFrac;      // 16.16 fraction between s0 and s1
    s32 s0, s1;       // previous and current input sample
    bool valid0, valid1;  // s0, s1 are samples of the media (not past its end)
    bool primed;      // s0 and s1 hold the first samples
    s32 volume;       // AX_VOLUME_UNITY = 1.0
    s32 volumeDelta;
    s32 mixLevel[kAXMixFields];  // level per field, 0 to 0xFFFF
    s32 mixDelta[kAXMixFields];  // added after every sample
    u32 mixerCtrl;               // AX_MIXCTRL_*
    AXPBLPF lpf;
    u16 rmtOn;
    AXPBRMTMIX rmt;
    AXPBRMTIIR rmtIIR;
};

struct SAXState {
    pthread_mutex_t lock;  // voices, callbacks and mode; held while mixing
    bool initialised;
    SAXVoice voices[AX_MAX_VOICES];
    u32 pool;  // voices handed out: the first `pool` records
    AXUserCallback frameCallback;
    AXAuxCallback auxCallbacks[3];
    void* auxContexts[3];
    u32 mode;
    u32 compressor;
    s32 compressorGain;  // Q15, 0x8000 when the output is not reduced
    u16 auxReturn[3];
    u32 dspCycles;       // of the last frame
    u32 forcedDspCycles; // 0: computed
    u64 frames;
    u32 strayReads;
    u32 lastStray;
    s16 remoteFrame[AX_REMOTES][AX_FRAME_SAMPLES];
    // The remotes' rings (ax_remote.cpp): one read position for all four.
    s16 remoteRing[AX_REMOTES][AX_RMT_RING_SAMPLES];
    u32 remoteRead;   // index of the oldest waiting sample
    u32 remoteCount;  // samples waiting
    u32 remoteDropped;  // samples lost to a full ring since AXInit
    s32 surround[2][AX_FRAME_SAMPLES];
};

extern SAXState gAX;

// Holds gAX.lock for a scope.
struct SAXLock {
    SAXLock() { pthread_mutex_lock(&gAX.lock); }
    ~SAXLock() { pthread_mutex_unlock(&gAX.lock); }
};

// The record behind a public voice pointer.
inline SAXVoice* axVoice(AXVPB* voice)
{
    return reinterpret_cast<SAXVoice*>(voice);
}
// Resets a voice record to a free voice.
void axResetVoice(SAXVoice* voice);
// Mixes one audio frame of every running voice into out (interleaved
// stereo, AX_FRAME_SAMPLES pairs); gAX.lock must be held.
void axMixFrame(s16* out);
// Adds the frame's remote mix (gAX.remoteFrame) to the remotes' rings;
// gAX.lock must be held.
void axPushRemoteFrame(void);
// Empties the rings; gAX.lock must be held.
void axResetRemoteRings(void);
// Hands a mixed frame to the chosen output.
void axOutputFrame(const s16* frame);
// Mixes one frame, outputs it and runs the frame callback.
void axRunFrame(void);
// Starts and stops the clock chosen for this AXInit.
void axStartClock(void);
void axStopClock(void);
