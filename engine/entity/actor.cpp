// CActor: class record and network calls, dynamic actors, camera-path
// following, network priority and the two-pass skinned display-list adds.
#include "engine/entity/actor.h"

#include <cmath>
#include <cstdio>

#include "engine/core/byteorder.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/actor_net.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/mathutil.h"
#include "engine/script/vesko_vm.h"

int32_t CActor::fileVersion = 1;
int32_t CActor::dynamicCreatedNameID = 0;
CNetEntityClassType CActor::NetCActor_networkPropertyList;
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       static_cast<int32_t>(sizeof(CActor)), &CActor::NetCActor_networkPropertyList);

// The indexes are -1 until initProperties stores the ones the properties were given; the send
// methods pass them to sendActorNetworkCall.
int32_t CActor::CRPC_net_putOnSpline::propertyIndex = -1;
int32_t CActor::CRPC_net_takeOffSpline::propertyIndex = -1;
int32_t CActor::CRPC_net_setSplineSpeedAndTime::propertyIndex = -1;

namespace {

// Class name of the placeable actor library's camera paths.
const char* const kCameraPathClass = "CCameraPathActor";
// The world's diagonal: 32767 x sqrt 3.
const float kWorldDiagonal = 32767.0f * 1.7320508f;
// Bytes of a packed actor handle in a call payload.
const int kHandlePayloadBytes = 8;

// The camera path an entity is, or null.
CCameraPathActor* asCameraPath(CEntity* entity)
{
    // The result is an address to hand around, not an object to look into: it holds the entity's
    // CActor address, and cameraPathEntity undoes exactly this cast.
    if (!entity || !entity->isOfType(kCameraPathClass)) return nullptr;
    return reinterpret_cast<CCameraPathActor*>(asActor(static_cast<CActorBase*>(entity)));
}

CCameraPathActor* resolveCameraPath(NetHActor path)
{
    return asCameraPath(path.getPtr());
}

CEntity* cameraPathEntity(CCameraPathActor* path)
{
    return asActorBase(reinterpret_cast<CActor*>(path));
}

// Writes eight bytes: the packed value in big-endian order, the isNetHandle flag and three zeros.
// A net handle with packed 0x00010203 becomes 00 01 02 03 01 00 00 00.
void packHandle(const NetHActor& handle, uint8_t* out)
{
    writeBE32(out, static_cast<uint32_t>(handle.packed));
    out[4] = handle.isNetHandle ? 1 : 0;
    out[5] = out[6] = out[7] = 0;
}

// Reverses packHandle; any non-zero flag byte counts as set, and the last three bytes are ignored.
NetHActor unpackHandle(const uint8_t* in)
{
    NetHActor handle;
    handle.packed = static_cast<int32_t>(readBE32(in));
    handle.isNetHandle = in[4] != 0;
    return handle;
}

}  // namespace

// ---- Network calls -----------------------------------------------------------------
// A delivered call runs as the operation itself would where calls stay
// local; where the layer sends calls, the sender has already run it.

void CActor::CRPC_net_putOnSpline::unpack_exec_local(void* payload)
{
    if (payload && owner && actorNetworkCallsStayLocal())
        owner->putOnSplineLocally(unpackHandle(static_cast<const uint8_t*>(payload)));
}

void CActor::CRPC_net_takeOffSpline::unpack_exec_local(void*)
{
    if (owner && actorNetworkCallsStayLocal()) owner->takeOffSplineLocally();
}

void CActor::CRPC_net_setSplineSpeedAndTime::unpack_exec_local(void* payload)
{
    if (!payload || !owner || !actorNetworkCallsStayLocal()) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    // The handle is in bytes 0 to 7, the speed in 8 to 11 and the time in 12 to 15. No length is
    // passed in, so the payload must hold at least these 16 bytes.
    owner->setSplineSpeedAndTimeLocally(unpackHandle(bytes), readBEFloat(bytes + kHandlePayloadBytes),
                                        readBEFloat(bytes + kHandlePayloadBytes + 4));
}

// ---- Class record ------------------------------------------------------------------

