// The functions of a physics object's movement record ("MovementData",
// CPhysicsObjectBase::CNetVar_MovementData): the one networked property
// through which a networked game would send an object's motion from its
// owner to the other stations and steer the copies toward it. This program
// creates no network layer, so these are registered with the class but the
// engine never calls them; they stay complete so that the property table
// and the data layout are whole.
//
// Wire form (24 bytes): position, velocity, angles (pitch, heading, bank),
// angular velocity, each float a 16-bit half float, big-endian, in that
// order. Main thread only.
#pragma once

#include <cstdint>

class CEntity;
class CEntityClassType;
class CNetEntityClassType;
class CPhysicsObjectBase;
class CSynchronizedProperty;
struct CNetworkHistory;
struct SPhysicsObjectMovementData;

// Bytes of the packed record.
constexpr unsigned long kMovementDataWireBytes = 24;
// The owner sends at least this often (seconds).
constexpr float kMovementForceUpdateTime = 0.5f;
// Prediction and steering limits of a copy.
constexpr float kMovementContinuityBreakSq = 25.0f;
constexpr float kMovementMaxStaticErrPosSq = 0.01f;
constexpr float kMovementMaxStaticErrRotSq = 0.0004f;
constexpr float kMovementPosGain = 0.1f;
constexpr float kMovementRotGain = 0.1f;
constexpr float kMovementFramesPerSecond = 30.0f;

// Writes/reads the 24-byte wire form; each returns 24.
unsigned long packMovementData(const SPhysicsObjectMovementData& in, void* out);
unsigned long unpackMovementData(const void* in, SPhysicsObjectMovementData& out);

// Adds "MovementData" (data type 19, networked, not written to text) at
// memberOffset to the class, with the six synchronised functions, and lets
// the inherited "pos" and "orient" travel inside it (flag 0x8, its index).
void registerPhysicsObjectMovementData(CEntityClassType& classType, CNetEntityClassType& net,
                                       unsigned long memberOffset);

// What the receive and interpolation functions do with the property's
// network history, whose current record starts with the received values
// (an SPhysicsObjectMovementData); a null history, or one without a
// current record of that size, gives nothing to act on.
// Restarts the send timer; with warp, jumps to the newest received state.
void receivePhysicsObjectMovement(CPhysicsObjectBase* object, CNetworkHistory* history, bool warp);
// Steers a copy toward the newest received state, deltaT after the last
// frame.
void steerPhysicsObjectMovement(CPhysicsObjectBase* object, CNetworkHistory* history, float deltaT);

// The synchronised property's functions.
unsigned long CPhysicsObjectBase_MovementData_pack(const CEntity* entity, const CSynchronizedProperty* property,
                                                   void* out);
unsigned long CPhysicsObjectBase_MovementData_unpack(const CEntity* entity, const CSynchronizedProperty* property,
                                                     void* in, void* out);
// Restarts the station's send timer.
void CPhysicsObjectBase_MovementData_send(const CEntity* entity, const CSynchronizedProperty* property,
                                          const void* data, unsigned int station);
// Restarts the send timer; with warp, jumps to the newest received state.
void CPhysicsObjectBase_MovementData_recv(const CEntity* entity, const CSynchronizedProperty* property,
                                          const void* data, bool warp);
// Whether the owner must send to the station again.
bool CPhysicsObjectBase_MovementData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property,
                                                  float deltaT, unsigned int station, float tolerance, int mode);
// Steers a copy toward the received state; returns null.
void* CPhysicsObjectBase_MovementData_interp(const CEntity* entity, const CSynchronizedProperty* property,
                                             float deltaT);
