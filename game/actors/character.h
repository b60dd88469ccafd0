// CCharacter: the game's walking, talking characters.
//
// A character is a skinned person with a collision capsule: its own model
// instance (named directly or through a character info variant, which also
// gives its voice), a look-at controller on it, voice sounds per situation
// and footstep sounds per ground type, and an optional AI controller that it
// owns and deletes. setup runs once after the level's properties are read
// and ends with init, which resets the per-life state; spawn runs init
// again. Only the hero keeps a saved state (the actor base's record).
//
// A character animates the model instance it was given (setModelInstance),
// or after setup its own when that has a model. Its look-at controller
// (character_lookat.h) turns head and eyes toward the characters around,
// or toward the actor lookAt names while that is in view, until
// lookAt(null). It keeps the last animation request it started.
//
// The class has no create function, so no level places a plain character;
// the game's characters derive from it and set the capsule (shape, radius,
// height), which starts at 0 until they do. The body, geoms, animation
// ranges and soft body are built by the hooks setup calls, which do
// nothing in this class. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/blend_channel.h"
#include "engine/anim/character_base.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/lookat_controller.h"
#include "engine/core/qmstring.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/net_entity.h"
#include "engine/math/euler_angles.h"
#include "engine/script/event_command.h"
#include "game/actors/character_lookat.h"
#include "game/actors/character_net.h"
#include "game/actors/script_walk_info.h"
#include "sound/hsound.h"

class CAiControllerBase;
class CCameraPathActor;
class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CDisplayList;
class CDialogDatabaseEntry;
class CEntityClassTypeRegistry;
class CLipSync;
class CCollisionInfo;
class CQuat;
class CXForm;
struct SRestingOnActorNotify;
struct SCollisionNotify;
struct SDamageInfo;
struct dxBody;
struct dxJointContactGroup;
struct dxGeom;
struct dxJoint;

// Seconds over which looking at something fades in and out.
constexpr float kCharacterLookTweenTime = 0.5f;

// Voice situations (EVoice): what a character may say.
constexpr int kCharacterVoiceSituations = 22;
// Footstep sounds: one per ground type.
constexpr int kCharacterFootstepSounds = 34;
constexpr int kCharacterMaxIgnored = 8;
constexpr int kCharacterMaxContacts = 5;
constexpr int kCharacterAnimRanges = 16;
constexpr int kCharacterCommandRecords = 32;
// Floor height while it is not known yet.
constexpr float kCharacterFloorUnknown = 9999.0f;
// The bounding box height of a character without a model or capsule height.
constexpr float kCharacterDefaultBoxHeight = 6.0f;
// Process radius after processing stops.
constexpr float kCharacterIdleProcessRadius = 250.0f;
// Body and move limits.
// A capsule height that means "not set": accepted by verifyCollisionSetup;
// the body and geoms then take kCharacterDefaultBoxHeight.
constexpr float kCharacterNoHeight = -999.0f;
constexpr float kCharacterMinShapeSize = 0.25f;
// A capsule shorter than 2r + this has no room between its caps.
constexpr float kCharacterCapsuleSlack = 0.05f;
// Farthest a body may go on any axis.
constexpr float kCharacterMaxCoordinate = 32767.0f;
// The body's weight in pounds.
constexpr float kCharacterWeightLbs = 200.0f;
// Feet above the floor still counted as standing on it.
constexpr float kCharacterOnFloorTolerance = 0.01f;
// Floors up to this far below are stuck to.
constexpr float kCharacterFloorStick = 3.0f;
// Disabled this far below the fall limit.
constexpr float kCharacterFallDisableDepth = 200.0f;
constexpr int kCharacterBumpPasses = 3;
// Push out of geometry the feet start in, per pass.
constexpr float kCharacterUnstickStep = 0.005f;
// Moves this short are no moves.
constexpr float kCharacterMinSlide = 1.1920929e-7f;
// Physics: category and collide bits, material.
constexpr uint32_t kCharacterGeomCategory = 0x10;
constexpr uint32_t kCharacterMainCollide = 0x210D7;
constexpr uint32_t kCharacterShortCylinderCollide = 0x96;
constexpr int32_t kCharacterMaterial = 12;
// Scales the hero's motor force limit (1 by default).
extern float gCharacterForceScale;
// The voice name that gives a character no voice and no footsteps.
extern const char* const kCharacterNoVoice;
// Dead states: alive, and dead (set by the fall limit and by death).
constexpr int kCharacterAlive = 0;
constexpr int kCharacterDead = 2;
// The developer variable "Allow Physics Collision Damage" (group
// "Character"): physics hits hurt characters only while it is on.
extern bool gCharacterAllowPhysicsCollisionDamage;

