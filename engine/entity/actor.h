// CActor: the project's actor base. Every concrete actor class of the game,
// of the engine's actor library and of the dance code derives from it, and
// engine code refers to actors as CActor*. Its only base is CActorBase, so
// both views of an actor share one address (asActor, asActorBase).
//
// It adds the project's five virtual operations, the following of camera
// paths (a follower records the path it rides while the path holds it as
// an attached child) with the three network calls of that, the creation of
// dynamic actors from templates ("DynamicCreated_%d", listed and set up),
// the network priority of an actor for a viewer, and the two-pass adding
// of a skinned model instance to the display list.
//
// Invariant: followedCameraPath is set only while the actor follows that
// path; destruction leaves the path first. Camera paths, the display list
// and model instances are reached through actor_hooks.h. Main thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actorbase.h"

class CCameraPathActor;
class CDisplayList;
class CDisplayListNode;
class CDeformableModelInstance;
class CGameModelInstance;
struct SDeformableModelDisplayListData;

// Who is looking, for getNetworkPriority: one viewer actor and the number
// of viewers (0 or 1; the record has room for one).
struct SNetViewerInfo {
    CActor* viewer;
    uint32_t count;
};

// Called for each node that the two-pass display-list functions add.
typedef void (*DfmDisplayListCallback)(CDisplayList& list, CDisplayListNode* node,
                                       SDeformableModelDisplayListData* data, void* userData);

class CActor : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CNetEntityClassType NetCActor_networkPropertyList;
    // Number of the next dynamic actor's name.
    static int32_t dynamicCreatedNameID;
    // Highest network priority; the base priority is multiplied by this for
    // an actor behind the viewer; the distance term's weight per world
    // diagonal (32767 x sqrt 3 units).
    static constexpr float kMaxNetworkPriority = 2000.0f;
    static constexpr float kBehindViewerFactor = 5.0f;
    static constexpr float kDistancePriority = 1000.0f;

    // Network calls of camera-path following; without a network layer they
    // run locally as their execution on a receiving station would.
    class CRPC_net_putOnSpline : public CRPC {
    public:
        // A packed actor handle: its word (big-endian), its flag, padding.
        static constexpr int kPayloadBytes = 8;
        static int32_t propertyIndex;
        explicit CRPC_net_putOnSpline(CActor* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CActor* owner;
    };
    class CRPC_net_takeOffSpline : public CRPC {
    public:
        static constexpr int kPayloadBytes = 0;
        static int32_t propertyIndex;
        explicit CRPC_net_takeOffSpline(CActor* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CActor* owner;
    };
    class CRPC_net_setSplineSpeedAndTime : public CRPC {
    public:
        // The packed path handle, then speed and time as big-endian floats.
        static constexpr int kPayloadBytes = 16;
        static int32_t propertyIndex;
        explicit CRPC_net_setSplineSpeedAndTime(CActor* owner) : owner(owner) {}
        void unpack_exec_local(void* payload) override;

    private:
        CActor* owner;
    };

    CActor();
    ~CActor() override;

    // Registers the class, its network calls and its script class.
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // The entity's priority, raised with the distance from the viewer and
    // multiplied for an actor behind it; at most kMaxNetworkPriority.
    float getNetworkPriority(SNetViewerInfo& viewers) override;
    void onNetworkCreated(bool created) override;
    void sendJoinProgressUpdate() override;
    void net_putOnSplineV(NetHActor path) override;
    void net_takeOffSplineV() override;
    void net_setSplineSpeedAndTimeV(NetHActor path, float speed, float time) override;
    // Names the actor "DynamicCreated_%d", lists it and (with doSetup) sets
    // it up; a failed set-up takes it off the list again and gives false.
    bool putInGame(bool doSetup) override;

    // ---- Operations of the project's actors.
    // The dance code's model instance of the actor; none in the base.
    virtual CGameModelInstance* poGetGameModelInstance() { return nullptr; }
    virtual int getDeadState() { return 1; }
    virtual bool canSpawn() { return false; }
    virtual void spawn(const CVector& position, const CEulerAngles& angles) {}
    virtual bool canCarryMe() { return false; }

    // A dynamic copy of the template, put in the game and set up; null when
    // the copy is not an actor or its set-up fails (it is deleted again).
    static CActor* createDynamic(CEntity* templateEntity, const char* name);

    // Adds a skinned instance in two nodes, the first for the first pass
    // kind of its materials and the second for the second, calling the
    // callback for each node added; the first node links to the second.
    // The first node, or the second when the first was not added.
    static CDisplayListNode* addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* instance,
                                                         CActor* actor, DfmDisplayListCallback callback,
                                                         void* userData);
    // The same without trivial rejection, with the instance's node flags
    // (4 added for the first node when they hold 1).
    static CDisplayListNode* addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                        CDeformableModelInstance* instance,
                                                                        CActor* actor,
                                                                        DfmDisplayListCallback callback,
                                                                        void* userData);

    // ---- Data, after CActorBase's.
    CRPC_net_putOnSpline putOnSplineRpc;
    CRPC_net_takeOffSpline takeOffSplineRpc;
    CRPC_net_setSplineSpeedAndTime setSplineSpeedAndTimeRpc;
    CCameraPathActor* followedCameraPath;

private:
    // What the three calls do on the station that runs them.
    void putOnSplineLocally(NetHActor path);
    void takeOffSplineLocally();
    void setSplineSpeedAndTimeLocally(NetHActor path, float speed, float time);
};
