// The game view's frame: reset, the choice of camera mode by the followed
// actor, the engine's own camera modes (standard, first person, vehicle,
// controlled, free), the room test and the wall push.
#include "game/vadiv/game_view.h"

#include "engine/actors/vehicle.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/render/mini3d.h"
#include "engine/render/post_process.h"
#include "engine/world/portal_set.h"
#include "engine/world/world_collision.h"
#include "game/actors/character.h"
#include "game/actors/flying_camera_hero.h"
#include "game/actors/phys_ball_actor.h"
#include "game/actors/vehicle_controls.h"
#include "engine/render/tagged_text.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_views.h"

namespace {

// The vehicle camera: behind the vehicle at this distance and height,
// lagged at these rates, with a wider lens.
const float kVehicleHeight = 5.0f;
const float kVehicleDistance = 6.0f;
const float kVehicleDistanceLag = 15.0f;
const float kVehicleHeightLag = 20.0f;
const float kVehicleZoom = 29.3333f;
// The first-person camera's pitch stays within this many degrees of level.
const float kFirstPersonPitchLimit = 80.0f;
// The quick look and the free camera's offsets return at these rates.
const float kQuickLookLagRate = 4.0f;
// The free camera's speed in units and degrees a second at full stick.
const float kFreeCameraSpeed = 10.0f;
const float kFreeCameraTurn = 90.0f;
// The free camera's notice is shown again every frame it runs.
const float kFreeCameraMessageTime = 0.1f;

template <class T> T* castActor(CActor* actor)
{
    return actor ? static_cast<T*>(CEntity::cast(actor, T::registryEntry.nameHash)) : nullptr;
}

// Signed |v|^curve.
float shapeInput(float v, float curve)
{
    // A fractional power of a negative number is not a number, so the curve works on the size and
    // the sign is put back: -0.5 with curve 2 gives -0.25.
    const float magnitude = std::pow(std::fabs(v), curve);
    return v < 0 ? -magnitude : magnitude;
}

}  // namespace

CGameView::CGameView()
{
    scriptShaker.clear();
    gameShaker.clear();
    reset();
}

CGameView::~CGameView() {}

// Turns a view angle in degrees into a zoom: 18 over the tangent of half the angle. A wider angle
// gives a smaller zoom: 90 degrees gives 18, 44 gives about 44.6. The angle must lie above 0 and
// below 180.
float CGameView::zoomForFov(float degrees)
{
    return 18.0f / std::tan(degrees * kDegToRad * 0.5f);
}

void CGameView::reset()
{
    CBaseView::reset();
    followActor = nullptr;
    cameraTarget = nullptr;
    referenceSpace.identity();
    cameraMode = eCamMode_Standard;
    specialViewMode = 0;
    lookAt = CVector(0, 0, 0);
    lookAtDistance = sGVarStandard_Dist;
    zoom = zoomForFov(CMini3D::wideScreenFlag ? sGVarStandard_FOVWideAngle : sGVarStandard_FOVAngle);
    pivotX = sGVarStandard_PivotX;
    pivotY = sGVarStandard_PivotY;
    currentHeading = currentPitch = 0;
    currentDistance = sGVarStandard_Dist;
    quickLookHeading = quickLookPitch = 0;
    lastPosition = renderPosition = lastRenderPosition = position;
    lastOrientation = orientation;
    cinematicCamera = false;
    cinematMode = eCinemat_None;
    cutRequest = eCut_Now;
    transitionTimeLeft = 0;
    pathActor = nullptr;
    pathSpeed = 1.0f;
    pathTime = 0;
    pathQuickLook = false;
    impactVector = CVector(0, 0, 0);
    impactHit = impactRecovery = impactTimeLeft = 0;
    forgetShake();
    orbitRadius = orbitRps = orbitTargetHeight = orbitOffsetHeight = orbitAngle = 0;
    orbitTimeLeft = -1.0f;
    scriptShaker.clear();
    gameShaker.clear();
    if (gPostProcessFx)
        gPostProcessFx->setBlurAmount(0.0f);
    cinematicControlOverride = false;
    vadiv.state = eDance_Start;
}

