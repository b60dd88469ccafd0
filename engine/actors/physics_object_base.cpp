// CPhysicsObjectBase: class record, set-up from the definition, body and
// geoms, positioning, wake-ups, transient objects, joints, collision
// queries and the script methods (see physics_object_base.h).
#include "engine/actors/physics_object_base.h"

#include <cstdio>
#include <initializer_list>

#include "engine/actors/actor_body.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/physics_object.h"
#include "engine/actors/physics_object_props.h"
#include "engine/actors/physobj_movement.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_desc.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "engine/platform/gtfo.h"
#include "engine/render/model_rigid.h"
#include "sdk/os/os.h"

// Turns a definition into a simulated actor and keeps the two in step. setup finds the definition,
// then setupDefinition builds the body, attaches a geom per collision part, fills the part and
// component status and centres the body on the live mass. Position flows both ways: setPos pushes
// the actor's place into the body, and the body's moved callback pulls it back, each shifting by
// cog because the body sits at the centre of mass. The wake-up list and the geom-transfer parent
// are static, so all objects share them. Arrays here run parallel to the definition's and share
// its indices.
int32_t CPhysicsObjectBase::fileVersion = 1;
CNetEntityClassType CPhysicsObjectBase::NetCPhysicsObjectBase_networkPropertyList;
CEntityClassType CPhysicsObjectBase::registryEntry("CPhysicsObjectBase", nullptr, &CPhysicsObjectBase::fileVersion, 1,
                                                   &CActor::registryEntry, sizeof(CPhysicsObjectBase),
                                                   &CPhysicsObjectBase::NetCPhysicsObjectBase_networkPropertyList);
int32_t CPhysicsObjectBase::CNetVar_MovementData::propertyIndex = -1;

// Entries below wakeUpCount may be null, since a destroyed object blanks its own entries instead
// of closing the gap.
CPhysicsObjectBase* CPhysicsObjectBase::wakeUpList[kWakeUpListSize];
int CPhysicsObjectBase::wakeUpCount = 0;
// While true, wakeUp acts at once; while false, it queues the object until flushWakeUpList runs.
bool CPhysicsObjectBase::wakeUpNow = true;
// When set, setupDefinition takes geoms over from this object instead of creating new ones, and
// starts only the marked components with hit points.
CPhysicsObjectBase* CPhysicsObjectBase::transferGeomsFromParentDuringSetup = nullptr;
int CPhysicsObjectBase::nextTransientID = 0;
uint8_t gMegaDamage = 0;

namespace {

const char* const kPhysicsObjectBaseClass = "CPhysicsObjectBase";
const char* const kBreakEventSignature = "void <actor>_onBreak(@CPhysicsObject obj)";
const int kBreakEventFrameBytes = 4;
const char* const kDefaultTransientClass = "CPhysicsObject";
// Query kind of line-of-sight tests.
const int32_t kCollisionPurposeLineOfSight = 1;
// A body counts as moved once it is this far (squared) from the actor.
const float kMovedDistanceSq = 0.0001f;

bool inRange(int i, int n) { return i >= 0 && i < n; }

CMatrix matrixFromBody(const float* R)
{
    CMatrix m;
    m.identity();
    // The source has three rows of four floats and the fourth of each row is skipped, so m[1][2]
    // comes from R[6].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = R[i * 4 + j];
    return m;
}

// ---- Script proxies -------------------------------------------------------

CPhysicsObjectBase* scriptObject(void* frame, int offset, const char* method)
{
    return actorScriptObject<CPhysicsObjectBase>(frame, offset, kPhysicsObjectBaseClass, method);
}

} // namespace

void CPhysicsObjectBase_getHitPoints_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectScalarResult, "getHitPoints"))
        setVeskoFrameFloat(frame, 0, o->getHitPoints());
}

void CPhysicsObjectBase_addJoint_proxy(void* frame)
{
    CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectScalarResult, "addJoint");
    if (!o)
        return;
    // The result is written at offset 0 and the argument read from 8. removeJoint has no result
    // and reads its argument from 4.
    SJointData* data = veskoFrameObject<SJointData>(frame, 8);
    // Null data passes this test on purpose of the data check only: createJoint turns it into a
    // null joint, which the script receives as 0.
    if (data && (data->type < 0 || data->type >= ePhysicsJointMax)) {
        // A bad type from a script fails the call, not the program.
        VeskoVirtualMachine::nativeFunctionException("Invalid Joint Type", eProcessTick_NativeException);
        setVeskoFrameWord(frame, 0, 0);
        return;
    }
    setVeskoFrameWord(frame, 0, ptrToWord(o->addJoint(data)));
}

void CPhysicsObjectBase_removeJoint_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectNoResult, "removeJoint"))
        o->removeJoint(veskoFrameObject<dxJoint>(frame, 4));
}

