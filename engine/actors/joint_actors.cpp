// The joint actors (see joint_actors.h).
#include "engine/actors/joint_actors.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "engine/actors/actor_body.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/physics_object.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/mathutil.h"
#include "engine/physics/body.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"

namespace {

// Stops and angles are in degrees in the properties and the script interface but in radians in the
// joint parameters, so each value is converted where it crosses: 90 degrees becomes about 1.5708.
const float kDegToRad = 0.017453292f;
const float kRadToDeg = 57.29578f;
const float kPi = 3.14159265f;
// Within this many degrees of a stop the hinge is at it.
const float kAtStopDegrees = 1.0f;
// Turn rates (degrees per second) below which friction lets bodies sleep,
// and below which the cyclic sound stops.
const float kFrictionAwakeRate = 0.1f;
const float kCyclicStopRate = 0.01f;
// A dependent hinge whose stops lie closer than this stands still.
const float kLockedStopsGap = 0.01f;
// Per-frame factor on the linear velocity of a damped universal joint's
// bodies.
const float kUniversalDamping = 0.98f;
// Level-geometry collide bit the hinge can take from its objects.
const int kLevelGeometryMask = -2;

// These names are used for the registry entry and the script export alike, and the hinge's also
// for the isOfType() test in front of a cast, so each has to stay the same string in all those
// places.
const char* const kHingeClass = "CHingeActor";
const char* const kUniversalClass = "CUniversalJointActor";
const char* const kFixedClass = "CFixedJointActor";

// Gives null for an empty handle, a deleted actor or an actor of another class. The type test has
// to come before the static_cast, which checks nothing itself.
CPhysicsObject* physicsObjectOf(const CEntityHandle<CActor>& handle)
{
    CActor* a = handle.ptr();
    if (!a || !asActorBase(a)->isOfType("CPhysicsObject"))
        return nullptr;
    return static_cast<CPhysicsObject*>(asActorBase(a));
}

// The sound frequency between the low and high rates.
float bendFrequency(float rate, float loRate, float hiRate, float loFreq, float hiFreq)
{
    // Rates outside the range are clamped, so the result stays between the two frequencies. With
    // rates 0 to 30 and frequencies 0.1 to 1.0, a rate of 15 gives 0.1 + 0.5 * 0.9 = 0.55. An
    // empty or reversed range gives loFreq instead of dividing by zero.
    if (rate < loRate)
        rate = loRate;
    if (rate > hiRate)
        rate = hiRate;
    const float span = hiRate - loRate;
    return span > 0.0f ? loFreq + (rate - loRate) / span * (hiFreq - loFreq) : loFreq;
}

// ---- Script proxies ---------------------------------------------------------

template <class T> T* scriptJoint(void* frame, int offset, const char* className, const char* method)
{
    // The offset is where the object sits in the script frame: 0 for a method without a result, 4
    // for one with a result, whose slot comes first. A null return makes the proxy do nothing.
    return actorScriptObject<T>(frame, offset, className, method);
}

void CHingeActor_setMinimumRotation_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 0, kHingeClass, "setMinimumRotation"))
        h->setMinimumRotation(veskoFrameFloat(frame, 4));
}
void CHingeActor_setMaximumRotation_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 0, kHingeClass, "setMaximumRotation"))
        h->setMaximumRotation(veskoFrameFloat(frame, 4));
}
void CHingeActor_atMinimumRotation_proxy(void* frame)
{
    // The result goes to slot 0, so the object is read from offset 4. When there is no object the
    // result slot is left as it was.
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 4, kHingeClass, "atMinimumRotation"))
        setVeskoFrameBool(frame, 0, h->atMinimumRotation());
}
void CHingeActor_atMaximumRotation_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 4, kHingeClass, "atMaximumRotation"))
        setVeskoFrameBool(frame, 0, h->atMaximumRotation());
}
void CHingeActor_getAngle_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 4, kHingeClass, "getAngle"))
        setVeskoFrameFloat(frame, 0, h->getAngle());
}
void CHingeActor_getAngleRate_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 4, kHingeClass, "getAngleRate"))
        setVeskoFrameFloat(frame, 0, h->getAngleRate());
}
void CHingeActor_breakJoint_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 0, kHingeClass, "breakJoint"))
        h->breakJoint();
}
void CHingeActor_setJointFriction_proxy(void* frame)
{
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 0, kHingeClass, "setJointFriction"))
        h->setJointFriction(veskoFrameFloat(frame, 4));
}
void CHingeActor_alignHingeAxis_proxy(void* frame)
{
    // The vector argument starts right after the object, at offset 4, like the float arguments
    // above.
    if (CHingeActor* h = scriptJoint<CHingeActor>(frame, 0, kHingeClass, "alignHingeAxis"))
        h->alignHingeAxis(veskoFrameVector(frame, 4));
}
void CUniversalJointActor_breakJoint_proxy(void* frame)
{
    if (CUniversalJointActor* u = scriptJoint<CUniversalJointActor>(frame, 0, kUniversalClass, "breakJoint"))
        u->breakJoint();
}
void CFixedJointActor_breakJoint_proxy(void* frame)
{
    if (CFixedJointActor* f = scriptJoint<CFixedJointActor>(frame, 0, kFixedClass, "breakJoint"))
        f->breakJoint();
}

