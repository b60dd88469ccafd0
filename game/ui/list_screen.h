// The menus' list screens: what the main menu, the difficulty select, the
// options, the pause menu, the quit confirmation, the song select and the
// badge gallery share, held once here.
//
// A list screen plays a list movie ("ScrollingListScreen.swf" or one of its
// kin) and derives from FlashScreenBase alone. It holds one CListScreenCore,
// which keeps the list members (select delay, input lock, per-list slide
// percentage, selection and list value, the entries) and does the shared
// work through the screen's public operations:
//
//   building   vReadLists (root "r_list" into list 0, the left list into 1),
//              nSetItem + vAddItemsToList (vAdd per entry, optionally root
//              vSetButtonLock(i, false)), vStartList (roll-and-lock mode,
//              help icons 0 and 2, header key, root m_nDefaultSelection =
//              selection 0, root vInitialize, the menu idle lines);
//   input      bHandleInput (once a frame, active screens only): Up/Down
//              move the focus unless an OK or Cancel is pending; when the
//              right list answers bIsIdle() true, a running select delay
//              counts down and takes no button, else Cancel leaves
//              backwards (outro 5) and OK with a selection starts the
//              selection (vChangeFocus, slide 1.0); both lock the input.
//              eReadInput + vLeaveBackwards / vStartSelection are the same
//              in pieces for a screen that adds to Cancel or OK;
//   callbacks  eHandleCallback: "list_select_started" (event 27 for the
//              right list, 28 otherwise), "list_select_finished" (right
//              list: slide 0, selection = index, outro 4),
//              "list_locked_item_selected" (slide 0, unlock, select delay
//              0.1 s), "list_focus_gained" (selection and slide; when
//              active: an existing entry says its label line and makes its
//              description the next idle line; event 26), "list_focus_lost"
//              (slide 0 on that list), "set_screen_state" (welcome line at
//              0, idle restart at 1, end of the outro at 2; without a
//              welcome line 1 and 2 both end the outro);
//   children   vOpenChild (child's parent is the screen, child loaded),
//              bReturnToParent (event 13 to the parent, which deletes the
//              screen: nothing of it may be used afterwards).
//
// A screen's overrides then read, for example:
//   vHandleInput(dt):   if (m_oList.bHandleInput(dt)) FlashScreenBase::vHandleInput(dt);
//   vFlashCallback(...): m_oList.vAnswerCallback(*this, view, method, args, n);
// (or, for a screen that answers some callbacks its own way,
// eHandleCallback and the single vOn... steps);
// and SConfig carries the differences that are only settings.
//
// A callback's list argument names list 0 when it equals list value 0
// (same type and content; objects by identity), list 1 otherwise (always
// 0 for a screen with one list). Indexes and states arrive as Numbers and
// are truncated; anything else (missing, not a number, out of range) is -1.
// Main thread only.
#pragma once

#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_base.h"
#include "sdk/flash/gfx_value.h"

// One entry of a list screen.
struct TListItem {
    static constexpr int kTextSize = 128;

    // The button label's text key ("$..."); without its "$" it is the
    // voice-over line said when the entry gains focus.
    char m_szLabel[kTextSize];
    // "$" and the voice-over line said after a pause on the entry; may be empty.
    char m_szLine[kTextSize];
    // Handed to the list with the label (vAdd's second argument).
    bool m_bEnabled;

    TListItem() { vClear(); }
    // Both texts empty, flag clear.
    void vClear();
    // Copies the texts (cut to 127 characters; null is empty).
    void vSet(const char* label, const char* line, bool enabled);
    // The label without a leading "$".
    const char* getLabelLine() const { return m_szLabel[0] == '$' ? m_szLabel + 1 : m_szLabel; }
};

class CListScreenCore {
public:
    static constexpr int kMaxItems = 20;
    static constexpr int kListCount = 2;
    static constexpr int kRightList = 0;
    static constexpr int kLeftList = 1;
    // Idle list time during which OK and Cancel are ignored after the movie
    // refused a locked entry.
    static constexpr float kLockedSelectDelay = 0.1f;

    // The settings by which the list screens differ.
    struct SConfig {
        // Player whose control instance drives the list.
        int nPlayer = 0;
        // No controller on that instance: the frame's input, the base step
        // included, is skipped (bHandleInput answers false). When false the
        // instance is read as it is (a missing controller presses nothing).
        bool bRequireController = true;
        // Start leaves backwards as Cancel does.
        bool bStartCancels = false;
        // The refused-entry delay ("list_locked_item_selected"); without it
        // the callback is not answered.
        bool bSelectDelay = true;
        // vFocusOnNext gets a second argument, true.
        bool bFocusNextFlag = false;
        // Root member read into list 1; null: one list only.
        const char* pszLeftList = "l_list";
        // Every selection start posts event 28 (the cancel sound).
        bool bSelectPostsCancelSound = false;
        // Said at "set_screen_state" 0 as the intro starts (priority Medium,
        // Lupa); then state 1 restarts the idle cycle and only state 2 ends
        // the outro. Null: no welcome line at the intro, and states 1 and 2
        // both end the outro.
        const char* pszIntroLine = nullptr;
    };

