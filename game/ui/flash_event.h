// FlashEvent: the record that screens, screen containers, dialogs and HUD
// controls hand each other's vHandleEvent. Every field is 0 (null, false)
// unless the event sets it; the codes and what their fields carry are
// listed below (the HUD's own codes are beside the HUD container).
#pragma once

#include <cstdint>

class GFxValue;

enum EFlashEventCode {
    eFlashEvent_OpenDialog = 0,        // nValue1 dialog id (non-zero), nValue2 for the movie, five texts
    eFlashEvent_CloseDialog = 1,       // a screen's "dialog_result": close the dialog in the movie
    eFlashEvent_DialogClosed = 2,      // a screen's "dialog_closed": the dialog is gone
    eFlashEvent_ChildFinished = 13,    // a child screen is done; its parent unloads it and loads itself
    eFlashEvent_MenuResult = 14,       // nValue1 result code; bFlag: nValue2 = screen after the next loading screen
    eFlashEvent_LoadBackground = 17,   // aszText[0] the front-end background movie
    eFlashEvent_RestartScreen = 18,    // nValue1 the screen id to restart the container with
    eFlashEvent_IntroStarted = 19,     // nValue1 screen id
    eFlashEvent_OutroStarted = 20,     // nValue1 screen id, bFlag: the state after the outro is 4
    eFlashEvent_DependencyLoaded = 21, // poObject the dependency's value
    eFlashEvent_ResumeGame = 25,       // the pause menu, while active, resumes as on Cancel
    eFlashEvent_PlayFocusSound = 26,
    eFlashEvent_PlaySelectSound = 27,
    eFlashEvent_PlayCancelSound = 28,
};

struct FlashEvent {
    static const int kTextCount = 5;

    FlashEvent() {}
    explicit FlashEvent(int32_t code) : nCode(code) {}

    int32_t nCode = 0;
    bool bFlag = false;
    int32_t nValue1 = 0;
    int32_t nValue2 = 0;
    int32_t nValue3 = 0;
    float afValue[3] = {0.0f, 0.0f, 0.0f};
    const char* aszText[kTextCount] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    GFxValue* poObject = nullptr;
    int32_t anReserved[3] = {0, 0, 0};
};
