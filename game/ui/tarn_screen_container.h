// TarnScreenContainer: the game's own menu container. It names the game's
// container movie ("FrontEndContainer.swf") and shared movie
// ("AA_PreloadFrontEnd.swf"), builds the screens by screen id (screen_ids.h),
// chooses the dependency movies a screen needs, plays the menu music and
// interface sounds, loads the menus' voice-over bank, caches and releases
// the screens' movie files, and turns a screen's menu result (event 14)
// into what the game does next:
//
//   1, 2, 18  overlay on, deactivate
//   6, 9      deactivate
//   10        gQuitFlag = 1, overlay off, deactivate, gLevelToLoad emptied
//   17        overlay off, deactivate, gLevelToLoad emptied
//   other     nothing: the code stays pending and is returned every frame
//
// A result posted with the flag set names a return screen: the next
// vLoadScreen other than the loading screen builds that one instead (so
// the results screen's 17 with return screen 22 comes back, after the
// loading screen, as splash, main menu, (difficulty,) song select).
// The one instance lives in the menu facade (MenuWrapper). Main thread, and
// the loading thread under the renderer's mutex.
#pragma once

#include "game/ui/flash_screen_container.h"

class TarnScreenContainer : public FlashScreenContainerBase {
public:
    static const char* const c_szSharedMovieName;
    static const char* const c_szContainerMovieName;
    static const char* const c_szVOBank;

    // Menu result codes the container acts on.
    enum EMenuResult {
        eMenuResult_None = 0,
        eMenuResult_PlayLevel = 1,
        eMenuResult_Restart = 2,
        eMenuResult_Resume = 6,
        eMenuResult_Close = 9,
        eMenuResult_Quit = 10,
        eMenuResult_LeaveLevel = 17,
        eMenuResult_Continue = 18,
    };

    TarnScreenContainer();
    ~TarnScreenContainer() override;

    void vActivate() override;
    int eUpdate(float dt) override;
    void vHandleEvent(const FlashEvent& event) override;
    void cache(bool frontEnd) override;
    void release(bool frontEnd) override;
    void vLoadScreen(int screenId) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    bool bRenderGameBehindMenu() override { return true; }
    bool bSimGameBehindMenu() override { return false; }
    void vLoadDependency(EScreenDependency dependency) override;
    void vResetValues() override;

    bool isResultPending() const { return m_bResultPending; }
    int getResultCode() const { return m_nResultCode; }

private:
    bool m_bResultPending = false;
    int m_nResultCode = 0;
};
