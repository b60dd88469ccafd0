// The difficulty select (see difficulty_select_screen.h).
#include "game/ui/screens/difficulty_select_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/screens/song_select_screen.h"
#include "game/ui/ui_game_services.h"

// Offers three difficulties and a way back; the list core handles input and callbacks, while this
// class supplies the entries and acts on the choice. An entry's index is also the difficulty
// value: vInitialize turns the session's difficulty into the focused entry, and
// vHandleMenuSelection stores the chosen index as the new difficulty. Reordering the entries
// therefore means changing both.
const char* const DifficultySelectScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const DifficultySelectScreen::c_szFlashCharacterImage = "Character_DifficultySelect.swf";

namespace {

const char* const kDifficultyWelcomeLine = "Play_Difficulty_Lupa_2";
const char* const kDifficultyHeaderKey = "$Panel_DifficultySelect_Title";
const int kDifficultySongsMode = 0;
const int kExpertEntry = 2;

CListScreenCore::SConfig difficultyListConfig()
{
    CListScreenCore::SConfig config;
    config.bSelectDelay = false;
    config.pszIntroLine = kDifficultyWelcomeLine;
    return config;
}

}  // namespace

DifficultySelectScreen::DifficultySelectScreen() : m_oList(this, difficultyListConfig())
{
    vResetValues();
    vSetupScreen(kScreen_DifficultySelect, c_szFlashAssetName, c_szFlashCharacterImage);
}

DifficultySelectScreen::~DifficultySelectScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

void DifficultySelectScreen::vUnLoad()
{
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void DifficultySelectScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void DifficultySelectScreen::vResetValues()
{
    m_oList.vResetValues();
    FlashScreenBase::vResetValues();
}

void DifficultySelectScreen::vInitialize()
{
    m_oList.vReadLists();
    vInitializeListItems();
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    m_oList.m_bInputLocked = false;
    const int difficulty = gUIGameServices->getDifficulty();
    // 0 and 1 map to themselves; any other value, such as 2, 7 or -1, focuses entry 2.
    m_oList.m_anSelection[CListScreenCore::kRightList] = (difficulty == 0 || difficulty == 1) ? difficulty : kExpertEntry;
    m_oList.vStartList(kDifficultyHeaderKey);
    FlashScreenBase::vInitialize();
}

void DifficultySelectScreen::vInitializeListItems()
{
    m_oList.vSetItem(0, "$Play_Difficulty_Lupa_3", "$Play_SongSelect_Lupa_37");
    m_oList.vSetItem(1, "$Play_Difficulty_Lupa_4", "$Play_SongSelect_Lupa_38");
    m_oList.vSetItem(2, "$Play_Difficulty_Lupa_5", "$Play_SongSelect_Lupa_39");
    m_oList.vSetItem(3, "$Play_OptionsPause_Lupa_39", "");
    m_oList.vAddItemsToList(false);
}

void DifficultySelectScreen::vHandleInput(float dt)
{
    // When the core returns false, the base class's input handling is skipped for this frame.
    if (m_oList.bHandleInput(dt))
        FlashScreenBase::vHandleInput(dt);
}

void DifficultySelectScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount)
{
    m_oList.vAnswerCallback(*this, view, method, args, argCount);
}

void DifficultySelectScreen::vHandleMenuSelection()
{
    const int selection = m_oList.m_anSelection[CListScreenCore::kRightList];
    // Entries 0 to 2 are difficulties. Entry 3, and also an unset selection of -1, falls through
    // to the return to the parent.
    if (selection >= 0 && selection <= kExpertEntry) {
        // Mode and difficulty are stored before the song select is constructed, so it can't see
        // the old session values.
        gUIGameServices->setGameMode(kDifficultySongsMode);
        gUIGameServices->setDifficulty(selection);
        // Releases this screen's lists and unloads it, but the object itself lives on: m_oList is
        // still needed to open the child.
        vUnLoad();
        m_oList.vOpenChild(new SongSelectScreen);
        return;
    }
    m_oList.bReturnToParent();
}

void DifficultySelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void DifficultySelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
