// The game's logical controls, the players' ports, the level frame's keys
// step (pause, cinematic skip, HOME-menu gating) and the hooks the platform
// layer calls around the HOME menu, disc errors and the reset button.
#include "game/vadiv/game_controls.h"

#include "engine/entity/actor.h"
#include "engine/game/controls.h"
#include "engine/game/heroes.h"
#include "engine/game/keys.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/game.h"
#include "game/vadiv/metronome.h"

#include <cstring>
#include <strings.h>

// Ties the game's logical controls to buttons and axes, and acts on the presses that concern the
// level itself. A default table fills the shared names and each player's mappings; a lookup then
// goes from a tag to a control index and through the player's mapping to a physical index. Which
// entry of gController a player holds is kept apart, as a port number. The level frame's steps
// read those ports to pause, skip a cinematic or drop input, and they clear a press once it is
// used so that it acts only once.
bool gbNeedToEnableControlSpeaker = false;
float gfSpeakerTimer = 0.0f;

namespace {

// One row of the defaults. The names go to the game's shared list, and the other fields are copied
// into each player's mapping.
struct SDefaultControl {
    SLogicalControl names;
    int sourceType;  // 0 none, else EControlSource
    // A button or an axis number, depending on sourceType; ignored when that is none.
    int source;
    int sign;        // the axis's inversion slot; -1 never inverted
};

const int kNone = 0;
const int kButton = eControlSource_Button;
const int kAxis = eControlSource_Axis;

// A row's position is its control index, so moving a row renumbers the controls. Several controls
// may share a source: button 11 serves Action4, Up Action and the top Evade. Only the two aim axes
// name an inversion slot. Rows with null names cannot be found by tag.
const SDefaultControl kControlTable[kGameControlCount] = {
    {{"Fire Weapon", "FireWeaponButtonName"}, kButton, 1, -1},
    {{"Alt Fire Weapon", "AltFireWeaponButtonName"}, kButton, 0, -1},
    {{"Precision Mode", "PrecisionModeButtonName"}, kButton, 7, -1},
    {{"Strafe", "StrafeButtonName"}, kNone, 0, -1},
    {{"Action1", "Action1ButtonName"}, kButton, 2, -1},
    {{"Action2", "Action2ButtonName"}, kButton, 3, -1},
    {{"Action3", "Action3ButtonName"}, kNone, 0, -1},
    {{"Action4", "Action4ButtonName"}, kButton, 11, -1},
    {{"Action5", "Action5ButtonName"}, kButton, 8, -1},
    {{"Action6", "Action6ButtonName"}, kButton, 7, -1},
    {{"Left Action", "LeftActionButtonName"}, kButton, 9, -1},
    {{"Down Action", "DownActionButtonName"}, kButton, 12, -1},
    {{"Right Action", "RightActionButtonName"}, kButton, 10, -1},
    {{"Up Action", "UpActionButtonName"}, kButton, 11, -1},
    {{"Center View", "CenterViewButtonName"}, kButton, 30, -1},
    {{"Start", "StartButtonName"}, kButton, 4, -1},
    {{"Axis Turn", "TurnAxisName"}, kAxis, 8, -1},
    {{"Axis Move", "MoveAxisName"}, kAxis, 11, -1},
    {{"Axis Strafe", "StrafeAxisName"}, kAxis, 12, -1},
    {{"Axis Camera H", "CameraHAxisName"}, kAxis, 8, -1},
    {{"Axis Camera P", "CameraPAxisName"}, kAxis, 9, -1},
    {{"Axis Aim H", "AimHAxisName"}, kAxis, 11, 1},
    {{"Axis Aim P", "AimPAxisName"}, kAxis, 12, 0},
    {{"Debug Button", "Dummy8ButtonName"}, kNone, 0, -1},
    {{"OK", "OkButtonName"}, kButton, 28, -1},
    {{"Cancel", "CancelButtonName"}, kButton, 31, -1},
    {{"Tag", "TagButtonName"}, kButton, 5, -1},
    {{"OK2", "Ok2ButtonName"}, kButton, 29, -1},
    {{"OK3", "Ok3ButtonName"}, kButton, 30, -1},
    {{"Reset", "ResetButtonName"}, kButton, 2, -1},
    {{"Increase", "IncreaseButtonName"}, kButton, 4, -1},
    {{"Decrease", "DecreaseButtonName"}, kButton, 5, -1},
    {{"Axis Major", "AxisMajorButtonName"}, kAxis, 2, -1},
    {{"Axis Minor", "AxisMinorButtonName"}, kAxis, 11, -1},
    {{"Evade", "EvadeTopButtonName"}, kButton, 11, -1},
    {{"Evade", "EvadeRightButtonName"}, kButton, 10, -1},
    {{"Evade", "EvadeBottomButtonName"}, kButton, 12, -1},
    {{"Evade", "EvadeLeftButtonName"}, kButton, 9, -1},
    {{nullptr, nullptr}, kNone, 0, -1},
    {{nullptr, nullptr}, kNone, 0, -1},
    {{nullptr, nullptr}, kNone, 0, -1},
    {{nullptr, nullptr}, kButton, 0, -1},
};

// With source type none, a lookup for a button, axis or key finds no match and gives -1.
SControlMapping unmapped()
{
    SControlMapping m;
    m.index = -1;
    m.negativeKey = m.positiveKey = -1;
    m.positiveDirection = m.negativeDirection = 0;
    m.sourceType = kNone;
    m.invertSlot = -1;
    return m;
}

// The name a tag stands for: the tag itself, or for "@@name@@" the text
// between the marks (at most kControlTagNameLength characters).
bool controlTagName(const char* tag, char (&name)[kControlTagNameLength + 1])
{
    if (!tag)
        return false;
    const char* start = tag;
    size_t length = std::strlen(tag);
    // "@@OkButtonName@@" yields "OkButtonName", and without the closing marks the rest of the
    // string is taken. A tag with a single leading @ is refused.
    if (tag[0] == '@') {
        if (std::strncmp(tag, "@@", 2) != 0)
            return false;
        start = tag + 2;
        const char* end = std::strstr(start, "@@");
        length = end ? size_t(end - start) : std::strlen(start);
    }
    // Longer names are cut to fit; the buffer has one more byte for the terminator.
    if (length > size_t(kControlTagNameLength))
        length = kControlTagNameLength;
    std::memcpy(name, start, length);
    name[length] = 0;
    return true;
}

}  // namespace

