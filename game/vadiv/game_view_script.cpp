// The game view's script face (class "CGameView", the global
// "@CGameView gMainView") and its tweakables.
#include "game/vadiv/game_view.h"

#include "engine/actors/camera_path_actor.h"
#include "engine/actors/waypoint.h"
#include "engine/core/vartable.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game_views.h"

// View angles in degrees, turned into a zoom by zoomForFov: 44 gives about 44.6, and the 40 used
// when CMini3D::wideScreenFlag is set gives about 49.5.
float sGVarStandard_FOVAngle = 44.0f;
float sGVarStandard_FOVWideAngle = 40.0f;
float sGVarStandard_Dist = 5.0f;
float sGVarStandard_Pitch = 0.0f;
// Height and sideways offset of the pivot from the actor's position; in first person the height
// alone sets the eye.
float sGVarStandard_PivotY = 5.5f;
float sGVarStandard_PivotX = 1.0f;
float sGVarStandard_PitchLag = 2.0f;
float sGVarStandard_DistLagRate = 6.0f;
float sGVarStandard_PivotLagRateY = 3.0f;
float sGVarStandard_PivotLagRateX = 3.0f;
float sGVarStandard_HeadingLag = 3.0f;
float sGVarControlledCamDistance = 5.0f;
// Both limits are in degrees, like the pitch stored in the ball.
float sGVarControlledCamMinPitch = 10.0f;
float sGVarControlledCamMaxPitch = 35.0f;
float sGVarControlledCamPitchDelta = 1.0f;
float sGVarControlledCamHeadingDelta = 5.0f;
// Exponents for shapeInput: 1 keeps the input linear, and above 1 small inputs count for less, so
// with 2 an input of 0.5 acts as 0.25.
float sGVarControlledCamPitchCurve = 1.0f;
float sGVarControlledCamHeadingCurve = 1.0f;
bool sGVarUseBasicDirectionalLight = false;
bool sGVarUseUnlitMode = false;

namespace {

// Aiming and hurt cameras of the engine's characters: tweakable, unused by
// the dance stage.
float sGVarStandard_AimDist = 3.1f;
float sGVarStandard_AimPivotY = 5.45f;
float sGVarStandard_AimPivotX = 1.45f;
float sGVarStandard_AimHeadingOffset = 0.0f;
float sGVar_BigHurtDist = 6.0f;
float sGVar_BigHurtPitchDeg = 30.0f;
float sGVar_BigHurtPivotY = 3.0f;

CGameView* scriptView(void* frame, const char* method)
{
    // The proxies find their view in the first cell of the frame. The method name serves the
    // report made when no CGameView is there; the proxy then gets null and does nothing.
    return veskoFrameObjectOrReport<CGameView>(frame, 0, "CGameView", method);
}

// An actor argument of the class, or null (a null cell, memory scripts may
// not reach, or an actor of another class).
template <class T> T* frameActor(void* frame, int offset)
{
    // The frame is asked only for a CActor, so the class test by name hash must come before the
    // static_cast to T.
    CActor* actor = veskoFrameObject<CActor>(frame, offset);
    return actor ? static_cast<T*>(CEntity::cast(actor, T::registryEntry.nameHash)) : nullptr;
}

void CGameView_resetCamera_proxy(void* frame)
{
    if (CGameView* view = scriptView(frame, "resetCamera"))
        view->resetCamera();
}

// Frame: object, strength, duration, ramp up, ramp down, speed.
void CGameView_shakeCamera_proxy(void* frame)
{
    // Offsets are in bytes and cells are four wide: the object is at 0 and the arguments follow at
    // 4, 8, 12 and so on. They must match the declaration in kNatives, order and type alike.
    if (CGameView* view = scriptView(frame, "vesko_shakeCamera"))
        view->shakeDueToScript(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8), veskoFrameFloat(frame, 12),
                               veskoFrameFloat(frame, 16), veskoFrameFloat(frame, 20));
}

// Frame: object, direction and size, hit, recovery.
void CGameView_impactCamera_proxy(void* frame)
{
    // The vector fills three cells, bytes 4 to 15, so the first duration is at 16.
    if (CGameView* view = scriptView(frame, "impactCamera"))
        view->impactCamera(veskoFrameVector(frame, 4), veskoFrameFloat(frame, 16), veskoFrameFloat(frame, 20));
}

// Frame: object, transition distance, transition time.
void CGameView_setCameraModeNormal_proxy(void* frame)
{
    if (CGameView* view = scriptView(frame, "setCinematCamNone"))
        view->setCinematCamNone(veskoFrameFloat(frame, 4), veskoFrameFloat(frame, 8));
}

