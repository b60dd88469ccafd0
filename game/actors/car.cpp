// CCar and SCarTire (see car.h).
#include "game/actors/car.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_body.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/math/box3d.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/render/display_list.h"
#include "engine/render/model_rigid.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/vehicle_controls.h"

// Runs a car as a chassis body on four wheel bodies, each held by a hinge-2 joint that steers,
// springs and drives it. Set-up reads the wheels' places and size from the model, builds the
// chassis and then the wheels against it, and tears everything down if a step fails. Each process
// call takes the driver's input, copies the wheel poses out of the physics, and turns steer and
// throttle into joint stops and motor settings that the physics step acts on. Drawing uses the
// wheel poses copied last.
const char* const kCarDefaultModel = "vehicles\\LTD_Red\\LTD_Red.smf";
const char* const kCarRetiredModel = "vehicles\\ford_f150.smf";

int32_t CCar::fileVersion = 43;
CEntityClassType CCar::registryEntry("CCar", &CCar::CreateFunc, &CCar::fileVersion, 43, &CVehicle::registryEntry,
                                     sizeof(CCar), nullptr);

namespace {

// The part every wheel draws, and the tags that place the four wheels.
const char* const kWheelPart = "Wheel";
const char* const kWheelTags[CCar::kTireCount] = {"Chassis_Wheel_LF", "Chassis_Wheel_RF", "Chassis_Wheel_LR",
                                                  "Chassis_Wheel_RR"};
// Parts the chassis never draws: damage variants and the wheels.
const char* const kHiddenParts[] = {"*chunk", "*damaged", "Wheel*"};
// Collision parts that become the chassis's box geoms.
const char* const kChassisCollisionParts = "Chassis_Intact.Collision*";

// Wheel positions before the first set-up reads them from the model.
const CVector kDefaultWheelPos[CCar::kTireCount] = {CVector(-2.8f, -0.25f, 5.9f), CVector(2.8f, -0.25f, 5.9f),
                                                    CVector(-2.8f, -0.25f, -5.15f), CVector(2.8f, -0.25f, -5.15f)};

// The chassis's mass box hangs this far below the bounding box's centre.
const float kChassisMassDrop = 2.0f;
// Chassis geoms.
const int kChassisCategoryBits = 0x4;
const int kChassisCollideBits = 0x10D7;
// Wheels: weight in pounds, geom material, collision bits.
const float kWheelWeight = 32.0f;
const int32_t kWheelMaterial = 6;
const uint32_t kWheelCategoryBits = 0x40000;
const uint32_t kWheelCollideBits = 0x410C7;
// A car scales the other body's velocity by its mass times this.
const float kDamagePushScale = 0.1f;

CVector boxSize(const CBoundingBox3D& box) { return box.max - box.min; }

} // namespace

// ---- SCarTire -------------------------------------------------------------------

SCarTire::SCarTire()
    : geom(nullptr), body(nullptr), joint(nullptr), modelInstance(kCarDefaultModel), wheelPart(0),
      wheelMaterial(nullptr), wheelMesh(nullptr), wheelCentre(0, 0, 0), wheelSize(0, 0, 0), localPos(0, 0, 0),
      radius(1.0f), suspensionERP(0.25f), suspensionCFM(0.1f), worldPos(0, 0, 0)
{
    worldOrient.identity();
}

