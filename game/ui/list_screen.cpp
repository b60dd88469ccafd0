// The list screens' shared core (see list_screen.h).
#include "game/ui/list_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/game/controls.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/ui_controls.h"

namespace {

bool isMethod(const char* method, const char* name)
{
    // The match is exact and case-sensitive. Neither string may be null, which eHandleCallback
    // checks before its first call.
    return std::strcmp(method, name) == 0;
}

}  // namespace

void TListItem::vClear()
{
    m_szLabel[0] = 0;
    m_szLine[0] = 0;
    m_bEnabled = false;
}

void TListItem::vSet(const char* label, const char* line, bool enabled)
{
    // A null string is stored as an empty one, and a longer text is cut to the buffer with its
    // terminator kept.
    std::snprintf(m_szLabel, sizeof m_szLabel, "%s", label ? label : "");
    std::snprintf(m_szLine, sizeof m_szLine, "%s", line ? line : "");
    m_bEnabled = enabled;
}

CListScreenCore::CListScreenCore(FlashScreenBase* screen) : m_poScreen(screen)
{
    // Only this object's own values are set and the screen is not called, so the core can be built
    // while its screen is still under construction.
    vResetValues();
}

CListScreenCore::CListScreenCore(FlashScreenBase* screen, const SConfig& config) : m_poScreen(screen), m_oConfig(config)
{
    vResetValues();
}

void CListScreenCore::vResetValues()
{
    for (int i = 0; i < kListCount; ++i) {
        // -1 stands for no selection. The list handles are left alone here; vReadLists and
        // vReleaseLists look after them.
        m_anSelection[i] = -1;
        m_afSlidePercent[i] = 0.0f;
    }
    m_fSelectDelay = 0.0f;
    m_bInputLocked = false;
    vClearItems();
}

void CListScreenCore::vReadLists()
{
    const GFxValue& root = m_poScreen->getRoot();
    // Both handles are cleared first, so that a movie without a root, or without one of the lists,
    // leaves them undefined instead of pointing at objects of an earlier movie.
    m_aoList[kRightList].SetUndefined();
    m_aoList[kLeftList].SetUndefined();
    if (root.IsUndefined())
        return;
    root.GetMember("r_list", &m_aoList[kRightList]);
    if (m_oConfig.pszLeftList)
        root.GetMember(m_oConfig.pszLeftList, &m_aoList[kLeftList]);
}

void CListScreenCore::vReleaseLists()
{
    // The handles refer to objects inside the movie, so they have to be dropped before the movie
    // itself goes.
    for (GFxValue& list : m_aoList)
        list.SetUndefined();
}

void CListScreenCore::vSetItem(int index, const char* label, const char* line, bool enabled)
{
    if (index < 0 || index >= kMaxItems)
        return;
    m_aoItems[index].vSet(label, line, enabled);
    // The count is one past the highest index set, so gaps count as items: setting 5 after 0 to 2
    // makes it 6, with 3 and 4 as they were. It goes down only through vClearItems.
    if (index >= m_nItemCount)
        m_nItemCount = index + 1;
}

void CListScreenCore::vClearItems()
{
    for (TListItem& item : m_aoItems)
        item.vClear();
    m_nItemCount = 0;
}

const TListItem& CListScreenCore::getItem(int index) const
{
    // One shared empty item answers a bad index, so callers always get a valid reference. The test
    // is against the capacity and not the item count.
    static const TListItem sEmpty;
    return (index >= 0 && index < kMaxItems) ? m_aoItems[index] : sEmpty;
}

void CListScreenCore::vAddItemsToList(bool buttonLock)
{
    GFxValue root = m_poScreen->getRoot();
    // Items are added in index order, gaps included, so that on a list that starts empty the
    // button numbers match the item indices used in the callbacks. The lock call follows the add
    // because it addresses the button by that number.
    for (int i = 0; i < m_nItemCount; ++i) {
        const GFxValue add[2] = {GFxValue(m_aoItems[i].m_szLabel), GFxValue(m_aoItems[i].m_bEnabled)};
        m_aoList[kRightList].Invoke("vAdd", nullptr, add, 2);
        if (buttonLock) {
            const GFxValue lock[2] = {GFxValue(double(i)), GFxValue(false)};
            root.Invoke("vSetButtonLock", nullptr, lock, 2);
        }
    }
}

