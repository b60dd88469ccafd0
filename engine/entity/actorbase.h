// CActorBase: the engine base of every placeable actor (triggers, props,
// dancers, cameras, the dance game's managers). Concrete classes derive from
// the project's actor base CActor, whose only base is CActorBase, so an
// actor's CActor and CActorBase views share one address (asActor,
// asActorBase).
//
// An actor is constructed (by class name from a level file or a script),
// reads its level properties, is listed and named by the game base, set up
// (setupGracefully / setupUngracefully) and then enabled or disabled by its
// createStatus word. While enabled and set up it is filed in the level's
// BSP; the game base's process list calls startProcessing, process,
// processAutonomy and stopProcessing. Destruction releases the sound game
// object, the BSP filing, attachments, riders and list links and leaves
// createStatus == kCreateStatusDestroyed.
//
// Invariants: `rotation` always equals the matrix of `orient`;
// `worldBoundsCenter` is always pos + rotation x centre(boundingBox); an
// actor is in at most one game-base list, and prevLink points at the link
// that points at it. Services of the game base, the portal set and the
// sound layer are reached through the seams of actorbase_hooks.h.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/net_pack.h"
#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/script/event_command.h"

class CActor;
class CActorBase;
class CBreaker;
class CCollisionInfo;
class CDisplayList;
class CEventBase;
class CDisplayListNode;
class CInStream;
class COutStream;
struct SDisplayListCallbackInfo;
struct dxJointContactGroup;
class CDeformableModelInstance;
class CDevMenuNode;
class CModelInstance;
class CStrList;
struct SCollisionNotify;
struct SDamageInfo;
struct dxBody;

inline CActor* asActor(CActorBase* actor) { return reinterpret_cast<CActor*>(actor); }
inline const CActor* asActor(const CActorBase* actor) { return reinterpret_cast<const CActor*>(actor); }
inline CActorBase* asActorBase(CActor* actor) { return reinterpret_cast<CActorBase*>(actor); }
inline const CActorBase* asActorBase(const CActor* actor) { return reinterpret_cast<const CActorBase*>(actor); }

// Bits of CActorBase::actorFlags; the bits not named here belong to derived
// classes.
enum : uint32_t {
    kActorFlagRenderable = 0x1,      // drawn while enabled
    kActorFlagCollidable = 0x4,      // tested by world collision queries
    kActorFlagWantsProcessing = 0x8, // may enter the process list when in range
    kActorFlagProcessing = 0x10,     // in the process list
    kActorFlagAlwaysProcess = 0x20,  // enters the process list at any distance
    kActorFlagDynamic = 0x40,        // created at run time (template or network)
    kActorFlagCinematControl = 0x80, // driven by a cinematic
    kActorFlagAllRooms = 0x200,      // drawn whatever rooms are visible
    kActorFlagsDefault = kActorFlagRenderable | kActorFlagWantsProcessing,
};

// Values of CActorBase::createStatus; any other value is neither enabled nor
// disabled, and enable requests then change nothing.
enum : uint32_t {
    kCreateStatusEnabled = 0x0078A123,
    kCreateStatusDisabled = 0x06F3874E,
    kCreateStatusDestroyed = 0x0495FD67,
};

// Values of CActorBase::setupState.
enum : int32_t {
    kActorSetupFailed = -1,
    kActorSetupNone = 0,
    kActorSetupInProgress = 1,
    kActorSetupDone = 2,
};

enum EStopProcessingReason : int32_t {
    eStopProcessingReason_Disabled = 0,
    eStopProcessingReason_OutOfRange = 2,
};

// Argument of restingOnActorNotify.
struct SRestingOnActorNotify {
    int32_t type;                // 0: stop resting; 1: the support moved
    CVector supportOldPos;       // type 1: the support's pose before the move
    CMatrix supportOldRotation;
    CVector newPos;              // type 1: the rider's new pose
    CMatrix newRotation;
};

// The renderer's statistics record (kept per actor and per render pass;
// the renderer adds to it). Defined here, below the renderer, so that the
// actor can hold one.
struct SRenderStats {
    uint32_t polygons;
    uint32_t vertices;
    uint32_t drawCalls;
    uint32_t textureSelections;
    uint32_t texels;

    void reset() { polygons = vertices = drawCalls = textureSelections = texels = 0; }
};

