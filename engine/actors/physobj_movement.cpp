// The physics object's movement record (see physobj_movement.h).
#include "engine/actors/physobj_movement.h"

#include <initializer_list>

#include "engine/actors/physics_object_base.h"
#include "engine/core/byteorder.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_utils.h"
#include "engine/math/dirmat.h"
#include "engine/math/half_float.h"
#include "engine/math/quat.h"
#include "engine/physics/body.h"
#include "engine/physics/mass.h"
#include "engine/physics/math_and_rotation.h"

namespace {

// Frames of error a moving object may build up before it is sent again.
const float kFramesOfErrorPos = 1.0f;
const float kFramesOfErrorRot = 0.6f;
// A copy predicts at most this far ahead (seconds).
const float kMaxPredictionTime = 1.0f + 2.0f * kMovementForceUpdateTime;

CPhysicsObjectBase* physicsObject(const CEntity* entity)
{
    // Property callbacks get a const entity of any class, yet they change timers and motion. The
    // type test must come before the static cast, which checks nothing itself; callers take null
    // as nothing to do.
    if (!entity || !entity->isOfType("CPhysicsObjectBase"))
        return nullptr;
    return static_cast<CPhysicsObjectBase*>(const_cast<CEntity*>(entity));
}

// The station's entry of the send timers; null for a station without one.
float* sendTimer(CPhysicsObjectBase* object, unsigned int station)
{
    // Taken from the array itself, so the bound follows when its length changes. The index is
    // unsigned, so a negative number turns into a large one and is refused too.
    const unsigned int count = sizeof object->timeSinceSent / sizeof object->timeSinceSent[0];
    return station < count ? &object->timeSinceSent[station] : nullptr;
}

CNetworkHistory* historyOf(const CEntity* entity, const CSynchronizedProperty* property)
{
    return property ? property->getAs_networkHistory(entity) : nullptr;
}

CQuat orientationOf(const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    return m.toQuatL2P();
}

// Squared rotation angle between two orientations.
float rotationErrorSq(const CQuat& a, const CQuat& b)
{
    float angle = 0.0f;
    (conjugate(a) * b).extractAngleAndAxis(&angle, nullptr);
    return angle * angle;
}

// The angular impulse that changes the body's spin by w: its inertia about
// world axes (R I Rᵀ) times w.
CVector angularImpulseFor(dxBody* body, const CVector& w)
{
    const float world[3] = {w.x, w.y, w.z};
    float local[3], spun[3], out[3];
    // The inertia is kept about the body's own axes, so w is turned into them first and the
    // product turned back. Applied to w directly it would in general be wrong for a turned body.
    dMultiplyRT(local, body->rotation, world);
    dMultiplyR(spun, body->mass.inertia, local);
    dMultiplyR(out, body->rotation, spun);
    return CVector(out[0], out[1], out[2]);
}

} // namespace

// Flattens the record in the order unpackMovementData reads it; the two must change together. Half
// floats keep 11 significant bits, so values come back rounded: between 512 and 1024 neighbours
// lie 0.5 apart.
unsigned long packMovementData(const SPhysicsObjectMovementData& d, void* out)
{
    const float values[12] = {d.position.x,        d.position.y,        d.position.z,       d.velocity.x,
                              d.velocity.y,        d.velocity.z,        d.angles.pitch,     d.angles.heading,
                              d.angles.bank,       d.angularVelocity.x, d.angularVelocity.y, d.angularVelocity.z};
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // Value i lands at byte 2 * i, so the pitch, value 6, takes bytes 12 and 13. The caller's
    // block must hold 24 bytes, as no size is passed in.
    for (int i = 0; i < 12; ++i)
        writeBE16(bytes + 2 * i, floatToHalf(values[i]));
    return kMovementDataWireBytes;
}

unsigned long unpackMovementData(const void* in, SPhysicsObjectMovementData& out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    float v[12];
    for (int i = 0; i < 12; ++i)
        v[i] = halfToFloat(readBE16(bytes + 2 * i));
    out.position = CVector(v[0], v[1], v[2]);
    out.velocity = CVector(v[3], v[4], v[5]);
    out.angles = CEulerAngles(v[6], v[7], v[8]);
    out.angularVelocity = CVector(v[9], v[10], v[11]);
    return kMovementDataWireBytes;
}

unsigned long CPhysicsObjectBase_MovementData_pack(const CEntity* entity, const CSynchronizedProperty* property,
                                                   void* out)
{
    const CEntityProperty* p = entity->getClassType()->getPropertyByIndex(property->getPropertyIndex());
    const auto* record = static_cast<const CPhysicsObjectBase::CNetVar_MovementData*>(p->getAs_void(entity));
    return packMovementData(record->data, out);
}