enum ECharacterCollisionShape {
    eCharacterShape_None = 0,
    eCharacterShape_Capsule = 3,
    eCharacterShape_Cylinder = 4,
};

// A situation's voice: chance in percent, least interval in seconds, timer,
// and whether it is enabled.
struct SCharacterVoiceSituation {
    int32_t chance;
    float interval;
    float timer;
    bool enabled;
};

// A contact of the last move: the surface, its normal, the triangle and
// the move attempted.
struct SCharacterContact {
    int32_t surface;
    CVector normal;
    CVector triangle[3];
    CVector attemptedMove;
};

// A queued action of the character; the control override tests whether the
// first one is active.
struct SCharacterCommand {
    bool active;
    int32_t type;
    CVector target;
    float time;
};

// ---- Frame steps and movement control.
// Sets of navigation animations a control direction is mapped into: 0 only
// forward, 1 forward and back, 2 four directions, 3 eight directions.
enum ENavigationAnimationSet {
    eNavAnimSet_Forward = 0,
    eNavAnimSet_ForwardBack = 1,
    eNavAnimSet_FourWay = 2,
    eNavAnimSet_EightWay = 3,
};
// Navigation animation indices: 0 none, 1 turn toward -x, 2 turn toward +x,
// 3 forward (+z), 4 forward and +x, 5 toward +x, 6 back and +x, 7 back (-z),
// 8 back and -x, 9 toward -x, 10 forward and -x.
enum ENavigationAnimation {
    eNavAnim_None = 0,
    eNavAnim_TurnLeft = 1,
    eNavAnim_TurnRight = 2,
    eNavAnim_Forward = 3,
    eNavAnim_ForwardRight = 4,
    eNavAnim_Right = 5,
    eNavAnim_BackRight = 6,
    eNavAnim_Back = 7,
    eNavAnim_BackLeft = 8,
    eNavAnim_Left = 9,
    eNavAnim_ForwardLeft = 10,
};
// Who controls a character this frame (processControlOverride).
enum ECharacterControl {
    eCharacterControl_AI = 0,
    eCharacterControl_Player = 1,
    eCharacterControl_Action = 2,
    eCharacterControl_ScriptAnimation = 3,
    eCharacterControl_Cinematic = 4,
    eCharacterControl_SyncSlave = 5,
    eCharacterControl_Spline = 6,
};
// Bits of the control flags: set by the AI's goals and the control
// override; the strafe bit.
constexpr int32_t kCharacterControlDriven = 2;
constexpr int32_t kCharacterControlStrafe = 8;
// Walk modes: none, a followed camera path walked or not, no path.
enum ECharacterWalkMode {
    eWalkMode_None = 0,
    eWalkMode_SplineWalk = 1,
    eWalkMode_Spline = 2,
    eWalkMode_NoPath = 4,
};
// The range of the spline speed taken from a walk record.
constexpr float kCharacterMinSplineSpeed = 0.5f;
constexpr float kCharacterMaxSplineSpeed = 5.0f;


