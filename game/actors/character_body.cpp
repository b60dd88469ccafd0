// CCharacter's presence in the physics world: the body with its linear and
// angular motors, the three geoms, the physics modes, keeping body and
// actor in step, the motor-driven move, the main geom's contacts and the
// capsule or cylinder with which the character answers queries
// (see character.h).
#include "game/actors/character.h"
#include "game/actors/ai_controller.h"

#include <cmath>

#include "engine/actors/actor_body.h"
#include "engine/actors/conbelt.h"
#include "engine/actors/platform.h"
#include "engine/anim/skeleton.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/entity/net_entity.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/math/mathutil.h"
#include "engine/math/quat.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "game/actors/character_view_hooks.h"

// Scales the hero's motor force (tweakable).
float gCharacterForceScale = 1.0f;

namespace {

// Query purposes the character never answers, and those it answers even
// while dead.
constexpr int32_t kPurposeLineOfSight = 1;
constexpr int32_t kPurposeCamera = 4;
constexpr int32_t kPurposeNeverCharacters = 12;
constexpr int32_t kPurposePhysicsContacts = 10;
// This purpose and the next two get past the dead check in collideWithMe.
constexpr int32_t kPurposeDeadA = 2;
constexpr int32_t kPurposeDeadB = 5;
constexpr int32_t kPurposeBoundingBox = 7;
// Query types answered by the skinned model.
constexpr uint32_t kSkeletalTypes = (1u << 1) | (1u << 2) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 17) |
                                    (1u << 24);
// Vertical moves of more than this (feet) make the floor height unknown.
constexpr float kFloorInvalidateRise = 5.0f;
// The short cylinder leaves this much free below it (and is that much
// shorter twice over).
constexpr float kShortCylinderLift = 1.0f / 3.0f;
constexpr float kShortCylinderMinLength = 0.01f;
// The cylinder query starts this far above the feet.
constexpr float kCylinderFootLift = 0.1f;
// The hero's least driving speed, and the speeds and rises of the
// vertical force limit.
constexpr float kHeroLeastDriveSpeed = 4.0f;
constexpr float kVerticalDriveSpeed = 0.001f;
constexpr float kRiseLimit = 1.0f;
constexpr float kOtherCharacterForce = 5.0f;
// A contact is reported on for damage from this squared speed difference.
constexpr float kContactNotifySpeedSq = 16.0f;
// Up-facing thresholds of a belt contact and of a standing contact.
constexpr float kConveyorUpDot = 0.8f;
constexpr float kStandingNormalY = 0.5f;
// Rows of the capsule geom's offset rotation: its z axis turned upright.
const float kCapsuleUpright[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};

// Reads three floats, so the pointer has to lead to at least that many.
CVector loadVector(const float* p) { return CVector(p[0], p[1], p[2]); }

// Sets the target speed of all three axes to zero. The force limits stay, so a motor that still
// has force now brakes the body.
void stopMotor(dxJoint* motor, bool linear)
{
    if (!motor)
        return;
    for (int axis = 0; axis < 3; ++axis) {
        // The axis number sits above the low eight bits of the parameter: axis 0 adds nothing,
        // axis 1 adds 256 and axis 2 adds 512.
        const int param = (axis << 8) | eJointParam_Velocity;
        if (linear)
            JointSetLMotorParam(motor, param, 0.0f);
        else
            JointSetAMotorParam(motor, param, 0.0f);
    }
}

// Takes the pointer by reference and clears it, so destroying the same geom twice does nothing the
// second time.
void destroyGeom(dxGeom*& g)
{
    if (g)
        GeomDestroy(g);
    g = nullptr;
}

// Shared by the three geoms, so that a hit on one of them leads back to the same actor and body.
void setupCharacterGeom(dxGeom* g, CCharacter* owner, dxBody* body)
{
    GeomSetCategoryBits(g, kCharacterGeomCategory);
    GeomSetMaterial(g, kCharacterMaterial);
    GeomSetActor(g, owner);
    GeomSetBody(g, body);
}

}  // namespace

