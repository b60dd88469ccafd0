// A character's networked data: its animation channels ("modelNetData"),
// position ("PositionData"), orientation ("OrientData") and movement
// request ("movementRequestNet"). This program creates no network layer,
// so the synchronised functions are registered with the class but never
// called; they stay whole so that the property table and the wire forms
// are complete.
//
// Wire forms, every integer big-endian:
// - model data: a 16-bit mask (bit i: channel record i changed), then per
//   set record a 16-bit animation index and a 16-bit time (truncated):
//   2 + 4k bytes;
// - position data: position x y z, velocity x y z as half floats: 12 bytes;
// - orientation data: a flag byte, then a signed 16-bit value / 0.001 for
//   each of pitch, heading, bank (wrapped to +-pi; bits 1, 2, 4) and
//   angular velocity x, y, z (bits 8, 16, 32) whose magnitude is at least
//   0.001; absent values read back as 0: 1 + 2k bytes.
// Unpacking checks the bytes it is given and reads nothing beyond them.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CCharacter;
class CEntity;
class CEntityClassType;
class CSynchronizedProperty;
struct CNetworkHistory;

constexpr int kCharacterNetChannels = 9;
// Orientation values below this magnitude are not sent.
constexpr float kCharacterNetOrientStep = 0.001f;
// Largest packed sizes.
constexpr size_t kCharacterModelNetMaxBytes = 2 + 4 * kCharacterNetChannels;
constexpr size_t kCharacterPositionNetBytes = 12;
constexpr size_t kCharacterOrientNetMaxBytes = 1 + 2 * 6;

// One animation channel as sent: its animation, time and changed flag.
struct SCharacterChannelNetRecord {
    int32_t animation;
    float time;
    bool changed;
};

struct SCharacterModelNetData {
    SCharacterChannelNetRecord channels[kCharacterNetChannels];
};

// Position and average linear velocity ("PositionData").
struct SCharacterPositionNetData {
    CVector position;
    CVector velocity;
};

// Euler angles and average angular velocity ("OrientData").
struct SCharacterOrientNetData {
    CEulerAngles angles;
    CVector angularVelocity;
};

// Pack into out (at least the largest size of the form); each returns the
// bytes written.
size_t packCharacterModelNetData(const SCharacterModelNetData& in, uint8_t* out);
size_t packCharacterPositionNetData(const SCharacterPositionNetData& in, uint8_t* out);
size_t packCharacterOrientNetData(const SCharacterOrientNetData& in, uint8_t* out);
// Unpack from size bytes; each returns the bytes read, or 0 (out left
// unchanged) when the bytes are too few for what the mask or flags name.
// Model records absent from the mask come back unchanged flags cleared.
size_t unpackCharacterModelNetData(const uint8_t* in, size_t size, SCharacterModelNetData& out);
size_t unpackCharacterPositionNetData(const uint8_t* in, size_t size, SCharacterPositionNetData& out);
size_t unpackCharacterOrientNetData(const uint8_t* in, size_t size, SCharacterOrientNetData& out);

// The dead reckoning and steering of the position and orientation against
// the property's network history, whose current record starts with the
// received values (SCharacterPositionNetData / SCharacterOrientNetData).
// Each first runs its timer on by the game's frame time; a null history,
// or one without a current record of that size, gives false / no steering.
bool characterPositionNeedsSend(CCharacter* c, CNetworkHistory* history);
void steerCharacterPosition(CCharacter* c, CNetworkHistory* history);
bool characterOrientNeedsSend(CCharacter* c, CNetworkHistory* history);
void steerCharacterOrientation(CCharacter* c, CNetworkHistory* history);

// The synchronised functions of the four properties (registered by
// CCharacter::registerNetworkProperties).
void CCharacter_modelNetData_recv(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                  bool warp);
void CCharacter_modelNetData_send(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                  unsigned int station);
bool CCharacter_modelNetData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float deltaT,
                                          unsigned int station, float tolerance, int mode);
void* CCharacter_modelNetData_interp(const CEntity* entity, const CSynchronizedProperty* property, float deltaT);
unsigned long CCharacter_modelNetData_pack(const CEntity* entity, const CSynchronizedProperty* property, void* out);
unsigned long CCharacter_modelNetData_unpack(const CEntity* entity, const CSynchronizedProperty* property, void* in,
                                             void* out);
void CCharacter_PositionData_send(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                  unsigned int station);
void CCharacter_PositionData_recv(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                  bool warp);
bool CCharacter_PositionData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float deltaT,
                                          unsigned int station, float tolerance, int mode);
void* CCharacter_PositionData_interp(const CEntity* entity, const CSynchronizedProperty* property, float deltaT);
unsigned long CCharacter_PositionData_pack(const CEntity* entity, const CSynchronizedProperty* property, void* out);
unsigned long CCharacter_PositionData_unpack(const CEntity* entity, const CSynchronizedProperty* property, void* in,
                                             void* out);
void CCharacter_OrientData_send(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                unsigned int station);
void CCharacter_OrientData_recv(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                bool warp);
bool CCharacter_OrientData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float deltaT,
                                        unsigned int station, float tolerance, int mode);
void* CCharacter_OrientData_interp(const CEntity* entity, const CSynchronizedProperty* property, float deltaT);
unsigned long CCharacter_OrientData_pack(const CEntity* entity, const CSynchronizedProperty* property, void* out);
unsigned long CCharacter_OrientData_unpack(const CEntity* entity, const CSynchronizedProperty* property, void* in,
                                           void* out);
void CCharacter_movementRequest_recv(const CEntity* entity, const CSynchronizedProperty* property, const void* data,
                                     bool warp);
