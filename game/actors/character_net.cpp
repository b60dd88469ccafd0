// The wire forms of a character's networked data and the functions of its
// networked properties (see character_net.h).
#include "game/actors/character_net.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/byteorder.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_pack.h"
#include "engine/entity/net_utils.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/half_float.h"
#include "engine/math/mathutil.h"
#include "engine/math/dirmat.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "game/actors/character.h"

namespace {

// Orientation flag bits in value order: pitch, heading, bank, then the
// angular velocity's x, y and z.
constexpr int kOrientValues = 6;
constexpr int32_t kInt16Max = 32767;
constexpr int32_t kInt16Min = -32768;

int16_t toWireInt16(float v)
{
    // Truncated toward zero, held inside the 16 bits (NaN sends 0).
    if (!(v == v))
        return 0;
    // The range tests come before the cast because converting a float outside int32_t's range is
    // undefined in C++. Infinities end here too: plus infinity is sent as 32767 and minus infinity
    // as -32768.
    if (v >= float(kInt16Max))
        return int16_t(kInt16Max);
    if (v <= float(kInt16Min))
        return int16_t(kInt16Min);
    return int16_t(int32_t(v));
}

// Fills out in the order of the flag bits, which unpackCharacterOrientNetData relies on when it
// reads the values back. The angles are wrapped first, so an angle that has run past a half turn
// is sent in its short form; the angular velocity is passed on as it is.
void orientValues(const SCharacterOrientNetData& d, float* out)
{
    const CEulerAngles wrapped = wrapPi(d.angles);
    out[0] = wrapped.pitch;
    out[1] = wrapped.heading;
    out[2] = wrapped.bank;
    out[3] = d.angularVelocity.x;
    out[4] = d.angularVelocity.y;
    out[5] = d.angularVelocity.z;
}

}  // namespace

// Writes a big-endian channel mask, then four bytes (animation, time) per changed channel in
// channel order, and returns the size. With just channels 0 and 1 changed the mask is 3 and the
// record 10 bytes long. The caller must give room for 2 + 4 x kCharacterNetChannels bytes.
size_t packCharacterModelNetData(const SCharacterModelNetData& in, uint8_t* out)
{
    uint16_t mask = 0;
    size_t at = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        const SCharacterChannelNetRecord& r = in.channels[i];
        if (!r.changed)
            continue;
        mask = uint16_t(mask | (1u << i));
        writeBE16(out + at, uint16_t(toWireInt16(float(r.animation))));
        // The time loses its fraction here: 12.7 goes out as 12.
        writeBE16(out + at + 2, uint16_t(toWireInt16(r.time)));
        at += 4;
    }
    // The mask is complete only after the loop, so its two bytes at the front were skipped and are
    // filled in now.
    writeBE16(out, mask);
    return at;
}

// Returns the number of bytes read, or 0 for a record that is missing, too short or has unknown
// mask bits. All checks come before the first write, so a refused record leaves out as it was.
size_t unpackCharacterModelNetData(const uint8_t* in, size_t size, SCharacterModelNetData& out)
{
    if (!in || size < 2)
        return 0;
    const uint16_t mask = readBE16(in);
    size_t need = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i)
        if (mask & (1u << i))
            need += 4;
    // Bits beyond the channels name nothing that could be read.
    if (need > size || (mask >> kCharacterNetChannels) != 0)
        return 0;
    size_t at = 2;
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        SCharacterChannelNetRecord& r = out.channels[i];
        if (!(mask & (1u << i))) {
            // Only the flag is cleared. The animation and time of a channel missing from the mask
            // keep whatever out already held, so out should hold valid records before the call.
            r.changed = false;
            continue;
        }
        r.animation = int16_t(readBE16(in + at));
        // The step through int16_t restores the sign: the bits 0xFFFF must become -1, not 65535.
        r.time = float(int16_t(readBE16(in + at + 2)));
        r.changed = true;
        at += 4;
    }
    return at;
}