// ---- Shape ---------------------------------------------------------------------------------

float CCharacter::getShapeHeight() const
{
    // A height of zero or less stands for the default one. Code that needs the real extent should
    // come here and not read capsuleHeight.
    return capsuleHeight > 0.0f ? capsuleHeight : kCharacterDefaultBoxHeight;
}

// Has to run before createGeom, as it may change collisionShape. A capsule shorter than its two
// caps would otherwise be created with a negative straight part.
bool CCharacter::verifyCollisionSetup(CStrList& warnings)
{
    const float r = capsuleRadius, h = capsuleHeight;
    // NaN and infinite sizes are refused with the small ones.
    const bool badHeight = h != kCharacterNoHeight && !(h >= kCharacterMinShapeSize && std::isfinite(h));
    const bool badRadius = !(r >= kCharacterMinShapeSize && std::isfinite(r));
    if (badHeight || badRadius) {
        warnings.addf("CCharacter::verifyCollisionSetup - '%s' has a bad collision shape (radius %g, height %g)",
                      asActorBase(this)->name, double(r), double(h));
        return false;
    }
    // With radius 1.5 and height 2.5 the caps alone need 3, so the shape becomes a cylinder.
    if (collisionShape == eCharacterShape_Capsule && h < 2.0f * r + kCharacterCapsuleSlack)
        collisionShape = eCharacterShape_Cylinder;
    return true;
}

void CCharacter::getCapsule(CVector* a, CVector* b, float* radius)
{
    // The end points are the centres of the caps, one radius in from feet and top. For height 6
    // and radius 1.5 they lie 1.5 and 4.5 above pos.
    const float r = capsuleRadius;
    *a = pos + rotation.xformB2I(CVector(0.0f, r, 0.0f));
    *b = pos + rotation.xformB2I(CVector(0.0f, getShapeHeight() - r, 0.0f));
    *radius = r;
}

// A cylinder has no caps, so its upper end is the full height: for height 6 it runs from 0.1 to 6
// above the feet.
void CCharacter::getCylinder(CVector* a, CVector* b, float* radius)
{
    *a = pos + rotation.xformB2I(CVector(0.0f, kCylinderFootLift, 0.0f));
    *b = pos + rotation.xformB2I(CVector(0.0f, getShapeHeight(), 0.0f));
    *radius = capsuleRadius;
}

// ---- Body, motors and geoms ----------------------------------------------------------------

void CCharacter::computeCog()
{
    // pos is at the feet while the body's origin is at half height. setSimPos adds this offset and
    // simUpdate takes it away, so a change in between would shift the character.
    centerOfGravity = CVector(0.0f, 0.5f * getShapeHeight(), 0.0f);
}