// The plain reset clears followActor, so the actor is stored after it. A character or ball also
// gets a pointer back to this view; for any other actor, or null, only followActor is set.
void CGameView::reset(CActor* actor)
{
    reset();
    followActor = actor;
    if (CCharacter* character = castActor<CCharacter>(actor))
        character->gameView = this;
    else if (CPhysBallActor* ball = castActor<CPhysBallActor>(actor))
        ball->gameView = this;
    cutRequest = eCut_Now;
}

void CGameView::setSpecialViewMode(int mode)
{
    // Mode 1 is stored as 0, so asking for 1 returns to the value reset sets.
    if (mode != specialViewMode)
        specialViewMode = mode == 1 ? 0 : mode;
}

// Tests the followed actor's class from the top and takes the first match. The result steers
// process: eChoice_RunMode lets it run the cinematic or camera mode, eChoice_NoMode means the
// camera is already placed, and eChoice_EndFrame leaves the camera where it stands and skips the
// rest of the frame.
CGameView::EModeChoice CGameView::chooseCameraMode()
{
    CActor* actor = followActor;
    if (castActor<CPhysBallActor>(actor)) {
        cameraMode = eCamMode_Controlled;
        return eChoice_RunMode;
    }
    if (CCharacter* character = castActor<CCharacter>(actor)) {
        const int state = character->viewWords[0];
        cameraMode = state == 0 ? eCamMode_Standard : (state == 1 ? eCamMode_FirstPerson : eCamMode_FreeFlying);
        return eChoice_RunMode;
    }
    if (castActor<CVehicle>(actor)) {
        cameraMode = eCamMode_VehicleInertia;
        return eChoice_RunMode;
    }
    if (cameraMode == eCamMode_VehicleInertia) {
        cameraMode = eCamMode_Standard;
        return eChoice_RunMode;
    }
    if (castActor<CFlyingCameraHero>(actor)) {
        // The flag is up while the slew controls run, so a call back into this view in that time
        // neither starts them again nor runs a camera mode.
        if (!gGame.inSlewControls) {
            gGame.inSlewControls = true;
            gGame.processSlewControls();
            gGame.inSlewControls = false;
        }
        // A level cinematic's camera still runs; otherwise the hero is the
        // camera, wherever it flies.
        if (cinematMode != eCinemat_None && !cinematicControlOverride)
            return eChoice_RunMode;
        placeAtFlyingHero();
        return eChoice_NoMode;
    }
    if (castActor<CDancer>(actor)) {
        cameraMode = eCamMode_Vadiv;
        return eChoice_RunMode;
    }
    return eChoice_EndFrame;
}

// One frame in fixed order: keep the old placement, choose and run a mode, test for a room jump,
// derive the render values, then apply the shake, so that the room test and look-at distance come
// before this frame's shake. A streamed cinematic without the override owns the camera, and the
// frame ends at once.
void CGameView::process(float dt)
{
    if (cinematicCamera && !cinematicControlOverride) {
        forgetShake();
        return;
    }
    lastPosition = position;
    lastOrientation = orientation;
    lastRenderPosition = renderPosition;
    transitionTimeLeft -= dt;

    const EModeChoice choice = chooseCameraMode();
    if (choice == eChoice_EndFrame) {
        forgetShake();
        return;
    }
    if (choice == eChoice_RunMode && !gGame.inSlewControls) {
        if (cinematMode != eCinemat_None && !cinematicControlOverride) {
            referenceSpace.identity();
            runCinematMode(dt);
            lastOrientation = orientation;
        } else {
            runCameraMode(dt);
        }
    }

    testRoomJump();
    // The mode's zoom is the lens the frame is drawn with.
    focalLength = zoom;
    renderPosition = position;
    lookAtDistance = distance(position, lookAt);
    processCameraShake(dt);

    // A timed cut lasts until its time runs out; any other request is spent after one full frame.
    // The early returns above skip this, so a pending eCut_Now waits for a frame that gets here.
    if (cutRequest == eCut_Timed2 || cutRequest == eCut_Timed3) {
        if (transitionTimeLeft <= 0.0f)
            cutRequest = eCut_None;
    } else {
        cutRequest = eCut_None;
    }

    if (CCharacter* character = castActor<CCharacter>(followActor))
        character->processViewDependent(dt);
}

