// CPlatform: a model that travels along a camera path under the control of
// level scripts. It waits at the start or the end of the path, moves when a
// condition or a script call tells it to, stops on a condition, can loop or
// run once only, plays start, stop and running sounds and raises script
// events on arrival and while it moves.
//
// param is the time along the path (0 .. the path's total time). With a
// physics body (geomType non-zero) the platform is driven towards the path
// pose each frame by a linear and an angular motor, so it pushes bodies;
// the body's moved callback (simUpdate) then places the actor, and the
// actor base carries the actors resting on it. Without a body it is placed
// on the path directly. A platform attached to another platform slides
// along its own path until its "male" tag meets the parent's "female" tag.
//
// The platform owns its model instance, geom container, body and motors;
// setup rebuilds them, the destructor destroys them. The path is held by
// handle and re-read on use, so a path deleted during the level leaves the
// platform with no path (every path step then does nothing). A moving
// platform with a damage style keeps a fresh attack id (a new one every
// kDamageAttackSeconds) but hurts nothing: what it sweeps is not looked
// for. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/render/model_cache.h"
#include "engine/script/event_command.h"
#include "sound/hsound.h"

class CCameraPathActor;
class CEntityClassTypeRegistry;
class CGeomContainer;
struct dxBody;
struct dxJoint;

enum EPlatformState {
    ePlatformState_AtStart = 0,
    ePlatformState_AtEnd = 1,
    ePlatformState_Stopped = 2,
    ePlatformState_MovingToEnd = 3,
    ePlatformState_MovingToStart = 4,
};

// Values of CPlatform::modelType.
enum EPlatformModelType {
    ePlatformModel_Drawn = 0,
    ePlatformModel_CollisionOnly = 1,
    ePlatformModel_None = 2,
};

class CPlatform : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class, its member and its methods (initClass exports them).
    static void exportScriptClass();

    // Process priority and radius of every platform.
    static constexpr int32_t kProcessPriority = 50;
    static constexpr float kProcessRadius = 900.0f;
    // A move shorter than this (squared) locks the body instead.
    static constexpr float kLockDistanceSq = 0.0001f;
    // Geom filter bits of the body's geoms.
    static constexpr int kCategoryBits = 0x1000;
    static constexpr int kCollideBits = 0x56;
    // Force limit of both motors.
    static constexpr float kMotorForce = 10000.0f;
    // Seconds an attack id of a moving platform with a damage style lasts.
    static constexpr float kDamageAttackSeconds = 3.0f;

    CPlatform();
    ~CPlatform() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return kProcessPriority; }
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    void attachParentMovedNotify(const CXForm& parentXform) override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override;
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    CVector getInertialVelocity() override;

    // ---- Operations the platform adds.
    virtual int shouldWeGoTransparent() { return goTransparent; }
    // Builds the body, geoms and motors; nothing for geomType 0. False with
    // the geom container's message.
    virtual bool createODEStuff(String& error);

    // ---- Motion.
    // Clamps the goal to 0 .. total, picks the direction, the rate (> 0
    // given; < 0 the default of the direction; 0 kept), plays the start
    // sound and unlocks the body.
    void startMoving(float goal, float rate);
    // Unless already stopped: stopped, and the stop sound.
    void stopMoving();
    // Sets param (not clamped); a platform at either end becomes stopped.
    void setParameter(float value);
    void moveToStart();
    void moveToEnd();
    void moveToNextKey(float rate);
    void moveToPrevKey(float rate);
    void moveToKey(int keyIndex, float rate);
    // The path's total time, 0 without a path.
    float getPathTotalTime();
    // Places the platform at param on the path: directly (warp, no body, a
    // locked body) or by motor velocities. Nothing without a path.
    void positionPlatform(bool warp);
    // The body's moved callback: the actor takes the body's pose.
    void simUpdate();
    // Slides param until the male tag (maleLocal, in the platform's frame)
    // is nearest target; needs a path of two keys or more.
    void computeAttachPositionAlongPath(const CVector& target, const CVector& maleLocal);
    // The path named by hPathActor when it is a camera path, else null;
    // refreshes the script-visible pathActor word.
    CCameraPathActor* getPath();

    // ---- Level properties and state, in declaration order.
    CModelInstance modelInstance;
    int32_t state;
    int32_t groundType;
    float param;
    float goalParam;
    float movementRate;
    float forwardMovementRate;
    float backwardMovementRate;
    CEntityHandle<CActor> hPathActor;
    // The resolved path as a script word ("@CCameraPathActor pathActor").
    uint32_t pathActor;
    CEventCondition toStartCondition;
    CEventCondition toEndCondition;
    CEventCondition stopCondition;
    CEventCommand arriveAtEndEvent;
    CEventCommand arriveAtStartEvent;
    DynamicString startSound;
    DynamicString stopSound;
    DynamicString activeSound;
    HSound stopSoundHandle;
    HSound startSoundHandle;
    HSound activeSoundHandle;
    HSoundInstance activeSoundInstance;
    int32_t oneShot;
    int32_t plotAsBoxInShadow;
    int32_t plotInShadowFlag;
    CEventCommand movingEvent;
    int32_t goTransparent;
    bool alwaysVisible;
    bool ignoreRot;
    float m_fWeightInLBS;
    bool pushCamera;
    int32_t loop;
    int32_t damageStyle;
    int32_t damageType;
    CVector lastPathPos;
    float damageTimer;
    int32_t attackId;
    CGeomContainer* geomContainer;
    int32_t geomType;
    int32_t geomMaterial;
    CVector bodyOffset;
    dxBody* body;
    dxJoint* angularMotor;
    dxJoint* linearMotor;
    int32_t modelType;

private:
    void destroyODEStuff();
    void playStartSound();
    void playStopSound();
    // Arrival at an end: the event, then the one-shot rule.
    void arrive(CEventCommand& event);
    void advanceParam(float step);
    void stepMovingToEnd(float dt, float total, bool* moving);
    void stepMovingToStart(float dt, float total, bool* moving);
    // The start time of key k clamped to the path's keys; -1 without a path.
    float keyStartTime(int key);
    // The key position of param (index plus fraction); 0 without a path.
    float keyPositionOfParam();
    // Places the geoms at the actor's pose (bodyOffset applied).
    void placeGeoms();
    bool collideWithMyMesh(CCollisionInfo& query);
};

// The platform's body moved callback (context: the platform).
void platformBodyMoved(void* context);
