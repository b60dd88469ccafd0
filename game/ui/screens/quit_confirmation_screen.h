// QuitConfirmationScreen: "leave the song?" (screen id 21), asked during a
// paused song as the pause menu's child; a list screen on
// "ScrollingListScreen.swf" with the character image "Character_Quit.swf".
//
// Two entries under the question "$Panel_Options_11" (written into both
// text fields of the movie's "DescriptiveText" clip, so the shadow matches
// the text): stay (back to the pause menu with event 13, as Cancel does)
// and leave (the screen unloads and posts menu result 17 with the next
// screen 22: the game leaves the song for the menus, which come back on the
// song select). The list opens on entry 0.
//
// Where it differs from the main menu's list pattern (list_screen.h): no
// select delay and no welcome step in the input; the intro says "xIntroVO";
// the "DescriptiveText" clip plays "intro" and "outro" with the screen.
// Without a controller on player 1's control instance the frame's input is
// ignored; without a parent, stay and Cancel only play the outro.
// vCacheAssets / vReleaseAssets put the movie and the character image into
// the Flash asset cache and take them out. Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class QuitConfirmationScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;
    static const char* const c_szQuestionKey;
    static constexpr int kItemCount = 2;

    enum EEntry {
        eEntry_Stay = 0,
        eEntry_Leave = 1,
    };

    QuitConfirmationScreen();
    ~QuitConfirmationScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;
    // "DescriptiveText" plays the label, then the base's intro or outro.
    void vPlayIntro() override;
    void vPlayOutro(TScreenState state) override;

    // Fills the two entries, writes the question and hands the entries to
    // the movie's list.
    virtual void vInitializeListItems();
    // Acts on the chosen entry once the leaving animation is over.
    virtual void vHandleMenuSelection();

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }
    int getSelection() const { return m_oList.m_anSelection[CListScreenCore::kRightList]; }

private:
    // The root's "DescriptiveText" clip goes to the label and plays, when
    // it exists.
    void vPlayQuestion(const char* label);

    CListScreenCore m_oList;
};
