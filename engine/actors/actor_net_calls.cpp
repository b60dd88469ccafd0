// Network call members of actor classes (see actor_net_calls.h).
#include "engine/actors/actor_net_calls.h"

#include "engine/entity/entity_class_type.h"
#include "engine/entity/net_entity.h"

// Registers network calls as entity properties: the network type is tied to its class first, then
// each call adds one flagged property and is counted.
void beginActorNetworkCalls(CEntityClassType& type, CNetEntityClassType& net)
{
    net.setAssociatedClassType(&type);
}

void addActorNetworkCall(CEntityClassType& type, CNetEntityClassType& net, const char* key, unsigned long offset,
                         int payloadBytes, int32_t* propertyIndex)
{
    typedef CEntityProperty P;
    P* p = type.add(P::eDataType_RPC, "None", key, offset, true, payloadBytes);
    p->setFlag(P::eFlag_Network1, true);
    *propertyIndex = p->index;
    // Counts on every registration, including a repeated one.
    ++net.networkCallCount;
}
