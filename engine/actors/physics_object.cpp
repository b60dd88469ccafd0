// CPhysicsObject (see physics_object.h).
#include "engine/actors/physics_object.h"

#include <new>

#include "engine/actors/physics_object_props.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/physics/physobj_def.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

// Extends the physics base with damage absorption, a break-off event and a script push. A hit
// enters through getHurt, which either stores its amounts in accumulatedDamage or hands a damage
// record to the base. The event travels from object to chunk in onChunkCreated, so pieces of
// pieces raise it too. Script calls arrive through the proxy, which unpacks the frame and calls
// addVelocity. The event must pass its own set-up after the base's, because setup returns early
// when the base fails.
int32_t CPhysicsObject::fileVersion = 1;
CEntityClassType CPhysicsObject::registryEntry("CPhysicsObject", &CPhysicsObject::CreateFunc,
                                               &CPhysicsObject::fileVersion, 1, &CPhysicsObjectBase::registryEntry,
                                               sizeof(CPhysicsObject), nullptr);

namespace {

// Script signature of the chunk event and its two object arguments.
constexpr const char* kChunkCreatedSignature =
    "void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)";
constexpr int kChunkCreatedArgumentBytes = 8;

} // namespace

CPhysicsObject::CPhysicsObject()
    : chunkCreatedEvent(kChunkCreatedSignature, kChunkCreatedArgumentBytes), accumulatedDamage(0.0f)
{
    chunkCreatedEvent.setData("");
}

CPhysicsObject::~CPhysicsObject() {}

CEntity* CPhysicsObject::CreateFunc()
{
    // The nothrow form returns null when memory runs out, so the default file name is set only on
    // a real object and the caller must accept null.
    CPhysicsObject* object = new (std::nothrow) CPhysicsObject;
    if (object)
        object->definitionName = kPhysicsObjectDefaultFile;
    return object;
}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_CEventCommand, "Chunk created event", "chunkCreatedEvent",
                      ENTITY_MEMBER_OFFSET(CPhysicsObject, chunkCreatedEvent), true, sizeof(CEventCommand));
    exportScriptClass();
}

void CPhysicsObject::exportScriptClass()
{
    VeskoVirtualMachine::exportClass("CPhysicsObject", "CPhysicsObjectBase", -1);
    VeskoVirtualMachine::exportNativeFunction("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)",
                                              CPhysicsObject_addVelocity_proxy);
}

bool CPhysicsObject::setup(String& error, CStrList& warnings)
{
    if (!CPhysicsObjectBase::setup(error, warnings))
        return false;
    return chunkCreatedEvent.setup(error);
}

void CPhysicsObject::addVelocity(const CVector& velocity, const CVector* impactPos)
{
    // Scaling by mass makes the speed change independent of weight: velocity (0, 3, 0) on a mass
    // of 200 gives an impulse of (0, 600, 0). Without a body getMass returns 0 and so does the
    // impulse.
    const CVector impulse = velocity * getMass();
    wakeUp();
    receiveImpulseForce(impulse, impactPos);
}

bool CPhysicsObject::getHurt(SDamageInfo& damage)
{
    dropNaNDamage(damage);
    const CPhysicsObjectProperties* props = getProperties();
    // A missing property record counts as threshold 0, which fails the test below and sends the
    // hit straight to the base.
    const float threshold = props ? props->damageThreshold : 0.0f;
    // The comparison is exact, so losing even a fraction of a hit point ends the absorbing. An
    // object without a definition never counts as undamaged.
    const bool undamaged = definition && getHitPoints() == definition->hitPoints;
    if (!undamaged || !(threshold > 0.0f) || !(threshold > accumulatedDamage))
        return CPhysicsObjectBase::getHurt(damage);

    damage.handled = 1;
    // The game base records the pair: a repeated attack adds only its
    // continuous part.
    float strength = damage.strength;
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, int(damage.attackId)))
        strength = 0.0f;
    // With a threshold of 50, strengths of 30 and 15 leave 45 stored and return false. A further
    // 10 makes 55, and the base then receives one hurt of 55.
    accumulatedDamage += strength + damage.continuousStrength;
    if (!(accumulatedDamage > threshold))
        return false;
    // The record reaches scripts as a 32-bit word: it lives on the scratch
    // stack, which sits below 4 GB, never on the thread's own stack.
    void* block = pushScratchMemory(int(sizeof(SDamageInfo)));
    SDamageInfo* passed = new (block) SDamageInfo(damage);
    // A fresh id keeps the total apart from the attack already recorded for this object above.
    passed->attackId = SDamageInfo::getNextAttackId();
    passed->strength = accumulatedDamage;
    passed->continuousStrength = 0.0f;
    const bool result = CPhysicsObjectBase::getHurt(*passed);
    // The size must match the push, and the pop waits until the base has finished with the record.
    popScratchMemory(int(sizeof(SDamageInfo)));
    return result;
}

void CPhysicsObject::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* info)
{
    if (!chunk)
        return;
    // The copy comes before the base call and before the event test, so the chunk carries the same
    // event setting whether or not one is set here.
    chunk->chunkCreatedEvent = chunkCreatedEvent;
    CPhysicsObjectBase::onChunkCreated(chunk, info);
    if (!isEventSet(chunkCreatedEvent))
        return;
    // Two 32-bit words make the 8 argument bytes declared with the signature, in its order: this
    // object, then the chunk.
    uint32_t args[2] = {ptrToWord(this), ptrToWord(chunk)};
    chunkCreatedEvent.call(args, sizeof args, nullptr);
}

void CPhysicsObject_addVelocity_proxy(void* frame)
{
    // Cells: the object, the velocity's three components, the impact point.
    CPhysicsObject* object = veskoFrameObject<CPhysicsObject>(frame, 0);
    if (!object)
        return;
    // Cells are 4 bytes wide: the object at 0, the velocity at 4, 8 and 12, the impact point at
    // 16.
    const CVector velocity = veskoFrameVector(frame, 4);
    object->addVelocity(velocity, veskoFrameObject<const CVector>(frame, 16));
}
