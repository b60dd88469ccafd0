// FlashScreenBase (see flash_screen_base.h).
#include "game/ui/flash_screen_base.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/game/controls.h"
#include "engine/math/random.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/run_progress.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_game_services.h"

// Takes one menu screen through its life in the container's movie. vLoad pushes the screen, and
// the movie answers through vFlashCallback, whose "screen_loaded" and "set_screen_state" calls
// move m_eState along, with vInitialize and vPlayIntro run between loaded and intro. Each
// vHandleInput call sends changed help icons to the movie and then steps the idle voice-over
// timer, which the movie's list calls and the voice methods also set. The slots, count and mask of
// the help icons describe the same set and must change together. When a child ends, its parent
// comes back through the same vLoad path.
const char* const FlashScreenBase::c_aszHelpIconTags[eHelpIcon_Count] = {
    "$ui_helptext_1",
    "$ui_helptext_2",
    "$ui_helptext_3",
    "$ui_helptext_4",
    "$ui_helptext_5",
    "$ui_helptext_6",
    "<MENU_SELECT> Edit",
    "<WII_Z> Toggle Menu Display",
    "$ui_helptext_7",
    "$ui_helptext_8",
    "$ui_helptext_9",
    "$ui_helptext_10",
    "$ui_helptext_11",
    "$ui_helptext_12",
};

namespace {

// Screens without a menu pointer: the title and the loading screen.
const int kScreenTitle = 0;
const int kScreenLoading = 12;

const char* const kIdleSingleChoice = "Play_Enrollment_Lupa_16";
const char* const kIdleMenu1 = "Play_Enrollment_Lupa_3";
const char* const kIdleMenu2 = "Play_Enrollment_Lupa_4";

// A null name gives an empty string, and a longer one is cut to 127 characters plus the
// terminator. The "%s" format keeps a percent sign in a name from being read as a format.
void copyName(char* out, const char* name)
{
    std::snprintf(out, FlashScreenBase::kNameSize, "%s", name ? name : "");
}

// The clip goes to its frame labelled label and plays, when it exists.
void playLabel(GFxValue& clip, const char* label)
{
    if (!clip.IsUndefined())
        clip.GotoAndPlay(label);
}


// Sets "autoSize" to "none" and "text" to text on a text field.
void setFieldText(GFxValue& field, const char* text)
{
    // autoSize is set before the text so that the new text does not resize the field.
    field.SetMember("autoSize", GFxValue("none"));
    field.SetMember("text", GFxValue(text));
}

}  // namespace

FlashScreenBase::FlashScreenBase()
{
    // A virtual call in a constructor runs this class's version, not an override. The title, idle
    // and voice-over fields get their starting values from the initialisers in the header.
    vResetValues();
}

FlashScreenBase::~FlashScreenBase()
{
    // Unregistering also takes the screen off the container's stack, so no later call is routed to
    // the freed object.
    if (m_poContainer)
        m_poContainer->vUnregisterScreen(m_nScreenId, this);
    vReleaseClips();
}

int FlashScreenBase::nScreenStateArg(const GFxValue* args, unsigned int argCount)
{
    if (!args || argCount == 0 || !args[0].IsNumber())
        return 0;
    // Truncation comes before the range test: 1.9 gives 1, and 2147483647.5 becomes 2147483647 and
    // still passes. Without the test, casting a larger value to int would be undefined.
    const double number = std::trunc(args[0].GetNumber());
    // NaN fails both comparisons.
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        return 0;
    return int(number);
}

// The menu controller has to exist first: without it, or without its container, the screen gets no
// table entry, and vLoad and vUnLoad push and pop nothing.
void FlashScreenBase::vSetupScreen(int screenId, const char* assetName, const char* characterMovie)
{
    copyName(m_szAssetName, assetName);
    copyName(m_szFlashName, assetName);
    copyName(m_szCharacterMovie, characterMovie);
    m_nScreenId = screenId;
    m_poContainer = gMenuController ? gMenuController->getContainer() : nullptr;
    if (m_poContainer)
        m_poContainer->vRegisterScreen(screenId, this);
}

void FlashScreenBase::vReleaseClips()
{
    m_oRoot.SetUndefined();
    m_oHeader.SetUndefined();
    m_oCharacter.SetUndefined();
    m_oHelpTextContainer.SetUndefined();
    m_oHelpText.SetUndefined();
}

