// What the placeable actors of both actor libraries use of the game shell
// that sits above them: its character list, its main view's camera, its
// dot-matrix font and its HUD overlay's messages. (Each player's controls come through the engine's game
// object, CGameBase::getControlInstance.)
//
// The game fills every entry in its start-up (game/vadiv); a null entry
// means the program has no game shell (tools, tests of the actors alone):
// use the helpers below, which answer "none" then. Main thread only.
#pragma once

class CActor;
class CBitFont;
class CVector;
class CEulerAngles;

// The most characters the game's list holds.
const int kMaxGameCharacters = 24;

struct SActorGameShellHooks {
    // Writes the game's characters in list order, at most `max` (and at
    // most kMaxGameCharacters); returns how many it wrote.
    int (*getCharacters)(CActor** out, int max);
    // The main view's camera position and orientation; false when the game
    // shows no view.
    bool (*getMainViewCamera)(CVector* position, CEulerAngles* orientation);
    // The game's dot-matrix font; null while the game's fonts are not loaded.
    CBitFont* (*getMatrixFont)();
    // Hands a text to the HUD overlay as a message of the kind (the
    // overlay's EHudMessage) for `duration` seconds.
    void (*displayHudMessage)(int kind, const char* text, float duration);
};

extern SActorGameShellHooks gActorGameShellHooks;

// The game's characters (0 without a game shell).
int getGameCharacters(CActor** out, int max);
// The main view's camera (false without a game shell or a view).
bool getMainViewCamera(CVector* position, CEulerAngles* orientation);
// The game's dot-matrix font (null without a game shell or its fonts).
CBitFont* getGameMatrixFont();
// The HUD overlay's message request (nothing without a game shell).
void displayGameHudMessage(int kind, const char* text, float duration);