// A fixed record of six half floats, position then velocity, 12 bytes in all;
// kCharacterPositionNetBytes must match that. Half floats get coarser with size: between 64 and
// 128 neighbouring values lie 1/16 apart, between 1024 and 2048 a whole unit.
size_t packCharacterPositionNetData(const SCharacterPositionNetData& in, uint8_t* out)
{
    const float values[6] = {in.position.x, in.position.y, in.position.z,
                             in.velocity.x, in.velocity.y, in.velocity.z};
    for (int i = 0; i < 6; ++i)
        writeBE16(out + 2 * i, floatToHalf(values[i]));
    return kCharacterPositionNetBytes;
}

size_t unpackCharacterPositionNetData(const uint8_t* in, size_t size, SCharacterPositionNetData& out)
{
    if (!in || size < kCharacterPositionNetBytes)
        return 0;
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = halfToFloat(readBE16(in + 2 * i));
    out.position = CVector(v[0], v[1], v[2]);
    out.velocity = CVector(v[3], v[4], v[5]);
    return kCharacterPositionNetBytes;
}

// Writes a flag byte, then two bytes for each value that reaches one step in size; the smaller
// ones are left out and read back as 0. A character with just a heading sends flag 2 and three
// bytes, one at rest with zero angles a single byte.
size_t packCharacterOrientNetData(const SCharacterOrientNetData& in, uint8_t* out)
{
    float values[kOrientValues];
    orientValues(in, values);
    uint8_t flags = 0;
    size_t at = 1;
    for (int i = 0; i < kOrientValues; ++i) {
        // The test is written negated so that NaN, for which the comparison is false, is left out
        // like a small value.
        if (!(std::fabs(values[i]) >= kCharacterNetOrientStep))
            continue;
        flags = uint8_t(flags | (1u << i));
        // Values travel as whole steps, truncated: 2.9 steps are sent as 2. The error stays below
        // one step unless the count is held at the 16-bit limit.
        writeBE16(out + at, uint16_t(toWireInt16(values[i] / kCharacterNetOrientStep)));
        at += 2;
    }
    out[0] = flags;
    return at;
}

// Returns the bytes read, or 0 with out untouched. Flags 0x0A, bits 1 and 3, need 1 + 2 + 2 = 5
// bytes and carry the heading and the angular velocity's x. Unlike the model record, a good one
// overwrites the whole of out, with 0 for the values not sent.
size_t unpackCharacterOrientNetData(const uint8_t* in, size_t size, SCharacterOrientNetData& out)
{
    if (!in || size < 1)
        return 0;
    const uint8_t flags = in[0];
    // Six values use bits 0 to 5; a record with bit 6 or 7 set is refused, since its length could
    // not be worked out.
    if (flags >> kOrientValues)
        return 0;
    size_t need = 1;
    for (int i = 0; i < kOrientValues; ++i)
        if (flags & (1u << i))
            need += 2;
    if (need > size)
        return 0;
    float values[kOrientValues];
    size_t at = 1;
    for (int i = 0; i < kOrientValues; ++i) {
        values[i] = 0.0f;
        if (flags & (1u << i)) {
            values[i] = float(int16_t(readBE16(in + at))) * kCharacterNetOrientStep;
            at += 2;
        }
    }
    out.angles = CEulerAngles(values[0], values[1], values[2]);
    out.angularVelocity = CVector(values[3], values[4], values[5]);
    return at;
}

// ---- The character's networked properties --------------------------------------------------


int32_t CCharacter::CNetVar_PositionData::propertyIndex = -1;
int32_t CCharacter::CNetVar_OrientData::propertyIndex = -1;
// The indices stay -1 until registerNetworkProperties stores the real ones. takeModelRecords and
// onSyncFrameBegin pass them to markPropertyChanged, so registration has to come before the first
// synchronised frame.
int32_t CCharacter::modelNetDataIndex = -1;
int32_t CCharacter::movementRequestNetIndex = -1;