unsigned long CPhysicsObjectBase_MovementData_unpack(const CEntity* entity, const CSynchronizedProperty* property,
                                                     void* in, void* out)
{
    (void)entity;
    (void)property;
    return unpackMovementData(in, *static_cast<SPhysicsObjectMovementData*>(out));
}

void CPhysicsObjectBase_MovementData_send(const CEntity* entity, const CSynchronizedProperty* property,
                                          const void* data, unsigned int station)
{
    (void)property;
    (void)data;
    CPhysicsObjectBase* object = physicsObject(entity);
    float* timer = object ? sendTimer(object, station) : nullptr;
    if (timer)
        *timer = 0.0f;
}

void receivePhysicsObjectMovement(CPhysicsObjectBase* object, CNetworkHistory* history, bool warp)
{
    if (!object)
        return;
    // On a copy, entry 0 holds the age of the newest received state, which
    // steerPhysicsObjectMovement adds to and predicts from. It restarts even without a warp, or
    // the new state would be carried too far ahead.
    object->timeSinceSent[0] = 0.0f;
    SPhysicsObjectMovementData received;
    if (!warp || !netReceivedValues(history, received))
        return;
    CMatrix m;
    m.genMatrix(received.angles);
    object->warpTo(received.position, m);
}

void CPhysicsObjectBase_MovementData_recv(const CEntity* entity, const CSynchronizedProperty* property,
                                          const void* data, bool warp)
{
    (void)data;
    receivePhysicsObjectMovement(physicsObject(entity), historyOf(entity, property), warp);
}

bool CPhysicsObjectBase_MovementData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property,
                                                  float deltaT, unsigned int station, float tolerance, int mode)
{
    (void)property;
    (void)tolerance;
    (void)mode;
    CPhysicsObjectBase* object = physicsObject(entity);
    // An object that is attached, or whose body is missing, asleep or locked, sends nothing. Its
    // timer stands still meanwhile, since it is advanced further down.
    if (!object || object->attachParent || !object->body || !BodyIsEnabled(object->body) ||
        BodyIsLocked(object->body))
        return false;
    float* timer = sendTimer(object, station);
    if (!timer)
        return false;
    *timer += deltaT;
    // The timer is not reset here but in the send function, so an awake object goes on answering
    // true until the record is sent.
    if (*timer >= kMovementForceUpdateTime)
        return true;
    // The last state sent, carried on by its velocity, against the present
    // centre of gravity and orientation; a moving object may drift by a few
    // frames of its own motion before it is sent again.
    const SPhysicsObjectMovementData& sent = object->movementData.data;
    const CVector predicted = sent.position + sent.velocity * *timer;
    const float speed = sent.velocity.length();
    // At 6 units a second this is 1 * 6 / 30 = 0.2. The limit below is then 0.01 + 0.2 * 0.2 =
    // 0.05, an error of about 0.22 units; at rest it is 0.1.
    const float posAllowance = kFramesOfErrorPos * speed / kMovementFramesPerSecond;
    const float posErrorSq = (predicted - object->pos).lengthSq();
    if (posErrorSq > kMovementMaxStaticErrPosSq + posAllowance * posAllowance)
        return true;
    const float spin = sent.angularVelocity.length();
    const float rotAllowance = kFramesOfErrorRot * spin / kMovementFramesPerSecond;
    // Without spin there is no axis, and the division by spin below would be by zero, so the sent
    // orientation itself stands as the prediction.
    CQuat predictedRot = orientationOf(sent.angles);
    if (spin > 0.0f)
        predictedRot = predictedRot * quatRotAxis(spin * *timer, sent.angularVelocity * (1.0f / spin));
    // With a spin of 2 rad/s the allowance is 0.04, so the limit is 0.0004 + 0.0016 = 0.002, about
    // 0.045 rad; without spin it is 0.02 rad.
    return rotationErrorSq(predictedRot, orientationOf(object->orient)) >
           kMovementMaxStaticErrRotSq + rotAllowance * rotAllowance;
}

