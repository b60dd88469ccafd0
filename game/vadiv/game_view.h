// CGameView: the game's camera.
//
// Each frame (process, after physics) the view picks a camera mode from the
// kind of actor it follows and runs it: the dance camera for the lead
// dancer, or the standard, first-person, vehicle, controlled and free
// cameras of the engine's own actor types. A level script may hand the
// camera to a cinematic mode (a camera path, a fixed point on a path
// looking at an actor, an orbit round an actor); a streamed cinematic
// places it directly. On top come two shakes (the game's and the scripts'
// and effects'), an impact kick with its blur, and the wall push that keeps
// the camera out of the level's geometry.
//
// The dance camera flies from its start point to its middle point over the
// chart's zoom-out measures, then drifts round the middle point or cuts
// between the script's cut positions on measure boundaries, and flies to
// its end point over the zoom-in measures.
//
// The game owns two views (gGameViewList, one in use); the first is the
// main view, gRenderView, which scripts see as "gMainView". Main thread only.
#pragma once

#include <cmath>

#include "engine/math/dirmat.h"
#include "engine/render/base_view.h"

class CActor;
class CCameraPathActor;
class CStrList;
class CWayPoint;

class CGameView : public CBaseView
{
public:
    // Camera modes, stored and compared as these numbers.
    enum ECameraMode {
        eCamMode_Standard = 2,
        eCamMode_VehicleInertia = 3,
        eCamMode_Controlled = 4,
        eCamMode_FirstPerson = 5,
        eCamMode_FreeFlying = 10,
        eCamMode_Vadiv = 11,
    };
    // Cinematic camera modes.
    enum ECinematMode {
        eCinemat_None = 0,
        eCinemat_PathActor = 6,
        eCinemat_Fixed = 7,
        eCinemat_Orbit = 9,
    };
    // Cut requests: none, cut this frame, or a timed transition.
    enum ECutRequest {
        eCut_None = 0,
        eCut_Now = 1,
        eCut_Timed2 = 2,
        eCut_Timed3 = 3,
    };
    // Dance camera states.
    enum EDanceState {
        eDance_Start = 0,
        eDance_WaitZoomOut = 1,
        eDance_ZoomedOut = 2,
        eDance_ZoomingIn = 3,
        eDance_Done = 4,
    };

    static constexpr int kMaxCutPositions = 10;
    // Shake offsets are added scaled by this.
    static constexpr float kShakeValue = 0.2f;
    // The wall push sweeps a sphere of this radius.
    static constexpr float kPushRadius = 0.35f;
    // A move longer than this between rooms that do not touch makes the set
    // stream as after a jump.
    static constexpr float kRoomJumpDistance = 10.0f;

    // A camera shake: strength, how long, its ramps and speed (1.0 when
    // idle); idle while no time is left.
    struct CShaker {
        float strength = 0;
        float duration = 0;
        float timeLeft = 0;
        float rampUpTime = 0;
        float rampDownTime = 0;
        float speed = 1.0f;
        CVector offset{0, 0, 0};

        // Starts a shake of the strength for the duration with its ramps.
        // A strength or time that is no number would move the camera to no
        // place and never end: such a shake leaves the shaker idle.
        void start(float newStrength, float newDuration, float rampUp, float rampDown)
        {
            if (!std::isfinite(newStrength) || !std::isfinite(newDuration)) {
                clear();
                return;
            }
            strength = newStrength;
            duration = timeLeft = newDuration;
            rampUpTime = rampUp;
            rampDownTime = rampDown;
        }
        bool isIdle() const { return timeLeft == 0.0f; }
        // One frame: the offset of a sine (x, 30 Hz) and cosine (y, 37 Hz)
        // scaled by the strength and its ramps; cleared when time runs out.
        void process(float dt);
        void clear() { *this = CShaker(); }
    };

