// The player select screen (see player_select_screen.h).
#include "game/ui/screens/player_select_screen.h"

#include <cstdio>
#include <cstring>

#include "engine/game/controls.h"
#include "engine/platform/forcefeedback.h"
#include "game/ui/flash_assets.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_controls.h"
#include "game/ui/ui_game_services.h"
#include "sound/hsound.h"

// Enrols one or two players, then starts the level through the container. The movie's state 1
// callback enrols player one; after that vHandleInput runs a spoken countdown on m_fElapsed and
// lets player two join. The forward outro starts when the countdown is used up or player two is
// in, and the state 2 callback then sets the player count and sends the menu result. Cancel takes
// the backward outro to the parent instead. m_abPlayerActive links these steps and must survive a
// forward outro.
const char* const PlayerSelectScreen::c_szPlayerSelectScreenFlashAssetName_Wii = "WiiPlayerSelectScreen.swf";
const char* const PlayerSelectScreen::c_szScoreMeterFlashAssetName = "ScoreMeterControl.swf";

// Rows are taken in order and tested against m_fElapsed, so the times must rise. A positive number
// is shown as a number; -1 shows the text of the line instead.
const PlayerSelectScreen::SCountdownStep PlayerSelectScreen::c_sLupaCountdown[kCountdownSteps] = {
    {8.0f, "Play_Enrollment_Lupa_11", -1},
    {10.0f, "Play_Enrollment_Lupa_12", 3},
    {11.0f, "Play_Enrollment_Lupa_13", 2},
    {12.0f, "Play_Enrollment_Lupa_14", 1},
    {13.0f, "Play_Enrollment_Lupa_15", -1},
};

namespace {

const char* const kScoreMeterMember = "m_mcScoreMeterContainer";
const char* const kTitleKey = "$Panel_EnrollmentScreen_Title";
const char* const kDingEvent = "Play_Ding";
const char* const kPlayer1Line = "Play_Enrollment_Lupa_17";
const char* const kPlayer2Line = "Play_Enrollment_Lupa_15";
// Rumble of a joining player's remote: both strengths and the seconds.
const float kEnrolRumble = 0.5f;
// The help icons shown: 12 goes once player 2 has joined.
const FlashScreenBase::EHelpIcon kJoinHelpIcon = FlashScreenBase::EHelpIcon(12);
const FlashScreenBase::EHelpIcon kBackHelpIcon = FlashScreenBase::EHelpIcon(2);

}  // namespace

PlayerSelectScreen::PlayerSelectScreen()
{
    vResetValues();
    // The empty name means that this screen has no character image.
    vSetupScreen(kScreen_PlayerSelect, c_szPlayerSelectScreenFlashAssetName_Wii, "");
}

PlayerSelectScreen::~PlayerSelectScreen()
{
    vRelease();
    m_oScoreMeterContainer.SetUndefined();
}

void PlayerSelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szPlayerSelectScreenFlashAssetName_Wii);
    vCacheFlashAsset(c_szScoreMeterFlashAssetName);
}

void PlayerSelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szPlayerSelectScreenFlashAssetName_Wii);
    vReleaseFlashAsset(c_szScoreMeterFlashAssetName);
}

void PlayerSelectScreen::vResetValues()
{
    m_fInputDelay = 0.0f;
    m_fElapsed = 0.0f;
    m_nCountdownStep = 0;
    m_oScoreMeterContainer.SetUndefined();
    m_abPlayerActive[0] = false;
    m_abPlayerActive[1] = false;
    FlashScreenBase::vResetValues();
}

void PlayerSelectScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

