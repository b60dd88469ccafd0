// KPAD: the sample queues and the reader's settings.
#include "sdk/wpad/wpad_state.h"

#include <cstring>

namespace wpadstate {

bool queueSample(s32 chan, const KPADStatus& sample)
{
    if (!validChannel(chan) || !gState.channels[chan].connected)
        return false;
    SChannel& c = gState.channels[chan];
    KPADStatus s = sample;
    s.dev_type = static_cast<u8>(c.devType);
    s.wpad_err = WPAD_ERR_NONE;
    // The caller's trig and release are overwritten. With lastHold 0x3 and hold 0x6, trig becomes
    // 0x4 and release 0x1.
    s.trig = s.hold & ~c.lastHold;
    s.release = c.lastHold & ~s.hold;
    c.lastHold = s.hold;
    // The queue runs from oldest to newest, so a full one drops index 0 and moves the other 15
    // down, leaving the last slot for the new sample. The ranges overlap, hence memmove.
    if (c.queued == WPAD_SAMPLE_QUEUE_LENGTH) {
        std::memmove(&c.queue[0], &c.queue[1], sizeof(KPADStatus) * (WPAD_SAMPLE_QUEUE_LENGTH - 1));
        --c.queued;
    }
    c.queue[c.queued++] = s;
    return true;
}

}  // namespace wpadstate

using namespace wpadstate;

extern "C" {

void KPADInit(void)
{
    gState.kpadInitialised = true;
}

s32 KPADRead(s32 chan, KPADStatus* samples, u32 length)
{
    // Must precede the checks below, so that a connect or sample that is now due counts in this
    // read.
    runScript();
    if (!validChannel(chan) || !samples)
        return 0;
    SChannel& c = gState.channels[chan];
    if (!c.connected)
        return 0;
    u32 count = c.queued < length ? c.queued : length;
    for (u32 i = 0; i < count; ++i) {
        KPADStatus s = c.queue[c.queued - 1 - i];
        // The pointer is blanked on the copy handed out, so the setting at the time of the read
        // decides, not the one when the sample was queued.
        if (!c.dpdEnabled) {
            s.dpd_valid_fg = 0;
            s.pos.x = s.pos.y = 0.0f;
            s.dist = 0.0f;
        }
        samples[i] = s;
    }
    // Clears samples that did not fit as well: with 5 queued and length 2, indices 4 and 3 are
    // returned and the other three dropped.
    c.queued = 0;
    return static_cast<s32>(count);
}

void KPADReset(void)
{
    ++gState.kpadResets;
    // Queued samples stay. A button still held counts as newly pressed in the next sample queued.
    for (SChannel& c : gState.channels)
        c.lastHold = 0;
}

void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity)
{
    if (!validChannel(chan))
        return;
    gState.channels[chan].accParam[0] = playRadius;
    gState.channels[chan].accParam[1] = sensitivity;
}

void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity)
{
    if (!validChannel(chan))
        return;
    gState.channels[chan].posParam[0] = playRadius;
    gState.channels[chan].posParam[1] = sensitivity;
}

void KPADEnableDPD(s32 chan)
{
    if (validChannel(chan))
        gState.channels[chan].dpdEnabled = true;
}

void KPADDisableDPD(s32 chan)
{
    if (validChannel(chan))
        gState.channels[chan].dpdEnabled = false;
}

void KPADSetConnectCallback(s32 chan, KPADConnectCallback callback)
{
    // Stores the pointer without calling it, even if a remote is already connected.
    if (validChannel(chan))
        gState.channels[chan].callback = callback;
}

}  // extern "C"
