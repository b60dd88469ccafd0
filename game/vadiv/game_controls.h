// The game's logical controls: the 42 named actions, their parser tags and
// their default mappings onto a Wii Remote and Nunchuk. CGame keeps the table
// and one control instance per player (game_controls.cpp).
#pragma once

enum ELogicalControl {
    eControlFireWeapon,
    eControlAltFireWeapon,
    eControlPrecisionMode,
    eControlStrafe,
    eControlAction1,
    eControlAction2,
    eControlAction3,
    eControlAction4,
    eControlAction5,
    eControlAction6,
    eControlActionLeft,
    eControlActionDown,
    eControlActionRight,
    eControlActionUp,
    eControlCenterView,
    eControlStart,
    eControlCharacterTurn,
    eControlCharacterX,
    eControlCharacterZ,
    eControlCameraH,
    eControlCameraP,
    eControlCameraAimModeH,
    eControlCameraAimModeP,
    eControlDebug,
    eControlOk,
    eControlCancel,
    eControlTag,
    eControlOK2,
    eControlOK3,
    eControlReset,
    eControlIncrease,
    eControlDecrease,
    eControlAxisMajor,
    eControlAxisMinor,
    eControlEvadeTop,
    eControlEvadeRight,
    eControlEvadeBottom,
    eControlEvadeLeft,
    eControlWaggleA,
    eControlWaggleB,
    eControlWaggleC,
    eControlAccept,
    kGameControlCount
};

const int kGamePlayers = 4;
// A tag written "@@name@@" names the control between the marks.
const int kControlTagNameLength = 255;
// Controller buttons the keys step reads.
const int kButtonPlus = 4;
const int kButtonA2 = 28;
// Keyboard keys: pause, and the two Enter keys that also skip a cinematic.
const int kKeyPause = 1;
const int kKeyEnter = 0x1C;
const int kKeyPadEnter = 0x11C;
// A level cinematic can be skipped once it has played this long.
const float kCinematicSkipDelay = 1.0f;

// One entry of the game's table; display name and tag are null for the
// entries that have neither.
struct SLogicalControl {
    const char* displayName;
    const char* parserTag;
};

struct SControlInstance;
// Writes the default mapping of every control into the instance.
void setDefaultControlMapping(SControlInstance* instance);