class CActorBase : public CEntity {
public:
    // Longest actor name plus its terminating zero.
    static constexpr int kNameSize = 32;
    // Rooms an actor's bounding sphere may touch at once.
    static constexpr int kMaxRooms = 8;
    static constexpr int32_t kDefaultProcessPriority = 100;
    static constexpr float kDefaultProcessRadius = 250.0f;
    // Frames before the current one at which a fresh actor counts as last
    // seen, so that it is not "recently visible".
    static constexpr int kNeverVisibleFrames = 999;
    // Positions are valid within +-kMaxCoordinate on each axis.
    static constexpr float kMaxCoordinate = 32767.0f;
    // Smallest extent of a bounding box on each axis.
    static constexpr float kMinBoxExtent = 0.01f;
    // Height of the look-at point above pos.
    static constexpr float kLookAtHeight = 0.25f;
    // Class types that get no sound game object (ancestors match too).
    static const char* const kIgnoredList;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCActorBase_networkPropertyList;

    // Synchronised properties; propertyIndex is -1 until registration.
    class CNetVar_pos {
    public:
        static int32_t propertyIndex;
        // Marks pos changed and stores the value.
        static void setValue(CActorBase* actor, const CVector& value);
    };
    class CNetVar_orient {
    public:
        static int32_t propertyIndex;
    };

    // Network calls; without a network layer they run locally as their
    // execution on a receiving station would.
    class CRPC_net_warpToProxy : public CRPC {
    public:
        // Payload bytes: six half floats (x, y, z, pitch, heading, bank).
        static constexpr int kPayloadBytes = 12;
        static int32_t propertyIndex;
        explicit CRPC_net_warpToProxy(CActorBase* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CActorBase* owner;
    };
    class CRPC_net_enableProxy : public CRPC {
    public:
        static constexpr int kPayloadBytes = 1;
        static int32_t propertyIndex;
        explicit CRPC_net_enableProxy(CActorBase* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CActorBase* owner;
    };

    CActorBase();
    ~CActorBase() override;

    // Registers the class, its properties and its script class.
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    // The script methods of the class.
    static void initClass_IMPL();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool needNetworking() const override { return true; }
    void onNetworkCreated(bool created) override;
    // "createStatus" is read and written as 1 (enabled) or 0 (disabled);
    // every other key goes to the entity's reflected properties.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writePropertyText(const char* tag, COutStream& out, String& error) override;