void CPhysicsObjectBase_removeAllJoints_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectNoResult, "removeAllJoints"))
        o->removeAllJoints();
}

void CPhysicsObjectBase_getHitPointsPct_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectScalarResult, "getHitPointsPct"))
        setVeskoFrameFloat(frame, 0, o->getHitPointsPct());
}

void CPhysicsObjectBase_wakeUp_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectNoResult, "wakeUp"))
        o->wakeUp();
}

void CPhysicsObjectBase_lockInPlace_proxy(void* frame)
{
    if (CPhysicsObjectBase* o = scriptObject(frame, kActorScriptObjectNoResult, "lockInPlace"))
        o->lockInPlace(veskoFrameBool(frame, 4));
}

namespace {
// Each signature must agree with the frame offsets its proxy reads. Changing a parameter or a
// return type here means changing the offsets in the proxy as well.
const SActorScriptMethod kPhysicsObjectBaseMethods[] = {
    {"float getHitPoints()", CPhysicsObjectBase_getHitPoints_proxy},
    {"@Joint addJoint(@SJointData jointData)", CPhysicsObjectBase_addJoint_proxy},
    {"void removeJoint(@Joint joint)", CPhysicsObjectBase_removeJoint_proxy},
    {"void removeAllJoints()", CPhysicsObjectBase_removeAllJoints_proxy},
    {"float getHitPointsPct()", CPhysicsObjectBase_getHitPointsPct_proxy},
    {"void wakeUp()", CPhysicsObjectBase_wakeUp_proxy},
    {"void lockInPlace(bool lock)", CPhysicsObjectBase_lockInPlace_proxy},
};
} // namespace

// ---- Class record -----------------------------------------------------------

void CPhysicsObjectBase::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    initProperties();
    initClass_IMPL();
}

void CPhysicsObjectBase::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_String, "Definition", "definitionName", ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, definitionName),
          true, sizeof(FastString));
    t.add(P::eDataType_Bool, "Should we go transparent", "goTransparent",
          ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, goTransparent), true, sizeof(bool));
    t.add(P::eDataType_Bool, "Render in far shadow map", "renderInFarShadowMap",
          ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, renderInFarShadowMap), true, sizeof(bool));
    t.add(P::eDataType_Bool, "Should we block Line of sight", "blockLineOfSight",
          ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, blockLineOfSight), true, sizeof(bool));
    t.add(P::eDataType_CEventCommand, "On break event", "breakEvent",
          ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, breakEvent), true, sizeof(CEventCommand));
    registerPhysicsObjectMovementData(registryEntry, NetCPhysicsObjectBase_networkPropertyList,
                                      ENTITY_MEMBER_OFFSET(CPhysicsObjectBase, movementData));
}

void CPhysicsObjectBase::initClass_IMPL()
{
    VeskoVirtualMachine::exportClass(kPhysicsObjectBaseClass, "CActor", -1);
    exportActorScriptMethods(kPhysicsObjectBaseClass, kPhysicsObjectBaseMethods);
}

// ---- Construction -----------------------------------------------------------

CPhysicsObjectBase::CPhysicsObjectBase()
    : definition(nullptr), accumulatedDamage(0.0f), body(nullptr),
      breakEvent(kBreakEventSignature, kBreakEventFrameBytes), dieCalled(false)
{
    // The slots must be null before the first set-up, because freeSimStuff runs there and destroys
    // whatever joint a slot holds.
    for (dxJoint*& j : joints)
        j = nullptr;
    timeSinceSent[0] = 0.0f;
    breakEvent.setData("");
    setDefaults();
}

CPhysicsObjectBase::~CPhysicsObjectBase()
{
    // The body holds this object's address as its callback context, so it has to go before the
    // object does.
    freeSimStuff();
    // The sounds started with notification hold the address of these
    // instances until they end.
    for (HSoundInstance* s : {&impactSound, &slideSound, &rollSound, &rollStopSound, &slideStopSound})
        s->stopAndForget();
    // A deferred wake-up must not reach a deleted object.
    for (int i = 0; i < wakeUpCount; ++i)
        if (wakeUpList[i] == this)
            wakeUpList[i] = nullptr;
    // Otherwise a later setupDefinition would read geoms from a deleted parent.
    if (transferGeomsFromParentDuringSetup == this)
        transferGeomsFromParentDuringSetup = nullptr;
}

// Resets the state of one life, for the constructor and for objects that createTransient takes
// from the recycler. The body, geoms and joints are not touched here; setupDefinition frees those
// through freeSimStuff.
void CPhysicsObjectBase::setDefaults()
{
    hitPoints = 0.0f;
    dieTimer = 0.0f;
    physicsFlags = 0;
    rollGeom = -1;
    contactState = 0;
    rollTime = 0.0f;
    impactCooldown = 0.0f;
    impactSound.release();
    slideSound.release();
    rollSound.release();
    rollStopSound.release();
    slideStopSound.release();
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
    cog = CVector(0, 0, 0);
    goTransparent = true;
    renderInFarShadowMap = false;
    blockLineOfSight = false;
    collideBits = kCollideBits;
    categoryBits = kCategoryBits;
    dieCalled = false;
    createStatus = kCreateStatusEnabled;
}