void CGameView::runCinematMode(float dt)
{
    switch (cinematMode) {
    case eCinemat_PathActor: processCamCinematPathActor(dt); break;
    case eCinemat_Fixed: processCamCinematFixed(dt); break;
    case eCinemat_Orbit: processCamCinematOrbit(dt); break;
    default: break;
    }
}

void CGameView::runCameraMode(float dt)
{
    switch (cameraMode) {
    case eCamMode_Standard: processCamStandard(dt); break;
    case eCamMode_VehicleInertia: processCamVehicleInertia(dt); break;
    case eCamMode_Controlled: processCamControlled(dt); break;
    case eCamMode_FirstPerson: processCamFirstPerson(dt); break;
    case eCamMode_FreeFlying: processCamFreeFlyingCamera(dt); break;
    case eCamMode_Vadiv: processCamVadiv(dt); break;
    default: break;
    }
}

// Flags a jump when the camera has moved further than kRoomJumpDistance in one frame and the two
// rooms are neither the same nor adjacent. The distance test comes first, so the room searches run
// only on long moves; passing quickly into a neighbouring room is not a jump.
void CGameView::testRoomJump()
{
    if (!gPortalSet || distance(position, lastPosition) <= kRoomJumpDistance)
        return;
    const int from = gPortalSet->findRoomForPoint(lastPosition);
    const int to = gPortalSet->findRoomForPoint(position);
    if (from != to && !gPortalSet->areRoomsAdjacent(from, to))
        gPortalSet->cameraJumped = 1;
}

void CGameView::updateReferenceSpace()
{
    // Every level of this program keeps gravity down: the reference space
    // is the world's.
    referenceSpace.identity();
}

// Shared by the standard and first-person modes. Heading, pitch, pivot and distance are lagged
// toward their goals as separate values and the camera is rebuilt from them each frame, so a push
// from a wall does not feed into the next frame's lag. Without a character of a local player
// nothing changes.
void CGameView::placeBehindCharacter(float dt, bool firstPerson)
{
    CCharacter* character = castActor<CCharacter>(followActor);
    if (!character || character->getLocalPlayerIndex() < 0)
        return;
    updateReferenceSpace();
    cameraTarget = followActor;
    const CVector base = asActorBase(followActor)->pos;
    const float goalHeading = asActorBase(followActor)->orient.heading;
    const float goalPitch = sGVarStandard_Pitch * kDegToRad;
    zoom = zoomForFov(CMini3D::wideScreenFlag ? sGVarStandard_FOVWideAngle : sGVarStandard_FOVAngle);
    // On a cut the values jump straight to their goals; otherwise a new shot would start with a
    // slow swing from the old one.
    if (cutRequest == eCut_Now) {
        pivotX = sGVarStandard_PivotX;
        pivotY = sGVarStandard_PivotY;
        currentHeading = goalHeading;
        currentPitch = goalPitch;
        currentDistance = sGVarStandard_Dist;
    } else {
        pivotX = lag(sGVarStandard_PivotX, sGVarStandard_PivotLagRateX, pivotX, dt);
        pivotY = lag(sGVarStandard_PivotY, sGVarStandard_PivotLagRateY, pivotY, dt);
        // The lag runs on the wrapped difference, so the camera turns the short way: from 170 to
        // -170 degrees the difference is 20, not -340.
        currentHeading += lag(wrapPi(goalHeading - currentHeading), sGVarStandard_HeadingLag, 0.0f, dt);
        currentHeading = wrapPi(currentHeading);
        currentPitch = lag(goalPitch, sGVarStandard_PitchLag, currentPitch, dt);
        currentDistance = lag(sGVarStandard_Dist, sGVarStandard_DistLagRate, currentDistance, dt);
    }
    const float s = fsin(currentHeading), c = fcos(currentHeading);
    // The pivot stands beside and above the actor, turned with the lagged heading. At heading 0
    // the default offsets give base + (1, 5.5, 0).
    const CVector pivot = base + CVector(c * pivotX, pivotY, -s * pivotX);
    if (firstPerson) {
        quickLookHeading = lag(0.0f, kQuickLookLagRate, quickLookHeading, dt);
        quickLookPitch = lag(0.0f, kQuickLookLagRate, quickLookPitch, dt);
        const float limit = kFirstPersonPitchLimit * kDegToRad;
        float pitch = currentPitch + quickLookPitch;
        // The sum of lagged pitch and quick look is limited, not each part, so a quick look of 60
        // degrees on a pitch of 30 stops at 80.
        pitch = pitch > limit ? limit : (pitch < -limit ? -limit : pitch);
        orientation = CEulerAngles(pitch, currentHeading + quickLookHeading, 0.0f);
        // The eye sits over the actor at pivot height, without the sideways pivotX, and the branch
        // returns before the wall push.
        position = base + CVector(0, pivotY, 0);
        lookAt = position + orient2Delta(orientation);
        return;
    }
    orientation = CEulerAngles(currentPitch, currentHeading, 0.0f);
    lookAt = pivot;
    position = referenceSpace.xformB2I(pivot - orient2Delta(orientation) * currentDistance);
    pushCamera(dt);
}