    // The dance camera's record.
    struct SVadivCamera {
        CVector startPoint{0, 0, 0};
        CVector middlePoint{0, 0, 0};
        CVector endPoint{0, 0, 0};
        CVector moveFrom{0, 0, 0};
        CVector moveTo{0, 0, 0};
        float moveRate = 0;
        float moveT = 0;
        bool moving = false;
        float driftSpeed = 0.1f;
        float driftRadius = 0.5f;
        CVector cutPositions[kMaxCutPositions];
        int32_t cutCount = 0;
        int32_t currentCut = -1;
        int32_t nextCutMeasure = -1;
        int32_t minMeasures = 4;
        int32_t maxMeasures = 8;
        int32_t state = eDance_Start;
    };

    // The shake scripts and effects start.
    CShaker scriptShaker;
    // The game's own shake (characters' footsteps and landings).
    CShaker gameShaker;

    // Focal length in millimetres on a 36 mm frame (18 / tan(half angle)).
    float zoom = 1.0f;
    // Set while a streamed cinematic holds the camera.
    bool cinematicCamera = false;
    // Set by scripts: cinematics do not take the camera.
    bool cinematicControlOverride = false;

    CActor* followActor = nullptr;
    CActor* cameraTarget = nullptr;
    int32_t cameraMode = eCamMode_Standard;
    int32_t cinematMode = eCinemat_None;
    int32_t specialViewMode = 0;
    CVector lookAt{0, 0, 0};
    float lookAtDistance = 0;
    CMatrix referenceSpace;
    CVector lastPosition{0, 0, 0};
    CEulerAngles lastOrientation{0, 0, 0};
    CVector renderPosition{0, 0, 0};
    CVector lastRenderPosition{0, 0, 0};

    // Standard and first-person state: the pivot (sideways, height) and the
    // lagged heading, pitch and distance.
    float pivotX = 0, pivotY = 0;
    float currentHeading = 0, currentPitch = 0, currentDistance = 0;
    float quickLookHeading = 0, quickLookPitch = 0;

    int32_t cutRequest = eCut_Now;
    float transitionTimeLeft = 0;

    // The camera path of the path and fixed modes.
    CCameraPathActor* pathActor = nullptr;
    float pathSpeed = 1.0f;
    float pathTime = 0;
    bool pathQuickLook = false;

    // The impact kick: direction and size, hit and recovery times.
    CVector impactVector{0, 0, 0};
    float impactHit = 0, impactRecovery = 0, impactTimeLeft = 0;
    // What the shakes and the impact added to the position and took from
    // the pitch in the last frame. The dance camera holds its place between
    // cuts and flights, so it takes them off again before its own step.
    CVector shakeApplied{0, 0, 0};
    float impactPitchApplied = 0;

    // The orbit mode.
    float orbitRadius = 0, orbitRps = 0, orbitTargetHeight = 0, orbitOffsetHeight = 0;
    float orbitAngle = 0, orbitTimeLeft = -1.0f;

    SVadivCamera vadiv;

    CGameView();
    ~CGameView() override;

    // Registers the script class "CGameView", the global "gMainView" and
    // the camera tweakables.
    static void initClass();
    static void initDebugInfo();
    static bool cache(CStrList& errors, CStrList& warnings);

    void reset() override;
    // reset(), then follows the actor; a character or a ball gets this view
    // as its camera.
    void reset(CActor* actor) override;
    // The frame: mode choice, the mode, the room test, shakes and impact.
    void process(float dt);
    // Stored when it differs; 1 is stored as 0.
    void setSpecialViewMode(int mode);

    // Places the camera unless a script holds it against the cinematic.
    void applyStreamingCinemat(const CVector& newPosition, const CEulerAngles& angles) override;
    // Lighting mode, the overlay's frame step, the base content, the debris
    // and the debug drawing.
    void addToDisplayList(CDisplayList& list) override;
    void addDebugToDisplayList(CDisplayList& list) override;
    // The base view's drawing, then the level set's fog over the scene.
    void renderDisplayList(CDisplayList& list) override;

