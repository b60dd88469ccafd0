// The options menu (see options_menu_screen.h).
#include "game/ui/screens/options_menu_screen.h"

#include <cstring>

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_game_services.h"
#include "sound/hsound.h"

// Runs a list of on/off options, tutorial and credits videos and Back. A static table indexed by
// action describes the entries; vInitializeListItems packs the ones that apply into slots and
// records in m_aoOptions which action each slot carries. Later steps must therefore go from slot
// to action through m_aoOptions, not use the slot as an action. Toggles write straight through to
// the game services, while a video is only noted by vHandleMenuSelection and played by
// vHandleInput, which then loads the screen again.
const char* const OptionsMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const OptionsMenuScreen::c_szFlashCharacterImage = "Character_Options.swf";
const char* const OptionsMenuScreen::c_szOptionOff = "$Play_OptionsPause_Lupa_10";
const char* const OptionsMenuScreen::c_szOptionOn = "$Play_OptionsPause_Lupa_9";

namespace {

const char* const kHeaderKey = "$Panel_OptionsScreen_1";
const char* const kWelcomeLine = "Play_OptionsPause_Lupa_1";
const char* const kToggleSound = "Play_Select";

// One row of the entry table. A non-null offLine is what makes a row an option, and onLine is
// copied without a check of its own, so fill in both or neither.
struct SOptionEntry {
    const char* label;
    const char* line;
    const char* offLine;  // null: not an option
    const char* onLine;
};

// By action id.
const SOptionEntry kEntries[OptionsMenuScreen::kSlotCount] = {
    {"$Play_OptionsPause_Lupa_14", "$Play_OptionsPause_Lupa_24", "$Play_OptionsPause_Lupa_28",
     "$Play_OptionsPause_Lupa_27"},
    {"$Play_OptionsPause_Lupa_15", "$Play_OptionsPause_Lupa_25", "$Play_OptionsPause_Lupa_30",
     "$Play_OptionsPause_Lupa_29"},
    {"$Play_OptionsPause_Lupa_16", "$Play_OptionsPause_Lupa_52", nullptr, nullptr},
    {"$Play_OptionsPause_Lupa_20", "$Play_OptionsPause_Lupa_51", nullptr, nullptr},
    {"$Play_OptionsPause_Lupa_19", "$Play_OptionsPause_Lupa_50", nullptr, nullptr},
    {"$Play_OptionsPause_Lupa_39", "", nullptr, nullptr},
};

// Turns a text key into a sound event name: "$Play_OptionsPause_Lupa_9" gives
// "Play_OptionsPause_Lupa_9". The result points into the same string, so it lives as long as the
// key; a key without the dollar comes back unchanged. The key must not be null.
const char* withoutDollar(const char* key)
{
    return key[0] == '$' ? key + 1 : key;
}

bool isMethod(const char* method, const char* name)
{
    return std::strcmp(method, name) == 0;
}

// Any action other than coaching reads the lyrics flag, so callers have to make sure first that
// the action is one of the two options.
bool optionValue(int action)
{
    return action == OptionsMenuScreen::eAction_Coaching ? gUIGameServices->isCoachingEnabled()
                                                         : gUIGameServices->isLyricsDisplayEnabled();
}

CListScreenCore::SConfig listConfig()
{
    CListScreenCore::SConfig config;
    config.bSelectDelay = false;  // "list_locked_item_selected" is not answered
    config.pszIntroLine = kWelcomeLine;
    return config;
}

}  // namespace

// The lines become empty strings, not null, because vOnFocusGained reads the first character of
// m_szOnLine without a null check.
void OptionsMenuScreen::TOptionListItem::vReset()
{
    m_nActionId = eAction_None;
    m_bIsOption = false;
    m_bOptionValue = true;
    m_szOffLine = "";
    m_szOnLine = "";
}

OptionsMenuScreen::OptionsMenuScreen() : m_oList(this, listConfig())
{
    vResetValues();
    vSetupScreen(kScreen_Options, c_szFlashAssetName, c_szFlashCharacterImage);
    // Set after vResetValues, so that the first visit starts on slot 0 whatever the reset leaves
    // behind.
    m_oList.m_anSelection[CListScreenCore::kRightList] = 0;
}

OptionsMenuScreen::~OptionsMenuScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

// Saving hangs on the unload, so leaving, playing a video and the reload after choosing an option
// all pass through it. A new way out of this screen must unload too, or changed options stay
// unsaved.
void OptionsMenuScreen::vUnLoad()
{
    m_oList.vReleaseLists();
    gUIGameServices->saveOptions();
    FlashScreenBase::vUnLoad();
}

void OptionsMenuScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void OptionsMenuScreen::vResetValues()
{
    m_oList.vResetValues();
    for (TOptionListItem& option : m_aoOptions)
        option.vReset();
    m_nVideoFrameDelay = 0;
    // -1 means no video is waiting; 0 would be a valid slot.
    m_nPendingVideo = -1;
    FlashScreenBase::vResetValues();
}

