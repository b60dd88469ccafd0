// CPhysicsObjectBase: the engine's damageable rigid-body actor.
//
// A physics object names a physics-object definition (engine/physics/
// physobj_def.h). From it the object builds one rigid body in the main
// world, one geom per collision part, a status record per component and a
// status word per logical part, and the mass distribution of the parts that
// are present. It then lives as a physics body: the simulation moves it,
// damage, impulses and scripts wake it, up to four joints join it to other
// bodies, damage breaks it into chunks (new physics objects made at run
// time, "TPO%d"), gibs and debris, it plays its contact sounds, draws its
// visible parts (fading out during the last second of a debris life time)
// and saves and restores its state.
//
// The class is abstract (no create function); the game's CPhysicsObject
// derives from it. The body, geoms and joints belong to the object and are
// destroyed by freeSimStuff (and the destructor). Definitions are shared:
// the damage pass uses one scratch word per component of the definition,
// so two damage passes never interleave. Wake-ups caused during a damage
// pass are queued (at most kWakeUpListSize) and carried out when it ends.
// Main thread only (set-up while loading, everything else inside the game
// loop; the body callbacks run inside the physics step on the main thread).
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/script/event_command.h"
#include "sound/hsound.h"

class CCollisionInfo;
class CDisplayList;
class CDisplayListNode;
class CEntityClassTypeRegistry;
class CInStream;
class COutStream;
class CPhysicsObject;
struct CPhysicsObjectComponent;
class CPhysicsObjectDefinition;
class CPhysicsObjectProperties;
class CStrList;
struct Mass;
struct SCollisionNotify;
struct SDamageInfo;
struct SDisplayListCallbackInfo;
struct SJointData;
struct SModelDisplayListData;
struct dxBody;
struct dxGeom;
struct dxJoint;

// One per component of the definition.
struct SComponentStatus {
    int16_t enabled;      // non-zero while the component belongs to this object
    int16_t damageState;  // 0 undamaged up to the component's damage-state count
    float hitPoints;
};

// Bits of a logical part's status word; 0 means off (the geom destroyed).
enum : uint32_t {
    kPartStatusDrawn = 0x1,
    kPartStatusCollidable = 0x2,
    kPartStatusRemoved = 0x4,
    kPartStatusHeldBack = 0x8,  // neither drawn nor collidable, geom kept
};

// Bits of CPhysicsObjectBase::physicsFlags.
enum : int32_t {
    kPhysicsFlagAnchored = 0x1,       // set by updatePartStatus
    kPhysicsFlagLockedInPlace = 0x2,  // script lockInPlace
};

// The developer switch word that hides every physics object.
constexpr int kCheatHidePhysicsObjects = 1;
// Developer flag: temporary chunks live on (nothing in the game sets it).
extern uint8_t gMegaDamage;

// Scratch marks of the damage pass (the definition's per-component word).
enum : int32_t {
    kComponentMarkFree = 0,
    kComponentMarkUnavailable = 1,
    kComponentMarkKept = 2,
    kComponentMarkToss = 4,
    kComponentMarkQueued = 8,
};

// The movement data of one object as a networked game would send it. This
// program has no network layer: the record is filled and registered but
// never sent.
struct SPhysicsObjectMovementData {
    CVector position;
    CVector velocity;         // the body's average linear velocity
    CEulerAngles angles;
    CVector angularVelocity;  // the body's average angular velocity
};