    // ---- Virtual operations introduced by the actor base, in slot order.
    virtual void onEnabled(bool on);
    virtual bool needPosUpdate() { return true; }
    virtual bool needOrientUpdate() { return true; }
    virtual void net_putOnSplineV(NetHActor path) {}
    virtual void net_takeOffSplineV() {}
    virtual void net_setSplineSpeedAndTimeV(NetHActor path, float speed, float time) {}
    virtual bool putInGame(bool doSetup) { return true; }
    // Moves and turns the actor; either may be null to keep that part.
    virtual void setPos(const CVector* position, const CMatrix* rotationMatrix);
    // Stops resting, then moves to whatever of the pose differs.
    virtual void warpTo(const CVector& position, const CMatrix& rotationMatrix, bool unused);
    virtual void freeHardware() {}
    virtual bool allocHardware(String& error, CStrList& warnings) { return true; }
    // Overrides call the base first; false with the first error in `error`.
    virtual bool setup(String& error, CStrList& warnings);
    virtual void process(float dt) {}
    virtual void processAutonomy(float dt) {}
    virtual void processInterpolation(float dt);
    virtual void startProcessing() { actorFlags |= kActorFlagProcessing; }
    virtual void stopProcessing(EStopProcessingReason reason) { actorFlags &= ~uint32_t(kActorFlagProcessing); }
    virtual int getDefaultProcessPriority() const { return kDefaultProcessPriority; }
    virtual void beginCinematControl() { actorFlags |= kActorFlagCinematControl; }
    virtual void endCinematControl() { actorFlags &= ~uint32_t(kActorFlagCinematControl); }
    virtual void onCinematApplied(bool applied) {}
    virtual int getLocalPlayerIndex() const { return -1; }
    virtual void setLocalPlayerIndex(int index) {}
    virtual void prepareRender(bool visible) {}
    virtual bool isAIObstacle(CActor* other) { return false; }
    // Writes the bounding box into boxes[0]; callers pass room for one.
    virtual int getObstacleBoxCount(CBoundingBox3D* boxes, int capacity);
    virtual bool doIThinkThisIsAnAIObstacle(CActor* other) { return true; }
    virtual void notifySetGeometryChanged(const CVector& position, float radius) {}
    virtual void notifyYouHurtMe(CActor* attacker, const SDamageInfo& damage) {}
    virtual void notifyYouHurtMe(CBreaker* breaker, const SDamageInfo& damage) {}
    virtual void addDebugVars(CDevMenuNode* node) {}
    virtual void startBeingCarried(CActor* carrier) {}
    virtual void stopBeingCarried(CVector* velocity) {}
    virtual void stopCarryingObject(CActor* carried, CVector* velocity) {}
    virtual const char* getTagNameForCarryHand(int hand) { return "unknown"; }
    virtual void attachActor(CActor* child);
    virtual void attachNotify() {}
    virtual void detachNotify(CActor* child) {}
    virtual void attachParentMovedNotify(const CXForm& parentXform);
    virtual void restOnActor(CActor* support, int part);
    virtual void stopRestingOnActor();
    virtual void restingOnActorNotify(SRestingOnActorNotify& notify);
    virtual dxBody* getODEBody(CVector* cog) { return nullptr; }
    virtual void setInertialVelocity(const CVector& velocity) {}
    virtual void receiveImpulseForce(const CVector& impulse, const CVector* point) {}
    virtual CVector getLookAtPoint();
    virtual int getAimPointList(CVector* points) { return 0; }
    virtual bool isMoving() { return false; }
    virtual CVector getFocusPoint() { return worldBoundsCenter; }
    // Runs a set command with this actor as its only argument.
    virtual void callEventCommandPassingThis(const CEventCommand& command);
    // 0 for an unset condition; otherwise the function's answer, -1 when
    // the call failed.
    virtual int callEventConditionPassingThis(const CEventCondition& condition);
    // The transform from a tag of the actor's model to its body; false
    // when the actor has no model or the model no such tag. Asks the rigid
    // model instance, else the skinned one (actor_hooks.h).
    virtual bool getTagToBodyMatrix(const char* tagName, CXForm* out);
    virtual CModelInstance* getModelInstancePtr() { return nullptr; }
    virtual CDeformableModelInstance* getDFMInstancePtr() { return nullptr; }
    // Runs the deleting destructor.
    virtual void deleteThis();
    virtual void soundMarkerCallback(const char* marker) {}
    virtual void soundBeatCallback() {}
    // With a null parent, detachMe; otherwise the parent's attachActor.
    virtual void attachToActor(CActor* parent);
    virtual void detachMe();
    virtual CActor* whoIsCarryingMe() { return nullptr; }
    virtual bool isHidden() const { return false; }
    virtual void positionAttachedActors();
    // Stores a radius of 0 or more; a negative radius or NaN is ignored.
    virtual void setProcessRadius(float radius);

    // ---- Placement queries, script interface and network hooks ----------
    // (actorbase_place.cpp, actorbase_script.cpp, actor_net.cpp;
    // services above the framework through actor_hooks.h)
    // Points an aim point list holds at most.
    static constexpr int kMaxAimPoints = 20;
    // Height of the level under the actor: a ray from 2 above pos, 100 long.
    virtual float getFloorHeight();
    // While enabled, runs damageFilterEvent with this actor and the record;
    // always true.
    virtual bool getHurt(SDamageInfo& damage);
    virtual CVector getBodyCog();
    virtual CVector getAngularVelocity();
    virtual CVector getPointVelocity(const CVector& point);
    virtual float getMass();
    virtual CVector getInertialVelocity();
    // Draws a red X at each aim point.
    virtual void debugAimPoints();
    // Starts an effect that follows pos and rotation; -1 without effects.
    // The actor must stop it before it is destroyed.
    virtual int startTrackedEffect(const char* effectName);
    void sendJoinProgressUpdate() override;
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // warpTo with the transform's translation and rotation.
    void warpToObjectToWorld(const CXForm& objectToWorld);
    // The first aim point in world space, else worldBoundsCenter.
    CVector getWTargetPos();
    // Whether the actor was drawn within the last `frames` frames.
    bool wasVisible(int frames) const;
    // Stamps the actor as drawn in the current frame (for wasVisible).
    void markVisible() { lastVisibleFrame = currentFrame(); }
    // A dynamic copy of a template, flagged kActorFlagDynamic; null when the
    // copy is not an actor. The name is not used.
    static CActor* createDynamic(CEntity* templateEntity, const char* name);
    // ---- End of placement queries, script interface and network hooks ---