void CListScreenCore::vStartList(const char* headerKey)
{
    m_aoList[kRightList].Invoke("vEnableRollAndLockMode", nullptr, GFxValue(true));
    m_poScreen->vAddHelpText(FlashScreenBase::eHelpIcon_Text1);
    m_poScreen->vAddHelpText(FlashScreenBase::eHelpIcon_Text3);
    m_poScreen->vSetTitleText(headerKey);
    GFxValue root = m_poScreen->getRoot();
    // The default selection is set before vInitialize so that the movie can find it there. It is
    // the last remembered selection, or -1 if there is none.
    root.SetMember("m_nDefaultSelection", GFxValue(double(m_anSelection[kRightList])));
    root.Invoke("vInitialize", nullptr);
    m_poScreen->vSetupIdleVO_Menu();
}

CListScreenCore::EInput CListScreenCore::eReadInput(float dt)
{
    // The order of the tests matters. A missing controller is reported only on an active screen,
    // but even while the input is locked, since the lock is tested after it.
    if (m_poScreen->getScreenState() != FlashScreenBase::eScreenState_Active)
        return eInput_None;
    const SControlInstance* control = menuControlInstance(m_oConfig.nPlayer);
    if (m_oConfig.bRequireController && (!control || control->controllerIndex < 0))
        return eInput_NoController;
    if (m_bInputLocked || !control)
        return eInput_None;

    GFxValue& list = m_aoList[kRightList];
    bool move = false;
    bool down = false;
    // Up wins if both are pressed in the same step. Moving the focus needs neither an idle list
    // nor the end of the select delay, unlike confirming and cancelling below.
    if (control->justPressed(eMenuControl_ActionUp))
        move = true;
    else if (control->justPressed(eMenuControl_ActionDown))
        move = down = true;
    if (move) {
        const GFxValue args[2] = {GFxValue(down), GFxValue(true)};
        list.Invoke("vFocusOnNext", nullptr, args, m_oConfig.bFocusNextFlag ? 2 : 1);
    }

    GFxValue idle;
    // A failed call counts as not idle, so without a working list neither confirm nor cancel is
    // read.
    if (!list.Invoke("bIsIdle", &idle) || !idle.GetBool())
        return eInput_None;
    // The delay runs down only while the list is idle and the input is open, and the step that
    // ends it still reads nothing: 0.1 left with a dt of 0.25 returns here, and the next step
    // reads the buttons.
    if (m_fSelectDelay > 0.0f) {
        m_fSelectDelay -= dt;
        return eInput_None;
    }
    if (control->justPressed(eMenuControl_Cancel) ||
        (m_oConfig.bStartCancels && control->justPressed(eMenuControl_Start)))
        return eInput_Cancel;
    // Confirming needs a selected item, whereas cancelling above works without one.
    if (control->justPressed(eMenuControl_Ok) && m_anSelection[kRightList] >= 0)
        return eInput_Ok;
    return eInput_None;
}

bool CListScreenCore::bHandleInput(float dt)
{
    // False is returned only for the missing controller, so the caller can react to it; a step
    // without any input still returns true.
    switch (eReadInput(dt)) {
    case eInput_NoController:
        return false;
    case eInput_Cancel:
        vLeaveBackwards();
        break;
    case eInput_Ok:
        vStartSelection();
        break;
    case eInput_None:
        break;
    }
    return true;
}