bool SCarTire::setup(const CVector& pos, const CMatrix& orient, dxBody* chassis, int, String& error, CStrList& warnings)
{
    if (!modelInstance.cache(error, warnings, true))
        return false;
    CModel* model = modelInstance.getModelPtr();
    const int part = modelInstance.findPartByName(kWheelPart);
    if (part < 0) {
        error.printf("SCarTire::setup - model %s doesn't have a part '%s'", modelInstance.getModelName(), kWheelPart);
        return false;
    }
    // The drawing data and the radius are read again on every set-up, while body, geom and joint
    // are made once; that is why the test for an existing body comes only after them.
    wheelPart = part;
    wheelMaterial = model->getPartMaterial(part, SModelRenderOptions());
    wheelMesh = model->parts[part].mesh;
    const CBoundingBox3D box = model->getPartBoundingBox(part);
    wheelCentre = box.center();
    wheelSize = boxSize(box);
    // The wheel stands in the y-z plane, so half its z extent is the radius: 2.5 gives 1.25.
    radius = wheelSize.z * 0.5f;
    if (body)
        return true;

    if (!chassis) {
        error.printf("SCarTire::setup - no chassis");
        return false;
    }
    Mass mass;
    MassSetSphereTotal(&mass, CPhysics::convertLbsToMass(kWheelWeight), radius);
    // localPos is in the chassis's frame; turned by orient and added to pos it gives the world
    // point used both for the body and for the joint's anchor.
    const CVector at = pos + orient.xformB2I(localPos);
    SActorBodyDesc desc;
    desc.mass = &mass;
    desc.position = &at;
    desc.rotation = &orient;
    body = createActorBody("SCarTire::setup", desc, error);
    if (!body)
        return false;
    // The wheel collides as a sphere, whatever the shape of its mesh.
    geom = CreateSphere(gPhysics->mainSpace, radius);
    joint = JointCreateHinge2(gPhysics->mainWorld, nullptr);
    // One of the two may exist. destroy frees what there is, the body included, so that a later
    // set-up does not take the wheel for finished.
    if (!geom || !joint) {
        error.printf("SCarTire::setup - cannot create the wheel of model %s", modelInstance.getModelName());
        destroy();
        return false;
    }
    GeomSetBody(geom, body);
    GeomSetMaterial(geom, kWheelMaterial);
    GeomSetCategoryBits(geom, kWheelCategoryBits);
    GeomSetCollideBits(geom, kWheelCollideBits);

    // The order matters: axis 1 belongs to the first body, the chassis, and axis 2 to the second,
    // the wheel. Anchor and axes are stored relative to the attached bodies and so are set
    // afterwards.
    JointAttach(joint, chassis, body);
    JointSetHinge2Anchor(joint, at.x, at.y, at.z);
    const CVector up = orient.getBodyYAxisInInertialSpace();
    const CVector side = orient.getBodyXAxisInInertialSpace();
    // Axis 1, the car's up, is what the wheel steers about and springs along; axis 2, its side, is
    // the axle it spins on.
    JointSetHinge2Axis1(joint, up.x, up.y, up.z);
    JointSetHinge2Axis2(joint, side.x, side.y, side.z);
    // Equal stops pin the steering angle, here at 0. process moves them for the front wheels only,
    // so the rear pair stays straight.
    JointSetHinge2Param(joint, eJointParam_LoStop, 0.0f);
    JointSetHinge2Param(joint, eJointParam_HiStop, 0.0f);
    JointSetHinge2Param(joint, eJointParam_SuspensionERP, suspensionERP);
    JointSetHinge2Param(joint, eJointParam_SuspensionCFM, suspensionCFM);

    // Finite rotation costs more but keeps the orientation of a fast-spinning body accurate.
    BodySetFiniteRotationMode(body, 1);
    BodyEnable(body);
    GeomEnable(geom);
    return true;
}

void SCarTire::destroy()
{
    if (geom) {
        GeomDestroy(geom);
        geom = nullptr;
    }
    // Destroying the body detaches the joint without freeing it, so the joint needs its own call.
    // Testing and clearing each pointer lets this run on a half-built wheel and more than once.
    if (body) {
        BodyDestroy(body);
        body = nullptr;
    }
    if (joint) {
        JointDestroy(joint);
        joint = nullptr;
    }
}

// ---- Class record -----------------------------------------------------------------

CEntity* CCar::CreateFunc()
{
    return new (std::nothrow) CCar;
}

void CCar::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CCar, modelInstance), true,
          sizeof(CModelInstance));
    VeskoVirtualMachine::exportClass("CCar", "CVehicle", -1);
}

CCar::CCar() : modelInstance(kCarDefaultModel), chassisWeight(32.0f), steer(0.0f), throttle(0.0f)
{
    for (int i = 0; i < kTireCount; ++i)
        tires[i].localPos = kDefaultWheelPos[i];
}

CCar::~CCar()
{
    destroyBodies();
}

void CCar::destroyBodies()
{
    // The wheels go before the chassis, since their joints are attached to it. setup also calls
    // this after a failed build, when some wheels may not exist.
    for (int i = kTireCount - 1; i >= 0; --i)
        tires[i].destroy();
    destroyBody();
    geoms.freeMemory();
}

void CCar::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CVehicle::createNetworkEntity(mode, templateEntity);
}

void CCar::setMyBoundingBox()
{
    setBoundingBox(modelInstance.getBoundingBox());
}

// ---- Set-up -------------------------------------------------------------------------