    // ---- Game loop: collision notifications ----
    // The game base delivers the frame's queued contact records of this
    // actor in one call (count records from `notifies`); the base ignores them.
    virtual void collisionNotify(int count, SCollisionNotify* notifies);
    // ---- End of game loop: collision notifications ----

    // ---- Collision, rendering and saved state ----
    // (actorbase_collide.cpp, actorbase_render.cpp, actorbase_state.cpp;
    // services above the framework through actor_collide_hooks.h)
    // Bytes of the actor base's saved state; derived classes add theirs.
    static constexpr int kSaveStateSize = 164;
    // Purpose 7 tests the bounding box; the base answers false otherwise.
    virtual bool collideWithMe(CCollisionInfo& query);
    // Impulse that stops the actor's motion against the other party along
    // the contact; false when there is no response.
    virtual bool computeCollisionResponse(const SCollisionNotify& notify, CVector* impulse);
    // Queues the damage record's notification when it wants a response.
    virtual bool convertDamageToCollision(SDamageInfo& damage);
    virtual bool convertCollisionToDamage(int count, SCollisionNotify* notifies) { return false; }
    // Nodes for the display list; the base draws nothing.
    virtual CDisplayListNode* addToDisplayList(CDisplayList& list) { return nullptr; }
    virtual void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) {}
    virtual void setMipDemand(int demand) {}
    virtual int getSaveStateSize() { return kSaveStateSize; }
    virtual void saveState(COutStream& out);
    // False with "CActorBase::loadState - error reading <field>" on a short
    // stream; the fields read before stay applied.
    virtual bool loadState(CInStream& in, String& error);
    bool collideWithMyBoundingBox(CCollisionInfo& query);
    bool collideWithMyModelCollisionMeshes(CCollisionInfo& query, CModelInstance& model);
    // Approximate tests of the posed skinned model: rays and spheres through
    // the model, other queries against the boxes of its first 30 parts.
    bool collideWithMySkeletalModel(CCollisionInfo& query, CDeformableModelInstance& model);
    // Pushes / pops the actor's transform on the display list's instance
    // stack, and the immediate-mode origin and rotation.
    void instance(CDisplayList& list) const;
    void instance() const;
    void instanceRestore() const;
    // A node with the bounding box whose callback reaches
    // basicDisplayListCallback with the caller's data (copied when
    // userDataSize > 0); null when rejected or out of memory.
    CDisplayListNode* addBasicCallbackToDisplayList(CDisplayList& list, uint32_t passFlags, int userDataSize,
                                                    void* userData, bool trivialReject);
    void addMyBoxToDisplayList(CDisplayList& list, uint32_t argb);
    int getSortType() const { return sortType; }
    float getSortBias() const { return sortBias; }
    // The contact callback of physical actors: queues one notification per
    // contact of the group, seen from the geom whose owner word is `owner`.
    static void standardActorODEContactNotify(void* owner, dxJointContactGroup* group);
    // ---- End of collision, rendering and saved state ----

    // ---- Non-virtual operations.
    const char* getName() const { return name; }
    // The current frame of the game base (0 without one); the frame an
    // actor seen in view stamps into lastVisibleFrame.
    static int currentFrame();

    // Asks the game base to enable or disable the actor.
    void enable(bool on);
    bool isEnabled() const { return createStatus == kCreateStatusEnabled; }

    // setupState runs InProgress -> Done / Failed; on success onEnabled
    // follows createStatus. A failed actor keeps a 6-foot box.
    bool setupGracefully(String& error, CStrList& warnings);
    // As setupGracefully; a failure is fatal.
    void setupUngracefully();

    // Actor list links (the game base's actor list or recycler).
    void addToEndOfList(CActor** head, CActor** tail);
    void detachFromList();
    CActor* getPrevActorInSituation() const;
    CActor* getNextActor() const { return nextActor; }
    bool isInList() const { return prevLink != nullptr; }

    // BSP filing through the portal set.
    void insertIntoBsp();
    void removeFromBsp();
    void reinsertIntoBsp();