void steerPhysicsObjectMovement(CPhysicsObjectBase* object, CNetworkHistory* history, float deltaT)
{
    SPhysicsObjectMovementData remote;
    // These tests come before the timer is advanced, so the age does not grow while the object is
    // attached or no state has arrived.
    if (!object || object->attachParent || !netReceivedValues(history, remote))
        return;
    object->timeSinceSent[0] += deltaT;
    // The cap is 1 + 2 * 0.5 = 2 seconds. When updates stop, the predicted point halts two seconds
    // of travel beyond the last one instead of running on.
    float ahead = object->timeSinceSent[0];
    if (ahead > kMaxPredictionTime)
        ahead = kMaxPredictionTime;
    CMatrix remoteRot;
    remoteRot.genMatrix(remote.angles);
    // Both points are mass centres, because a body's linear velocity is that of its mass centre;
    // comparing origins would mix the turning error into the position error.
    const CVector predicted = remote.position + remoteRot.xformB2I(object->cog) + remote.velocity * ahead;
    const CVector presentCog = object->pos + object->rotation.xformB2I(object->cog);
    const CVector posError = predicted - presentCog;
    // More than 5 units off, the copy is placed instead of pushed, and no impulse is added in this
    // call.
    if (posError.lengthSq() > kMovementContinuityBreakSq) {
        // warpTo takes the actor's position, so the turned mass centre offset is taken off again;
        // what remains is remote.position + remote.velocity * ahead.
        const CVector at = predicted - remoteRot.xformB2I(object->cog);
        object->warpTo(at, remoteRot);
        return;
    }
    // The rotation from the present orientation to the remote one carried
    // on by its spin: its angle and world axis.
    float angle = 0.0f;
    CVector axis(0, 0, 0);
    const CQuat presentRot = orientationOf(object->orient);
    const CQuat remoteQuat = NetUtils::calcOrientDR(orientationOf(remote.angles), remote.angularVelocity, ahead);
    (conjugate(presentRot) * remoteQuat).extractAngleAndAxis(&angle, &axis);
    // The limits are 0.1 units and 0.02 rad. A sleeping copy within both is left asleep; a body
    // already awake is steered by smaller errors as well.
    if (posError.lengthSq() > kMovementMaxStaticErrPosSq || angle * angle > kMovementMaxStaticErrRotSq)
        object->wakeUp();
    // Only a body the physics steps takes the push: one left asleep (or
    // locked) would keep it pending and be thrown by the whole sum when it
    // next wakes.
    if (!object->body || !BodyIsEnabled(object->body) || BodyIsLocked(object->body))
        return;
    // Velocity and spin are each set to the remote one plus a fraction of
    // the error per frame, so the copy settles instead of swinging about
    // the remote state.
    const float mass = object->getMass();
    const float* v = BodyGetLinearVel(object->body);
    const CVector velocity(v[0], v[1], v[2]);
    // The gain is 0.1 * 30 = 3 per second: an error of 1 unit adds 3 units a second, which closes
    // a tenth of it in a frame of 1/30 second.
    const CVector wanted = remote.velocity + posError * (kMovementPosGain * kMovementFramesPerSecond);
    // An impulse is mass times the wanted change of velocity. It is added to the pending sum, so
    // pushes already waiting there are kept.
    object->pendingImpulse += (wanted - velocity) * mass;
    const float* w = BodyGetAngularVel(object->body);
    const CVector spin(w[0], w[1], w[2]);
    const CVector wantedSpin = remote.angularVelocity + axis * (angle * kMovementRotGain * kMovementFramesPerSecond);
    object->pendingAngularImpulse += angularImpulseFor(object->body, wantedSpin - spin);
}

void* CPhysicsObjectBase_MovementData_interp(const CEntity* entity, const CSynchronizedProperty* property,
                                             float deltaT)
{
    steerPhysicsObjectMovement(physicsObject(entity), historyOf(entity, property), deltaT);
    return nullptr;
}

void registerPhysicsObjectMovementData(CEntityClassType& t, CNetEntityClassType& net, unsigned long memberOffset)
{
    typedef CEntityProperty P;
    net.setAssociatedClassType(&t);
    CEntityProperty* p = t.add(P::eDataType_NetworkData3, "NULL", "MovementData", memberOffset, true,
                               sizeof(CPhysicsObjectBase::CNetVar_MovementData));
    p->setFlag(P::eFlag_Network1, true);
    p->setFlag(P::eFlag_NoWrite, true);
    CPhysicsObjectBase::CNetVar_MovementData::propertyIndex = p->index;
    CSynchronizedProperty* s = net.add(p, &t, false);
    s->setNetSendFunction(CPhysicsObjectBase_MovementData_send);
    s->setNetRecvFunction(CPhysicsObjectBase_MovementData_recv);
    s->setNetInterpFunction(CPhysicsObjectBase_MovementData_interp);
    s->setNetDataPackingFunction(CPhysicsObjectBase_MovementData_pack);
    s->setNetDataUnPackingFunction(CPhysicsObjectBase_MovementData_unpack);
    s->setNetReckoningFunction(CPhysicsObjectBase_MovementData_shouldUpdate, -1.0f, 0);
    // Position and orientation travel inside this record.
    for (const char* key : {"pos", "orient"}) {
        // A key that is not found is skipped, so the inherited properties must be in the table
        // before this call to be tied to the record.
        CEntityProperty* inherited = t.findPropertyByKey(key);
        if (inherited) {
            inherited->setFlag(P::eFlag_Network2, true);
            inherited->index = p->index;
        }
    }
}