namespace {

// The dead reckoning's tolerances (the engine's default factor). A moving
// character may drift by one frame of its own motion at 30 frames a second
// (speed² / 900) before it is sent again.
constexpr float kPositionTolerance = 0.01f;
constexpr float kSpeedErrorLimitSq = 900.0f;
// A position error beyond this (squared) is jumped, not steered.
constexpr float kPositionJumpSq = 25.0f;
// The share of the remaining position error asked for in one steering call. Were each call's move
// fully carried out, an error of 2 would shrink to 1.8, then 1.62, and to about a third after ten
// calls.
constexpr float kPositionGain = 0.1f;
constexpr float kNetStepTime = 1.0f / 30.0f;
// The movement request's generic test: its integer and float parameters.
constexpr int kMovementRequestCount = 15;
constexpr float kMovementRequestThreshold = 0.01f;

// The type hash is checked before the static_cast, so an entity of another type gives null instead
// of a bad pointer. The const is cast away because the property functions receive const entities
// but change timers, records and the body.
CCharacter* characterOf(const CEntity* entity)
{
    // The network layer hands entities.
    if (!entity || !entity->isOfTypeHash(CCharacter::registryEntry.nameHash))
        return nullptr;
    return static_cast<CCharacter*>(const_cast<CEntity*>(entity));
}

float frameTime()
{
    return gGameBase ? gGameBase->getFrameTime() : 0.0f;
}

CNetworkHistory* historyOf(const CEntity* entity, const CSynchronizedProperty* property)
{
    return property ? property->getAs_networkHistory(entity) : nullptr;
}

// A character without a body counts as standing still: its velocity is sent and compared as zero.
CVector bodyVector(CCharacter* c, CVector (*read)(dxBody*))
{
    return c->body ? read(c->body) : CVector(0.0f, 0.0f, 0.0f);
}

// Sent, received and current angles all pass through this same conversion, so the quaternions
// compared below share one convention.
CQuat orientationOf(const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    return m.toQuatL2P();
}

// The comparison is exact, floats included, and the changed flag takes part in it. Raising or
// clearing a flag is therefore a difference even when animation and time stay the same.
bool sameRecords(const SCharacterModelNetData& a, const SCharacterModelNetData& b)
{
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        const SCharacterChannelNetRecord& x = a.channels[i];
        const SCharacterChannelNetRecord& y = b.channels[i];
        if (x.animation != y.animation || x.time != y.time || x.changed != y.changed)
            return false;
    }
    return true;
}

// Takes records as the property's value, marking it changed when they differ.
void takeModelRecords(CCharacter* c, const SCharacterModelNetData& records)
{
    if (sameRecords(records, c->modelNetData))
        return;
    c->modelNetData = records;
    c->markPropertyChanged(CCharacter::modelNetDataIndex);
}

}  // namespace

// Takes the snapshot that CCharacter_PositionData_pack sends. Packing reads this data and not the
// live character, so update must run first or old values go out.
void CCharacter::CNetVar_PositionData::update(CEntity* entity)
{
    if (CCharacter* c = characterOf(entity)) {
        data.position = c->pos;
        data.velocity = bodyVector(c, BodyGetAvgLinearVel);
    }
}

void CCharacter::CNetVar_OrientData::update(CEntity* entity)
{
    if (CCharacter* c = characterOf(entity)) {
        data.angles = c->orient;
        data.angularVelocity = bodyVector(c, BodyGetAvgAngularVel);
    }
}

// ---- "modelNetData" ----

void CCharacter_modelNetData_recv(const CEntity* entity, const CSynchronizedProperty*, const void*, bool)
{
    CCharacter* c = characterOf(entity);
    if (!c)
        return;
    for (int i = 0; i < kCharacterNetChannels; ++i) {
        SCharacterChannelNetRecord& r = c->modelNetData.channels[i];
        if (!r.changed)
            continue;
        if (c->modelInstance)
            c->modelInstance->setAnimation(r.animation, r.time, -1.0f, i);
        // The flag falls even when there is no model instance, so a record is used up once and not
        // replayed when a model appears later.
        r.changed = false;
    }
}

