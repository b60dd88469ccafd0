// SplashScreen: the title screen (screen id 0), the root of every front-end
// chain the container builds. It plays "SplashScreen.swf": an instruction
// text and a single button in the movie's list "list".
//
// Coming up it clears gPastStartMenu (the player is back at the title; the
// main menu sets it again), focuses its button and keeps the single-choice
// idle line going. OK on player 1's remote slides the button and starts its
// selection once (a second OK while it slides is ignored); when the movie
// has finished the selection the screen leaves forwards and, at the end of
// its outro, opens the main menu as its child. The title cannot be left
// backwards. Without a controller on player 1's control instance the screen
// ignores the frame entirely, its idle lines included. The entries and the
// list callbacks it shares with the list screens are CListScreenCore's
// (list_screen.h). vCacheAssets / vReleaseAssets put its movie into the
// Flash asset cache and take it out. Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class SplashScreen : public FlashScreenBase {
public:
    static const char* const c_szSplashScreenFlashAssetName;  // "SplashScreen.swf"

    SplashScreen();
    ~SplashScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    // Entry 0, the single button, into the entries and the movie's list.
    virtual void vInitializeListItems();

    static void vCacheAssets();
    static void vReleaseAssets();

    float getSlidePercent() const { return m_oList.m_afSlidePercent[CListScreenCore::kRightList]; }
    int getSelection() const { return m_oList.m_anSelection[CListScreenCore::kRightList]; }
    const CListScreenCore& getList() const { return m_oList; }

private:
    CListScreenCore m_oList;
};