// Each signature has to agree with the frame offsets its proxy uses. Adding a return value to a
// void method, for instance, moves the object from offset 0 to 4.
const SActorScriptMethod kHingeMethods[] = {
    {"void setMinimumRotation(float angleInDegrees)", CHingeActor_setMinimumRotation_proxy},
    {"void setMaximumRotation(float angleInDegrees)", CHingeActor_setMaximumRotation_proxy},
    {"bool atMinimumRotation()", CHingeActor_atMinimumRotation_proxy},
    {"bool atMaximumRotation()", CHingeActor_atMaximumRotation_proxy},
    {"float getAngle()", CHingeActor_getAngle_proxy},
    {"float getAngleRate()", CHingeActor_getAngleRate_proxy},
    {"void breakJoint()", CHingeActor_breakJoint_proxy},
    {"void setJointFriction(float value)", CHingeActor_setJointFriction_proxy},
    {"void alignHingeAxis(vector iHingeAxis)", CHingeActor_alignHingeAxis_proxy},
};
const SActorScriptMethod kUniversalMethods[] = {
    {"void breakJoint()", CUniversalJointActor_breakJoint_proxy},
};
const SActorScriptMethod kFixedMethods[] = {
    {"void breakJoint()", CFixedJointActor_breakJoint_proxy},
};

} // namespace

// ---- The shared part --------------------------------------------------------

CJointActorBase::~CJointActorBase()
{
    destroyJoint(joint);
}

// Takes the pointer by reference and clears it, so a second call does nothing. The derived
// destructors and setup() rely on that, since the base destructor calls it once more on the same
// joint.
void CJointActorBase::destroyJoint(dxJoint*& j)
{
    if (j)
        JointDestroy(j);
    j = nullptr;
}

// The joint classes name CActor as their parent in the registry, not this C++ base, so the two
// object handles would not be inherited and are added to each class here. Inherited properties go
// in before the class's own. A null registry skips only the registration.
void CJointActorBase::registerJointClass(CEntityClassType& t, CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&t);
    t.inheritProperties();
    const int h = int(sizeof(CEntityHandle<CActor>));
    t.add(P::eDataType_HActor, "Object 1", "hObject1", ENTITY_MEMBER_OFFSET(CJointActorBase, hObject1), true, h);
    t.add(P::eDataType_HActor, "Object 2", "hObject2", ENTITY_MEMBER_OFFSET(CJointActorBase, hObject2), true, h);
}

// Common first half of setup(): the derived class creates its own kind of joint only after this
// returns true. On failure the reason is in error or was left there by the base setup.
bool CJointActorBase::setupJointActor(String& error, CStrList& warnings, const CBoundingBox3D& box)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // The joints are made in the main physics world, which tools and tests
    // may run without.
    if (!actorPhysicsWorldExists()) {
        error.printf("%s::setup - no physics world", getClassName());
        return false;
    }
    // A second setup() must not leak the joint made by the first.
    destroyJoint(joint);
    actorFlags = (actorFlags & ~uint32_t(kActorFlagRenderable)) | kActorFlagWantsProcessing;
    setBoundingBox(box);
    refreshObjects();
    return true;
}

void CJointActorBase::refreshObjects()
{
    // A script may delete a joined object while the joint actor lives; the
    // handles resolve to null then, and that side is the static world.
    object1 = physicsObjectOf(hObject1);
    // The raw pointers are only as fresh as the last call, so methods that use them call this
    // first instead of trusting a value from an earlier frame.
    object2 = physicsObjectOf(hObject2);
}

// Fetches the two bodies for attaching and wakes them, as a sleeping or locked body would not
// respond to the new joint. An object that is missing or has no body gives null, which the joint
// takes as the static world.
void CJointActorBase::takeBodies(dxBody** body1, dxBody** body2)
{
    refreshObjects();
    CPhysicsObject* objects[2] = {object1, object2};
    dxBody** bodies[2] = {body1, body2};
    for (int i = 0; i < 2; ++i) {
        dxBody* b = objects[i] ? objects[i]->getODEBody(nullptr) : nullptr;
        if (b) {
            BodyUnlock(b);
            BodyEnable(b);
        }
        *bodies[i] = b;
    }
}

// With both bodies null the joint is detached and constrains nothing, but it still exists and can
// be attached again or destroyed. breakJoint() uses it that way.
void CJointActorBase::attach(dxJoint* j, dxBody* body1, dxBody* body2)
{
    if (j)
        JointAttach(j, body1, body2);
}

