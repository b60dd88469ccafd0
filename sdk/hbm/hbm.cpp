// The HOME button menu stand-in: the create/calc/delete cycle with scripted
// answers.
#include "sdk/hbm/control.h"
#include "sdk/hbm/hbm.h"

#include "sdk/os/control.h"
#include "sdk/wpad/wpad.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Keeps the menu's life in one static record that the HBM calls update and the control functions
// expose. The expected order is HBMCreate, HBMInit, repeated HBMCalc, then HBMDeleteSound if sound
// was created, and HBMDelete. A call out of order is counted as an error but mostly still takes
// effect. Nothing here locks, so calls must not overlap between threads.
HBMControlState sState;
u32 sErrorCount = 0;
char sFirstError[128];

bool sScripted = false;
HBMSelectBtnNum sScriptChoice = HBM_SELECT_NULL;
u32 sScriptCalc = 0;
BOOL sScriptReassigned = FALSE;
BOOL sReassigned = FALSE;

void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void error(const char* fmt, ...)
{
    // Only the first message is kept, cut to 127 characters; later ones just raise the count.
    if (sErrorCount++ == 0) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(sFirstError, sizeof sFirstError, fmt, args);
        va_end(args);
    }
}

void clearState()
{
    std::memset(&sState, 0, sizeof sState);
    sState.lastChoice = HBM_SELECT_NULL;
}

// Runs at static initialisation, so lastChoice is the null choice before any call, whatever number
// that enumerator has.
struct StartUp {
    StartUp() { clearState(); }
} sStartUp;

}  // namespace

extern "C" {

void HBMControlSetScript(HBMSelectBtnNum choice, u32 calc, BOOL reassigned)
{
    sScripted = true;
    sScriptChoice = choice;
    sScriptCalc = calc ? calc : 1;
    sScriptReassigned = reassigned;
}

const HBMControlState* HBMControlGetState(void)
{
    // This is the live record, not a snapshot: later calls change what the pointer shows.
    return &sState;
}

u32 HBMControlGetErrorCount(void)
{
    return sErrorCount;
}

const char* HBMControlGetFirstError(void)
{
    return sFirstError;
}

void HBMControlReset(void)
{
    clearState();
    sErrorCount = 0;
    sFirstError[0] = 0;
    sScripted = false;
    sReassigned = FALSE;
}

void HBMCreate(const HBMDataInfo* info)
{
    if (sState.created)
        error("HBMCreate while a menu exists");
    if (!info) {
        error("HBMCreate without a description");
        return;
    }
    if (!info->layoutBuf || !info->mem || info->memSize < HBM_MEM_SIZE)
        error("HBMCreate: no layout or too little work memory");
    // Copies the struct only; layoutBuf and mem still point to the caller's memory.
    sState.info = *info;
    sState.created = TRUE;
    sState.initialised = FALSE;
    ++sState.createCount;
}

void HBMDelete(void)
{
    if (!sState.created)
        error("HBMDelete without HBMCreate");
    if (sState.soundCreated)
        error("HBMDelete before HBMDeleteSound");
    sState.created = FALSE;
    sState.initialised = FALSE;
    ++sState.deleteCount;
}

void HBMInit(void)
{
    if (!sState.created)
        error("HBMInit without HBMCreate");
    sState.initialised = TRUE;
    // The per-menu counts restart here while createCount and deleteCount run on. A waiting script
    // is left alone, so it can be set before HBMInit.
    sState.calcCount = 0;
    sState.drawCount = 0;
    sState.updateSoundCount = 0;
    std::memset(sState.samplesSeen, 0, sizeof sState.samplesSeen);
    sState.lastChoice = HBM_SELECT_NULL;
    sReassigned = FALSE;
}

HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers)
{
    if (!sState.initialised) {
        error("HBMCalc before HBMInit");
        return HBM_SELECT_NULL;
    }
    ++sState.calcCount;
    bool homePressed = false;
    if (controllers) {
        for (int i = 0; i < HBM_CONTROLLERS; ++i) {
            const KPADStatus* kpad = controllers->wiiCon[i].kpad;
            if (!kpad)
                continue;
            // Counts calls that brought a non-null pointer for this remote, not the samples behind
            // it.
            ++sState.samplesSeen[i];
            homePressed = homePressed || (kpad->trig & WPAD_BUTTON_HOME) != 0;
        }
    }
    HBMSelectBtnNum choice = HBM_SELECT_NULL;
    if (sScripted) {
        // With calc 3, calls 1 and 2 return HBM_SELECT_NULL even if HOME is pressed; call 3
        // returns the choice and drops the script. A script set after its count has passed answers
        // at the next call.
        if (sState.calcCount >= sScriptCalc) {
            choice = sScriptChoice;
            sReassigned = sScriptReassigned;
            sScripted = false;
        }
    }
    else if (homePressed || OSControlIsDeterministic())
        choice = HBM_SELECT_HOMEBTN;
    // Overwritten on every counted call, so a further HBMCalc can replace a choice with
    // HBM_SELECT_NULL.
    sState.lastChoice = choice;
    return choice;
}

void HBMDraw(void)
{
    if (!sState.initialised)
        error("HBMDraw before HBMInit");
    ++sState.drawCount;
}

HBMSelectBtnNum HBMGetSelectBtnNum(void)
{
    return sState.lastChoice;
}

void HBMSetAdjustFlag(BOOL flag)
{
    sState.adjustFlag = flag ? TRUE : FALSE;
}

BOOL HBMIsReassignedControllers(void)
{
    return sReassigned;
}

void HBMCreateSound(void* soundData, void* memBuf, u32 memSize)
{
    if (!sState.created)
        error("HBMCreateSound without HBMCreate");
    if (!memBuf || memSize < HBM_SOUND_BUFFER_SIZE)
        error("HBMCreateSound: sound buffer missing or too small");
    sState.soundCreated = TRUE;
    sState.soundDataGiven = soundData != nullptr;
    sState.soundMemSize = memSize;
}

void HBMDeleteSound(void)
{
    if (!sState.soundCreated)
        error("HBMDeleteSound without HBMCreateSound");
    sState.soundCreated = FALSE;
}

void HBMUpdateSound(void)
{
    // Counts even when no sound exists; HBMInit sets it back to 0.
    ++sState.updateSoundCount;
}

}  // extern "C"
