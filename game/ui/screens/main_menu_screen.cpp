// The main menu (see main_menu_screen.h).
#include "game/ui/screens/main_menu_screen.h"

#include "engine/math/random.h"
#include "game/ui/flash_assets.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/badge_menu_screen.h"
#include "game/ui/screens/difficulty_select_screen.h"
#include "game/ui/screens/options_menu_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/screens/song_select_screen.h"
#include "game/ui/ui_game_services.h"

// Shows the six-entry hub list and turns a finished choice into the next screen. The list core in
// m_oList drives focus, input and movie callbacks; this class supplies the entries, the welcome
// line and the action for the chosen entry. The right list's selection is the state that joins
// them: the core's callbacks work on it and vHandleMenuSelection switches on it. A choice that
// opens a child unloads this screen first, while Back goes through the parent.
const char* const MainMenuScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const MainMenuScreen::c_szFlashCharacterImage = "Character_MainMenu.swf";

namespace {

// These values are list slots. vInitializeListItems stores an entry under its value and
// vHandleMenuSelection compares the selection with the same value, so renumbering one moves the
// entry as well as its action.
enum EMainMenuEntry {
    eMainMenu_RandomSong = 0,
    eMainMenu_Songs = 1,
    eMainMenu_Exercise = 2,
    eMainMenu_Badges = 3,
    eMainMenu_Options = 4,
    eMainMenu_Back = 5,
};

const char* const kWelcomeLine = "Play_MainMenu_Lupa_2";
const char* const kHeaderKey = "$Panel_MainMenu_1";
const int kSongsMode = 0;
const int kExerciseMode = 1;
const int kFirstSong = 0;
const int kLastSong = 29;

}  // namespace

// The list's settings are the defaults: player one, a select delay after a
// refused entry, both lists, no welcome line at the intro.
MainMenuScreen::MainMenuScreen() : m_oList(this)
{
    vResetValues();
    vSetupScreen(kScreen_MainMenu, c_szFlashAssetName, c_szFlashCharacterImage);
    m_oList.m_anSelection[CListScreenCore::kRightList] = 0;
}

// Virtual calls made from a destructor stay in this class, so the vRelease and vResetValues that
// run here are the ones below, even for a derived screen.
MainMenuScreen::~MainMenuScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

// The list references point into the movie, so they are let go before the base unloads it.
void MainMenuScreen::vUnLoad()
{
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void MainMenuScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void MainMenuScreen::vResetValues()
{
    m_oList.vResetValues();
    FlashScreenBase::vResetValues();
}

// vReadLists has to come before vInitializeListItems, which pushes the entries into the lists just
// read; vStartList follows once they are filled.
void MainMenuScreen::vInitialize()
{
    m_oList.vReadLists();
    vInitializeListItems();
    m_oList.m_bInputLocked = false;
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    gUIGameServices->checkSaveSystemStatus();
    gPastStartMenu = true;
    m_bWelcomeSaid = false;
    m_oList.vStartList(kHeaderKey);
    FlashScreenBase::vInitialize();
}

void MainMenuScreen::vInitializeListItems()
{
    m_oList.vSetItem(eMainMenu_RandomSong, "$Play_MainMenu_Lupa_19", "$Play_MainMenu_Lupa_31");
    m_oList.vSetItem(eMainMenu_Songs, "$Play_MainMenu_Lupa_3", "$Play_MainMenu_Lupa_32");
    m_oList.vSetItem(eMainMenu_Exercise, "$Play_MainMenu_Lupa_7", "$Play_MainMenu_Lupa_29");
    m_oList.vSetItem(eMainMenu_Badges, "$Play_MainMenu_Lupa_5", "$Play_MainMenu_Lupa_33");
    m_oList.vSetItem(eMainMenu_Options, "$Play_MainMenu_Lupa_6", "$Play_MainMenu_Lupa_30");
    m_oList.vSetItem(eMainMenu_Back, "$Play_OptionsPause_Lupa_39", "$Play_MainMenu_Lupa_34");
    m_oList.vAddItemsToList(true);
}

void MainMenuScreen::vHandleInput(float dt)
{
    // The two service checks are polled on each input step, so the welcome can wait for as long as
    // the save setup or the tutorial takes.
    if (m_eState == eScreenState_Active && !m_bWelcomeSaid && gUIGameServices->isSaveSystemSetUp() &&
        gUIGameServices->isMainMenuWelcomeReady()) {
        bPlayVO(kWelcomeLine, eVOPriority_Medium, eVOSpeaker_Lupa);
        m_oList.vRestartIdleWithSelection();
        // Set whatever bPlayVO returns: a line that could not be played is not tried again before
        // the next vInitialize.
        m_bWelcomeSaid = true;
    }
    if (m_oList.bHandleInput(dt))
        FlashScreenBase::vHandleInput(dt);
}

void MainMenuScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount)
{
    m_oList.vAnswerCallback(*this, view, method, args, argCount);
}

void MainMenuScreen::vHandleMenuSelection()
{
    switch (m_oList.m_anSelection[CListScreenCore::kRightList]) {
    case eMainMenu_RandomSong: {
        vUnLoad();
        int song = kFirstSong;
        // Draws again until a song is unlocked. If 12 comes up locked and then 7 unlocked, the
        // loop stops with 7. The cap keeps a save with nothing unlocked from hanging the menu.
        for (int draw = 0; draw < kMaxSongDraws; ++draw) {
            song = iRand(kFirstSong, kLastSong);
            if (gUIGameServices->isSongUnlocked(0, song))
                break;
        }
        gUIGameServices->setSongGameModeAndDifficulty(song);
        m_oList.vOpenChild(new SongSelectScreen);
        break;
    }
    case eMainMenu_Songs:
        gUIGameServices->setGameMode(kSongsMode);
        // Songs mode starts from difficulty 0, set before the difficulty screen is built, so that
        // screen finds it in place.
        gUIGameServices->setDifficulty(0);
        vUnLoad();
        m_oList.vOpenChild(new DifficultySelectScreen);
        break;
    case eMainMenu_Exercise:
        gUIGameServices->setGameMode(kExerciseMode);
        vUnLoad();
        m_oList.vOpenChild(new SongSelectScreen);
        break;
    case eMainMenu_Badges:
        vUnLoad();
        m_oList.vOpenChild(new BadgeMenuScreen);
        break;
    case eMainMenu_Options:
        vUnLoad();
        m_oList.vOpenChild(new OptionsMenuScreen);
        break;
    default:
        // Back (or no valid choice): the title screen takes this screen down.
        m_oList.bReturnToParent();
        // Written after the return to the parent, which is fine because the flag is not a member
        // of this screen.
        gPastStartMenu = false;
        break;
    }
}

void MainMenuScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void MainMenuScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