// Lets go of the bodies and disables the actor, but keeps the joint itself until setup() or the
// destructor destroys it. The bodies must be woken before the detach, because afterwards
// JointGetBody() has none to return.
void CJointActorBase::breakJoint()
{
    // The freed bodies may have fallen asleep while they were held.
    for (int i = 0; joint && i < 2; ++i)
        if (dxBody* b = JointGetBody(joint, i)) {
            BodyEnable(b);
            BodySetAutoDisableTimerToMax(b);
        }
    attach(joint, nullptr, nullptr);
    // A joint broken before its first frame must not attach when the actor
    // is enabled again.
    attachPending = false;
    // Disabling comes last, when the joint is already detached and nothing is pending.
    if (gGameBase)
        gGameBase->enableActor(this, false);
}

// ---- Hinge ------------------------------------------------------------------

int32_t CHingeActor::fileVersion = 1;
// The parent entry is CActor's, which is why registerJointClass() adds the joint handles itself.
CEntityClassType CHingeActor::registryEntry(kHingeClass, &CHingeActor::CreateFunc, &CHingeActor::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CHingeActor), nullptr);

// The nothrow form makes a failed allocation return null instead of throwing.
CEntity* CHingeActor::CreateFunc()
{
    return new (std::nothrow) CHingeActor;
}

// Each property pairs a member's offset with a type and size, so changing a member's type means
// changing its line here too. The angles are in degrees and the sound rates in degrees per second,
// as process() uses them.
void CHingeActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    registerJointClass(t, registry);
    t.add(P::eDataType_Bool, "Use joint friction", "useDryFriction", ENTITY_MEMBER_OFFSET(CHingeActor, useDryFriction),
          true, 1);
    t.add(P::eDataType_Float, "Maximum friction force", "maxFrictionForce",
          ENTITY_MEMBER_OFFSET(CHingeActor, maxFrictionForce), true, 4);
    t.add(P::eDataType_Bool, "Use rotational limits", "useRotationalLimits",
          ENTITY_MEMBER_OFFSET(CHingeActor, useRotationalLimits), true, 1);
    t.add(P::eDataType_Float, "Minimum rotation in degrees", "minRot", ENTITY_MEMBER_OFFSET(CHingeActor, minRot), true,
          4);
    t.add(P::eDataType_Float, "Maximum rotation in degrees", "maxRot", ENTITY_MEMBER_OFFSET(CHingeActor, maxRot), true,
          4);
    t.add(P::eDataType_Int, "Ratchet", "ratchet", ENTITY_MEMBER_OFFSET(CHingeActor, ratchet), true, 4);
    t.add(P::eDataType_Bool, "Spring back", "springFlag", ENTITY_MEMBER_OFFSET(CHingeActor, springFlag), true, 1);
    t.add(P::eDataType_Float, "Spring ERP", "springERP", ENTITY_MEMBER_OFFSET(CHingeActor, springERP), true, 4);
    t.add(P::eDataType_Float, "Spring CFM", "springCFM", ENTITY_MEMBER_OFFSET(CHingeActor, springCFM), true, 4);
    t.add(P::eDataType_HActor, "Dependent hinge", "hHinge", ENTITY_MEMBER_OFFSET(CHingeActor, hHinge), true,
          int(sizeof(CEntityHandle<CActor>)));
    t.add(P::eDataType_Float, "Rotation scalar", "rotationScalar", ENTITY_MEMBER_OFFSET(CHingeActor, rotationScalar),
          true, 4);
    t.add(P::eDataType_Bool, "Collide with set", "collideWithSet", ENTITY_MEMBER_OFFSET(CHingeActor, collideWithSet),
          true, 1);
    t.add(P::eDataType_String, "Bend Sound", "bentSound", ENTITY_MEMBER_OFFSET(CHingeActor, bentSound), true,
          sizeof(FastString));
    t.add(P::eDataType_Float, "Lo Frequency Bend", "bentLoFreq", ENTITY_MEMBER_OFFSET(CHingeActor, bentLoFreq), true,
          4);
    t.add(P::eDataType_Float, "Lo Rotation Rate", "bentLoRate", ENTITY_MEMBER_OFFSET(CHingeActor, bentLoRate), true,
          4);
    t.add(P::eDataType_Float, "Hi Frequency Bend", "bentHiFreq", ENTITY_MEMBER_OFFSET(CHingeActor, bentHiFreq), true,
          4);
    t.add(P::eDataType_Float, "Hi Rotation Rate", "bentHiRate", ENTITY_MEMBER_OFFSET(CHingeActor, bentHiRate), true,
          4);
    t.add(P::eDataType_String, "Cyclic Sound", "cyclicSound", ENTITY_MEMBER_OFFSET(CHingeActor, cyclicSound), true,
          sizeof(FastString));
    t.add(P::eDataType_Int, "Cyclic Sounds per revolution", "cyclicSoundPerRevolution",
          ENTITY_MEMBER_OFFSET(CHingeActor, cyclicSoundPerRevolution), true, 4);
    exportScript();
}

