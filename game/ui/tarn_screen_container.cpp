// The game's menu container: screen factory, dependencies, sounds, assets
// and menu results.
#include "game/ui/tarn_screen_container.h"

#include "engine/game/gamebase.h"
#include "game/ui/flash_assets.h"
#include "game/ui/overlay.h"
#include "game/ui/quitflag.h"
#include "game/ui/scaleform.h"
#include "game/ui/screens/after_action_review_screen.h"
#include "game/ui/screens/badge_menu_screen.h"
#include "game/ui/screens/difficulty_select_screen.h"
#include "game/ui/screens/loading_screen.h"
#include "game/ui/screens/main_menu_screen.h"
#include "game/ui/screens/options_menu_screen.h"
#include "game/ui/screens/pause_menu_screen.h"
#include "game/ui/screens/player_select_screen.h"
#include "game/ui/screens/quit_confirmation_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/screens/song_select_screen.h"
#include "game/ui/screens/splash_screen.h"
#include "game/ui/ui_game_services.h"
#include "sound/hsound.h"
#include "sound/sound_engine.h"

#include <cstring>

// Connects the menu screens to the rest of the game: it builds the chain of screens for a screen
// id, answers their events with sound, and turns a result into a change of game state. A result
// takes two steps: vHandleEvent stores the code and perhaps a return screen, then eUpdate acts on
// the code, and a later vLoadScreen uses up the return screen. cache and release walk the same
// tables, so a movie or screen added to a table is covered by both.
const char* const TarnScreenContainer::c_szSharedMovieName = "AA_PreloadFrontEnd.swf";
const char* const TarnScreenContainer::c_szContainerMovieName = "FrontEndContainer.swf";
const char* const TarnScreenContainer::c_szVOBank = "Lupa_VO.bnk";