// Frame: object, path, transition time, start time, quick look.
void CGameView_setCameraPathActor_proxy(void* frame)
{
    // The declaration has no speed, so 1.0 is passed for it, and the int flag becomes a bool. A
    // path of another class arrives as null, and the camera then stays where it is.
    if (CGameView* view = scriptView(frame, "vesko_setCameraPathActor"))
        view->setCinematCamPathActor(frameActor<CCameraPathActor>(frame, 4), veskoFrameFloat(frame, 8),
                                     veskoFrameFloat(frame, 12), 1.0f, veskoFrameInt(frame, 16) != 0);
}

// Frame: object, path, follow target, transition time.
void CGameView_setCameraModeFixed_proxy(void* frame)
{
    // The target may be any actor, so it needs no further class test, while the path must be a
    // CCameraPathActor.
    if (CGameView* view = scriptView(frame, "setCinematCamFixed"))
        view->setCinematCamFixed(frameActor<CCameraPathActor>(frame, 4), veskoFrameObject<CActor>(frame, 8),
                                 veskoFrameFloat(frame, 12));
}

// Frame: object, target, radius, rps, height share, offset height, maximum
// transition distance, transition time, first angle, orbit time, time
// factor (the three transition and time values have no effect).
void CGameView_setCameraModeOrbit_proxy(void* frame)
{
    // Offsets 24, 28 and 40 hold the values without effect, which is why the reads jump from 20 to
    // 32. Taking an argument out of the declaration would move the ones after it.
    if (CGameView* view = scriptView(frame, "setCinematCamOrbit"))
        view->setCinematCamOrbit(veskoFrameObject<CActor>(frame, 4), veskoFrameFloat(frame, 8),
                                 veskoFrameFloat(frame, 12), veskoFrameFloat(frame, 16), veskoFrameFloat(frame, 20),
                                 veskoFrameFloat(frame, 32), veskoFrameFloat(frame, 36));
}

void CGameView_setCinematControlOverride_proxy(void* frame)
{
    // Works through the flag alone: process and applyStreamingCinemat both read it to decide which
    // of them places the camera.
    if (CGameView* view = scriptView(frame, "setCinematControlOverride"))
        view->cinematicControlOverride = veskoFrameBool(frame, 4);
}

// Frame: object, start, middle and end points, drift speed and radius,
// the fewest and most measures between cuts.
void CGameView_setupVadivCamera_proxy(void* frame)
{
    // A way point that is null or of another class becomes the origin in setupVadivCamera. The
    // call also empties the list of cut positions, so scripts must add those after it.
    if (CGameView* view = scriptView(frame, "setupVadivCamera"))
        view->setupVadivCamera(frameActor<CWayPoint>(frame, 4), frameActor<CWayPoint>(frame, 8),
                               frameActor<CWayPoint>(frame, 12), veskoFrameFloat(frame, 16),
                               veskoFrameFloat(frame, 20), veskoFrameInt(frame, 24), veskoFrameInt(frame, 28));
}

void CGameView_addVadivCameraCutPos_proxy(void* frame)
{
    if (CGameView* view = scriptView(frame, "addVadivCameraCutPos"))
        view->addVadivCameraCutPos(frameActor<CWayPoint>(frame, 4));
}

}  // namespace

// Makes the view known to scripts: the class, the global that points to it, the view objects
// themselves, then the natives, and last the tweakables.
void CGameView::initClass()
{
    VeskoVirtualMachine::exportClass("CGameView", nullptr, int(sizeof(CGameView)));
    VeskoVirtualMachine::exportGlobalVariable("@CGameView gMainView", &gRenderView, nullptr, nullptr);
    // The views are static objects: scripts reach them through the global.
    for (int i = 0; i < kMaxGameViews; ++i)
        if (gGameViewList[i])
            registerVeskoObject(ptrToWord(gGameViewList[i]), "CGameView theGameView", 0);
    struct SNative {
        const char* declaration;
        void (*proxy)(void*);
    };
    // Each declaration is the script's side of a method and fixes the frame its proxy reads. To
    // change a parameter, change both: a float put in front of rampUpTime would shift the offsets
    // after it by 4. The default values stand in the declarations; the proxies hold none of their
    // own.
    static const SNative kNatives[] = {
        {"void resetCamera()", CGameView_resetCamera_proxy},
        {"void shakeCamera(float strength, float duration, float rampUpTime = 0.0, float rampDownTime = 0.0, "
         "float speed = 1.0)",
         CGameView_shakeCamera_proxy},
        {"void impactCamera(vector dirMag, float hitDuration, float recoveryDuration)", CGameView_impactCamera_proxy},
        {"void setCameraModeNormal(float transitionDistance = 0.0, float transitionTime = 0.0)",
         CGameView_setCameraModeNormal_proxy},
        {"void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, "
         "int allowQuickLook = 0)",
         CGameView_setCameraPathActor_proxy},
        {"void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime = 0.0)",
         CGameView_setCameraModeFixed_proxy},
        {"void setCameraModeOrbit(@CActor followTarget, float radius, float rps, float targetHeightPct, "
         "float offsetHeight = 0.0f, float maxTransitionDistance = -1.0f, float transitionTime = 0.0f, "
         "float initialAngle = 0.0f, float orbitTime = -1.0f, float timeFactor = 1.0f)",
         CGameView_setCameraModeOrbit_proxy},
        {"void setCinematControlOverride(bool flag)", CGameView_setCinematControlOverride_proxy},
        {"void setupVadivCamera(@CWayPoint startPoint, @CWayPoint middlePoint, @CWayPoint endPoint, "
         "float driftSpeed = 0.1f, float driftRadius = 0.5f, int min = 4, int max = 8)",
         CGameView_setupVadivCamera_proxy},
        {"void addVadivCameraCutPos(@CWayPoint cutPoint)", CGameView_addVadivCameraCutPos_proxy},
    };
    for (const SNative& native : kNatives)
        VeskoVirtualMachine::exportNativeFunction("CGameView", native.declaration, native.proxy);
    initDebugInfo();
}