// Both masks become zero, so vHandleInput sees no difference and leaves the movie alone until an
// icon is added again.
void FlashScreenBase::vForgetHelpIcons()
{
    for (EHelpIcon& icon : m_aeHelpIcons)
        icon = eHelpIcon_None;
    m_nHelpIconCount = 0;
    m_uHelpIconMask = 0;
    m_uShownHelpIconMask = 0;
}

void FlashScreenBase::vLoad()
{
    if (const char* name = screenName(eGetScreenType()))
        runProgress("screen %s", name);
    else
        runProgress("screen %d", eGetScreenType());
    if (m_poContainer)
        m_poContainer->vPushScreen(this, m_szFlashName);
}

// The pop removes whichever screen is on top, so call this while this screen is the top one.
// m_eState is left as it was.
void FlashScreenBase::vUnLoad()
{
    vForgetHelpIcons();
    vReleaseClips();
    if (m_poContainer)
        m_poContainer->vPopScreen();
}

void FlashScreenBase::vHandleInput(float dt)
{
    // Comparing masks means that several adds and removes between two calls cost one refresh, and
    // a change that was undone costs none.
    if (m_uHelpIconMask != m_uShownHelpIconMask) {
        vReInitHelpText();
        m_uShownHelpIconMask = m_uHelpIconMask;
    }
    vUpdateIdleVO(dt);
}

void FlashScreenBase::vHandleEvent(const FlashEvent& event)
{
    if (event.nCode != eFlashEvent_ChildFinished || !m_poChild)
        return;
    // m_poChild is cleared before the unload, so a second end event arriving meanwhile returns
    // early and the child is not deleted twice.
    FlashScreenBase* child = m_poChild;
    m_poChild = nullptr;
    child->vUnLoad();
    // The container frees the child once no code of it is running, so a
    // child that returns from inside its own callback is never touched
    // after it is gone.
    if (m_poContainer)
        m_poContainer->vDeleteScreen(child);
    else
        delete child;
    // vFlashCallback accepts "screen_loaded" only in this state. Without the reset the newly
    // pushed clip would not become m_oRoot and the intro would not start.
    m_eState = eScreenState_NotLoaded;
    vLoad();
}

void FlashScreenBase::vSetChild(FlashScreenBase* child)
{
    m_poChild = child;
    if (child)
        child->m_poParent = this;
}

void FlashScreenBase::vFlashCallback(GFxMovieView*, const char* method, const GFxValue* args, unsigned int argCount)
{
    if (!method)
        return;
    const bool hasArg = args && argCount > 0;
    if (std::strcmp(method, "help_text_added") == 0) {
        if (hasArg)
            m_oHelpText = args[0];
    } else if (std::strcmp(method, "dialog_result") == 0 || std::strcmp(method, "dialog_closed") == 0) {
        if (m_poContainer) {
            // The container updates its dialog first and then passes the event to the top screen,
            // so this screen's own vHandleEvent can run inside this call.
            const bool result = std::strcmp(method, "dialog_result") == 0;
            m_poContainer->vHandleEvent(FlashEvent(result ? eFlashEvent_CloseDialog : eFlashEvent_DialogClosed));
        }
    } else if (std::strcmp(method, "screen_loaded") == 0) {
        if (m_eState == eScreenState_NotLoaded) {
            if (hasArg)
                m_oRoot = args[0];
            m_eState = eScreenState_Loaded;
        }
    } else if (std::strcmp(method, "set_screen_state") == 0) {
        // Each number counts only in the state that expects it: 0 once loaded, 1 during the intro,
        // 2 during either outro. Repeated or late calls are ignored, such as a second 0 during the
        // intro.
        const int state = nScreenStateArg(args, argCount);
        if (state == 0 && m_eState == eScreenState_Loaded) {
            vInitialize();
            vPlayIntro();
        } else if (state == 1 && m_eState == eScreenState_Intro) {
            m_eState = eScreenState_Active;
        } else if (state == 2 && (m_eState == eScreenState_Outro || m_eState == eScreenState_OutroBack)) {
            m_eState = eScreenState_Finished;
        }
    } else if (std::strcmp(method, "list_focus_gained") == 0) {
        // Gaining focus restarts a running countdown but does not start one that is off.
        if (m_fIdleTimer >= 0.0f)
            m_fIdleTimer = kIdleDelay;
    } else if (std::strcmp(method, "list_select_started") == 0 || std::strcmp(method, "list_select_finished") == 0) {
        m_fIdleTimer = kIdleOff;
    }
}

void FlashScreenBase::vSayIdleLine(const char* line)
{
    bPlayVO(line, m_uVOHandle, eVOPriority_Low, eVOSpeaker_Lupa);
}