CActor::CActor()
    : putOnSplineRpc(this), takeOffSplineRpc(this), setSplineSpeedAndTimeRpc(this), followedCameraPath(nullptr)
{
}

CActor::~CActor()
{
    if (followedCameraPath) {
        // Leaving the path: its detach notification takes the actor off it.
        detachMe();
        followedCameraPath = nullptr;
    }
}

// Without a registry only the registration is skipped. Inherited properties are taken in before
// initProperties, which records the index each network call gets at that point.
void CActor::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass("CActor", "CActorBase", -1);
}

// Adds the three calls as RPC properties, each with its member's offset in the actor and its
// payload size, and keeps the index for sending. Each call is also counted in networkCallCount, so
// a further call needs both steps, and a second run would count all three again.
void CActor::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    CNetEntityClassType& net = NetCActor_networkPropertyList;
    net.setAssociatedClassType(&t);

    P* p = t.add(P::eDataType_RPC, "None", "CActor_CRPC_net_putOnSpline", ENTITY_MEMBER_OFFSET(CActor, putOnSplineRpc),
                 true, CRPC_net_putOnSpline::kPayloadBytes);
    p->setFlag(P::eFlag_Network1, true);
    p->setFlag(P::eFlag_Network3, true);
    CRPC_net_putOnSpline::propertyIndex = p->index;
    ++net.networkCallCount;

    p = t.add(P::eDataType_RPC, "None", "CActor_CRPC_net_takeOffSpline", ENTITY_MEMBER_OFFSET(CActor, takeOffSplineRpc),
              true, CRPC_net_takeOffSpline::kPayloadBytes);
    p->setFlag(P::eFlag_Network1, true);
    p->setFlag(P::eFlag_Network3, true);
    CRPC_net_takeOffSpline::propertyIndex = p->index;
    ++net.networkCallCount;

    p = t.add(P::eDataType_RPC, "None", "CActor_CRPC_net_setSplineSpeedAndTime",
              ENTITY_MEMBER_OFFSET(CActor, setSplineSpeedAndTimeRpc), true,
              CRPC_net_setSplineSpeedAndTime::kPayloadBytes);
    // Unlike the two calls above, this one does not get eFlag_Network3.
    p->setFlag(P::eFlag_Network1, true);
    CRPC_net_setSplineSpeedAndTime::propertyIndex = p->index;
    ++net.networkCallCount;
}

// ---- Dynamic actors ----------------------------------------------------------------

bool CActor::putInGame(bool doSetup)
{
    // Replaces whatever name the actor had. The counter moves on even when setup fails, so a
    // failed actor's number is not given to the next: the first is DynamicCreated_0, the second
    // DynamicCreated_1.
    std::snprintf(name, sizeof name, "DynamicCreated_%d", static_cast<int>(dynamicCreatedNameID));
    ++dynamicCreatedNameID;
    // The actor is listed before its setup, so a failed setup has to take it off the list again.
    // The actor itself is left for the caller to delete.
    if (gActorGameHooks.addActorToList) gActorGameHooks.addActorToList(this);
    if (doSetup) {
        DynamicString error;
        CStrList warnings;
        if (!setupGracefully(error, warnings)) {
            if (gActorSpawnHooks.removeActorFromList) gActorSpawnHooks.removeActorFromList(this);
            return false;
        }
    }
    // Announced only once the actor is sure to stay; a failed setup returns before this.
    if (gActorSpawnHooks.actorListChanged) gActorSpawnHooks.actorListChanged();
    return true;
}

// The caller gets either an actor that is listed and set up, or null: one whose setup fails is
// deleted here.
CActor* CActor::createDynamic(CEntity* templateEntity, const char* name)
{
    CActor* actor = CActorBase::createDynamic(templateEntity, name);
    if (!actor) return nullptr;
    if (!actor->putInGame(true)) {
        deleteActor(actor);
        return nullptr;
    }
    return actor;
}

void CActor::onNetworkCreated(bool created)
{
    CActorBase::onNetworkCreated(created);
    // The flag is passed on as doSetup: when false, the actor is still named and listed, but not
    // set up.
    putInGame(created);
}

