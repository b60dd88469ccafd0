// MainMenuScreen: the hub of the front end (screen id 1), a list screen on
// "ScrollingListScreen.swf" with the character image "Character_MainMenu.swf".
//
// Six entries: a random unlocked song (then the song select), songs by
// difficulty (songs mode at beginner, then the difficulty select), exercise
// (then the song select), the badge gallery, the options, and back to the
// title screen. Choosing one opens the next screen as this screen's child;
// when the child returns (event 13) the main menu loads again and focuses
// the entry chosen before (entry 0 on the first visit).
//
// Initialising sets gPastStartMenu; the Back entry clears it. The welcome
// line "Play_MainMenu_Lupa_2" is said once per initialisation, from the
// input step, once the save system is set up and the first-run menu
// tutorial is over. The list behaviour is CListScreenCore's (list_screen.h).
// vCacheAssets / vReleaseAssets put the movie and the character image into
// the Flash asset cache and take them out. Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class MainMenuScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;
    static constexpr int kItemCount = 6;
    // Draws of a random song before the last one stands, unlocked or not.
    static constexpr int kMaxSongDraws = 1000;

    MainMenuScreen();
    ~MainMenuScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    // Fills the six entries and hands them to the movie's list.
    virtual void vInitializeListItems();
    // Acts on the chosen entry once the leaving animation is over.
    virtual void vHandleMenuSelection();

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }
    bool isWelcomeSaid() const { return m_bWelcomeSaid; }

private:
    CListScreenCore m_oList;
    bool m_bWelcomeSaid = false;
};
