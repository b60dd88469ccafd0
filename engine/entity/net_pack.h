// Network packing of entity properties: vectors and Euler angles as three
// 16-bit half floats (6 bytes, big-endian, x y z or pitch heading bank),
// the generic test of whether a vector property must be sent, and the base
// of remote procedure call records.
//
// Packing finds the member through the synchronised property's index into
// the entity's class; an index outside the class's properties is fatal.
// Half floats keep about three significant digits and saturate at 131008.
#pragma once

#include <cstdint>

class CEntity;
class CSynchronizedProperty;

// Bytes of one packed vector or angle triple.
constexpr unsigned long kPacked16BitTripleBytes = 6;

unsigned long CVector_16BitPack(const CEntity* entity, const CSynchronizedProperty* property, void* out);
unsigned long CVector_16BitUnpack(const CEntity* entity, const CSynchronizedProperty* property, void* in, void* out);
unsigned long CEulerAngles_16BitPack(const CEntity* entity, const CSynchronizedProperty* property, void* out);
unsigned long CEulerAngles_16BitUnpack(const CEntity* entity, const CSynchronizedProperty* property, void* in,
                                       void* out);

// Whether a vector property must be sent: never without a network layer;
// otherwise when its dirty bit is set and it has moved at least `threshold`
// from the recorded value (and, with count > 0, the record allows it).
bool vector_generic_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float dt,
                                 unsigned int historySlot, float threshold, int count);

// Base of remote procedure call records; each concrete call keeps a static
// propertyIndex (-1 until registered) naming the eDataType_RPC property it
// is sent through.
class CRPC {
public:
    virtual ~CRPC() {}
    // Runs the call on the receiving station from its payload.
    virtual void unpack_exec_local(void* payload) = 0;
};
