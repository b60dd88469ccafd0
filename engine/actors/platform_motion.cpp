// CPlatform: the frame step, placing on the path, the body and its motors,
// chaining by tags and the collision and display answers (see platform.h).
#include "engine/actors/platform.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_body.h"
#include "engine/actors/camera_path_actor.h"
#include "engine/collide/collision_info.h"
#include "engine/core/timefactor.h"
#include "engine/entity/damage_info.h"
#include "engine/game/gamebase.h"
#include "engine/math/vector.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/model_rigid.h"

namespace {

// Query purposes the platform answers its own way.
const int32_t kPlatformCameraPushPurpose = 4;
const int32_t kPlatformBoundingBoxPurpose = 7;
// Chaining: the search step's start, its floor and the most steps.
const float kAttachSearchStep = 1.0f;
// Starting from 1, the step falls below this floor after 14 halvings (1/16384 is about 0.00006),
// which ends the search.
const float kAttachSearchMinStep = 0.0001f;
const int kAttachSearchMaxSteps = 100;
// A velocity this small (squared) leaves the geoms where they are.
const float kGeomMoveSpeedSq = 0.0001f;
const float kPi = 3.14159265f;

// The angle brought into -pi .. pi by one turn at most.
float wrapOnce(float a)
{
    // One turn is enough for the difference of two angles that each lie within -pi .. pi. Going
    // from heading 3.0 to -3.0 gives -6.0, which becomes about 0.283, so the platform turns the
    // short way round.
    if (a > kPi)
        return a - 2 * kPi;
    if (a < -kPi)
        return a + 2 * kPi;
    return a;
}

CMatrix bodyRotation(dxBody* body)
{
    // The physics rotation has four floats per row and the fourth is skipped: m[1][2] comes from
    // R[6].
    const float* R = BodyGetRotation(body);
    CMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = R[i * 4 + j];
    return m;
}

CVector bodyPosition(dxBody* body)
{
    const float* p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

void placeBody(dxBody* body, const CVector& position, const CMatrix& rotation)
{
    float R[12];
    geomInfoRotation3x4(rotation, R);
    BodySetRotation(body, R);
    BodySetPosition(body, position.x, position.y, position.z);
}

}  // namespace

void platformBodyMoved(void* context)
{
    if (context)
        static_cast<CPlatform*>(context)->simUpdate();
}

// ---- Body ------------------------------------------------------------------------------

bool CPlatform::createODEStuff(String& error)
{
    if (geomType == 0)
        return true;
    SActorBodyDesc desc;
    desc.actor = this;
    // The callback gets this pointer back as its context and casts it to CPlatform, so it has to
    // be the platform itself.
    desc.notifyContext = this;
    desc.moved = platformBodyMoved;
    body = createActorBody("CPlatform::setup", desc, error);
    if (!body)
        return false;

    geomContainer = new (std::nothrow) CGeomContainer;
    if (!geomContainer)
        GTFO("CPlatform::setup - Out of memory");
    char geomError[kGeomInfoErrorSize] = {};
    if (!geomContainer->setup(modelType == ePlatformModel_None ? nullptr : &modelInstance, body,
                              CPhysics::convertLbsToMass(m_fWeightInLBS), EGeomType(geomType), getBoundingBox(),
                              kCategoryBits, kCollideBits, &bodyOffset, geomError)) {
        // The message is copied out of the local buffer before returning. The offset is cleared as
        // well, because the pose code adds it to pos whenever there is a body or a geom container.
        error = geomError;
        bodyOffset = CVector(0, 0, 0);
        destroyODEStuff();
        return false;
    }
    geomContainer->setMaterial(geomMaterial);
    geomContainer->setActor(this);

    const float inf = InfinityValueBytes;
    linearMotor = JointCreateLMotor(gPhysics->mainWorld, nullptr);
    angularMotor = JointCreateAMotor(gPhysics->mainWorld, nullptr);
    if (!linearMotor || !angularMotor)
        GTFO("CPlatform::setup - Out of memory");
    JointSetActor(linearMotor, this);
    // With no second body the motor works against the static world, so its velocities are world
    // velocities.
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        JointSetLMotorAxis(linearMotor, a, 0, axes[a][0], axes[a][1], axes[a][2]);
        // The axis number goes into the bits above the low byte, giving parameter groups 0, 0x100
        // and 0x200. positionPlatform uses the same groups when it writes the velocities.
        const int n = a << 8;
        JointSetLMotorParam(linearMotor, n | eJointParam_Velocity, 0);
        JointSetLMotorParam(linearMotor, n | eJointParam_MaxForce, kMotorForce);
        JointSetLMotorParam(linearMotor, n | eJointParam_LoStop, -inf);
        JointSetLMotorParam(linearMotor, n | eJointParam_HiStop, inf);
    }
    JointSetLMotorParam(linearMotor, eJointParam_CFM, 0);