const CPhysicsObjectProperties* CPhysicsObjectBase::getProperties() const
{
    return definition ? definition->getProperties() : nullptr;
}

float CPhysicsObjectBase::getHitPointsPct() const
{
    // The negated test also catches a NaN, and it keeps zero out of the division. The result is a
    // fraction: 30 of 120 hit points gives 0.25.
    if (!definition || !(definition->hitPoints > 0.0f))
        return 0.0f;
    return hitPoints / definition->hitPoints;
}

// ---- Set-up ---------------------------------------------------------------

bool CPhysicsObjectBase::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // A name takes precedence and replaces any definition already held. createTransient relies on
    // this by emptying the name so that the definition it assigned is kept.
    if (!definitionName.isEmpty()) {
        definition = getPhysicsObjectDefinition(definitionName, error, warnings);
        if (!definition)
            return false;
    } else if (!definition) {
        // Only run-time chunks arrive with a definition and no name.
        error.printf("CPhysicsObjectBase::setup - '%s' has no definitionName", name);
        return false;
    }
    actorFlags |= kActorFlagCollidable;
    if (!setupDefinition(error))
        return false;
    if (!breakEvent.setup(error))
        return false;
    if (needsToProcess())
        actorFlags |= kActorFlagWantsProcessing;
    else
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    // The object starts at rest with its body disabled and stays so until something such as wakeUp
    // activates it.
    BodyDisable(body);
    timeSinceSent[0] = 0.0f;
    return true;
}

bool CPhysicsObjectBase::setupDefinition(String& error)
{
    // Set-up can run again on a recycled object, so the old joints, geoms and body are released
    // before new ones replace them.
    freeSimStuff();
    CPhysicsObjectDefinition* def = definition;
    if (def->collisionParts.n() == 0) {
        error.printf("Object '%s' doesn't have any geoms.  For now, we require every chunk to have a collision part",
                     static_cast<const char*>(def->name));
        return false;
    }
    const CPhysicsObjectProperties* props = getProperties();
    SActorBodyDesc desc;
    desc.actor = this;
    desc.notifyContext = this;
    desc.moved = bodyMovedCallback;
    desc.derivative = derivativeCallback;
    desc.gravityScale = physPropsGravityScale(props);
    body = createActorBody("CPhysicsObjectBase::setupDefinition", desc, error);
    if (!body)
        return false;
    accumulatedDamage = 0.0f;
    if (physPropsFlags(props) & kPhysPropsBodyFlag)
        body->flags |= eBodyFlag_Definition;
    // This value stands if no live part has mass, as updateMassDistribution then returns before
    // working out a centre.
    cog = CVector(0, 0, 0);

    const int partCount = def->collisionParts.n();
    // The array covers every collision part, and a null slot means this object has no geom for it.
    // Clearing the slots first lets freeSimStuff clean up correctly when creation fails halfway.
    childGeoms.n(partCount);
    for (int k = 0; k < partCount; ++k)
        childGeoms[k] = nullptr;
    rollGeom = -2;
    const bool wantsRoll = bool(physPropsSound(props, kPhysSoundRollLoop));
    CPhysicsObjectBase* parent = transferGeomsFromParentDuringSetup;
    float bestRadius = 0.0f;
    for (int k = 0; k < partCount; ++k) {
        const CPhysicsObjectCollisionPart& part = def->collisionParts[k];
        const CPhysicsObjectLogicalPart* logical =
            inRange(part.logicalPartIndex, def->logicalParts.n()) ? &def->logicalParts[part.logicalPartIndex] : nullptr;
        // A loose part belongs to no component. The -1 fails the range test below, so its geom is
        // not handed over to a chunk.
        const int component = (logical && logical->kind != kLogicalPartKindLoose) ? logical->componentIndex : -1;
        if (!parent) {
            char geomError[kGeomInfoErrorSize] = {};
            dxGeom* g = part.geomInfo.createGeom(gPhysics->mainSpace, int(categoryBits), int(collideBits), geomError);
            if (!g) {
                const char* modelName = inRange(part.modelIndex, def->file ? def->file->models.n() : 0)
                                            ? static_cast<const char*>(def->file->models[part.modelIndex].name)
                                            : "";
                error.printf("Error creating geom for collision part %d in model %s.  %s", part.collisionPartHandle,
                             modelName, geomError);
                return false;
            }
            // The largest round geom is used for rolling, and ties keep the earlier one: radii
            // 0.3, 0.5 and 0.5 select the second.
            if (wantsRoll) {
                const float radius = roundGeomRadius(g, part.geomInfo.type);
                if (radius > 0.0f && radius > bestRadius) {
                    bestRadius = radius;
                    rollGeom = k;
                }
            }
            part.geomInfo.createTransform(g);
            GeomSetBody(g, body);
            childGeoms[k] = g;
        } else {
            // Only parts of components marked for tossing move to the chunk. The others stay with
            // the parent and leave a null slot here.
            if (!inRange(component, def->components.n()) || def->components[component].status != kComponentMarkToss)
                continue;
            // The same index k addresses both objects, so parent and chunk must list their
            // collision parts in the same order. A geom the parent has already lost is skipped.
            if (k >= parent->childGeoms.n() || !parent->childGeoms[k])
                continue;
            dxGeom* g = parent->childGeoms[k];
            // Ownership moves with the pointer. If the parent kept it, both objects would destroy
            // the same geom.
            parent->childGeoms[k] = nullptr;
            GeomSetBody(g, body);
            childGeoms[k] = g;
        }
    }

    logicalPartStatus.n(def->logicalParts.n());
    // Each part starts with the contents bits of its definition, minus the held-back bit, which
    // would exclude its mass from sumLiveMass.
    for (int i = 0; i < def->logicalParts.n(); ++i)
        logicalPartStatus[i] = uint32_t(def->logicalParts[i].contents) & ~kPartStatusHeldBack;
    componentStatus.n(def->components.n());
    hitPoints = 0.0f;
    for (int i = 0; i < def->components.n(); ++i) {
        const CPhysicsObjectComponent& c = def->components[i];
        SComponentStatus& s = componentStatus[i];
        s.damageState = 0;
        // A chunk counts only the components it took. With components of 40 and 60 hit points and
        // just the second marked, the parent's definition gives the chunk 60.
        if (parent && c.status != kComponentMarkToss) {
            s.enabled = 0;
            s.hitPoints = 0.0f;
            continue;
        }
        s.enabled = 1;
        s.hitPoints = c.hitPoints;
        hitPoints += c.hitPoints;
    }
    setupContactNotify();
    updatePartStatus();
    // The mass is summed from logicalPartStatus, so the part status has to be settled first. This
    // call also places the body, using the position the actor already has.
    updateMassDistribution();
    stopMotion();
    return true;
}