// Puts the tweakables in the variable table by address, so a changed value reaches the camera the
// next time a mode reads it.
void CGameView::initDebugInfo()
{
    struct STweak {
        const char* name;
        float* value;
        float minimum, maximum, step;
    };
    // Fields in order: name, variable, minimum, maximum, step. The limits belong to the table
    // entry and are not tested by the camera code.
    static const STweak kCamera[] = {
        {"FOV Angle", &sGVarStandard_FOVAngle, 10, 150, 1},
        {"FOV Wide Angle", &sGVarStandard_FOVWideAngle, 1, 150, 1},
        {"Standard Distance", &sGVarStandard_Dist, 1, 50, 0.05f},
        {"Standard Pitch", &sGVarStandard_Pitch, -10, 10, 0.5f},
        {"Standard Pivot Height", &sGVarStandard_PivotY, 1, 10, 0.05f},
        {"Standard Pivot Offset", &sGVarStandard_PivotX, 0, 5, 0.05f},
        {"Standard Pitch Lag", &sGVarStandard_PitchLag, 0.1f, 10, 0.05f},
        {"Standard Dist Lag", &sGVarStandard_DistLagRate, 0.1f, 10, 0.05f},
        {"Standard Pivot Height Lag", &sGVarStandard_PivotLagRateY, 0.1f, 10, 0.05f},
        {"Standard Pivot Offset Lag", &sGVarStandard_PivotLagRateX, 0.1f, 10, 0.05f},
        {"Aim Distance", &sGVarStandard_AimDist, 1, 15, 0.05f},
        {"Aim Pivot Height", &sGVarStandard_AimPivotY, 1, 10, 0.05f},
        {"Aim Pivot Offset", &sGVarStandard_AimPivotX, 0, 5, 0.05f},
        {"Aim Pivot Heading Offset", &sGVarStandard_AimHeadingOffset, 0, 5, 0.05f},
        {"Controlled Distance", &sGVarControlledCamDistance, 1, 10, 0.1f},
        {"Controlled Min Pitch", &sGVarControlledCamMinPitch, 0, 40, 0.1f},
        {"Controlled Max Pitch", &sGVarControlledCamMaxPitch, 5, 45, 0.1f},
        {"Controlled Pitch Delta", &sGVarControlledCamPitchDelta, 0.1f, 15, 0.1f},
        {"Controlled Heading Delta", &sGVarControlledCamHeadingDelta, 0.1f, 15, 0.1f},
        {"Controlled Pitch Curve", &sGVarControlledCamPitchCurve, 0, 2, 0.01f},
        {"Controlled Heading Curve", &sGVarControlledCamHeadingCurve, 0, 2, 0.01f},
    };
    // Kept apart because these go in through insertFloat, while the table above goes in through
    // insertPersistentFloat.
    static const STweak kOther[] = {
        {"Big Hurt Dist", &sGVar_BigHurtDist, 1, 12, 0.05f},
        {"Big Hurt Pitch", &sGVar_BigHurtPitchDeg, -45, 45, 0.05f},
        {"Big Hurt Pivot Height", &sGVar_BigHurtPivotY, 0, 6, 0.05f},
    };
    // Without a variable table the tweakables keep the values they are defined with, and the
    // camera modes still run on them.
    if (!gGVars)
        return;
    for (const STweak& t : kCamera)
        gGVars->insertPersistentFloat("Camera", t.name, t.value, t.minimum, t.maximum, t.step, eUnitDimension_None);
    for (const STweak& t : kOther)
        gGVars->insertFloat("Camera - Other", t.name, t.value, t.minimum, t.maximum, t.step, eUnitDimension_None);
    gGVars->insertBool("Rendering", "Use Basic Directional Light", &sGVarUseBasicDirectionalLight);
    gGVars->insertBool("Rendering", "Use Unlit Mode", &sGVarUseUnlitMode);
}
