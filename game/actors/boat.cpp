// CBoat and SBoatContact (see boat.h).
#include "game/actors/boat.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_body.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/render/display_list.h"
#include "engine/render/water.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/vehicle_controls.h"

// Floats a rigid hull on six small bodies that take their lift from the global water surface.
// Set-up builds the hull, then its geoms, then the contacts, because each contact is jointed to
// the hull and placed from its box. After that the work is split: process adds the driver's forces
// and the damping to the hull, while the physics integration calls back into each contact for its
// buoyancy, and the ball joints carry that lift to the hull.
int32_t CBoat::fileVersion = 1;
CEntityClassType CBoat::registryEntry("CBoat", &CBoat::CreateFunc, &CBoat::fileVersion, 1, &CVehicle::registryEntry,
                                      sizeof(CBoat), nullptr);

namespace {

const char* const kBoatDefaultModel = "veh_tugBoat.smf";
const char* const kBoatBodyPart = "body";

// The surface height of the level's water over p, when it has water there.
bool waterHeightAt(const CVector& p, float* height)
{
    // Without gWater the height is left untouched, so callers may look at it only after a true
    // result.
    return gWater && gWater->getHeight(p, height);
}

} // namespace

// ---- SBoatContact -------------------------------------------------------------

bool SBoatContact::setup(const CVector& pos, const CMatrix& orient, dxBody* hull, float weightLbs, String& error,
                         CStrList& warnings)
{
    if (body)
        return true;
    weight = weightLbs;
    Mass mass;
    // The caller hands each of the six contacts two thirds of the boat's weight, and the sixth is
    // taken here: for 320 pounds, 213.3 / 6 is about 35.6 pounds, a ninth of the whole.
    MassSetSphereTotal(&mass, CPhysics::convertLbsToMass(weight / 6.0f), 1.0f);
    const CVector at = pos + orient.xformB2I(offset);
    SActorBodyDesc desc;
    // This pointer comes back in derivativeCallback, so the contact must stay at the same address
    // while its body lives.
    desc.notifyContext = this;
    desc.derivative = derivativeCallback;
    desc.mass = &mass;
    // The contact carries weight but has none: only the lift acts on it.
    desc.gravityScale = 0.0f;
    desc.position = &at;
    desc.rotation = &orient;
    body = createActorBody("SBoatContact::setup", desc, error);
    if (!body)
        return false;

    joint = JointCreateBall(gPhysics->mainWorld, nullptr);
    if (!joint) {
        error = "SBoatContact::setup - can't create the ball joint";
        destroy();
        return false;
    }
    // The bodies are attached before the anchor is set, since the joint stores the anchor relative
    // to the bodies it has at that moment.
    JointAttach(joint, hull, body);
    JointSetBallAnchor(joint, at.x, at.y, at.z);

    BodyEnable(body);
    return true;
}

void SBoatContact::destroy()
{
    // The joint goes before the body it refers to. The cleared pointers make a second call
    // harmless, which the destructor needs after a failed set-up.
    if (joint) {
        JointDestroy(joint);
        joint = nullptr;
    }
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
}

void SBoatContact::derivativeCallback(void* context, float* force, float* torque, float dt)
{
    // The world also calls it after the step, without force and torque.
    if (!context || !force || !torque || dt == 0.0f)
        return;
    SBoatContact* contact = static_cast<SBoatContact*>(context);
    if (!contact->body)
        return;
    const float* p = BodyGetPosition(contact->body);
    CVector f, t;
    contact->applyBuoyancy(CVector(p[0], p[1], p[2]), f, t);
    // The results replace whatever the arrays held instead of adding to it, so a contact out of
    // the water writes zeros.
    force[0] = f.x;
    force[1] = f.y;
    force[2] = f.z;
    torque[0] = t.x;
    torque[1] = t.y;
    torque[2] = t.z;
}