    // Euler mode about world Y, X and Z, in that order.
    JointSetActor(angularMotor, this);
    JointAttach(angularMotor, body, nullptr);
    JointSetAMotorMode(angularMotor, eAMotorMode_Euler);
    JointSetAMotorNumAxes(angularMotor, 3);
    // positionPlatform writes its spin components in this axis order, so changing one means
    // changing the other.
    JointSetAMotorAxis(angularMotor, 0, 0, 0, 1, 0);
    JointSetAMotorAxis(angularMotor, 1, 0, 1, 0, 0);
    JointSetAMotorAxis(angularMotor, 2, 0, 0, 0, 1);
    for (int a = 0; a < 3; ++a) {
        const int n = a << 8;
        JointSetAMotorParam(angularMotor, n | eJointParam_LoStop, 0);
        JointSetAMotorParam(angularMotor, n | eJointParam_HiStop, 0);
        if (ignoreRot) {
            // Held by its stops: bodies that hit the platform cannot turn it.
            JointSetAMotorParam(angularMotor, n | eJointParam_MaxForce, 0);
        } else {
            // The zero stops set above are opened for a platform that may turn, leaving the motor
            // velocity to decide its rotation.
            JointSetAMotorParam(angularMotor, n | eJointParam_MaxForce, kMotorForce);
            JointSetAMotorParam(angularMotor, n | eJointParam_LoStop, -inf);
            JointSetAMotorParam(angularMotor, n | eJointParam_HiStop, inf);
        }
    }
    if (ignoreRot)
        JointSetAMotorParam(angularMotor, eJointParam_CFM, 0);

    // The body sits at the actor position plus the offset turned into world space. With no
    // rotation, pos (10, 0, 5) and bodyOffset (0, 0, 2) put the body at (10, 0, 7). Code that
    // reads the body position back has to subtract the offset again.
    placeBody(body, pos + rotation.xformB2I(bodyOffset), rotation);
    return true;
}

void CPlatform::placeGeoms()
{
    if (!geomContainer)
        return;
    geomContainer->setPosition(pos + rotation.xformB2I(bodyOffset));
    geomContainer->setRotation(rotation);
}

void CPlatform::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The base runs first because the body pose below is computed from the pos and rotation it
    // leaves behind.
    CActorBase::setPos(position, rotationMatrix);
    if (!body)
        return;
    if (position) {
        const CVector at = pos + rotation.xformB2I(bodyOffset);
        BodySetPosition(body, at.x, at.y, at.z);
    }
    if (rotationMatrix) {
        float R[12];
        geomInfoRotation3x4(rotation, R);
        BodySetRotation(body, R);
    }
}

void CPlatform::simUpdate()
{
    if (!body)
        return;
    const CMatrix turn = bodyRotation(body);
    const CVector at = bodyPosition(body) - rotation.xformB2I(bodyOffset);
    // The base version is called on purpose: CPlatform::setPos would write the pose straight back
    // into the body that has just reported it.
    CActorBase::setPos(&at, &turn);
}

