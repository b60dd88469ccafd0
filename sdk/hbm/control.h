// Test controls of the HOME button menu stand-in: scripted answers and what
// the program did with the menu.
#pragma once

#include "sdk/hbm/hbm.h"

#ifdef __cplusplus
extern "C" {
#endif

// The next menu (from its HBMInit) answers choice at its calc-th HBMCalc
// (1 = the first), reporting reassigned controllers as given. One script
// serves one menu; HBMControlReset or a finished menu clears it.
void HBMControlSetScript(HBMSelectBtnNum choice, u32 calc, BOOL reassigned);

typedef struct HBMControlState {
    BOOL created;             // between HBMCreate and HBMDelete
    BOOL initialised;
    BOOL soundCreated;
    BOOL adjustFlag;
    u32 createCount;
    u32 deleteCount;
    u32 calcCount;            // of the current (or last) menu
    u32 drawCount;
    u32 updateSoundCount;
    u32 samplesSeen[HBM_CONTROLLERS];  // samples handed to HBMCalc per remote
    HBMSelectBtnNum lastChoice;
    HBMDataInfo info;         // copy of what HBMCreate got
    u32 soundMemSize;
    BOOL soundDataGiven;
} HBMControlState;

const HBMControlState* HBMControlGetState(void);
u32 HBMControlGetErrorCount(void);
const char* HBMControlGetFirstError(void);
void HBMControlReset(void);

#ifdef __cplusplus
}
#endif