    enum EInput {
        eInput_NoController,  // skip the rest of the frame, the base step included
        eInput_None,
        eInput_Ok,      // OK on the idle list with a selection
        eInput_Cancel,  // Cancel (or Start) on the idle list
    };

    // What the screen does after eHandleCallback.
    enum ECallbackResult {
        eCallback_Continue,      // the base's handling of the same call
        eCallback_RunSelection,  // the forward outro ended: vHandleMenuSelection, then the base's handling
        eCallback_Returned,      // event 13 went to the parent, which is deleting the screen: return at once
    };

    explicit CListScreenCore(FlashScreenBase* screen);
    CListScreenCore(FlashScreenBase* screen, const SConfig& config);

    const SConfig& getConfig() const { return m_oConfig; }
    SConfig& config() { return m_oConfig; }

    // Selections -1, slides and the select delay 0, entries cleared, input
    // unlocked. The list values are left alone.
    void vResetValues();
    // Root "r_list" into list 0 and the configured left list into 1.
    void vReadLists();
    void vReleaseLists();

    // Entry index (0 to 19) set; out of range is ignored. The entry count
    // is one past the highest entry set since vResetValues / vClearItems.
    void vSetItem(int index, const char* label, const char* line, bool enabled = true);
    void vClearItems();
    int getItemCount() const { return m_nItemCount; }
    const TListItem& getItem(int index) const;
    // Right list vAdd(label, enabled) for each entry in order; with
    // buttonLock also root vSetButtonLock(index, false).
    void vAddItemsToList(bool buttonLock);
    // Right list vEnableRollAndLockMode(true), help icons 0 and 2, the
    // header key, root m_nDefaultSelection = selection 0, root
    // vInitialize(), vSetupIdleVO_Menu. The screen then runs the base's
    // vInitialize.
    void vStartList(const char* headerKey);

    // One frame of list input; false when the screen must skip the rest of
    // the frame (no controller), true when the base step should follow.
    bool bHandleInput(float dt);
    // The same without acting on OK or Cancel.
    EInput eReadInput(float dt);
    // vPlayOutro(5) and lock the input.
    void vLeaveBackwards();
    // Right list vChangeFocus(selection, true), slide 1.0 on it and on
    // its button, lock the input. Nothing without a selection.
    void vStartSelection();

    ECallbackResult eHandleCallback(const char* method, const GFxValue* args, unsigned int argCount);
    // A list screen's whole vFlashCallback: eHandleCallback, the screen's
    // vHandleMenuSelection when the forward outro has ended, then the base's
    // handling of the call unless the screen has handed itself back to its
    // parent (the container frees it only after the callback returns).
    template <class TScreen>
    void vAnswerCallback(TScreen& screen, GFxMovieView* view, const char* method, const GFxValue* args,
                         unsigned int argCount)
    {
        m_bReturned = false;
        const ECallbackResult result = eHandleCallback(method, args, argCount);
        if (result == eCallback_RunSelection)
            screen.vHandleMenuSelection();
        if (result == eCallback_Returned || m_bReturned)
            return;
        screen.FlashScreenBase::vFlashCallback(view, method, args, argCount);
    }
    // Single callbacks, for screens that answer some of them their own way.
    void vOnSelectStarted(int list);
    void vOnSelectFinished(int list, int index);
    void vOnLockedItemSelected();
    void vOnFocusGained(int list, int index);
    void vOnFocusLost(int list, int index);
    // End of the outro: backwards returns to the parent, forwards asks for
    // the selection.
    ECallbackResult eOnOutroEnded();
    // The idle cycle restarts with the selected entry's line (empty
    // without a selection).
    void vRestartIdleWithSelection();

    // The list a callback's first argument names (0 or 1).
    int nListOf(const GFxValue* args, unsigned int argCount) const;
    // A Number argument truncated; -1 when missing, not a number or out of range.
    static int nArgIndex(const GFxValue* args, unsigned int argCount, unsigned int index);

    // The event to the screen's container, when it has one.
    void vPostEvent(int code);
    // Event 13 to the parent; false (nothing posted) without one. The
    // parent deletes the screen once the running callback has returned.
    bool bReturnToParent();
    // child becomes the screen's child (the screen its parent) and loads.
    void vOpenChild(FlashScreenBase* child);

    // The list members (public as the screens' own members would be).
    float m_fSelectDelay = 0.0f;
    bool m_bInputLocked = false;
    float m_afSlidePercent[kListCount] = {0.0f, 0.0f};
    int m_anSelection[kListCount] = {-1, -1};
    GFxValue m_aoList[kListCount];
    TListItem m_aoItems[kMaxItems];

private:
    CListScreenCore(const CListScreenCore&) = delete;
    CListScreenCore& operator=(const CListScreenCore&) = delete;

    FlashScreenBase* m_poScreen;
    SConfig m_oConfig;
    int m_nItemCount = 0;
    // Event 13 went to the parent during the callback being answered.
    bool m_bReturned = false;
};
