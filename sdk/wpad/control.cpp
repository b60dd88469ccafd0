// Test and program controls of the Wii Remote stand-in.
#include "sdk/wpad/wpad_state.h"

using namespace wpadstate;

namespace {

// A channel's recorded reader parameters (0 for an invalid channel).
void copyParams(s32 chan, f32 (SChannel::*param)[2], f32* playRadius, f32* sensitivity)
{
    // The member pointer selects the pair, so one helper serves accParam and posParam. Slot 0 is
    // the play radius and slot 1 the sensitivity, the order in which KPADSetAccParam and
    // KPADSetPosParam store them.
    const f32* values = validChannel(chan) ? gState.channels[chan].*param : nullptr;
    // Either output may be null when the caller wants just the other value.
    if (playRadius)
        *playRadius = values ? values[0] : 0.0f;
    if (sensitivity)
        *sensitivity = values ? values[1] : 0.0f;
}

}  // namespace

extern "C" {

void WPADControlReset(void)
{
    unloadScript();
    // Replaces the whole state in one assignment, so a field added to SState is covered here too.
    // The two resets below must follow it, since anything they put into gState would otherwise be
    // overwritten.
    gState = SState();
    resetChannels();
    resetSpeakers();
}

void WPADControlSetSetupDelay(u32 calls)
{
    gState.setupDelay = calls;
}

void WPADControlConnect(s32 chan, u32 devType) { connect(chan, devType); }

void WPADControlSetDevice(s32 chan, u32 devType)
{
    // An empty channel ignores the change, so a device type cannot be set ahead of the connect.
    // Samples already queued keep the dev_type stamped on them by queueSample.
    if (validChannel(chan) && gState.channels[chan].connected)
        gState.channels[chan].devType = devType;
}

void WPADControlDisconnect(s32 chan) { disconnect(chan); }

BOOL WPADControlIsConnected(s32 chan)
{
    return validChannel(chan) && gState.channels[chan].connected ? TRUE : FALSE;
}

BOOL WPADControlQueueSample(s32 chan, const KPADStatus* sample)
{
    // The null test must come first, because queueSample takes a reference.
    return sample && queueSample(chan, *sample) ? TRUE : FALSE;
}

u32 WPADControlGetQueuedSampleCount(s32 chan)
{
    // Reads the count as it stands, without running the script, so events that have fallen due
    // since the last library call are not in it yet. KPADRead brings it back to 0.
    return validChannel(chan) ? gState.channels[chan].queued : 0;
}

BOOL WPADControlIsMotorOn(s32 chan)
{
    return validChannel(chan) && gState.channels[chan].motorOn ? TRUE : FALSE;
}

u32 WPADControlGetMotorCommandCount(s32 chan)
{
    return validChannel(chan) ? gState.channels[chan].motorCommands : 0;
}

BOOL WPADControlIsDPDEnabled(s32 chan)
{
    return validChannel(chan) && gState.channels[chan].dpdEnabled ? TRUE : FALSE;
}

void WPADControlGetAccParam(s32 chan, f32* playRadius, f32* sensitivity)
{
    copyParams(chan, &SChannel::accParam, playRadius, sensitivity);
}

void WPADControlGetPosParam(s32 chan, f32* playRadius, f32* sensitivity)
{
    copyParams(chan, &SChannel::posParam, playRadius, sensitivity);
}

KPADConnectCallback WPADControlGetConnectCallback(s32 chan)
{
    // Null means either an invalid channel or no callback set.
    return validChannel(chan) ? gState.channels[chan].callback : nullptr;
}

u32 WPADControlGetDisconnectCount(s32 chan)
{
    return validChannel(chan) ? gState.channels[chan].disconnects : 0;
}

u32 WPADControlGetKPADResetCount(void) { return gState.kpadResets; }

BOOL WPADControlIsKPADInitialised(void) { return gState.kpadInitialised ? TRUE : FALSE; }

u32 WPADControlGetWorkMemorySize(void) { return gState.workSize; }

void* WPADControlGetWorkMemory(void) { return gState.work; }

}  // extern "C"