void CCharacter::createBody()
{
    Mass mass;
    // The density of 1 only shapes how the mass is spread. MassAdjust then scales the total to the
    // character's weight.
    MassSetCapsule(&mass, 1.0f, 3, capsuleRadius, getShapeHeight());
    MassAdjust(&mass, CPhysics::convertLbsToMass(kCharacterWeightLbs));
    SActorBodyDesc desc;
    desc.actor = this;
    desc.notifyContext = this;
    // The actor follows its body in the modes that leave the body unlocked.
    desc.moved = bodyMovedFunc;
    desc.mass = &mass;
    desc.rotation = &rotation;
    // Tools and tests without a physics world make characters without bodies.
    FastString noWorld;
    body = createActorBody("CCharacter::createBody", desc, noWorld);
    // Without a body there are no motors and no geoms either, which is why the methods below test
    // for null.
    if (!body)
        return;
    dxWorld* world = gPhysics->mainWorld;

    const float inf = InfinityValueBytes;
    linearMotor = JointCreateLMotor(world, nullptr);
    angularMotor = JointCreateAMotor(world, nullptr);
    if (!linearMotor || !angularMotor)
        GTFO("CCharacter::createBody - Out of memory");
    JointSetActor(linearMotor, this);
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    // The axes are fixed to the world, so the target speeds set later are plain world x, y and z
    // speeds, whichever way the character faces.
    JointSetLMotorAxis(linearMotor, 0, eAxisRel_World, 1, 0, 0);
    JointSetLMotorAxis(linearMotor, 1, eAxisRel_World, 0, 1, 0);
    JointSetLMotorAxis(linearMotor, 2, eAxisRel_World, 0, 0, 1);

    // Free about the vertical axis, held by both stops on the other two.
    JointSetActor(angularMotor, this);
    JointSetAMotorMode(angularMotor, eAMotorMode_Euler);
    JointAttach(angularMotor, body, nullptr);
    JointSetAMotorNumAxes(angularMotor, 3);
    // In Euler mode only the first and third axes are given, and the joint works out the middle
    // one itself.
    JointSetAMotorAxis(angularMotor, 0, eAxisRel_World, 0, 1, 0);
    JointSetAMotorAxis(angularMotor, 2, eAxisRel_World, 1, 0, 0);
    JointSetAMotorParam(angularMotor, eJointParam_LoStop, -inf);
    JointSetAMotorParam(angularMotor, eJointParam_HiStop, inf);
    // With both stops at zero these two axes cannot turn, which keeps the character from tipping
    // over.
    for (int axis = 1; axis < 3; ++axis) {
        JointSetAMotorParam(angularMotor, (axis << 8) | eJointParam_LoStop, 0.0f);
        JointSetAMotorParam(angularMotor, (axis << 8) | eJointParam_HiStop, 0.0f);
    }
    // A new body is unlocked with its motors on: the motor mode.
    physicsMode = ePhysicsMode_Motor;
    // Mode and lock are written directly, since the body and motors just made already match them.
    bodyLocked = false;
}

void CCharacter::createGeom()
{
    if (!body)
        return;
    dxSpace* space = gPhysics->mainSpace;
    const float r = capsuleRadius, h = getShapeHeight();
    if (collisionShape == eCharacterShape_Capsule) {
        // A capsule's length leaves out its caps: height 6 and radius 1.5 give a straight part of
        // 3, and 6 in all.
        mainGeom = CreateCapsule(space, r, h - 2.0f * r);
        // The capsule's axis is its z axis: turn it upright.
        GeomCreateTransform(mainGeom, nullptr, kCapsuleUpright);
    } else {
        // The cylinder's axis is already its y axis.
        mainGeom = CreateCylinder(space, r, h);
    }
    setupCharacterGeom(mainGeom, this, body);
    GeomSetNotifyContext(mainGeom, this);
    GeomSetNotifyContactCallback(mainGeom, notifyContactFunc);
    GeomSetNotifyContactThreshold(mainGeom, 0.0f);

    // Made for both shapes, whatever collisionShape says.
    cylinderGeom = CreateCylinder(space, r, h);
    setupCharacterGeom(cylinderGeom, this, body);

    // For height 6 the length is 5.33. Raised by a third from the middle at 3, it spans about 0.67
    // to 6 above the feet. The lower bound matters for heights near two thirds and below, where
    // the length would drop to zero or less.
    const float shortLength = std::fmax(h - 2.0f * kShortCylinderLift, kShortCylinderMinLength);
    shortCylinderGeom = CreateCylinder(space, r, shortLength);
    const float lift[3] = {0.0f, kShortCylinderLift, 0.0f};
    GeomCreateTransform(shortCylinderGeom, lift, nullptr);
    setupCharacterGeom(shortCylinderGeom, this, body);
    setCollideBits();
}

void CCharacter::setCollideBits()
{
    if (mainGeom)
        GeomSetCollideBits(mainGeom, kCharacterMainCollide);
    if (shortCylinderGeom)
        GeomSetCollideBits(shortCylinderGeom, kCharacterShortCylinderCollide);
    // With an empty mask this geom looks for no collisions itself, though it still carries the
    // character's category.
    if (cylinderGeom)
        GeomSetCollideBits(cylinderGeom, 0);
}