void CCharacter_modelNetData_send(const CEntity*, const CSynchronizedProperty*, const void*, unsigned int) {}

bool CCharacter_modelNetData_shouldUpdate(CEntity* entity, const CSynchronizedProperty*, float, unsigned int, float,
                                          int)
{
    CCharacter* c = characterOf(entity);
    if (!c)
        return false;
    // The flags raised by onSyncFrameBegin or sendJoinProgressUpdate stand until onSyncFrameEnd
    // clears them; in between, this asks for a send.
    for (const SCharacterChannelNetRecord& r : c->modelNetData.channels)
        if (r.changed)
            return true;
    return false;
}

void* CCharacter_modelNetData_interp(const CEntity* entity, const CSynchronizedProperty*, float deltaT)
{
    CCharacter* c = characterOf(entity);
    if (c && c->modelInstance) {
        c->modelInstance->advance(deltaT);
        // The animation's own movement and rotation are thrown away after advancing, because the
        // received position and orientation steer the character. Left in place, the movement would
        // be added again by handleCollisionDetection.
        c->modelInstance->movement.zero();
        c->modelInstance->rotation.identity();
    }
    return nullptr;
}

unsigned long CCharacter_modelNetData_pack(const CEntity* entity, const CSynchronizedProperty*, void* out)
{
    CCharacter* c = characterOf(entity);
    return c ? packCharacterModelNetData(c->modelNetData, static_cast<uint8_t*>(out)) : 0;
}

unsigned long CCharacter_modelNetData_unpack(const CEntity*, const CSynchronizedProperty*, void* in, void* out)
{
    // The network layer hands a record of at most the largest size; the
    // mask says how much of it is read.
    return unpackCharacterModelNetData(static_cast<const uint8_t*>(in), kCharacterModelNetMaxBytes,
                                       *static_cast<SCharacterModelNetData*>(out));
}

// ---- "PositionData" ----

void CCharacter_PositionData_send(const CEntity* entity, const CSynchronizedProperty*, const void*, unsigned int)
{
    // The timer measures how long the last sent values have been extrapolated, so it starts again
    // with each send.
    if (CCharacter* c = characterOf(entity))
        c->positionNetTimer = 0.0f;
}

void CCharacter_PositionData_recv(const CEntity* entity, const CSynchronizedProperty*, const void*, bool)
{
    if (CCharacter* c = characterOf(entity)) {
        c->positionNetTimer = 0.0f;
        // Leftover displacement from local animation would otherwise be added to the next move, on
        // top of the received position.
        c->animDisplacement.zero();
    }
}

// Runs on the sending side and compares the character with what a receiver would extrapolate from
// the last values sent. With no such values there is nothing to compare, and this test asks for no
// send. The timer advances before that check, but not while needPosUpdate refuses.
bool characterPositionNeedsSend(CCharacter* c, CNetworkHistory* history)
{
    if (!c || !c->needPosUpdate())
        return false;
    c->positionNetTimer += frameTime();
    SCharacterPositionNetData sent;
    if (!netReceivedValues(history, sent))
        return false;
    const CVector velocity = bodyVector(c, BodyGetAvgLinearVel);
    return NetUtils::shouldUpdatePos(sent.position, sent.velocity, c->positionNetTimer, c->pos, velocity,
                                     kPositionTolerance, 1.0f / kSpeedErrorLimitSq);
}