// ---- Animation ranges, events, footsteps and syncing.
// The animation ranges a character looks up, as indices of animRanges.
enum ECharacterAniRange {
    eAniRange_Stand = 0,
    eAniRange_Turn,
    eAniRange_Dodge,
    eAniRange_Jump,
    eAniRange_NoGravity,
    eAniRange_NoCollision,
    eAniRange_Hurt,
    eAniRange_BigHurt,
    eAniRange_Getup,
    eAniRange_Weapon,
    eAniRange_Firing,
    eAniRange_Recoil,
    eAniRange_MasterSync,
    eAniRange_SlaveSync,
    eAniRange_LockedTrans,
    eAniRange_NoCodeLookAt,
};
// The range names, in ECharacterAniRange order.
extern const char* const kCharacterAniRangeNames[kCharacterAnimRanges];
// Animation signals a character acts on.
enum ECharacterAnimSignal {
    eAnimSignal_LeftFootstep = 1,
    eAnimSignal_RightFootstep = 7,
    eAnimSignal_PhysicsKinematic = 250,
    eAnimSignal_PhysicsMotor = 251,
    eAnimSignal_PhysicsFree = 252,
    eAnimSignal_CameraShake = 903,
};
// A footstep sounds only while the character is this close above the floor,
// and within this squared distance of its foot bone.
constexpr float kCharacterFootstepFloorTolerance = 0.25f;
constexpr float kCharacterFootstepMaxDistanceSq = 2500.0f;
// Bones at or above this index are not feet: the footstep uses bone 0.
constexpr int kCharacterFootstepBoneLimit = 55;
// The developer display of the playing animations: its two switches
// (registered with the class) and its 2D layer.
extern bool gShowAnimationsInfo;
extern bool gShowAnimationChannelsInfo;
constexpr int kDebugAniLayer = 10000;
void registerCharacterDebugVariables();

