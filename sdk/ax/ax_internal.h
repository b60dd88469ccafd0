// Inside the AX stand-in: voice records, the mixer state and the sinks.
#pragma once

#include "sdk/ax/ax.h"

#include <pthread.h>

struct AXVPB {
    u32 index;
    u32 priority;  // AX_PRIORITY_FREE when free
    AXVoiceCallback callback;
    u32 userContext;
    u16 state;
    AXPBADDR addr;
    const u8* memory;
    u32 memoryBytes;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
    u32 srcRatio;  // 16.16
    u32 srcFrac;   // 16.16 fraction between s0 and s1
    s32 s0, s1;    // previous and current input sample
    bool primed;   // s1 holds the first sample
    s32 volume;    // AX_VOLUME_UNITY = 1.0
    s32 volumeDelta;
    u16 mixCurrent[8];  // main L/R, aux A, B, C (L/R)
    u16 mixTarget[8];
    AXPBLPF lpf;
    u16 rmtOn;
    AXPBRMTMIX rmt;
};

struct SAXState {
    pthread_mutex_t lock;  // voices, callbacks and mode; held while mixing
    bool initialised;
    AXVPB voices[AX_MAX_VOICES];
    AXUserCallback frameCallback;
    AXAuxCallback auxCallbacks[3];
    void* auxContexts[3];
    u32 mode;
    u32 compressor;
    u64 frames;
    s16 remoteFrame[AX_REMOTES][AX_FRAME_SAMPLES];
};

extern SAXState gAX;

// Resets a voice record to a free voice.
void axResetVoice(AXVPB* voice);
// Mixes one audio frame of every running voice into out (interleaved
// stereo, AX_FRAME_SAMPLES pairs); gAX.lock must be held.
void axMixFrame(s16* out);
// Hands a mixed frame to the chosen output.
void axOutputFrame(const s16* frame);
// Mixes one frame, outputs it and runs the frame callback.
void axRunFrame(void);
// Starts and stops the clock chosen for this AXInit.
void axStartClock(void);
void axStopClock(void);