void steerCharacterPosition(CCharacter* c, CNetworkHistory* history)
{
    if (!c || !c->needPosUpdate())
        return;
    const float ft = frameTime();
    c->positionNetTimer += ft;
    SCharacterPositionNetData remote;
    if (!netReceivedValues(history, remote))
        return;
    // The error is measured from where the remote character should be by now, not from where it
    // was when sent. Along one axis, position 10, velocity 3 and 0.5 seconds predict 11.5;
    // standing at 11 leaves an error of 0.5.
    CVector error = remote.position + remote.velocity * c->positionNetTimer - c->pos;
    // Beyond 5 units the whole error is covered by a teleport. It is then zeroed so that the gain
    // below does not correct it a second time; the velocity part of the move still applies.
    if (error.lengthSq() > kPositionJumpSq) {
        CXForm jump;
        jump.setupTranslate(error);
        c->teleport(jump);
        error.zero();
    }
    // The velocity term keeps pace with the remote character while the gain closes the gap. With
    // an error of 0.5, velocity 3 and a frame of 1/30 second the move is 0.05 + 0.1 = 0.15.
    CVector move = error * kPositionGain + remote.velocity * ft;
    c->updateBodyForDisp(move, kNetStepTime);
}

bool CCharacter_PositionData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                          float, int)
{
    return characterPositionNeedsSend(characterOf(entity), historyOf(entity, property));
}

void* CCharacter_PositionData_interp(const CEntity* entity, const CSynchronizedProperty* property, float)
{
    steerCharacterPosition(characterOf(entity), historyOf(entity, property));
    return nullptr;
}

unsigned long CCharacter_PositionData_pack(const CEntity* entity, const CSynchronizedProperty*, void* out)
{
    CCharacter* c = characterOf(entity);
    return c ? packCharacterPositionNetData(c->positionData.data, static_cast<uint8_t*>(out)) : 0;
}

unsigned long CCharacter_PositionData_unpack(const CEntity*, const CSynchronizedProperty*, void* in, void* out)
{
    return unpackCharacterPositionNetData(static_cast<const uint8_t*>(in), kCharacterPositionNetBytes,
                                          *static_cast<SCharacterPositionNetData*>(out));
}

// ---- "OrientData" ----

void CCharacter_OrientData_send(const CEntity* entity, const CSynchronizedProperty*, const void*, unsigned int)
{
    if (CCharacter* c = characterOf(entity))
        c->orientNetTimer = 0.0f;
}

void CCharacter_OrientData_recv(const CEntity* entity, const CSynchronizedProperty*, const void*, bool)
{
    if (CCharacter* c = characterOf(entity))
        c->orientNetTimer = 0.0f;
}

bool characterOrientNeedsSend(CCharacter* c, CNetworkHistory* history)
{
    if (!c || !c->needOrientUpdate())
        return false;
    c->orientNetTimer += frameTime();
    SCharacterOrientNetData sent;
    if (!netReceivedValues(history, sent))
        return false;
    CVector spin = bodyVector(c, BodyGetAvgAngularVel);
    // Packing leaves out components below one step, so the receiver turns with 0 for them. They
    // are dropped here too, so that they do not widen the tolerance computed from the spin.
    for (float* v : {&spin.x, &spin.y, &spin.z})
        if (std::fabs(*v) < kCharacterNetOrientStep)
            *v = 0.0f;
    const CQuat predicted = NetUtils::calcOrientDR(orientationOf(sent.angles), sent.angularVelocity,
                                                   c->orientNetTimer);
    // The rotation left over between prediction and truth; it is the identity when the two agree.
    const CQuat error = conjugate(predicted) * orientationOf(c->orient);
    return NetUtils::shouldUpdateRot(error, NetUtils::kFramesOfErrorRot, NetUtils::kMaxStaticErrRotSq,
                                     spin.lengthSq() / kSpeedErrorLimitSq);
}

void steerCharacterOrientation(CCharacter* c, CNetworkHistory* history)
{
    if (!c)
        return;
    c->orientNetTimer += frameTime();
    SCharacterOrientNetData remote;
    if (!netReceivedValues(history, remote))
        return;
    const CQuat predicted = NetUtils::calcOrientDR(orientationOf(remote.angles), remote.angularVelocity,
                                                   c->orientNetTimer);
    // Here the difference runs from the current orientation to the predicted one, the opposite way
    // to the sender's test, because it is applied to the body as a correction.
    const CQuat error = conjugate(orientationOf(c->orient)) * predicted;
    // The power keeps the axis and scales the angle, so one call asks for the fraction kRotGain of
    // the turn. There is no jump for large errors as there is for positions.
    CQuat correction = quatPow(error, NetUtils::kRotGain);
    c->updateBodyForRotation(correction, kNetStepTime);
}