bool CCar::setup(String& error, CStrList& warnings)
{
    // Replaces the constructor's 32 before buildBodies turns the weight into mass.
    chassisWeight = kChassisWeight;
    if (!CActorBase::setup(error, warnings))
        return false;
    // The swap has to come before the model is cached, or the old one would be loaded. Letter case
    // does not matter.
    if (__zel_stricmp(modelInstance.getModelName(), kCarRetiredModel) == 0)
        modelInstance.setModelName(kCarDefaultModel);
    if (!modelInstance.cache(error, warnings, true))
        return false;
    setMyBoundingBox();
    actorFlags |= kActorFlagCollidable;
    // The wheels are hidden in the chassis model because addToDisplayList draws them separately at
    // their own poses.
    for (const char* pattern : kHiddenParts)
        modelInstance.enablePartsByNamePattern(pattern, false);

    CModel* model = modelInstance.getModelPtr();
    const int wheel = modelInstance.findPartByName(kWheelPart);
    if (wheel < 0) {
        // The program used to stop here; a level with such a car now fails
        // to load with the reason instead.
        error.printf("%s - model %s doesn't have a part '%s'", name, modelInstance.getModelName(), kWheelPart);
        return false;
    }
    // Each wheel moves outwards from its tag by a quarter of its width: for a wheel 1 wide the
    // offset is 0.25, so tags at x = -2.8 and 2.8 give -3.05 and 3.05.
    const float halfWidth = boxSize(model->getPartBoundingBox(wheel)).x * 0.5f;
    const CVector offset(halfWidth * 0.5f, 0, 0);
    for (int i = 0; i < kTireCount; ++i) {
        CXForm tag;
        if (!modelInstance.getTagToBodyMatrix(kWheelTags[i], &tag))
            continue;  // the wheel stays where it was
        const bool left = i == kLeftFront || i == kLeftRear;
        tires[i].localPos = left ? tag.extractTrans() - offset : tag.extractTrans() + offset;
    }

    // The wheel places read above reach the physics only when the bodies are built here; with an
    // existing body a repeated set-up changes localPos but leaves the joints alone.
    if (!body && !buildBodies(error, warnings)) {
        // Nothing half-built stays behind: the next set-up starts afresh.
        destroyBodies();
        return false;
    }
    actorFlags |= kActorFlagRenderable;
    return true;
}

bool CCar::buildBodies(String& error, CStrList& warnings)
{
    const CBoundingBox3D& bounds = getBoundingBox();
    const CVector sides = boxSize(bounds);
    const float mass = CPhysics::convertLbsToMass(chassisWeight);
    Mass m;
    MassSetBoxTotal(&m, mass, sides.x, sides.y, sides.z);
    MassTranslate(&m, 0, -kChassisMassDrop, 0);
    if (!createBody(m, error))
        return false;

    CModel* model = modelInstance.getModelPtr();
    SGeomInfo infos[kMaxChassisGeoms];
    int count = 0;
    // Matching parts beyond kMaxChassisGeoms are left out, which keeps the writes inside infos.
    for (int i = 0; i < model->collisionPartCount && count < kMaxChassisGeoms; ++i) {
        // Collision parts are numbered after the drawn ones: with 10 drawn parts the first
        // collision part is number 10.
        const int part = model->getPartCount() + i;
        if (!simplePatternMatch(kChassisCollisionParts, model->getPartName(part), false))
            continue;
        const CBoundingBox3D& box = model->getPartBoundingBox(part);
        SGeomInfo& info = infos[count++];
        info.setDefaults();
        info.type = eGeomType_Box;
        info.offset = box.center();
        info.size = boxSize(box);
    }
    char geomError[kGeomInfoErrorSize] = {};
    if (!geoms.setup(count, infos, body, mass, kChassisCategoryBits, kChassisCollideBits, &cog, geomError))
        return geomSetupFailed(geomError, error);
    geoms.setActor(this);
    // The chassis has to stand in its place before the wheels are jointed to it, because their
    // anchors are stored relative to where it is at that moment.
    placeBody();

    for (int i = 0; i < kTireCount; ++i) {
        const int front = i == kLeftFront || i == kRightFront ? 1 : 0;
        // Each wheel draws the "Wheel" part of the car's own model.
        if (__zel_stricmp(tires[i].modelInstance.getModelName(), modelInstance.getModelName()) != 0)
            tires[i].modelInstance.setModelName(modelInstance.getModelName());
        if (!tires[i].setup(pos, rotation, body, front, error, warnings))
            return false;
        // Ties the wheel's geom to the car, as geoms.setActor does for those of the chassis.
        GeomSetActor(tires[i].geom, this);
    }
    enableBodyAndGeoms();
    return true;
}

// ---- Driving ----------------------------------------------------------------------

void CCar::steeringStops(float value, float* leftFront, float* rightFront)
{
    // A positive value gives a negative angle. At 1 the left wheel gets -kSteerAngle and the right
    // kOuterWheelTurn times that; at -1 the roles swap. Inside the dead zone, its limits included,
    // both wheels get the same angle.
    const float a = -value * kSteerAngle;
    *leftFront = a;
    *rightFront = a;
    if (value > kSteerDeadZone)
        *rightFront = kOuterWheelTurn * a;
    else if (value < -kSteerDeadZone)
        *leftFront = kOuterWheelTurn * a;
}

