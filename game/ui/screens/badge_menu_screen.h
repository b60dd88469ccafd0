// BadgeMenuScreen: the badge gallery (screen id 23), a list screen on
// "BadgeMenuScreen.swf" without a character image.
//
// It lists the sixteen badges of the achievement table in id order, each
// with its name, description and icon and locked unless player one has
// earned it, then Back (entry 16). Only Back can be chosen. Focusing a
// badge says its name at once and, once that line has ended, the earned
// or locked remark (moving on before then leaves only the last badge's
// remark pending); focusing Back shows help icon 0, a badge hides it. The
// list always opens on the first badge and is rebuilt at each
// initialisation. The list behaviour is CListScreenCore's (list_screen.h).
// vCacheAssets / vReleaseAssets cache the movie and every "AI_" icon
// ("AI_locked.swf" included). Main thread only.
#pragma once

#include "game/ui/flash_screen_base.h"
#include "game/ui/list_screen.h"

class BadgeMenuScreen : public FlashScreenBase {
public:
    static const char* const c_szFlashAssetName;
    static const char* const c_szFlashCharacterImage;  // "": none
    static const char* const c_szIconPrefix;           // "AI_"
    static const char* const c_szLockedIcon;           // "AI_locked.swf"
    static const char* const c_szEarnedRemark;
    static const char* const c_szLockedRemark;

    // What a badge entry holds beside its name and description keys (kept
    // in the list core's entry of the same index).
    struct TBadgeListItem {
        static constexpr int kTextSize = 128;
        char m_szIcon[kTextSize];
        bool m_bAwarded;
        int m_nAchievement;  // 1 to 16; -1 when cleared

        TBadgeListItem() { vClear(); }
        void vClear();
    };

    BadgeMenuScreen();
    ~BadgeMenuScreen() override;

    void vUnLoad() override;
    void vHandleInput(float dt) override;
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override;
    void vInitialize() override;
    void vRelease() override;
    void vResetValues() override;

    virtual void vInitializeListItems();
    virtual void vHandleMenuSelection();

    static void vCacheAssets();
    static void vReleaseAssets();

    const CListScreenCore& getList() const { return m_oList; }
    const TBadgeListItem& getBadge(int index) const;
    int getItemCount() const { return m_oList.getItemCount(); }
    int getBackIndex() const { return m_nBackIndex; }
    const char* getPendingLine() const { return m_szPendingLine; }

private:
    void vOnFocusGained(int list, int index);

    CListScreenCore m_oList;
    const char* m_szPendingLine = "";
    int m_nBackIndex = -1;
    TBadgeListItem m_aoBadges[CListScreenCore::kMaxItems];
};
