// MenuWrapper: the one facade through which the game drives its menus
// (gMenuController). The least the game shell needs so far: the menu
// system's active state, the result a screen leaves when it ends the menus,
// and the calls the start-up and the level frame make. No screen exists
// yet, so nothing draws.
//
// A screen that ends the menus hands its menu result code to
// setMenuResult; the next processInput returns it once (0 when none is
// waiting). Main thread only.
#pragma once

class MenuWrapper {
public:
    void setupMenus();
    void kill();

    bool isMenuActive() const { return menuActive; }
    void activateMenuSystem() { menuActive = true; }
    void exitMenuSystem() { menuActive = false; }
    // The screen the menu system opens next: the pause menu over a level.
    void prepMainMenu() { nextScreen = kScreenPause; }
    // The results screen opens next when the menus are activated; true
    // (the screen itself is not built yet, so nothing can fail).
    bool prepAfterActionReviewScreen()
    {
        nextScreen = kScreenResults;
        return true;
    }
    int getNextScreen() const { return nextScreen; }
    // Whether the level is drawn behind the active menus.
    bool getRenderGameBehindMenu() const { return renderGameBehindMenu; }
    void setRenderGameBehindMenu(bool on) { renderGameBehindMenu = on; }

    // The frame's menu step: returns the waiting menu result, once.
    int processInput(float frameTime);
    void setMenuResult(int code) { pendingResult = code; }
    void render() {}
    void renderRuntimeMenu() {}

    static constexpr int kScreenTitle = 0;
    static constexpr int kScreenPause = 3;
    static constexpr int kScreenResults = 15;

private:
    bool menuActive = false;
    bool renderGameBehindMenu = true;
    int nextScreen = kScreenTitle;
    int pendingResult = 0;
};

extern MenuWrapper* gMenuController;
