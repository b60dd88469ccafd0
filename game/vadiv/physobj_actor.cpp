// The game's breakable physics prop: body and geoms from its definition,
// the damage threshold, the chunk event and "addVelocity".
#include "game/vadiv/physobj_actor.h"

#include <new>

#include "engine/core/byteorder.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"

// Setup reads the definition, creates a body in the main physics world, hangs the geoms on it and
// places it at the actor's pose. From then on the simulation leads: process copies the body's pose
// back to the actor, while impulses and velocities go in as forces. Damage enters through getHurt,
// which holds it back until the sum passes the definition's threshold, and hurtBase then takes it
// off the hit points. Until setup has made a body, the pose and force methods do nothing and the
// mass is 0.
int32_t CPhysicsObject::fileVersion = 1;
CEntityClassType CPhysicsObject::registryEntry("CPhysicsObject", &CPhysicsObject::CreateFunc,
                                               &CPhysicsObject::fileVersion, 1, &CActor::registryEntry,
                                               sizeof(CPhysicsObject), nullptr);

namespace {

// Script signature of the chunk event and its two object arguments.
constexpr const char* kChunkCreatedSignature =
    "void <actor>_chunkCreated(@CPhysicsObject physicsActor, @CPhysicsObject chunk)";
// Two object arguments of one 32-bit word each, the same 8 bytes that onChunkCreated passes.
constexpr int kChunkCreatedArgumentBytes = 8;
// Geom categories of physics objects: collide with everything.
constexpr int kPhysicsObjectCategoryBits = 1;
// -1 has every bit set, so it matches any category.
constexpr int kPhysicsObjectCollideBits = -1;

} // namespace

CPhysicsObject::CPhysicsObject()
    : definition(nullptr), hitPoints(0.0f), body(nullptr),
      chunkCreatedEvent(kChunkCreatedSignature, kChunkCreatedArgumentBytes), accumulatedDamage(0.0f) {
    chunkCreatedEvent.setData("");
    physicsFile = kPhysicsObjectDefaultFile;
}

CPhysicsObject::~CPhysicsObject() {
    destroyBody();
}

CEntity* CPhysicsObject::CreateFunc() {
    return new (std::nothrow) CPhysicsObject;
}

void CPhysicsObject::initClass(CEntityClassTypeRegistry* registry) {
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_CEventCommand, "Chunk created event", "chunkCreatedEvent",
                      ENTITY_MEMBER_OFFSET(CPhysicsObject, chunkCreatedEvent), true, sizeof(CEventCommand));
    VeskoVirtualMachine::exportClass("CPhysicsObject", "CActor", -1);
    VeskoVirtualMachine::exportNativeFunction("CPhysicsObject", "void addVelocity(Vector velocity, @Vector wImpactPos = NULL)",
                                              CPhysicsObject_addVelocity_proxy);
}

// The geoms go before the body they were set up on. Clearing the pointer makes a second call
// harmless, which matters because setup, its failure path and the destructor all come through
// here.
void CPhysicsObject::destroyBody() {
    geoms.freeMemory();
    if (body) BodyDestroy(body);
    body = nullptr;
}

bool CPhysicsObject::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    definition = getPhysicsObjectDefinition(physicsFile, error, warnings);
    if (!definition) return false;
    // Copied unchanged, because absorbsDamage tells an undamaged object by exact equality with
    // this value.
    hitPoints = definition->hitPoints;

    // A repeated setup must drop the earlier body first, or it would stay in the world with no
    // owner.
    destroyBody();
    if (!gPhysics || !gPhysics->mainWorld) {
        error.printf("CPhysicsObject::setup - no physics world");
        return false;
    }
    int count = definition->collisionParts.n();
    // Checked before the loop fills the fixed array below.
    if (count > kGeomContainerMaxParts) {
        error.printf("CPhysicsObject::setup - %d collision parts (at most %d)", count, kGeomContainerMaxParts);
        return false;
    }
    SGeomInfo infos[kGeomContainerMaxParts];
    for (int i = 0; i < count; ++i) infos[i] = definition->collisionParts[i].geomInfo;

    body = BodyCreate(gPhysics->mainWorld);
    char err[kGeomInfoErrorSize] = {};
    CVector centre(0.0f, 0.0f, 0.0f);
    // A definition without collision parts skips this and still gets a body, only without geoms.
    if (count > 0 && !geoms.setup(count, infos, body, definition->mass.mass, kPhysicsObjectCategoryBits,
                                  kPhysicsObjectCollideBits, &centre, err)) {
        error.printf("CPhysicsObject::setup - %s", err);
        destroyBody();
        return false;
    }
    // Set after the geoms, which were given only the mass figure, so a positive definition mass
    // decides the body's whole mass record.
    if (definition->mass.mass > 0.0f) BodySetMass(body, &definition->mass);
    geoms.setActor(this);
    float R[12];
    geomInfoRotation3x4(rotation, R);
    BodySetRotation(body, R);
    BodySetPosition(body, pos.x, pos.y, pos.z);
    BodyEnable(body);
    return chunkCreatedEvent.setup(error);
}

void CPhysicsObject::process(float dt) {
    if (!body) return;
    const float* p = BodyGetPosition(body);
    const float* R = BodyGetRotation(body);
    pos = CVector(p[0], p[1], p[2]);
    // The body's matrix has rows of four floats, the last one padding: element (1, 2) is R[6], and
    // R[3], R[7] and R[11] are skipped.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation.m[i][j] = R[i * 4 + j];
    orient = rotation.extractPBH();
}