void CPlatform::onEnabled(bool on)
{
    CActorBase::onEnabled(on);
    if (!geomContainer)
        return;
    if (on)
        geomContainer->enable();
    else
        geomContainer->disable();
}

void CPlatform::startProcessing()
{
    CActorBase::startProcessing();
    if (body)
        BodyEnable(body);
}

void CPlatform::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    // Motor velocities stay set until they are written again, so a body left enabled would go on
    // being driven while process no longer corrects it.
    if (body)
        BodyDisable(body);
}

// ---- Placing on the path -------------------------------------------------------------------

void CPlatform::positionPlatform(bool warp)
{
    CCameraPathActor* path = getPath();
    if (!path)
        return;
    CCameraPathActor::CameraPathSKey key;
    path->wEval(param, &key);
    const CVector target = key.position;
    const CEulerAngles angles = key.orient;
    // Stored before the branches, so it holds the path point whether the platform is placed
    // directly or driven there.
    lastPathPos = target;
    if (warp || !body || BodyIsLocked(body)) {
        setPosEulerAngles(&target, &angles);
        return;
    }
    // Start from where the body is now.
    const CMatrix turn = bodyRotation(body);
    const CVector at = bodyPosition(body) - rotation.xformB2I(bodyOffset);
    CActorBase::setPos(&at, &turn);

    // The error is measured from where the body really is, not from the previous path point. A
    // platform held back by an obstacle therefore gets a larger velocity next time and catches up.
    const CVector delta = target - pos;
    const CEulerAngles now = rotation.extractPBH();
    const float dPitch = wrapOnce(angles.pitch - now.pitch);
    const float dHeading = wrapOnce(angles.heading - now.heading);
    const float dBank = wrapOnce(angles.bank - now.bank);
    if (delta.lengthSq() <= kLockDistanceSq) {
        // The squared limit corresponds to a distance of 0.01. Once the body is locked, later
        // calls take the direct branch above until something unlocks it, as startMoving does.
        BodyLock(body);
        return;
    }
    const float frameTime = gGameBase ? gGameBase->getFrameTime() : 0.0f;
    // The velocity is chosen to cover the whole error in one frame: 0.5 units at a frame time of
    // 0.05 s gives 10 units per second. A zero frame time, or no game object, gives zero
    // velocities rather than a division by zero.
    const float inv = frameTime > 0 ? 1.0f / frameTime : 0.0f;
    const CVector velocity = delta * inv;
    JointSetLMotorParam(linearMotor, eJointParam_Velocity, velocity.x);
    JointSetLMotorParam(linearMotor, 0x100 | eJointParam_Velocity, velocity.y);
    JointSetLMotorParam(linearMotor, 0x200 | eJointParam_Velocity, velocity.z);
    const CVector row0(rotation.m[0][0], rotation.m[0][1], rotation.m[0][2]);
    const CVector row1(rotation.m[1][0], rotation.m[1][1], rotation.m[1][2]);
    const CVector row2(rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]);
    // The three angle rates are applied about the rows of the current rotation and summed into one
    // world-space spin vector. Pitch enters with the opposite sign.
    const CVector spin = row0 * (-dPitch * inv) + row1 * (dHeading * inv) + row2 * (dBank * inv);
    // The components go out as Y, X, Z to match the motor's axes. With ignoreRot the motor's force
    // limit is 0, so these velocities turn nothing.
    JointSetAMotorParam(angularMotor, eJointParam_Velocity, spin.y);
    JointSetAMotorParam(angularMotor, 0x100 | eJointParam_Velocity, spin.x);
    JointSetAMotorParam(angularMotor, 0x200 | eJointParam_Velocity, spin.z);
    BodyUnlock(body);
    BodyEnable(body);
}

