// CPhysBallActor (see phys_ball_actor.h).
#include "game/actors/phys_ball_actor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/actor_script.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/math/euler_angles.h"
#include "engine/math/mathutil.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "engine/render/display_list.h"
#include "game/actors/vehicle_controls.h"

// Rolls a ball as a physics body, steered relative to the main view. setup takes the radius from
// the model's box and builds the body and its sphere; without a body, process reads input but
// pushes nothing. On each call process refreshes the drag and speed limits, then turns stick and
// buttons into torque and force. The tuning values are both properties and script methods; process
// picks most of them up by itself, while a new mass has to be written into the body.
const char* const kPhysBallDefualtModel = "50GallonDrumGreen.smf";

int32_t CPhysBallActor::fileVersion = 1;
CEntityClassType CPhysBallActor::registryEntry("CPhysBallActor", &CPhysBallActor::CreateFunc,
                                               &CPhysBallActor::fileVersion, 1, &CVehicle::registryEntry,
                                               sizeof(CPhysBallActor), nullptr);

namespace {

const char* const kBallClass = "CPhysBallActor";
// Model parts a ball never shows.
const char* const kHiddenPartPatterns[] = {"*chunk", "*damaged", "Wheel*"};

// Frame: object, value.
template <void (CPhysBallActor::*Setter)(float)> void ballSetter(void* frame, const char* method)
{
    // A frame whose object is not a ball gives null, and the call then does nothing. The value
    // sits at offset 4, behind the object.
    if (CPhysBallActor* ball = actorScriptObject<CPhysBallActor>(frame, kActorScriptObjectNoResult, kBallClass, method))
        (ball->*Setter)(veskoFrameFloat(frame, 4));
}

void CPhysBallActor_setMass_proxy(void* frame) { ballSetter<&CPhysBallActor::setMass>(frame, "setMass"); }
void CPhysBallActor_setTorque_proxy(void* frame) { ballSetter<&CPhysBallActor::setTorque>(frame, "setTorque"); }
void CPhysBallActor_setMaxAngularVelocity_proxy(void* frame)
{
    ballSetter<&CPhysBallActor::setMaxAngularVelocity>(frame, "setMaxAngularVelocity");
}
void CPhysBallActor_setMaxLinearVelocity_proxy(void* frame)
{
    ballSetter<&CPhysBallActor::setMaxLinearVelocity>(frame, "setMaxLinearVelocity");
}
void CPhysBallActor_setDampening_proxy(void* frame)
{
    ballSetter<&CPhysBallActor::setDampening>(frame, "setDampening");
}
void CPhysBallActor_setBurstForce_proxy(void* frame)
{
    ballSetter<&CPhysBallActor::setBurstForce>(frame, "setBurstForce");
}
void CPhysBallActor_setJumpForce_proxy(void* frame)
{
    ballSetter<&CPhysBallActor::setJumpForce>(frame, "setJumpForce");
}

// Each signature must declare just what its proxy reads from the frame, here one float, because
// the two are paired only by this table.
const SActorScriptMethod kBallMethods[] = {
    {"void setMass(float _mass)", CPhysBallActor_setMass_proxy},
    {"void setTorque(float _torque)", CPhysBallActor_setTorque_proxy},
    {"void setMaxAngularVelocity(float _max)", CPhysBallActor_setMaxAngularVelocity_proxy},
    {"void setMaxLinearVelocity(float _max)", CPhysBallActor_setMaxLinearVelocity_proxy},
    {"void setDampening(float _dampen)", CPhysBallActor_setDampening_proxy},
    {"void setBurstForce(float _busrt)", CPhysBallActor_setBurstForce_proxy},
    {"void setJumpForce(float _jump)", CPhysBallActor_setJumpForce_proxy},
};

} // namespace