// The motors and geoms are attached to the body, so they go before it. All pointers end up null,
// which makes a second call harmless.
void CCharacter::killBodyAndGeom()
{
    if (linearMotor)
        JointDestroy(linearMotor);
    if (angularMotor)
        JointDestroy(angularMotor);
    linearMotor = angularMotor = nullptr;
    destroyGeom(mainGeom);
    destroyGeom(shortCylinderGeom);
    destroyGeom(cylinderGeom);
    destroyGeom(spareGeom);
    if (body)
        BodyDestroy(body);
    body = nullptr;
}

bool CCharacter::shouldGeomsBeEnabled()
{
    // A slave is placed by its sync, so its geoms must not push back against the master or the
    // world.
    if (syncMaster || createStatus == kCreateStatusDisabled)
        return false;
    return !isSoftBodyActive();
}

void CCharacter::enableGeoms(bool on)
{
    // The spare geom is not among those switched here.
    dxGeom* geoms[] = {mainGeom, shortCylinderGeom, cylinderGeom};
    for (dxGeom* g : geoms) {
        if (!g)
            continue;
        if (on)
            GeomEnable(g);
        else
            GeomDisable(g);
    }
}

void CCharacter::updateGeom()
{
    // The state is worked out afresh on each call, so call this after changing syncMaster or
    // anything else that shouldGeomsBeEnabled reads.
    enableGeoms(shouldGeomsBeEnabled());
}

// ---- Modes and keeping body and actor in step -----------------------------------------------

void CCharacter::setPhysicsMode(int mode)
{
    if (mode == physicsMode)
        return;
    physicsMode = mode;
    // Attaching unlocks the bodies, so the motors go first.
    dxBody* motorBody = mode == ePhysicsMode_Motor ? body : nullptr;
    // In the kinematic and free modes the motors are attached to nothing and so have no effect on
    // the body.
    if (linearMotor)
        JointAttach(linearMotor, motorBody, nullptr);
    if (angularMotor)
        JointAttach(angularMotor, motorBody, nullptr);
    if (body) {
        if (mode == ePhysicsMode_Kinematic)
            BodyLock(body);
        else
            BodyUnlock(body);
    }
    // Stays false without a body, even in the kinematic mode.
    bodyLocked = body && mode == ePhysicsMode_Kinematic;
}

// Puts the body where the actor is, the opposite direction to simUpdate. Speeds of the body itself
// are left alone, so callers that want it at rest clear them as well.
void CCharacter::setSimPos()
{
    if (!body)
        return;
    float R[12];
    geomInfoRotation3x4(rotation, R);
    BodySetRotation(body, R);
    // With the centre 3 above the feet and pos at height 10, an upright body is placed at 13.
    const CVector p = pos + rotation.xformB2I(centerOfGravity);
    BodySetPosition(body, p.x, p.y, p.z);
    // Old target speeds would drive the body away from the place it was just given.
    stopMotor(linearMotor, true);
    stopMotor(angularMotor, false);
}

void CCharacter::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // Compared before the base class overwrites pos. Any sideways move forgets the floor, while
    // going straight up from 0 to 3 keeps it and from 0 to 6 does not.
    if (position && (position->x != pos.x || position->z != pos.z ||
                     std::fabs(position->y - pos.y) > kFloorInvalidateRise))
        floorHeight = kCharacterFloorUnknown;
    CCharacterBase::setPos(position, rotationMatrix);
    // Only in the kinematic mode does the body follow the actor. In the others the position may
    // have come from the body through simUpdate, and there is no need to write it back.
    if (physicsMode == ePhysicsMode_Kinematic)
        setSimPos();
    // simUpdate comes through here too, so the targets drop to zero after a step that moved the
    // body, and updateBodyForDisp has to set them again.
    if (position)
        stopMotor(linearMotor, true);
    if (rotationMatrix)
        stopMotor(angularMotor, false);
    updateGeom();
}

