// The title screen (see splash_screen.h).
#include "game/ui/screens/splash_screen.h"

#include <cstring>

#include "engine/game/controls.h"
#include "game/ui/flash_assets.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/main_menu_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_controls.h"

// Brings up the title movie with its one button and turns a press of OK into the opening of the
// main menu. vInitialize fetches the movie's list into the right-hand slot of m_oList, fills it
// and puts the focus on the button. From then on control alternates: vHandleInput pushes the slide
// to full, and the movie answers through vFlashCallback, which hands selection and focus reports
// to m_oList and opens the main menu once the outro ends.
const char* const SplashScreen::c_szSplashScreenFlashAssetName = "SplashScreen.swf";

namespace {

const char* const kListMember = "list";
const char* const kButtonLabel = "$Panel_SplashScreen_2";
const char* const kInstructionKey = "$Panel_SplashScreen_1";
const char* const kIntroLine = "Play_Enrollment_Lupa_16";
const int kButton = 0;

CListScreenCore::SConfig splashListConfig()
{
    CListScreenCore::SConfig config;
    config.pszLeftList = nullptr;  // the one list, "list"
    return config;
}

}  // namespace

SplashScreen::SplashScreen() : m_oList(this, splashListConfig())
{
    // Inside a constructor the virtual call resolves to this class's version, so an override in a
    // derived class would not run here.
    vResetValues();
    vSetupScreen(kScreen_Title, c_szSplashScreenFlashAssetName, "");
}

SplashScreen::~SplashScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

void SplashScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szSplashScreenFlashAssetName);
}

void SplashScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szSplashScreenFlashAssetName);
}

void SplashScreen::vUnLoad()
{
    // The list values refer to objects inside the movie, so they are let go before the base
    // unloads the screen.
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void SplashScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void SplashScreen::vResetValues()
{
    m_oList.vResetValues();
    FlashScreenBase::vResetValues();
}

void SplashScreen::vInitializeListItems()
{
    m_oList.vClearItems();
    m_oList.vSetItem(kButton, kButtonLabel, "", true);
    m_oList.vAddItemsToList(false);
}

void SplashScreen::vInitialize()
{
    GFxValue& list = m_oList.m_aoList[CListScreenCore::kRightList];
    // Cleared first so that, without a root, the slot cannot keep a list from an earlier movie.
    list.SetUndefined();
    if (!m_oRoot.IsUndefined())
        m_oRoot.GetMember(kListMember, &list);
    vInitializeListItems();
    gPastStartMenu = false;
    if (!m_oRoot.IsUndefined()) {
        m_oRoot.Invoke("vSetInstructionText", nullptr, GFxValue(kInstructionKey));
        // Set before the movie's own vInitialize is invoked, so the value is in place when that
        // runs; -1 matches no entry, the button being 0.
        m_oRoot.SetMember("m_nDefaultSelection", GFxValue(-1));
        m_oRoot.Invoke("vInitialize");
    }
    list.Invoke("vEnableRollAndLockMode", nullptr, GFxValue(true));
    const GFxValue focus[2] = {GFxValue(kButton), GFxValue(true)};
    list.Invoke("vChangeFocus", nullptr, focus, 2);
    vSetupIdleVO_SingleChoice();
    FlashScreenBase::vInitialize();
}

void SplashScreen::vHandleInput(float dt)
{
    // In the other states the controller is not looked at and the base still gets its frame.
    if (m_eState == eScreenState_Active) {
        SControlInstance* player1 = menuControlInstance(0);
        if (!player1 || player1->controllerIndex < 0)
            return;
        float& slide = m_oList.m_afSlidePercent[CListScreenCore::kRightList];
        if (slide != 1.0f && player1->justPressed(eMenuControl_Ok)) {
            GFxValue& list = m_oList.m_aoList[CListScreenCore::kRightList];
            const GFxValue focus[2] = {GFxValue(kButton), GFxValue(1)};
            list.Invoke("vChangeFocus", nullptr, focus, 2);
            // Set after vChangeFocus, because list_focus_gained puts the slide back to 0: a focus
            // report made during that call would otherwise wipe the 1. The exact comparison above
            // works because the value is assigned, not computed.
            slide = 1.0f;
            list.Invoke("vSetFocusedButtonSlidePercentage", nullptr, GFxValue(1.0));
        }
    }
    FlashScreenBase::vHandleInput(dt);
}

void SplashScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                  unsigned int argCount)
{
    // strcmp needs a real string, so a call without a name goes straight to the base.
    if (!method) {
        FlashScreenBase::vFlashCallback(view, method, args, argCount);
        return;
    }
    const int list = CListScreenCore::kRightList;
    if (std::strcmp(method, "list_select_started") == 0) {
        m_oList.vOnSelectStarted(list);
    } else if (std::strcmp(method, "list_select_finished") == 0) {
        m_oList.vOnSelectFinished(list, CListScreenCore::nArgIndex(args, argCount, 1));
    } else if (std::strcmp(method, "list_focus_gained") == 0) {
        // Back at 0, the slide lets vHandleInput accept OK again. Focus gained while the screen is
        // not active makes no sound.
        m_oList.m_afSlidePercent[list] = 0.0f;
        if (m_eState == eScreenState_Active)
            m_oList.vPostEvent(eFlashEvent_PlayFocusSound);
    } else if (std::strcmp(method, "list_focus_lost") == 0) {
        m_oList.vOnFocusLost(list, CListScreenCore::nArgIndex(args, argCount, 1));
    } else if (std::strcmp(method, "set_screen_state") == 0) {
        const int state = CListScreenCore::nArgIndex(args, argCount, 0);
        if (state == 1) {
            bPlayResponsiveVO(kIntroLine);
        } else if (state == 2 && m_eState == eScreenState_Outro) {
            // Only the end of the forward outro opens the main menu: a
            // repeated report must not pop another screen's movie or open
            // a second child.
            vUnLoad();
            m_oList.vOpenChild(new MainMenuScreen);
        }
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}