namespace {

// A push or drag that is not a number (or overflows) would turn the body's
// state into NaN, and an actor moved to such a place stops the program:
// such a value is not handed to the body.
bool finiteVector(const CVector& v)
{
    // One bad component rejects the whole vector; nothing is clamped or zeroed.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void addForceIfFinite(dxBody* body, const CVector& f)
{
    if (finiteVector(f))
        BodyAddExternalForce(body, f.x, f.y, f.z);
}

void addTorqueIfFinite(dxBody* body, const CVector& t)
{
    if (finiteVector(t))
        BodyAddExternalTorque(body, t.x, t.y, t.z);
}

} // namespace

// Turns a held button into a single pulse: now is 1 only on the call that first sees the button
// down, and the latch holds further pulses back until a call sees it up. Down on calls 1, 2 and 4
// but not 3 gives now = 1, 0, 0, 1.
void updateButtonLatch(bool down, int32_t& latch, int32_t& now)
{
    now = 0;
    if (latch) {
        if (!down)
            latch = 0;
    } else if (down) {
        now = 1;
        latch = 1;
    }
}

CEntity* CPhysBallActor::CreateFunc()
{
    return new (std::nothrow) CPhysBallActor;
}

void CPhysBallActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CPhysBallActor, modelInstance),
          true, sizeof(CModelInstance));
    t.add(P::eDataType_Float, "Mass", "mass", ENTITY_MEMBER_OFFSET(CPhysBallActor, mass), true, sizeof(float));
    t.add(P::eDataType_Float, "Torque", "torque", ENTITY_MEMBER_OFFSET(CPhysBallActor, torque), true, sizeof(float));
    t.add(P::eDataType_Float, "Max Angular Velocity", "maxAngularVelocity",
          ENTITY_MEMBER_OFFSET(CPhysBallActor, maxAngularVelocity), true, sizeof(float));
    t.add(P::eDataType_Float, "Max Linear Velocity", "maxLinearVelocity",
          ENTITY_MEMBER_OFFSET(CPhysBallActor, maxLinearVelocity), true, sizeof(float));
    t.add(P::eDataType_Float, "Dampening", "dampeningForce", ENTITY_MEMBER_OFFSET(CPhysBallActor, dampeningForce),
          true, sizeof(float));
    t.add(P::eDataType_Float, "Burst Force", "burstForce", ENTITY_MEMBER_OFFSET(CPhysBallActor, burstForce), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Jump Force", "jumpForce", ENTITY_MEMBER_OFFSET(CPhysBallActor, jumpForce), true,
          sizeof(float));
    VeskoVirtualMachine::exportClass(kBallClass, "CVehicle", -1);
    exportActorScriptMethods(kBallClass, kBallMethods);
}

// The inputs start at zero because process may run before it has any controls to read. The radius
// is a starting value that setup replaces with one from the model.
CPhysBallActor::CPhysBallActor()
    : modelInstance(kPhysBallDefualtModel), mass(5.0f), torque(500.0f), maxAngularVelocity(25.0f),
      maxLinearVelocity(50.0f), dampeningForce(0.99f), burstForce(5000.0f), jumpForce(1000.0f), ballRadius(2.0f),
      moveInputX(0), moveInputZ(0), cameraInputH(0), cameraInputP(0), jumpButtonDown(0), burstButtonDown(0),
      jumpLatch(0), burstLatch(0), jumpNow(0), burstNow(0), cameraHeading(0), cameraPitch(22.5f)
{
}

// The model goes first, then the vehicle part with the body and geom.
CPhysBallActor::~CPhysBallActor() {}

void CPhysBallActor::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CVehicle::createNetworkEntity(mode, templateEntity);
}

void CPhysBallActor::setMyBoundingBox()
{
    setBoundingBox(modelInstance.getBoundingBox());
}

bool CPhysBallActor::setup(String& error, CStrList& warnings)
{
    if (!setupActorAndModel(modelInstance, error, warnings))
        return false;
    // The radius and the sphere's offset below are read from this box, so it has to be set first.
    setMyBoundingBox();
    actorFlags |= kActorFlagCollidable;
    for (const char* pattern : kHiddenPartPatterns)
        modelInstance.enablePartsByNamePattern(pattern, false);

    // Every set-up builds the body anew.
    destroyBody();
    const CBoundingBox3D& box = getBoundingBox();
    const CVector size = box.max - box.min;
    // Half the longest side, so the sphere reaches the farthest faces: a 2 x 4 x 3 box gives
    // radius 2.
    ballRadius = std::max(size.x, std::max(size.y, size.z)) * 0.5f;

    // Tested before the mass reaches the physics body; NaN or infinity ends the set-up with an
    // error that names the actor.
    if (!std::isfinite(mass)) {
        error.printf("%s - mass %g is not a usable number", getName(), double(mass));
        return false;
    }
    Mass cube;
    // Mass and collision shape are described separately: the mass is a cube with sides of
    // ballRadius, shifted down by ballRadius, while the geom is a sphere.
    MassSetBoxTotal(&cube, mass, ballRadius, ballRadius, ballRadius);
    MassTranslate(&cube, 0.0f, -ballRadius, 0.0f);
    // The body comes first because the geom set-up below is handed it.
    if (!createBody(cube, error))
        return false;

    SGeomInfo sphere;
    sphere.setDefaults();
    sphere.type = eGeomType_Sphere;
    // The sphere sits on the box's centre, so a model whose origin is at its foot is still
    // covered.
    sphere.offset = box.center();
    // Full extents, not radii: radius 2 gives 4 x 4 x 4.
    sphere.size = CVector(2 * ballRadius, 2 * ballRadius, 2 * ballRadius);
    sphere.rotation.identity();
    char geomError[kGeomInfoErrorSize] = {};
    if (!geoms.setup(1, &sphere, body, mass, kCategoryBits, kCollideBits, &cog, geomError)) {
        // A body without its geom must not stay behind, so it goes before the error is reported.
        destroyBody();
        return geomSetupFailed(geomError, error);
    }
    finishBodySetup();
    actorFlags |= kActorFlagRenderable;
    return true;
}