void CCharacter::bodyMovedFunc(void* context)
{
    if (context)
        static_cast<CCharacter*>(context)->simUpdate();
}

void CCharacter::simUpdate()
{
    // In the kinematic mode the actor leads, so what the body reports is ignored.
    if (!body || physicsMode == ePhysicsMode_Kinematic)
        return;
    const CVector bodyPos = loadVector(BodyGetPosition(body));
    const float coords[3] = {bodyPos.x, bodyPos.y, bodyPos.z};
    for (float c : coords) {
        // NaN fails the comparison too.
        if (!(std::fabs(c) <= kCharacterMaxCoordinate)) {
            // Refused: the body goes back to the actor's last good place.
            redText("GENERAL", "\n**WARNING**\nActor %s tried to move to invalid position lastPos was %g, %g, %g\n\n",
                    name, double(pos.x), double(pos.y), double(pos.z));
            setSimPos();
            // The speeds are cleared too, or the body could be carried straight out of range again
            // on the next step.
            BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
            BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
            return;
        }
    }
    const CMatrix R = geomInfoMatrixFrom3x4(BodyGetRotation(body));
    // Reverses setSimPos, using the body's new rotation: a tilted body has its feet along its own
    // axis, not straight below the centre.
    const CVector actorPos = bodyPos - R.xformB2I(centerOfGravity);
    setPos(&actorPos, &R);
}

void CCharacter::warpTo(const CVector& position, const CMatrix& rotationMatrix, bool unused)
{
    // The flag plays no part, and both forms do the same work.
    warpTo(position, rotationMatrix);
}

void CCharacter::warpTo(const CVector& position, const CMatrix& rotationMatrix)
{
    CCharacterBase::warpTo(position, rotationMatrix, false);
    // The previous pose is set to the new one, so the jump does not look like movement covered in
    // one frame.
    lastPos = pos;
    lastOrient = orient;
    velocity.zero();
    // A view that follows the character jumps with it.
    characterResetViewCamera(gameView);
    // Called explicitly, because setPos moves the body along only in the kinematic mode.
    setSimPos();
    if (body) {
        BodySetLinearVel(body, 0.0f, 0.0f, 0.0f);
        BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
    }
}

void CCharacter::teleport(const CXForm& xform)
{
    // Does nothing outside multiplayer, or for a character whose local role is not 1.
    if (!gMultiplayer || getLocalRole() != 1)
        return;
    CXForm pose;
    pose.setupLocalToParent(pos, orient);
    const CXForm moved = pose * xform;
    CXForm last;
    last.setupLocalToParent(lastPos, lastOrient);
    // The previous pose goes through the same transform as the current one, so the movement
    // between the two survives, where warpTo wipes it out.
    const CXForm movedLast = last * xform;
    CCharacterBase::warpTo(moved.extractTrans(), [&] {
        CMatrix m;
        moved.extractDirMatrix_L2P(&m);
        return m;
    }(), false);
    lastPos = movedLast.extractTrans();
    lastOrient = movedLast.extractPBH_L2P();
    if (body) {
        // The body keeps its speed but turned with the transform: someone running into a teleport
        // runs on out of it.
        const CVector v = xform.rotate(loadVector(BodyGetLinearVel(body)));
        BodySetLinearVel(body, v.x, v.y, v.z);
    }
    setSimPos();
}

void CCharacter::attachNotify()
{
    CCharacterBase::attachNotify();
    // An attached character is carried by its parent, so the body has to follow the actor.
    setPhysicsMode(ePhysicsMode_Kinematic);
}

void CCharacter::detachMe()
{
    // Leaving early also protects the physics mode: a character that is not attached, such as a
    // kinematic slave, is not switched to the motor mode.
    if (!attachParent)
        return;
    CCharacterBase::detachMe();
    setPhysicsMode(ePhysicsMode_Motor);
}