CVector CPlatform::getInertialVelocity()
{
    CCameraPathActor* path = getPath();
    if (!path || (state != ePlatformState_MovingToEnd && state != ePlatformState_MovingToStart))
        return CVector(0, 0, 0);
    // The path velocity is per unit of param, and param advances by movementRate per second, so
    // the product is per second. The rate is subtracted from param on the way to the start, hence
    // the sign change below.
    const CVector v = path->getVelocity(param, true) * movementRate;
    return state == ePlatformState_MovingToStart ? v * -1.0f : v;
}

// ---- Frame step ----------------------------------------------------------------------------

void CPlatform::arrive(CEventCommand& event)
{
    // Callers settle param and state before this call, so nothing later in the step function
    // overwrites a move that the script starts from the event.
    callEventCommandPassingThis(event);
    if (oneShot) {
        // process still calls positionPlatform in this same frame, and the locked body makes it
        // place the platform exactly at param. From the next frame on, the value 2 makes process
        // return early.
        if (body)
            BodyLock(body);
        oneShot = 2;
    }
}

void CPlatform::advanceParam(float step)
{
    // A rate or frame time that is not a number would leave param NaN for
    // good, and no later move could compare against it: no step then.
    if (step == step)
        param += step;
}

void CPlatform::stepMovingToEnd(float dt, float total, bool* moving)
{
    // The stop condition is asked before param changes, so a stopped platform neither advances nor
    // raises movingEvent in that frame.
    if (callEventConditionPassingThis(stopCondition) > 0) {
        stopMoving();
        return;
    }
    advanceParam(dt * movementRate);
    callEventCommandPassingThis(movingEvent);
    // Landing exactly on the goal still counts as moving; arrival is handled once param has gone
    // past it, normally one frame later.
    if (!(param > goalParam)) {
        *moving = true;
        return;
    }
    if (param >= total) {
        if (loop) {
            // Subtracting keeps the overshoot, so the lap has no jump: with total 10, param 9.9
            // and a step of 0.3 give 10.2, which becomes 0.2. A step of 25 from param 9 gives 34,
            // then 24, and the remainder below brings it to 4.
            param -= total;
            // A frame's step longer than the path laps it more than once;
            // keep the remainder so the platform stays on the path.
            if (param >= total && total > 0 && std::isfinite(param))
                param = std::fmod(param, total);
            // An infinite step has no remainder: the lap starts again.
            else if (!std::isfinite(param))
                param = 0;
        } else {
            param = goalParam;
            // stopMoving leaves the state at stopped, so the end state has to be set after it. The
            // other order would lose the arrival, and process would treat the platform as halted
            // in mid-path.
            stopMoving();
            state = ePlatformState_AtEnd;
        }
        arrive(arriveAtEndEvent);
    } else {
        // A goal short of the end, such as a key, stops the platform there without an arrival
        // event and without using up oneShot.
        param = goalParam;
        stopMoving();
    }
}

void CPlatform::stepMovingToStart(float dt, float total, bool* moving)
{
    if (callEventConditionPassingThis(stopCondition) > 0) {
        stopMoving();
        return;
    }
    advanceParam(-(dt * movementRate));
    callEventCommandPassingThis(movingEvent);
    // The mirror of the forward test: being exactly on the goal is still moving, and arrival needs
    // param below it.
    if (param >= goalParam) {
        *moving = true;
        return;
    }
    if (param <= 0) {
        if (loop) {
            param += total;
            // A backward lap does not simply run on. In the at-end state the next process call
            // sets param to total and waits for toStartCondition before moving again.
            state = ePlatformState_AtEnd;
        } else {
            param = goalParam;
            stopMoving();
            state = ePlatformState_AtStart;
        }
        arrive(arriveAtStartEvent);
    } else {
        param = goalParam;
        stopMoving();
    }
}