// Gives the camera's heading as a unit vector in the horizontal plane, or zero when there is no
// camera or no usable heading. process scales the result by its forces, so the length has to be 1
// or 0.
CVector CPhysBallActor::viewDirection()
{
    CVector cameraPos;
    CEulerAngles angles;
    if (!getMainViewCamera(&cameraPos, &angles))
        return CVector(0, 0, 0);
    CVector d = orient2Delta(angles);
    // Dropped before the scaling, so looking down at the ball does not weaken the push.
    d.y = 0.0f;
    // A view that looks straight up or down has no heading to roll along;
    // the cosine of a pitch of pi/2 in floats is not quite 0, and scaled up
    // it would point anywhere.
    if (d.length() < kNoHeadingLength)
        return CVector(0, 0, 0);
    d.normalize();
    return d;
}

void CPhysBallActor::process(float dt)
{
    // Without driving controls the input fields keep their last values, and the steps below work
    // from those.
    if (const SControlInstance* controls = drivingControls()) {
        moveInputX = controls->getControlState(kVehicleControlX);
        moveInputZ = controls->getControlState(kVehicleControlZ);
        cameraInputH = controls->getControlState(kVehicleControlCameraH);
        cameraInputP = controls->getControlState(kVehicleControlCameraP);
        jumpButtonDown = controls->isPressed(kVehicleControlAction3);
        burstButtonDown = controls->isPressed(kVehicleControlAction5);
    }

    if (body) {
        BodySetAutoDisableTimerToMax(body);
        // The value can come from a property or a script, so it is checked here, where it is used.
        if (std::isfinite(dampeningForce))
            BodyAddDrag(body, dampeningForce);
        // Handed over on every call, so a changed limit takes effect at the next process without a
        // new set-up.
        BodySetAngularVelLimit(body, maxAngularVelocity);
        BodySetLinearVelLimit(body, maxLinearVelocity);
    }

    const CVector d = viewDirection();
    // Both latches are updated before the body test, so a button already held while there is no
    // body does not fire once one exists.
    updateButtonLatch(jumpButtonDown != 0, jumpLatch, jumpNow);
    updateButtonLatch(burstButtonDown != 0, burstLatch, burstNow);
    if (!body)
        return;

    // jumpNow lasts one call, so holding the button gives one push, straight up whatever the view.
    if (jumpNow)
        addForceIfFinite(body, CVector(0.0f, jumpForce, 0.0f));
    // With no heading d is zero, and the burst adds no force.
    if (burstNow)
        addForceIfFinite(body, d * burstForce);

    // Each axis must exceed the dead zone by itself; past it the raw input is used, not rescaled.
    const bool forward = std::fabs(moveInputZ) > kStickDeadZone;
    const bool sideways = std::fabs(moveInputX) > kStickDeadZone;
    if (forward || sideways) {
        // The forward roll turns about the view's right-hand horizontal.
        CVector axis(-d.z, 0.0f, d.x);
        axis.normalize();
        // With d = (1, 0, 0) the axis is (0, 0, 1); input 0.5 and torque 500 give (0, 0, 250).
        if (forward)
            addTorqueIfFinite(body, axis * (moveInputZ * torque));
        // Turns about the heading itself with the sign reversed: the same numbers give (-250, 0,
        // 0). A diagonal stick adds both torques.
        if (sideways)
            addTorqueIfFinite(body, d * (-moveInputX * torque));
    }
}

CVector CPhysBallActor::getCenterOfBall() const
{
    // The box centre is in the ball's own axes, so it is rotated before the position is added. An
    // unturned ball at (10, 0, 5) with its box centre at (0, 2, 0) gives (10, 2, 5).
    return pos + rotation.xformB2I(getBoundingBox().center());
}

void CPhysBallActor::setMass(float value)
{
    // Stored even when there is no body, so the next set-up builds with it.
    mass = value;
    // The body keeps its mass when the value is not a number.
    if (!body || !std::isfinite(value))
        return;
    Mass record;
    // Read, changed and written back, so the record's other fields go back as they were read.
    BodyGetMass(body, &record);
    record.mass = value;
    BodySetMass(body, &record);
}

CDisplayListNode* CPhysBallActor::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance.hasModel())
        return nullptr;
    // The box test and the model below work in the ball's local space. Each path from here must
    // reach instanceRestore, which is why the return for a missing model comes earlier.
    list.instance(pos, rotation);
    // An opaque ball casts a shadow; it is drawn when any pass sees it.
    int flags = modelInstance.getDisplayListFlags();
    if (flags & kNodeOpaque)
        flags |= kNodeShadowCaster;
    CDisplayListNode* node = nullptr;
    const int seen = list.checkBox(getBoundingBox(), flags);
    // When no pass keeps the box, node stays null and the caller gets no node, but the transform
    // is still restored.
    if (seen & kNodeKeepBits) {
        SModelRenderOptions options;
        options.setDefaults();
        node = modelInstance.addToDisplayListNoTrivialReject(list, seen, this, options);
    }
    list.instanceRestore();
    return node;
}