void CHingeActor::exportScript()
{
    VeskoVirtualMachine::exportClass(kHingeClass, "CActor", -1);
    exportActorScriptMethods(kHingeClass, kHingeMethods);
}

// The limits of -90 and 90 count only with useRotationalLimits on; otherwise setup() replaces them
// by a full turn.
CHingeActor::CHingeActor()
    : useDryFriction(false), maxFrictionForce(100.0f), useRotationalLimits(false), minRot(-90.0f), maxRot(90.0f),
      ratchet(0), springFlag(false), springERP(0.1f), springCFM(0.1f), rotationScalar(1.0f), collideWithSet(true),
      bentLoFreq(0.1f), bentLoRate(0.0f), bentHiFreq(1.0f), bentHiRate(30.0f), cyclicSoundPerRevolution(1),
      springJoint(nullptr), prevAngle(0.0f), cyclicTimer(0.0f), dependentHinge(nullptr)
{
}

// The hinge has taken the level bit only if it was attached and not broken since: while
// attachPending is set it has not masked anything yet, and after breakJoint() both bodies are null
// and the bit is already back. The test reads the joint, so it has to run before the joint is
// destroyed.
CHingeActor::~CHingeActor()
{
    // Objects the hinge still holds get the level geometry back, as when it
    // breaks; otherwise they would fall through the level once let go.
    if (!collideWithSet && joint && !attachPending && (JointGetBody(joint, 0) || JointGetBody(joint, 1)))
        maskObjectCollisions(-1);
    destroyJoint(joint);
    destroyJoint(springJoint);
    bentSoundInstance.stop();
    cyclicSoundInstance.stop();
}

bool CHingeActor::setup(String& error, CStrList& warnings)
{
    // The base knows only the main joint, so the spring joint of an earlier setup() is released
    // here, before any early return.
    destroyJoint(springJoint);
    if (!setupJointActor(error, warnings, CBoundingBox3D(CVector(-1, -0.1f, -0.25f), CVector(1, 0.6f, 0.25f))))
        return false;
    joint = JointCreateHinge(gPhysics->mainWorld, nullptr);
    // The spring joint is always created but attached only when springFlag is set; until then it
    // has no effect.
    springJoint = JointCreateHinge(gPhysics->mainWorld, nullptr);
    // The bodies are not taken here. The first process() call attaches the joint, and until then
    // the angle queries return 0 and the stop queries false.
    attachPending = true;
    prevAngle = 0.0f;
    cyclicTimer = 0.0f;
    // attachHinge() writes the stops whether or not limits are used, so "no limits" is expressed
    // as the full range of -180 to 180 degrees. This overwrites the values loaded from the
    // properties.
    if (!useRotationalLimits) {
        minRot = -180.0f;
        maxRot = 180.0f;
    }
    refreshDependentHinge();
    bentSoundHandle.cache(bentSound, error, warnings, true);
    cyclicSoundHandle.cache(cyclicSound, error, warnings, true);
    return true;
}

// Gives null unless the handle leads to a living hinge, so process() can skip the gearing without
// further checks of the type.
void CHingeActor::refreshDependentHinge()
{
    // Resolved again each frame: the geared hinge may have been deleted.
    CActor* dependent = hHinge.ptr();
    dependentHinge = dependent && asActorBase(dependent)->isOfType(kHingeClass)
                         ? static_cast<CHingeActor*>(asActorBase(dependent))
                         : nullptr;
}

// Called with kLevelGeometryMask to take the bit and with -1 to give it back; the second argument
// follows from the first. The objects are looked up again because either may have been deleted
// since the last frame.
void CHingeActor::maskObjectCollisions(int mask)
{
    refreshObjects();
    // The objects' geoms lose (or get back) the level geometry's bit.
    for (CPhysicsObject* o : {object1, object2})
        if (o)
            o->maskCollideBits(mask, mask == kLevelGeometryMask ? 0 : 1);
}