void SBoatContact::applyBuoyancy(const CVector& p, CVector& force, CVector& torque)
{
    force = CVector(0, 0, 0);
    torque = CVector(0, 0, 0);
    if (!body)
        return;
    float surface = 0.0f;
    if (!waterHeightAt(p, &surface))
        return;
    const float depth = surface - p.y;
    // The negated test also turns away a depth that is not a number.
    if (!(depth > 0.0f))
        return;

    const float m = BodyGetMassValue(body);
    const float* lv = BodyGetLinearVel(body);
    const float* av = BodyGetAngularVel(body);
    const CVector v(lv[0], lv[1], lv[2]);
    const CVector w(av[0], av[1], av[2]);

    // The spring pushes up only: rising fast it gives its spring force
    // alone, never a pull down.
    CSpring spring;
    // Calibrated on every call from the body's present mass, so no stored spring can go stale.
    // With maxExtension a contact 4 deep is lifted as if it were 1.5 deep.
    spring.calibrate(m, -kPhysicsGravityY, kDampingRatio, kTravel);
    spring.maxExtension = kMaxDepth;
    const float lift = spring.calculateForce(depth, v.y);

    // The length includes the vertical speed, but only x and z of the drag are used, because the
    // spring already damps the vertical motion. For v = (3, 0, 4) the length is 5 and the drag is
    // (-0.15 m, 0, -0.2 m).
    const CVector drag = v * (-kDrag * m * v.length());
    force = CVector(drag.x, lift, drag.z);
    torque = w * (-kAngularDamping * m);
}

// ---- CBoat -------------------------------------------------------------------

CEntity* CBoat::CreateFunc()
{
    return new (std::nothrow) CBoat;
}

void CBoat::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CBoat, modelInstance), true,
          sizeof(CModelInstance));
    t.add(P::eDataType_Float, "weightLBS", "weightLBS", ENTITY_MEMBER_OFFSET(CBoat, weightLBS), true, sizeof(float));
    t.add(P::eDataType_Float, "waterLine", "waterLine", ENTITY_MEMBER_OFFSET(CBoat, waterLine), true, sizeof(float));
    VeskoVirtualMachine::exportClass("CBoat", "CVehicle", -1);
}

CBoat::CBoat() : modelInstance(kBoatDefaultModel), weightLBS(320.0f), waterLine(1.0f) {}

// The members go in reverse order: the contacts (each its joint and body),
// then the model; then the vehicle part frees the hull.
CBoat::~CBoat() {}

void CBoat::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CVehicle::createNetworkEntity(mode, templateEntity);
}

bool CBoat::setMyBoundingBox(String& error)
{
    // A missing model and a missing part both give -1 and so end in the same error.
    const int part = modelInstance.hasModel() ? modelInstance.findPartByName(kBoatBodyPart) : -1;
    if (part < 0) {
        error.printf("%s - model %s doesn't have a part '%s'", getName(), modelInstance.getModelName(),
                     kBoatBodyPart);
        return false;
    }
    setBoundingBox(modelInstance.getModelPtr()->getPartBoundingBox(part));
    return true;
}

void CBoat::computeContactOffsets()
{
    const CBoundingBox3D& box = getBoundingBox();
    const float hx = (box.max.x - box.min.x) * 0.5f;
    const float hz = (box.max.z - box.min.z) * 0.5f;
    // Measured up from the bottom of the box: with min.y = -2 and a waterLine of 1 the contacts
    // sit at -1. Only the height comes from the box's position; x and z spread around cog.
    const float y = waterLine + box.min.y;
    const float cx = cog.x;
    const float cz = cog.z;
    // Bow pair, middle pair, stern pair; left before right.
    const CVector offsets[kContactCount] = {
        CVector(cx - hx, y, cz + hz), CVector(cx + hx, y, cz + hz), CVector(cx - hx, y, cz),
        CVector(cx + hx, y, cz),      CVector(cx - hx, y, cz - hz), CVector(cx + hx, y, cz - hz),
    };
    for (int i = 0; i < kContactCount; ++i)
        contacts[i].offset = offsets[i];
}