// An index outside the array yields a shared item with eAction_None, so callers can pass a
// selection of -1 unchecked. The reference is to live data that vInitializeListItems refills.
const OptionsMenuScreen::TOptionListItem& OptionsMenuScreen::getOption(int index) const
{
    static const TOptionListItem sNone;
    return (index >= 0 && index < CListScreenCore::kMaxItems) ? m_aoOptions[index] : sNone;
}

void OptionsMenuScreen::vInitialize()
{
    m_oList.vReadLists();
    vInitializeListItems();
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    m_oList.m_bInputLocked = false;
    m_oList.vStartList(kHeaderKey);
    FlashScreenBase::vInitialize();
}

// Works in two passes: the first packs the entries into the list core and m_aoOptions, the second
// sends them to the movie. The movie needs its buttons added in slot order, since the option calls
// address them by index.
void OptionsMenuScreen::vInitializeListItems()
{
    m_oList.vClearItems();
    for (TOptionListItem& option : m_aoOptions)
        option.vReset();
    const bool inSong = gUIGameServices->isInSong();
    int slot = 0;
    for (int action = 0; action < kSlotCount; ++action) {
        // During a song the credits are skipped and slot does not advance, so Back, action 5,
        // lands in slot 4. Outside a song slot and action are equal, which can hide code that
        // mixes them up.
        if (action == eAction_Credits && inSong)
            continue;
        const SOptionEntry& entry = kEntries[action];
        m_oList.vSetItem(slot, entry.label, entry.line, true);
        TOptionListItem& option = m_aoOptions[slot];
        option.m_nActionId = action;
        if (entry.offLine) {
            option.m_bIsOption = true;
            // Read from the game on each rebuild, so a reload shows the current setting.
            option.m_bOptionValue = optionValue(action);
            option.m_szOffLine = entry.offLine;
            option.m_szOnLine = entry.onLine;
        }
        ++slot;
    }

    GFxValue root = getRoot();
    for (int i = 0; i < m_oList.getItemCount(); ++i) {
        const GFxValue add[2] = {GFxValue(m_oList.getItem(i).m_szLabel), GFxValue(true)};
        m_oList.m_aoList[CListScreenCore::kRightList].Invoke("vAdd", nullptr, add, 2);
        if (!m_aoOptions[i].m_bIsOption)
            continue;
        // "Off" is added before "on", which makes off value 0 and on value 1. The vSetOption calls
        // here and in vOnOptionToggled depend on that order.
        const GFxValue off[2] = {GFxValue(double(i)), GFxValue(c_szOptionOff)};
        root.Invoke("vAddOptions", nullptr, off, 2);
        const GFxValue on[2] = {GFxValue(double(i)), GFxValue(c_szOptionOn)};
        root.Invoke("vAddOptions", nullptr, on, 2);
        const GFxValue set[2] = {GFxValue(double(i)), GFxValue(m_aoOptions[i].m_bOptionValue ? 1.0 : 0.0)};
        root.Invoke("vSetOption", nullptr, set, 2);
    }
}

void OptionsMenuScreen::vHandleInput(float dt)
{
    // Holds back a chosen video. vHandleMenuSelection sets the count to 1; the next step lowers it
    // to 0 and returns, and the step after that plays the video.
    if (m_nVideoFrameDelay > 0) {
        --m_nVideoFrameDelay;
        return;
    }
    if (m_nPendingVideo != -1) {
        const int entry = m_nPendingVideo;
        vUnLoad();
        // vPlayVideo looks the slot up in m_aoOptions, so those items must still be filled in
        // after the unload above.
        vPlayVideo(entry);
        // Marked as not loaded so that vLoad starts the screen from the beginning.
        m_eState = eScreenState_NotLoaded;
        vLoad();
        // Without this the following input step would play the same video again.
        m_nPendingVideo = -1;
        return;
    }
    if (m_oList.bHandleInput(dt))
        FlashScreenBase::vHandleInput(dt);
}

void OptionsMenuScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                       unsigned int argCount)
{
    // The null checks guard strcmp. The three methods handled here still reach the base at the
    // end; anything else, a null method included, is left to the list core and returns from its
    // branch.
    if (method && isMethod(method, "list_option_item_toggled")) {
        vOnOptionToggled();
    } else if (method && isMethod(method, "list_select_started")) {
        // The select sound whichever list starts.
        m_oList.vPostEvent(eFlashEvent_PlaySelectSound);
    } else if (method && isMethod(method, "list_focus_gained")) {
        vOnFocusGained(m_oList.nListOf(args, argCount), CListScreenCore::nArgIndex(args, argCount, 1));
    } else {
        m_oList.vAnswerCallback(*this, view, method, args, argCount);
        return;
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

void OptionsMenuScreen::vOnOptionToggled()
{
    const int selection = m_oList.m_anSelection[CListScreenCore::kRightList];
    // Cleared before the checks, so the slide is forgotten even when the toggle is then refused.
    m_oList.m_afSlidePercent[CListScreenCore::kRightList] = 0.0f;
    if (selection < 0 || selection >= CListScreenCore::kMaxItems)
        return;
    TOptionListItem& option = m_aoOptions[selection];
    // Keeps videos, Back and unused slots out of optionValue, which would take them for lyrics.
    if (option.m_nActionId != eAction_Coaching && option.m_nActionId != eAction_Lyrics)
        return;
    // The new value comes from the game's own flag, not from the cached m_bOptionValue, so a stale
    // cache cannot turn the toggle the wrong way.
    const bool value = !optionValue(option.m_nActionId);
    if (option.m_nActionId == eAction_Coaching)
        gUIGameServices->setCoachingEnabled(value);
    else
        gUIGameServices->setLyricsDisplayEnabled(value);
    bPlayResponsiveVO(withoutDollar(value ? c_szOptionOn : c_szOptionOff));
    // Keeps the cache in step, since vOnFocusGained picks its spoken line from it.
    option.m_bOptionValue = value;
    soundEventGlobal(kToggleSound);
    GFxValue root = getRoot();
    const GFxValue set[2] = {GFxValue(double(selection)), GFxValue(value ? 1.0 : 0.0)};
    root.Invoke("vSetOption", nullptr, set, 2);
    m_oList.m_bInputLocked = false;
    m_oList.m_fSelectDelay = kToggleSelectDelay;
    m_oList.m_aoList[CListScreenCore::kRightList].Invoke("vSetFocusedButtonSlidePercentage", nullptr, GFxValue(0.0));
}

// The selection is recorded in any state, so focus given during the intro counts; speech and the
// focus sound wait until the screen is active.
void OptionsMenuScreen::vOnFocusGained(int list, int index)
{
    m_oList.m_anSelection[list] = index;
    m_oList.m_afSlidePercent[list] = 0.0f;
    if (m_eState != eScreenState_Active)
        return;
    if (index >= 0 && index < m_oList.getItemCount()) {
        const TOptionListItem& option = m_aoOptions[index];
        // A non-empty on line marks an option, which speaks its state: coaching says
        // "Play_OptionsPause_Lupa_27" when on and "Play_OptionsPause_Lupa_28" when off. Other
        // entries speak their label.
        if (option.m_szOnLine[0])
            bPlayResponsiveVO(withoutDollar(option.m_bOptionValue ? option.m_szOnLine : option.m_szOffLine));
        else
            bPlayResponsiveVO(m_oList.getItem(index).getLabelLine());
        vRestartIdleVO(m_oList.getItem(index).m_szLine);
    }
    m_oList.vPostEvent(eFlashEvent_PlayFocusSound);
}

void OptionsMenuScreen::vHandleMenuSelection()
{
    const int selection = m_oList.m_anSelection[CListScreenCore::kRightList];
    switch (getOption(selection).m_nActionId) {
    case eAction_MenuTutorial:
    case eAction_GameplayTutorial:
    case eAction_Credits:
        // Nothing is played here. The screen stays loaded until vHandleInput has counted this down
        // and picks up the pending slot.
        m_nVideoFrameDelay = 1;
        m_nPendingVideo = selection;
        break;
    case eAction_Coaching:
    case eAction_Lyrics:
        vUnLoad();
        m_eState = eScreenState_NotLoaded;
        vLoad();
        break;
    // Takes Back and also a selection outside the list, which getOption reports as eAction_None.
    default:
        m_oList.bReturnToParent();
        break;
    }
}

void OptionsMenuScreen::vPlayVideo(int entry)
{
    const int action = getOption(entry).m_nActionId;
    // Silences the current line so that it does not talk over the video.
    vStopVO(m_uVOHandle);
    const bool wide = gUIGameServices->isWideScreen();
    const char* path = nullptr;
    bool localised = true;
    switch (action) {
    case eAction_MenuTutorial:
        path = wide ? "video\\Menu_Tutorial_wii_wide" : "video\\Menu_Tutorial_wii_full";
        break;
    case eAction_GameplayTutorial:
        path = wide ? "video\\Gameplay_Tutorial_Wii_wide" : "video\\Gameplay_Tutorial_Wii_full";
        break;
    case eAction_Credits: {
        // Format 1 selects the PAL files. With a wide screen the credits are then
        // "Credits_wii_wide_pal"; the tutorials vary by screen shape alone.
        const bool pal = gUIGameServices->getTvFormat() == 1;
        localised = false;
        if (wide)
            path = pal ? "video\\Credits_wii_wide_pal" : "video\\Credits_wii_wide";
        else
            path = pal ? "video\\Credits_wii_full_pal" : "video\\Credits_wii_full";
        break;
    }
    default:
        break;
    }
    gUIGameServices->playMenuVideo(path, localised, !gUIGameServices->isInSong());
}

void OptionsMenuScreen::vCacheAssets()
{
    // The main menu and the pause menu cache and release this same movie name; the character image
    // is this screen's own.
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void OptionsMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