// Starts with nobody enrolled and a player count of 1; player one joins later, from the state 1
// callback.
void PlayerSelectScreen::vInitialize()
{
    if (!m_oRoot.IsUndefined())
        m_oRoot.Invoke("vInitialize");
    m_abPlayerActive[0] = false;
    m_abPlayerActive[1] = false;
    gUIGameServices->setNumPlayers(1);
    vAddHelpText(kJoinHelpIcon);
    vAddHelpText(kBackHelpIcon);
    // Runs after both icons are added, because the icons on screen change only through this call.
    vReInitHelpText();
    // Emptied first, so that a missing root or member leaves it undefined. The later uses test for
    // that and skip the meter.
    m_oScoreMeterContainer.SetUndefined();
    if (!m_oRoot.IsUndefined())
        m_oRoot.GetMember(kScoreMeterMember, &m_oScoreMeterContainer);
    // A movie loaded into a clip is not ready at once, so the meter's own methods are left to the
    // state 1 callback.
    if (!m_oScoreMeterContainer.IsUndefined())
        m_oScoreMeterContainer.Invoke("loadMovie", nullptr, GFxValue(c_szScoreMeterFlashAssetName));
    vSetTitleText(kTitleKey);
    // Points at a value owned by the container, or is null without one; vShowCountdownStep checks
    // for null and for an undefined value.
    m_poCountdown = m_poContainer ? &m_poContainer->getDependencyValue(eScreenDependency_Countdown) : nullptr;
    // This screen sets up no idle lines.
    FlashScreenBase::vInitialize();
}

void PlayerSelectScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                        unsigned int argCount)
{
    if (method && std::strcmp(method, "set_screen_state") == 0) {
        const int state = nScreenStateArg(args, argCount);
        if (state == 1) {
            if (!m_oScoreMeterContainer.IsUndefined()) {
                // The player count and the position flag are handed over before the meter's
                // vInitialize, so that they are in place when it runs.
                m_oScoreMeterContainer.Invoke("vSetNumPlayers", nullptr, GFxValue(kPlayers));
                m_oScoreMeterContainer.SetMember("m_bRepositionForStandardDef", GFxValue(false));
                m_oScoreMeterContainer.Invoke("vInitialize");
            }
            // Player one needs no button press to join. This comes after the meter's setup because
            // it fills the meter and plays its intro.
            vShowActivePlayer(0);
        } else if (state == 2) {
            // The container keeps no focus clip of its own, so there is
            // nothing to take the focus from here.
            if (m_eState == eScreenState_OutroBack) {
                // Without a parent the backward outro falls through to the base call at the end.
                if (m_poParent) {
                    // The parent deletes this screen (once this call has
                    // returned); nothing of it is touched afterwards.
                    m_poParent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
                    return;
                }
            } else if (m_eState == eScreenState_Outro) {
                // The count is raised here, not on joining, so backing out leaves it at the 1 set
                // by vInitialize. It must be set before vHandleMenuSelection, which asks for the
                // level to be played.
                if (m_abPlayerActive[1])
                    gUIGameServices->setNumPlayers(2);
                vHandleMenuSelection();
            }
        }
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

// Enrols a player once: a repeated call or an index outside the two seats does nothing, so the
// sound, rumble and meter intro do not play twice.
void PlayerSelectScreen::vShowActivePlayer(int player)
{
    if (player < 0 || player >= kPlayers || m_abPlayerActive[player])
        return;
    m_abPlayerActive[player] = true;
    if (!m_oScoreMeterContainer.IsUndefined()) {
        const GFxValue fill[2] = {GFxValue(player), GFxValue(1.0)};
        m_oScoreMeterContainer.Invoke("vSetFill", nullptr, fill, 2);
        const GFxValue intro[2] = {GFxValue(player), GFxValue(false)};
        m_oScoreMeterContainer.Invoke("vPlayIntro", nullptr, intro, 2);
    }
    if (!m_oRoot.IsUndefined())
        m_oRoot.Invoke("vActivateController", nullptr, GFxValue(player));
    // While this runs down, vHandleInput returns early, so buttons are ignored and the countdown
    // clock stands still.
    m_fInputDelay = kEnrolInputDelay;
    gForceFeedback.toggle(player, kEnrolRumble, kEnrolRumble, kEnrolRumble);
    soundEventGlobal(kDingEvent);
    if (player == 0) {
        bPlayResponsiveVO(kPlayer1Line);
    } else {
        bPlayResponsiveVO(kPlayer2Line);
        vRemoveHelpText(kJoinHelpIcon);
        vReInitHelpText();
    }
}

// Despite its name it acts on an active player: it clears the flag and plays the meter's outro,
// and returns at once for one who is not enrolled.
void PlayerSelectScreen::vHideInactivePlayer(int player)
{
    if (player < 0 || player >= kPlayers || !m_abPlayerActive[player])
        return;
    m_abPlayerActive[player] = false;
    if (!m_oScoreMeterContainer.IsUndefined()) {
        const GFxValue outro[2] = {GFxValue(player), GFxValue(false)};
        m_oScoreMeterContainer.Invoke("vPlayOutro", nullptr, outro, 2);
    }
}

void PlayerSelectScreen::vPlayOutro(TScreenState state)
{
    // Going back drops the players and their meters. A forward outro must keep the flags, since
    // vFlashCallback reads player two's when the outro ends.
    if (state == eScreenState_OutroBack) {
        for (int player = 0; player < kPlayers; ++player) {
            if (!m_abPlayerActive[player])
                continue;
            m_abPlayerActive[player] = false;
            if (!m_oScoreMeterContainer.IsUndefined()) {
                const GFxValue outro[2] = {GFxValue(player), GFxValue(false)};
                m_oScoreMeterContainer.Invoke("vPlayOutro", nullptr, outro, 2);
            }
        }
    }
    vStopVO(m_uVOHandle);
    FlashScreenBase::vPlayOutro(state);
}

void PlayerSelectScreen::vShowCountdownStep(const SCountdownStep& step)
{
    if (!m_poCountdown || m_poCountdown->IsUndefined())
        return;
    // Copying the value copies a reference, so the calls below still act on the container's clip.
    GFxValue clip = *m_poCountdown;
    if (step.nNumber > 0) {
        clip.Invoke("vShowCountdownNumber", nullptr, GFxValue(step.nNumber));
    } else {
        char key[kNameSize];
        // The movie wants a text key, so the sound name gets a dollar: "Play_Enrollment_Lupa_15"
        // becomes "$Play_Enrollment_Lupa_15". snprintf cuts off a name too long for the buffer and
        // still ends it.
        std::snprintf(key, sizeof key, "$%s", step.szLine);
        clip.Invoke("vShowCountdownString", nullptr, GFxValue(key));
    }
}

void PlayerSelectScreen::vHandleInput(float dt)
{
    // Not the base's step: this screen has no idle lines, and its help
    // icons change only through vReInitHelpText.
    if (m_eState != eScreenState_Active)
        return;
    if (m_fInputDelay > 0.0f) {
        m_fInputDelay -= dt;
        return;
    }
    // The clock runs on while a line is being spoken. Steps that fall due meanwhile are not lost;
    // they follow one at a time, each once the voice is silent.
    m_fElapsed += dt;
    if (!bIsVOPlaying(m_uVOHandle)) {
        // Leaves after the last step's line has ended, or after the voice falls silent once player
        // two has joined. The return keeps a button press in the same step from starting a second
        // outro.
        if (m_nCountdownStep >= kCountdownSteps || m_abPlayerActive[1]) {
            vPlayOutro(eScreenState_Outro);
            return;
        }
        const SCountdownStep& step = c_sLupaCountdown[m_nCountdownStep];
        // The comparison is strict: the step at 10.0 shows the number 3 on the first silent step
        // with the clock past 10.0.
        if (m_fElapsed > step.fTime) {
            // The first step is spoken without being shown; the display starts with the second.
            if (m_nCountdownStep > 0)
                vShowCountdownStep(step);
            bPlayResponsiveVO(step.szLine);
            ++m_nCountdownStep;
        }
    }
    SControlInstance* player1 = menuControlInstance(0);
    SControlInstance* player2 = menuControlInstance(1);
    // One action per step, with Cancel first. Player two's OK is looked at when player one presses
    // neither button, and player two cannot cancel.
    if (player1 && player1->justPressed(eMenuControl_Cancel)) {
        vPlayOutro(eScreenState_OutroBack);
    } else if (player1 && player1->justPressed(eMenuControl_Ok)) {
        // OK moves the clock forward to the countdown. The test keeps a later press from setting
        // it back.
        if (m_fElapsed < kCountdownStart)
            m_fElapsed = kCountdownStart;
    } else if (player2 && player2->justPressed(eMenuControl_Ok)) {
        vShowActivePlayer(1);
    }
}

void PlayerSelectScreen::vHandleMenuSelection()
{
    // The screen is unloaded before the container hears the result, and this happens even when
    // there is no container.
    vUnLoad();
    if (!m_poContainer)
        return;
    FlashEvent event(eFlashEvent_MenuResult);
    event.bFlag = false;
    event.nValue1 = 1;  // play the level in gLevelToLoad
    m_poContainer->vHandleEvent(event);
}