class CPhysicsObjectBase : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCPhysicsObjectBase_networkPropertyList;

    // Joint slots of one object.
    static constexpr int kMaxJoints = 4;
    // Wake-ups a damage pass may defer; more are carried out at once.
    static constexpr int kWakeUpListSize = 1000;
    // Geom category of physics objects, and the one collide bit they lack.
    static constexpr uint32_t kCategoryBits = 4;
    static constexpr uint32_t kCollideBits = ~uint32_t(0x20000);
    // Heights below this kill the object.
    static constexpr float kFallOutHeight = -1000.0f;
    // Coordinates at or beyond this size stand for "no point".
    static constexpr float kNoPointCoordinate = 999999.0f;
    // Contacts are reported from this relative speed up.
    static constexpr float kContactNotifyThreshold = 5.0f;
    // Seconds before another impact sound may start.
    static constexpr float kImpactCooldown = 0.5f;
    // Rolling must last this long before the roll sound starts.
    static constexpr float kRollSoundDelay = 0.25f;
    // Spin (radians per second) at or below which an object is not rolling.
    static constexpr float kRollSpinThreshold = 0.5235988f;
    // Bytes the class adds to the actor base's saved state, besides 8 per
    // component and 4 per logical part.
    static constexpr int kSaveStateFixedSize = 101;
    // Whole-object and queue limits of the damage pass.
    static constexpr int kDamageQueueSize = 100;

    // The networked movement record ("MovementData").
    class CNetVar_MovementData {
    public:
        static int32_t propertyIndex;
        virtual ~CNetVar_MovementData() {}
        virtual void* getData() { return &data; }
        // Fills the record from the actor's pose and its body's average
        // velocities (zero without a body).
        virtual void update(CEntity* entity);
        SPhysicsObjectMovementData data = {};
    };

    CPhysicsObjectBase();
    ~CPhysicsObjectBase() override;

    // Registers the class record, its properties and its script methods.
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    // The script class and its methods (again for each new script machine).
    static void initClass_IMPL();

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // ---- Virtual operations the class adds, in slot order.
    virtual void setDefaults();
    // Whether the object must stay in the process list.
    virtual bool needsToProcess();
    // Moves the object and its body at once, dropping its motion.
    virtual void warpTo(const CVector& position, const CMatrix& rotationMatrix);
    using CActorBase::warpTo;
    virtual void setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node, SModelDisplayListData* data);
    // The force and torque of one physics step from the collected impulses.
    virtual void calculateFM(CVector& force, CVector& torque, float dt);
    virtual void onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* info);
    virtual void die();
    virtual bool blocksLineOfSight() const { return blockLineOfSight; }
    virtual float collisionToDamageGetColliderInvMass(SCollisionNotify* note);
    virtual bool bCollideWithMeFilter(CCollisionInfo& query);
    virtual void notifyBodyMoved();
    virtual void onDamageChangedGeometry(const SDamageInfo* info) {}
    // The joint in the first free slot; null when all four are taken or
    // the joint cannot be made.
    virtual dxJoint* addJoint(SJointData* data);
    // Destroys a joint this object holds; anything else does nothing.
    virtual void removeJoint(dxJoint* joint);
    virtual void removeAllJoints();
    // A run-time object goes back to the game base's transient recycler.
    virtual void addToTransientRecycler();

    // ---- Base operations overridden.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    // Loads the definition (unless one is set already, as for chunks),
    // builds body and geoms; false with the error of the failing step.
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    void prepareRender(bool visible) override {}
    void setMipDemand(int demand) override {}
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& info) override;
    bool convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    void attachNotify() override;
    void detachMe() override;
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    // Reads the whole record before it changes anything: a short record
    // fails with the field's name and leaves the object as it was.
    bool loadState(CInStream& in, String& error) override;
    dxBody* getODEBody(CVector* cogOut) override;
    CVector getBodyCog() override { return cog; }
    float getMass() override;
    CVector getAngularVelocity() override;
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override;
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) override;

    // ---- Non-virtual operations.
    float getHitPoints() const { return hitPoints; }
    // hitPoints over the definition's total (0 without a definition).
    float getHitPointsPct() const;
    // Wakes the body (deferred during a damage pass).
    void wakeUp();
    // Script lockInPlace: holds the body (true) or lets it go (false).
    void lockInPlace(bool lock);
    // Body unlocked only while the object may simulate and is not locked in
    // place; geoms of collidable parts enabled, removed parts' geoms
    // destroyed, the rolling geom chosen.
    void enableBodyAndGeoms();
    void updateMassDistribution();
    // The mass of the parts still on the object (not removed or held back).
    void sumLiveMass(Mass* total) const;
    // Body at R.cog + pos with rotation R.
    void positionBody();
    // Destroys joints, body and geoms.
    void freeSimStuff();
    // Every existing geom's collide bits become mask & (bits | current).
    void maskCollideBits(int mask, int bits);
    bool setupDefinition(String& error);
    // The radius of a round geom of the description's shape (sphere,
    // capsule, cylinder); -1 for other shapes.
    static float roundGeomRadius(dxGeom* g, int type);
    void setupContactNotify();

    // Damage (physics_object_damage.cpp).
    bool damageComponents(const SDamageInfo& info);
    void tossMarkedComponents(const SDamageInfo* info);
    void tossComponent(int component, const SDamageInfo* info);
    void isolationCheck();
    void floodfillEnabledComponents(int component, int mark);
    void gibComponent(const CPhysicsObjectDefinition* def, int component, const SDamageInfo* info);
    void updatePartStatus();
    // The anchored bit and the bounding box from the current statuses;
    // false when no part is left to draw or collide.
    bool updateAnchorAndBounds(bool intact);
    // After a load: the mass of the live parts when the saved body says so.
    void restoreMassCentre(const float* bodyPosition);

    // A strength that is not a number counts as none: it would otherwise
    // spend every hit point (the spent amount is clamped to the hit points)
    // or stop the damage pool from ever filling.
    static void dropNaNDamage(SDamageInfo& info);

    // The properties record of the definition (null without one).
    const CPhysicsObjectProperties* getProperties() const;

    // A run-time physics object of the class (default "CPhysicsObject")
    // from the recycler or new, named "TPO%d" when new; null when the class
    // makes no CPhysicsObject, or when its set-up fails (a warning is
    // logged and the object is put back).
    static CPhysicsObject* createTransient(CPhysicsObjectDefinition* def, const CVector& position,
                                           const CMatrix& rotationMatrix, const char* className = nullptr);
    // Transient names restart at "TPO0" (each game-loop start).
    static void reset() { nextTransientID = 0; }
    // Carries out the wake-ups deferred by a damage pass.
    static void flushWakeUpList();

    // Static body callbacks (context: the object).
    static void bodyMovedCallback(void* context);
    static void derivativeCallback(void* context, float* force, float* torque, float dt);
    static void physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info);

    // ---- Data.
    FastString definitionName;
    Array<SComponentStatus> componentStatus;
    Array<uint32_t> logicalPartStatus;
    CPhysicsObjectDefinition* definition;
    Array<dxGeom*> childGeoms;
    bool goTransparent;
    bool renderInFarShadowMap;
    bool blockLineOfSight;
    float accumulatedDamage;
    float dieTimer;
    HSoundInstance impactSound;
    HSoundInstance slideSound;
    HSoundInstance rollSound;
    HSoundInstance rollStopSound;
    HSoundInstance slideStopSound;
    dxBody* body;
    dxJoint* joints[kMaxJoints];
    int32_t physicsFlags;
    int32_t rollGeom;
    float rollTime;
    float impactCooldown;
    int32_t contactState;  // 0 none this frame, 1 touching, 2 sliding
    CEventCommand breakEvent;
    CVector pendingImpulse;
    CVector pendingAngularImpulse;
    CVector cog;
    uint32_t collideBits;
    uint32_t categoryBits;
    float hitPoints;
    bool dieCalled;
    CNetVar_MovementData movementData;
    float timeSinceSent[1];

    // Shared by every physics object.
    static CPhysicsObjectBase* wakeUpList[kWakeUpListSize];
    static int wakeUpCount;
    static bool wakeUpNow;
    static CPhysicsObjectBase* transferGeomsFromParentDuringSetup;
    static int nextTransientID;

protected:
    // The spreading damage pass over the first count components.
    bool spreadDamage(const SDamageInfo& info, int count);
    // The joint a description asks for, attached to this body and the
    // other actor's (or the world); null for a bad description.
    dxJoint* createJoint(SJointData* data);
    // Wakes the body's island when it sleeps or is locked.
    void activateBody();
    // Zero velocities, forces and collected impulses.
    void stopMotion();
};

// Script proxies of the class's methods.
void CPhysicsObjectBase_getHitPoints_proxy(void* frame);
void CPhysicsObjectBase_addJoint_proxy(void* frame);
void CPhysicsObjectBase_removeJoint_proxy(void* frame);
void CPhysicsObjectBase_removeAllJoints_proxy(void* frame);
void CPhysicsObjectBase_getHitPointsPct_proxy(void* frame);
void CPhysicsObjectBase_wakeUp_proxy(void* frame);
void CPhysicsObjectBase_lockInPlace_proxy(void* frame);