// Ties the hinge to its objects at the actor's present position, with the actor's X axis as the
// hinge axis. The pose of the bodies at this moment becomes angle zero, from which the stops and
// the spring are measured.
void CHingeActor::attachHinge()
{
    attachPending = false;
    dxBody* body1 = nullptr;
    dxBody* body2 = nullptr;
    takeBodies(&body1, &body2);
    const CVector axis = rotation.getBodyXAxisInInertialSpace();
    dxJoint* hinges[2] = {joint, springFlag ? springJoint : nullptr};
    for (dxJoint* j : hinges) {
        if (!j)
            continue;
        // The bodies have to be attached before the anchor and axis are set, because the joint
        // stores both relative to its bodies.
        attach(j, body1, body2);
        JointSetHingeAnchor(j, pos.x, pos.y, pos.z);
        JointSetHingeAxis(j, axis.x, axis.y, axis.z);
    }
    // Dry friction is a motor with a target speed of zero: it works against any turning with at
    // most maxFrictionForce, so a stronger push still moves the hinge.
    if (useDryFriction) {
        JointSetHingeParam(joint, eJointParam_MaxForce, maxFrictionForce);
        JointSetHingeParam(joint, eJointParam_Velocity, 0.0f);
    }
    JointSetHingeParam(joint, eJointParam_LoStop, minRot * kDegToRad);
    JointSetHingeParam(joint, eJointParam_HiStop, maxRot * kDegToRad);
    // The spring is a second hinge on the same axis with both stops at zero. Its ERP and CFM make
    // those stops soft, so it pulls back towards the starting angle instead of locking there,
    // while the main joint keeps the hard limits. Negative settings are raised to 0.
    if (springFlag && springJoint) {
        JointSetHingeParam(springJoint, eJointParam_LoStop, 0.0f);
        JointSetHingeParam(springJoint, eJointParam_HiStop, 0.0f);
        JointSetHingeParam(springJoint, eJointParam_StopERP, springERP < 0.0f ? 0.0f : springERP);
        JointSetHingeParam(springJoint, eJointParam_StopCFM, springCFM < 0.0f ? 0.0f : springCFM);
    }
    if (!collideWithSet)
        maskObjectCollisions(kLevelGeometryMask);
}

// Lets the hinge turn one way only by moving a stop along behind it. With ratchet 1 the low stop
// rises to the present angle: at 0.5 radians it becomes 0.5 and minRot about 28.6, so the hinge
// cannot fall back below that. With ratchet 2 the high stop comes down in the same way. Any other
// value leaves the stops alone.
void CHingeActor::followRatchet(float angle)
{
    // The angle is kept within +-pi, so a step larger than pi between frames is a wrap, not a real
    // turn. For ratchet 1, going from 3.1 to -3.1 is a change of 6.2: the low stop returns to -pi,
    // and the code below then raises it to -3.1. Without the reset the stop would stay near 3.1,
    // above the new angle, and block the next turn.
    if (!useRotationalLimits && ratchet && std::fabs(angle - prevAngle) > kPi) {
        // The angle crossed +-pi: the stop that followed it starts again
        // from the far end.
        if (ratchet == 1 && prevAngle > 0.0f && angle < 0.0f) {
            minRot = -180.0f;
            JointSetHingeParam(joint, eJointParam_LoStop, -kPi);
        } else if (ratchet == 2) {
            maxRot = 180.0f;
            JointSetHingeParam(joint, eJointParam_HiStop, kPi);
        }
    }
    const float lo = JointGetHingeParam(joint, eJointParam_LoStop);
    const float hi = JointGetHingeParam(joint, eJointParam_HiStop);
    // The stop moves only while the angle lies strictly between both stops, so an angle that
    // overshoots a stop does not drag it along the wrong way.
    if (angle > lo && angle < hi) {
        if (ratchet == 1) {
            JointSetHingeParam(joint, eJointParam_LoStop, angle);
            minRot = angle * kRadToDeg;
        } else if (ratchet == 2) {
            JointSetHingeParam(joint, eJointParam_HiStop, angle);
            maxRot = angle * kRadToDeg;
        }
    }
}

// Expects the rate as an absolute value in degrees per second. The bend sound runs while the rate
// is above bentLoRate and not above bentHiRate; with the default low rate of 0, a hinge at rest is
// silent.
void CHingeActor::playSounds(float rate, float deltaT)
{
    if (bentSoundInstance.isActive()) {
        if (rate <= bentLoRate || rate > bentHiRate) {
            bentSoundInstance.stop();
        } else {
            bentSoundInstance.setFrequency(bendFrequency(rate, bentLoRate, bentHiRate, bentLoFreq, bentHiFreq));
            bentSoundInstance.setPosition(pos);
            bentSoundInstance.setVolume(1.0f);
        }
    } else if (rate > bentLoRate && rate <= bentHiRate && !bentSound.isEmpty()) {
        bentSoundInstance = bentSoundHandle.start(pos, this);
    }

    if (!cyclicSound.isEmpty() && cyclicSoundPerRevolution > 0 && rate > 0.0f) {
        cyclicTimer += deltaT;
        // Seconds between two sounds at the present rate. At 90 degrees per second a turn takes 4
        // seconds, so 4 sounds per revolution are 1 second apart. The rate > 0 and count > 0 tests
        // above keep both divisions valid.
        const float interval = (360.0f / rate) / float(cyclicSoundPerRevolution);
        if (cyclicTimer >= interval) {
            // Subtracting the interval instead of clearing the timer carries the remainder over,
            // so the rhythm does not drift with the frame time. At most one sound starts per call.
            cyclicTimer -= interval;
            cyclicSoundInstance.stop();
            cyclicSoundInstance = cyclicSoundHandle.start(pos, this);
        }
    }
    if (cyclicSoundInstance.isActive()) {
        if (rate < kCyclicStopRate) {
            cyclicSoundInstance.stop();
        } else {
            cyclicSoundInstance.setPosition(pos);
            cyclicSoundInstance.setFrequency(1.0f);
            cyclicSoundInstance.setVolume(1.0f);
        }
    }
}

