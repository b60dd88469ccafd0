// Starting and stopping the remote libraries, WPAD's allocator, and the
// once-a-frame poll of every controller slot.
#include <cfloat>
#include <climits>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/platform/controller.h"
#include "engine/platform/forcefeedback.h"
#include "engine/platform/frametime.h"
#include "engine/platform/gtfo.h"

CRemoteHeap wpadHeap;

namespace {

void* sWPADBlock = nullptr;

// Remotes read each frame; remotes on the other channels are dropped.
const int kPlayedRemotes = 2;
// Reading parameters of every channel.
const float kAccPlayRadius = 0.3f;
const float kAccSensitivity = 0.85f;
const float kPosPlayRadius = 0.05f;
const float kPosSensitivity = 1.0f;
// The rumble clock divides the 16.16 frame time by this, as it always has.
const double kRumbleDeltaTScale = 65535.0;

void clearForStart(SController& c)
{
    c.clear();
    c.orientation = kOrientation_Upright;
    c.kind = kControllerKind_Default;
    c.idleTime = FLT_MAX;
}

// A remote has gone: forget it, keeping what survives a reconnection.
void removeController(int slot)
{
    ++gControllerListState;
    gForceFeedback.toggle(slot, 0.0f, 0.0f, 0.0f);
    gController[slot].clearKeepingSettings();
    KPADReset();
}

// A known device on a channel: drop it, or bring the slot up to date.
void identifyController(int slot, u32 deviceType)
{
    if (slot >= kPlayedRemotes) {
        WPADDisconnect(slot);
        return;
    }
    SController& c = gController[slot];
    if (c.type == kControllerType_None)
        addController(slot);
    if (deviceType == WPAD_DEV_FREESTYLE) {
        c.type = kControllerType_Nunchuk;
    } else if (deviceType == WPAD_DEV_CLASSIC) {
        c.type = kControllerType_Classic;
        if (c.orientation == kOrientation_Upright)
            c.orientation = kOrientation_Classic;
    } else {
        c.type = kControllerType_Remote;
        if (c.orientation == kOrientation_Classic)
            c.orientation = kOrientation_Upright;
    }
}

}  // namespace

void* allocForWPAD(u32 size)
{
    if (size > static_cast<u32>(INT_MAX))
        return nullptr;
    return reinterpret_cast<void*>(wpadHeap.allocMemory(static_cast<int>(size)));
}

u8 freeForWPAD(void* block)
{
    // The heap ignores addresses that are not its blocks, also once it has
    // been shut down while WPAD still runs.
    wpadHeap.freeMemory(reinterpret_cast<unsigned long>(block));
    return 0;
}

void vKPADConnectCallback(s32 channel, s32 reason)
{
    if (gControllerHooks.controllerConnect)
        gControllerHooks.controllerConnect(channel, reason);
}

void initControls()
{
    for (SController& c : gController)
        clearForStart(c);
    sWPADBlock = ourMemAlign2(kWPADHeapAlignment, kWPADHeapSize);
    if (!sWPADBlock)
        GTFO("Can't allocate memory for the wpad, there's big trouble.");
    wpadHeap.init(reinterpret_cast<unsigned long>(sWPADBlock), kWPADHeapSize, kWPADHeapBlockAlignment,
                  kWPADHeapMaxBlocks);
    WPADRegisterAllocator(allocForWPAD, freeForWPAD);
    WPADInit();
    KPADInit();
    for (int chan = 0; chan < WPAD_MAX_CONTROLLERS; ++chan) {
        KPADSetAccParam(chan, kAccPlayRadius, kAccSensitivity);
        KPADSetPosParam(chan, kPosPlayRadius, kPosSensitivity);
        KPADSetConnectCallback(chan, vKPADConnectCallback);
    }
    while (WPADGetStatus() != WPAD_STATE_SETUP) {
    }
    pollControls();
}

void killControls()
{
    for (int slot = 0; slot < kMaxControllers; ++slot)
        gForceFeedback.toggle(slot, 0.0f, 0.0f, 0.3f);
    for (SController& c : gController)
        c.clear();
    wpadHeap.kill();
    if (sWPADBlock) {
        ourFree2(sWPADBlock);
        sWPADBlock = nullptr;
    }
}

void pollControls()
{
    if (WPADGetStatus() == WPAD_STATE_DISABLED || disableControlPolling)
        return;

    KPADStatus status[WPAD_MAX_CONTROLLERS];
    std::memset(status, 0, sizeof(status));
    for (int chan = 0; chan < kPlayedRemotes; ++chan) {
        if (KPADRead(chan, &status[chan], 1) <= 0)
            status[chan].wpad_err = kNoSampleError;
    }

    if (gControllerHooks.updateIdleControlTimers)
        gControllerHooks.updateIdleControlTimers();

    // Slots 4 to 7 have no channel: they would only be read, and never are.
    for (int slot = 0; slot < WPAD_MAX_CONTROLLERS; ++slot) {
        SController& c = gController[slot];
        u32 deviceType = WPAD_DEV_NOT_FOUND;
        s32 probe = WPADProbe(slot, &deviceType);
        if (probe == WPAD_ERR_NO_CONTROLLER && c.type != kControllerType_None)
            removeController(slot);
        else if (probe == WPAD_ERR_NONE && deviceType != WPAD_DEV_NOT_FOUND)
            identifyController(slot, deviceType);
        if (status[slot].wpad_err == WPAD_ERR_NO_CONTROLLER)
            status[slot].wpad_err = static_cast<s8>(probe);
        if (c.type != kControllerType_None)
            readController(slot, &status[slot]);
    }

    if (gControllerHooks.processMenuControls)
        gControllerHooks.processMenuControls();

    gForceFeedback.update(static_cast<float>(deltaT / kRumbleDeltaTScale));
}