void CGameView::processCamStandard(float dt)
{
    placeBehindCharacter(dt, false);
}

void CGameView::processCamFirstPerson(float dt)
{
    placeBehindCharacter(dt, true);
}

// Lags the position itself, unlike placeBehindCharacter, while the orientation is taken fresh from
// the lagged position and points at the vehicle at once.
void CGameView::processCamVehicleInertia(float dt)
{
    if (!followActor)
        return;
    const CActorBase* vehicle = asActorBase(followActor);
    const float heading = vehicle->orient.heading;
    const CVector behind(-fsin(heading) * kVehicleDistance, 0.0f, -fcos(heading) * kVehicleDistance);
    const CVector goal = vehicle->pos + behind + CVector(0, kVehicleHeight, 0);
    if (cutRequest == eCut_Now) {
        position = goal;
    } else {
        const float ky = lag(goal.y, kVehicleHeightLag, position.y, dt);
        position = CVector(lag(goal.x, kVehicleDistanceLag, position.x, dt), ky,
                           lag(goal.z, kVehicleDistanceLag, position.z, dt));
    }
    lookAt = vehicle->pos;
    orientation = delta2Orient(lookAt - position);
    zoom = kVehicleZoom;
}

// The ball holds its own camera angles, in degrees; input turns them and the camera follows them
// without lag.
void CGameView::processCamControlled(float dt)
{
    CPhysBallActor* ball = castActor<CPhysBallActor>(followActor);
    if (!ball || asActorBase(followActor)->getLocalPlayerIndex() < 0)
        return;
    cameraTarget = followActor;
    ball->cameraHeading += shapeInput(ball->cameraInputH, sGVarControlledCamHeadingCurve) *
                           sGVarControlledCamHeadingDelta;
    ball->cameraPitch += shapeInput(ball->cameraInputP, sGVarControlledCamPitchCurve) * sGVarControlledCamPitchDelta;
    if (ball->cameraPitch < sGVarControlledCamMinPitch)
        ball->cameraPitch = sGVarControlledCamMinPitch;
    // Tested after the minimum, so the maximum wins if the tweakables cross: with a minimum of 40
    // and a maximum of 30 the pitch is 30.
    if (ball->cameraPitch > sGVarControlledCamMaxPitch)
        ball->cameraPitch = sGVarControlledCamMaxPitch;
    // Keeps the stored heading within half a turn of 0, so 185 degrees becomes -175 and long
    // turning does not make it grow.
    ball->cameraHeading = wrapPi(ball->cameraHeading * kDegToRad) / kDegToRad;
    orientation = CEulerAngles(ball->cameraPitch * kDegToRad, ball->cameraHeading * kDegToRad, 0.0f);
    lookAt = ball->getCenterOfBall();
    position = lookAt - orient2Delta(orientation) * sGVarControlledCamDistance;
    pushCamera(dt);
}