// The order matters: attach first, then move the ratchet stop, then take over the speed of the
// geared hinge, then play sounds from the resulting state. The frame that attaches skips the
// friction step, as takeBodies() has just woken the bodies.
void CHingeActor::process(float deltaT)
{
    if (!joint)
        return;
    refreshObjects();
    if (attachPending) {
        attachHinge();
    } else if (useDryFriction && maxFrictionForce > 0.0f &&
               std::fabs(JointGetHingeAngleRate(joint) * kRadToDeg) > kFrictionAwakeRate) {
        // While the hinge turns faster than the threshold the sleep timers are refreshed, so
        // friction cannot let a slowly moving body fall asleep in mid-swing.
        for (int i = 0; i < 2; ++i)
            if (dxBody* b = JointGetBody(joint, i))
                BodySetAutoDisableTimerToMax(b);
    }
    const float angle = JointGetHingeAngle(joint);
    followRatchet(angle);
    refreshDependentHinge();
    // A geared hinge that is not attached yet has no usable rate and is left out for this frame.
    if (dependentHinge && dependentHinge->joint && !dependentHinge->attachPending) {
        dxJoint* other = dependentHinge->joint;
        const float gap = JointGetHingeParam(other, eJointParam_HiStop) - JointGetHingeParam(other, eJointParam_LoStop);
        // The motor is driven at the other hinge's rate times rotationScalar: 2 radians per second
        // with a scalar of 0.5 asks for 1. If the other hinge's stops nearly meet it cannot turn,
        // so the target is 0 and this motor holds still instead of following jitter.
        const float rate = gap < kLockedStopsGap ? 0.0f : JointGetHingeAngleRate(other);
        JointSetHingeParam(joint, eJointParam_Velocity, rate * rotationScalar);
        // The gearing uses maxFrictionForce as its strength even when useDryFriction is off; with
        // 0 the motor has no force and nothing follows.
        JointSetHingeParam(joint, eJointParam_MaxForce, maxFrictionForce);
    }
    playSounds(std::fabs(JointGetHingeAngleRate(joint) * kRadToDeg), deltaT);
    // Stored last, so that followRatchet() compares against the previous frame's angle.
    prevAngle = angle;
}

// The sounds are updated and ended by process(), so they would play on unattended once it is no
// longer called.
void CHingeActor::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    bentSoundInstance.stop();
    cyclicSoundInstance.stop();
}

// Both hinges have to let go; with the spring joint still attached the bodies would stay
// connected. The base version handles only the main joint.
void CHingeActor::breakJoint()
{
    attach(springJoint, nullptr, nullptr);
    CJointActorBase::breakJoint();
    if (!collideWithSet)
        maskObjectCollisions(-1);
}

// Keeps the value in minRot as well as on the joint, because attachHinge() writes the stop again
// from minRot and atMinimumRotation() compares with it.
void CHingeActor::setMinimumRotation(float degrees)
{
    minRot = degrees;
    if (joint)
        JointSetHingeParam(joint, eJointParam_LoStop, degrees * kDegToRad);
}

void CHingeActor::setMaximumRotation(float degrees)
{
    maxRot = degrees;
    if (joint)
        JointSetHingeParam(joint, eJointParam_HiStop, degrees * kDegToRad);
}

// Compares with the current minRot, not the authored one, so a ratchet that has raised it moves
// the point where this is true. With minRot at -90, an angle of -89.3 counts as at the stop.
bool CHingeActor::atMinimumRotation() const
{
    return joint && !attachPending && std::fabs(getAngle() - minRot) <= kAtStopDegrees;
}

bool CHingeActor::atMaximumRotation() const
{
    return joint && !attachPending && std::fabs(getAngle() - maxRot) <= kAtStopDegrees;
}

float CHingeActor::getAngle() const
{
    return joint && !attachPending ? JointGetHingeAngle(joint) * kRadToDeg : 0.0f;
}

// Signed, in degrees per second; process() takes the absolute value only for friction and sounds.
float CHingeActor::getAngleRate() const
{
    return joint && !attachPending ? JointGetHingeAngleRate(joint) * kRadToDeg : 0.0f;
}