namespace {

struct SLevelDependency {
    const char* movie;
    int level;
};

// Dependencies 4 to 7, each loaded into a level of the container movie.
const SLevelDependency kLevelDependencies[4] = {
    {"DebugLayer.swf", 998},
    {"HelperFrame.swf", 997},
    {"IconManHelper.swf", 996},
    {"Countdown.swf", 1000},
};

// The game mode in which the difficulty select stands between the main menu and the song select.
const int kSongsGameMode = 0;

// The shared movies and the screens whose files the front end and a level
// cache, in caching order (lists of one length; null entries are unused).
const char* const kFrontEndMovies[2] = {"Background.swf", "Countdown.swf"};
// The null pads the array to the length of kFrontEndMovies. The loops pick a table with ?:, and
// only arrays of the same type stay arrays there; with different lengths both would decay to
// pointers and the range-for would not compile.
const char* const kInGameMovies[2] = {"Background.swf", nullptr};

struct SScreenAssets {
    void (*cache)();
    void (*release)();
};

#define SCREEN_ASSETS(Screen) {Screen::vCacheAssets, Screen::vReleaseAssets}
const SScreenAssets kFrontEndScreens[7] = {
    SCREEN_ASSETS(SplashScreen),     SCREEN_ASSETS(MainMenuScreen),         SCREEN_ASSETS(SongSelectScreen),
    SCREEN_ASSETS(PlayerSelectScreen), SCREEN_ASSETS(OptionsMenuScreen),    SCREEN_ASSETS(DifficultySelectScreen),
    SCREEN_ASSETS(BadgeMenuScreen),
};
// Padded with null pairs to the seven entries of kFrontEndScreens for the same reason; cache and
// release test each pointer before calling it.
const SScreenAssets kInGameScreens[7] = {
    SCREEN_ASSETS(PauseMenuScreen), SCREEN_ASSETS(AfterActionReviewScreen), SCREEN_ASSETS(OptionsMenuScreen),
    SCREEN_ASSETS(QuitConfirmationScreen), {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
};
#undef SCREEN_ASSETS

void postSound(const char* event)
{
    soundEventGlobal(event);
}

}  // namespace

TarnScreenContainer::TarnScreenContainer()
{
    vSetSharedMovieName(c_szSharedMovieName);
    vSetContainerMovieName(c_szContainerMovieName);
    vResetValues();
}

TarnScreenContainer::~TarnScreenContainer()
{
    // Out of the controller routing and menu control mode before the
    // movie goes.
    vDeactivate();
    vRelease();
}

void TarnScreenContainer::vResetValues()
{
    // With the flag cleared, eUpdate goes back to the base's update instead of returning the
    // stored code.
    m_bResultPending = false;
    m_nResultCode = 0;
    FlashScreenContainerBase::vResetValues();
}

void TarnScreenContainer::vActivate()
{
    // A second activation must not change the mask the running menus
    // count their dependency answers by.
    if (m_bActive || m_nScreenToLoad == kNoScreen)
        return;
    // The set goes by m_nScreenToLoad, not by a return screen that vLoadScreen may put in its
    // place. Title, main menu and song select share one set, so a swap among them needs no other
    // movies.
    switch (m_nScreenToLoad) {
    case kScreen_Title:
    case kScreen_MainMenu:
    case kScreen_SongSelect:
        addDependency(eScreenDependency_ButtonIcons);
        addDependency(eScreenDependency_Background);
        addDependency(eScreenDependency_Countdown);
        break;
    case kScreen_Loading:
        addDependency(eScreenDependency_Background);
        break;
    case kScreen_Pause:
    case kScreen_Results:
        addDependency(eScreenDependency_ButtonIcons);
        addDependency(eScreenDependency_Background);
        break;
    default:
        break;
    }
    FlashScreenContainerBase::vActivate();
}

void TarnScreenContainer::vLoadDependency(EScreenDependency dependency)
{
    if (dependency < eScreenDependency_DebugLayer) {
        FlashScreenContainerBase::vLoadDependency(dependency);
        return;
    }
    // Together with the test above, this keeps the table index in range; without a container view
    // there is no movie to load into, and the request is dropped.
    if (dependency >= eScreenDependency_Count || !m_poContainerView)
        return;
    // The table's order must follow the enum: dependency 4 gives index 0, DebugLayer.swf in level
    // 998, and dependency 7 gives index 3, Countdown.swf in level 1000.
    const SLevelDependency& movie = kLevelDependencies[dependency - eScreenDependency_DebugLayer];
    m_poContainerView->Invoke("_root.vLoadDependencyIntoLevel", nullptr, "%s, %d", movie.movie, movie.level);
}

void TarnScreenContainer::vLoadScreen(int screenId)
{
    // The loading screen passes by without using up the return screen. Clearing it afterwards
    // makes it good for one load, so the next one goes by its own id again.
    if (screenId != kScreen_Loading && m_nReturnScreen != kNoScreen) {
        screenId = m_nReturnScreen;
        m_nReturnScreen = kNoScreen;
    }
    FlashScreenBase* shown = nullptr;
    switch (screenId) {
    case kScreen_MainMenu: {
        SplashScreen* splash = new SplashScreen;
        MainMenuScreen* mainMenu = new MainMenuScreen;
        // The splash is built only as the parent in the chain; the vLoad at the end is called on
        // the main menu alone.
        splash->vSetChild(mainMenu);
        shown = mainMenu;
        break;
    }
    case kScreen_Pause:
        shown = new PauseMenuScreen;
        break;
    case kScreen_Options:
        shown = new OptionsMenuScreen;
        break;
    case kScreen_Loading:
        shown = new LoadingScreen;
        break;
    case kScreen_Results:
        shown = new AfterActionReviewScreen;
        break;
    case kScreen_SongSelect: {
        SplashScreen* splash = new SplashScreen;
        MainMenuScreen* mainMenu = new MainMenuScreen;
        splash->vSetChild(mainMenu);
        // Tracks the end of the chain, so the song select hangs below the difficulty select in
        // game mode 0 and directly below the main menu in other modes.
        FlashScreenBase* last = mainMenu;
        if (gUIGameServices->getGameMode() == kSongsGameMode) {
            DifficultySelectScreen* difficulty = new DifficultySelectScreen;
            mainMenu->vSetChild(difficulty);
            last = difficulty;
        }
        SongSelectScreen* songSelect = new SongSelectScreen;
        last->vSetChild(songSelect);
        shown = songSelect;
        break;
    }
    // Takes the title and also ids without a case of their own, so an unexpected id still shows a
    // screen.
    default:
        shown = new SplashScreen;
        break;
    }
    if (shown)
        shown->vLoad();
}

int TarnScreenContainer::eUpdate(float dt)
{
    if (!m_bResultPending)
        return FlashScreenContainerBase::eUpdate(dt);
    // Copied first, so the value returned is the one the switch acted on, whatever vDeactivate
    // does to the member.
    const int result = m_nResultCode;
    switch (result) {
    // gLevelToLoad is left alone here, since the song select has put the chosen level's name
    // there; the quit and leave cases empty it.
    case eMenuResult_PlayLevel:
    case eMenuResult_Restart:
    case eMenuResult_Continue:
        gOverlay->setEnable(true);
        vDeactivate();
        break;
    case eMenuResult_Resume:
    case eMenuResult_Close:
        vDeactivate();
        break;
    case eMenuResult_Quit:
        gQuitFlag = 1;
        gOverlay->setEnable(false);
        vDeactivate();
        gLevelToLoad[0] = '\0';
        break;
    case eMenuResult_LeaveLevel:
        gOverlay->setEnable(false);
        vDeactivate();
        gLevelToLoad[0] = '\0';
        break;
    default:
        break;  // stays pending
    }
    return result;
}

void TarnScreenContainer::vHandleEvent(const FlashEvent& event)
{
    switch (event.nCode) {
    // Only recorded here and acted on in eUpdate, so the menus are not deactivated from inside the
    // event. A second result before that overwrites the first, while one without the flag keeps a
    // return screen already stored.
    case eFlashEvent_MenuResult:
        m_nResultCode = event.nValue1;
        m_bResultPending = true;
        postSound("Stop_UnMute_MainMenu");
        if (event.bFlag)
            m_nReturnScreen = event.nValue2;
        break;
    case eFlashEvent_IntroStarted:
        // The song select is left out because it chooses its own preview music.
        if (event.nValue1 == kScreen_Title || event.nValue1 == kScreen_MainMenu ||
            event.nValue1 == kScreen_DifficultySelect) {
            if (gSoundBase)
                gSoundBase->setMusic("Play_MainMenu");
        } else if (event.nValue1 == kScreen_Results) {
            postSound("Play_ScoreOverlay");
        }
        break;
    case eFlashEvent_OutroStarted:
        // Replaces the preview that the song select was playing when it leaves.
        if (event.nValue1 == kScreen_SongSelect && gSoundBase)
            gSoundBase->setMusic("Play_MenuMusic");
        break;
    case eFlashEvent_PlayFocusSound:
        postSound("Play_Change");
        break;
    case eFlashEvent_PlaySelectSound:
        postSound("Play_Select");
        break;
    case eFlashEvent_PlayCancelSound:
        postSound("Play_Cancel");
        break;
    default:
        break;
    }
    FlashScreenContainerBase::vHandleEvent(event);
}

void TarnScreenContainer::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                         unsigned int argCount)
{
    // The name is tested before strcmp, which must not be given null. The base gets the call
    // either way.
    if (method && std::strcmp(method, "kinect_button_outline_changed") == 0)
        postSound("Play_Focus");
    FlashScreenContainerBase::vFlashCallback(view, method, args, argCount);
}