CVector CCharacter::getInertialVelocity()
{
    // Asks the parent, which may in turn ask its own, so a chain of attachments gives the speed of
    // the one at its root.
    if (attachParent)
        return asActorBase(attachParent)->getInertialVelocity();
    if (body)
        return loadVector(BodyGetLinearVel(body));
    return CVector(0.0f, 0.0f, 0.0f);
}

// ---- Motor-driven move ----------------------------------------------------------------------

void CCharacter::updateBodyForDisp(CVector& move)
{
    if (!body)
        return;
    // A body put to sleep for lack of movement would not respond to its motors.
    BodyEnable(body);
    BodyInputNextFrame(body);
    // Turns a displacement into a speed: with a value of 30, a move of 0.2 feet becomes 6 feet per
    // second. Without a positive value there is no usable speed and the motor keeps its settings.
    const float s = gPhysics->getImpulseScalar2();
    if (!(s > 0.0f))
        return;
    const CVector v = move * s + groundVelocity;
    // Used up once per move, so a character that steps off a belt or platform is no longer carried
    // unless a new contact sets it again.
    groundVelocity.zero();
    for (int axis = 0; axis < 3; ++axis)
        JointSetLMotorParam(linearMotor, (axis << 8) | eJointParam_Velocity, axis == 0 ? v.x : axis == 1 ? v.y : v.z);

    const CVector bodyVel = loadVector(BodyGetLinearVel(body));
    const float vSq = v.lengthSq();
    // The faster of the actual and the wanted speed counts, so there is force enough to brake as
    // well as to speed up. From rest with a wanted speed of 2 it would be 2, which the next test
    // raises to 4.
    float speed = std::sqrt(std::fmax(bodyVel.lengthSq(), vSq));
    if (vSq > 0.0f && speed < kHeroLeastDriveSpeed)
        speed = kHeroLeastDriveSpeed;
    float f = gCharacterForceScale * speed / s;
    // Only the first hero gets a force that grows with speed. For other characters it is the same
    // at any speed.
    if (gHeroList[0] != this)
        f = (kOtherCharacterForce / CPhysics::convertLbsToMass(kCharacterWeightLbs)) / s;

    // With no vertical force the motor leaves height to gravity and contacts, so a walking
    // character can fall freely.
    float fy = 0.0f;
    if (std::fabs(v.y) > kVerticalDriveSpeed) {
        fy = f;
    } else {
        // Measures how much faster the body rises than it was asked to, for instance after being
        // bumped upwards.
        float rise = bodyVel.y - v.y;
        // The speed of what it stands on is taken off, so a ride on a rising lift is not braked.
        if (restingOn && asActorBase(restingOn)->restOnActorValid)
            rise -= asActorBase(restingOn)->getInertialVelocity().y;
        // Excess rise is braked, four times harder when no sideways move is wanted: at 3 feet per
        // second and a scalar of 30 the limit is 0.2 standing and 0.05 moving. Up to 1 it is left
        // alone.
        if (rise > kRiseLimit)
            fy = (v.x == 0.0f && v.z == 0.0f ? 2.0f : 0.5f) * rise / s;
    }
    const float inf = InfinityValueBytes;
    const float limits[3] = {f, fy, f};
    for (int axis = 0; axis < 3; ++axis) {
        // A limit of 0 switches the motor off on that axis, whatever target speed it holds.
        JointSetLMotorParam(linearMotor, (axis << 8) | eJointParam_MaxForce, limits[axis]);
        JointSetLMotorParam(linearMotor, (axis << 8) | eJointParam_LoStop, -inf);
        JointSetLMotorParam(linearMotor, (axis << 8) | eJointParam_HiStop, inf);
    }
    JointSetLMotorParam(linearMotor, eJointParam_CFM, 0.0f);
    BodySetAutoDisableTimerToMax(body);
}

void CCharacter::updateBodyForDisp(CVector& move, float dt)
{
    // Only stores the move and does not touch the motor. contactRecord hands the stored value out.
    animDisplacement = move;
}