// Takes effect at once, whatever useDryFriction says. The target speed is set to 0 as well, so the
// motor brakes; a geared hinge gets its speed back in the next process().
void CHingeActor::setJointFriction(float value)
{
    maxFrictionForce = value;
    if (!joint)
        return;
    JointSetHingeParam(joint, eJointParam_MaxForce, value);
    JointSetHingeParam(joint, eJointParam_Velocity, 0.0f);
}

// Turns the actor and sets nothing on the joint. attachHinge() reads the axis from the actor's
// rotation, so the new direction counts for an attachment made after this call.
void CHingeActor::alignHingeAxis(const CVector& axis)
{
    warpToEulerAngles(pos, delta2Orient(axis));
}

// ---- Universal joint --------------------------------------------------------

int32_t CUniversalJointActor::fileVersion = 1;
CEntityClassType CUniversalJointActor::registryEntry(kUniversalClass, &CUniversalJointActor::CreateFunc,
                                                     &CUniversalJointActor::fileVersion, 1, &CActor::registryEntry,
                                                     sizeof(CUniversalJointActor), nullptr);

CEntity* CUniversalJointActor::CreateFunc()
{
    return new (std::nothrow) CUniversalJointActor;
}

void CUniversalJointActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    registerJointClass(t, registry);
    t.add(P::eDataType_Float, "Minimum rotation in degrees", "minRot",
          ENTITY_MEMBER_OFFSET(CUniversalJointActor, minRot), true, 4);
    t.add(P::eDataType_Float, "Maxmimum rotation in degrees", "maxRot",
          ENTITY_MEMBER_OFFSET(CUniversalJointActor, maxRot), true, 4);
    t.add(P::eDataType_Float, "Maximum Velocity(TM) to break joint", "maxBreakVelocity",
          ENTITY_MEMBER_OFFSET(CUniversalJointActor, maxBreakVelocity), true, 4);
    t.add(P::eDataType_Bool, "Dampen bodies", "dampenMe", ENTITY_MEMBER_OFFSET(CUniversalJointActor, dampenMe), true,
          1);
    t.add(P::eDataType_String, "Bend Sound", "bentSound", ENTITY_MEMBER_OFFSET(CUniversalJointActor, bentSound), true,
          sizeof(FastString));
    // The frequencies are floats but the two rates are ints here, unlike in the hinge, so
    // process() converts them before comparing.
    t.add(P::eDataType_Float, "Lo Frequency Bend", "bentLoFreq",
          ENTITY_MEMBER_OFFSET(CUniversalJointActor, bentLoFreq), true, 4);
    t.add(P::eDataType_Int, "Lo Rotation Rate", "bentLoRate", ENTITY_MEMBER_OFFSET(CUniversalJointActor, bentLoRate),
          true, 4);
    t.add(P::eDataType_Float, "Hi Frequency Bend", "bentHiFreq",
          ENTITY_MEMBER_OFFSET(CUniversalJointActor, bentHiFreq), true, 4);
    t.add(P::eDataType_Int, "Hi Rotation Rate", "bentHiRate", ENTITY_MEMBER_OFFSET(CUniversalJointActor, bentHiRate),
          true, 4);
    exportScript();
}

void CUniversalJointActor::exportScript()
{
    VeskoVirtualMachine::exportClass(kUniversalClass, "CActor", -1);
    exportActorScriptMethods(kUniversalClass, kUniversalMethods);
}

// A maxBreakVelocity of 0 means the joint never breaks from load.
CUniversalJointActor::CUniversalJointActor()
    : minRot(-30.0f), maxRot(30.0f), maxBreakVelocity(0.0f), dampenMe(true), bentLoFreq(0.1f), bentLoRate(0),
      bentHiFreq(1.0f), bentHiRate(30), feedback()
{
}

// The joint holds a pointer to the feedback member, so it is destroyed here, while that member
// still exists; the base destructor would run too late.
CUniversalJointActor::~CUniversalJointActor()
{
    destroyJoint(joint);
    bentSoundInstance.stop();
}

bool CUniversalJointActor::setup(String& error, CStrList& warnings)
{
    if (!setupJointActor(error, warnings, CBoundingBox3D(CVector(-0.25f, -0.25f, -1), CVector(0.25f, 0.25f, 1))))
        return false;
    joint = JointCreateUniversal(gPhysics->mainWorld, nullptr);
    // Cleared so that the first process() does not judge the new joint by forces left from an
    // earlier one.
    feedback = JointFeedback();
    if (joint)
        JointSetFeedback(joint, &feedback);
    attachPending = true;
    bentSoundHandle.cache(bentSound, error, warnings, true);
    return true;
}