void CPhysicsObjectBase::freeSimStuff()
{
    // Joints and geoms go before the body they are attached to. The qualified name runs this
    // class's version whatever the object's actual type.
    CPhysicsObjectBase::removeAllJoints();
    for (int k = 0; k < childGeoms.n(); ++k)
        if (childGeoms[k])
            GeomDestroy(childGeoms[k]);
    if (body)
        BodyDestroy(body);
    // With the pointer null and the arrays empty, a second call finds nothing to free.
    body = nullptr;
    childGeoms.n(0);
    logicalPartStatus.n(0);
}

// ---- Body and geoms ---------------------------------------------------------

float CPhysicsObjectBase::roundGeomRadius(dxGeom* g, int type)
{
    float radius = -1.0f, length = 0.0f;
    switch (type) {
    case eGeomType_Sphere:
        return GeomSphereGetRadius(g);
    case eGeomType_Capsule:
        GeomCapsuleGetParams(g, &radius, &length);
        return radius;
    case eGeomType_Cylinder: {
        // The call has an output for the proxy geom, which is not needed here; only the radius is
        // used.
        dxGeom* proxy = nullptr;
        GeomCylinderGetParams(g, &radius, &length, &proxy);
        return radius;
    }
    default:
        // Shapes that don't roll return a negative radius, which the callers reject with their
        // test for a radius above zero.
        return -1.0f;
    }
}

void CPhysicsObjectBase::enableBodyAndGeoms()
{
    // An object that is not enabled, or that rides on another actor, must not be moved by the
    // simulation, so its body is locked and its remaining geoms are disabled.
    const bool maySimulate = createStatus == kCreateStatusEnabled && !attachParent;
    if (body) {
        // Any bit in physicsFlags holds the body, so a lock set by lockInPlace survives enabling
        // and detaching.
        if (maySimulate && physicsFlags == 0)
            BodyUnlock(body);
        else
            BodyLock(body);
    }
    // The choice is made afresh on each call, since the geom picked earlier may have been
    // destroyed or disabled since.
    rollGeom = -1;
    if (!definition)
        return;
    const CPhysicsObjectProperties* props = getProperties();
    const bool wantsRoll = bool(physPropsSound(props, kPhysSoundRollLoop));
    float bestRadius = 0.0f;
    for (int k = 0; k < childGeoms.n() && k < definition->collisionParts.n(); ++k) {
        dxGeom* g = childGeoms[k];
        if (!g)
            continue;
        const CPhysicsObjectCollisionPart& part = definition->collisionParts[k];
        // A part index outside the status array reads as 0, which the test below treats as a part
        // that is gone.
        const uint32_t s = inRange(part.logicalPartIndex, logicalPartStatus.n())
                               ? logicalPartStatus[part.logicalPartIndex]
                               : 0;
        // A removed part loses its geom for good, while one that merely can't collide now is
        // disabled and can return. The slot stays as null so later indices don't shift.
        if ((s & kPartStatusRemoved) || s == 0) {
            GeomDestroy(g);
            childGeoms[k] = nullptr;
        } else if (maySimulate && (s & kPartStatusCollidable)) {
            GeomEnable(g);
            if (wantsRoll) {
                const float radius = roundGeomRadius(g, part.geomInfo.type);
                if (radius > 0.0f && radius > bestRadius) {
                    bestRadius = radius;
                    rollGeom = k;
                }
            }
        } else {
            GeomDisable(g);
        }
    }
    // If the last rolling geom goes while the rolling loop still plays, the stop sound starts
    // here, as there is nothing left to roll.
    if (wantsRoll && rollGeom < 0 && rollSound.isActive()) {
        physPropsSound(props, kPhysSoundRollStop).start(static_cast<void*>(this));
        rollTime = 0.0f;
    }
}

