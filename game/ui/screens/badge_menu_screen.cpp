// The badge gallery (see badge_menu_screen.h).
#include "game/ui/screens/badge_menu_screen.h"

#include <cstdio>
#include <cstring>

#include "game/ui/achievement_data.h"
#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_game_services.h"

// Fills a list with badges and a closing Back entry, then answers the player's input and the
// movie's callbacks on it. Two stores share one index: the list core keeps each entry's label and
// line, while m_aoBadges keeps its icon, award state and achievement id. vInitialize fills both,
// vOnFocusGained picks what to say from them, and vHandleInput says the postponed remark. Leaving
// through Back starts in vHandleInput and finishes in vFlashCallback when the movie reports the
// end of the outro; after that the screen's members must not be touched.
const char* const BadgeMenuScreen::c_szFlashAssetName = "BadgeMenuScreen.swf";
const char* const BadgeMenuScreen::c_szFlashCharacterImage = "";
const char* const BadgeMenuScreen::c_szIconPrefix = "AI_";
const char* const BadgeMenuScreen::c_szLockedIcon = "AI_locked.swf";
const char* const BadgeMenuScreen::c_szEarnedRemark = "Play_MenuAchievement_Lupa_1";
const char* const BadgeMenuScreen::c_szLockedRemark = "Play_MenuAchievement_Lupa_2";

namespace {

const char* const kHeaderKey = "$Panel_Badges_1";
const char* const kBackLabel = "$Play_OptionsPause_Lupa_39";
const char* const kBackIcon = "empty";

bool isMethod(const char* method, const char* name)
{
    return std::strcmp(method, name) == 0;
}

CListScreenCore::SConfig listConfig()
{
    CListScreenCore::SConfig config;
    config.bSelectDelay = false;  // "list_locked_item_selected" is not answered
    return config;
}

void addAchievement(GFxValue& root, const char* name, const char* description, const char* icon, bool locked,
                    bool badge)
{
    const GFxValue args[5] = {GFxValue(name), GFxValue(description), GFxValue(icon), GFxValue(locked),
                              GFxValue(badge)};
    root.Invoke("vAddAchievement", nullptr, args, 5);
}

}  // namespace

void BadgeMenuScreen::TBadgeListItem::vClear()
{
    m_szIcon[0] = 0;
    m_bAwarded = false;
    m_nAchievement = -1;
}

BadgeMenuScreen::BadgeMenuScreen() : m_oList(this, listConfig())
{
    // Comes before vSetupScreen, so nothing that call stores is cleared again here.
    vResetValues();
    vSetupScreen(kScreen_Badges, c_szFlashAssetName, c_szFlashCharacterImage);
}

BadgeMenuScreen::~BadgeMenuScreen()
{
    // Inside a destructor this resolves to this class's own vRelease, which therefore runs while
    // m_oList and m_aoBadges still exist.
    vRelease();
    m_oList.vReleaseLists();
}