// Checks the load of the last physics step before anything else, then attaches if that is still
// pending, damps the bodies and updates the bend sound.
void CUniversalJointActor::process(float deltaT)
{
    if (!joint)
        return;
    refreshObjects();
    if (maxBreakVelocity > 0.0f) {
        const CVector force(feedback.f1[0], feedback.f1[1], feedback.f1[2]);
        // Half the length of the force on the first body is compared with the limit: a force of
        // 300 counts as 150 and breaks a joint whose limit is 100. The return is needed because
        // the joint is detached and the actor disabled by then.
        if (0.5f * force.length() > maxBreakVelocity) {
            breakJoint();
            return;
        }
    }
    // Cleared after reading, so a force is not counted again if no physics step writes a new one
    // before the next call.
    feedback = JointFeedback();
    if (attachPending) {
        attachPending = false;
        dxBody* body1 = nullptr;
        dxBody* body2 = nullptr;
        takeBodies(&body1, &body2);
        attach(joint, body1, body2);
        // As with the hinge, anchor and axes are set after attaching, since they are stored
        // relative to the bodies. The actor's X and Y axes are perpendicular, as the two axes of a
        // universal joint must be.
        JointSetUniversalAnchor(joint, pos.x, pos.y, pos.z);
        const CVector x = rotation.getBodyXAxisInInertialSpace();
        const CVector y = rotation.getBodyYAxisInInertialSpace();
        JointSetUniversalAxis1(joint, x.x, x.y, x.z);
        JointSetUniversalAxis2(joint, y.x, y.y, y.z);
        // Both axes get the same stops. Adding eJointParam_Group1 to a parameter addresses the
        // second axis; the default of 30 degrees is about 0.524 radians.
        for (int group : {0, int(eJointParam_Group1)}) {
            JointSetUniversalParam(joint, group + eJointParam_LoStop, minRot * kDegToRad);
            JointSetUniversalParam(joint, group + eJointParam_HiStop, maxRot * kDegToRad);
        }
    }
    if (dampenMe) {
        for (CPhysicsObject* o : {object1, object2}) {
            dxBody* b = o ? o->getODEBody(nullptr) : nullptr;
            if (!b)
                continue;
            const float* v = BodyGetLinearVel(b);
            // Applied once per call without regard to deltaT, so the effect depends on the number
            // of frames: after 60 of them about 30 percent of the speed is left, if nothing else
            // acts on the body.
            BodySetLinearVel(b, v[0] * kUniversalDamping, v[1] * kUniversalDamping, v[2] * kUniversalDamping);
        }
    }
    const float r1 = JointGetUniversalAngle1Rate(joint) * kRadToDeg;
    const float r2 = JointGetUniversalAngle2Rate(joint) * kRadToDeg;
    // Combines the rates about both axes into one, so 30 and 40 degrees per second sound like 50.
    const float rate = std::sqrt(r1 * r1 + r2 * r2);
    if (bentSoundInstance.isActive()) {
        if (rate < float(bentLoRate) || rate > float(bentHiRate))
            bentSoundInstance.stop();
        else
            bentSoundInstance.setFrequency(
                bendFrequency(rate, float(bentLoRate), float(bentHiRate), bentLoFreq, bentHiFreq));
    } else if (rate > 0.0f && !bentSound.isEmpty()) {
        bentSoundInstance = bentSoundHandle.start(pos, this);
    }
}

// ---- Fixed joint ------------------------------------------------------------

int32_t CFixedJointActor::fileVersion = 1;
CEntityClassType CFixedJointActor::registryEntry(kFixedClass, &CFixedJointActor::CreateFunc,
                                                 &CFixedJointActor::fileVersion, 1, &CActor::registryEntry,
                                                 sizeof(CFixedJointActor), nullptr);

CEntity* CFixedJointActor::CreateFunc()
{
    return new (std::nothrow) CFixedJointActor;
}

void CFixedJointActor::initClass(CEntityClassTypeRegistry* registry)
{
    registerJointClass(registryEntry, registry);
    exportScript();
}

void CFixedJointActor::exportScript()
{
    VeskoVirtualMachine::exportClass(kFixedClass, "CActor", -1);
    exportActorScriptMethods(kFixedClass, kFixedMethods);
}

// Makes the joint only; like the other joints it is attached in the first process() call.
bool CFixedJointActor::setup(String& error, CStrList& warnings)
{
    if (!setupJointActor(error, warnings, CBoundingBox3D(CVector(-0.25f, -1, -0.25f), CVector(0.25f, 1, 0.25f))))
        return false;
    joint = JointCreateFixed(gPhysics->mainWorld, nullptr);
    attachPending = true;
    return true;
}

// Has work to do just once. After the joint is attached, or when a break has cleared
// attachPending, only the object pointers are kept up to date.
void CFixedJointActor::process(float deltaT)
{
    refreshObjects();
    if (!joint || !attachPending)
        return;
    attachPending = false;
    dxBody* body1 = nullptr;
    dxBody* body2 = nullptr;
    takeBodies(&body1, &body2);
    attach(joint, body1, body2);
    // Has to follow the attach: it records how the two bodies stand to each other at this moment,
    // and the joint then holds them in that pose.
    JointSetFixed(joint, -1.0f, -1.0f);
}
