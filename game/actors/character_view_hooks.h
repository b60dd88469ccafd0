// What characters use of the game's views (CGameView, in the game shell
// above this library): the camera of the view that follows a character,
// putting that camera back behind its actor, and shaking every game view.
//
// The game's start-up fills every entry (installCharacterViewServices,
// game/vadiv); a null entry is a game without views: the helpers then
// report no camera and do nothing. Main thread only.
#pragma once

class CEulerAngles;
class CGameView;
class CVector;

struct SCharacterViewHooks {
    // The view's camera position and angles (pitch first, then heading).
    void (*getCamera)(const CGameView* view, CVector* position, CEulerAngles* angles);
    // Puts the view's camera back behind its actor at once.
    void (*resetCamera)(CGameView* view);
    // Starts the game shaker of every game view.
    void (*shakeCameras)(float strength, float duration, float rampUp, float rampDown);
};

extern SCharacterViewHooks gCharacterViewHooks;

// False without a view or without the service.
bool characterViewCamera(const CGameView* view, CVector* position, CEulerAngles* angles);
void characterResetViewCamera(CGameView* view);
void characterShakeCameras(float strength, float duration, float rampUp, float rampDown);
