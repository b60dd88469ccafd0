// The game view's cinematic modes: a camera path, a fixed camera on a path
// looking at an actor, and an orbit round an actor; and the hand-back to
// the game's own camera.
#include "game/vadiv/game_view.h"

#include "engine/actors/camera_path_actor.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"

#include <cmath>

// Only one source may drive the camera. With the override on, this call is refused and process
// runs; with it off, process returns early and the streamed placement stands.
void CGameView::applyStreamingCinemat(const CVector& newPosition, const CEulerAngles& angles)
{
    if (cinematicCamera && cinematicControlOverride)
        return;
    CBaseView::applyStreamingCinemat(newPosition, angles);
}

// Returns to the game's camera by a cut unless a transition time is given and the followed actor
// is nearer than transitionDistance: with 10, an actor 7 away leaves the standard camera to lag,
// one 12 away makes it cut.
void CGameView::setCinematCamNone(float transitionDistance, float transitionTime)
{
    cinematMode = eCinemat_None;
    cutRequest = eCut_Now;
    transitionTimeLeft = 0.0f;
    cameraTarget = nullptr;
    zoom = zoomForFov(sGVarStandard_FOVAngle);
    if (transitionTime > 0.0f && followActor &&
        distance(position, asActorBase(followActor)->pos) < transitionDistance) {
        cutRequest = eCut_None;
        transitionTimeLeft = transitionTime;
    }
}

namespace {

// The cut request of a mode change: timed over transitionTime, else a cut.
void startTransition(int32_t& cutRequest, float& timeLeft, float transitionTime)
{
    if (transitionTime > 0.0f) {
        cutRequest = CGameView::eCut_Timed3;
        timeLeft = transitionTime;
    } else {
        cutRequest = CGameView::eCut_Now;
        timeLeft = 0.0f;
    }
}

}  // namespace

void CGameView::setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float startTime, float,
                                       bool allowQuickLook)
{
    pathActor = path;
    pathTime = startTime > 0.0f ? startTime : 0.0f;
    // The speed asked for has no effect: paths run at their own pace.
    pathSpeed = 1.0f;
    pathQuickLook = allowQuickLook;
    cinematMode = eCinemat_PathActor;
    startTransition(cutRequest, transitionTimeLeft, transitionTime);
}

void CGameView::setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float transitionTime)
{
    pathActor = path;
    pathTime = 0.0f;
    pathSpeed = 1.0f;
    // A null target keeps the earlier cameraTarget.
    if (followTarget)
        cameraTarget = followTarget;
    cinematMode = eCinemat_Fixed;
    startTransition(cutRequest, transitionTimeLeft, transitionTime);
}

void CGameView::setCinematCamOrbit(CActor* followTarget, float radius, float rps, float targetHeightPct,
                                   float offsetHeight, float initialAngle, float orbitTime)
{
    // A null target leaves the present mode running.
    if (!followTarget)
        return;
    cameraTarget = followTarget;
    orbitRadius = radius;
    orbitRps = rps;
    const CBoundingBox3D& box = asActorBase(followTarget)->getBoundingBox();
    // The height share is of the target's bounding box: 0.5 of a box 6 units high aims 3 units
    // above the actor's position.
    orbitTargetHeight = targetHeightPct * (box.max.y - box.min.y);
    orbitOffsetHeight = offsetHeight;
    orbitAngle = initialAngle;
    orbitTimeLeft = orbitTime;
    cinematMode = eCinemat_Orbit;
}

void CGameView::advancePathTime(float dt)
{
    pathTime += pathSpeed * dt;
    const float end = pathActor ? pathActor->getTotalTime() : 0.0f;
    if (pathTime > end) {
        const bool wraps = pathActor && pathActor->loopType != CSplinePath::eLoop_Clamp;
        if (!wraps || end <= 0.0f)
            pathTime = wraps ? 0.0f : end;
        else
            pathTime = std::fmod(pathTime, end);
    }
    if (pathTime < 0.0f)
        pathTime = 0.0f;
    transitionTimeLeft = 0.0f;
}

void CGameView::processCamCinematPathActor(float dt)
{
    advancePathTime(dt);
    if (pathActor)
        pathActor->evalCamera(pathTime, &position, &orientation, &zoom);
}

// The path gives position and zoom; its orientation is replaced by one that faces the middle of
// the target's bounds, and stands only when there is no target.
void CGameView::processCamCinematFixed(float dt)
{
    advancePathTime(dt);
    if (pathActor)
        pathActor->evalCamera(pathTime, &position, &orientation, &zoom);
    if (cameraTarget) {
        lookAt = asActorBase(cameraTarget)->worldBoundsCenter;
        orientation = delta2Orient(lookAt - position);
    }
}

void CGameView::processCamCinematOrbit(float dt)
{
    if (!cameraTarget) {
        cinematMode = eCinemat_None;
        return;
    }
    // The rate is in turns a second: 0.25 takes four seconds for a full circle.
    orbitAngle += kTwoPi * orbitRps * dt;
    // Into (-pi, pi].
    orbitAngle = std::remainder(orbitAngle, kTwoPi);
    if (orbitAngle <= -kPi)
        orbitAngle += kTwoPi;
    lookAt = asActorBase(cameraTarget)->pos + CVector(0, orbitTargetHeight, 0);
    position = lookAt + CVector(orbitRadius * fsin(orbitAngle), orbitOffsetHeight, orbitRadius * fcos(orbitAngle));
    orientation = delta2Orient(lookAt - position);
    pushCamera(dt);
    // -1 means no time limit. The countdown cannot run into that value, because the mode ends as
    // soon as the time left is 0 or less.
    if (orbitTimeLeft != -1.0f) {
        orbitTimeLeft -= dt;
        if (orbitTimeLeft <= 0.0f)
            cinematMode = eCinemat_None;
    }
}
