// DifficultySelectScreen: the choice of beginner, intermediate or expert
// before the song select (screen id 19), a list screen on
// "ScrollingListScreen.swf" with the character image
// "Character_DifficultySelect.swf".
//
// Four entries: the three difficulties (each puts the session in songs mode
// at that difficulty and opens the song select as this screen's child) and
// back to the parent (the main menu), which leaves the session as it is.
// Each initialisation focuses the session's difficulty (anything above 1
// focuses expert). The welcome line "Play_Difficulty_Lupa_2" is said at the
// start of every intro; there are no locked entries and no select delay.
// The list behaviour is CListScreenCore's (list_screen.h). Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class DifficultySelectScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;
    static constexpr int kItemCount = 4;

    DifficultySelectScreen();
    ~DifficultySelectScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    // Fills the four entries and hands them to the movie's list.
    virtual void vInitializeListItems();
    // Acts on the chosen entry once the leaving animation is over.
    virtual void vHandleMenuSelection();

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }

private:
    CListScreenCore m_oList;
};