void setDefaultControlMapping(SControlInstance* instance)
{
    // A mapping array that is too short is left untouched, so the caller must size it first, as
    // defaultControls does.
    if (!instance || instance->mappings.n() < kGameControlCount)
        return;
    for (int i = 0; i < kGameControlCount; ++i) {
        SControlMapping& m = instance->mappings[i];
        m = unmapped();
        if (kControlTable[i].sourceType == kNone)
            continue;
        m.sourceType = kControlTable[i].sourceType;
        m.index = kControlTable[i].source;
        m.invertSlot = kControlTable[i].sign;
    }
}

void CGame::defaultControls()
{
    for (int i = 0; i < kGameControlCount; ++i)
        m_aLogicalControls[i] = kControlTable[i].names;
    for (SControlInstance& instance : m_aControls) {
        // Sizing has to come before setDefaultControlMapping, which returns without doing anything
        // on a shorter array.
        instance.mappings.n(kGameControlCount);
        for (int i = 0; i < kGameControlCount; ++i)
            instance.mappings[i] = unmapped();
        setDefaultControlMapping(&instance);
        instance.invertAxis[0] = instance.invertAxis[1] = false;
    }
}

const char* CGame::getLogicalControlDisplayName(int index)
{
    return (index >= 0 && index < kGameControlCount) ? m_aLogicalControls[index].displayName : nullptr;
}

const char* CGame::getLogicalControlParserTag(int index)
{
    return (index >= 0 && index < kGameControlCount) ? m_aLogicalControls[index].parserTag : nullptr;
}

// Compares without regard to case and returns the first match, or -1 for a null, malformed or
// unknown tag.
int CGame::findLogicalControlByTag(const char* tag)
{
    char name[kControlTagNameLength + 1];
    if (!controlTagName(tag, name))
        return -1;
    for (int i = 0; i < kGameControlCount; ++i) {
        const char* parserTag = m_aLogicalControls[i].parserTag;
        if (parserTag && !strcasecmp(parserTag, name))
            return i;
    }
    return -1;
}

// Gives -1 for an unknown tag, a bad player or a control mapped to another kind of source. By
// default "StartButtonName" gives 4 when asked for as a button and -1 as an axis. Callers must
// test for -1 and not for zero, since button 0 is a real mapping (Alt Fire Weapon).
int CGame::mappingOfType(const char* tag, int player, int sourceType)
{
    const int control = findLogicalControlByTag(tag);
    SControlInstance* instance = getControlInstance(player);
    if (control < 0 || !instance || control >= instance->mappings.n())
        return -1;
    const SControlMapping& m = instance->mappings[control];
    return m.sourceType == sourceType ? m.index : -1;
}

int CGame::getAxisMappingForLogicalControl(const char* tag, int player)
{
    return mappingOfType(tag, player, eControlSource_Axis);
}

int CGame::getButtonMappingForLogicalControl(const char* tag, int player)
{
    return mappingOfType(tag, player, eControlSource_Button);
}

int CGame::getKeyMappingForLogicalControl(const char* tag, int player)
{
    return mappingOfType(tag, player, eControlSource_Key);
}

SControlInstance* CGame::getControlInstance(int player)
{
    // The unsigned cast turns a negative player into a huge number, so one comparison rejects both
    // ends of the range.
    return unsigned(player) < unsigned(kGamePlayers) ? &m_aControls[player] : nullptr;
}

int CGame::getPlayerPhysicalControllerPort(int player)
{
    return unsigned(player) < unsigned(kGamePlayers) ? m_aControls[player].controllerIndex : -1;
}

