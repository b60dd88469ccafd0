// How an actor's network calls (warp, enable, the camera-path calls) are
// forwarded. A call first does its local work; then, when there is no
// network layer or the layer keeps calls local, the actor's local role
// decides whether the call runs again locally as its execution on a
// receiving station would; otherwise it is sent to the other stations.
// This program has no network layer, so calls only run locally.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

class CEntity;

// True when there is no network layer or it does not send calls.
bool actorNetworkCallsStayLocal();
// Hands one call (its property index and payload) to the network layer;
// nothing without one or for an unregistered call (index -1).
void sendActorNetworkCall(CEntity* entity, int32_t propertyIndex, const void* payload, unsigned int size);

// Payload of the warp call: position then the rotation's Euler angles,
// six big-endian half floats.
constexpr int kWarpPayloadBytes = 12;
void packWarpPayload(const CVector& position, const CMatrix& rotation, uint8_t out[kWarpPayloadBytes]);