void CPlatform::process(float dt)
{
    damageTimer -= dt;
    if (damageTimer < 0)
        damageTimer = 0;
    if (body && gTimeFactor)
        BodySetTimeFactor(body, gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_5));
    // A finished one-shot platform stays where it is, and an attached one is placed by
    // attachParentMovedNotify instead. The damage timer and the body's time factor above are still
    // updated for both.
    if (oneShot >= 2 || attachParent)
        return;

    const float total = getPathTotalTime();
    bool moving = false;
    switch (state) {
    case ePlatformState_AtStart:
        if (callEventConditionPassingThis(toEndCondition) > 0)
            startMoving(total, forwardMovementRate);
        // Runs even when a move has just been started, so the move begins from exactly 0 and takes
        // its first step in the next frame.
        param = 0;
        break;
    case ePlatformState_AtEnd:
        if (callEventConditionPassingThis(toStartCondition) > 0)
            startMoving(0, backwardMovementRate);
        param = total;
        break;
    case ePlatformState_Stopped:
        // When both conditions hold, the move to the end wins and toStartCondition is not asked.
        if (callEventConditionPassingThis(toEndCondition) > 0)
            startMoving(total, forwardMovementRate);
        else if (callEventConditionPassingThis(toStartCondition) > 0)
            startMoving(0, backwardMovementRate);
        break;
    case ePlatformState_MovingToEnd:
        stepMovingToEnd(dt, total, &moving);
        break;
    case ePlatformState_MovingToStart:
        stepMovingToStart(dt, total, &moving);
        break;
    default:
        break;
    }

    if (moving) {
        // The sound is started only when its instance is not active, so it restarts after running
        // out but does not stack up frame after frame.
        if (activeSoundHandle && !activeSoundInstance.isActive())
            activeSoundInstance = activeSoundHandle.start(&pos, this);
    } else {
        activeSoundInstance.stop(false, false);
    }

    // A moving platform with a damage style takes a new attack id every
    // few seconds; what it would hurt is not looked for (see platform.h).
    if (moving && damageStyle != 0 && damageTimer <= 0) {
        attackId = int32_t(SDamageInfo::getNextAttackId());
        damageTimer = kDamageAttackSeconds;
    }

    // The velocity comes from how far positionPlatform moves the actor, so the old position must
    // be taken before the call. A dt of zero gives zero velocity.
    const CVector before = pos;
    positionPlatform(false);
    const CVector velocity = dt > 0 ? (pos - before) * (1.0f / dt) : CVector(0, 0, 0);
    activeSoundInstance.setVelocity(velocity);
    // The squared threshold stands for a speed of 0.01 units per second.
    if (geomType != 0 && velocity.lengthSq() > kGeomMoveSpeedSq)
        placeGeoms();
}

// ---- Chaining and resting ----------------------------------------------------------------------

bool CPlatform::getTagToBodyMatrix(const char* tagName, CXForm* out)
{
    return modelInstance.hasModel() && modelInstance.getTagToBodyMatrix(tagName, out);
}

void CPlatform::attachParentMovedNotify(const CXForm& parentXform)
{
    CXForm female, male;
    CActorBase* parent = attachParent ? asActorBase(attachParent) : nullptr;
    // Tag chaining needs a parent that is itself a platform and both tags present. If one of these
    // is missing, the base moves this actor with its parent in the ordinary way.
    if (parent && parent->getClassType() &&
        CEntity::cast(parent, CPlatform::registryEntry.nameHash) &&
        parent->getTagToBodyMatrix("female", &female) && getTagToBodyMatrix("male", &male)) {
        // The female tag is given in the parent's frame, so it is turned and shifted into world
        // space before the search.
        const CVector target = parent->pos + parent->rotation.xformB2I(female.extractTrans());
        computeAttachPositionAlongPath(target, male.extractTrans());
        return;
    }
    CActorBase::attachParentMovedNotify(parentXform);
}