void TarnScreenContainer::cache(bool frontEnd)
{
    if (gSound)
        gSound->loadBank(c_szVOBank);
    // The movie files are cached only when gScaleform exists, while the voice bank above depends
    // on gSound alone.
    if (gScaleform) {
        for (const char* movie : frontEnd ? kFrontEndMovies : kInGameMovies)
            if (movie)
                vCacheFlashAsset(movie);
        for (const SScreenAssets& screen : frontEnd ? kFrontEndScreens : kInGameScreens)
            if (screen.cache)
                screen.cache();
    }
    FlashScreenContainerBase::cache(frontEnd);
}

// Needs the same frontEnd value as the matching cache call, because the other value walks
// different tables.
void TarnScreenContainer::release(bool frontEnd)
{
    if (gSound)
        gSound->unloadBank(c_szVOBank);
    if (gScaleform) {
        for (const char* movie : frontEnd ? kFrontEndMovies : kInGameMovies)
            if (movie)
                vReleaseFlashAsset(movie);
        for (const SScreenAssets& screen : frontEnd ? kFrontEndScreens : kInGameScreens)
            if (screen.release)
                screen.release();
    }
    // The base's cache step again, as the menus' textures and fonts stay.
    FlashScreenContainerBase::cache(frontEnd);
}
