// WPAD: library state, connections, probing and the rumble motors.
#include "sdk/wpad/wpad_state.h"

#include <cstring>

namespace wpadstate {

SState gState;

// Clearing by bytes also drops each channel's registered callback, without calling it.
void resetChannels()
{
    for (SChannel& c : gState.channels) {
        std::memset(&c, 0, sizeof(c));
        c.devType = WPAD_DEV_NOT_FOUND;
        c.dpdEnabled = true;
    }
}

// Connecting a channel that already has a remote only swaps the device type: its queue stays and
// no callback runs.
void connect(s32 chan, u32 devType)
{
    if (!validChannel(chan))
        return;
    SChannel& c = gState.channels[chan];
    bool wasConnected = c.connected;
    c.connected = true;
    c.devType = devType;
    if (!wasConnected) {
        c.queued = 0;
        c.lastHold = 0;
        // Called last, so a callback that probes the channel finds the new remote in place.
        if (c.callback)
            c.callback(chan, WPAD_ERR_NONE);
    }
}

void disconnect(s32 chan)
{
    if (!validChannel(chan))
        return;
    SChannel& c = gState.channels[chan];
    // An empty channel stops here, so one removal is reported once.
    if (!c.connected)
        return;
    c.connected = false;
    c.devType = WPAD_DEV_NOT_FOUND;
    c.queued = 0;
    c.lastHold = 0;
    c.motorOn = false;
    // Stops the speaker before the callback runs, so the callback finds it off.
    speakerDisconnected(chan);
    if (c.callback)
        c.callback(chan, WPAD_ERR_NO_CONTROLLER);
}

namespace {

// Start-up state before any static initialiser of a user has run.
struct SInit {
    SInit() { resetChannels(); }
} sInit;

}  // namespace

}  // namespace wpadstate

using namespace wpadstate;

extern "C" {

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free)
{
    gState.alloc = alloc;
    gState.free = free;
}

void WPADInit(void)
{
    if (gState.running)
        return;
    gState.running = true;
    // With a setupDelay of 2, the next two WPADGetStatus calls answer ENABLING and the third
    // SETUP.
    gState.setupCallsLeft = gState.setupDelay;
    // A block obtained earlier is kept. If the allocator returns null, the library still runs,
    // with workSize 0.
    if (!gState.work && gState.alloc) {
        gState.work = gState.alloc(WPAD_WORK_MEMORY_SIZE);
        gState.workSize = gState.work ? WPAD_WORK_MEMORY_SIZE : 0;
    }
}

s32 WPADGetStatus(void)
{
    runScript();
    if (!gState.running)
        return WPAD_STATE_DISABLED;
    if (gState.setupCallsLeft > 0) {
        --gState.setupCallsLeft;
        return WPAD_STATE_ENABLING;
    }
    return WPAD_STATE_SETUP;
}

s32 WPADProbe(s32 chan, u32* type)
{
    runScript();
    if (!validChannel(chan) || !gState.channels[chan].connected) {
        if (type)
            *type = WPAD_DEV_NOT_FOUND;
        return WPAD_ERR_NO_CONTROLLER;
    }
    if (type)
        *type = gState.channels[chan].devType;
    return WPAD_ERR_NONE;
}

void WPADDisconnect(s32 chan)
{
    if (!validChannel(chan))
        return;
    // Counted even when the channel is empty, unlike the callback.
    ++gState.channels[chan].disconnects;
    disconnect(chan);
}

void WPADControlMotor(s32 chan, u32 command)
{
    if (!validChannel(chan))
        return;
    SChannel& c = gState.channels[chan];
    ++c.motorCommands;
    // Any command other than WPAD_MOTOR_RUMBLE stops the motor; without a remote the command is
    // only counted.
    if (c.connected)
        c.motorOn = command == WPAD_MOTOR_RUMBLE;
}

}  // extern "C"