void BadgeMenuScreen::vUnLoad()
{
    // The list values refer to objects inside the movie, and Scaleform needs such values released
    // before their movie goes, so this precedes the base unload.
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void BadgeMenuScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void BadgeMenuScreen::vResetValues()
{
    m_oList.vResetValues();
    for (TBadgeListItem& badge : m_aoBadges)
        badge.vClear();
    m_szPendingLine = "";
    m_nBackIndex = -1;
    FlashScreenBase::vResetValues();
}

const BadgeMenuScreen::TBadgeListItem& BadgeMenuScreen::getBadge(int index) const
{
    // Stands in for an index outside the array, so callers get a valid reference with achievement
    // -1 and not awarded. It is static because the reference outlives the call.
    static const TBadgeListItem sNone;
    return (index >= 0 && index < CListScreenCore::kMaxItems) ? m_aoBadges[index] : sNone;
}

void BadgeMenuScreen::vInitialize()
{
    m_oList.vReadLists();
    m_oList.m_aoList[CListScreenCore::kRightList].SetMember("m_nButtonLabelIndex", GFxValue(1.0));
    vInitializeListItems();
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    m_oList.m_bInputLocked = false;
    // Entry 0 is the first badge, or Back itself if the table gave no usable row.
    m_oList.m_anSelection[CListScreenCore::kRightList] = 0;
    m_szPendingLine = "";
    // The shared start adds help icons 0 and 2; icon 0 only shows on Back.
    m_oList.vStartList(kHeaderKey);
    vRemoveHelpText(eHelpIcon_Text1);
    FlashScreenBase::vInitialize();
}

void BadgeMenuScreen::vInitializeListItems()
{
    m_oList.vClearItems();
    for (TBadgeListItem& badge : m_aoBadges)
        badge.vClear();

    SAchievementData rows[kAchievementRowCount];
    int rowCount = gUIGameServices->buildAchievementList(rows);
    // A larger count would let the loop below read past the end of rows.
    if (rowCount > kAchievementRowCount)
        rowCount = kAchievementRowCount;
    int count = 0;
    // One entry stays free for Back.
    for (int i = 0; i < rowCount && count < CListScreenCore::kMaxItems - 1; ++i) {
        const SAchievementData& row = rows[i];
        // Skipped rows use up no entry, because count moves on only for accepted ones. Ids 0, 1, 2
        // would give entries 0 and 1 for ids 1 and 2, with Back at 2.
        if (row.m_eAchievement == 0)
            continue;
        m_oList.vSetItem(count, row.m_szNameKey, row.m_szDescriptionKey, true);
        TBadgeListItem& badge = m_aoBadges[count];
        std::snprintf(badge.m_szIcon, sizeof badge.m_szIcon, "%s", row.m_szIcon);
        badge.m_nAchievement = row.m_eAchievement;
        badge.m_bAwarded = gUIGameServices->isAchievementAwarded(row.m_eAchievement);
        ++count;
    }
    // Back takes the first free index, which the loop limit keeps inside m_aoBadges. Input, focus
    // and selection all recognise Back by this value, so it has to be set again whenever the list
    // is rebuilt.
    m_nBackIndex = count;

    GFxValue root = getRoot();
    root.SetMember("m_szLockedAchievementIcon", GFxValue(c_szLockedIcon));
    // Adds to the movie in the same order as the two stores, so an index reported by the movie
    // fits both.
    for (int i = 0; i < count; ++i) {
        const TListItem& item = m_oList.getItem(i);
        addAchievement(root, item.m_szLabel, item.m_szLine, m_aoBadges[i].m_szIcon, !m_aoBadges[i].m_bAwarded, true);
    }
    m_oList.vSetItem(m_nBackIndex, kBackLabel, "", true);
    std::snprintf(m_aoBadges[m_nBackIndex].m_szIcon, TBadgeListItem::kTextSize, "%s", kBackIcon);
    addAchievement(root, kBackLabel, "", kBackIcon, false, false);
}

void BadgeMenuScreen::vHandleInput(float dt)
{
    // Checked before the input is read, so the remark can start even on a frame that ends early
    // for want of a controller. It gets a single attempt: the pending line is cleared whatever
    // bPlayResponsiveVO returns.
    if (m_eState == eScreenState_Active && m_szPendingLine[0] &&
        gUIGameServices->hasFinishedSayingVO(getVOHandle())) {
        bPlayResponsiveVO(m_szPendingLine);
        m_oList.vRestartIdleWithSelection();
        m_szPendingLine = "";
    }
    switch (m_oList.eReadInput(dt)) {
    case CListScreenCore::eInput_NoController:
        // Leaves without the base class's input handling for this frame.
        return;
    case CListScreenCore::eInput_Cancel:
        m_oList.vLeaveBackwards();
        break;
    case CListScreenCore::eInput_Ok:
        // Only Back can be chosen; OK on a badge keeps the focus.
        if (m_oList.m_anSelection[CListScreenCore::kRightList] == m_nBackIndex)
            m_oList.vStartSelection();
        break;
    case CListScreenCore::eInput_None:
        break;
    }
    FlashScreenBase::vHandleInput(dt);
}

void BadgeMenuScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                     unsigned int argCount)
{
    if (method && isMethod(method, "list_focus_gained")) {
        vOnFocusGained(m_oList.nListOf(args, argCount), CListScreenCore::nArgIndex(args, argCount, 1));
    } else if (method && isMethod(method, "set_screen_state")) {
        const int state = CListScreenCore::nArgIndex(args, argCount, 0);
        if (state == 1) {
            m_oList.vRestartIdleWithSelection();
        } else if (state == 2) {
            const CListScreenCore::ECallbackResult result = m_oList.eOnOutroEnded();
            if (result == CListScreenCore::eCallback_Returned)
                return;  // the parent is deleting this screen
            if (result == CListScreenCore::eCallback_RunSelection) {
                // Worked out before vHandleMenuSelection runs, because after a return to the
                // parent neither getParent nor m_oList may be read. Without a parent this is false
                // and the callback carries on to the base class.
                const bool returns =
                    getParent() && m_oList.m_anSelection[CListScreenCore::kRightList] == m_nBackIndex;
                vHandleMenuSelection();
                if (returns)
                    return;  // the parent is deleting this screen
            }
        }
    } else {
        m_oList.vAnswerCallback(*this, view, method, args, argCount);
        return;
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

void BadgeMenuScreen::vOnFocusGained(int list, int index)
{
    // Selection and slide are recorded in every state, so focus changes during the intro are not
    // lost; speech, help icons and the focus sound wait for the active state.
    m_oList.m_anSelection[list] = index;
    m_oList.m_afSlidePercent[list] = 0.0f;
    if (m_eState != eScreenState_Active)
        return;
    if (index >= 0 && index < m_oList.getItemCount()) {
        bPlayResponsiveVO(m_oList.getItem(index).getLabelLine());
        if (index == m_nBackIndex) {
            // Drops the remark of the badge just left, which would otherwise be said while Back
            // has the focus.
            m_szPendingLine = "";
            vAddHelpText(eHelpIcon_Text1);
        } else {
            m_szPendingLine = m_aoBadges[index].m_bAwarded ? c_szEarnedRemark : c_szLockedRemark;
            vRemoveHelpText(eHelpIcon_Text1);
        }
        vRestartIdleVO(m_oList.getItem(index).m_szLine);
    }
    m_oList.vPostEvent(eFlashEvent_PlayFocusSound);
}

void BadgeMenuScreen::vHandleMenuSelection()
{
    if (m_oList.m_anSelection[CListScreenCore::kRightList] == m_nBackIndex)
        m_oList.bReturnToParent();
}

// The empty character image name is not handed to the cache: it would
// stand for every Flash file on the disc.
void BadgeMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szIconPrefix);
}

void BadgeMenuScreen::vReleaseAssets()
{
    // Must name the same two assets as vCacheAssets, so that each request is matched by a release.
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szIconPrefix);
}