void CListScreenCore::vLeaveBackwards()
{
    // The parent is not told yet: that happens in eOnOutroEnded, when the movie reports the end of
    // this outro. The lock keeps a second press from starting another one meanwhile.
    m_poScreen->vPlayOutro(FlashScreenBase::eScreenState_OutroBack);
    m_bInputLocked = true;
}

void CListScreenCore::vStartSelection()
{
    const int selection = m_anSelection[kRightList];
    if (selection < 0)
        return;
    GFxValue& list = m_aoList[kRightList];
    // The button is focused and its slide set to full, then input stays locked. The outro is not
    // started here but in vOnSelectFinished, once the movie reports the selection as finished.
    const GFxValue focus[2] = {GFxValue(double(selection)), GFxValue(true)};
    list.Invoke("vChangeFocus", nullptr, focus, 2);
    m_afSlidePercent[kRightList] = 1.0f;
    const GFxValue slide[2] = {GFxValue(double(selection)), GFxValue(1.0)};
    list.Invoke("vSetButtonSlidePercentage", nullptr, slide, 2);
    m_bInputLocked = true;
}

int CListScreenCore::nArgIndex(const GFxValue* args, unsigned int argCount, unsigned int index)
{
    if (!args || index >= argCount || !args[index].IsNumber())
        return -1;
    // Cut toward zero before the range test, so 2.9 gives 2 and 2147483647.5 still passes. The
    // test is needed because converting a double outside int's range is undefined in C++.
    const double number = std::trunc(args[index].GetNumber());
    // NaN fails both comparisons.
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        return -1;
    return int(number);
}

int CListScreenCore::nListOf(const GFxValue* args, unsigned int argCount) const
{
    if (!m_oConfig.pszLeftList)
        return kRightList;
    // With two lists, whatever is not the right list counts as the left one, a call without
    // arguments included.
    return (args && argCount > 0 && args[0] == m_aoList[kRightList]) ? kRightList : kLeftList;
}

void CListScreenCore::vPostEvent(int code)
{
    // An event is dropped silently while the screen has no container.
    if (FlashScreenContainerBase* container = m_poScreen->getContainer())
        container->vHandleEvent(FlashEvent(code));
}

bool CListScreenCore::bReturnToParent()
{
    FlashScreenBase* parent = m_poScreen->getParent();
    if (!parent)
        return false;
    // The flag is set before the parent is told, so it already holds while the parent handles the
    // event. No member is touched after that call.
    m_bReturned = true;
    parent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    return true;
}

void CListScreenCore::vOpenChild(FlashScreenBase* child)
{
    if (!child)
        return;
    // The child is attached before it loads, so the link already exists during the load.
    m_poScreen->vSetChild(child);
    child->vLoad();
}

void CListScreenCore::vOnSelectStarted(int list)
{
    // The left list sounds like a cancel, and so does the right one when the configuration asks
    // for it.
    const bool right = list == kRightList && !m_oConfig.bSelectPostsCancelSound;
    vPostEvent(right ? eFlashEvent_PlaySelectSound : eFlashEvent_PlayCancelSound);
}

void CListScreenCore::vOnSelectFinished(int list, int index)
{
    // Only the right list leads to the outro. The index is stored because the caller acts on it
    // later, when eOnOutroEnded answers eCallback_RunSelection; a missing argument stores -1.
    if (list != kRightList)
        return;
    m_afSlidePercent[kRightList] = 0.0f;
    m_anSelection[kRightList] = index;
    m_poScreen->vPlayOutro(FlashScreenBase::eScreenState_Outro);
}

void CListScreenCore::vOnLockedItemSelected()
{
    // This takes back what vStartSelection did: the slide returns to 0 and the input opens again.
    // The delay then holds off confirm and cancel for a moment, while the focus can still be
    // moved.
    m_afSlidePercent[kRightList] = 0.0f;
    m_bInputLocked = false;
    m_fSelectDelay = kLockedSelectDelay;
    m_aoList[kRightList].Invoke("vSetFocusedButtonSlidePercentage", nullptr, GFxValue(0.0));
}

