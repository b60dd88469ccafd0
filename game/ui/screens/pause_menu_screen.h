// PauseMenuScreen: the in-song pause menu (screen id 3), a list screen on
// "ScrollingListScreen.swf" with the character image "Character_Pause.swf".
// The game opens it through the menu facade when a player pauses a song.
//
// Three entries: resume (the menu ends with menu result 6 and the song
// goes on), the options menu and the quit confirmation (each opened as this
// screen's child; when the child returns with event 13 the pause menu loads
// again and focuses the entry chosen before; entry 0 on the first visit).
// Cancel or Start on the idle list, and event 25 while the menu is active,
// leave backwards, which resumes like the resume entry.
//
// Where it differs from the main menu's list pattern (list_screen.h): one
// list; player 1's control instance is read without a controller check (a
// remote that is gone presses nothing); no select delay; every selection
// start plays the container's cancel sound (event 28), not the select
// sound; the intro says "Play_MainMenu_Lupa_2"; the end of the outro
// silences the voice-over ("Stop_VO") and always acts on the selection,
// with or without a parent. Opening it mutes the menu music
// ("Play_Mute_MainMenu"). vCacheAssets / vReleaseAssets put the movie and
// the character image into the Flash asset cache and take them out.
// Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class PauseMenuScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;
    static constexpr int kItemCount = 3;

    enum EEntry {
        eEntry_Resume = 0,
        eEntry_Options = 1,
        eEntry_Quit = 2,
    };

    PauseMenuScreen();
    ~PauseMenuScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    // Event 25 while active resumes as Cancel does; then the base's handling.
    void vHandleEvent(const FlashEvent& event) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    // Fills the three entries and hands them to the movie's list.
    virtual void vInitializeListItems();
    // Acts on the chosen entry once the leaving animation is over: resume
    // (menu result 6), or the options or quit confirmation as child.
    virtual void vHandleMenuSelection();

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }
    int getSelection() const { return m_oList.m_anSelection[CListScreenCore::kRightList]; }

private:
    CListScreenCore m_oList;
};