// The port is stored as given; code that indexes gController with it checks the range first.
void CGame::setPlayerPhysicalControllerPort(int player, int port)
{
    if (unsigned(player) < unsigned(kGamePlayers))
        m_aControls[player].controllerIndex = port;
}

// The flag decides only whether presses waiting in the controllers survive. The players' control
// instances are debounced either way.
void CGame::debounceControls(bool keepPendingPresses)
{
    if (!keepPendingPresses)
        for (SController& c : gController)
            std::memset(c.pressed, 0, sizeof(c.pressed[0]) * kControllerButtonCount);
    for (SControlInstance& instance : m_aControls)
        instance.debounceAll();
}

// Resets the controllers that players hold and turns their pointers off. Players without a valid
// port are skipped.
void CGame::resetControls()
{
    for (int player = 0; player < kGamePlayers; ++player) {
        const int port = getPlayerPhysicalControllerPort(player);
        if (port < 0 || port >= kMaxControllers)
            continue;
        gController[port].resetState();
        gController[port].setPointerOn(false);
    }
}

void CGame::postHBMFunction()
{
    gbNeedToEnableControlSpeaker = true;
    gfSpeakerTimer = 0.0f;
    // The song stood still under the HOME menu: it picks up again from the
    // start of the bar being danced.
    if (wg_poMetronome && wg_poMetronome->m_bRunning)
        wg_poMetronome->vResetToStartOfCurrentBar();
}

// Each early return leaves the later steps undone for this frame, so the order sets the priority:
// disabled keys, then an open menu, then a cinematic that can be skipped, then pause.
void CGame::processKeys()
{
    if (gHeroCount <= 0 || !gHeroList[0])
        return;
    if (!m_bKeysEnabled) {
        // The HOME menu is held off only if it was enabled, and the flag records that this code
        // did it. A menu disabled elsewhere is therefore not switched on when the keys come back.
        if (wiiGetHomeMenuEnabled()) {
            wiiProhibitHomeMenu();
            m_bHomeMenuHeldOff = true;
        }
        return;
    }
    if (m_bHomeMenuHeldOff) {
        m_bHomeMenuHeldOff = false;
        wiiEnableHomeMenu();
    }
    const int player = gHeroList[0]->getLocalPlayerIndex();
    if (player < 0)
        return;
    const int port = getPlayerPhysicalControllerPort(player);
    SController* controller = (port >= 0 && port < kMaxControllers) ? &gController[port] : nullptr;
    const bool menuActive = gMenuController->isMenuActive();
    gKey.allowExtendedKeys(!menuActive);
    if (menuActive)
        return;
    // Uses up a press by zeroing it, so code that looks later does not see it again. Without a
    // controller it reports no press.
    auto takePress = [controller](int button) {
        if (!controller || !controller->pressed[button])
            return false;
        controller->pressed[button] = 0;
        return true;
    };
    bool pauseRequest = gKey.debounce(kKeyPause);
    // takePress stands on the left of the || so that it runs even when the keyboard has already
    // asked for a pause. The other way round, the plus press would stay pending and could act in a
    // later frame.
    pauseRequest = takePress(kButtonPlus) || pauseRequest;
    if (canSkipCinematic()) {
        m_fAllowedToSkipCinematTimer += frameTime;
        // The timer grows only while a cinematic can be skipped, and must pass the delay before a
        // press counts. A pause press made during the delay has already been used up above, so it
        // neither skips nor pauses later.
        if (m_fAllowedToSkipCinematTimer <= kCinematicSkipDelay)
            return;
        // Here a pause request means skip, and the pause menu does not open.
        bool skip = takePress(kButtonA2) || pauseRequest;
        skip = gKey.debounce(kKeyEnter) || skip;
        skip = gKey.debounce(kKeyPadEnter) || skip;
        if (skip) {
            skipCinematic();
            gameLoopGo(false, false);
            // Starts the delay afresh, so the next cinematic has its full wait.
            m_fAllowedToSkipCinematTimer = 0.0f;
            setLetterboxMode(0);
        }
        return;
    }
    m_fAllowedToSkipCinematTimer = 0.0f;
    if (pauseRequest) {
        // The game is paused before the menu is prepared, and the menu is prepared before it is
        // activated.
        gameLoopPause(false, false);
        gMenuController->prepPauseMenu();
        gMenuController->activateMenuSystem();
    }
}

void CGame::processPlayerControls()
{
    if (gMenuController->isMenuActive()) {
        // True leaves the controllers' waiting presses in place while the menu is open.
        debounceControls(true);
        return;
    }
    // The scan ends at the first empty slot or hero without a local player. One blocked hero is
    // enough to stop it too, because resetControls already covers the ports of all players.
    for (CActor* hero : gHeroList) {
        if (!hero || hero->getLocalPlayerIndex() < 0)
            return;
        if (!getAllowHeroControls()) {
            resetControls();
            return;
        }
    }
}