void FlashScreenBase::vUpdateIdleVO(float dt)
{
    // The countdown stands still while a line plays, so the delay runs from the line's end. A
    // negative timer means off, so it must be set again after running out: 0.01 less a dt of 0.03
    // is -0.02, and the last line of this method puts it back to 4.
    if (m_fIdleTimer < 0.0f || bIsVOPlaying(m_uVOHandle))
        return;
    m_fIdleTimer -= dt;
    if (m_fIdleTimer > 0.0f)
        return;
    if (m_bRestartPending && m_pszRestartLine && m_pszRestartLine[0]) {
        vSayIdleLine(m_pszRestartLine);
        m_bRestartPending = false;
    } else {
        // Lines are counted up to the first empty slot, so they must be filled from the front.
        // With two lines a draw of 7 picks index 7 % 2 = 1, the second. The minimum of 1 keeps the
        // modulo from dividing by zero.
        int count = 0;
        while (count < kIdleLineCount && m_apszIdleLines[count] && m_apszIdleLines[count][0])
            ++count;
        if (count < 1)
            count = 1;
        const unsigned int draw = randomStep();
        const char* line = m_apszIdleLines[draw % unsigned(count)];
        vSayIdleLine(line ? line : "");
    }
    m_fIdleTimer = kIdleDelay;
}

void FlashScreenBase::vInitialize()
{
    debounceAllControls();
    if (m_poContainer)
        m_poContainer->vEnableMenuPointer(m_nScreenId != kScreenTitle && m_nScreenId != kScreenLoading);
    if (m_oRoot.IsUndefined())
        return;
    m_oRoot.GetMember("header", &m_oHeader);
    if (!m_oHeader.IsUndefined()) {
        GFxValue contents;
        m_oHeader.GetMember("contents", &contents);
        // The text fields may sit in a "contents" clip or directly in the header. Both the text
        // and its shadow must be found, or neither is changed.
        GFxValue& holder = contents.IsUndefined() ? m_oHeader : contents;
        GFxValue text;
        GFxValue shadow;
        if (holder.GetMember("dtText", &text) && holder.GetMember("dtShadowText", &shadow) && !text.IsUndefined() &&
            !shadow.IsUndefined()) {
            // vSetTitleText only stores a pointer, so a title set after this point is not sent
            // until vInitialize runs again, and its text must still be alive here.
            setFieldText(text, m_pszTitleText);
            setFieldText(shadow, m_pszTitleText);
        }
    }
    m_oRoot.GetMember("character", &m_oCharacter);
    if (!m_oCharacter.IsUndefined()) {
        GFxValue contents;
        if (m_oCharacter.GetMember("contents", &contents) && !contents.IsUndefined()) {
            GFxValue movie(m_szCharacterMovie);
            contents.Invoke("loadMovie", nullptr, &movie, 1);
        }
    }
    m_oRoot.GetMember("helpTextContainer", &m_oHelpTextContainer);
}

void FlashScreenBase::vResetValues()
{
    m_eState = eScreenState_NotLoaded;
    m_szAssetName[0] = 0;
    m_szFlashName[0] = 0;
    m_szCharacterMovie[0] = 0;
    m_poParent = nullptr;
    m_poChild = nullptr;
    vForgetHelpIcons();
}

void FlashScreenBase::vClearAllHelpText()
{
    // Each removal moves the other icons down, so slot 0 is removed until none is left. An
    // override of vRemoveHelpText must lower the count, or this loop does not end.
    while (m_nHelpIconCount > 0)
        vRemoveHelpText(m_aeHelpIcons[0]);
}

void FlashScreenBase::vRemoveHelpText(EHelpIcon icon)
{
    // The range test comes first because shifting by eHelpIcon_None (-1) is undefined. A set mask
    // bit means the icon is in a slot, so the search below finds it.
    if (icon < 0 || icon >= eHelpIcon_Count || !(m_uHelpIconMask & (1u << icon)))
        return;
    int slot = 0;
    while (slot < m_nHelpIconCount && m_aeHelpIcons[slot] != icon)
        ++slot;
    // Later icons move down one slot and keep their order: A, B, C without A becomes B, C. When
    // all eight slots are used the shift leaves the last icon twice, so the final slot is emptied
    // afterwards.
    for (; slot + 1 < kMaxHelpIcons; ++slot)
        m_aeHelpIcons[slot] = m_aeHelpIcons[slot + 1];
    m_aeHelpIcons[kMaxHelpIcons - 1] = eHelpIcon_None;
    --m_nHelpIconCount;
    m_uHelpIconMask &= ~(1u << icon);
}

