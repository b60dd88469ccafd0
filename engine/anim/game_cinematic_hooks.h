// What cinematics use of the game above the engine: the game's screen fade
// and its main view's cinematic camera. Level cinematic events write the
// fade and put the camera on a camera path; streamed cinematics place the
// camera, set its zoom and mark it as held by a cinematic.
//
// The game fills every entry in its start-up (installGameCinematicServices,
// game/vadiv); a null entry is a game without that service and the caller
// skips the call (getters then read as the defaults named below). Main
// thread only.
#pragma once

#include <cstdint>

class CCameraPathActor;
class CEulerAngles;
class CVector;

// The game's screen fade: red, green, blue, alpha from 0 to 255. Each frame
// processScreenFade moves current toward target over the remaining seconds;
// when they run out current becomes target.
struct SScreenFade {
    uint8_t current[4] = {0, 0, 0, 0};
    uint8_t target[4] = {0, 0, 0, 0};
    float remaining = 0;
    // current before rounding to bytes, so that steps smaller than one
    // unit still add up; ignored once current is written directly.
    float exact[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct SGameCinematicHooks {
    // ---- The screen fade of the game object ----
    // The fade itself, which a fade event writes (never null once filled).
    SScreenFade* (*getScreenFade)();
    // Steps the fade by the frame time.
    void (*processScreenFade)();
    // Clears both colours and the remaining time.
    void (*resetScreenFade)();

    // ---- The main game view's cinematic camera ----
    // Puts the camera on a camera path, blending in over transition seconds
    // and starting at start seconds along it.
    void (*setCinematCamPathActor)(CCameraPathActor* path, float transition, float start, float speed, bool loop);
    // Gives the camera back to the game, blending over transition seconds.
    void (*setCinematCamNone)(float delay, float transition);
    // Places the camera for a streamed cinematic frame, unless the view's
    // cinematic-camera flag and its cinematic control override are both set.
    void (*applyStreamingCinemat)(const CVector& position, const CEulerAngles& angles);
    // The view's zoom (1 when there is no view) and how it is used (0 the
    // game's own, 1 the zoom as given).
    float (*getViewZoom)();
    void (*setViewZoom)(float zoom);
    void (*setViewZoomMethod)(int method);
    // The view's cinematic-camera flag: a cinematic holds the camera.
    bool (*getViewCinematicCamera)();
    void (*setViewCinematicCamera)(bool on);
};

extern SGameCinematicHooks gGameCinematicHooks;