// Adds up the parts still present; those with no status, removed or held back count for nothing.
// It reads definition without a check, so the caller must have one.
void CPhysicsObjectBase::sumLiveMass(Mass* total) const
{
    MassSetZero(total);
    for (int i = 0; i < definition->logicalParts.n() && i < logicalPartStatus.n(); ++i) {
        const uint32_t s = logicalPartStatus[i];
        if (s == 0 || (s & (kPartStatusRemoved | kPartStatusHeldBack)))
            continue;
        MassAdd(total, &definition->logicalParts[i].mass);
    }
}

void CPhysicsObjectBase::updateMassDistribution()
{
    if (!definition || !body)
        return;
    Mass total;
    sumLiveMass(&total);
    // With no live mass the body keeps its earlier mass and centre, which also avoids giving the
    // body a mass of zero.
    if (!(total.mass > 0.0f))
        return;
    cog = CVector(total.centre[0], total.centre[1], total.centre[2]);
    // The body's origin is its centre of mass, so the mass is shifted to be centred on zero. A
    // centre at (0, 1, 0) is moved by (0, -1, 0).
    MassTranslate(&total, -cog.x, -cog.y, -cog.z);
    BodySetMass(body, &total);
    for (int k = 0; k < childGeoms.n() && k < definition->collisionParts.n(); ++k) {
        if (!childGeoms[k])
            continue;
        // Part offsets are given from the object's origin but the body sits at cog. An offset of
        // (0, 1.5, 0) with cog (0, 1, 0) becomes (0, 0.5, 0).
        const CVector offset = definition->collisionParts[k].geomInfo.offset - cog;
        GeomSetTransformPosition(childGeoms[k], offset.x, offset.y, offset.z);
    }
    // A changed cog moves the body's place relative to the actor. Without this step the geoms
    // would jump by the difference.
    positionBody();
}

void CPhysicsObjectBase::positionBody()
{
    if (!body)
        return;
    // The centre is rotated into the world before the actor's position is added. Unrotated, pos
    // (10, 0, 0) and cog (0, 1, 0) put the body at (10, 1, 0).
    const CVector p = rotation.xformB2I(cog) + pos;
    BodySetPosition(body, p.x, p.y, p.z);
    float R[12];
    geomInfoRotation3x4(rotation, R);
    BodySetRotation(body, R);
}

void CPhysicsObjectBase::maskCollideBits(int mask, int bits)
{
    // New bits are added first and the mask applied last, so it can strip even those. Current bits
    // 5, added bits 2 and mask 3 give 3 & 7, which is 3.
    for (int k = 0; k < childGeoms.n(); ++k)
        if (dxGeom* g = childGeoms[k])
            GeomSetCollideBits(g, uint32_t(mask) & (uint32_t(bits) | GeomGetCollideBits(g)));
}

dxBody* CPhysicsObjectBase::getODEBody(CVector* cogOut)
{
    if (cogOut)
        *cogOut = cog;
    return body;
}

float CPhysicsObjectBase::getMass()
{
    return body ? BodyGetMassValue(body) : 0.0f;
}

CVector CPhysicsObjectBase::getAngularVelocity()
{
    if (!body)
        return CVector(0, 0, 0);
    const float* w = BodyGetAngularVel(body);
    return CVector(w[0], w[1], w[2]);
}

// ---- Positioning ------------------------------------------------------------

void CPhysicsObjectBase::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The actor moves first because positionBody reads pos and rotation. Velocities are left
    // alone; warpTo is the call that also stops the motion.
    CActor::setPos(position, rotationMatrix);
    if (body)
        positionBody();
}

