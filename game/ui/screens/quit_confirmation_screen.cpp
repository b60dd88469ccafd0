// The quit confirmation (see quit_confirmation_screen.h).
#include "game/ui/screens/quit_confirmation_screen.h"

#include "game/ui/flash_assets.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"

// Asks for confirmation before a song is left, through a two-entry list whose handling sits in
// CListScreenCore; the code here supplies the entries, the question text and what each answer
// does. Input goes from vHandleInput into m_oList, and the movie's callbacks come back through
// vFlashCallback, which runs vHandleMenuSelection when the list core asks for it. Staying returns
// to the parent; leaving unloads and posts a result to the container. The list values are released
// by this class itself, in vUnLoad and the destructor, besides the base's own clean-up.
const char* const QuitConfirmationScreen::c_szFlashAssetName = "ScrollingListScreen.swf";
const char* const QuitConfirmationScreen::c_szFlashCharacterImage = "Character_Quit.swf";
const char* const QuitConfirmationScreen::c_szQuestionKey = "$Panel_Options_11";

namespace {

const char* const kQuitWelcomeLine = "xIntroVO";
const char* const kQuitHeaderKey = "$Panel_Options_16";
const char* const kQuestionClip = "DescriptiveText";

CListScreenCore::SConfig quitListConfig()
{
    CListScreenCore::SConfig config;
    config.bSelectDelay = false;
    config.pszIntroLine = kQuitWelcomeLine;
    return config;
}

// root.DescriptiveText.contents, when the movie has both.
GFxValue questionContents(const GFxValue& root)
{
    GFxValue clip;
    GFxValue contents;
    if (!root.IsUndefined() && root.GetMember(kQuestionClip, &clip) && !clip.IsUndefined())
        clip.GetMember("contents", &contents);
    return contents;
}

}  // namespace

QuitConfirmationScreen::QuitConfirmationScreen() : m_oList(this, quitListConfig())
{
    vResetValues();
    vSetupScreen(kScreen_QuitConfirmation, c_szFlashAssetName, c_szFlashCharacterImage);
    // Set after vResetValues so that the reset cannot undo it; getSelection reads this same slot.
    m_oList.m_anSelection[CListScreenCore::kRightList] = eEntry_Stay;
}

QuitConfirmationScreen::~QuitConfirmationScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

void QuitConfirmationScreen::vUnLoad()
{
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void QuitConfirmationScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void QuitConfirmationScreen::vResetValues()
{
    m_oList.vResetValues();
    FlashScreenBase::vResetValues();
}

void QuitConfirmationScreen::vInitialize()
{
    // The lists are read before vInitializeListItems, which hands entries to them; the base's
    // vInitialize comes last, when the list is filled, unlocked and started.
    m_oList.vReadLists();
    vInitializeListItems();
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    m_oList.m_bInputLocked = false;
    m_oList.vStartList(kQuitHeaderKey);
    FlashScreenBase::vInitialize();
}

void QuitConfirmationScreen::vInitializeListItems()
{
    m_oList.vSetItem(eEntry_Stay, "$Panel_Options_13", "$Play_AllMenus_Lupa_39");
    m_oList.vSetItem(eEntry_Leave, "$Panel_Options_12", "$Play_AllMenus_Lupa_42");
    GFxValue contents = questionContents(m_oRoot);
    if (!contents.IsUndefined()) {
        // Each field is looked up on its own, so a missing one is skipped and the other still gets
        // the question.
        for (const char* name : {"dtText", "dtShadowText"}) {
            GFxValue field;
            if (contents.GetMember(name, &field) && !field.IsUndefined())
                field.SetMember("text", GFxValue(c_szQuestionKey));
        }
    }
    m_oList.vAddItemsToList(true);
}

void QuitConfirmationScreen::vPlayQuestion(const char* label)
{
    GFxValue clip;
    if (!m_oRoot.IsUndefined() && m_oRoot.GetMember(kQuestionClip, &clip) && !clip.IsUndefined())
        clip.GotoAndPlay(label);
}

void QuitConfirmationScreen::vPlayIntro()
{
    vPlayQuestion("intro");
    FlashScreenBase::vPlayIntro();
}

void QuitConfirmationScreen::vPlayOutro(TScreenState state)
{
    vPlayQuestion("outro");
    FlashScreenBase::vPlayOutro(state);
}

void QuitConfirmationScreen::vHandleInput(float dt)
{
    if (m_oList.bHandleInput(dt))
        FlashScreenBase::vHandleInput(dt);
}

void QuitConfirmationScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                            unsigned int argCount)
{
    switch (m_oList.eHandleCallback(method, args, argCount)) {
    case CListScreenCore::eCallback_Returned:
        return;
    case CListScreenCore::eCallback_RunSelection: {
        // Staying hands the screen back to the pause menu, which takes it down.
        const bool returns = getSelection() != eEntry_Leave && m_poParent;
        // The stay test above is made before this call, because with a parent the screen may be
        // gone afterwards and neither its members nor the base handler may be touched. Leaving, or
        // staying without a parent, goes on to the base with the same callback.
        vHandleMenuSelection();
        if (returns)
            return;
        break;
    }
    case CListScreenCore::eCallback_Continue:
        break;
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

void QuitConfirmationScreen::vHandleMenuSelection()
{
    // Anything but eEntry_Leave counts as staying, so a selection of -1 does not quit the song.
    if (getSelection() != eEntry_Leave) {
        m_oList.bReturnToParent();
        return;
    }
    // The screen unloads first and the event goes out last, so m_poContainer is still read after
    // vUnLoad. Without a container the screen unloads and no result is posted.
    vUnLoad();
    FlashEvent result(eFlashEvent_MenuResult);
    result.nValue1 = TarnScreenContainer::eMenuResult_LeaveLevel;
    result.bFlag = true;
    result.nValue2 = kScreen_SongSelect;  // the menus come back on the song select
    if (m_poContainer)
        m_poContainer->vHandleEvent(result);
}

void QuitConfirmationScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    vCacheFlashAsset(c_szFlashCharacterImage);
}

void QuitConfirmationScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    vReleaseFlashAsset(c_szFlashCharacterImage);
}