bool CCharacter_OrientData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                        float, int)
{
    return characterOrientNeedsSend(characterOf(entity), historyOf(entity, property));
}

void* CCharacter_OrientData_interp(const CEntity* entity, const CSynchronizedProperty* property, float)
{
    steerCharacterOrientation(characterOf(entity), historyOf(entity, property));
    return nullptr;
}

unsigned long CCharacter_OrientData_pack(const CEntity* entity, const CSynchronizedProperty*, void* out)
{
    CCharacter* c = characterOf(entity);
    return c ? packCharacterOrientNetData(c->orientData.data, static_cast<uint8_t*>(out)) : 0;
}

unsigned long CCharacter_OrientData_unpack(const CEntity*, const CSynchronizedProperty*, void* in, void* out)
{
    return unpackCharacterOrientNetData(static_cast<const uint8_t*>(in), kCharacterOrientNetMaxBytes,
                                        *static_cast<SCharacterOrientNetData*>(out));
}

// ---- "movementRequestNet" ----

void CCharacter_movementRequest_recv(const CEntity* entity, const CSynchronizedProperty*, const void* data, bool)
{
    CCharacter* c = characterOf(entity);
    if (!c)
        return;
    // Without data the previous request stays in force, but the walk and run filter below still
    // runs.
    if (data)
        c->movementRequest = *static_cast<const CVector*>(data);
    c->filterWalkRunPct(0.0f);
}

// ---- Registration and the frame's synchronisation ----

void CCharacter::registerNetworkProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    CNetEntityClassType& net = NetCCharacter_networkPropertyList;
    net.setAssociatedClassType(&t);
    struct SNetProperty {
        P::EDataType type;
        const char* key;
        unsigned long offset;
        int size;
        int32_t* index;
        NetSendFunction send;
        NetRecvFunction recv;
        NetReckoningFunction reckon;
        NetInterpFunction interp;
        NetPackFunction pack;
        NetUnpackFunction unpack;
        float tolerance;
        int mode;
    };
    // The rows fill SNetProperty by position, so a new field needs its place in each row. The
    // first three bring their own reckoning functions; the movement request uses the generic
    // vector test and has no send or interpolation function.
    const SNetProperty list[] = {
        {P::eDataType_NetworkData2, "modelNetData", ENTITY_MEMBER_OFFSET(CCharacter, modelNetData),
         int(sizeof(SCharacterModelNetData)), &modelNetDataIndex, CCharacter_modelNetData_send,
         CCharacter_modelNetData_recv, CCharacter_modelNetData_shouldUpdate, CCharacter_modelNetData_interp,
         CCharacter_modelNetData_pack, CCharacter_modelNetData_unpack, 0.0f, -1},
        {P::eDataType_NetworkData3, "PositionData", ENTITY_MEMBER_OFFSET(CCharacter, positionData),
         int(sizeof(CNetVar_PositionData)), &CNetVar_PositionData::propertyIndex, CCharacter_PositionData_send,
         CCharacter_PositionData_recv, CCharacter_PositionData_shouldUpdate, CCharacter_PositionData_interp,
         CCharacter_PositionData_pack, CCharacter_PositionData_unpack, 0.0f, -1},
        {P::eDataType_NetworkData3, "OrientData", ENTITY_MEMBER_OFFSET(CCharacter, orientData),
         int(sizeof(CNetVar_OrientData)), &CNetVar_OrientData::propertyIndex, CCharacter_OrientData_send,
         CCharacter_OrientData_recv, CCharacter_OrientData_shouldUpdate, CCharacter_OrientData_interp,
         CCharacter_OrientData_pack, CCharacter_OrientData_unpack, 0.0f, -1},
        {P::eDataType_CVector, "movementRequestNet", ENTITY_MEMBER_OFFSET(CCharacter, movementRequestNet),
         int(sizeof(CVector)), &movementRequestNetIndex, nullptr, CCharacter_movementRequest_recv,
         vector_generic_shouldUpdate, nullptr, CVector_16BitPack, CVector_16BitUnpack, kMovementRequestThreshold,
         kMovementRequestCount},
    };
    // The entity property has to be added first, since the network list is built on the pointer it
    // returns. Its index is written back through the row, which is how the static indices get
    // their values.
    for (const SNetProperty& n : list) {
        CEntityProperty* p = t.add(n.type, "NULL", n.key, n.offset, true, n.size);
        p->setFlag(P::eFlag_Network1, true);
        p->setFlag(P::eFlag_NoWrite, true);
        *n.index = p->index;
        CSynchronizedProperty* s = net.add(p, &t, false);
        s->setNetSendFunction(n.send);
        s->setNetRecvFunction(n.recv);
        s->setNetReckoningFunction(n.reckon, n.tolerance, n.mode);
        s->setNetInterpFunction(n.interp);
        s->setNetDataPackingFunction(n.pack);
        s->setNetDataUnPackingFunction(n.unpack);
    }
}