dxBody* CPhysicsObject::getODEBody(CVector* cog) {
    if (cog) *cog = pos;
    return body;
}

float CPhysicsObject::getMass() {
    if (!body) return 0.0f;
    Mass m;
    BodyGetMass(body, &m);
    return m.mass;
}

void CPhysicsObject::wakeUp() {
    if (body) BodyEnable(body);
}

void CPhysicsObject::receiveImpulseForce(const CVector& impulse, const CVector* point) {
    if (!body) return;
    // Delivered as a force over one sub-step, which changes the momentum by
    // the impulse (and turns the body when it acts off its centre).
    CVector f = impulse * (1.0f / kPhysicsObjectImpulseTime);
    // The result is right only if the world's step lasts kPhysicsObjectImpulseTime; a step twice
    // as long would double the change of momentum.
    if (point)
        BodyAddForceAtPos(body, f.x, f.y, f.z, point->x, point->y, point->z);
    else
        BodyAddForce(body, f.x, f.y, f.z);
}

// Multiplying by the mass cancels the body's own mass: at mass 4, a velocity of 3 becomes an
// impulse of 12, which changes the speed by 3 again. The body is woken because a disabled one is
// not stepped.
void CPhysicsObject::addVelocity(const CVector& velocity, const CVector* impactPos) {
    CVector impulse = velocity * getMass();
    wakeUp();
    receiveImpulseForce(impulse, impactPos);
}

// True only while no hit points are lost and the sum is below a positive threshold. It also
// guarantees that the definition and its properties exist, which takeDamage relies on.
bool CPhysicsObject::absorbsDamage() const {
    const CPhysicsObjectProperties* props = definition ? definition->getProperties() : nullptr;
    const float threshold = props ? props->damageThreshold : 0.0f;
    const bool undamaged = definition && hitPoints == definition->hitPoints;
    return undamaged && threshold > 0.0f && threshold > accumulatedDamage;
}

// Returns true when damage is to be dealt, and sets passOn only then.
bool CPhysicsObject::takeDamage(float amount, float amount2, bool newAttack, float* passOn) {
    if (!absorbsDamage()) {
        *passOn = amount + amount2;
        return true;
    }
    if (!newAttack) amount = 0.0f;
    accumulatedDamage += amount + amount2;
    // The whole sum is passed on, not just the excess. With a threshold of 50, a hit of 30 is held
    // back and a following 25 passes on 55.
    if (accumulatedDamage > definition->getProperties()->damageThreshold) {
        *passOn = accumulatedDamage;
        return true;
    }
    return false;
}

bool CPhysicsObject::getHurt(SDamageInfo& damage) {
    if (!absorbsDamage()) return hurtBase(damage);
    damage.handled = 1;
    // The game base records the pair: a repeated attack adds only its
    // continuous part.
    const bool newAttack = !gGameBase || gGameBase->actorDamagedByAttack(this, int(damage.attackId));
    float total = 0.0f;
    if (!takeDamage(damage.strength, damage.continuousStrength, newAttack, &total)) return false;
    // The record reaches scripts as a 32-bit word: it lives on the scratch
    // stack, which sits below 4 GB, never on the thread's own stack.
    void* block = pushScratchMemory(int(sizeof(SDamageInfo)));
    SDamageInfo* passed = new (block) SDamageInfo(damage);
    // The sum may cover several attacks, so it goes out under an ID of its own.
    passed->attackId = SDamageInfo::getNextAttackId();
    passed->strength = total;
    // The total already holds the continuous part, and hurtBase adds both fields, so keeping it
    // would count it twice.
    passed->continuousStrength = 0.0f;
    const bool result = hurtBase(*passed);
    // The copy ends here, so nothing called from hurtBase may keep a pointer to it.
    popScratchMemory(int(sizeof(SDamageInfo)));
    return result;
}

bool CPhysicsObject::hurtBase(SDamageInfo& damage) {
    // A disabled actor ignores damage.
    if (createStatus != kCreateStatusEnabled) return true;
    const bool result = CActor::getHurt(damage);
    hitPoints -= damage.strength + damage.continuousStrength;
    // 20 hit points and damage of 35 would leave -15, which becomes 0.
    if (hitPoints < 0.0f) hitPoints = 0.0f;
    return result;
}

void CPhysicsObject::onChunkCreated(CPhysicsObject* chunk) {
    if (!chunk) return;
    // Copied before the empty test, so the chunk carries the event on to chunks of its own.
    chunk->chunkCreatedEvent = chunkCreatedEvent;
    if (chunkCreatedEvent.getCallText().isEmpty()) return;
    uint32_t args[2] = {ptrToWord(this), ptrToWord(chunk)};
    String* noError = nullptr;
    chunkCreatedEvent.call(args, sizeof args, noError);
}

void CPhysicsObject_addVelocity_proxy(void* frame) {
    // Words: the object, the velocity's three components, the impact point.
    uint32_t* words = static_cast<uint32_t*>(frame);
    CPhysicsObject* object = static_cast<CPhysicsObject*>(wordToPtr(words[0]));
    if (!object) return;
    // The velocity travels by value as three raw float words, and the impact point as one pointer
    // word, where null means no point.
    CVector velocity(bitsToFloat(words[1]), bitsToFloat(words[2]), bitsToFloat(words[3]));
    object->addVelocity(velocity, static_cast<const CVector*>(wordToPtr(words[4])));
}