// ---- Camera-path following ---------------------------------------------------------

void CActor::sendJoinProgressUpdate()
{
    CActorBase::sendJoinProgressUpdate();
    if (!followedCameraPath) return;
    CCameraPathActor* path = followedCameraPath;
    // Repeats the path state through the ordinary calls. Putting the actor on the path comes
    // first, since speed and time are set for a follower of that path; -1 is sent for a value
    // whose hook is not installed.
    const NetHActor handle(cameraPathEntity(path));
    net_putOnSplineV(handle);
    const float speed = gCameraPathHooks.getFollowerSpeed ? gCameraPathHooks.getFollowerSpeed(path, this) : -1.0f;
    const float time = gCameraPathHooks.getFollowerTime ? gCameraPathHooks.getFollowerTime(path, this) : -1.0f;
    net_setSplineSpeedAndTimeV(handle, speed, time);
}

void CActor::net_putOnSplineV(NetHActor path)
{
    // The operation is either run here or sent, not both; the other two calls follow the same
    // pattern.
    if (actorNetworkCallsStayLocal()) {
        putOnSplineLocally(path);
        return;
    }
    uint8_t payload[CRPC_net_putOnSpline::kPayloadBytes];
    packHandle(path, payload);
    sendActorNetworkCall(this, CRPC_net_putOnSpline::propertyIndex, payload, sizeof payload);
}

void CActor::net_takeOffSplineV()
{
    if (actorNetworkCallsStayLocal()) {
        takeOffSplineLocally();
        return;
    }
    sendActorNetworkCall(this, CRPC_net_takeOffSpline::propertyIndex, nullptr, 0);
}

void CActor::net_setSplineSpeedAndTimeV(NetHActor path, float speed, float time)
{
    if (actorNetworkCallsStayLocal()) {
        setSplineSpeedAndTimeLocally(path, speed, time);
        return;
    }
    // The order and offsets must match unpack_exec_local of the same call, which reads the fields
    // at fixed positions.
    uint8_t payload[CRPC_net_setSplineSpeedAndTime::kPayloadBytes];
    packHandle(path, payload);
    writeBEFloat(payload + kHandlePayloadBytes, speed);
    writeBEFloat(payload + kHandlePayloadBytes + 4, time);
    sendActorNetworkCall(this, CRPC_net_setSplineSpeedAndTime::propertyIndex, payload, sizeof payload);
}

// With local role 0 the path is only remembered, and a handle that does not resolve to a camera
// path clears the pointer. In other roles the path's hook takes the actor on, an unresolved handle
// does nothing, and followedCameraPath is left as it was.
void CActor::putOnSplineLocally(NetHActor path)
{
    CCameraPathActor* cameraPath = resolveCameraPath(path);
    if (getLocalRole() == 0)
        followedCameraPath = cameraPath;
    else if (cameraPath && gCameraPathHooks.addFollower)
        gCameraPathHooks.addFollower(cameraPath, this);
}

void CActor::takeOffSplineLocally()
{
    if (getLocalRole() == 0) {
        followedCameraPath = nullptr;
        return;
    }
    // The path is taken from what the actor is attached to, not from followedCameraPath. An
    // attachment to anything but a camera path is left alone.
    CCameraPathActor* cameraPath = asCameraPath(attachParent ? asActorBase(attachParent) : nullptr);
    if (cameraPath && gCameraPathHooks.removeFollower) gCameraPathHooks.removeFollower(cameraPath, this);
}

void CActor::setSplineSpeedAndTimeLocally(NetHActor path, float speed, float time)
{
    // With role 0 putOnSplineLocally adds no follower, so there is nothing to adjust.
    if (getLocalRole() == 0) return;
    CCameraPathActor* cameraPath = resolveCameraPath(path);
    if (!cameraPath) return;
    if (gCameraPathHooks.setFollowerSpeed) gCameraPathHooks.setFollowerSpeed(cameraPath, this, speed);
    if (gCameraPathHooks.setFollowerTime) gCameraPathHooks.setFollowerTime(cameraPath, this, time);
}

// ---- Network priority --------------------------------------------------------------

