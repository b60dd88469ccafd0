// Registration of the network call members of the actor classes whose
// script methods would reach other stations (animated models, emitters).
// Each call is a property of the RPC data type marked as a network call;
// its index goes to the call's static propertyIndex and the class's
// network class type counts it. Main thread only, at registration.
#pragma once

#include <cstdint>

class CEntityClassType;
class CNetEntityClassType;

// Ties the network class type to the class and starts its count of calls
// afresh, so that registering again rebuilds the same list.
void beginActorNetworkCalls(CEntityClassType& type, CNetEntityClassType& net);
// Adds one call member (key, member offset, payload bytes).
void addActorNetworkCall(CEntityClassType& type, CNetEntityClassType& net, const char* key, unsigned long offset,
                         int payloadBytes, int32_t* propertyIndex);