    // Sets the box (each extent at least kMinBoxExtent) and the derived
    // sphere radius and world centre; re-files a filed actor.
    void setBoundingBox(const CBoundingBox3D& box);
    const CBoundingBox3D& getBoundingBox() const { return boundingBox; }
    CVector getBoundsCenter() const { return worldBoundsCenter; }
    // setPos with the matrix of the angles, keeping the exact angles in
    // orient (null angles: position only).
    void setPosEulerAngles(const CVector* position, const CEulerAngles* angles);
    void warpToEulerAngles(const CVector& position, const CEulerAngles& angles);
    // Attaches the child to a tag of this actor's model: with
    // useCurrentRelativePosition the child stays where it is, otherwise it
    // jumps onto the tag. An unknown tag attaches to the actor itself (the
    // tag name is kept).
    void attachActorToTag(CActor* child, const char* tagName, bool useCurrentRelativePosition);
    // Tells every rider that this support moved from the old pose.
    void notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldRotation);
    // Moves every rider by the motion (a transform of world space), telling
    // it the support's pose given (type 1 notifications).
    void notifyRidersOfMove(const CXForm& motion, const CVector& supportPos, const CMatrix& supportRotation);
    // This actor's local-to-world transform.
    CXForm getLocalToWorld() const;

    // Marks a property changed for network synchronisation (both change
    // masks); an index of -1 (not registered) marks nothing.
    void markPropertyChanged(int32_t propertyIndex);

    // ---- Data, in the order the class lays it out.
    char name[kNameSize];
    int32_t levelSection;
    uint32_t actorFlags;
    uint32_t createStatus;
    int32_t sortType;
    float sortBias;
    bool castShadows;
    bool allowRimLighting;
    bool lateScene;
    bool inMirrorScene;
    bool networked;
    CVector pos;
    CEulerAngles orient;
    CRPC_net_warpToProxy warpRpc;
    CRPC_net_enableProxy enableRpc;
    uint32_t effectGroup;
    CMatrix rotation;
    int32_t setupState;
    int32_t processPriority;
    float processRadius;
    bool renderPrepared;
    SRenderStats renderStats;
    float boundingSphereRadius;
    CVector worldBoundsCenter;
    int32_t bspNode;
    int32_t centerRoom;
    int32_t roomCount;
    int32_t rooms[kMaxRooms];
    CEventCommand damageFilterEvent;
    CActor* firstAttachedChild;
    CActor* nextAttachedSibling;
    CActor* attachParent;
    DynamicString attachedToTagName;
    CXForm attachXform;
    bool restOnActorValid;
    CActor* restingOn;
    int32_t restPart;
    CActor* firstRestingActor;
    CActor* nextRestingActor;
    CBoundingBox3D boundingBox;
    CActor* nextActor;
    CActor** prevLink;
    int32_t lastVisibleFrame;
    int32_t enabledFrame;

protected:
    // Wraps orient into +-pi, rebuilds rotation and the world centre and
    // re-files a filed actor.
    void refreshTransform();
    // Recomputes worldBoundsCenter and re-files a filed actor.
    void refreshWorldBounds();
    // Every rider is told to stop resting on this actor.
    void releaseRiders();

private:
    // Stops resting, leaves the current parent and refuses a cycle (the
    // first steps of both attach operations).
    void prepareChildForAttach(CActorBase* child);
    // After a move to the matrix of `angles`: keeps the exact angles.
    void keepExactAngles(const CMatrix& turn, const CEulerAngles& angles);
    // Puts the child at the head of this actor's child list.
    void linkChild(CActorBase* child, const char* tagName);

    // True when prevLink points at another actor's nextActor rather than at
    // a list head; kept so that the previous actor is found without
    // guessing what the link belongs to.
    bool prevLinkInActor;
};

// Asks the game base to drop the actor from its groups, then deletes it;
// nothing for null.
void deleteActor(CActor* actor);

// An event names something to call: a bound function (the built-ins count)
// or, while unbound, a name. The test callEventCommandPassingThis makes.
bool isEventSet(const CEventBase& event);

// Creates, names, lists and sets up an actor of the class and warps it to
// wPos with no rotation; null for an unknown class or a failed set-up (the
// actor is deleted again).
CActor* createActorOfType(const char* className, const CVector& wPos);
// Only creates the actor through gActorClassRegistry; `error` (when given,
// kEntityErrorBufferSize bytes) receives the registry's message, empty on
// success.
CActor* createActorOfType(const char* className, char* error);

// The script global that creates actors.
class ActorBaseGlobals {
public:
    static void initClass();
};