// A search along the path with a signed step. The path velocity dotted with the remaining gap
// tells which way along the path closes it; while the step goes that way it is kept, otherwise it
// is reversed and halved. It starts from the current param, so small parent movements carry on
// from the last solution, and it can settle on a nearby minimum rather than the best one on the
// whole path.
void CPlatform::computeAttachPositionAlongPath(const CVector& target, const CVector& maleLocal)
{
    CCameraPathActor* path = getPath();
    if (!path || path->getKeyCount() < 2)
        return;
    const float total = path->getTotalTime();
    float step = kAttachSearchStep;
    // The cap also limits the reach: 100 steps of size 1 move param by at most 100 in one call.
    for (int i = 0; i < kAttachSearchMaxSteps && std::fabs(step) > kAttachSearchMinStep; ++i) {
        CCameraPathActor::CameraPathSKey key;
        path->wEval(param, &key);
        CMatrix turn;
        turn.genMatrix(key.orient);
        const CVector delta = target - (key.position + turn.xformB2I(maleLocal));
        // Overshooting twice takes the step from 1 to -0.5 and then to 0.25. A product of exactly
        // zero also halves the step, so the loop still ends when the tags already meet.
        if ((path->getVelocity(param, true) * delta) * step <= 0)
            step = -0.5f * step;
        // The gap could only shrink further beyond the start of the path, so the end point is the
        // answer.
        if (param <= 0 && step < 0) {
            param = 0;
            break;
        }
        if (param >= total && step > 0) {
            param = total;
            break;
        }
        param += step;
        // Overrunning an end clamps param and turns the halved step inward: param 0.3 with step -1
        // would give -0.7, so it becomes 0 with step 0.5.
        if (param <= 0) {
            param = 0;
            step = std::fabs(0.5f * step);
        } else if (param >= total) {
            param = total;
            step = -std::fabs(0.5f * step);
        }
    }
    positionPlatform(false);
}

void CPlatform::restingOnActorNotify(SRestingOnActorNotify& notify)
{
    // A platform keeps to its own path whatever its support does, but lets
    // go of a support that goes away.
    if (notify.type != 0)
        positionPlatform(false);
    // Type 0 therefore reaches only the base, type 1 only places the platform on its path, and
    // other values do both.
    if (notify.type != 1)
        CActorBase::restingOnActorNotify(notify);
}

// ---- Collision and drawing -------------------------------------------------------------------

bool CPlatform::collideWithMyMesh(CCollisionInfo& query)
{
    if (!collideWithMyModelCollisionMeshes(query, modelInstance))
        return false;
    // The ground type goes on the last result in the list, and a query without a result list or
    // without results is left alone.
    if (query.results && query.resultCount > 0)
        query.results[query.resultCount - 1].context.surface = uint32_t(groundType);
    return true;
}

bool CPlatform::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kPlatformCameraPushPurpose && !pushCamera)
        return false;
    // Tested before the model type, so a platform with no model still answers bounding box
    // queries.
    if (query.purpose == kPlatformBoundingBoxPurpose)
        return collideWithMyBoundingBox(query);
    if (modelType == ePlatformModel_None)
        return false;
    // A model without collision parts has no mesh to test, so its bounding box stands in for it.
    if (!modelInstance.hasModel() || modelInstance.getModelPtr()->collisionPartCount < 1)
        return collideWithMyBoundingBox(query);
    return collideWithMyMesh(query);
}

CDisplayListNode* CPlatform::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance.hasModel())
        return nullptr;
    // Pairs with instanceRestore below. The early return for a missing model comes before it, and
    // a new exit between the two would have to restore as well.
    instance(list);
    SModelRenderOptions options;
    CDisplayListNode* node = modelInstance.addToDisplayList(list, this, options);
    if (node)
        node->flags |= kNodeShadowReceiver;
    list.instanceRestore();
    return node;
}