void CCharacter::onSyncFrameBegin(float dt)
{
    CCharacterBase::onSyncFrameBegin(dt);
    // The changes are gathered in a copy. Writing straight into modelNetData would leave
    // takeModelRecords nothing to compare, and the property would not be marked.
    SCharacterModelNetData records = modelNetData;
    if (modelInstance) {
        // The smaller of the two counts keeps the loop inside both the model's channels and the
        // record's.
        const int channels = modelInstance->channelCount < kCharacterNetChannels ? modelInstance->channelCount
                                                                                 : kCharacterNetChannels;
        for (int i = 0; i < channels; ++i) {
            CBlendChannel& channel = modelInstance->channels[i];
            if (!channel.changed)
                continue;
            records.channels[i] = SCharacterChannelNetRecord{channel.animation, channel.frame, true};
            // The channel's own flag is cleared at once so that a change is gathered a single
            // time; the copy in the record stays up until the frame ends.
            channel.changed = false;
        }
    }
    takeModelRecords(this, records);
    // movementRequestNet holds the value last announced, so an unchanged request marks nothing.
    if (movementRequestNet != movementRequest) {
        movementRequestNet = movementRequest;
        markPropertyChanged(movementRequestNetIndex);
    }
}

// Lowers the flags but keeps animation and time, so the next frame's records start from the last
// known state. The base class ends its frame after this, the reverse of the order in
// onSyncFrameBegin.
void CCharacter::onSyncFrameEnd()
{
    SCharacterModelNetData records = modelNetData;
    for (SCharacterChannelNetRecord& r : records.channels)
        r.changed = false;
    takeModelRecords(this, records);
    CCharacterBase::onSyncFrameEnd();
}

void CCharacter::sendJoinProgressUpdate()
{
    CCharacterBase::sendJoinProgressUpdate();
    // A joining station gets every channel that plays.
    SCharacterModelNetData records = modelNetData;
    if (modelInstance) {
        const int channels = modelInstance->channelCount < kCharacterNetChannels ? modelInstance->channelCount
                                                                                 : kCharacterNetChannels;
        for (int i = 0; i < channels; ++i) {
            const CBlendChannel& channel = modelInstance->channels[i];
            // The channel's changed flag is neither asked nor cleared: a long-running animation is
            // included, and a change still waiting is gathered as usual by the next
            // onSyncFrameBegin.
            if (channel.animation > 0)
                records.channels[i] = SCharacterChannelNetRecord{channel.animation, channel.frame, true};
        }
    }
    takeModelRecords(this, records);
}

float CCharacter::getNetworkPriority(SNetViewerInfo& viewers)
{
    const float priority = CCharacterBase::getNetworkPriority(viewers);
    // A hero's value is half of what the base class computes: 4 becomes 2.
    return isHero(this) ? 0.5f * priority : priority;
}