void CPhysicsObjectBase::warpTo(const CVector& position, const CMatrix& rotationMatrix)
{
    CActorBase::warpTo(position, rotationMatrix, false);
    // Without this the object would arrive still carrying the speed and impulses it had before the
    // warp.
    stopMotion();
}

void CPhysicsObjectBase::stopMotion()
{
    if (body) {
        BodySetLinearVel(body, 0, 0, 0);
        BodySetAngularVel(body, 0, 0, 0);
        BodySetForce(body, 0, 0, 0);
        BodySetTorque(body, 0, 0, 0);
    }
    // Impulses waiting to be applied are dropped too, or they would set the stopped object moving
    // again.
    pendingImpulse = CVector(0, 0, 0);
    pendingAngularImpulse = CVector(0, 0, 0);
}

void CPhysicsObjectBase::notifyBodyMoved()
{
    if (!body)
        return;
    const float* p = BodyGetPosition(body);
    const CMatrix R = matrixFromBody(BodyGetRotation(body));
    // This reverses positionBody: a body at (10, 1, 0) with cog (0, 1, 0) and no rotation gives an
    // actor position of (10, 0, 0).
    const CVector newPos = CVector(p[0], p[1], p[2]) - R.xformB2I(cog);
    // The limit is squared, so 0.0001 stands for a distance of 0.01, and smaller drifts without a
    // turn are ignored. The base's setPos is named explicitly because this class's version would
    // write the place back into the body.
    const CVector d = newPos - pos;
    // A body gone to no number counts as moved: the actor base then drops
    // the object below the world, as it does any physical actor sent to an
    // invalid place, and the object dies there.
    if (!(d.x * d.x + d.y * d.y + d.z * d.z < kMovedDistanceSq) || !(R == rotation))
        CActorBase::setPos(&newPos, &R);
    // Both positions are tested, since the base may have put the object somewhere other than
    // newPos. The flags make sure an object below the limit gets processed.
    if (newPos.y < kFallOutHeight || pos.y < kFallOutHeight)
        actorFlags |= kActorFlagWantsProcessing | kActorFlagAlwaysProcess;
}

void CPhysicsObjectBase::bodyMovedCallback(void* context)
{
    if (context)
        static_cast<CPhysicsObjectBase*>(context)->notifyBodyMoved();
}

// ---- Waking -----------------------------------------------------------------

void CPhysicsObjectBase::activateBody()
{
    if (body && gPhysics)
        gPhysics->activateIsland(body);
}

void CPhysicsObjectBase::wakeUp()
{
    // A body that is enabled and not locked needs nothing, which keeps repeated calls cheap and
    // the list short.
    if (!body || (BodyIsEnabled(body) && !BodyIsLocked(body)))
        return;
    // When the list is full the body is activated immediately, so a wake-up is never lost for want
    // of room.
    if (wakeUpNow || wakeUpCount >= kWakeUpListSize) {
        activateBody();
        return;
    }
    // The same object can be queued more than once; the flush tests each body again before
    // activating it.
    wakeUpList[wakeUpCount++] = this;
}

void CPhysicsObjectBase::flushWakeUpList()
{
    // Set before the loop so that a wakeUp made during it acts at once and doesn't append to the
    // list being walked.
    wakeUpNow = true;
    for (int i = 0; i < wakeUpCount; ++i) {
        CPhysicsObjectBase* o = wakeUpList[i];
        wakeUpList[i] = nullptr;
        // An earlier entry may have woken this body with its island.
        if (o && o->body && (!BodyIsEnabled(o->body) || BodyIsLocked(o->body)))
            o->activateBody();
    }
    wakeUpCount = 0;
}

void CPhysicsObjectBase::lockInPlace(bool lock)
{
    if (lock) {
        // The flag outlives this call: enableBodyAndGeoms locks the body again as long as it is
        // set, even if there is no body to lock yet.
        physicsFlags |= kPhysicsFlagLockedInPlace;
        if (body)
            BodyLock(body);
    } else {
        physicsFlags &= ~kPhysicsFlagLockedInPlace;
        // An anchor or a carrier still holds the body; only a free object
        // is let go.
        const bool maySimulate = createStatus == kCreateStatusEnabled && !attachParent;
        if (body && maySimulate && physicsFlags == 0)
            BodyUnlock(body);
    }
}

// ---- Enabling and attachment --------------------------------------------------