void CListScreenCore::vOnFocusGained(int list, int index)
{
    // The selection is recorded in any state, but sound and speech wait for an active screen, so a
    // focus set during the intro stays silent.
    m_anSelection[list] = index;
    m_afSlidePercent[list] = 0.0f;
    if (m_poScreen->getScreenState() != FlashScreenBase::eScreenState_Active)
        return;
    if (index >= 0 && index < m_nItemCount) {
        m_poScreen->bPlayResponsiveVO(m_aoItems[index].getLabelLine());
        m_poScreen->vRestartIdleVO(m_aoItems[index].m_szLine);
    }
    vPostEvent(eFlashEvent_PlayFocusSound);
}

void CListScreenCore::vOnFocusLost(int list, int index)
{
    // Only the slide is taken back. The selection stays until another focus replaces it.
    m_afSlidePercent[list] = 0.0f;
    const GFxValue slide[2] = {GFxValue(double(index)), GFxValue(0.0)};
    m_aoList[list].Invoke("vSetButtonSlidePercentage", nullptr, slide, 2);
}

void CListScreenCore::vRestartIdleWithSelection()
{
    const int selection = m_anSelection[kRightList];
    m_poScreen->vRestartIdleVO(selection >= 0 && selection < kMaxItems ? m_aoItems[selection].m_szLine : "");
}

CListScreenCore::ECallbackResult CListScreenCore::eOnOutroEnded()
{
    // The screen's own state tells which outro has ended. Going back informs the parent, and
    // without a parent the caller simply continues; the forward outro leaves the selected item's
    // action to the caller.
    switch (m_poScreen->getScreenState()) {
    case FlashScreenBase::eScreenState_OutroBack:
        return bReturnToParent() ? eCallback_Returned : eCallback_Continue;
    case FlashScreenBase::eScreenState_Outro:
        return eCallback_RunSelection;
    default:
        return eCallback_Continue;
    }
}

CListScreenCore::ECallbackResult CListScreenCore::eHandleCallback(const char* method, const GFxValue* args,
                                                                  unsigned int argCount)
{
    // Names not handled here, and most that are, answer eCallback_Continue, so the caller cannot
    // tell from it whether the call was used.
    if (!method)
        return eCallback_Continue;
    if (isMethod(method, "list_select_started")) {
        vOnSelectStarted(nListOf(args, argCount));
    } else if (isMethod(method, "list_select_finished")) {
        vOnSelectFinished(nListOf(args, argCount), nArgIndex(args, argCount, 1));
    } else if (isMethod(method, "list_locked_item_selected")) {
        if (m_oConfig.bSelectDelay)
            vOnLockedItemSelected();
    } else if (isMethod(method, "list_focus_gained")) {
        vOnFocusGained(nListOf(args, argCount), nArgIndex(args, argCount, 1));
    } else if (isMethod(method, "list_focus_lost")) {
        vOnFocusLost(nListOf(args, argCount), nArgIndex(args, argCount, 1));
    } else if (isMethod(method, "set_screen_state")) {
        const int state = nArgIndex(args, argCount, 0);
        // The state numbers are read in two ways. Without an intro line both 1 and 2 are tried as
        // the end of an outro; with one, 0 is the intro's start, 1 restarts the idle speech and
        // only 2 is tried as the end.
        if (!m_oConfig.pszIntroLine)
            return (state == 1 || state == 2) ? eOnOutroEnded() : eCallback_Continue;
        if (state == 0) {
            // Said as the intro starts: the base answers this state only
            // once the movie has reported the clip.
            if (m_poScreen->getScreenState() == FlashScreenBase::eScreenState_Loaded)
                m_poScreen->bPlayVO(m_oConfig.pszIntroLine, eVOPriority_Medium, eVOSpeaker_Lupa);
        } else if (state == 1) {
            vRestartIdleWithSelection();
        } else if (state == 2) {
            return eOnOutroEnded();
        }
    }
    return eCallback_Continue;
}
