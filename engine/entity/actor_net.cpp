// CActorBase: network hooks (network entity creation, dynamic copies, the
// join update) and the forwarding of actor network calls.
#include "engine/entity/actor_net.h"

#include "engine/core/byteorder.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/net_network_base.h"
#include "engine/math/half_float.h"

bool actorNetworkCallsStayLocal()
{
    return !gNetwork || !gNetwork->isSendingNetworkCalls();
}

void sendActorNetworkCall(CEntity* entity, int32_t propertyIndex, const void* payload, unsigned int size)
{
    if (gNetwork && propertyIndex >= 0) gNetwork->sendNetworkCall(entity, propertyIndex, payload, size);
}

void packWarpPayload(const CVector& position, const CMatrix& rotation, uint8_t out[kWarpPayloadBytes])
{
    const CEulerAngles angles = rotation.extractPBH();
    const float v[6] = {position.x, position.y, position.z, angles.pitch, angles.heading, angles.bank};
    for (int i = 0; i < 6; ++i) writeBE16(out + 2 * i, floatToHalf(v[i]));
}

void CActorBase::createNetworkEntity(ENetCreateMode mode, CEntity*)
{
    // Only the network layer calls this; without one there is nothing to make.
    if (gNetwork) gNetwork->createNetworkEntity(mode, this);
}

void CActorBase::sendJoinProgressUpdate()
{
    if (createStatus == kCreateStatusDestroyed) return;
    const bool on = createStatus == kCreateStatusEnabled;
    if (actorNetworkCallsStayLocal()) {
        if (getLocalRole() == 1 && gActorGameHooks.enableActor) gActorGameHooks.enableActor(asActor(this), on);
        return;
    }
    const uint8_t payload = on ? 1 : 0;
    sendActorNetworkCall(this, CRPC_net_enableProxy::propertyIndex, &payload, sizeof payload);
}

CActor* CActorBase::createDynamic(CEntity* templateEntity, const char*)
{
    CEntity* entity = CEntity::createDynamic(templateEntity, nullptr);
    if (!entity) return nullptr;
    if (!entity->isOfTypeHash(registryEntry.nameHash)) {
        // A template of another entity class cannot be used as an actor.
        delete entity;
        return nullptr;
    }
    CActorBase* actor = static_cast<CActorBase*>(entity);
    actor->actorFlags |= kActorFlagDynamic;
    return asActor(actor);
}
