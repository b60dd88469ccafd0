// OptionsMenuScreen: the options menu (screen id 4), a list screen on
// "ScrollingListScreen.swf" with the character image "Character_Options.swf".
//
// Entries, packed from 0: coaching (on/off), lyrics display (on/off), the
// menu tutorial, the gameplay tutorial, the credits (front end only) and
// Back, so Back is entry 5 in the front end and entry 4 during a song.
// Toggling an option (the movie's "list_option_item_toggled") flips player
// one's flag, says the new value, shows it and ignores OK and Cancel for
// 0.1 s of idle list time. Choosing a video entry leaves through the outro,
// lets two input frames pass, unloads, plays the video and loads the screen
// again; choosing an option entry reloads the screen at once; both come
// back to the same entry. Every unload asks the game to save the options.
// The list behaviour is CListScreenCore's (list_screen.h). Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class OptionsMenuScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;
    // Value texts ("$" + key) and, without the "$", the lines said on a toggle.
    static const char* const c_szOptionOff;
    static const char* const c_szOptionOn;
    // Idle list time after a toggle during which OK and Cancel are ignored.
    static constexpr float kToggleSelectDelay = 0.1f;
    static constexpr int kSlotCount = 6;

    enum EAction {
        eAction_None = -1,
        eAction_Coaching = 0,
        eAction_Lyrics = 1,
        eAction_MenuTutorial = 2,
        eAction_GameplayTutorial = 3,
        eAction_Credits = 4,
        eAction_Back = 5,
    };

    // What an entry does beside its label and line (kept in the list
    // core's entry of the same index).
    struct TOptionListItem {
        int m_nActionId;
        bool m_bIsOption;
        bool m_bOptionValue;
        const char* m_szOffLine;  // said on focus while the option is off; "" for others
        const char* m_szOnLine;   // said on focus while the option is on; "" for others

        TOptionListItem() { vReset(); }
        void vReset();
    };

    OptionsMenuScreen();
    ~OptionsMenuScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    virtual void vInitializeListItems();
    virtual void vHandleMenuSelection();
    // Plays the video of the entry (its action 2, 3 or 4); nothing for others.
    virtual void vPlayVideo(int entry);

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }
    const TOptionListItem& getOption(int index) const;
    int getPendingVideo() const { return m_nPendingVideo; }

private:
    void vOnOptionToggled();
    void vOnFocusGained(int list, int index);

    CListScreenCore m_oList;
    int m_nVideoFrameDelay = 0;
    int m_nPendingVideo = -1;
    TOptionListItem m_aoOptions[CListScreenCore::kMaxItems];
};