void CPhysicsObjectBase::onEnabled(bool on)
{
    CActor::onEnabled(on);
    // enableBodyAndGeoms reads createStatus and attachParent, so it follows the base call here and
    // in the two attachment methods below.
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::attachNotify()
{
    CActor::attachNotify();
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::detachMe()
{
    CActorBase::detachMe();
    enableBodyAndGeoms();
}

void CPhysicsObjectBase::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

// ---- Transient objects --------------------------------------------------------

CPhysicsObject* CPhysicsObjectBase::createTransient(CPhysicsObjectDefinition* def, const CVector& position,
                                                    const CMatrix& rotationMatrix, const char* className)
{
    if (!className || !*className)
        className = kDefaultTransientClass;
    // A parked object of the same class is reused where there is one, which saves creating an
    // actor for each chunk.
    CActor* actor = gGameBase ? gGameBase->getActorFromTransientRecycler(className) : nullptr;
    bool isNew = false;
    if (!actor) {
        actor = createActorOfType(className, static_cast<char*>(nullptr));
        isNew = true;
    }
    if (!actor)
        return nullptr;
    CPhysicsObject* object =
        static_cast<CPhysicsObject*>(CEntity::cast(actor, CPhysicsObject::registryEntry.nameHash));
    // The class name may belong to an actor that is not a CPhysicsObject. It then goes back where
    // it came from: a new one is deleted, a recycled one is parked again.
    if (!object) {
        if (isNew)
            deleteActor(actor);
        else if (gGameBase)
            gGameBase->addActorToTransientRecycler(actor);
        return nullptr;
    }
    // A recycled object still carries the timers, sounds and impulses of its earlier life.
    object->setDefaults();
    // An empty name makes setup use the definition assigned next instead of loading one by name.
    object->definitionName.empty();
    object->definition = def;
    // Only a new actor is named and added to the game's list, giving TPO0, TPO1 and so on. A
    // recycled one keeps the name it had.
    if (isNew) {
        std::snprintf(object->name, kNameSize, "TPO%d", nextTransientID);
        ++nextTransientID;
        if (gGameBase)
            gGameBase->addActorToList(object);
    }
    // The place must be known before set-up, because setupDefinition positions the new body from
    // it.
    object->setPos(&position, &rotationMatrix);
    // A chunk whose set-up fails is dropped with a warning; the level goes on.
    object->actorFlags |= kActorFlagDynamic;
    DynamicString error;
    CStrList warnings;
    if (!object->setupGracefully(error, warnings)) {
        OSReport("CPhysicsObjectBase::createTransient - can't set up '%s': %s\n", object->name,
                    static_cast<const char*>(error));
        // Set-up may have failed after making a body or some geoms, so these are released before
        // the object is parked.
        object->freeSimStuff();
        if (gGameBase)
            gGameBase->addActorToTransientRecycler(object);
        else
            deleteActor(object);
        return nullptr;
    }
    // setup leaves the body disabled, so the new object has to be woken. If wake-ups are being
    // deferred, it joins the list.
    object->wakeUp();
    return object;
}

void CPhysicsObjectBase::addToTransientRecycler()
{
    // Only dynamic objects, the mark createTransient sets, are recycled; objects without it are
    // left out.
    if (!(actorFlags & kActorFlagDynamic) || !gGameBase)
        return;
    // An object that dies twice in one frame (fallen out of the world as
    // its timer ran out) is parked once.
    for (CActor* a = gGameBase->getFirstRecycledActor(); a; a = asActorBase(a)->getNextActor())
        if (a == asActor(this))
            return;
    gGameBase->addActorToTransientRecycler(this);
}

// ---- Joints -------------------------------------------------------------------

dxJoint* CPhysicsObjectBase::createJoint(SJointData* data)
{
    if (!data || !body || !gPhysics || !gPhysics->mainWorld)
        return nullptr;
    if (data->type < 0 || data->type >= ePhysicsJointMax) {
        OSReport("CPhysicsObjectBase::createJoint - Invalid Joint Type %d\n", int(data->type));
        return nullptr;
    }
    CActor* other = data->getActor();
    // Without another actor, or when it has no body, this stays null and the joint is created with
    // only this object's body.
    dxBody* otherBody = other ? asActorBase(other)->getODEBody(nullptr) : nullptr;
    if (otherBody)
        BodyEnable(otherBody);
    // With another actor the direction runs between the two actor positions; otherwise it runs
    // from this body's centre of mass to the joint's world position. From (0, 0, 0) to an actor at
    // (0, 4, 0) it ends up as (0, 1, 0).
    CVector direction = other ? asActorBase(other)->pos - pos : data->wPos - (rotation.xformB2I(cog) + pos);
    const float length = direction.length();
    // Coinciding points leave the direction zero, as there is nothing to normalise and the
    // division would fail.
    if (length > 0.0f)
        direction = direction * (1.0f / length);
    dxJoint* joint = JointCreateFromData(gPhysics->mainWorld, *data, body, otherBody, rotation, direction);
    if (!joint)
        GTFO("CPhysicsObjectBase::createJoint - failed");
    JointSetActor(joint, this);
    return joint;
}

dxJoint* CPhysicsObjectBase::addJoint(SJointData* data)
{
    // The first free slot takes the joint. A failed creation leaves that slot null and still free,
    // and with all slots taken no joint is made and null is returned.
    for (dxJoint*& slot : joints) {
        if (slot)
            continue;
        slot = createJoint(data);
        return slot;
    }
    return nullptr;
}

void CPhysicsObjectBase::removeJoint(dxJoint* joint)
{
    if (!joint)
        return;
    // Only joints held in this object's slots are destroyed; any other pointer is ignored.
    for (dxJoint*& slot : joints) {
        if (slot != joint)
            continue;
        JointDestroy(slot);
        slot = nullptr;
        return;
    }
}

void CPhysicsObjectBase::removeAllJoints()
{
    for (dxJoint*& slot : joints) {
        if (slot)
            JointDestroy(slot);
        // Clearing the slot keeps a later freeSimStuff from destroying the joint twice and makes
        // it available to addJoint.
        slot = nullptr;
    }
}

// ---- Collision queries ----------------------------------------------------------

bool CPhysicsObjectBase::bCollideWithMeFilter(CCollisionInfo& query)
{
    // Camera queries pass through these objects, and sight lines stop only when blocksLineOfSight
    // says so. Other purposes always test the geoms.
    if (query.purpose == eCollisionPurpose_Camera)
        return false;
    if (query.purpose == kCollisionPurposeLineOfSight)
        return blocksLineOfSight();
    return true;
}

bool CPhysicsObjectBase::collideWithMe(CCollisionInfo& query)
{
    // An object being carried must not get in the way of its own carrier's queries.
    if (query.sourceActor && query.sourceActor == attachParent)
        return false;
    if (!bCollideWithMeFilter(query) || !definition)
        return false;
    {
        // The query is moved into object space for a cheap box test before any geom is tried. The
        // inner braces end the cleanup helper's life before the geom loop, and the early return
        // ends it too.
        CCollisionInfo* local = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))));
        CScratchLocalCleanupHelper<CCollisionInfo> cleanup(local, __FILE__, __LINE__);
        local->constructor();
        query.instance(pos, rotation, local);
        if (local->trivialRejectBox(boundingBox))
            return false;
    }
    // The loop overwrites these context fields for each part, so the caller's values are kept and
    // put back at the end.
    const int32_t savedPart = query.context.partIndex;
    const uint32_t savedSurface = query.context.surface;
    dxGeom* savedGeom = query.context.geom;
    bool hit = false;
    for (int k = 0; k < childGeoms.n() && k < definition->collisionParts.n(); ++k) {
        dxGeom* g = childGeoms[k];
        const CPhysicsObjectCollisionPart& part = definition->collisionParts[k];
        // Parts without a geom, with a bad index or not collidable at present can't be hit.
        if (!g || !inRange(part.logicalPartIndex, logicalPartStatus.n()) ||
            !(logicalPartStatus[part.logicalPartIndex] & kPartStatusCollidable))
            continue;
        query.context.partIndex = k;
        query.context.surface = uint32_t(GeomGetGroundType(g));
        query.context.geom = g;
        // The box is centred on the geom, so a size of (2, 4, 2) reaches from (-1, -2, -1) to (1,
        // 2, 1).
        const CVector half = part.geomInfo.size * 0.5f;
        if (collideGeom(g, GeomGetPosition(g), GeomGetRotation(g), query,
                        CBoundingBox3D(CVector(-half.x, -half.y, -half.z), half))) {
            hit = true;
            // Leaving by break rather than return makes sure the context is still restored below.
            if (query.stopAtFirstHit)
                break;
        }
    }
    query.context.partIndex = savedPart;
    query.context.surface = savedSurface;
    query.context.geom = savedGeom;
    return hit;
}

