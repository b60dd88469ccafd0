// Shared state of the Wii Remote stand-in (WPAD, KPAD, control and the
// remote script player). Internal to sdk/wpad.
#pragma once

#include "sdk/wpad/control.h"

namespace wpadstate {

struct SChannel {
    bool connected;
    u32 devType;
    KPADStatus queue[WPAD_SAMPLE_QUEUE_LENGTH];  // oldest first
    u32 queued;
    u32 lastHold;          // hold of the previous queued sample
    bool motorOn;
    u32 motorCommands;
    bool dpdEnabled;
    f32 accParam[2];
    f32 posParam[2];
    KPADConnectCallback callback;
    u32 disconnects;
};

struct SState {
    bool running;
    u32 setupDelay;
    u32 setupCallsLeft;
    WPADAlloc alloc;
    WPADFree free;
    void* work;
    u32 workSize;
    bool kpadInitialised;
    u32 kpadResets;
    SChannel channels[WPAD_MAX_CONTROLLERS];
};

extern SState gState;

inline bool validChannel(s32 chan) { return chan >= 0 && chan < WPAD_MAX_CONTROLLERS; }

// Clears every channel to empty, DPD on, no callback.
void resetChannels();
// Connection changes with their callbacks.
void connect(s32 chan, u32 devType);
void disconnect(s32 chan);
// The speakers back to off with nothing pending or logged; a remote that
// goes loses its speaker's state.
void resetSpeakers();
void speakerDisconnected(s32 chan);
// Queues a sample (see WPADControlQueueSample).
bool queueSample(s32 chan, const KPADStatus& sample);
// Applies the loaded script's events that have fallen due.
void runScript();
// Drops the loaded script.
void unloadScript();

}  // namespace wpadstate