bool CBoat::setup(String& error, CStrList& warnings)
{
    if (!setupActorAndModel(modelInstance, error, warnings))
        return false;
    // The box has to be set before the hull is built, since the hull's mass and the contact
    // offsets are both taken from it.
    if (!setMyBoundingBox(error))
        return false;
    actorFlags |= kActorFlagCollidable;

    // A repeated set-up keeps the hull and contacts it has and renews only the model, the box and
    // the flags.
    if (!body) {
        // The hull takes a third of the weight, as a box of the body part's
        // sides hung half its diagonal low, which steadies it.
        const CBoundingBox3D box = getBoundingBox();
        const CVector size = box.max - box.min;
        Mass hull;
        MassSetBoxTotal(&hull, CPhysics::convertLbsToMass(weightLBS / 3.0f), size.x, size.y, size.z);
        MassTranslate(&hull, 0.0f, -size.length() * 0.5f, 0.0f);
        if (!createBody(hull, error))
            return false;

        // The geoms are built without the body, which keeps the hull's own
        // mass record; they join it afterwards.
        char geomError[kGeomInfoErrorSize] = {};
        if (!geoms.setup(&modelInstance, nullptr, hull.mass, eGeomType_CollisionParts, box, kCategoryBits,
                         kCollideBits, &cog, geomError)) {
            destroyBody();
            return geomSetupFailed(geomError, error);
        }
        geoms.setActor(this);
        geoms.setBody(body);
        placeBody();

        computeContactOffsets();
        const float contactWeight = weightLBS - weightLBS / 3.0f;
        for (SBoatContact& contact : contacts) {
            if (!contact.setup(pos, rotation, body, contactWeight, error, warnings)) {
                // All six are destroyed, including those not reached yet, whose null pointers make
                // it a no-op. The hull goes last because the contacts' joints are attached to it.
                for (SBoatContact& built : contacts)
                    built.destroy();
                geoms.freeMemory();
                destroyBody();
                return false;
            }
        }
        enableBodyAndGeoms();
    }
    actorFlags |= kActorFlagRenderable;
    return true;
}

void CBoat::process(float dt)
{
    // Force per unit of throttle.
    static float throttleScale = 5.0f;

    float steer = 0.0f;
    float throttle = 0.0f;
    // Without a driver both values stay 0, so the boat coasts under its damping.
    if (const SControlInstance* controls = drivingControls()) {
        steer = controls->getControlState(kVehicleControlTurn);
        throttle = controls->getControlState(kVehicleControlZ);
    }
    if (!body)
        return;

    // The propeller at the bottom of the stern pushes only in the water.
    const CBoundingBox3D& box = getBoundingBox();
    // This point serves only the water test; the force call below is given no point of
    // application.
    const CVector propeller = pos + rotation.xformB2I(CVector(0.0f, box.min.y, box.min.z));
    float surface = 0.0f;
    if (waterHeightAt(propeller, &surface) && surface >= propeller.y) {
        // The stick's sign is turned round: a throttle of -1 pushes with 5 along the hull's +z,
        // towards the bow.
        const CVector push = rotation.getBodyZAxisInInertialSpace() * (-throttle * throttleScale);
        BodyAddExternalForce(body, push.x, push.y, push.z);
    }

    Mass mass;
    BodyGetMass(body, &mass);
    // Elements 0, 5 and 10 are the diagonal of a matrix stored in rows of four. Its length serves
    // all three axes: a diagonal of (1, 2, 2) damps each axis with 3 times its spin.
    const CVector inertia(mass.inertia[0], mass.inertia[5], mass.inertia[10]);
    const float* av = BodyGetAngularVel(body);
    const float spinDamping = -inertia.length();
    BodyAddExternalTorque(body, spinDamping * av[0], spinDamping * av[1], spinDamping * av[2]);

    // Turns about the world's vertical, with no water test. Scaling by inertia.y keeps the
    // response alike for small and large hulls.
    BodyAddExternalTorque(body, 0.0f, kSteerTorque * steer * inertia.y, 0.0f);

    const CVector side = rotation.getBodyXAxisInInertialSpace();
    const float* lv = BodyGetLinearVel(body);
    // A dot product: the speed along the hull's side axis. At 2 the force is 20 times the mass the
    // other way, while motion along the keel is left alone.
    const float sideways = CVector(lv[0], lv[1], lv[2]) * side;
    const CVector damping = side * (-kSidewaysDamping * BodyGetMassValue(body) * sideways);
    BodyAddExternalForce(body, damping.x, damping.y, damping.z);
}

void CBoat::simUpdate()
{
    // The base runs first because it may disable the hull, and the test below has to see that.
    CVehicle::simUpdate();
    if (!body || BodyIsEnabled(body))
        return;
    for (SBoatContact& contact : contacts)
        if (contact.body)
            BodyDisable(contact.body);
}

CDisplayListNode* CBoat::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance.hasModel())
        return nullptr;
    list.instance(pos, rotation);
    SModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance.addToDisplayList(list, this, options);
    list.instanceRestore();
    return node;
}

bool CBoat::getHurt(SDamageInfo& damage)
{
    // At the default 320 pounds the scale is 10.
    return damagePush(damage, weightLBS * kDamageScalePerPound);
}
