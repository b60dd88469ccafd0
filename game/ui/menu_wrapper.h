// MenuWrapper: the one facade through which the game shell and the dance
// session drive the menus (the static ourMenuWrapper; gMenuController
// points to it). It holds the game's screen container (TarnScreenContainer),
// made during static initialisation (and again by setupMenus after a kill,
// when the game object starts once more in the same process), and forwards
// to it:
//
//   prepTitleMenu / prepMainMenu / prepPauseMenu / prepLoadingScreen /
//   prepAfterActionReviewScreen   choose the screen to load (0, 1, 3, 12, 15)
//   activateMenuSystem / exitMenuSystem   the container's vActivate / vDeactivate
//   processInput(dt)   one menu frame: the menu result code (0 none;
//                      1 play gLevelToLoad, 2 restart, 6 resume, 10 quit,
//                      17 leave the level for the menus, ...)
//   render / renderScreen   the container's vDraw / vDrawExclusive
//
// Without a container (after kill) every operation does nothing and
// processInput returns 0. Main thread, and the loading thread while the
// main thread waits for it.
#pragma once

class FlashScreenContainerBase;
class TarnScreenContainer;

class MenuWrapper {
public:
    static constexpr int kScreenTitle = 0;
    static constexpr int kScreenMainMenu = 1;
    static constexpr int kScreenPause = 3;
    static constexpr int kScreenLoading = 12;
    static constexpr int kScreenResults = 15;

    MenuWrapper();

    // Game start-up: the container's vInitialize.
    void setupMenus();
    // The front end: the translator and the container's vInitialize (the
    // flag is not used).
    void setupFrontEndMenus(bool firstTime);
    // "ui.txt", the container's cache for the front end or a level, and the
    // translator.
    void CacheFrontEndMenus();
    void CacheInGameMenus();
    void ReleaseFrontEnd();
    void ReleaseInGame();

    bool prepTitleMenu();
    bool prepMainMenu();
    bool prepPauseMenu();
    bool prepLoadingScreen();
    bool prepAfterActionReviewScreen();
    // The screen the next activation loads; -1 none.
    int getNextScreen() const;

    void activateMenuSystem();
    void exitMenuSystem();
    bool isMenuActive() const;
    int processInput(float frameTime);
    void processInputTags(float frameTime) {}
    void render();
    void renderScreen();
    void renderRuntimeMenu() {}
    bool getRenderGameBehindMenu() const;

    // Posts a menu result as a screen does (event 14 to the container); the
    // next processInput acts on it. Ignored while the menus are not up.
    void setMenuResult(int code);

    // Shut-down: the UI text and translator, then the container.
    void kill();

    FlashScreenContainerBase* getContainer() const;
    TarnScreenContainer* getTarnContainer() const { return m_poContainer; }

private:
    bool prepScreen(int screenId);

    TarnScreenContainer* m_poContainer = nullptr;
};

// True while the player is past the title screen: the title screen's OK
// and the main menu's initialisation set it, the main menu's Back entry and
// the title screen clear it. The front end runs the save game's frame, and
// the save flow its idle step, only while it is set.
extern bool gPastStartMenu;

extern MenuWrapper ourMenuWrapper;
extern MenuWrapper* gMenuController;