bool CPhysicsObjectBase::getTagToBodyMatrix(const char* tagName, CXForm* out)
{
    if (!definition || !definition->file)
        return false;
    CPhysicsFile* file = definition->file;
    // Models are searched in file order and the first one that has the tag fills the matrix.
    // Entries with no model loaded are skipped.
    for (int i = 0; i < file->models.n(); ++i) {
        const CModel* model = file->models[i].model;
        if (model && model->getTagToBodyMatrix(tagName, out, 0.0f))
            return true;
    }
    return false;
}

// ---- Movement record ------------------------------------------------------------

void CPhysicsObjectBase::CNetVar_MovementData::update(CEntity* entity)
{
    CPhysicsObjectBase* object = static_cast<CPhysicsObjectBase*>(entity);
    if (!object)
        return;
    data.position = object->pos;
    data.angles = object->orient;
    if (object->body) {
        // These are the body's averaged velocities, not the momentary ones that getAngularVelocity
        // reads.
        data.velocity = BodyGetAvgLinearVel(object->body);
        data.angularVelocity = BodyGetAvgAngularVel(object->body);
    } else {
        // Without a body the velocities are zeroed, so the record doesn't go on reporting the
        // motion of an earlier one.
        data.velocity = CVector(0, 0, 0);
        data.angularVelocity = CVector(0, 0, 0);
    }
}