void CCharacter::updateBodyForRotation(CQuat& q, float dt)
{
    if (!body)
        return;
    CVector axis(q.x, q.y, q.z);
    const float len = axis.length();
    // Without a rotation there is no axis to divide out, so deltaHeading keeps its value.
    if (len == 0.0f)
        return;
    axis = axis / len;
    // The vector part has the length of the sine of half the angle. With y and w both 0.7071 this
    // gives a quarter turn; with w negative it gives 270 degrees, which wraps to -90.
    const float angle = wrapPi(2.0f * std::atan2(len, q.w));
    // Only the share about the vertical axis is kept, since the character's body turns about no
    // other.
    deltaHeading = axis.y * angle;
}

// ---- Contacts of the main geom --------------------------------------------------------------

void CCharacter::notifyContactFunc(void* context, const dxJointContactGroup* group)
{
    if (context && group)
        static_cast<CCharacter*>(context)->processNotifyContactCallBack(group);
}

void CCharacter::processNotifyContactCallBack(const dxJointContactGroup* group)
{
    // Any contact stops and resets the timer, whatever was touched.
    contactTimer = 0.0f;
    contactTimerRunning = false;
    dxGeom* own = group->geom1;
    dxGeom* other = group->geom2;
    float sign = 1.0f;
    // The character can be either geom of the pair. When it is the second one the two are swapped
    // and the normals reversed, so that an upward normal below means support under the character.
    if (own->material != kCharacterMaterial) {
        dxGeom* t = own;
        own = other;
        other = t;
        sign = -1.0f;
    }
    const CVector v1 = own->body ? loadVector(BodyGetLastLinearVel(own->body)) : CVector(0, 0, 0);
    const CVector v2 = other->body ? loadVector(BodyGetLastLinearVel(other->body)) : CVector(0, 0, 0);
    dxJointContactGroup* mutableGroup = const_cast<dxJointContactGroup*>(group);
    // The limit is a squared speed, so contacts report from a difference of 4 feet per second: 3
    // gives 9 and stays quiet, 5 gives 25 and reports.
    if ((v1 - v2).lengthSq() >= kContactNotifySpeedSq)
        CActorBase::standardActorODEContactNotify(this, mutableGroup);

    dxJointContact* contacts = contactGroupJoints(mutableGroup);
    const int count = group->count;
    if (other->material == eGeomMaterial_Conveyor) {
        CActor* actor = other->actor;
        // The cast below relies on this check, since the material alone does not prove the actor's
        // type.
        if (!actor || !asActorBase(actor)->isOfTypeHash(CConbelt::registryEntry.nameHash))
            GTFO("notifyContact - Material is conveyor but actor isn't");
        CConbelt* belt = static_cast<CConbelt*>(actor);
        if (belt->isEnabled()) {
            // Measured against the belt's own up axis, so a sloping belt carries too.
            const CVector up = belt->rotation.getBodyYAxisInInertialSpace();
            for (int i = 0; i < count; ++i) {
                const CVector n = loadVector(contacts[i].contact.geom.normal) * sign;
                // The contact has to lie within about 37 degrees of the belt's up direction, so
                // brushing against its side does not carry the character. One such contact is
                // enough.
                if (n * up > kConveyorUpDot) {
                    groundVelocity = belt->rotation.xformB2I(belt->localDirection()) * belt->movementSpeed;
                    break;
                }
            }
        }
    } else if (other->body && other->body->actor &&
               asActorBase(other->body->actor)->isOfTypeHash(CPlatform::registryEntry.nameHash)) {
        const float frameTime = gGameBase ? gGameBase->getFrameTime() : 0.0f;
        // The turn rate about the vertical axis becomes an angle for this frame: 0.6 radians per
        // second over a thirtieth of a second gives 0.02. Without a game base it is 0.
        pendingDeltaHeading = BodyGetAngularVel(other->body)[1] * frameTime;
        float v[3];
        // Taken at the character's own position, so on a turning platform someone near the edge is
        // carried faster than someone near the middle.
        BodyGetPointVel(other->body, pos.x, pos.y, pos.z, v);
        groundVelocity = loadVector(v);
    }
    for (int i = 0; i < count; ++i) {
        // More than 0.5 means within 60 degrees of straight up, so walls and ceilings do not count
        // as standing. The first such contact settles it.
        if (contacts[i].contact.geom.normal[1] * sign > kStandingNormalY) {
            if (other->classId == eGeomClass_Set)
                touchingWorld = true;
            else
                touchingOther = true;
            break;
        }
    }
}