    // Puts the camera back behind its actor (a cut this frame).
    void resetCamera() { cutRequest = eCut_Now; }
    // Starts the game shaker (its speed unchanged).
    void shakeCamera(float strength, float duration, float rampUp, float rampDown);
    // Starts the script shaker; ramps longer than the shake run it at full
    // strength and speed 1.0.
    void shakeDueToScript(float strength, float duration, float rampUpTime, float rampDownTime, float speed);
    void impactCamera(const CVector& dirMag, float hitDuration, float recoveryDuration);

    // Cinematic modes.
    void setCinematCamNone(float transitionDistance, float transitionTime);
    void setCinematCamPathActor(CCameraPathActor* path, float transitionTime, float startTime, float speed,
                                bool allowQuickLook);
    void setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float transitionTime);
    void setCinematCamOrbit(CActor* followTarget, float radius, float rps, float targetHeightPct,
                            float offsetHeight, float initialAngle, float orbitTime);

    // The dance camera's points and cut interval; mode 11.
    void setupVadivCamera(CWayPoint* start, CWayPoint* middle, CWayPoint* end, float driftSpeed,
                          float driftRadius, int minMeasures, int maxMeasures);
    // Appends a cut position; beyond the table's 10 it is ignored with a
    // warning.
    void addVadivCameraCutPos(CWayPoint* point);

    // The standard zoom for a field of view in degrees.
    static float zoomForFov(float degrees);

    // Camera modes.
    void processCamVadiv(float dt);
    void processCamStandard(float dt);
    void processCamFirstPerson(float dt);
    void processCamVehicleInertia(float dt);
    void processCamControlled(float dt);
    void processCamFreeFlyingCamera(float dt);
    void processCamCinematPathActor(float dt);
    void processCamCinematFixed(float dt);
    void processCamCinematOrbit(float dt);
    // Shakes and the impact kick.
    void processCameraShake(float dt);
    // Forgets what the last frame's shakes and impact added (a frame in
    // which they did not run).
    void forgetShake();
    // Keeps the camera out of the level's geometry.
    void pushCamera(float dt);

private:
    void updateReferenceSpace();
    // What the frame does after the mode choice: run the mode, run no mode
    // (a flying camera hero: the slew controls ran and the camera sits on
    // the hero), or end.
    enum EModeChoice { eChoice_RunMode, eChoice_NoMode, eChoice_EndFrame };
    // Sets the mode the followed actor asks for.
    EModeChoice chooseCameraMode();
    void runCinematMode(float dt);
    void runCameraMode(float dt);
    void advancePathTime(float dt);
    void testRoomJump();
    // Puts the camera where the followed flying camera hero is, looking
    // the way it looks.
    void placeAtFlyingHero();
    // Places the standard and first-person cameras behind the character.
    void placeBehindCharacter(float dt, bool firstPerson);
};

// The two views of the game and the main view.
extern CGameView* gRenderView;
// Publishes the two views as gGameViewList with one in use;
// clearGameViewList withdraws them.
void buildGameViewList();
void clearGameViewList();

// The camera tweakables.
extern float sGVarStandard_FOVAngle;
extern float sGVarStandard_FOVWideAngle;
extern float sGVarStandard_Dist;
extern float sGVarStandard_Pitch;
extern float sGVarStandard_PivotY;
extern float sGVarStandard_PivotX;
extern float sGVarStandard_PitchLag;
extern float sGVarStandard_DistLagRate;
extern float sGVarStandard_PivotLagRateY;
extern float sGVarStandard_PivotLagRateX;
extern float sGVarStandard_HeadingLag;
extern float sGVarControlledCamDistance;
extern float sGVarControlledCamMinPitch;
extern float sGVarControlledCamMaxPitch;
extern float sGVarControlledCamPitchDelta;
extern float sGVarControlledCamHeadingDelta;
extern float sGVarControlledCamPitchCurve;
extern float sGVarControlledCamHeadingCurve;
extern float sGVarImpactBlurAmount;
extern bool sGVarUseBasicDirectionalLight;
extern bool sGVarUseUnlitMode;
