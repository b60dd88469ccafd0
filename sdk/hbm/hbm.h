// The console's HOME button menu library (HBM) on the host.
//
// The least the engine's calls need: the menu's description record, the
// create/init/calc/draw/delete cycle and its sound calls, with scripted
// answers for tests. There is no menu picture: HBMDraw only counts. HBMCalc
// returns a choice when the script says so (control.h) or, without a
// script, when a remote handed to it reports a new HOME press (back to the
// game). In the deterministic mode without a script the first HBMCalc
// answers "back to the game", so the menu never waits on a person. Calls in
// the wrong order are counted as errors (control.h), never a crash. Main
// thread only.
#pragma once

#include "sdk/os/types.h"
#include "sdk/wpad/kpad.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HBM_MEM_SIZE 0x80000            // work memory the menu needs (512 KB)
#define HBM_SOUND_BUFFER_SIZE 100096    // sound work buffer

typedef enum HBMSelectBtnNum {
    HBM_SELECT_NULL = -1,     // no choice yet
    HBM_SELECT_HOMEBTN = 0,   // closed: back to the game
    HBM_SELECT_BTN1 = 1,      // return to the system menu
    HBM_SELECT_BTN2 = 2,      // reset the console
    HBM_SELECT_BTN3 = 3,
    HBM_SELECT_BTN4 = 4,
    HBM_SELECT_MAX
} HBMSelectBtnNum;

typedef struct HBMDataInfo {
    void* layoutBuf;        // layout archive of the console language
    void* spkSeBuf;         // "SpeakerSe.arc"
    void* msgBuf;           // "home.csv"
    void* configBuf;        // "config.txt"
    void* mem;              // work memory, HBM_MEM_SIZE bytes
    void* sound_callback;   // not used by the stand-in
    int backFlag;
    int region;             // console language (SC_LANG_*), 0 to 6
    int cursor;
    int messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;         // 1.2 on a 50 Hz TV, else 1.0
    struct {
        f32 x, y;           // horizontal adjustment 1.3684211 on 16:9
    } adjust;
} HBMDataInfo;

#define HBM_CONTROLLERS 4

typedef struct HBMKPadData {
    KPADStatus* kpad;   // the newest sample of this frame, or null
    struct {
        f32 x, y;
    } pos;
    u32 use_devtype;
} HBMKPadData;

typedef struct HBMControllerData {
    HBMKPadData wiiCon[HBM_CONTROLLERS];
} HBMControllerData;

void HBMCreate(const HBMDataInfo* info);
void HBMDelete(void);
void HBMInit(void);
HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers);
void HBMDraw(void);
HBMSelectBtnNum HBMGetSelectBtnNum(void);
void HBMSetAdjustFlag(BOOL flag);
// TRUE when the menu reassigned remotes to other channels.
BOOL HBMIsReassignedControllers(void);
void HBMCreateSound(void* soundData, void* memBuf, u32 memSize);
void HBMDeleteSound(void);
void HBMUpdateSound(void);

#ifdef __cplusplus
}
#endif
