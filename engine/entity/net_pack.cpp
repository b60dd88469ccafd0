/*
 * Packs float triples of entity members into half floats, unpacks them again, and decides whether
 * a vector property is due to be sent. Packing and the send test both find the member through the
 * property's index in the entity's class; unpacking works only on the two buffers it is given.
 */
#include "engine/entity/net_pack.h"

#include "engine/core/byteorder.h"
#include "engine/entity/entity.h"
#include "engine/entity/net_entity.h"
#include "engine/math/half_float.h"
#include "engine/math/vector.h"

namespace {

// The three floats of the property's member.
const float* memberFloats(const CEntity* entity, const CSynchronizedProperty* property)
{
    const CEntityProperty* p = entity->getClassType()->getPropertyByIndex(property->getPropertyIndex());
    return static_cast<const float*>(p->getAs_void(entity));
}

unsigned long packTriple(const float* v, void* out)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // Component i takes bytes 2i and 2i+1, so the second one lands in bytes 2 and 3. Writing
    // bytewise keeps the layout the same on any host and needs no alignment of the output.
    for (int i = 0; i < 3; ++i) writeBE16(bytes + i * 2, floatToHalf(v[i]));
    return kPacked16BitTripleBytes;
}

unsigned long unpackTriple(const void* in, void* out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    float* v = static_cast<float*>(out);
    for (int i = 0; i < 3; ++i) v[i] = halfToFloat(readBE16(bytes + i * 2));
    return kPacked16BitTripleBytes;
}

}  // namespace

unsigned long CVector_16BitPack(const CEntity* entity, const CSynchronizedProperty* property, void* out)
{
    const float* v = memberFloats(entity, property);
    return packTriple(v, out);
}

unsigned long CVector_16BitUnpack(const CEntity* entity, const CSynchronizedProperty* property, void* in, void* out)
{
    (void)entity;
    (void)property;
    return unpackTriple(in, out);
}

unsigned long CEulerAngles_16BitPack(const CEntity* entity, const CSynchronizedProperty* property, void* out)
{
    // CEulerAngles stores pitch, heading, bank: packed in that order.
    const float* v = memberFloats(entity, property);
    return packTriple(v, out);
}

unsigned long CEulerAngles_16BitUnpack(const CEntity* entity, const CSynchronizedProperty* property, void* in,
                                       void* out)
{
    (void)entity;
    (void)property;
    return unpackTriple(in, out);
}

bool vector_generic_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float,
                                 unsigned int historySlot, float threshold, int count)
{
    if (!gNetwork || !entity || !property) return false;
    const int index = property->getPropertyIndex();
    // The range test must come before the mask is read, as the index picks the word: index 37 is
    // looked up in dirtyMaskA[1]. It also rejects the -1 of a record initialised without a
    // property.
    if (index < 0 || index >= CEntityClassType::kMaxProperties) return false;
    if (!(entity->dirtyMaskA[index / 32] & CEntity::dirtyMaskBit(index))) return false;
    CNetworkHistory* history = property->getAs_networkHistory(entity);
    // A record holds the three components, two words and the float compared
    // below.
    const float* recorded = (history && history->recordSize >= 6 * static_cast<int32_t>(sizeof(float)))
                                ? static_cast<const float*>(history->getCurrentHistory(historySlot))
                                : nullptr;
    // Nothing recorded yet: the value has to go out.
    if (!recorded) return true;
    const float* v = memberFloats(entity, property);
    // The comparison is strict, so a move of exactly the threshold still goes on to the count
    // test.
    if (distance(CVector(v[0], v[1], v[2]), CVector(recorded[0], recorded[1], recorded[2])) < threshold) return false;
    if (count <= 0) return true;
    // The sixth float of the record has to be negative enough: with count 4 the limit is 0.25, so
    // -0.3 lets the value go out and -0.1 holds it back. The test above has already excluded a
    // zero divisor.
    return -recorded[5] >= 1.0f / static_cast<float>(count);
}