void CGameView::placeAtFlyingHero()
{
    const CActorBase* hero = asActorBase(followActor);
    cameraTarget = followActor;
    orientation = CEulerAngles(hero->orient.pitch, hero->orient.heading, 0.0f);
    position = hero->pos;
    lookAt = position + orient2Delta(orientation);
    zoom = zoomForFov(CMini3D::wideScreenFlag ? sGVarStandard_FOVWideAngle : sGVarStandard_FOVAngle);
}

void CGameView::processCamFreeFlyingCamera(float dt)
{
    CCharacter* character = castActor<CCharacter>(followActor);
    const SControlInstance* controls =
        character && character->getLocalPlayerIndex() >= 0 ? gGame.getControlInstance(character->getLocalPlayerIndex())
                                                           : nullptr;
    if (controls) {
        // At full stick for a sixtieth of a second this turns the camera 1.5 degrees. The turn
        // comes before the move, so forward and side below use the new heading.
        orientation.heading += controls->getControlState(kVehicleControlCameraH) * kFreeCameraTurn * kDegToRad * dt;
        orientation.pitch += controls->getControlState(kVehicleControlCameraP) * kFreeCameraTurn * kDegToRad * dt;
        const CVector forward = orient2Delta(orientation);
        // y is 0, so sideways movement stays level however far the camera is pitched.
        const CVector side(fcos(orientation.heading), 0.0f, -fsin(orientation.heading));
        position += forward * (controls->getControlState(kVehicleControlZ) * kFreeCameraSpeed * dt);
        position += side * (controls->getControlState(kVehicleControlX) * kFreeCameraSpeed * dt);
    }
    quickLookHeading = lag(0.0f, kQuickLookLagRate, quickLookHeading, dt);
    quickLookPitch = lag(0.0f, kQuickLookLagRate, quickLookPitch, dt);
    lookAt = position + orient2Delta(orientation);
    gGame.displayMessage("Free Camera", kFreeCameraMessageTime, 0, 0, 0, eTextAlignX_Left, false, 0xFFFFFFFFu, nullptr, 1.0f);
}

// Sweeps a sphere toward the wanted camera position and, on a hit, stops the camera at the
// contact. Callers must set lookAt and position first. Without a portal set or a hit the position
// stands.
void CGameView::pushCamera(float)
{
    if (!gPortalSet)
        return;
    CVector start = lookAt;
    CVector end = position;
    if ((cameraMode == eCamMode_Standard || cameraMode == eCamMode_Controlled) && cameraTarget &&
        cinematMode == eCinemat_None) {
        CPhysBallActor* ball = castActor<CPhysBallActor>(cameraTarget);
        start = ball ? ball->getCenterOfBall() : asActorBase(cameraTarget)->pos;
        // The sweep starts at the camera's own height, so it runs level over the target rather
        // than rising from the target's position.
        start.y = position.y;
        CVector away = position - lookAt;
        if (away.length() > 0.0f)
            away.normalize();
        // Runs the sweep one radius past the wanted position, so a wall just behind the camera
        // counts too.
        end = position + away * kPushRadius;
    }
    SScratchQuery scratch;
    CCollisionInfo& q = *scratch.query;
    q.setDefaults();
    if (cameraTarget)
        q.ignoreActor(cameraTarget);
    q.setupMovingSphere(start, kPushRadius, end - start);
    if (!gPortalSet->collisionDetection(q) || q.resultCount <= 0)
        return;
    // The share of the sweep covered before the first hit: with 0.5, the camera ends halfway
    // between start and end.
    const float f = q.earliestT;
    position = start + (end - start) * f;
    renderPosition = start + (end - start) * (f - 0.1f);
    lookAtDistance = distance(position, lookAt);
}