class CCharacter : public CCharacterBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);
    // The default chance and interval of each voice situation.
    static const SCharacterVoiceSituation kVoiceDefaults[kCharacterVoiceSituations];

    CCharacter();
    ~CCharacter() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    float getCapsuleHeight() override { return capsuleHeight; }
    float getCapsuleRadius() override { return capsuleRadius; }

    // The set-up after the level's properties are read; false with the
    // first error (character info, variant, model, cloth, soft body, actor
    // base or event set-up).
    bool setup(String& error, CStrList& warnings) override;
    // Resets the per-life state to its defaults; setup and spawn call it.
    virtual void init();
    void stopProcessing(EStopProcessingReason reason) override;
    void onEnabled(bool on) override;
    int getMemorySizeInBytes() const override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;
    // Only the hero saves: the actor base's record; the others nothing.
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return modelInstance; }
    dxBody* getODEBody(CVector* cog) override { return body; }
    CVector getBodyCog() override { return centerOfGravity; }
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
    bool isAIObstacle(CActor* other) override { return true; }
    void prepareRender(bool visible) override;
    void setMipDemand(int demand) override;

    // ---- Lifecycle hooks the body, animation and soft-body code fill in;
    // nothing in this class.
    virtual bool needsSoftBody() { return false; }
    virtual bool setupSoftBody(String& error);
    virtual bool needsNatalMonkey(const char**& names) { return false; }
    virtual float getCollisionRadius() { return capsuleRadius; }
    virtual int getPosture() { return 2; }
    virtual int getAni(int i) { return i; }
    virtual int getClothFidelity() { return 0; }
    virtual void filterWalkRunPct(float dt) {}
    // The voice situation's sound name part; "unknownSituation" for a
    // value without one.
    virtual const char* getVoiceSituationName(int situation) const;
    // The voice name footsteps are named after: the variant's, or "none".
    virtual const char* getFootstepBaseName() const;

    // The instance the character animates; sets up look-at on it. Null
    // detaches it.
    void setModelInstance(CDeformableModelInstance* instance);
    CDeformableModelInstance* getModelInstance() const { return modelInstance; }

    // The script's look-at target from now on (the controller looks at it
    // while it is in view); null stops it.
    void lookAt(CActor* target);
    // Forgets a target that is gone and runs the look-at controller.
    void processLookAt(float dt);
    // The actor looked at; null when none or when it is gone.
    CActor* getLookAtTarget() const { return lookAtTarget.ptr(); }

    const CAnimInfo& getCurrentAnimation() const { return currentAnimation; }


    // The AI controller; the character owns it and deletes it with itself
    // (a controller given before replaces no other: the old one is deleted).
    void setAiController(CAiControllerBase* controller);
    CAiControllerBase* getAiController() const { return aiController; }

    // Debug drawing of the character's animation, its general state and its
    // AI, asked for by the game's debug views. A plain character draws
    // nothing; the game's characters add their own.
    virtual void addDebugToDisplayList(CDisplayList&) {}
    // The AI controller's display (ai_debug.cpp); nothing without one.
    virtual void addAIDebugToDisplayList(CDisplayList& list);

    // ---- Frame steps and movement control (character_frame.cpp).
    // The frame steps the game base runs: autonomy (before the move), the
    // move, interpolation, presentation after every actor is posed, and the
    // view-dependent step.
    void processAutonomy(float dt) override;
    void process(float dt) override;
    void processInterpolation(float dt) override;
    virtual void processPresentationPostPose(float dt);
    virtual void processViewDependent(float dt);
    // Applies the frame's delta heading: to the angles in the kinematic
    // mode or without a body, else through the angular motor.
    virtual void applyDeltaHeading();
    // Turns toward the point by at most the turn budget (which it uses up);
    // whether the character then faces it within tolerance radians. False
    // without a budget.
    bool rotateToFace(const CVector& point, float tolerance);
    // The navigation animation for a control direction in body space (x to
    // the side, z forward).
    int animationForControls(ENavigationAnimationSet set, CVector control) const;
    // Who controls the character this frame.
    virtual ECharacterControl processControlOverride(float dt);
    // True when the character is dead, which ends the current action.
    virtual bool processCurrentAction(float dt) { return getDeadState() != 0; }
    bool shouldStrafe() const { return (controlFlags & kCharacterControlStrafe) != 0; }
    virtual void updateTimers(float dt);
    bool canSpawn() override;
    void spawn(const CVector& position, const CEulerAngles& angles) override;
    virtual void unspawn();
    // Puts the character on the camera path the record names (false when
    // the actor named is not a camera path); without one it follows none.
    bool setFollowSplineInfo(const SScriptWalkInfo& info, bool walk);
    bool queueScriptWalkInfo(SScriptWalkInfo&, bool) { return false; }
    // Hands a go-to-point walk to the AI controller.
    void setCommandGoToPoint(const SScriptWalkInfo* info, int posture);
    // ---- AI: the autonomy step's call of the AI controller, while the AI
    // controls the character (processControlOverride); see ai_controller.h.
    void processAI(float dt);
    // The bounding box from the model's pose, or from the capsule without
    // a model.
    void updateBoundingBoxFromPose();
    // Leaves the followed camera path; no path is followed afterwards.
    void leaveFollowedSpline();
    // Whether the character rides its camera path (the path still holds
    // it); forgets a path that let it go.
    bool followsSpline();
    // Whether the autonomy step first takes the body's pose of the last
    // frame (simUpdate); not in this class.
    virtual bool shouldUpdateSimFromLastFrame() { return false; }

    // ---- Animation ranges, events, footsteps and syncing (character_anim.cpp).
    // The ranges of the skeleton that switch behaviour on and off; -1 when
    // the skeleton lacks one.
    virtual void findAniRanges();
    // Whether channel 0 plays a frame of the range (false without a model
    // or without the range).
    bool isPlayingRange(ECharacterAniRange range) const;
    // Starts an animation (below 0: 1) on the model and remembers the
    // request; a negative tween time takes the animation's own.
    virtual void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    virtual void setAnimation(CAnimInfo& request);
    // Advances the model by dt (nothing for a sync slave or dt <= 0) and
    // runs the look-at controller unless the character is the hero.
    virtual void advanceAnimation(float dt);
    virtual float getSpeedForAdvanceAnimation() { return animSpeed; }
    void animationEventHandler(const SAnimationEvent* event) override;
    virtual void processAnimationSignal(const SAnimationEvent* event);
    virtual int getLeftFootBone() { return -1; }
    virtual int getLeftToeBone() { return -1; }
    virtual int getRightFootBone() { return -1; }
    virtual int getRightToeBone() { return -1; }
    virtual int getGroundTypeForFootstepSfx() { return groundType; }
    // Plays the footstep of the ground under the character at the bone;
    // false when nothing played.
    virtual bool playFootstep(int signal, int bone);
    // Developer display of the playing animations above the model, while
    // "Show Animations Info" (channel 0) or "Show Animation Channels Info"
    // (every channel) is on.
    virtual void addDebugAniToDisplayList(CDisplayList& list);
    void endCinematControl() override;
    void onCinematApplied(bool applied) override;
    // Syncing: the master leads, the slave plays its animation after it.
    // False with the reason in error.
    static bool startSyncingAnimation(CCharacter* master, CCharacter* slave, const char* animName, String& error);
    bool startSyncingAsSlave(CCharacter* master, int animation, String& error);
    // Ends a sync: the master forgets its slave; the slave forgets its
    // master and gets back its priority, physics mode, character collision
    // and upright angles. Either may be null.
    static void stopSyncingAnimation(CCharacter* master, CCharacter* slave);
    // The skeleton's animation of that name; -1 when absent.
    virtual int resolveAnimationForSyncing(const char* name);
    virtual bool okToSyncMe();
    CCharacter* getSyncMaster() const { return syncMaster; }
    CCharacter* getSyncSlave() const { return syncSlave; }
    // Ends any sync the character is part of, so that its partner keeps no
    // pointer to it (the destructor calls it).
    void releaseSyncLinks();
    // ==== Body, motors, geoms and physics modes (character_body.cpp).
    // The body exists from setup to killBodyAndGeom; its two motors hold it
    // upright and carry the motor-driven move; three geoms (main capsule or
    // cylinder, short cylinder, cylinder) answer physics contacts.
    enum EPhysicsMode {
        ePhysicsMode_Motor = 0,      // unlocked, motors attached: moves drive the linear motor
        ePhysicsMode_Kinematic = 1,  // locked, motors detached: swept move, position set directly
        ePhysicsMode_Free = 2,       // unlocked, motors detached: left to the physics world
    };
    // False (with a warning naming the character) for a radius below 0.25
    // or a height below 0.25 other than kCharacterNoHeight; a capsule too
    // short for its two caps becomes a cylinder.
    virtual bool verifyCollisionSetup(CStrList& warnings);
    virtual void killBodyAndGeom();
    virtual void computeCog();
    virtual void createBody();
    virtual void createGeom();
    virtual void createBallGeom() {}
    virtual void setCollideBits();
    virtual void enableGeoms(bool on);
    virtual bool shouldGeomsBeEnabled();
    virtual void updateGeom();
    // Puts the body at the actor and stops both motors.
    virtual void setSimPos();
    // Nothing when mode is the current one.
    virtual void setPhysicsMode(int mode);
    // The actor follows the body (outside the kinematic mode); a body
    // beyond +-kCharacterMaxCoordinate is refused with a warning and put
    // back at the actor's last good place.
    virtual void simUpdate();
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    void warpTo(const CVector& position, const CMatrix& rotationMatrix, bool unused) override;
    virtual void warpTo(const CVector& position, const CMatrix& rotationMatrix);
    // Moves the pose by xform (network position correction).
    virtual void teleport(const CXForm& xform);
    virtual void getCapsule(CVector* a, CVector* b, float* radius);
    virtual void getCylinder(CVector* a, CVector* b, float* radius);
    bool collideWithMe(CCollisionInfo& query) override;
    virtual bool collideWithMyGeomShape(CCollisionInfo& query);
    // The motor-driven move: target velocity move x impulse scale plus the
    // ground velocity, with force limits.
    virtual void updateBodyForDisp(CVector& move);
    // Stores the move as the frame's animation displacement.
    virtual void updateBodyForDisp(CVector& move, float dt);
    virtual void updateBodyForRotation(CQuat& q, float dt);
    virtual void processNotifyContactCallBack(const dxJointContactGroup* group);
    static void notifyContactFunc(void* context, const dxJointContactGroup* group);
    static void bodyMovedFunc(void* context);
    bool isJumping() const override;
    virtual bool isCollisionDisabled();
    // False while the animation plays its no-gravity range or the AI flies
    // the character (flight mode 1).
    virtual bool shouldAddGravity();
    CVector getInertialVelocity() override;
    void attachNotify() override;
    void detachMe() override;
    // The height the body, geoms and shape queries use: the capsule
    // height, or kCharacterDefaultBoxHeight while it is not above 0.
    float getShapeHeight() const;
    // The physics contacts' view of a character (body centre of gravity,
    // the frame's movement); false for other actors.
    static bool contactRecord(CActor* actor, float cog[3], float movement[3]);

    // ==== Kinematic move and floor (character_move.cpp).
    // The frame's move: the animation's displacement on the floor, the fall
    // velocity in the air.
    virtual void handleCollisionDetection(float deltaT, bool useAnimationMove);
    // Carries out a move: the motor outside the kinematic mode, else a
    // swept slide, the floor stick and the fall limit. A NaN or infinite
    // move is refused with a warning; the character stays where it was.
    virtual void collisionDetection(CVector& move);
    // Slides along what the swept shape hits, at most `iterations` passes.
    void bumpAround(CVector move, int iterations);
    // The floor under the character, probed once per change of position.
    float getFloorHeight() override;
    // In the kinematic mode: feet within kCharacterOnFloorTolerance of the floor
    // (give or take float rounding); in the others always.
    bool isOnFloor();
    void notifySetGeometryChanged(const CVector& point, float radius) override;
    void stopRestingOnActor() override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override {}
    virtual bool shouldTurnoffCollision() { return false; }
    // Off: empties the ignored list. Back on: ignores every character it
    // overlaps until they come apart.
    void disableCharacterCollision(bool disable);
    bool shouldCollideWithCharacter(CCharacter* other);
    bool isIntersectingCharacter(CCharacter* other);
    // Drops the ignored characters that no longer overlap (the autonomy
    // step calls it each frame); empties the list while collision is off.
    void refreshIgnoredCharacters();
    // Takes this character out of the other characters' ignored lists
    // (the destructor: no list keeps a pointer to a gone character).
    void leaveIgnoredLists();
    // Dead state and death: setDeadState and dieNow, with the senses.

    // ==== Network data (character_net.cpp); see character_net.h. No
    // network is ever started in this program, so nothing reaches these.
    // The position and orientation records ("PositionData", "OrientData").
    class CNetVar_PositionData {
    public:
        static int32_t propertyIndex;
        virtual ~CNetVar_PositionData() {}
        virtual void* getData() { return &data; }
        // The character's position and its body's average linear velocity
        // (zero without a body).
        virtual void update(CEntity* entity);
        SCharacterPositionNetData data = {};
    };
    class CNetVar_OrientData {
    public:
        static int32_t propertyIndex;
        virtual ~CNetVar_OrientData() {}
        virtual void* getData() { return &data; }
        // The character's Euler angles and its body's average angular
        // velocity (zero without a body).
        virtual void update(CEntity* entity);
        SCharacterOrientNetData data = {};
    };
    static CNetEntityClassType NetCCharacter_networkPropertyList;
    static int32_t modelNetDataIndex, movementRequestNetIndex;
    // Adds the four networked properties to the class (initClass).
    static void registerNetworkProperties();
    void onSyncFrameBegin(float dt) override;
    void onSyncFrameEnd() override;
    void sendJoinProgressUpdate() override;
    float getNetworkPriority(SNetViewerInfo& viewers) override;
    // Animation channel records of "modelNetData".
    SCharacterModelNetData modelNetData = {};
    CNetVar_PositionData positionData;
    CNetVar_OrientData orientData;
    CVector movementRequestNet = CVector(0.0f, 0.0f, 0.0f);
    // Seconds since the position and the orientation were last received or sent.
    float positionNetTimer = 0.0f, orientNetTimer = 0.0f;

    // ---- Soft body and cloth: going limp into the soft body, getting up
    // again, and the cloth step.
    // A soft body exists and runs.
    bool isSoftBodyActive() override;
    // Starts the soft body from the current pose with an optional impulse
    // (body space) at an optional point; nothing without a soft body. The
    // bone is not used.
    virtual void startSoftBodySim(CVector* impulse, CVector* point, int bone);
    // Stops the soft body when there is one (spawn, stopProcessing).
    void stopSoftBodySim();
    // The frame step while the soft body runs: the actor follows the root,
    // and the character gets up once the body rests (or is stuck).
    virtual void processSoftBodySim(float deltaT);
    // Physics mode 1 while limp; mode 0 and no animation blend after.
    virtual void onSoftBodySimStart();
    virtual void onSoftBodySimStop();
    // Whether a soft body that stops moving counts as stuck.
    virtual bool earlyOutFromSoftBodySim() { return false; }
    // The get-up animation and its tween (animation 1, no tween here).
    virtual int getGetupFromSoftbodyAni(float& tween);
    // True when the character lies face up (the get-up turns by pi).
    virtual bool getGetupFromSoftbodyDir();
    // The soft body's contact callback; the context is the character.
    static void notifySBSContactFunc(void* context, const dxJointContactGroup* contacts);
    // Contacts of the soft body's bones: platform contact time, pending
    // impacts and hits that hurt.
    virtual void processSoftBodyCollisionCallBack(const dxJointContactGroup* contacts);
    // The cloth step at getClothFidelity(): nothing for 0; a fidelity
    // beyond 3 is fatal.
    void processClothSim(float deltaT);

    // ---- Senses, talking, damage and death.
    // The eye in world space: the head bone's origin, else 5.5 feet up.
    virtual CVector getEyeWPos();
    // fov in degrees from straight ahead to either side; 360 or more sees
    // all round. Rooms, cone, then a clear ray from the eye (none within a
    // foot).
    virtual bool canSeeActor(CActor* actor, float fov);
    // A clear ray from the eye to 0.6 feet short of the point.
    virtual bool canSeePoint(const CVector& point);
    CVector getLookAtPoint() override;
    CVector getFocusPoint() override;
    int getAimPointList(CVector* points) override;
    virtual const char* getTagNameForAiming(int item) { return "R_hand"; }
    // Speaks a line: its sound, else a time estimated from its text; the
    // seconds the caller may wait. A dead or disabled character says
    // nothing (0).
    float startTalking(const CDialogDatabaseEntry& entry);
    float startTalking(HSound sound, const char* name);
    const CDialogDatabaseEntry* getCurrentDialog() const { return currentDialog; }
    // Refuses its own and (while syncing) all damage; remembers what it
    // took for 2 seconds.
    bool getHurt(SDamageInfo& damage) override;
    // Physics hits faster than 10 ft/s along the normal, as damage (only
    // with the developer variable on).
    bool convertCollisionToDamage(int count, SCollisionNotify* notifies) override;
    // The dead state while enabled, 2 (dead) while disabled.
    int getDeadState() override;
    virtual void setDeadState(int state) { deadState = state; }
    virtual bool shouldIDieNow() { return false; }
    // Calls the death event with the character.
    virtual void dieNow();
    // Calls the event with the character and a String holding name.
    void callEventCommandPassingThisAndDestName(const CEventCommand& event, const char* name);

    // ---- Properties and script interface (character_script.cpp).
    // The level properties of the class: model, character info file, death
    // and AI initialisation events, spawn type, then the networked ones.
    static void initProperties();
    // The 35 script methods, in their exported order.
    static void initClass_IMPL();
    // Ends the current line: the talking sound stops (unless a lip-sync
    // driver owns it) and is forgotten, the talk time is 0.
    void stopTalking(bool now);
    // While the talking sound plays or the talk time lasts.
    bool isTalking() const;
    // Plays the skeleton's animation of that name as the script animation;
    // nothing for a name the skeleton lacks.
    void setScriptAnimation(const char* animationName, bool useSkelFileExit);
    // Frames / frame rate of the skeleton's animation of that name; 0 when
    // there is none.
    float getAnimationLength(const char* animationName) const;
    // Whether channel 0 plays an animation of the turn range.
    bool isPlayingTurnAni() const;
    // Renames the character to a unique name starting with the prefix.
    void setNewSpawnName(const char* prefix);
    // The exit flag of the script animation (its skeleton file's exit).
    bool scriptAnimationUseSkelExit = false;

    // ---- The model and its looks.
    // The character's own model instance (level property "modelInstance").
    CDeformableModelInstance ownModel;
    // The instance animated: the one given, or ownModel after setup.
    CDeformableModelInstance* modelInstance;
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CCharacterInfo* charInfo;
    CCharacterInfoVariant* variant;
    // The two words the game view reads; the first is the view mode.
    int32_t viewWords[2];

    // ---- Movement and contacts (the body and move code's).
    int32_t groundType;
    bool touchingWorld, touchingOther;
    float deltaHeading, pendingDeltaHeading;
    CVector push, velocity, groundVelocity;
    bool characterCollisionDisabled;
    int32_t ignoredCount;
    CCharacter* ignoredCharacters[kCharacterMaxIgnored];
    int32_t contactCount;
    SCharacterContact contacts[kCharacterMaxContacts];
    int32_t collisionShape;
    float capsuleRadius, capsuleHeight;
    float floorHeight;

    // ---- Voice.
    HSound voiceSounds[kCharacterVoiceSituations];
    int32_t voiceBone;
    HSoundInstance talkingSound;
    float talkTime;
    SCharacterVoiceSituation voiceSituations[kCharacterVoiceSituations];
    CLipSync* lipSync;
    CVector viewPosition, viewDirection;

    // ---- Animation, body and soft body.
    int32_t animRanges[kCharacterAnimRanges];
    CClothSim* cloth;
    dxBody* body;
    dxJoint* linearMotor;
    dxJoint* angularMotor;
    dxGeom* mainGeom;
    dxGeom* shortCylinderGeom;
    dxGeom* cylinderGeom;
    dxGeom* spareGeom;
    int32_t physicsMode;
    bool bodyLocked;
    bool softBodyStartRequest;
    CVector softBodyImpulse, softBodyPoint, softBodyDirection;
    int32_t softBodyBone;
    float softBodyBlendTime;
    int32_t softBodyAttackId;
    float softBodyDamage;
    int32_t softBodyDamageKind;
    CVector softBodyStillPos;
    float softBodyStillTimer;
    float softBodyImpactCooldown;
    bool softBodyImpactPending;
    int32_t softBodyImpactBone;
    CVector softBodyImpactPoint, softBodyImpactNormal, softBodyImpactVelocity;
    HSound footstepSounds[kCharacterFootstepSounds];
    float animSpeed;
    float damageTaken;
    CVector lastPos;
    CEulerAngles lastOrient;
    float softBodyHitSpeed;
    int32_t deadState;
    CEventCommand deathEvent;

    // ---- Behaviour.
    float turnBudget;
    float splineSpeed;
    float actionTimer;
    int32_t scriptAnimation;
    int32_t scriptAnimationControl;
    int32_t walkMode;
    CEntityHandle<CActor> lookAtTarget;
    CCameraPathActor* followedSpline;
    int32_t splineEndEvent;
    SCharacterCommand commands[kCharacterCommandRecords];
    int32_t headBone;
    CCharacterLookatController lookat;
    CVector movementRequest;
    int32_t controlFlags;
    int32_t localPlayerIndex;
    CEventCommand aiInitEvent;
    CAiControllerBase* aiController;
    bool spawned;
    CEventCommand walkEndEvent;
    CEventCommand furtherEvents[2];
    float damageMemoryTimer;
    float timers[4];
    int32_t dying;
    int32_t spawnType;
    CCharacter* syncMaster;
    CCharacter* syncSlave;
    int32_t savedProcessPriority, savedPhysicsMode;
    // Time the soft body has touched a platform, while running is set.
    float contactTimer;
    bool contactTimerRunning;

    // Look-at setting saved and replaced by the cinematic look-at event.
    int32_t lookAtSetting;

    // ---- Look-at controller (character_lookat.h): seconds to the next
    // scan of the characters around (the controller counts it down).
    float lookAtScanTimer = 0.0f;

    // The last animation request started.
    CAnimInfo currentAnimation;
    const CDialogDatabaseEntry* currentDialog = nullptr;

private:
    // Caches the voice sounds of the enabled situations and the footsteps.
    void cacheSounds();
    bool setupModel(String& error, CStrList& warnings);
};

// The actor as a character (of CCharacter's class or one derived from it),
// or null when it is none.
inline CCharacter* asCharacter(CActor* actor)
{
    return actor && asActorBase(actor)->isOfTypeHash(CCharacter::registryEntry.nameHash)
               ? static_cast<CCharacter*>(actor)
               : nullptr;
}

// Fills the actors' character services (engine/actors/character_services.h)
// with this class; the program's start-up calls it.
void installCharacterServices();
void uninstallCharacterServices();