// For an actor that is not a character the result is false and both arrays are left untouched.
bool CCharacter::contactRecord(CActor* actor, float cog[3], float movement[3])
{
    const CCharacter* c = asCharacter(actor);
    if (!c)
        return false;
    cog[0] = c->centerOfGravity.x;
    cog[1] = c->centerOfGravity.y;
    cog[2] = c->centerOfGravity.z;
    movement[0] = c->animDisplacement.x;
    movement[1] = c->animDisplacement.y;
    movement[2] = c->animDisplacement.z;
    return true;
}

// ---- Animation ranges that change the body's behaviour --------------------------------------

bool CCharacter::isJumping() const
{
    // Follows from the animation playing, not from the feet leaving the ground. A model without
    // the range reads as not jumping.
    return isPlayingRange(eAniRange_Jump);
}

bool CCharacter::isCollisionDisabled()
{
    return isPlayingRange(eAniRange_NoCollision);
}

bool CCharacter::shouldAddGravity()
{
    // A character its AI flies is carried by its flight controller.
    if (aiController && aiController->flightMode == 1)
        return false;
    // Gravity stays on unless the range is found and playing, so a character without a model still
    // falls.
    return !isPlayingRange(eAniRange_NoGravity);
}

// ---- Answering other actors' queries --------------------------------------------------------

bool CCharacter::collideWithMe(CCollisionInfo& query)
{
    // Purposes are sorted out first, then the dead, and only then is a shape chosen from the
    // query's type.
    const int32_t purpose = query.purpose;
    if (purpose == kPurposeLineOfSight || purpose == kPurposeCamera || purpose == kPurposeNeverCharacters ||
        purpose == kPurposePhysicsContacts)
        return false;
    if (purpose != kPurposeDeadA && purpose != kPurposeDeadB && purpose != kPurposeBoundingBox &&
        getDeadState() != 0)
        return false;
    const int type = query.effectiveType();
    // These types are tested against the model itself, so a character without one is missed and
    // there is no fallback to a simpler shape.
    if (CCollisionInfo::typeInSet(type, kSkeletalTypes))
        return modelInstance ? collideWithMySkeletalModel(query, *modelInstance) : false;
    // A swept cylinder is a character's query too (shape 4): it meets the
    // shape and the pass-through filter like a swept capsule.
    if (type == eCollisionPrimitive_MovingSphere || type == eCollisionPrimitive_MovingCapsule ||
        type == eCollisionPrimitive_MovingCylinder) {
        CCharacter* source = asCharacter(query.sourceActor);
        // The pass-through filter applies only when the query comes from another character. With
        // any other source the shape is tested straight away.
        if (source && !shouldCollideWithCharacter(source))
            return false;
        return collideWithMyGeomShape(query);
    }
    // The remaining types meet only the bounding box.
    return collideWithMyBoundingBox(query);
}

bool CCharacter::collideWithMyGeomShape(CCollisionInfo& query)
{
    CVector a, b;
    float r = 0.0f;
    // Reads the same field as createGeom, so a capsule turned into a cylinder by
    // verifyCollisionSetup is a cylinder here too. The shape is built from pos and rotation, so it
    // works without a body.
    if (collisionShape == eCharacterShape_Cylinder) {
        getCylinder(&a, &b, &r);
        return query.intersectCylinder(a, b, r);
    }
    getCapsule(&a, &b, &r);
    return query.intersectCapsule(a, b, r);
}