float CCar::motorForce(float throttleValue, float forwardSpeed)
{
    // With no force the motor cannot hold its target velocity, so the wheels roll freely instead
    // of braking.
    if (throttleValue >= -kThrottleDeadZone && throttleValue <= kThrottleDeadZone)
        return 0.0f;
    // A product below 0 means the car moves against the throttle, as with throttle 0.5 and speed
    // -20. Above kRollOnSpeed it then rolls on until it has slowed, and only after that does the
    // motor push the new way.
    if (std::fabs(forwardSpeed) > kRollOnSpeed && forwardSpeed * throttleValue < 0.0f)
        return 0.0f;
    return kMotorForce;
}

void CCar::process(float)
{
    // steer and throttle are members: without driving controls this function leaves them as they
    // were and goes on applying them.
    if (const SControlInstance* controls = drivingControls()) {
        steer = controls->getControlState(kVehicleControlTurn);
        throttle = kStickToThrottle * controls->getControlState(kVehicleControlZ);
    }
    if (!body)
        return;
    // Reset on every call for the chassis and the wheels alike, because a body that has been
    // disabled is no longer simulated.
    BodySetAutoDisableTimerToMax(body);
    for (SCarTire& t : tires) {
        if (!t.body)
            continue;
        BodySetAutoDisableTimerToMax(t.body);
        const float* p = BodyGetPosition(t.body);
        // Copied for addToDisplayList, which draws the wheels from these values and does not ask
        // the physics.
        t.worldPos = CVector(p[0], p[1], p[2]);
        t.worldOrient = geomInfoMatrixFrom3x4(BodyGetRotation(t.body));
    }

    float leftStop = 0, rightStop = 0;
    steeringStops(steer, &leftStop, &rightStop);
    const struct {
        int tire;
        float stop;
    } stops[] = {{kLeftFront, leftStop}, {kRightFront, rightStop}};
    for (const auto& s : stops) {
        if (dxJoint* j = tires[s.tire].joint) {
            JointSetHinge2Param(j, eJointParam_LoStop, s.stop);
            JointSetHinge2Param(j, eJointParam_HiStop, s.stop);
        }
    }

    const float* vw = BodyGetLinearVel(body);
    const CVector velocity(vw[0], vw[1], vw[2]);
    // In the car's own frame z is the speed along its length, whatever its heading; motorForce
    // needs that sign to compare with the throttle.
    const CVector local = bodyRotation().xformI2B(velocity);
    // The throttle sets the speed the motor aims for, while motorForce decides only whether it may
    // push. Every wheel with a joint gets both, so the car drives on all four.
    const float motorVelocity = kThrottleToMotorVelocity * throttle;
    const float force = motorForce(throttle, local.z);
    for (SCarTire& t : tires) {
        if (!t.joint)
            continue;
        JointSetHinge2Param(t.joint, eJointParam_Group1 | eJointParam_Velocity, motorVelocity);
        JointSetHinge2Param(t.joint, eJointParam_Group1 | eJointParam_MaxForce, force);
    }

    // The downforce equals the squared speed up to kMaxDownforce: a velocity of (3, 0, 4) gives
    // 25, or the limit if that is lower. It acts along the world's -y even when the car is tilted.
    const float speedSq = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    BodyAddExternalForce(body, 0, -(speedSq < kMaxDownforce ? speedSq : kMaxDownforce), 0);
}

bool CCar::getHurt(SDamageInfo& damage)
{
    return damagePush(damage, CPhysics::convertLbsToMass(chassisWeight) * kDamagePushScale);
}

// ---- Drawing -------------------------------------------------------------------------

CDisplayListNode* CCar::addToDisplayList(CDisplayList& list)
{
    list.instance(pos, rotation);
    CDisplayListNode* node = modelInstance.addToDisplayList(list, this, SModelRenderOptions());
    // Each turn starts with one pose to remove: the chassis's at first, then the previous wheel's.
    // A wheel without a mesh leaves its pose for the next turn, or for the last restore after the
    // loop.
    for (SCarTire& t : tires) {
        // The wheel's world pose replaces the chassis's on top of the stack.
        list.instanceRestore();
        list.instance(t.worldPos, t.worldOrient);
        if (!t.wheelMesh)
            continue;
        // Brings the mesh's centre onto the body's position, so that the wheel turns about its own
        // middle and not about the model's origin. The restore after the draw undoes only this
        // shift.
        list.translate(CVector(-t.wheelCentre.x, -t.wheelCentre.y, -t.wheelCentre.z));
        list.addMeshList(&t.wheelMesh, &t.wheelMaterial, 1);
        list.instanceRestore();
    }
    list.instanceRestore();
    return node;
}
