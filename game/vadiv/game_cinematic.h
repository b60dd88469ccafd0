// The game's main view and screen fade as cinematics see them.
//
// CGameView is the game's camera view: besides the base view it keeps a
// zoom, the cinematic-camera flag a playing streamed cinematic sets, the
// cinematic control override (a script holding the camera against a
// cinematic) and the camera path a level cinematic puts it on. gRenderView
// is the game's main view, made by installGameCinematicServices; the screen
// fade lives in the game object (CGame::processScreenFade). Main thread only.
#pragma once

#include "engine/anim/game_cinematic_hooks.h"
#include "engine/render/base_view.h"

class CGameView : public CBaseView
{
public:
    // A camera shake: strength, how long, its ramps and speed (1.0 when
    // idle); idle while no time is left. The camera's own step reads it.
    struct CShaker {
        float strength = 0;
        float duration = 0;
        float timeLeft = 0;
        float rampUpTime = 0;
        float rampDownTime = 0;
        float speed = 1.0f;
        CVector offset{0, 0, 0};

        // Starts a shake of the strength for the duration with its ramps.
        void start(float newStrength, float newDuration, float rampUp, float rampDown)
        {
            strength = newStrength;
            duration = timeLeft = newDuration;
            rampUpTime = rampUp;
            rampDownTime = rampDown;
        }
    };
    // The shake scripts and effects start.
    CShaker scriptShaker;
    // The game's own shake (characters' footsteps and landings), started by
    // shakeCamera.
    CShaker gameShaker;

    float zoom = 1.0f;
    bool cinematicCamera = false;
    bool cinematicControlOverride = false;
    // The camera path a level cinematic set, null while the game has the
    // camera, and how it was asked for.
    CCameraPathActor* cinematCamPath = nullptr;
    float cinematCamTransition = 0;
    float cinematCamStart = 0;
    float cinematCamSpeed = 1;
    bool cinematCamLoop = false;
    // 1 when the camera cuts back behind its actor this frame.
    int cutRequest = 0;

    using CBaseView::reset;
    void reset() override;
    // Places the camera unless a script holds it against the cinematic.
    void applyStreamingCinemat(const CVector& newPosition, const CEulerAngles& angles) override;
    void setCinematCamPathActor(CCameraPathActor* path, float transition, float start, float speed, bool loop);
    void setCinematCamNone(float delay, float transition);
    // Starts the game shaker (its speed unchanged).
    void shakeCamera(float strength, float duration, float rampUp, float rampDown);
    // Puts the camera back behind its actor (a cut this frame).
    void resetCamera() { cutRequest = 1; }
    // Starts the script shaker (the effects' camera-shake module).
    void shakeDueToScript(float strength, float duration, float rampUpTime, float rampDownTime, float speed);
    // The base view's display list, then the overlay's frame step.
    void createDisplayList(CDisplayList& list) override;
    // The base view's drawing, then the level set's volumetric fog over
    // the scene.
    void renderDisplayList(CDisplayList& list) override;
};

extern CGameView* gRenderView;

// Steps a fade by dt seconds: current moves toward target by dt over the
// remaining time; at the end current is target and nothing remains.
void stepScreenFade(SScreenFade& fade, float dt);

// Makes the main view and fills gGameCinematicHooks; done by start-up.
void installGameCinematicServices();

// Fills the characters' view services (game/actors/character_view_hooks.h)
// with the main view; done by start-up.
void installCharacterViewServices();
