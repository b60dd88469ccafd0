// The pause menu (see pause_menu_screen.h).
#include "game/ui/screens/pause_menu_screen.h"

#include <cstring>

#include "game/ui/flash_assets.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/screens/options_menu_screen.h"
#include "game/ui/screens/quit_confirmation_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "sound/hsound.h"

// Offers resume, options and quit over a paused song and reports a resume to the container as a
// menu result. Input and most callbacks go to the list core, but the end of the outro is handled
// here because this menu has no parent to return to. Cancel, Start and the resume event all end in
// the backward outro, which vFlashCallback turns into the resume entry. vHandleMenuSelection is
// thus the one place where the menu acts, and it unloads the screen before it does.
const char* const PauseMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const PauseMenuScreen::c_szFlashCharacterImage = "Character_Pause.swf";

namespace {

const char* const kPauseWelcomeLine = "Play_MainMenu_Lupa_2";
const char* const kPauseHeaderKey = "$Panel_Pause_Title";
const char* const kPauseMuteMusic = "Play_Mute_MainMenu";
const char* const kPauseStopVO = "Stop_VO";

CListScreenCore::SConfig pauseListConfig()
{
    CListScreenCore::SConfig config;
    config.nPlayer = 0;
    // The remote is read as it is: one that is gone presses nothing.
    config.bRequireController = false;
    // Lets Start leave the list as Cancel does, so the button resumes the song too.
    config.bStartCancels = true;
    config.bSelectDelay = false;
    // No left list: the selection that counts is the right list's.
    config.pszLeftList = nullptr;
    // Choosing an entry plays the cancel sound, as the pause menu always has.
    config.bSelectPostsCancelSound = true;
    config.pszIntroLine = kPauseWelcomeLine;
    return config;
}

// The movie's state number of a "set_screen_state" call; -1 for anything else.
int pauseScreenStateOf(const char* method, const GFxValue* args, unsigned int argCount)
{
    // Anything that is not a state call gives -1, which cannot match the state 2 tested by
    // vFlashCallback, so it goes on to the list core.
    if (!method || std::strcmp(method, "set_screen_state") != 0)
        return -1;
    return CListScreenCore::nArgIndex(args, argCount, 0);
}

}  // namespace

PauseMenuScreen::PauseMenuScreen() : m_oList(this, pauseListConfig())
{
    vResetValues();
    vSetupScreen(kScreen_Pause, c_szFlashAssetName, c_szFlashCharacterImage);
    m_oList.m_anSelection[CListScreenCore::kRightList] = eEntry_Resume;
}

PauseMenuScreen::~PauseMenuScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

// Same order as the other list screens: the references into the movie go before the movie does.
void PauseMenuScreen::vUnLoad()
{
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void PauseMenuScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void PauseMenuScreen::vResetValues()
{
    m_oList.vResetValues();
    FlashScreenBase::vResetValues();
}

void PauseMenuScreen::vInitialize()
{
    // Sent on each initialisation, so the menu music is muted again when a child screen returns
    // and this one reloads.
    soundEventGlobal(kPauseMuteMusic);
    m_oList.vReadLists();
    vInitializeListItems();
    m_oList.m_bInputLocked = false;
    // Comes after the lists are read and filled, since it starts the list on those entries.
    m_oList.vStartList(kPauseHeaderKey);
    // Beside the list's two help icons, the pause menu's own.
    vAddHelpText(eHelpIcon_Text9);
    FlashScreenBase::vInitialize();
}

void PauseMenuScreen::vInitializeListItems()
{
    m_oList.vSetItem(eEntry_Resume, "$Play_PauseMenu_Lupa_5", "$Play_PauseMenu_Lupa_1");
    m_oList.vSetItem(eEntry_Options, "$Play_MainMenu_Lupa_6", "$Play_PauseMenu_Lupa_4");
    m_oList.vSetItem(eEntry_Quit, "$Play_PauseMenu_Lupa_7", "$Play_PauseMenu_Lupa_3");
    m_oList.vAddItemsToList(false);
}

void PauseMenuScreen::vHandleInput(float dt)
{
    m_oList.bHandleInput(dt);  // never skips: no controller check here
    FlashScreenBase::vHandleInput(dt);
}

void PauseMenuScreen::vHandleEvent(const FlashEvent& event)
{
    // Acts in the active state alone, so a resume event during the intro or a running outro does
    // not start another outro. The base sees the event in either case.
    if (event.nCode == eFlashEvent_ResumeGame && m_eState == eScreenState_Active) {
        m_oList.m_afSlidePercent[CListScreenCore::kRightList] = 0.0f;
        m_oList.m_anSelection[CListScreenCore::kRightList] = eEntry_Resume;
        vPlayOutro(eScreenState_OutroBack);
    }
    FlashScreenBase::vHandleEvent(event);
}

void PauseMenuScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                     unsigned int argCount)
{
    // The end of the outro: whichever way the menu leaves, the selection
    // acts (leaving backwards is resume); there is no parent to go back to.
    if (pauseScreenStateOf(method, args, argCount) == 2) {
        // A state 2 call outside the two outro states changes nothing here and just goes to the
        // base.
        if (m_eState == eScreenState_Outro || m_eState == eScreenState_OutroBack) {
            soundEventGlobal(kPauseStopVO);
            // Leaving backwards overrides the focused entry. With Quit focused (2), Cancel sets
            // the selection to 0, so the song resumes and no quit confirmation opens.
            if (m_eState == eScreenState_OutroBack)
                m_oList.m_anSelection[CListScreenCore::kRightList] = eEntry_Resume;
            vHandleMenuSelection();
        }
        // The base still runs on this object after the selection has acted, so whatever handles
        // the menu result must not delete the screen during that call.
        FlashScreenBase::vFlashCallback(view, method, args, argCount);
        return;
    }
    // The list's own answers; with one list and no parent nothing returns.
    if (m_oList.eHandleCallback(method, args, argCount) == CListScreenCore::eCallback_Returned)
        return;
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

// Each entry unloads first, so the movie is down before the container or a child takes over. Entry
// values match the slots filled in vInitializeListItems.
void PauseMenuScreen::vHandleMenuSelection()
{
    switch (m_oList.m_anSelection[CListScreenCore::kRightList]) {
    case eEntry_Resume: {
        vUnLoad();
        FlashEvent result(eFlashEvent_MenuResult);
        result.nValue1 = TarnScreenContainer::eMenuResult_Resume;
        // Without a container the resume entry just unloads the screen.
        if (m_poContainer)
            m_poContainer->vHandleEvent(result);
        break;
    }
    case eEntry_Options:
        vUnLoad();
        m_oList.vOpenChild(new OptionsMenuScreen);
        break;
    case eEntry_Quit:
        vUnLoad();
        m_oList.vOpenChild(new QuitConfirmationScreen);
        break;
    default:
        break;
    }
}

void PauseMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void PauseMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