float CActor::getNetworkPriority(SNetViewerInfo& viewers)
{
    const float base = CActorBase::getNetworkPriority(viewers);
    // The record holds one viewer; a larger count cannot be read.
    const uint32_t count = viewers.count < 1u ? viewers.count : 1u;
    // Without a viewer there is no distance or direction to weigh, so the base goes back
    // unchanged, without the cap applied below.
    if (count == 0 || !viewers.viewer) return base;

    // The smallest candidate wins, so starting from kMaxNetworkPriority also caps the result.
    float best = kMaxNetworkPriority;
    const CActor* const viewerList[1] = {viewers.viewer};
    for (uint32_t i = 0; i < count; ++i) {
        const CActorBase* viewer = asActorBase(viewerList[i]);
        CVector facing = orient2Delta(viewer->orient);
        facing.normalize();
        CVector toActor = pos - viewer->pos;
        // Measured before normalize, which discards the length.
        const float distance = toActor.length();
        toActor.normalize();
        float candidate = base;
        // A negative dot product means the actor lies more than 90 degrees away from where the
        // viewer faces; exactly sideways does not count as behind.
        if (facing * toActor < 0.0f) candidate *= kBehindViewerFactor;
        // Grows linearly with distance: an actor half the world's diagonal away, about 28377
        // units, adds half of kDistancePriority.
        candidate += kDistancePriority * distance / kWorldDiagonal;
        if (candidate < best) best = candidate;
    }
    return best;
}

// ---- Skinned instances in the display list -----------------------------------------

namespace {

// Adds one node per pass and lets the callback work on each as soon as it exists, before the
// second is linked to the first, so a callback cannot rely on that link.
CDisplayListNode* addDfmInTwoPasses(CDisplayList& list, CDeformableModelInstance* instance, CActor* actor,
                                    DfmDisplayListCallback callback, void* userData, bool trivialReject)
{
    if (!instance || !gActorModelHooks.addDfmInstance) return nullptr;
    // With trivial reject both passes use flags 0 and the instance is not asked for its own.
    int firstFlags = 0;
    int secondFlags = 0;
    if (!trivialReject) {
        secondFlags = gActorModelHooks.dfmDisplayListFlags ? gActorModelHooks.dfmDisplayListFlags(instance) : 0;
        // Bit 0 of the instance's flags adds bit 2 to the first pass only: flags 1 give 5 and then
        // 1, while flags 2 give 2 in both passes.
        firstFlags = (secondFlags & 1) ? (secondFlags | 4) : secondFlags;
    }
    CDisplayListNode* nodes[2] = {
        gActorModelHooks.addDfmInstance(list, instance, actor, true, false, trivialReject, firstFlags), nullptr};
    if (nodes[0] && callback)
        callback(list, nodes[0], gActorModelHooks.nodeData ? gActorModelHooks.nodeData(nodes[0]) : nullptr,
                 userData);
    nodes[1] = gActorModelHooks.addDfmInstance(list, instance, actor, false, true, trivialReject, secondFlags);
    if (nodes[1] && callback)
        callback(list, nodes[1], gActorModelHooks.nodeData ? gActorModelHooks.nodeData(nodes[1]) : nullptr,
                 userData);
    // Either pass may yield no node, so linking needs both.
    if (nodes[0] && nodes[1] && gActorModelHooks.linkNode) gActorModelHooks.linkNode(nodes[0], nodes[1]);
    // The first pass's node stands for the pair; the second is returned only when the first is
    // absent, and null when neither was added.
    return nodes[0] ? nodes[0] : nodes[1];
}

}  // namespace

CDisplayListNode* CActor::addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* instance,
                                                      CActor* actor, DfmDisplayListCallback callback, void* userData)
{
    // The nodes are added for the actor argument, which need not be this object.
    return addDfmInTwoPasses(list, instance, actor, callback, userData, true);
}

CDisplayListNode* CActor::addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                     CDeformableModelInstance* instance,
                                                                     CActor* actor, DfmDisplayListCallback callback,
                                                                     void* userData)
{
    return addDfmInTwoPasses(list, instance, actor, callback, userData, false);
}