void FlashScreenBase::vAddHelpText(EHelpIcon icon)
{
    if (icon < 0 || icon >= eHelpIcon_Count || m_nHelpIconCount >= kMaxHelpIcons || (m_uHelpIconMask & (1u << icon)))
        return;
    m_aeHelpIcons[m_nHelpIconCount++] = icon;
    m_uHelpIconMask |= 1u << icon;
}

void FlashScreenBase::vReInitHelpText()
{
    if (m_oHelpText.IsUndefined())
        return;
    // The movie's list is emptied and refilled, so its order follows the slots.
    m_oHelpText.Invoke("vRemoveAllHelpText", nullptr, nullptr, 0);
    for (EHelpIcon icon : m_aeHelpIcons) {
        if (icon == eHelpIcon_None)
            continue;
        GFxValue tag(c_aszHelpIconTags[icon]);
        m_oHelpText.Invoke("vAddHelpText", nullptr, &tag, 1);
    }
    m_oHelpText.Invoke("validateNow", nullptr, nullptr, 0);
}

void FlashScreenBase::vSetupIdleVO_SingleChoice()
{
    m_apszIdleLines[0] = kIdleSingleChoice;
    m_apszIdleLines[1] = "";
    m_apszIdleLines[2] = "";
}

void FlashScreenBase::vSetupIdleVO_Menu()
{
    m_apszIdleLines[0] = kIdleMenu1;
    m_apszIdleLines[1] = kIdleMenu2;
    m_apszIdleLines[2] = "";
}

void FlashScreenBase::vRestartIdleVO(const char* line)
{
    // A leading "$" is skipped, so "$abc" is said as "abc". Only the pointer is kept, so the text
    // must stay alive until vUpdateIdleVO has said it.
    if (line && line[0] == '$')
        ++line;
    m_pszRestartLine = line ? line : "";
    m_fIdleTimer = kRestartDelay;
    m_bRestartPending = true;
}

bool FlashScreenBase::bPlayResponsiveVO(const char* line)
{
    // The old line is stopped even when the new one then fails to start; in that case the idle
    // timer keeps its value.
    vStopVO(m_uVOHandle);
    const bool started = bPlayVO(line, m_uVOHandle, eVOPriority_Normal, eVOSpeaker_Lupa);
    if (started)
        m_fIdleTimer = kIdleDelay;
    return started;
}

bool FlashScreenBase::bPlayVO(const char* line, eVOPriority priority, eVOSpeaker speaker)
{
    return gUIGameServices->sayVO(line, priority, speaker, eVOType_Dialog) != 0;
}

bool FlashScreenBase::bPlayVO(const char* line, unsigned int& handle, eVOPriority priority, eVOSpeaker speaker)
{
    const uint32_t started = gUIGameServices->sayVO(line, priority, speaker, eVOType_Dialog);
    // Zero means that nothing started. The handle then keeps its old value and still refers to the
    // earlier line.
    if (started)
        handle = started;
    return started != 0;
}

void FlashScreenBase::vStopVO(unsigned int handle)
{
    gUIGameServices->stopVO(handle);
}

bool FlashScreenBase::bIsVOPlaying(unsigned int handle)
{
    return !gUIGameServices->hasFinishedSayingVO(handle);
}

void FlashScreenBase::vPlayClips(const char* label, const FlashEvent& event)
{
    playLabel(m_oRoot, label);
    playLabel(m_oHeader, label);
    playLabel(m_oCharacter, label);
    playLabel(m_oHelpTextContainer, label);
    if (m_poContainer)
        m_poContainer->vHandleEvent(event);
}

void FlashScreenBase::vPlayIntro()
{
    // The state changes before the clips move, so a "set_screen_state" 1 call made while they
    // start already finds the intro state and is accepted.
    m_eState = eScreenState_Intro;
    FlashEvent event(eFlashEvent_IntroStarted);
    event.nValue1 = m_nScreenId;
    vPlayClips("intro", event);
}

void FlashScreenBase::vPlayOutro(TScreenState state)
{
    // Pass eScreenState_Outro or eScreenState_OutroBack: in other states vFlashCallback ignores
    // the movie's 2 and the screen does not reach eScreenState_Finished. bFlag lets the event's
    // receiver tell the two apart.
    m_eState = state;
    FlashEvent event(eFlashEvent_OutroStarted);
    event.nValue1 = m_nScreenId;
    event.bFlag = state == eScreenState_Outro;
    vPlayClips("outro", event);
}
